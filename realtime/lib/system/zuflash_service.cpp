/*
 * Runs queued flash reads, writes and erases as a state machine that advances with each call of
 * zuflash_background_service. Producers queue commands with zuflash_command_request and later pass
 * the slot number they got to zuflash_command_executed to learn the outcome. In between, the
 * service fetches commands by priority, starts them and polls the flash status, suspending a
 * running erase when a command from the first two queues arrives. Queue handles have to be
 * registered before zuflash_command_init, which sizes the buffers and queues from them. Queue
 * accesses run with interrupts masked because producers work on interrupt levels.
 */
#include "zuflash_service.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_int.h"
#include "boardmem.h"
#include "cpu.h"
#include "flashalvor.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zufifo.h"
#include "zuflash_area.h"
#include "zumsg.h"

std::uint32_t ZuFlashStateMachineSafe = 0;
std::uint32_t ZuFlashGlobalExitFlag = 0;
std::uint16_t ZuFlashGlobalInit = 0;
// 1 idle, 2 read, 3 write, 4 erase running, 5 suspend the erase, 6 read during the suspension, 7
// write during the suspension, 8 resume the erase.
std::uint16_t ZuFlashState = 1;

namespace {

// The status word holds one status per 16-bit half, so each mask carries its bits twice, here bits
// 7 and 23. Ready needs both halves; one half is enough for an error.
constexpr std::uint32_t kReady = 0x00800080;
constexpr std::uint32_t kSuspended = 0x00400040;
constexpr std::uint32_t kReadySuspendedMask = 0x00C000C0;
constexpr std::uint32_t kDeviceErrors = 0x00380038;
constexpr double kWaitLimit = 0.001;

// Copies, but their members point into the owner's state: zuflash_command_init writes buffer
// counts and addresses through them.
zuflash_queue_handle g_queue_handles[ZUFLASH_MAX_HANDLES];
std::uint32_t g_queue_handle_count = 0;
// Only the pointers are kept, so a registered state must stay in place; zuflash_exit reads its
// fill level through them.
zuflash_state_handle* g_state_handles[ZUFLASH_MAX_HANDLES];
std::uint32_t g_state_handle_count = 0;

zufifo_t* g_queue[3] = {};
// One value per slot: 0 still open, 1 done, 2 failed.
std::uint16_t* g_result[3] = {};
std::uint32_t g_slot_counter[3] = {};
std::uint32_t g_entries = 0; // E
std::uint32_t g_slots = 0;   // R = 2 E

// The current command.
std::uint16_t g_command = 0;
// The next zuflash_command_get overwrites the current command, so a step marks its result before
// it fetches again.
std::uint32_t g_address = 0;
std::uint32_t g_data = 0;
std::int32_t g_index = -1;
std::uint32_t g_queue_of = 0;
std::uint16_t g_request_flag = 0;
std::uint16_t g_write_in_progress = 0;
// The erase (it keeps its own slot while later commands are current).
std::uint16_t g_erase_in_progress = 0;
std::uint32_t g_erase_address = 0;
std::int32_t g_erase_index = -1;
std::uint32_t g_erase_queue = 0;
std::uint16_t g_erase_suspended = 0;
std::uint16_t g_erase_resumed = 0;
bool g_exiting = false;
zuflash_trace_fcn g_trace = nullptr;

// Any priority other than 1 and 3 lands in the middle queue: 2 gives 1, and so does 0.
std::uint32_t queue_of(std::uint16_t priority) {
    if (priority == 1)
        return 0;
    if (priority == 3)
        return 2;
    return 1;
}

void mark(std::uint32_t queue, std::int32_t index, std::uint16_t value) {
    // The index can be -1, the start value of g_index and g_erase_index, which must not reach the
    // array.
    if (index < 0 || static_cast<std::uint32_t>(index) >= g_slots || g_result[queue] == nullptr)
        return;
    g_result[queue][index] = value;
}

std::uint32_t status_of(std::uint32_t address) {
    std::uint32_t s = 0;
    if (flashalvor_status_read(address, &s) != FLASHALVOR_OK)
        return kReady | kDeviceErrors; // outside the flash: counts as done and failed
    return s;
}

bool ready(std::uint32_t s) {
    return (s & kReady) == kReady;
}

// Marks a finished operation: a device error bit in either half fails it
// (after a clear-status, so the error does not stick to the next operation).
std::uint16_t outcome(std::uint32_t address, std::uint32_t status) {
    if ((status & kDeviceErrors) == 0)
        return 1;
    flashalvor_status_clear(address);
    return 2;
}

void complete_erase(std::uint32_t status) {
    mark(g_erase_queue, g_erase_index, outcome(g_erase_address, status));
    flashalvor_reset();
    g_erase_in_progress = 0;
    g_erase_suspended = 0;
    g_erase_resumed = 0;
}

std::uint64_t timebase() {
    // The two halves cannot be read at once. If the lower one overflows between the reads, the
    // upper one has changed at the second look and the pair is read again.
    for (;;) {
        std::uint32_t hi = bsim::mftbu();
        std::uint32_t lo = bsim::mftbl();
        if (bsim::mftbu() == hi)
            return std::uint64_t{hi} << 32 | lo;
    }
}

// The time base counts at a quarter of the bus clock. With 66 MHz that is 16.5e6 ticks per second,
// also the value used when no clock is configured, so the limit of 0.001 s is 16500 ticks.
bool elapsed(std::uint64_t since, double limit) {
    std::uint32_t bus = zualvor_cfg_section->__cfg_bus_clock;
    double ticks_per_s = bus != 0 ? bus / 4.0 : 16.5e6;
    return static_cast<double>(timebase() - since) >= limit * ticks_per_s;
}

std::uint32_t* data_words(std::uint32_t board_address) {
    return bsim::board_ptr<std::uint32_t>(board_address);
}

// State 3 and 7: one step of the current write. True when it is done.
bool write_step() {
    // A write takes at least two calls: the first starts it, later ones poll the status. The flag
    // drops again on completion, so the next command starts a write of its own instead of polling
    // the old one.
    if (g_write_in_progress == 0) {
        if (flashalvor_aligned_block_write32(g_address, data_words(g_data)) != FLASHALVOR_OK) {
            mark(g_queue_of, g_index, 2); // started again at the next call
            return false;
        }
        g_write_in_progress = 1;
        return false;
    }
    std::uint32_t s = status_of(g_address);
    if (!ready(s))
        return false;
    std::uint16_t result = outcome(g_address, s);
    flashalvor_reset();
    g_write_in_progress = 0;
    mark(g_queue_of, g_index, result);
    return true;
}

// Reads finish within the call, unlike writes and erases; each fetches 16 words, one 64-byte
// chunk.
void read_step() {
    int r = flashalvor_block_read32(g_address, 16, data_words(g_data));
    mark(g_queue_of, g_index, r == FLASHALVOR_OK ? 1 : 2);
}

// The state that runs next, and whether it runs in this call.
struct Next {
    std::uint16_t state;
    bool run;
};

Next step1() {
    switch (zuflash_command_get()) {
    case ZUFLASH_CMD_READ:
        return {2, true};
    case ZUFLASH_CMD_WRITE:
        return {3, true};
    case ZUFLASH_CMD_ERASE:
        return {4, true};
    default:
        return {1, false};
    }
}

Next after_plain(std::uint16_t command, std::uint16_t stay) {
    switch (command) {
    case ZUFLASH_CMD_READ:
        // A read that follows a read waits for the next call, so one call does not drain a long
        // row of reads. After a write it runs at once.
        return {2, stay != 2};
    case ZUFLASH_CMD_WRITE:
        return {3, true};
    case ZUFLASH_CMD_ERASE:
        return {4, true};
    default:
        return {1, false};
    }
}

Next step2() {
    read_step();
    return after_plain(zuflash_command_get(), 2);
}

Next step3() {
    if (!write_step())
        return {3, false};
    return after_plain(zuflash_command_get(), 3);
}

Next step4() {
    // The first pass copies address, slot and queue, because reads and writes fetched during the
    // erase replace the current command.
    if (g_erase_in_progress == 0) {
        g_erase_address = g_address;
        g_erase_index = g_index;
        g_erase_queue = g_queue_of;
        if (flashalvor_single_block_clear(g_erase_address) != FLASHALVOR_OK) {
            mark(g_erase_queue, g_erase_index, 2);
            return {1, false};
        }
        g_erase_in_progress = 1;
        return {4, false};
    }
    std::uint32_t s = status_of(g_erase_address);
    if (ready(s) && (s & kSuspended) == 0)
        complete_erase(s);
    // In state 4 this fetch leaves the third queue alone, so only reads and writes of the first
    // two queues can interrupt the erase. If the erase has just finished, the command goes
    // straight to state 2 or 3.
    switch (zuflash_command_get()) {
    case ZUFLASH_CMD_READ:
        return g_erase_in_progress ? Next{5, true} : Next{2, true};
    case ZUFLASH_CMD_WRITE:
        return g_erase_in_progress ? Next{5, true} : Next{3, true};
    default:
        return g_erase_in_progress ? Next{4, false} : Next{1, false};
    }
}

Next step5() {
    std::uint32_t s = status_of(g_erase_address);
    // The command that caused the suspension is already fetched and stays in g_command, which
    // picks the next state below.
    if (!ready(s)) {
        if (flashalvor_single_block_clear_suspend(g_erase_address) != FLASHALVOR_OK) {
            mark(g_erase_queue, g_erase_index, 2);
            return {5, false};
        }
        s = status_of(g_erase_address);
        if (s & kSuspended)
            g_erase_suspended = 1;
    }
    // Ready in both halves and suspended in neither means the erase ended before the suspend took
    // hold: 0x00800080 passes, 0x00C000C0 does not. The command then runs as a plain one.
    if ((s & kReadySuspendedMask) == kReady)
        complete_erase(s);
    if (g_command == ZUFLASH_CMD_WRITE)
        return g_erase_in_progress ? Next{7, true} : Next{3, true};
    return g_erase_in_progress ? Next{6, true} : Next{2, true};
}

Next after_suspended(std::uint16_t command) {
    switch (command) {
    case ZUFLASH_CMD_READ:
        return {6, true};
    case ZUFLASH_CMD_WRITE:
        return {7, true};
    default:
        return {8, true};
    }
}

Next step6() {
    read_step();
    std::uint16_t c = zuflash_command_get();
    if (c == ZUFLASH_CMD_READ)
        return {6, false};
    return after_suspended(c);
}

Next step7() {
    if (!write_step())
        return {7, false};
    return after_suspended(zuflash_command_get());
}

// After a resume: busy means the erase runs again; ready and not suspended
// means it has finished.
void resume_check(std::uint32_t s) {
    // Ready with a suspend bit still set changes nothing: the resume has not shown yet, and
    // g_erase_resumed stays set.
    if (!ready(s)) {
        g_erase_resumed = 0;
        return;
    }
    if ((s & kSuspended) == 0) {
        g_erase_resumed = 0;
        complete_erase(s);
    }
}

Next step8() {
    // Reached when the first two queues have run empty during a suspension. The flags make sure
    // the resume is issued once, although the state may be entered several times.
    if (g_erase_suspended) {
        flashalvor_single_block_clear_resume(g_erase_address);
        g_erase_suspended = 0;
        g_erase_resumed = 1;
    }
    if (g_erase_in_progress)
        resume_check(status_of(g_erase_address));
    std::uint16_t c = zuflash_command_get();
    if (c == ZUFLASH_CMD_READ || c == ZUFLASH_CMD_WRITE) {
        std::uint64_t start = timebase();
        // State 5 issues a suspend only on a busy status. If it still saw the old suspension, it
        // would leave g_erase_suspended at 0 and state 8 would not resume the erase, so the resume
        // has to show first.
        while (g_erase_resumed && g_erase_in_progress) {
            if (elapsed(start, kWaitLimit)) {
                mark(g_erase_queue, g_erase_index, 2);
                return {8, false};
            }
            bsim::poll();
            resume_check(status_of(g_erase_address));
        }
        g_erase_resumed = 0;
        if (c == ZUFLASH_CMD_WRITE)
            return g_erase_in_progress ? Next{5, false} : Next{3, false};
        return g_erase_in_progress ? Next{5, false} : Next{2, false};
    }
    // Neither busy nor finished yet: look again at the next call.
    if (g_erase_resumed && g_erase_in_progress)
        return {8, false};
    g_erase_resumed = 0;
    return g_erase_in_progress ? Next{4, false} : Next{1, false};
}

Next run_state(std::uint16_t state) {
    if (g_trace != nullptr)
        g_trace(state);
    switch (state) {
    case 1:
        return step1();
    case 2:
        return step2();
    case 3:
        return step3();
    case 4:
        return step4();
    case 5:
        return step5();
    case 6:
        return step6();
    case 7:
        return step7();
    case 8:
        return step8();
    default:
        return {1, false};
    }
}

void run_step() {
    // Only the idle state may be skipped; the others have an operation to poll or a command to
    // carry out.
    if (ZuFlashState == 1 && g_request_flag == 0)
        return;
    // Each state either stays for the next call or hands over at once; a
    // chain of hand-overs starts at most one more operation (see the table).
    for (int hops = 0; hops < 8; ++hops) {
        // A write arriving during an erase takes three passes in one call: state 4 fetches it, 5
        // suspends the erase, 7 starts the write and stays.
        Next n = run_state(ZuFlashState);
        ZuFlashState = n.state;
        if (!n.run)
            return;
    }
}

} // namespace

bool zuflash_queue_handle_register(const zuflash_queue_handle& handle) {
    if (g_queue_handle_count >= ZUFLASH_MAX_HANDLES)
        return false;
    g_queue_handles[g_queue_handle_count++] = handle;
    return true;
}

bool zuflash_state_handle_register(zuflash_state_handle* state) {
    if (g_state_handle_count >= ZUFLASH_MAX_HANDLES)
        return false;
    g_state_handles[g_state_handle_count++] = state;
    return true;
}

// Later calls return at once, so a handle registered after the first one gets no buffers.
void zuflash_command_init() {
    if (ZuFlashGlobalInit == 1)
        return;
    auto fail = [] {
        msg_error_set(5, 170, "zuflash_command_init: Error during memory allocation.");
        brt::exit(1);
    };
    std::uint32_t total = 0;
    for (std::uint32_t h = 0; h < g_queue_handle_count; ++h) {
        zuflash_queue_handle& q = g_queue_handles[h];
        // 16 variables give 80 / 16 + 1 = 6 buffers; 4 variables give 2, raised to the minimum of
        // 3.
        std::uint32_t n = std::uint32_t(*q.NumOfVariables) * 5 / 16 + 1;
        if (n < 3)
            n = 3;
        *q.NumOfTempBuffer = static_cast<std::uint16_t>(n);
        if (q.TempBufferMode == 0) {
            auto* buffers = static_cast<std::uint32_t*>(brt::malloc(std::size_t{n} * 64));
            auto* index = static_cast<std::int32_t*>(brt::malloc(std::size_t{n} * 4));
            if (buffers == nullptr || index == nullptr)
                fail();
            for (std::uint32_t w = 0; w < 16 * n; ++w)
                buffers[w] = 0xFFFFFFFFu;
            for (std::uint32_t k = 0; k < n; ++k)
                index[k] = -1;
            *q.TempBuffer = buffers;
            *q.TempBufferIndex = index;
        }
        total += n;
    }
    std::uint32_t e = 32;
    // The entry count is a power of two strictly above the number of buffers: 31 buffers give 32
    // entries, 32 give 64, and 64 give 128.
    if (total >= 32) {
        e = 64;
        while (e <= total)
            e <<= 1;
    }
    g_entries = e;
    g_slots = 2 * e;
    for (int q = 0; q < 3; ++q) {
        // Twice the bytes: the FIFO keeps a slot free, and a queue holds E
        // whole entries (counted on request).
        g_queue[q] = zufifo_init(2 * e * sizeof(zuflash_command), 0);
        g_result[q] = static_cast<std::uint16_t*>(brt::malloc(std::size_t{g_slots} * 2));
        if (g_queue[q] == nullptr || g_result[q] == nullptr)
            fail();
        for (std::uint32_t s = 0; s < g_slots; ++s)
            g_result[q][s] = 0;
    }
    ZuFlashState = 1;
    ZuFlashGlobalInit = 1;
}

int zuflash_command_request(std::uint16_t command, std::uint16_t priority, std::uint32_t address,
                            std::uint32_t data, std::int32_t* index_out) {
    std::uint32_t q = queue_of(priority);
    if (ZuFlashGlobalInit != 1) {
        *index_out = -1;
        return ZUFLASH_QUEUE_FULL;
    }
    // Producers run on interrupt levels; the queue has one writer at a time.
    tessal_interrupts_masked masked;
    // A refused request uses up a slot number too. A slot comes round again after g_slots requests
    // on its queue, so an outcome has to be collected before that. The recorder relies on
    // consecutive numbers: it finds an erase in the slot just before its header rewrite.
    std::uint32_t slot = g_slot_counter[q];
    g_slot_counter[q] = (slot + 1) % g_slots;
    zufifo_t* fifo = g_queue[q];
    if (zufifo_in_count_get(fifo) / sizeof(zuflash_command) >= g_entries) {
        fifo->error = 0;
        *index_out = -1;
        return ZUFLASH_QUEUE_FULL;
    }
    zuflash_command c{command, 0, address, data, static_cast<std::int32_t>(slot)};
    // Cleared before the command is queued, or an uncollected outcome from the slot's last use
    // would pass for this one.
    g_result[q][slot] = 0;
    zufifo_write(fifo, sizeof c, reinterpret_cast<const std::uint8_t*>(&c));
    *index_out = static_cast<std::int32_t>(slot);
    g_request_flag = 1;
    return 0;
}

int zuflash_command_executed(std::uint16_t priority, std::int32_t index) {
    // Refused requests and unused buffers carry -1 and count as done, so a caller's loop does not
    // wait for them.
    if (index < 0)
        return 1;
    std::uint32_t q = queue_of(priority);
    if (static_cast<std::uint32_t>(index) >= g_slots || g_result[q] == nullptr)
        return 2; // no slot of this service
    tessal_interrupts_masked masked;
    int v = g_result[q][index];
    // Collecting an outcome clears it: a second query for the same slot returns 0, as if the
    // command were still open.
    g_result[q][index] = 0;
    return v;
}

std::uint16_t zuflash_command_get() {
    if (ZuFlashGlobalInit != 1)
        return 0;
    // Testing the queues and clearing the request flag is one step: a request
    // made between the two would otherwise wait for the next one.
    tessal_interrupts_masked masked;
    // From state 4 on the third queue is held back. It carries the recorder's erases, each
    // followed by the header rewrite for the same block, and that rewrite must not start before
    // its erase is over.
    std::uint32_t last = ZuFlashState < 4 ? 3 : 2;
    for (std::uint32_t q = 0; q < last; ++q) {
        if (zufifo_in_count_get(g_queue[q]) < sizeof(zuflash_command))
            continue;
        zuflash_command c;
        zufifo_read(g_queue[q], sizeof c, reinterpret_cast<std::uint8_t*>(&c));
        g_queue_of = q;
        g_address = c.Address;
        g_data = c.DataPtr;
        g_index = c.Index;
        g_command = c.Command;
        return c.Command;
    }
    g_command = 0;
    // With the third queue unchecked the flag has to stay set; otherwise run_step would rest in
    // state 1 while an erase still waits there.
    if (ZuFlashState < 4)
        g_request_flag = 0;
    return 0;
}

int zuflash_background_service() {
    if (ZuFlashGlobalInit != 1)
        return ZuFlashState;
    tessal_interrupts_masked masked;
    ZuFlashStateMachineSafe = 1;
    // The step runs with interrupts enabled, so real-time work goes on; in
    // the final flush they stay masked.
    if (!g_exiting)
        tessal_set_interrupt_status(bsim::MSR_EE);
    run_step();
    // Masked again before the exit flag is tested, so no interrupt can come between clearing the
    // marker and the test.
    tessal_mask_interrupts();
    ZuFlashStateMachineSafe = 0;
    // A host reset that came during the step asked for the final flush.
    if (ZuFlashGlobalExitFlag != 0 && !g_exiting)
        zuflash_exit();
    return ZuFlashState;
}

// This and the next seven functions run one step and store its successor. They ignore the run
// flag, so a hand-over waits for the next call, and they bypass the trace.
void zuflash_state1() {
    ZuFlashState = step1().state;
}
void zuflash_state2() {
    ZuFlashState = step2().state;
}
void zuflash_state3() {
    ZuFlashState = step3().state;
}
void zuflash_state4() {
    ZuFlashState = step4().state;
}
void zuflash_state5() {
    ZuFlashState = step5().state;
}
void zuflash_state6() {
    ZuFlashState = step6().state;
}
void zuflash_state7() {
    ZuFlashState = step7().state;
}
void zuflash_state8() {
    ZuFlashState = step8().state;
}

// Does not return. g_exiting keeps zuflash_background_service from calling back in here and from
// enabling interrupts.
void zuflash_exit() {
    tessal_mask_interrupts();
    g_exiting = true;
    for (std::uint32_t h = 0; h < g_state_handle_count; ++h) {
        zuflash_state_handle* s = g_state_handles[h];
        // A full buffer is queued already, unless it waits for erases.
        bool waiting = s->TempBufferCounter == 16 && s->TempBufferOverrun == 2;
        if (s->TempBuffer == nullptr || s->TempBufferCounter == 0 ||
            (s->TempBufferCounter >= 16 && !waiting) || s->WritePtrBase == ZUFLASH_UNKNOWN)
            continue;
        // The whole buffer is written even if partly filled. With 5 words collected, words 5 to 15
        // still hold the 0xFFFFFFFF of the last refill and leave those flash cells erased.
        std::uint32_t* buffer = s->TempBuffer + 16u * s->TempBufferWritePtr;
        std::int32_t index = -1;
        zuflash_command_request(ZUFLASH_CMD_WRITE, 2, s->WritePtrBase + s->WritePtrOffset,
                                bsim::board_addr(buffer), &index);
        s->TempBufferCounter = 16; // handed over: nothing more goes into it
    }
    // Keeps stepping the machine so that queued commands and an unfinished erase can still
    // complete.
    for (;;) {
        zuflash_background_service();
        bsim::poll();
    }
}

// A suspended erase counts as busy too.
bool zuflash_service_flash_busy() {
    return g_write_in_progress != 0 || g_erase_in_progress != 0;
}

bool zuflash_service_idle() {
    // Before initialisation the queue pointers are null and must not be passed to the FIFO
    // functions.
    if (ZuFlashGlobalInit != 1)
        return true;
    if (zuflash_service_flash_busy())
        return false;
    for (zufifo_t* q : g_queue) {
        if (zufifo_in_count_get(q) != 0)
            return false;
    }
    return true;
}

std::uint32_t zuflash_queue_entries() {
    return g_entries;
}

std::uint32_t zuflash_result_slots() {
    return g_slots;
}

void zuflash_service_trace_set(zuflash_trace_fcn trace) {
    g_trace = trace;
}

// Back to the state before registration: handles have to be registered and zuflash_command_init
// called again before requests are accepted. The trace function stays set.
void zuflash_service_reset_state() {
    g_queue_handle_count = 0;
    g_state_handle_count = 0;
    for (int q = 0; q < 3; ++q) {
        g_queue[q] = nullptr;
        g_result[q] = nullptr;
        g_slot_counter[q] = 0;
    }
    g_entries = g_slots = 0;
    g_command = 0;
    g_request_flag = g_write_in_progress = g_erase_in_progress = 0;
    g_erase_suspended = g_erase_resumed = 0;
    g_exiting = false;
    ZuFlashStateMachineSafe = ZuFlashGlobalExitFlag = 0;
    ZuFlashGlobalInit = 0;
    ZuFlashState = 1;
}

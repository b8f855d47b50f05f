/*
 * Starts the CAN slave of an I/O board and sets up the master's side of the talk with it, all
 * through words of the dual-port memory. The board's base address yields a slot from 0 to 15 that
 * indexes the shared tables. A start-up clears the memory, waits for the slave's version word,
 * opens the command channels, releases the slave with a go-on handshake, then sets up message
 * tables, sub-interrupts and the slave's time. Only after that is the slot marked as started.
 * Failures end in the error handler, which stops the program for nonzero codes.
 */
#include "candorvel.h"

#include <cstring>

#include "alvor/zualvor_tmr.h"
#include "candorvel_int.h"
#include "cpu.h"
#include "hwaccess.h"
#include "kelbint.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zukelb.h"
#include "zumcom.h"
#include "zumsg.h"
#include "zusint.h"
#include "zuvcm.h"

// Holds 1 for a slot whose start-up went through, which makes a second start-up return early.
std::uint32_t zudorvel_can_init_table[16] = {};
std::uint32_t zudorvel_can_firmware_version[16] = {};
zumcom_cmdtbl_header_t** zudorvel_can_task_list[16] = {};
zusint_sender_type* zudorvel_can_sint_master_sender[16] = {};
zusint_receiver_type* zudorvel_can_sint_master_receiver[16] = {};
std::uint32_t zudorvel_can_rm_msg_no[16][2] = {};
std::uint32_t* zudorvel_can_rm_id_list[16][2] = {};
// Highest message index in use per queue. The map beside it needs at least one slot more, since
// indices count from 0.
std::uint32_t zudorvel_can_max_idx[16][7] = {};
zudorvel_canMsg** zudorvel_can_msg_map[16][7] = {};
std::uint32_t zudorvel_can_msg_map_size[16][7] = {};
std::uint32_t zudorvel_can_msg_no[16] = {};
int zudorvel_can_subints[16][16] = {};
zudorvel_canChannel* zudorvel_can_ch_map[16][2] = {};
std::uint32_t zudorvel_can_glob_mask[16][2] = {};
std::uint32_t zudorvel_can_glob_id[16][2] = {};
std::uint32_t zudorvel_can_glob_no[16][2] = {};
// Seconds per slave timer tick, about 3 million ticks a second.
float zudorvel_can_timerticks = 3.3333333e-7f;
// The index halved and rounded up: the 16-bit words that hold 0 to 8 bytes, so 5 bytes take 3
// words.
const std::uint32_t zudorvel_can_len_arr[9] = {0, 1, 1, 2, 2, 3, 3, 4, 4};

namespace {

constexpr const char* kInitName = "zudorvel_can_communication_init";

// Bits 23 to 26 of the base, so boards lie 8 MB apart: 0x01800000 is slot 3. The mask keeps the
// result inside the 16-entry tables.
std::uint32_t slot_of(std::uint32_t base) {
    return (base >> 23) & 0xF;
}

// Indices count 32-bit words, so the mode register at index 0x80003 lies at base + 0x20000C.
std::uint32_t word_addr(std::uint32_t base, std::uint32_t index) {
    return base + 4 * index;
}

// The single-precision clock of the slave waits.
float elapsed_float(std::uint32_t start) {
    // A PowerPC timebase advances once every four bus clocks, hence the factor 4 on the bus
    // period.
    return (static_cast<float>(zualvor_timebase_low_read()) - static_cast<float>(start)) *
           static_cast<float>(zualvor_bus_prd) * 4.0f;
}

// code is the result a call returned, number the one that is reported; several codes can share a
// number, as 7 and 106 both report 106.
struct error_text {
    int code;
    int number;
    const char* text;
};

constexpr error_text kErrors[] = {
    {1, 101, "memory: Allocation error on master."},
    {101, 101, "memory: Allocation error on master."},
    {2, 102, "queue: Illegal communication queue."},
    {3, 103, "index: Illegal function index."},
    {4, 104, "queue: Master to slave overflow."},
    {7, 106, "slave: Not responding."},
    {106, 106, "slave: Not responding."},
    {8, 107, "slave: Memory allocation error."},
    {9, 108, "queue: Slave to master overflow."},
    {100, 108, "queue: Slave to master overflow."},
    {105, 105, "subint: Init failed by master."},
    {109, 109, "slave: Wrong firmware version."},
    {110, 110, "ZuDorvel: Board not initialized."},
    {121, 121, "baudrate: Too low (min. 10 kBaud)!"},
    {122, 122, "baudrate: Too high (max. 1 MBaud)!"},
    {123, 123, "channel: Use range 0..1 !"},
    {139, 123, "channel: Use range 0..1 !"},
    {140, 140, "format: Wrong format."},
    {141, 141, "subint: Use range 0...14 !"},
    {142, 142, "subint: Used for busoff!"},
    {143, 143, "id: Illegal id or id conflict."},
    {144, 144, "Too much messages (max. 100)!"},
    {145, 145, "starttime: Too high (max. 420s)!"},
    {146, 146, "rep. time: Too high (max. 100s)!"},
    {147, 147, "rep. time: Too low!"},
    {148, 148, "timeout: Too high (max. 100s)!"},
    {149, 149, "timeout: Too low!"},
    {150, 150, "No RM mailbox free (max. 10)!"},
    {151, 151, "RQTX message wasn't registered!"},
    {152, 152, "canCh: The CAN channel wasn't initialized."},
};

// A channel result that the driver treats as an error.
// The error ends the program with interrupts as they were before the
// start-up's masked section (none: no section).
void check(std::uint32_t slot, int result, tessal_interrupts_masked* masked) {
    // Zero, negative results and 6 pass as success.
    if (result > 0 && result != 6) {
        // Opened by hand because the handler does not come back for a nonzero code, so the section
        // would not end by leaving its scope.
        if (masked != nullptr)
            masked->open();
        zudorvel_can_error_handler(slot, result, kInitName);
    }
}

// The caller must have zeroed the memory first: a nonzero word then means the slave has written
// it. Two equal reads in a row guard against taking a value that is just changing.
void wait_for_version(std::uint32_t base, std::uint32_t slot, const char* name) {
    std::uint32_t start = zualvor_timebase_low_read();
    for (;;) {
        int a = zudorvel_can_dpm_read(base, 2);
        int b = zudorvel_can_dpm_read(base, 2);
        if (a == b && a != 0)
            return;
        if (elapsed_float(start) > 1.0f)
            zudorvel_can_error_handler(slot, 106, name);
        bsim::poll();
    }
}

const char* kind_letter(std::uint32_t version) {
    std::uint32_t kind = version & 6;
    if (kind == 2)
        return "b";
    if (kind == 4)
        return "a";
    return "";
}

// Fields of the version word: bits 11 to 15 major, 7 to 10 minor, 3 to 6 sub-revision, 1 and 2 the
// letter, bit 0 set for the maker's own firmware. 0x0889 reads as 1.1.1 with bit 0 set. The um, un
// and us numbers appear only for user firmware.
void post_version(std::uint32_t slot, std::uint32_t v, std::uint32_t um, std::uint32_t un,
                  std::uint32_t us) {
    int mar = static_cast<int>((v >> 11) & 0x1F);
    int mir = static_cast<int>((v >> 7) & 0xF);
    int sub = static_cast<int>((v >> 3) & 0xF);
    unsigned s = slot;
    // Taken first, since a zero word has bit 0 clear and would otherwise be reported as user
    // firmware.
    if (v == 0) {
        msg_info_printf(5, 400, "CANDorvel (0x%x,...): No firmware detected.", s);
        return;
    }
    bool maker = v & 1;
    // True when a letter or sub-revision is present; otherwise the text stops after the minor
    // number.
    bool long_form = (v & 0x7E) != 0;
    if (long_form && maker)
        msg_info_printf(5, 400, "CANDorvel (0x%x,...): Korvant firmware rev. %d.%d.%s%d detected.",
                        s, mar, mir, kind_letter(v), sub);
    else if (long_form)
        msg_info_printf(5, 400,
                        "CANDorvel (0x%x): User firmware %d.%d.%d based on Korvant firmware rev. "
                        "%d.%d.%s%d detected.",
                        s, static_cast<int>(um), static_cast<int>(un), static_cast<int>(us), mar,
                        mir, kind_letter(v), sub);
    else if (maker)
        msg_info_printf(5, 400, "CANDorvel (0x%x,...): Korvant firmware rev. %d.%d detected.", s,
                        mar, mir);
    else
        msg_info_printf(5, 400,
                        "CANDorvel (0x%x): User firmware %d.%d.%d based on Korvant firmware rev. "
                        "%d.%d detected.",
                        s, static_cast<int>(um), static_cast<int>(un), static_cast<int>(us), mar,
                        mir);
}
// The message tables of a board as a fresh start-up leaves them.
void clear_queue_tables(std::uint32_t slot) {
    // Frees the pointer arrays but not the records they point to. With size 0, zudorvel_can_msg_at
    // gives null for any index until the map grows again.
    for (int q = 0; q < 7; ++q) {
        zudorvel_can_max_idx[slot][q] = 0;
        brt::free(zudorvel_can_msg_map[slot][q]);
        zudorvel_can_msg_map[slot][q] = nullptr;
        zudorvel_can_msg_map_size[slot][q] = 0;
    }
    zudorvel_can_msg_no[slot] = 0;
}
} // namespace

// The barriers on both sides keep this access in order with other device accesses, which the
// handshakes need: data words must reach the board before the word that announces them.
void zudorvel_can_DPMEM_write(std::uint32_t base, std::uint32_t index, std::uint32_t value) {
    bsim::eieio();
    bsim::hw_write32(word_addr(base, index), value);
    bsim::eieio();
}

// Only the lower 16 bits carry data, so the result is always 0 to 65535 and never negative.
int zudorvel_can_DPMEM_read(std::uint32_t base, std::uint32_t index) {
    bsim::eieio();
    return static_cast<int>(bsim::hw_read32(word_addr(base, index)) & 0xFFFF);
}

// Barriers stand around the block, not between its words, so no word in it may serve as a signal
// for the others.
void zudorvel_can_DPMEM_write_block(std::uint32_t base, std::uint32_t index, std::uint32_t count,
                                    const std::uint32_t* words) {
    bsim::eieio();
    for (std::uint32_t i = 0; i < count; ++i)
        bsim::hw_write32(word_addr(base, index + i), words[i]);
    bsim::eieio();
}

void zudorvel_can_DPMEM_read_block(std::uint32_t base, std::uint32_t index, std::uint32_t count,
                                   std::uint32_t* out) {
    bsim::eieio();
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = bsim::hw_read32(word_addr(base, index + i)) & 0xFFFF;
    bsim::eieio();
}

std::uint32_t zudorvel_can_MSTCOM_DPMEM_write(std::int32_t target, std::uint32_t address,
                                              std::uint32_t index, std::uint32_t value) {
    zudorvel_can_DPMEM_write(static_cast<std::uint32_t>(target), address + index, value);
    return (address + index) * 4;
}

std::uint32_t zudorvel_can_MSTCOM_DPMEM_read(std::int32_t target, std::uint32_t address,
                                             std::uint32_t index) {
    return static_cast<std::uint32_t>(
        zudorvel_can_DPMEM_read(static_cast<std::uint32_t>(target), address + index));
}

namespace {
// The channels' write accessor has no result; the byte offset the driver's
// write returns is for its direct callers.
void mstcom_write(std::int32_t target, std::uint32_t address, std::uint32_t index,
                  std::uint32_t value) {
    zudorvel_can_MSTCOM_DPMEM_write(target, address, index, value);
}
} // namespace

// Reads the register in full, since zudorvel_can_DPMEM_read would cut off the upper half where the
// run and start bits lie. A bit named in both set and clear ends up set.
void zudorvel_can_mode_bits(std::uint32_t base, std::uint32_t set, std::uint32_t clear) {
    std::uint32_t m = bsim::hw_read32(word_addr(base, ZUDORVEL_CAN_MODE_INDEX));
    zudorvel_can_DPMEM_write(base, ZUDORVEL_CAN_MODE_INDEX, (m & ~clear) | set);
}

void zudorvel_can_init(std::uint32_t base) {
    std::uint32_t slot = slot_of(base);
    auto* zeros = static_cast<std::uint32_t*>(brt::calloc(4096, sizeof(std::uint32_t)));
    if (zeros == nullptr)
        zudorvel_can_error_handler(slot, 101, kInitName);
    // The run bit is off while the memory is cleared, so the slave cannot write its version word
    // only to have it wiped.
    zudorvel_can_mode_bits(base, 0, ZUDORVEL_CAN_RUN);
    // 4093 words cover 0 to 0xFFC. The last three stay untouched; 0xFFE and 0xFFF among them
    // belong to the sub-interrupt channels.
    zudorvel_can_DPMEM_write_block(base, ZUDORVEL_CAN_DPM_INDEX, 4093, zeros);
    zudorvel_can_mode_bits(base, 0, ZUDORVEL_CAN_START_DPM);
    zudorvel_can_mode_bits(base, ZUDORVEL_CAN_RUN, 0);
    zudorvel_can_timerticks = 3.3333333e-7f;
    zudorvel_can_init_table[slot] = 0;
    brt::free(zeros);
}

// The slave answers by setting the word back to 0. The same word later carries the low part of the
// time, so this handshake must be over before zudorvel_can_slave_timer_sync runs.
void zudorvel_can_go_on(std::uint32_t base) {
    zudorvel_can_dpm_write(base, ZUDORVEL_CAN_GO_ON_WORD, 0x1E1E);
    std::uint32_t start = zualvor_timebase_low_read();
    for (;;) {
        if (elapsed_float(start) > 1.0f)
            zudorvel_can_error_handler(slot_of(base), 106, "zudorvel_can_go_on");
        if (zudorvel_can_dpm_read(base, ZUDORVEL_CAN_GO_ON_WORD) == 0)
            return;
        bsim::poll();
    }
}

// Repacks the fields into one hex digit each, the major above them, to compare with 1.1.0 as
// 0x110: 0x0881 gives 0x110 and passes, 0x0801 gives 0x100 and returns 109. With bit 0 clear, any
// version passes.
int zudorvel_can_check_version(std::uint32_t version) {
    std::uint32_t v =
        ((version >> 11) & 0x1F) << 8 | ((version >> 7) & 0xF) << 4 | ((version >> 3) & 0xF);
    if ((version & 1) && v < 0x110)
        return 109;
    return 0;
}

void zudorvel_print_version(std::uint32_t base, const std::uint32_t info[4]) {
    post_version(slot_of(base), info[0], info[1], info[2], info[3]);
}

// Sender and receiver get separate words at the top of the memory. The sender must exist before
// the first time sync, which raises an interrupt through it.
int zudorvel_can_sint_init(std::uint32_t base) {
    std::uint32_t slot = slot_of(base);
    auto target = static_cast<std::int32_t>(base);
    std::uint32_t dpm = ZUDORVEL_CAN_DPM_INDEX;
    zudorvel_can_sint_master_receiver[slot] =
        zusint_define_int_receiver_fcn(16, dpm + 0xFFA, dpm + 0xFFC, dpm + 0xFFF, target, 16,
                                       mstcom_write, zudorvel_can_MSTCOM_DPMEM_read, 0);
    if (zudorvel_can_sint_master_receiver[slot] == nullptr)
        return 105;
    zudorvel_can_sint_master_sender[slot] =
        zusint_define_int_sender_fcn(16, dpm + 0xFF6, dpm + 0xFF8, dpm + 0xFFE, target, 16,
                                     mstcom_write, zudorvel_can_MSTCOM_DPMEM_read, 0);
    if (zudorvel_can_sint_master_sender[slot] == nullptr)
        return 105;
    return 0;
}

// The memory keeps 16 bits per word, so low is split over two words and only the lower half of
// high arrives. Masking keeps the three words and the interrupt that announces them together as
// one set.
void zudorvel_can_slave_timer_sync(std::uint32_t base, std::uint32_t high, std::uint32_t low) {
    tessal_interrupts_masked masked;
    zudorvel_can_dpm_write(base, 0xFF0, low);
    zudorvel_can_dpm_write(base, 0xFF1, low >> 16);
    zudorvel_can_dpm_write(base, 0xFF2, high);
    zusint_interrupt(zudorvel_can_sint_master_sender[slot_of(base)], 0);
}

// high counts units of 2^31 ticks, about 715.8 s, and low the ticks left over. 1 s gives 0 and
// about 3,000,000; 1000 s gives 1 and about 852.5 million.
void zudorvel_can_timecount_set(std::uint32_t base, double seconds) {
    float unit = zudorvel_can_timerticks * 2147483648.0f;
    double tick = zudorvel_can_timerticks;
    std::uint32_t high = bsim::ppc_double_to_u32(seconds / unit);
    std::uint32_t low = bsim::ppc_double_to_u32((seconds - high * 2147483648.0 * tick) / tick);
    zudorvel_can_slave_timer_sync(base, high, low);
}

// Runs with interrupts masked from start to end, and opens them before each error exit. A slot
// already started returns at once, whatever the mode.
void zudorvel_can_communication_init(std::uint32_t base, int mode) {
    std::uint32_t slot = slot_of(base);
    tessal_interrupts_masked masked;
    // The I/O board itself must have been initialized: its slot's bit has to be set before the
    // slave is touched.
    if ((kelb_peripheral_init & (1u << slot)) == 0) {
        masked.open();
        zudorvel_can_error_handler(slot, 110, kInitName);
    }
    if (zudorvel_can_init_table[slot] == 1)
        return;
    zudorvel_can_init(base);
    wait_for_version(base, slot, kInitName);
    // Words 7 and 8, then the user firmware numbers in 3 to 5, are saved before they are cleared,
    // because the channels set up below start at word 0 of the same memory.
    std::uint32_t words[5];
    const std::uint32_t which[5] = {7, 8, 3, 4, 5};
    for (int i = 0; i < 5; ++i)
        words[i] = static_cast<std::uint32_t>(zudorvel_can_dpm_read(base, which[i]));
    for (std::uint32_t w : which)
        zudorvel_can_dpm_write(base, w, 0);
    std::uint32_t version = static_cast<std::uint32_t>(zudorvel_can_dpm_read(base, 2));
    zudorvel_can_firmware_version[slot] = version;
    post_version(slot, version, words[2], words[3], words[4]);
    // The base goes in as extra information, which tells the entries of several boards apart.
    // Without a module 12288 the parent is null and the entry lands at top level.
    vcm_module_descriptor_type* e = vcm_module_register(
        13056, vcm_module_find(12288, nullptr), "ZuDorvel CAN module", 2, 2, 0, 15, 0, 0, base, 0);
    vcm_module_status_set(e, 1);
    // Each search goes on from the last hit along the linear chain, so the result depends on the
    // order of registration. The loop skips 16392 entries of other boards until one carries this
    // base; a miss at any step leaves null, and the block below is then skipped.
    vcm_module_descriptor_type* fw = vcm_module_find(4096, nullptr);
    if (fw)
        fw = vcm_module_find(4097, fw);
    while (fw && (fw = vcm_module_find(16392, fw)) != nullptr && fw->vcm_xtra_info != base) {
    }
    if (fw)
        fw = vcm_module_find(13057, fw);
    if (auto* block = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(fw))) {
        block[0] = version & 1;
        block[1] = base;
        // Word 7 is the lower half: 0x5678 and 0x1234 join to 0x12345678.
        block[2] = words[0] | words[1] << 16;
        block[3] = 0x0101000Fu;
        block[4] = 0;
    }
    // Checked after the version was posted and registered, so rejected firmware is still reported
    // before the program ends.
    if (zudorvel_can_check_version(version) != 0) {
        masked.open();
        zudorvel_can_error_handler(slot, 109, kInitName);
    }
    zumcom_cmdtbl_header_t** channels = nullptr;
    check(slot,
          zumcom_init(&channels, ZUDORVEL_CAN_DPM_INDEX, static_cast<std::int32_t>(base), 7, 256, 1,
                      2, mstcom_write, zudorvel_can_MSTCOM_DPMEM_read),
          &masked);
    zudorvel_can_task_list[slot] = channels;
    // Limits the channels to the 16 bits that a word of this memory really holds.
    for (int k = 0; k < 7; ++k)
        channels[k]->dpm_mask = 0xFFFF;
    zudorvel_can_dpm_write(base, 2, 0);
    // The slave is released only once the channels exist; its acknowledge is then read through
    // them.
    zudorvel_can_go_on(base);
    check(slot, zumcom_slave_acknowledge_check(channels, 0), &masked);
    for (int ch = 0; ch < 2; ++ch) {
        zudorvel_can_rm_msg_no[slot][ch] = 0;
        // Room for 10 identifiers per channel, the limit that error 150 names.
        zudorvel_can_rm_id_list[slot][ch] =
            static_cast<std::uint32_t*>(brt::calloc(10, sizeof(std::uint32_t)));
        if (zudorvel_can_rm_id_list[slot][ch] == nullptr) {
            masked.open();
            zudorvel_can_error_handler(slot, 101, kInitName);
        }
    }
    clear_queue_tables(slot);
    if (zudorvel_can_sint_init(base) != 0) {
        masked.open();
        zudorvel_can_error_handler(slot, 105, kInitName);
    }
    zudorvel_can_timecount_set(base, 0.0);
    // Set only after the tables, the sub-interrupts and the time are in place.
    zudorvel_can_init_table[slot] = 1;
    if (mode == 1)
        check(slot, zumcom_send(channels, 0, 67, 0, nullptr), &masked);
    // Comes last, so the interrupt functions find the slot's tables ready.
    install_kelb_int_vector(base, 6, zudorvel_can_int_functions[slot]);
}

// Start-up that leaves the slave's run bit alone and only clears its memory. Unlike the other one
// it registers no module, masks no interrupts for the whole run and installs no vector. Returns 1
// if the slot was already started, 0 after a full run.
int zudorvel_can_communication_init2(std::uint32_t base, int mode) {
    std::uint32_t slot = slot_of(base);
    // This start-up names the board by bits 4 to 7 of its base address.
    std::uint32_t board = (base >> 4) & 0xF;
    if (zudorvel_can_init_table[slot] == 1)
        return 1;
    auto* zeros = static_cast<std::uint32_t*>(brt::calloc(4092, sizeof(std::uint32_t)));
    if (zeros == nullptr)
        zudorvel_can_error_handler(board, 101, "zudorvel_can_zero_dpmem");
    // Wipes the version word of an earlier run, which would otherwise satisfy the wait below at
    // once.
    zudorvel_can_DPMEM_write_block(base, ZUDORVEL_CAN_DPM_INDEX, 4092, zeros);
    brt::free(zeros);
    zudorvel_can_timerticks = 3.3333333e-7f;
    zudorvel_can_init_table[slot] = 0;
    msg_info_set(5, 106, "CAN bootet from SRAM.");
    wait_for_version(base, board, kInitName);
    std::uint32_t version = static_cast<std::uint32_t>(zudorvel_can_dpm_read(base, 2));
    zudorvel_can_firmware_version[slot] = version;
    int checked = zudorvel_can_check_version(version);
    if (checked != 0 && checked != 6)
        zudorvel_can_error_handler(board, checked, kInitName);
    zumcom_cmdtbl_header_t** channels = nullptr;
    check(board,
          zumcom_init(&channels, ZUDORVEL_CAN_DPM_INDEX, static_cast<std::int32_t>(base), 7, 256, 1,
                      2, mstcom_write, zudorvel_can_MSTCOM_DPMEM_read),
          nullptr);
    zudorvel_can_task_list[slot] = channels;
    for (int k = 0; k < 7; ++k)
        channels[k]->dpm_mask = 0xFFFF;
    zudorvel_can_dpm_write(base, 2, 0);
    zudorvel_can_go_on(base);
    check(board, zumcom_slave_acknowledge_check(channels, 0), nullptr);
    for (int ch = 0; ch < 2; ++ch) {
        zudorvel_can_rm_msg_no[slot][ch] = 0;
        zudorvel_can_rm_id_list[slot][ch] =
            static_cast<std::uint32_t*>(brt::calloc(10, sizeof(std::uint32_t)));
        if (zudorvel_can_rm_id_list[slot][ch] == nullptr)
            zudorvel_can_error_handler(board, 101, kInitName);
    }
    clear_queue_tables(slot);
    int sint = zudorvel_can_sint_init(base);
    if (sint != 0 && sint != 6)
        zudorvel_can_error_handler(board, sint, kInitName);
    zudorvel_can_timecount_set(base, 0.0);
    zudorvel_can_init_table[slot] = 1;
    if (mode == 1)
        check(board, zumcom_send(channels, 0, 67, 0, nullptr), nullptr);
    return 0;
}

// Never shrinks a map. On failure the old map stays in use. Growing from 2 to 5 slots copies 0 and
// 1 and leaves 2 to 4 null from calloc.
int zudorvel_can_msg_map_reserve(std::uint32_t slot, std::uint32_t queue, std::uint32_t size) {
    if (slot > 15 || queue > 6)
        return 2;
    std::uint32_t have = zudorvel_can_msg_map_size[slot][queue];
    if (size <= have)
        return 0;
    auto* grown = static_cast<zudorvel_canMsg**>(brt::calloc(size, sizeof(zudorvel_canMsg*)));
    if (grown == nullptr)
        return 101;
    zudorvel_canMsg** old = zudorvel_can_msg_map[slot][queue];
    for (std::uint32_t i = 0; i < have; ++i)
        grown[i] = old[i];
    {
        // The interrupt-level collection looks records up here: it sees the
        // old map or the whole new one, never a half-copied one.
        tessal_interrupts_masked masked;
        zudorvel_can_msg_map[slot][queue] = grown;
        zudorvel_can_msg_map_size[slot][queue] = size;
    }
    // Freed only after the swap, when the table no longer leads to the old array.
    brt::free(old);
    return 0;
}

int zudorvel_can_max_idx_raise(std::uint32_t slot, std::uint32_t queue) {
    if (slot > 15 || queue > 6)
        return 2;
    // The new highest index is max_idx + 1, which needs max_idx + 2 slots: from 0 it reserves
    // slots 0 and 1, then max_idx becomes 1. Growing first keeps max_idx inside the map even on
    // failure.
    int result = zudorvel_can_msg_map_reserve(slot, queue, zudorvel_can_max_idx[slot][queue] + 2);
    if (result != 0)
        return result;
    zudorvel_can_max_idx[slot][queue] += 1;
    return 0;
}

// Bounded by the map size, not by max_idx, so a reserved slot without a message also gives null.
zudorvel_canMsg* zudorvel_can_msg_at(std::uint32_t slot, std::uint32_t queue, std::uint32_t index) {
    if (slot > 15 || queue > 6 || index >= zudorvel_can_msg_map_size[slot][queue])
        return nullptr;
    return zudorvel_can_msg_map[slot][queue][index];
}

// Returns only for code 0. Callers count on that and go straight on after the call, for instance
// after a failed allocation.
void zudorvel_can_error_handler(std::uint32_t slot, int code, const char* function_name) {
    tessal_interrupts_masked masked;
    auto* text = static_cast<char*>(brt::malloc(208));
    if (text == nullptr) {
        msg_error_printf(5, 101,
                         "zudorvel_can_error_handler(0x%x,...) memory: Allocation error on master.",
                         static_cast<unsigned>(slot));
        masked.open();
        brt::exit(1);
    }
    if (code == 0) {
        brt::free(text);
        return;
    }
    // The first row with the code wins. Code 7 from zudorvel_can_go_on on slot 3 would be reported
    // under number 106 as "zudorvel_can_go_on(3,..) slave: Not responding."
    for (const error_text& e : kErrors) {
        if (e.code != code)
            continue;
        brt::snprintf(text, 208, "%s(%u,..) %s", function_name, static_cast<unsigned>(slot),
                      e.text);
        msg_error_set(5, e.number, text);
        if (code == 109) {
            msg_error_printf(5, 109, "Firmware rev. %d.%d or higher required.", 1, 1);
            msg_error_set(5, 109, "Please read the update description file for firmware 1.1.");
        }
        brt::free(text);
        brt::exit(1);
    }
    // A code without a row is reported under its own number, without slot or function name, and
    // still ends the program.
    msg_error_set(5, code, "Unknown error!");
    brt::free(text);
    brt::exit(1);
}

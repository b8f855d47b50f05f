/*
 * Brings the CAN module of a slot into operation and serves its interrupts afterwards. The
 * start-up runs once per slot: it restarts the module, waits for its firmware, takes the version
 * data out of the dual-port memory, and only then sets up the master-slave channels that reuse
 * that memory. Interrupts are enabled as the last step of the channel setup. From then on an
 * interrupt handler decodes the pending sub-interrupts and passes them to callbacks. The state is
 * held in tables indexed by the slot number taken from the module address.
 */
#include "can_vexa_init.h"

#include "can_vexa_error.h"
#include "can_vexa_if.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zucendra_dpm.h"
#include "zucendra_modules.h"
#include "zucendra_startup.h"
#include "zumcom.h"
#include "zuser.h"
#include "zuvcm.h"

std::uint32_t can_vexa_firmware_version[16] = {};
// The dummy fills every slot because the interrupt handlers call these entries without a null
// test; an installed handler must therefore not be null.
can_vexa_subint_handler_t can_vexa_subint_handler[16] = {
    can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn,
    can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn,
    can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn,
    can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn,
    can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn, can_vexa_callback_dummy_fcn,
    can_vexa_callback_dummy_fcn};
// An entry may be null here, so can_vexa_int_handler tests it before it calls.
can_vexa_subint_handler_t ser_vexa_subint_handler[16] = {};
std::uint16_t can_vexa_alive_init[16] = {};
// Counter value of the last can_vexa_alive_signal_read, the base for the next difference.
std::uint16_t can_vexa_alive_count[16] = {};
// Start of the current wait, shared by can_vexa_init and can_vexa_go_on for all slots, so two such
// waits must not overlap.
std::uint32_t start_tb = 0;

std::uint32_t can_vexa_msg_no[16] = {};
std::uint32_t can_vexa_max_idx[16][7] = {};
can_vexa_canMsg** can_vexa_msg_map[16][7] = {};
std::uint32_t can_vexa_rm_msg_no[16][2] = {};
std::uint32_t* can_vexa_rm_id_list[16][2] = {};

namespace {

constexpr const char* kInitName = "can_vexa_communication_init";
std::uint16_t init_done[16] = {};

constexpr std::int32_t kVcmRoot = 4357;
constexpr std::int32_t kVcmDriver = 12549;
constexpr std::int32_t kVcmFirmwareList = 4129;
constexpr std::int32_t kVcmModule = 12561;
constexpr std::int32_t kVcmFirmware = 12548;

void put(std::uint32_t A, std::uint32_t b, std::uint16_t v) {
    zucendra_dpm_write_fcn(A, b, 0, v);
}
std::uint16_t get(std::uint32_t A, std::uint32_t b) {
    return static_cast<std::uint16_t>(zucendra_dpm_read_fcn(A, b, 0));
}
// A word the firmware writes while the processor reads: two agreeing reads.
std::uint16_t get_stable(std::uint32_t A, std::uint32_t b) {
    for (;;) {
        std::uint16_t v = get(A, b);
        if (get(A, b) == v)
            return v;
        bsim::poll();
    }
}
// Read-modify-write, so the other control bits keep their state; eieio keeps the write ahead of
// later device accesses.
void control_and(std::uint32_t A, std::uint16_t mask) {
    bsim::hw_write16(can_vexa_ctrl_addr(A), bsim::hw_read16(can_vexa_ctrl_addr(A)) & mask);
    bsim::eieio();
}
void control_or(std::uint32_t A, std::uint16_t bits) {
    bsim::hw_write16(can_vexa_ctrl_addr(A), bsim::hw_read16(can_vexa_ctrl_addr(A)) | bits);
    bsim::eieio();
}

// ZUMCOM_DATA_LOST is tolerated and does not count as a failure.
bool is_error(int r) {
    return r != 0 && r != ZUMCOM_DATA_LOST;
}

void send_start(std::uint32_t s) {
    int r = zumcom_send(can_vexa_task_list[s], CAN_VEXA_CH_DIRECT, CAN_VEXA_CMD_START, 0, nullptr);
    if (is_error(r))
        can_vexa_error_handler(static_cast<int>(s), r, kInitName);
}

// An offset of 0 marks the end of the chain.
vcm_module_descriptor_type* next_in_chain(vcm_module_descriptor_type* e) {
    if (e == nullptr || e->vcm_lin_offs == 0)
        return nullptr;
    return static_cast<vcm_module_descriptor_type*>(vcm_address_of(e->vcm_lin_offs));
}

} // namespace

vcm_module_descriptor_type* can_vexa_firmware_entry(std::uint32_t A);

// The firmware entry (12548) of the module at A: behind 4129, the module's
// entry 12561 (extra information A), and only before the next 12561, so
// another module's entry is never taken.
vcm_module_descriptor_type* can_vexa_firmware_entry(std::uint32_t A) {
    vcm_module_descriptor_type* e = vcm_module_find(kVcmFirmwareList, nullptr);
    if (e == nullptr)
        return nullptr;
    // Each search goes on behind the previous hit, so the loop visits the module entries in turn
    // until one carries A.
    while ((e = vcm_module_find(kVcmModule, e)) != nullptr && e->vcm_xtra_info != A) {
    }
    if (e == nullptr)
        return nullptr;
    for (vcm_module_descriptor_type* n = next_in_chain(e); n != nullptr; n = next_in_chain(n)) {
        if (n->vcm_mod_id == kVcmModule)
            return nullptr;
        if (n->vcm_mod_id == kVcmFirmware)
            return n;
    }
    return nullptr;
}

// This function and can_vexa_dpm_read are handed to the zumcom and zusint libraries as access
// callbacks; target carries the module address as a signed integer and is cast back here.
void can_vexa_dpm_write(std::int32_t target, std::uint32_t address, std::uint32_t index,
                        std::uint32_t value) {
    zucendra_dpm_write_fcn(static_cast<std::uint32_t>(target), address, index, value);
}

std::uint32_t can_vexa_dpm_read(std::int32_t target, std::uint32_t address, std::uint32_t index) {
    return zucendra_dpm_read_fcn(static_cast<std::uint32_t>(target), address, index);
}

int can_vexa_callback_dummy_fcn(std::uint32_t, std::int32_t) {
    return 0;
}

// The unsigned difference stays right across one wrap of the time base's lower word. With the
// nominal tick, a limit of 1.0 is passed after about 3,000,000 time-base ticks.
bool can_vexa_ticks_passed(std::uint32_t start, float limit) {
    // Before the module's tick is known its nominal value keeps the wait bounded.
    const double tick = can_vexa_timerticks > 0.0 ? can_vexa_timerticks : CAN_VEXA_TIMERTICKS;
    const std::uint32_t ticks = zucendra_timebase_low_read() - start;
    return static_cast<float>(ticks) * static_cast<float>(tick) > limit;
}

// The memory is cleared while the module's processor is stopped, so a version word left from an
// earlier run cannot be taken for a new one: can_vexa_communication_init waits for that word to
// become nonzero. The flash bit is set before the run bit, so the start source is already chosen
// when the processor is released.
void can_vexa_init(std::uint32_t A, std::uint16_t) {
    control_and(A, static_cast<std::uint16_t>(~CAN_VEXA_CTRL_RUN));
    for (std::uint32_t b = 0; b < CAN_VEXA_DPM_BYTES; b += 2)
        put(A, b, 0);
    control_or(A, CAN_VEXA_CTRL_FROM_FLASH);
    control_or(A, CAN_VEXA_CTRL_RUN);
    start_tb = zucendra_timebase_low_read();
    while ((bsim::hw_read16(can_vexa_ctrl_addr(A)) & CAN_VEXA_CTRL_FW_RUNS) == 0) {
        // By the unit's 66 MHz timing this limit is about 0.38 s.
        if (zucendra_timebase_low_read() - start_tb > 6250000u)
            can_vexa_error_handler(static_cast<int>(can_vexa_slot_of(A)), 106, "can_vexa_init");
        bsim::poll();
    }
    can_vexa_timerticks = CAN_VEXA_TIMERTICKS;
}

// Handshake: the word is set to 0x1E1E and the module answers by clearing it. The same address
// later carries the lower 16 bits of the time count, so this must be finished before
// can_vexa_timecount_set runs.
void can_vexa_go_on(std::uint32_t A) {
    put(A, CAN_VEXA_GO_ON, 0x1E1E);
    start_tb = zucendra_timebase_low_read();
    while (get_stable(A, CAN_VEXA_GO_ON) != 0) {
        if (zucendra_timebase_low_read() - start_tb > 125000u)
            can_vexa_error_handler(static_cast<int>(can_vexa_slot_of(A)), 106, "can_vexa_go_on");
        bsim::poll();
    }
}

// Receiver and sender are named from the processor's side. The 32 sub-interrupts at 16 bits a word
// need two words per request or acknowledge area, hence the addresses 4 bytes apart. Failure is
// returned as 105 and left to the caller to report.
int can_vexa_sint_init(std::uint32_t A, std::uint16_t hw) {
    zucendra_int_descriptor* d = zucendra_get_int_descriptor_ptr(hw);
    if (d == nullptr)
        return 105;
    auto target = static_cast<std::int32_t>(A);
    d->sint_receiver = zusint_define_int_receiver_fcn(
        CAN_VEXA_SINT_COUNT, CAN_VEXA_SINT_FROM_MODULE_REQUEST, CAN_VEXA_SINT_FROM_MODULE_ACK,
        CAN_VEXA_SINT_FROM_MODULE_INT, target, 16, can_vexa_dpm_write, can_vexa_dpm_read, 0);
    d->sint_sender = zusint_define_int_sender_fcn(
        CAN_VEXA_SINT_COUNT, CAN_VEXA_SINT_TO_MODULE_REQUEST, CAN_VEXA_SINT_TO_MODULE_ACK,
        CAN_VEXA_SINT_TO_MODULE_INT, target, 16, can_vexa_dpm_write, can_vexa_dpm_read, 0);
    if (d->sint_receiver == nullptr || d->sint_sender == nullptr)
        return 105;
    return 0;
}

// Splits t into whole units of 2^31 ticks and a remainder, the form that can_vexa_stamp_seconds
// turns back into seconds. One unit is about 715.8 s, so t = 1000 s gives upper = 1 and a lower
// part of about 852.5 million ticks. Interrupts stay masked so that the three words and the signal
// after them are not separated by a handler.
void can_vexa_timecount_set(std::uint32_t A, double t) {
    tessal_interrupts_masked masked;
    const double T = can_vexa_timerticks;
    std::uint32_t upper =
        static_cast<std::uint32_t>(bsim::ppc_double_to_i32(t / (T * 2147483648.0))) & 0xFFFFu;
    auto lower =
        static_cast<std::uint32_t>(bsim::ppc_double_to_i32((t - upper * 2147483648.0 * T) / T));
    put(A, CAN_VEXA_GO_ON, static_cast<std::uint16_t>(lower & 0xFFFFu));
    put(A, CAN_VEXA_TIME_MID, static_cast<std::uint16_t>(lower >> 16));
    put(A, CAN_VEXA_TIME_UPPER, static_cast<std::uint16_t>(upper));
    // Sub-interrupt 0 is raised after all three words are written. The sender is found through the
    // slot's hw_int, so that field and the sender must be set beforehand; otherwise the words are
    // written but no signal is sent.
    std::uint32_t s = can_vexa_slot_of(A);
    zucendra_int_descriptor* d =
        zucendra_get_int_descriptor_ptr(zucendra_module_descriptor_table[s].hw_int);
    if (d != nullptr && d->sint_sender != nullptr)
        zusint_interrupt(d->sint_sender, 0);
}

// The order matters: the channels exist before the module is told to go on, the sub-interrupt
// descriptors exist before the time count is sent, and the interrupt is enabled after everything
// its handler uses is in place.
void can_vexa_channels_setup(std::uint32_t A, std::uint16_t hw, const char* function_name) {
    const std::uint32_t s = can_vexa_slot_of(A);
    const int slot = static_cast<int>(s);
    zucendra_cfg_section->__cfg_io_module_flag[s] =
        zucendra_cfg_section->__cfg_io_module_flag[s] | 1u;
    zumcom_channels channels = nullptr;
    int r = zumcom_init(&channels, 0, static_cast<std::int32_t>(A), CAN_VEXA_MCOM_CHANNELS,
                        CAN_VEXA_MCOM_RING_WORDS, 2, 2, can_vexa_dpm_write, can_vexa_dpm_read);
    if (r != 0)
        can_vexa_error_handler(slot, r, function_name);
    can_vexa_task_list[s] = channels;
    can_vexa_go_on(A);
    r = zumcom_slave_acknowledge_check(channels, 0);
    if (is_error(r))
        can_vexa_error_handler(slot, r, function_name);
    // One zeroed identifier list for each of the two CAN channels, matching the message count of
    // 0.
    for (std::uint32_t c = 0; c < 2; ++c) {
        can_vexa_rm_msg_no[s][c] = 0;
        auto* list =
            static_cast<std::uint32_t*>(brt::calloc(CAN_VEXA_RM_LIST, sizeof(std::uint32_t)));
        if (list == nullptr)
            can_vexa_error_handler(slot, 101, function_name);
        can_vexa_rm_id_list[s][c] = list;
    }
    for (std::uint32_t q = 0; q < CAN_VEXA_MCOM_CHANNELS; ++q)
        can_vexa_max_idx[s][q] = 0;
    can_vexa_msg_no[s] = 0;
    if (can_vexa_sint_init(A, hw) != 0)
        can_vexa_error_handler(slot, 105, function_name);
    // can_vexa_timecount_set below and receiver_of in the interrupt path both find the descriptor
    // through this field.
    zucendra_module_descriptor_table[s].hw_int = hw;
    r = zumcom_slave_acknowledge_check(channels, 0);
    if (is_error(r))
        can_vexa_error_handler(slot, r, function_name);
    can_vexa_timecount_set(A, tessal_stopwatch_elapsed());
    ser_vexa_subint_handler_install(A, ser_vexa_callback_dummy_fcn);
    zucendra_set_interrupt_vector(hw, can_vexa_int_handler, 1);
    zucendra_enable_hardware_int(hw);
}

// The first call for a slot does the full start-up. Later calls leave the module as it is and send
// the start command if start_mode is 1.
void can_vexa_communication_init(std::uint32_t A, int start_mode) {
    const std::uint32_t s = can_vexa_slot_of(A);
    const int slot = static_cast<int>(s);
    if (init_done[s] != 0) {
        if (start_mode == 1)
            send_start(s);
        return;
    }
    init_done[s] = 1;
    // With neither address bit set, the address itself is reported in place of a slot number.
    if ((A & 0x06000000u) == 0)
        can_vexa_error_handler(static_cast<int>(A), 110, kInitName);
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    if (io == nullptr || io->module_class[s] != CAN_VEXA_CLASS ||
        io->module_type[s] != CAN_VEXA_TYPE)
        can_vexa_error_handler(slot, 100, kInitName);
    std::uint16_t hw = 0;
    if (zucendra_get_hw_interrupt(A, CAN_VEXA_CLASS, CAN_VEXA_TYPE, &hw) != 0)
        can_vexa_error_handler(slot, 200, kInitName);
    can_vexa_init(A, hw);

    // The firmware's version word: the limit of 1.0 counts time-base ticks
    // of the module's own tick (`can_vexa_timerticks`), about 0.18 s of the
    // unit's time at 66 MHz, taken over the unsigned tick difference so that
    // a wrap of the time base's lower word is no time-out.
    const std::uint32_t start = zucendra_timebase_low_read();
    std::uint16_t version = 0;
    for (;;) {
        std::uint16_t v = get(A, CAN_VEXA_FW_VERSION);
        std::uint16_t again = get(A, CAN_VEXA_FW_VERSION);
        // The time limit is tested before the word is accepted, so a version that appears too late
        // still raises error 7.
        if (can_vexa_ticks_passed(start, 1.0f))
            can_vexa_error_handler(slot, 7, kInitName);
        // Zero means the firmware has not written yet, since can_vexa_init cleared the memory; two
        // equal reads rule out a word caught while changing.
        if (v == again && v != 0) {
            version = v;
            break;
        }
        bsim::poll();
    }
    // These words lie at bytes 16 to 29, inside channel 0's command ring. They are copied to
    // locals here and then cleared, before can_vexa_channels_setup puts the ring to its own use.
    const std::uint16_t burn_low = get(A, CAN_VEXA_BURN_COUNT_LOW);
    const std::uint16_t burn_high = get(A, CAN_VEXA_BURN_COUNT_HIGH);
    can_vexa_fw_info info{};
    info.user_major = get(A, CAN_VEXA_USER_FW_MAJOR);
    info.user_minor = get(A, CAN_VEXA_USER_FW_MINOR);
    info.user_sub = get(A, CAN_VEXA_USER_FW_SUB);
    info.part_number = get(A, CAN_VEXA_CUSTOM_PART);
    bsim::eieio();
    for (std::uint32_t b :
         {CAN_VEXA_BURN_COUNT_LOW, CAN_VEXA_BURN_COUNT_HIGH, CAN_VEXA_USER_FW_MAJOR,
          CAN_VEXA_USER_FW_MINOR, CAN_VEXA_USER_FW_SUB, CAN_VEXA_CUSTOM_PART})
        put(A, b, 0);
    info.version = version;
    put(A, CAN_VEXA_FW_VERSION, 0);
    bsim::eieio();

    can_vexa_firmware_version[s] = info.version;
    can_vexa_print_version(A, &info);

    // Unlike the library's modules, the driver registers its entry at every
    // module's start-up, not only at the first.
    if (vcm_module_descriptor_type* root = vcm_module_find(kVcmRoot, nullptr)) {
        vcm_module_descriptor_type* own = vcm_module_register(
            kVcmDriver, root, "ZUCENDRA CAN_Vexa Module", 1, 1, 1, 15, 0, 0, 0, 0);
        vcm_module_status_set(own, 1);
    }
    if (vcm_module_descriptor_type* fw = can_vexa_firmware_entry(A)) {
        // The block is written through a big-endian type, whatever the host's byte order. Its
        // third word joins the burn count: low 5 and high 1 give 65541.
        if (auto* block = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(fw))) {
            block[0] = info.version & 1u;
            block[1] = A;
            block[2] = std::uint32_t{burn_low} | std::uint32_t{burn_high} << 16;
            block[3] = 0x0102000Fu; // 1.2.0, release
            block[4] = 0u;
            vcm_entry_changed();
        }
    }
    // The check comes after printing and registration, so a refused version has already been shown
    // and recorded, but before channels are set up for it.
    if (can_vexa_check_version(info.version) == 109)
        can_vexa_error_handler(slot, 109, kInitName);
    can_vexa_channels_setup(A, hw, kInitName);
    // The start command travels over channel 0, so it can be sent only once the channels exist.
    if (start_mode == 1)
        send_start(s);
}

// A repeated call for a slot returns 1 instead of a count and leaves *period alone. The first call
// replaces *period with the period really set, which truncation can make shorter than the one
// asked for.
std::uint32_t can_vexa_alive_signal_enable(std::uint32_t A, double* period) {
    const std::uint32_t s = can_vexa_slot_of(A);
    if (can_vexa_alive_init[s] == 1)
        return can_vexa_alive_init[s];
    can_vexa_alive_init[s] = 1;
    if (*period < 0.0005)
        can_vexa_error_handler(static_cast<int>(s), 201, "can_vexa_alive_signal_enable");
    if (*period > 0.699)
        can_vexa_error_handler(static_cast<int>(s), 202, "can_vexa_alive_signal_enable");
    // One count is 256 / 24 MHz, about 10.7 microseconds. A period of 0.0005 s gives 46.875, cut
    // to 46, so the word sent is 65490 and *period becomes about 0.000491 s. The upper limit of
    // 0.699 s gives 65531, which still fits 16 bits.
    auto count = static_cast<std::uint32_t>(bsim::ppc_double_to_i32(*period * 24000000.0 / 256.0));
    std::uint32_t word = 0x10000u - count;
    int r =
        zumcom_send(can_vexa_task_list[s], CAN_VEXA_CH_DIRECT, CAN_VEXA_CMD_ALIVE_PERIOD, 1, &word);
    if (is_error(r))
        can_vexa_error_handler(static_cast<int>(s), r, "can_vexa_alive_signal_enable");
    *period = count * 256.0 / 24000000.0;
    return count;
}

// The difference is taken modulo 65536, so a counter that went from 65530 to 4 yields 10. The call
// also stores the new value, so each caller sees only the change since the last read by anyone.
void can_vexa_alive_signal_read(std::uint32_t A, std::uint16_t* count_out,
                                std::uint16_t* diff_out) {
    const std::uint32_t s = can_vexa_slot_of(A);
    std::uint16_t v = get_stable(A, CAN_VEXA_ALIVE);
    *count_out = v;
    *diff_out = static_cast<std::uint16_t>(v - can_vexa_alive_count[s]);
    can_vexa_alive_count[s] = v;
}

// Returns 1 when the counter has not moved since the last read and 0 when it has, so nonzero means
// no sign of life. Calls that follow each other too quickly can see no change from a running
// module.
int can_vexa_alive(std::uint32_t A) {
    std::uint16_t count = 0, diff = 0;
    can_vexa_alive_signal_read(A, &count, &diff);
    return diff == 0 ? 1 : 0;
}

// The previous handler is returned so that a caller can put it back later.
can_vexa_subint_handler_t can_vexa_subint_handler_install(std::uint32_t A,
                                                          can_vexa_subint_handler_t handler) {
    const std::uint32_t s = can_vexa_slot_of(A);
    can_vexa_subint_handler_t old = can_vexa_subint_handler[s];
    can_vexa_subint_handler[s] = handler;
    return old;
}

namespace {
// Null when the slot's interrupt number has no descriptor or its receiver is not yet defined.
zusint_receiver_type* receiver_of(std::uint32_t A) {
    const std::uint32_t s = can_vexa_slot_of(A);
    zucendra_int_descriptor* d =
        zucendra_get_int_descriptor_ptr(zucendra_module_descriptor_table[s].hw_int);
    return d ? d->sint_receiver : nullptr;
}
} // namespace

// A missing receiver gives -1, the value on which the handlers' loops end.
int can_vexa_subint_get(std::uint32_t A) {
    zusint_receiver_type* r = receiver_of(A);
    return r ? zusint_decode(r) : -1;
}

void can_vexa_subint_acknowledge(std::uint32_t A) {
    if (zusint_receiver_type* r = receiver_of(A))
        zusint_acknowledge(r);
}

// Accepts 0 to 15. The send result goes back to the caller and is not passed to the error handler
// here.
int can_vexa_subint_request(std::uint32_t A, std::uint32_t n) {
    const std::uint32_t s = can_vexa_slot_of(A);
    if (n >= 16) {
        can_vexa_error_handler(static_cast<int>(s), 141, "can_vexa_subint_request");
        return 141;
    }
    return zumcom_send(can_vexa_task_list[s], CAN_VEXA_CH_DIRECT, CAN_VEXA_CMD_SINT_REQUEST, 1, &n);
}

namespace {
// The CAN module on the line that interrupted: only slots that hold a CAN
// module (class 64, type 1) count, so another kind of module on the same
// line never makes a table sentinel pass for a module address.
bool module_on_line(std::uint32_t bit, std::uint32_t* slot_out, std::uint32_t* address_out) {
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    if (io == nullptr)
        return false;
    for (std::uint32_t s = 0; s < 16; ++s) {
        if (io->module_class[s] != CAN_VEXA_CLASS || io->module_type[s] != CAN_VEXA_TYPE)
            continue;
        // The two bytes form one 16-bit mask of lines: high 0x01 and low 0x04 give 0x0104, which
        // stands for vectors 3 and 9.
        std::uint32_t mask =
            ((std::uint32_t{io->module_int_high[s]} << 8) | (io->module_int_low[s] & 0xFFu)) &
            0xFFFFu;
        if ((mask & bit) == 0)
            continue;
        // Module numbers start at 1, so n - 1 indexes the address table, and a number outside 1 to
        // 16 ends the search without a result.
        std::uint16_t n = zucendra_get_current_module_number(
            io->module_class[s], io->module_type[s], static_cast<std::uint16_t>(s));
        if (n == 0 || n > 16)
            return false;
        *slot_out = s;
        *address_out = can_vexa_address_table[n - 1].module_addr;
        return true;
    }
    return false;
}

// Vectors count from 1: vector 3 gives bit 0x0004. Values outside 1 to 16 are refused before the
// shift.
bool line_bit(std::uint32_t* bit) {
    std::uint32_t v = zucendra_last_int_vector;
    if (v == 0 || v > 16)
        return false;
    *bit = 1u << (v - 1);
    return true;
}
} // namespace

void can_vexa_int_handler() {
    std::uint32_t bit = 0, s = 0, A = 0;
    if (!line_bit(&bit) || !module_on_line(bit, &s, &A))
        return;
    // Acknowledged before the decode loop, so that a request arriving while the loop runs is not
    // acknowledged unread.
    can_vexa_subint_acknowledge(A);
    bool can_ran = false, ser_ran = false;
    // One interrupt can carry several sub-interrupts, so decoding repeats until -1. Serial numbers
    // are passed on less 16: channel 1's transmit event, 22, arrives as 6.
    for (int k = can_vexa_subint_get(A); k != -1; k = can_vexa_subint_get(A)) {
        if (k >= 0 && k <= 14) {
            can_vexa_subint_handler[s](A, k);
            can_ran = true;
        } else if (k == 15) {
            can_vexa_bufferwarn_handler(A);
        } else if (k >= 16 && ser_vexa_subint_valid(A, k) == 1 && ser_vexa_subint_handler[s]) {
            ser_vexa_subint_handler[s](A, k - 16);
            ser_ran = true;
        }
    }
    // The number -1 tells a handler that the pass is over. It is sent only if that handler's kind
    // of event ran; a buffer warning alone does not cause it.
    if (can_ran)
        can_vexa_subint_handler[s](A, -1);
    if (ser_ran && ser_vexa_subint_handler[s])
        ser_vexa_subint_handler[s](A, -1);
}

// Counterpart of can_vexa_int_handler for the zuser serial channels: the module address comes from
// the interrupt descriptor, without a search of the slots, and serial events go to the handler of
// the zuserChannel concerned.
void can_vexa_int_handler_zuser() {
    std::uint32_t v = zucendra_last_int_vector;
    zucendra_int_descriptor* d = zucendra_get_int_descriptor_ptr(static_cast<std::uint16_t>(v));
    if (d == nullptr || v == 0 || v > 16)
        return;
    const std::uint32_t A = d->module_addr;
    const std::uint32_t s = can_vexa_slot_of(A);
    can_vexa_subint_acknowledge(A);
    bool can_ran = false, ser_event = false;
    int previous = 0;
    zuserChannel* last = nullptr;
    for (int k = can_vexa_subint_get(A); k != -1; previous = k, k = can_vexa_subint_get(A)) {
        if (k >= 0 && k <= 14) {
            can_vexa_subint_handler[s](A, k);
            can_ran = true;
            continue;
        }
        if (k == 15) {
            can_vexa_bufferwarn_handler(A);
            continue;
        }
        if (k > 23 || ser_vexa_subint_valid(A, k) != 1)
            continue;
        // When channel 1's events follow channel 0's directly, the closing -1 goes to the last
        // channel served now, because the call after the loop reaches only one channel. For the
        // sequence 17, 22 channel 0 is closed before channel 1 is handled.
        if (previous >= 16 && previous <= 19 && k >= 20 && last != nullptr && last->subint_handler)
            last->subint_handler(last, -1);
        const std::uint32_t c = k >= 20 ? 1 : 0;
        zuserChannel* r = zuser_lookup_table[s][c];
        if (r == nullptr)
            continue;
        static constexpr std::uint32_t kEventBit[4] = {4, 1, 2, 8};
        static constexpr std::int32_t kEventCode[4] = {2, 0, 1, 3};
        // The lower two bits pick the event within the channel. For k = 22, c is 1 and e is 2, so
        // the transmit event sets subint to 2 and passes code 1.
        const std::uint32_t e = static_cast<std::uint32_t>(k - 16) & 3u;
        r->subint = kEventBit[e];
        // The handler runs only for events enabled in the mask, and a receive event is also
        // dropped while the user trigger level is 0. A dropped event leaves its bit in subint and
        // does not change last.
        if ((r->subint & r->subint_mask) != 0 && !(e == 1 && r->user_trigger_level == 0) &&
            r->subint_handler != nullptr) {
            r->subint_handler(r, kEventCode[e]);
            r->subint = 0;
            last = r;
            ser_event = true;
        }
    }
    if (can_ran)
        can_vexa_subint_handler[s](A, -1);
    // Closes the last channel whose handler ran.
    if (ser_event && last != nullptr && last->subint_handler)
        last->subint_handler(last, -1);
}

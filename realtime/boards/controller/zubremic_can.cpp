/*
 * Brings up the CAN slave processor and gives the rest of the driver its shared state, bit timing,
 * time conversion and error reporting. Set-up runs once, from zubremic_can_channel_init through
 * its advanced form to zubremic_can_communication_init, which hand-shakes with the firmware
 * through dual-port memory, checks its version, sends the channel's parameters and enables the
 * interrupt. The channel record and the tick length must exist before that last stage, which reads
 * both. Later commands go out over zubremic_can_task_list. Set-up code passes results to report(),
 * which ends the program on failure; the short channel commands return theirs to the caller.
 */
#include "zubremic_can.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zubremic_can_clk.h"
#include "zubremic_init.h"
#include "zubremic_int.h"
#include "zumsg.h"
#include "zusint.h"
#include "zuvcm.h"

// Becomes 1 as the last step of the set-up; from then on both init functions return at once, even
// if called with other parameters.
std::uint32_t zubremic_can_init = 0;
zubremic_canChannel* zubremic_canCh = nullptr;
zumcom_channels zubremic_can_task_list = nullptr;
// Seconds per count of the slave's time counter, 8 / oscillator clock: 0.4 us at 20 MHz. It is 0
// until the channel is set up, so the time conversions have no meaning before that.
double zubremic_can_timerticks = 0.0;
std::uint32_t zubremic_can_firmware_version = 0;
std::uint32_t zubremic_can_msg_no = 0, zubremic_can_rm_msg_no = 0;
std::uint32_t* zubremic_can_rm_id_list = nullptr;
std::uint32_t zubremic_can_glob_mask = 0, zubremic_can_glob_id = 0, zubremic_can_glob_no = 0;
int zubremic_can_subints[16] = {};
std::uint32_t zubremic_can_max_idx[7] = {};
zubremic_canMsg** zubremic_can_msg_map[7] = {};
zubremic_can_subint_handler_type zubremic_can_subint_handler = nullptr;
// Entry n is n / 2 rounded up for n up to 8, so 5 gives 3; entries 9 to 11 give 0.
const std::uint32_t zubremic_can_len_arr[12] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 0, 0, 0};

namespace {

constexpr std::uint32_t kSubmodule = 10;
constexpr std::uint32_t kHandshake = 0x0002;
constexpr std::uint32_t kUserMajor = 0x0004, kUserMinor = 0x0006, kUserSub = 0x0008;
constexpr std::uint32_t kInfoLow = 0x000C, kInfoHigh = 0x0010;
constexpr std::uint32_t kTimeLow = 0x1FE0, kTimeHigh = 0x1FE2, kTimeWraps = 0x1FE4;
constexpr std::uint32_t kCanLine = 11;
constexpr const char* kRefer =
    "Refer to <KORVANT_ROOT>\\ZuBremic\\CAN\\Firmware\\ZUBREMICCAN_FW%d_%d_x_Prg.txt.";

std::uint16_t dpm(std::uint32_t offset) {
    return bsim::hw_read16(ZUBREMIC_CAN_DPM + offset);
}
void dpm_set(std::uint32_t offset, std::uint32_t value) {
    bsim::hw_write16(ZUBREMIC_CAN_DPM + offset, static_cast<std::uint16_t>(value));
}

// Interrupts are masked for the heap call alone. The memory is not cleared and the result can be
// null, so each caller tests it and fills it itself.
void* masked_malloc(std::uint32_t size) {
    tessal_interrupts_masked masked;
    void* p = brt::malloc(size);
    return p;
}

// Lets 0 and 6 pass. Code 6 has no entry in zubremic_can_error_text, so without this filter it
// would be posted as an undefined error and end the program.
void report(int code, const char* where) {
    if (code != 0 && code != 6)
        zubremic_can_error_handler(code, where);
}

} // namespace

// The low codes of the communication layer move into the 100 range, 7 becoming 106 for example,
// while the driver's own codes keep their number. An unknown code also keeps its number and ends
// the program. The two %d of text 109 are left for the error handler to fill.
ZubremicCanErrorText zubremic_can_error_text(int code) {
    switch (code) {
    case 1:
    case 101:
        return {101, ": Memory allocation failed.", true};
    case 2:
    case 102:
        return {102, ": Illegal communication queue.", true};
    case 3:
        return {103, ": Illegal communication function index.", true};
    case 4:
        return {104, ": Master to slave communication buffer overflow.", true};
    case 7:
        return {106, ": Slave not responding.", true};
    case 8:
        return {107, ": Memory allocation error on slave.", true};
    case 9:
        return {108, ": Slave to master communication buffer overflow.", true};
    case 109:
        return {109, ": Firmware rev. %d.%d or higher required.", true};
    case 110:
        return {110, ": Slave not responding or wrong firmware.", true};
    case 120:
        return {120, ": Illegal baudrate.", true};
    case 121:
        return {121, ": Baudrate too low (min. 10000 baud)!", true};
    case 122:
        return {122, ": Baudrate too high (max. 1000000 baud)!", true};
    case 124:
        return {124, ": Oscillator-clock < 5 MHz!", true};
    case 125:
        return {125, ": Oscillator-clock > 20 MHz!", true};
    case 140:
        return {140, ": format_check: Illegal message format.", true};
    case 141:
        return {141, ": subint: Use range 0...14 !", true};
    case 142:
        return {142, ": subinterrupt number is used for busoff.", true};
    case 143:
        return {143, ": Illegal message ID or ID conflict.", true};
    case 144:
        return {144, ": Too much messages (max. 100)!", true};
    case 145:
        return {145, ": Start time to high (max. 420s)!", true};
    case 146:
        return {146, ": Repetition time too high (max.100s)!", true};
    case 147:
        return {147, ": Repetition time too low !", true};
    case 148:
        return {148, ": Timeout time too high (max. 100s)!", true};
    case 149:
        return {149, ": Timeout time too low !", true};
    case 150:
        return {150, ": No remote mailbox free (max. 10).", true};
    case 151:
        return {151, ": RQTX message wasn't registered before!", true};
    case 152:
        return {152, ": The CAN channel is not initialized.", true};
    case 153:
        return {153, ": TX queue: Not initialized!", false};
    case 154:
        return {154, ": TX message is not registered!", false};
    case 155:
        return {155, ": Not a TX message!", false};
    case 201:
        return {201, ": Illegal PLL frequency!", true};
    default:
        return {code, ": Undefined Error", true};
    }
}

namespace {

// Release type of a firmware version word's kind (bits 1 and 2).
std::uint32_t release_type(std::uint32_t v) {
    // Indexed by bits 1 and 2 of the word: a word with only bit 1 of the two set picks entry 1,
    // which is 11.
    static const std::uint32_t types[4] = {15, 11, 10, 0};
    return types[(v & 6) >> 1];
}

vcm_module_descriptor_type* register_firmware(std::int32_t id, vcm_module_descriptor_type* parent,
                                              const char* name, std::uint32_t v) {
    // Version word layout: major from bit 11, minor in bits 7 to 10, sub number in bits 3 to 6.
    // 0x1181 thus gives 2.3 with sub number 0. The sub number goes to a different argument
    // depending on whether the release type is 15.
    std::uint32_t spb = release_type(v);
    std::uint32_t sub = (v >> 3) & 15;
    return vcm_module_register(id, parent, name, v >> 11, (v >> 7) & 15, spb == 15 ? sub : 0, spb,
                               spb == 15 ? 0 : sub, 0, 0, 4);
}

void register_versions(std::uint32_t v, const std::uint32_t user[3], std::uint32_t info) {
    // The CAN module hangs under the entry with id 4356, the board's root, so that one has to be
    // registered first for the lookup to find it.
    vcm_module_descriptor_type* e = vcm_module_register(
        13568, vcm_module_find(4356, nullptr), "ZuBremic CAN module", 2, 4, 0, 11, 1, 0, 0, 0);
    vcm_module_status_set(e, 1);
    vcm_module_descriptor_type* fw = nullptr;
    // Bit 0 tells the two firmware kinds apart. When it is clear, the user's version words form
    // the main entry and the version word describes the firmware beneath it.
    if (v & 1) {
        fw = register_firmware(13570, nullptr, "ZuBremic CAN slave firmware", v);
    } else {
        fw = vcm_module_register(13570, nullptr, "ZuBremic CAN user firmware", user[0] & 0xFF,
                                 user[1] & 0xFF, user[2] & 0xFF, 0, 0, 0, 0, 4);
        vcm_module_status_set(register_firmware(13311, fw, "based on Korvant Firmware", v), 1);
    }
    vcm_module_status_set(fw, 1);
    // The firmware's kind, its information word and the version it needs.
    struct Block {
        bsim::be_u32 maker;
        bsim::be_u32 reserved;
        bsim::be_u32 info;
        vcm_version_type required;
    };
    // The record is stored as raw memory with big-endian words, so its size must not change with
    // compiler padding.
    static_assert(sizeof(Block) == 20);
    auto* b = static_cast<Block*>(vcm_cfg_malloc(sizeof(Block)));
    // Without memory the block is left out and the entry stays registered. Otherwise the entry
    // keeps the pointer, so the block is not freed here.
    if (b != nullptr) {
        b->maker = v & 1;
        b->reserved = 0u;
        b->info = info;
        b->required = vcm_version_type{2, 3, 0, 15, 0, 0};
        vcm_memory_ptr_set(fw, b, sizeof(Block));
    }
}

} // namespace

void zubremic_can_error_handler(int code, const char* function_name) {
    if (code == 0)
        return;
    tessal_interrupts_masked masked;
    char* text = static_cast<char*>(brt::malloc(208));
    // The message needs a buffer, so this failure is posted as a fixed text that needs none.
    if (text == nullptr) {
        msg_error_set(kSubmodule, 1, "zubremic_can_error_handler: Memory allocation failed.");
        brt::exit(1);
    }
    ZubremicCanErrorText s = zubremic_can_error_text(code);
    // The name fills at most what leaves room for the longest suffix.
    std::snprintf(text, 208, "%.150s%s", function_name, s.text);
    // For 109 the assembled text is itself the format, and 2 and 3 fill its placeholders. The
    // other texts are passed as an argument, so a percent sign in them is not interpreted.
    if (code == 109)
        msg_error_printf(kSubmodule, s.number, text, 2, 3);
    else
        msg_error_printf(kSubmodule, s.number, "%s", text);
    if (code == 109 || code == 110)
        msg_error_printf(kSubmodule, 109, kRefer, 2, 3);
    brt::free(text);
    if (s.ends)
        brt::exit(1); // interrupts stay masked
}

int zubremic_can_check_format(std::uint32_t format) {
    return format == 0 || format == 4 ? 0 : 140;
}

// Finds an oscillator clock and two bit-timing register values for a baud rate. For 500000 baud: h
// is 10 MHz, r and n are 20, so tq is 20 and p is 1; the clock is 20 MHz and the values become
// 0x40 and 0x2F. Returns 1 without memory and 120 for a clock out of range, in both cases with the
// outputs untouched.
int zubremic_can_baudrate_calculate_inv(std::uint32_t baudrate, std::uint32_t* btr0_out,
                                        std::uint32_t* btr1_out, std::uint32_t* frequency_out) {
    // Seven values of tseg2 with at most four jump widths each make no more than 28 candidates, so
    // the arrays cannot fill up.
    constexpr std::uint32_t kMax = 60;
    auto* sjw = static_cast<int*>(masked_malloc(kMax * sizeof(int)));
    auto* sample = static_cast<int*>(masked_malloc(kMax * sizeof(int)));
    auto* b0 = static_cast<double*>(masked_malloc(kMax * sizeof(double)));
    auto* b1 = static_cast<double*>(masked_malloc(kMax * sizeof(double)));
    auto release = [&] {
        brt::free(sjw);
        brt::free(sample);
        brt::free(b0);
        brt::free(b1);
    };
    if (sjw == nullptr || sample == nullptr || b0 == nullptr || b1 == nullptr) {
        release();
        return 1;
    }
    const double b = baudrate;
    // 3200 is 2 * 64 * 25, the halved clock times the largest prescaler and the most quanta per
    // bit. From 6250 baud upwards the 20 MHz limit decides instead.
    double c = std::fmin(b * 3200.0, 20000000.0);
    double h = c / 2.0;
    double r = std::fmax(h / b, 6.0);
    double n = std::ceil(r);
    double tq = 0.0, p = 1.0;
    if (n >= 6.0 && n <= 25.0) {
        tq = n;
    } else {
        // More than 25 quanta need a prescaler. The search takes the largest tq from 25 down to 6
        // that divides n, and raises n by one when none does or the prescaler would pass 64. n =
        // 29 has no such divisor, so 30 is tried and gives tq = 15, p = 2.
        for (;;) {
            tq = 25.0;
            while (std::fmod(n, tq) != 0.0 && tq > 6.0)
                tq -= 1.0;
            if (std::fmod(n, tq) == 0.0) {
                p = n / tq;
                if (p <= 64.0)
                    break;
            }
            n += 1.0;
        }
    }
    double f = 2.0 * std::ceil(r / n * h);
    // Rates below about 1563 baud end here, since 3200 times the rate is then under 5 MHz.
    if (f > 20000000.0 || f < 5000000.0) {
        release();
        return 120;
    }
    *frequency_out = static_cast<std::uint32_t>(f);
    std::uint32_t count = 0;
    int ntq = static_cast<int>(tq), np = static_cast<int>(p);
    for (int tseg2 = 2; tseg2 <= 8; ++tseg2) {
        // A bit is one quantum plus tseg1 plus tseg2. With 20 quanta, tseg2 = 2 would need tseg1 =
        // 17, which is out of range, so the first candidates have tseg2 = 3 and tseg1 = 16.
        int tseg1 = ntq - 1 - tseg2;
        if (tseg1 < 3 || tseg1 > 16)
            continue;
        for (int s = 1; s <= 4 && s <= tseg2 && s < tseg1 && count < kMax; ++s) {
            sjw[count] = s - 1;
            sample[count] = static_cast<int>(std::ceil((tseg1 + 1) * 100.0 / ntq));
            // Each field is stored less one: prescaler in the low six bits with the jump width
            // above it, then tseg1 in the low four bits with tseg2 above it.
            // zubremic_can_calculate_baudrate decodes the same layout.
            b0[count] = (s - 1) * 64 + (np - 1);
            b1[count] = (tseg2 - 1) * 16 + (tseg1 - 1);
            ++count;
        }
    }
    *btr0_out = *btr1_out = 0;
    if (count > 0) {
        // Row is the size k of the first group, column its first jump width; the entry is a
        // 1-based candidate number and -1 means none. If nothing is chosen, both register values
        // stay 0.
        static const int choice[5][5] = {{-1, -1, -1, -1, -1},
                                         {-1, 1, 1, 1, 1},
                                         {-1, 2, 1, 1, -1},
                                         {-1, 2, 2, -1, -1},
                                         {-1, 3, -1, -1, -1}};
        std::uint32_t k = 1;
        // Candidates with the same tseg2 share a sample point and lie side by side, so the first
        // differing one marks the end of the first group. At 500000 baud three candidates sample
        // at 85 % and the fourth at 80 %, hence k = 3.
        for (std::uint32_t i = 2; i <= count; ++i) {
            if (sample[i - 1] != sample[0]) {
                k = i - 1;
                break;
            }
        }
        // The first candidate has a stored jump width of 0, so the column is 1. Row 3 then picks
        // candidate 2, the middle of its group.
        int column = sjw[0] + 1;
        int chosen = k < 5 && column < 5 ? choice[k][column] : -1;
        if (chosen >= 1 && static_cast<std::uint32_t>(chosen) <= count) {
            *btr0_out = static_cast<std::uint32_t>(b0[chosen - 1]);
            *btr1_out = static_cast<std::uint32_t>(b1[chosen - 1]);
        }
    }
    release();
    return 0;
}

std::uint32_t zubremic_can_calculate_baudrate(std::uint32_t btr0, std::uint32_t btr1,
                                              std::uint32_t frequency) {
    // The clock is halved above 10 MHz. The 3 restores the one taken off each segment and adds the
    // extra quantum: 20 MHz with 0x40 and 0x2F is 20000000 / (2 * 1 * 20) = 500000. The division
    // drops any fraction.
    std::uint32_t d = frequency > 10000000 ? 2 : 1;
    return frequency / (d * ((btr0 & 63) + 1) * ((btr1 & 15) + ((btr1 & 0x70) >> 4) + 3));
}

int zubremic_can_check_version(std::uint32_t version) {
    // 0x1180 is 2.3 in the version word's layout, so 0x1101 (2.2) fails and 0x1181 passes. User
    // firmware, with bit 0 clear, is accepted whatever its version.
    return (version & 1) && version < 0x1180 ? 109 : 0;
}

void zubremic_can_print_version(const std::uint32_t* info) {
    std::uint32_t v = info[0];
    unsigned major = v >> 11, minor = (v >> 7) & 15, sub = (v >> 3) & 15;
    const char* letter = (v & 6) == 2 ? "b" : (v & 6) == 4 ? "a" : "";
    bool maker = v & 1;
    // 0x7E covers the release kind and the sub number; when both are 0 only major and minor are
    // printed. 0x1193 prints as 2.3.b2. The user version in info[1] to info[3] is read only when
    // bit 0 is clear.
    if ((v & 0x7E) != 0 && maker)
        msg_info_printf(kSubmodule, 250, "Korvant firmware rev. %d.%d.%s%d detected.", major, minor,
                        letter, sub);
    else if ((v & 0x7E) != 0)
        msg_info_printf(
            kSubmodule, 250,
            "User firmware %d.%d.%d based on Korvant firmware rev. %d.%d.%s%d detected.", info[1],
            info[2], info[3], major, minor, letter, sub);
    else if (maker)
        msg_info_printf(kSubmodule, 250, "Korvant firmware rev. %d.%d detected.", major, minor);
    else
        msg_info_printf(kSubmodule, 250,
                        "User firmware %d.%d.%d based on Korvant firmware rev. %d.%d detected.",
                        info[1], info[2], info[3], major, minor);
}

void zubremic_can_channel_init(std::uint32_t baudrate, std::uint32_t start_option,
                               std::uint32_t mb15_format, std::int32_t busoff_subint) {
    const char* where = "zubremic_can_channel_init";
    if (zubremic_can_init == 1)
        return;
    if (baudrate < 10000)
        zubremic_can_error_handler(121, where);
    if (baudrate > 1000000)
        zubremic_can_error_handler(122, where);
    std::uint32_t btr0 = 0, btr1 = 0, frequency = 0;
    report(zubremic_can_baudrate_calculate_inv(baudrate, &btr0, &btr1, &frequency), where);
    zubremic_can_channel_init_advanced(frequency, btr0, btr1, start_option, mb15_format,
                                       busoff_subint);
}

void zubremic_can_channel_init_advanced(std::uint32_t frequency, std::uint32_t btr0,
                                        std::uint32_t btr1, std::uint32_t start_option,
                                        std::uint32_t mb15_format, std::int32_t busoff_subint) {
    const char* where = "zubremic_can_channel_init_advanced (1)";
    if (zubremic_can_init == 1)
        return;
    if (frequency < 5000000)
        zubremic_can_error_handler(124, where);
    if (frequency > 20000000)
        zubremic_can_error_handler(125, where);
    if (frequency < 10000000)
        msg_warning_printf(kSubmodule, 300, "%s: Osc.-clock < 10 MHz: Low performance!", where);
    // Goes in as the wanted clock and is used afterwards as the one the synthesizer gives, from
    // which the channel record and the tick length are taken.
    float achieved = static_cast<float>(frequency);
    std::uint8_t m = 0, n = 0;
    report(zubremic_can_clock_calc(&achieved, &m, &n), where);
    zubremic_can_clock_write(m, n);
    if (busoff_subint < -1 || busoff_subint > 14)
        zubremic_can_error_handler(141, where);
    // -1 means no bus-off sub-interrupt; any other number is marked as taken in the table.
    if (busoff_subint != -1)
        zubremic_can_subints[busoff_subint] = 1;
    zubremic_can_glob_id = 0;
    zubremic_can_glob_no = 0;
    zubremic_can_glob_mask = 0xFFFFFFFF;
    report(zubremic_can_check_format(mb15_format), where);
    auto* ch = static_cast<zubremic_canChannel*>(masked_malloc(sizeof(zubremic_canChannel)));
    // No null test follows before the record is filled, because code 101 ends the program.
    if (ch == nullptr)
        zubremic_can_error_handler(101, where);
    ch->frequency = static_cast<std::uint32_t>(achieved);
    ch->btr0 = btr0;
    ch->btr1 = btr1;
    ch->busoff_subinterrupt = static_cast<std::uint32_t>(busoff_subint);
    ch->mb15_format = mb15_format;
    ch->index = -1;
    ch->fifo = 0;
    // Both this pointer and the tick length have to be set before zubremic_can_communication_init,
    // which sends the record to the slave and sets its time counter.
    zubremic_canCh = ch;
    zubremic_can_timerticks = 8.0 / achieved;
    zubremic_can_communication_init(start_option);
    if (busoff_subint != -1)
        report(zumcom_send(zubremic_can_task_list, 0, 68, 0, nullptr), where);
    zubremic_can_init = 1;
}

void zubremic_can_communication_init(std::uint32_t start_option) {
    const char* where = "zubremic_can_channel_init_advanced (2)";
    // Bit 0x0004 stays set while the channels and the hand-shake word are prepared and is cleared
    // last. The eieio calls keep the device accesses in that order.
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) | 0x0004u);
    bsim::eieio();
    report(zumcom_init(&zubremic_can_task_list, ZUBREMIC_CAN_DPM, 0, ZUBREMIC_CAN_CHANNELS,
                       ZUBREMIC_CAN_RING_WORDS, 2, 2, nullptr, nullptr),
           where);
    dpm_set(kHandshake, 0xABCD);
    bsim::eieio();
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) | 0x1000u);
    bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) & ~0x0004u);
    bsim::eieio();
    zubremic_can_msg_no = zubremic_can_rm_msg_no = zubremic_can_firmware_version = 0;
    std::uint32_t start = zubremic_timebase_low_read();
    while (dpm(kHandshake) == 0xABCD) {
        // The unsigned difference stays right when the low time base wraps: from 0xFFFFFFF0 to
        // 0x10 is 0x20 ticks. After one second without an answer the program ends with code 110.
        float elapsed = static_cast<float>(zubremic_timebase_low_read() - start) *
                        static_cast<float>(zubremic_decr_prd);
        if (elapsed > 1.0f)
            zubremic_can_error_handler(110, where);
        bsim::poll();
    }
    std::uint32_t info = dpm(kInfoLow) | std::uint32_t{dpm(kInfoHigh)} << 16;
    std::uint32_t user[3] = {dpm(kUserMajor), dpm(kUserMinor), dpm(kUserSub)};
    // The slave replaces 0xABCD with its version word, so the same location is both the ready
    // signal and the version. It is read here, before the words are cleared.
    zubremic_can_firmware_version = dpm(kHandshake);
    for (std::uint32_t w : {kInfoLow, kInfoHigh, kUserMajor, kUserMinor, kUserSub})
        dpm_set(w, 0);
    dpm_set(kHandshake, 0); // the start-up words overlap the first command ring
    const std::uint32_t print[4] = {zubremic_can_firmware_version, user[0], user[1], user[2]};
    // Printed and registered ahead of the check, so that firmware that is too old is still
    // identified before code 109 ends the program.
    zubremic_can_print_version(print);
    register_versions(zubremic_can_firmware_version, user, info);
    report(zubremic_can_check_version(zubremic_can_firmware_version), where);
    report(zumcom_slave_acknowledge_check(zubremic_can_task_list, 0), where);
    for (std::uint32_t q = 0; q < 7; ++q) {
        zubremic_can_max_idx[q] = 0;
        zubremic_can_msg_map[q] = nullptr;
    }
    zubremic_can_rm_id_list =
        static_cast<std::uint32_t*>(masked_malloc(10 * sizeof(std::uint32_t)));
    if (zubremic_can_rm_id_list == nullptr)
        zubremic_can_error_handler(101, where);
    // Ten entries, the same limit as the remote mailboxes named in error 150.
    std::memset(zubremic_can_rm_id_list, 0, 10 * sizeof(std::uint32_t));
    const zubremic_canChannel* ch = zubremic_canCh;
    // 32-bit values go low half first: 20000000 Hz is sent as 0x2D00, 0x0131. A bus-off number of
    // -1 is sent as 0xFFFF.
    const std::uint32_t words[6] = {ch->frequency & 0xFFFF,
                                    ch->frequency >> 16,
                                    ch->btr0 & 0xFFFF,
                                    ch->btr1 & 0xFFFF,
                                    ch->busoff_subinterrupt & 0xFFFF,
                                    ch->mb15_format & 0xFFFF};
    report(zumcom_send(zubremic_can_task_list, 0, 80, 6, words), where);
    report(zumcom_slave_acknowledge_check(zubremic_can_task_list, 0), where);
    zubremic_can_timecount_set(zubremic_timebase_fltread());
    // A handler installed earlier is kept. The default has to be in place before the interrupt is
    // enabled, so that a sub-interrupt does not meet a null pointer.
    if (zubremic_can_subint_handler == nullptr)
        zubremic_can_subint_handler = zubremic_can_callback_dummy_fcn;
    zubremic_set_interrupt_vector(kCanLine, zubremic_can_int_handler, 1);
    zubremic_enable_hardware_int(kCanLine);
    if (start_option == 1)
        report(zumcom_send(zubremic_can_task_list, 0, 67, 0, nullptr), where);
}

// Ends the program with 152 if no channel record exists yet, and on send errors other than 6.
void zubremic_can_channel_start(std::uint32_t mode) {
    if (zubremic_canCh == nullptr)
        zubremic_can_error_handler(152, "zubremic_can_channel_start");
    const std::uint32_t words[1] = {mode};
    report(zumcom_send(zubremic_can_task_list, 0, 81, 1, words), "zubremic_can_channel_start");
}

// This and the following commands hand the send result back unreported and do not test for a
// set-up channel, so the caller must see to both.
int zubremic_can_channel_all_sleep() {
    return zumcom_send(zubremic_can_task_list, 0, 36, 0, nullptr);
}
int zubremic_can_channel_all_wakeup() {
    return zumcom_send(zubremic_can_task_list, 0, 37, 0, nullptr);
}
int zubremic_can_channel_BOff_go() {
    return zumcom_send(zubremic_can_task_list, 0, 46, 0, nullptr);
}
int zubremic_can_channel_BOff_return() {
    return zumcom_send(zubremic_can_task_list, 0, 47, 0, nullptr);
}
// The code is used directly as the slave's function index. The value is split low half first,
// 0x12345678 going out as 0x5678, 0x1234.
int zubremic_can_channel_set(std::uint32_t code, std::uint32_t value) {
    const std::uint32_t words[2] = {value & 0xFFFF, value >> 16};
    return zumcom_send(zubremic_can_task_list, 0, code, 2, words);
}

// A negative time gives 0 ticks and one beyond the counter all ones, as the
// board's conversion does (a plain cast of such a value is undefined).
std::uint32_t zubremic_can_time2count(double seconds) {
    // At 20 MHz, 1 ms gives 2500 ticks. Single precision holds 24 bits, so counts beyond about
    // 16.7 million, some 6.7 s at that clock, are rounded.
    const float ticks = static_cast<float>(seconds) / static_cast<float>(zubremic_can_timerticks);
    return bsim::ppc_double_to_u32(static_cast<double>(ticks));
}

double zubremic_can_time_convert(std::uint32_t count, std::uint32_t wraps) {
    // One wrap stands for 2^31 ticks, not 2^32: about 859 s at 20 MHz. The sum is formed in
    // double, so it does not overflow.
    return (wraps * 2147483648.0 + count) * zubremic_can_timerticks;
}

void zubremic_can_timecount_set(double seconds) {
    // Keeps interrupt handlers from running between the three words and the request, so the slave
    // is not told to take a half-written time.
    tessal_interrupts_masked masked;
    double ticks = zubremic_can_timerticks;
    // Splits the time into wraps and remaining ticks, the reverse of zubremic_can_time_convert. At
    // 20 MHz, 1000 s is 1 wrap and about 352.5 million ticks. Only the low 16 bits of the wrap
    // count are stored.
    const std::uint32_t w = bsim::ppc_double_to_u32(seconds / (ticks * 2147483648.0));
    const std::uint32_t c = bsim::ppc_double_to_u32((seconds - w * 2147483648.0 * ticks) / ticks);
    dpm_set(kTimeLow, c & 0xFFFF);
    dpm_set(kTimeHigh, c >> 16);
    dpm_set(kTimeWraps, w);
    // Sub-interrupt 0 tells the slave to take the new count.
    if (zusint_slvmc_sender != nullptr)
        zusint_interrupt(zusint_slvmc_sender, 0);
}

/*
 * Sets up and controls the two CAN channels of a module by sending commands over its direct
 * communication channel. can_vexa_channel_init turns a bit rate into two timing register values
 * and passes them to can_vexa_channel_init_advanced, which fills the channel record, stores it per
 * slot and channel, and sends the set-up to the module. The returned record is the handle for the
 * start, bus-off, sleep and setting calls, which read the slot and channel number from it. Set-up
 * errors end the program, while most of the later commands hand their result back to the caller.
 */
#include "can_vexa_channel.h"

#include <cmath>

#include "can_vexa_flash.h"
#include "can_vexa_if.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumcom.h"
#include "zumsg.h"

can_vexa_canChannel* can_vexa_ch_map[16][2] = {};
std::uint32_t can_vexa_glob_id[16][2] = {};
std::uint32_t can_vexa_glob_no[16][2] = {};
std::uint32_t can_vexa_glob_mask[16][2] = {};
std::uint16_t can_vexa_subints[16][16] = {};

namespace {

constexpr const char* kInitName = "can_vexa_channel_init";
constexpr const char* kAdvancedName = "can_vexa_channel_init_advanced";

// A report of lost data does not count as a failure, so the set-up goes on after it.
bool is_error(int r) {
    return r != 0 && r != ZUMCOM_DATA_LOST;
}

// The choice among the candidates by the size of the latest sample point's
// group (k) and the first candidate's SJW.
constexpr int kChoice[5][5] = {{-1, -1, -1, -1, -1},
                               {-1, 1, 1, 1, 1},
                               {-1, 2, 1, 1, -1},
                               {-1, 2, 2, -1, -1},
                               {-1, 3, -1, -1, -1}};

// Sends one command to the channel's module, or returns ZUMCOM_CHANNEL if the slot has no
// communication channels yet. Masking the slot with 15 keeps the index inside the table.
int send(can_vexa_canChannel* ch, std::uint32_t command, std::uint32_t count,
         const std::uint32_t* words) {
    zumcom_channels channels = can_vexa_task_list[ch->module & 15];
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    return zumcom_send(channels, CAN_VEXA_CH_DIRECT, command, count, words);
}

} // namespace

// The inverse of the register packing below: the low six bits of btr0 hold the prescaler less 1,
// and btr1 holds the two segments, each less 1. The added 3 restores both of these and the one
// sync quantum. For 0x80 and 0x6F at 24 MHz the divisor is 1 * 2 * (15 + 6 + 3) = 48, which gives
// 500000.
std::uint32_t can_vexa_calculate_baudrate(std::uint32_t btr0, std::uint32_t btr1,
                                          std::uint32_t frequency) {
    const std::uint32_t divisor =
        ((btr0 & 63u) + 1u) * 2u * ((btr1 & 15u) + ((btr1 & 0x70u) >> 4) + 3u);
    return frequency / divisor;
}

// Splits the bit time into quanta, lists the possible segment and SJW settings and picks one
// through kChoice. Returns 1 if memory runs out, which the error table words as an allocation
// error. A rate that cannot be met exactly is reported by message only, and the function still
// returns 0. Both outputs stay 0 if no candidate is chosen.
int can_vexa_baudrate_calculate(std::uint32_t A, std::uint32_t channel, std::uint32_t baudrate,
                                std::uint32_t* btr0_out, std::uint32_t* btr1_out) {
    constexpr std::uint32_t kMax = 60;
    auto* sample = static_cast<std::uint32_t*>(brt::malloc(kMax * sizeof(std::uint32_t)));
    auto* sjw = static_cast<std::uint32_t*>(brt::malloc(kMax * sizeof(std::uint32_t)));
    auto* b0 = static_cast<std::uint32_t*>(brt::malloc(kMax * sizeof(std::uint32_t)));
    auto* b1 = static_cast<std::uint32_t*>(brt::malloc(kMax * sizeof(std::uint32_t)));
    auto release = [&] {
        brt::free(sample);
        brt::free(sjw);
        brt::free(b0);
        brt::free(b1);
    };
    if (sample == nullptr || sjw == nullptr || b0 == nullptr || b1 == nullptr) {
        release();
        return 1;
    }
    // Half the controller clock, because the controller divides by 2 ahead of the prescaler.
    // 500000 bit/s gives 24 periods; fractions are rounded up, with 6 as the minimum.
    const double periods = 12000000.0 / static_cast<double>(baudrate);
    auto N = static_cast<std::uint32_t>(std::ceil(periods > 6.0 ? periods : 6.0));
    std::uint32_t tq = 0, P = 1;
    if (N >= 6 && N <= 25) {
        tq = N;
    } else {
        // Looks for the largest quanta count from 25 down to 6 that divides N with a prescaler of
        // at most 64, the range of the six-bit field, and raises N until one fits. For 420000
        // bit/s N starts at 29, which has no such divisor; 30 gives 15 quanta with prescaler 2, so
        // the real rate is 400000.
        for (;;) {
            tq = 25;
            while (N % tq != 0 && tq > 6)
                --tq;
            if (N % tq == 0) {
                P = N / tq;
                if (P <= 64)
                    break;
            }
            ++N;
        }
    }
    const auto rate = static_cast<std::uint32_t>(12000000.0 / static_cast<double>(N));
    std::uint32_t count = 0;
    for (std::uint32_t tseg2 = 2; tseg2 <= 8; ++tseg2) {
        const std::int32_t tseg1 =
            static_cast<std::int32_t>(tq) - 1 - static_cast<std::int32_t>(tseg2);
        // The segment must fit its register field, which holds tseg1 - 1 in four bits. With 24
        // quanta only tseg2 values 7 and 8 pass.
        if (tseg1 < 3 || tseg1 > 16)
            continue;
        for (std::uint32_t j = 1; j <= 4 && count < kMax; ++j) {
            if (j > tseg2 || static_cast<std::int32_t>(j) >= tseg1)
                continue;
            // Sample point in percent, rounded up: for tseg1 = 16 and 24 quanta it is 1700 / 24,
            // stored as 71.
            sample[count] = static_cast<std::uint32_t>(std::ceil((tseg1 + 1) * 100.0 / tq));
            sjw[count] = j;
            b0[count] = (j - 1) * 64 + (P - 1);
            b1[count] = (tseg2 - 1) * 16 + static_cast<std::uint32_t>(tseg1 - 1);
            ++count;
        }
    }
    *btr0_out = 0;
    *btr1_out = 0;
    if (count > 0) {
        // Finds how many candidates at the front share the first sample point. Small tseg2 values
        // come first, so this is the latest sample point.
        std::uint32_t k = 1;
        for (std::uint32_t i = 2; i <= count; ++i) {
            if (sample[i - 1] != sample[0]) {
                k = i - 1;
                break;
            }
        }
        // Row and column 0 of the table are unused, and -1 means no choice. At 500000 bit/s four
        // candidates share 71 percent and the first SJW is 1, so entry 3 is taken: SJW 3, btr0
        // 0x80 and btr1 0x6F.
        const int choice = k <= 4 && sjw[0] <= 4 ? kChoice[k][sjw[0]] : -1;
        if (choice >= 1 && static_cast<std::uint32_t>(choice) <= count) {
            *btr0_out = b0[choice - 1] & 0xFFFFu;
            *btr1_out = b1[choice - 1] & 0xFFFFu;
        }
    }
    if (baudrate != rate) {
        int t = 0, n = 0;
        can_vexa_type_number(A, &t, &n);
        msg_error_printf(
            16, 250, "baudrate channel %d (CAN_Vexo%d_M%d): Doesn't match the desired baudrate.",
            static_cast<int>(channel), t, n);
        msg_error_printf(16, 250, "baudrate channel %d (CAN_Vexo%d_M%d) = %d bit/s",
                         static_cast<int>(channel), t, n, static_cast<int>(rate));
    }
    release();
    return 0;
}

// The rate is checked before the calculation, which divides by it.
can_vexa_canChannel* can_vexa_channel_init(std::uint32_t A, std::uint32_t channel,
                                           std::uint32_t baudrate, std::uint32_t mb15_format,
                                           int busoff_subint) {
    const int slot = static_cast<int>(can_vexa_slot_of(A));
    if (baudrate < 10000)
        can_vexa_error_handler(slot, 121, kInitName);
    if (baudrate > 1000000)
        can_vexa_error_handler(slot, 122, kInitName);
    std::uint32_t btr0 = 0, btr1 = 0;
    int r = can_vexa_baudrate_calculate(A, channel, baudrate, &btr0, &btr1);
    if (is_error(r))
        can_vexa_error_handler(slot, r, kInitName);
    return can_vexa_channel_init_advanced(A, channel, btr0, btr1, mb15_format, busoff_subint);
}

// Interrupts stay masked for the whole set-up. A record already present for the channel is reused,
// so handles from an earlier set-up stay valid and show the new settings. A bus-off sub-interrupt
// must lie in 0..14, with -1 for none.
can_vexa_canChannel* can_vexa_channel_init_advanced(std::uint32_t A, std::uint32_t channel,
                                                    std::uint32_t btr0, std::uint32_t btr1,
                                                    std::uint32_t mb15_format, int busoff_subint) {
    const std::uint32_t s = can_vexa_slot_of(A);
    const int slot = static_cast<int>(s);
    tessal_interrupts_masked masked;
    // The channel is checked before it indexes the map.
    if (channel >= 2)
        can_vexa_error_handler(slot, 123, kAdvancedName);
    can_vexa_canChannel* ch = can_vexa_ch_map[s][channel];
    if (ch == nullptr)
        ch = static_cast<can_vexa_canChannel*>(brt::malloc(sizeof(can_vexa_canChannel)));
    if (ch == nullptr)
        can_vexa_error_handler(slot, 101, kAdvancedName);
    if (busoff_subint < -1 || busoff_subint > 14)
        can_vexa_error_handler(slot, 141, kAdvancedName);
    // Marks the sub-interrupt as taken by bus-off for the whole slot.
    if (busoff_subint != -1)
        can_vexa_subints[s][busoff_subint] = 1;
    // A new set-up discards the acceptance state gathered for the channel and starts with all mask
    // bits set.
    can_vexa_glob_id[s][channel] = 0;
    can_vexa_glob_no[s][channel] = 0;
    can_vexa_glob_mask[s][channel] = 0xFFFFFFFFu;
    if (mb15_format != 0 && mb15_format != 4)
        can_vexa_error_handler(slot, 140, kAdvancedName);
    ch->frequency = CAN_VEXA_CONTROLLER_CLOCK;
    ch->btr0 = btr0;
    ch->btr1 = btr1;
    ch->busoff_int_number = busoff_subint;
    ch->mb15_format = mb15_format;
    ch->channel = channel;
    ch->module = s;
    // can_vexa_service_register takes this as the starting index of a new service.
    ch->index = -1;
    ch->fifo = 0;
    can_vexa_ch_map[s][channel] = ch;
    zumcom_channels channels = can_vexa_task_list[s];
    if (channels == nullptr)
        can_vexa_error_handler(slot, 152, kAdvancedName);
    // The clock travels as two 16-bit halves, lower first: 24000000 is 0x016E3600 and goes out as
    // 0x3600 and 0x016E.
    const std::uint32_t words[7] = {ch->frequency & 0xFFFFu,
                                    ch->frequency >> 16,
                                    btr0,
                                    btr1,
                                    static_cast<std::uint32_t>(busoff_subint),
                                    channel,
                                    mb15_format};
    int r = zumcom_send(channels, CAN_VEXA_CH_DIRECT, CAN_VEXA_CMD_CHANNEL_SETUP, 7, words);
    if (is_error(r))
        can_vexa_error_handler(slot, r, kAdvancedName);
    // The module must have acknowledged the set-up before the bus-off sub-interrupt is sent for
    // the channel.
    r = zumcom_slave_acknowledge_check(channels, 0);
    if (is_error(r))
        can_vexa_error_handler(slot, r, kAdvancedName);
    if (busoff_subint != -1) {
        r = zumcom_send(channels, CAN_VEXA_CH_DIRECT, CAN_VEXA_CMD_BUSOFF_SINT, 1, &channel);
        if (is_error(r))
            can_vexa_error_handler(slot, r, kAdvancedName);
    }
    return ch;
}

// Unlike the commands below, this one ends the program on a missing handle or a failed send. Mode
// -1 is sent as 0.
int can_vexa_channel_start(can_vexa_canChannel* ch, int mode) {
    if (ch == nullptr) {
        can_vexa_error_handler(0, 152, "can_vexa_channel_start");
        return 152;
    }
    const std::uint32_t words[2] = {ch->channel,
                                    mode == -1 ? 0u : static_cast<std::uint32_t>(mode)};
    int r = send(ch, CAN_VEXA_CMD_CHANNEL_START, 2, words);
    if (is_error(r))
        can_vexa_error_handler(static_cast<int>(ch->module), r, "can_vexa_channel_start");
    return r;
}

// This and the next three commands carry only the channel number, and return 152 for a null handle
// without ending the program.
int can_vexa_channel_BOff_go(can_vexa_canChannel* ch) {
    return ch ? send(ch, CAN_VEXA_CMD_BUSOFF_GO, 1, &ch->channel) : 152;
}
int can_vexa_channel_BOff_return(can_vexa_canChannel* ch) {
    return ch ? send(ch, CAN_VEXA_CMD_BUSOFF_RETURN, 1, &ch->channel) : 152;
}
int can_vexa_channel_all_sleep(can_vexa_canChannel* ch) {
    return ch ? send(ch, CAN_VEXA_CMD_ALL_SLEEP, 1, &ch->channel) : 152;
}
int can_vexa_channel_all_wakeup(can_vexa_canChannel* ch) {
    return ch ? send(ch, CAN_VEXA_CMD_ALL_WAKEUP, 1, &ch->channel) : 152;
}

// The code doubles as the command number, and only 38 and 39 are passed on. Other codes and a null
// handle return 0 with nothing sent, so 0 does not prove that a setting was made.
int can_vexa_channel_set(can_vexa_canChannel* ch, int code, std::uint32_t value) {
    if (ch == nullptr || (code != 38 && code != 39))
        return 0;
    const std::uint32_t words[3] = {ch->channel, value & 0xFFFFu, value >> 16};
    return send(ch, static_cast<std::uint32_t>(code), 3, words);
}

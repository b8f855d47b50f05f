/*
 * Sets up CAN channels on a slave and keeps one record per board and channel in
 * zudorvel_can_ch_map. A set-up by baud rate first searches for register values, then takes the
 * same path as a set-up by registers: fill the record, send it to the slave, check the
 * acknowledgement and set the channel's mode bit. Later commands read the channel number and board
 * from that record, so a successful set-up has to come first. The board also needs its entry in
 * zudorvel_can_task_list, because without it no command can be sent.
 */
#include "candorvel_ch.h"

#include <cmath>

#include "runtime.h"
#include "tessal_board.h"
#include "zukelb.h"
#include "zumcom.h"
#include "zumsg.h"

namespace {

constexpr std::uint32_t kFrequency = 24000000;
// Half the controller clock: the bit-rate formula has a fixed factor of 2 ahead of the prescaler.
constexpr std::uint32_t kQuantumClock = 12000000;
constexpr int kCandidates = 60;
constexpr const char* kAdvancedName = "zudorvel_can_channel_init_advanced";

// Bits 23 to 26 of the address select the board, so the result is 0 to 15.
std::uint32_t slot_of(std::uint32_t base) {
    return (base >> 23) & 0xF;
}

std::uint32_t board_base(std::uint32_t slot) {
    return KELB_WINDOW_BASE + slot * KELB_WINDOW_SIZE;
}

// Chosen candidate (1-based) by G (rows) and the first candidate's SJW.
constexpr int kSelect[5][5] = {
    {-1, -1, -1, -1, -1}, {-1, 1, 1, 1, 1},    {-1, 2, 1, 1, -1},
    {-1, 2, 2, -1, -1},   {-1, 3, -1, -1, -1},
};

// A channel other than 0 gets the bit of channel 1, so callers must have checked the range.
std::uint32_t control_bit(std::uint32_t channel) {
    return channel == 0 ? 0x01000000u : 0x02000000u;
}

// Sends a channel command on master-slave channel 0 of the channel's board.
int channel_command(zudorvel_canChannel* ch, std::uint32_t command, std::uint32_t count,
                    const std::uint32_t* words) {
    zumcom_cmdtbl_header_t** channels = zudorvel_can_task_list[ch->module];
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    return zumcom_send(channels, 0, command, count, words);
}

// Result 6 and negative results count as success here; callers go on after them.
bool failed(int result) {
    return result > 0 && result != 6;
}
} // namespace

// A bit is one sync quantum plus both segments, and each register field holds its value minus 1,
// hence the 3. For BTR0 0x80 and BTR1 0x6F: 2 * 1 * (15 + 6 + 3) = 48, and 24000000 / 48 = 500000
// bit/s.
std::uint32_t zudorvel_can_calculate_baudrate(std::uint32_t btr0, std::uint32_t btr1,
                                              std::uint32_t frequency) {
    std::uint32_t d = 2 * ((btr0 & 63) + 1) * ((btr1 & 15) + ((btr1 & 0x70) >> 4) + 3);
    return frequency / d;
}

int zudorvel_can_baudrate_calculate(std::uint32_t baudrate, std::uint32_t* btr0_out,
                                    std::uint32_t* btr1_out) {
    *btr0_out = 0;
    *btr1_out = 0;
    // Below about 7.3 kBd no prescaler reaches the rate and the search
    // would never end; such a rate has no timing.
    if (baudrate < 7500)
        return 1;
    auto* sample = static_cast<std::uint32_t*>(brt::malloc(kCandidates * 4));
    auto* sjw = static_cast<std::uint32_t*>(brt::malloc(kCandidates * 4));
    auto* b0 = static_cast<std::uint32_t*>(brt::malloc(kCandidates * 4));
    auto* b1 = static_cast<std::uint32_t*>(brt::malloc(kCandidates * 4));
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
    // Quanta per bit at prescaler 1. Fewer than 6 cannot hold the shortest segments allowed below
    // (1 + 3 + 2), so faster requests are held at 6, which is 2 Mbit/s.
    float quanta = static_cast<float>(kQuantumClock) / static_cast<float>(baudrate);
    if (quanta < 6.0f)
        quanta = 6.0f;
    // Rounding up leans towards a slower rate: 410000 bit/s needs 29.27 quanta and gets 30 at the
    // most favourable.
    auto n = static_cast<std::uint32_t>(std::ceil(quanta));
    std::uint32_t brp = 1, q = n;
    if (n > 25) {
        // Splits n into q quanta (6 to 25, the largest divisor first) and a prescaler of at most
        // 64, raising n until that works. 29 has no such divisor, so 30 is taken as 15 quanta with
        // prescaler 2. The lower rate limit keeps n at 1600 or less, and 1600 = 25 * 64 always
        // fits, so the loop ends.
        for (;;) {
            q = 25;
            while (n % q != 0 && q > 6)
                --q;
            if (n % q == 0 && n / q <= 64) {
                brp = n / q;
                break;
            }
            ++n;
        }
    }
    std::uint32_t achieved = kQuantumClock / n;
    int count = 0;
    for (std::uint32_t tseg2 = 2; tseg2 <= 8; ++tseg2) {
        // Leaves room for a first segment of at least 3 and keeps the unsigned subtraction below
        // from wrapping.
        if (q < 1 + tseg2 + 3)
            continue;
        std::uint32_t tseg1 = q - 1 - tseg2;
        if (tseg1 < 3 || tseg1 > 16)
            continue;
        // The jump width may exceed neither 4 nor the second segment and must stay below the
        // first. That gives at most 2 + 3 + 5 * 4 = 25 candidates, well within the arrays.
        for (std::uint32_t s = 1; s <= 4 && s <= tseg2 && s < tseg1 && count < kCandidates; ++s) {
            // Sample point in percent of the bit, rounded up: with 24 quanta and a first segment
            // of 16 it is 1700 / 24, so 71.
            sample[count] = static_cast<std::uint32_t>(
                std::ceil(static_cast<float>((tseg1 + 1) * 100) / static_cast<float>(q)));
            sjw[count] = s;
            // Both registers store values minus 1: jump width above the prescaler in BTR0, second
            // segment above the first in BTR1.
            b0[count] = (s - 1) * 64 + (brp - 1);
            b1[count] = (tseg2 - 1) * 16 + (tseg1 - 1);
            ++count;
        }
    }
    // Number of leading candidates that share the first sample point, or 1 if all of them share
    // it. At 500000 bit/s four candidates have 71 and four have 67, so g is 4.
    int g = 0;
    if (count > 0) {
        int same = 1;
        while (same < count && sample[same] == sample[0])
            ++same;
        g = same < count ? same : 1;
    }
    int chosen = -1;
    // The first candidate has jump width 1, so g = 4 selects candidate 3: jump width 3, BTR0 0x80,
    // BTR1 0x6F.
    if (g <= 4 && count > 0 && sjw[0] <= 4)
        chosen = kSelect[g][sjw[0]];
    if (chosen >= 1 && chosen <= count) {
        *btr0_out = b0[chosen - 1];
        *btr1_out = b1[chosen - 1];
    }
    // A deviating rate is only reported; the registers found are still returned with result 0. A
    // request for 410000 reports 400000.
    if (achieved != baudrate)
        msg_error_printf(5, 250,
                         "baudrate: Doesn't match the desired baudrate. (baudrate = %d bit/s)",
                         static_cast<int>(achieved));
    release();
    return 0;
}

// Accepts 10000 to 1000000 bit/s, a narrower range than the search itself, and reports errors 121
// and 122 outside it. Returns null on failure.
zudorvel_canChannel* zudorvel_can_channel_init(std::uint32_t base, std::uint32_t channel,
                                               std::uint32_t baudrate, std::uint32_t mb15_format,
                                               std::int32_t busoff_subint, std::uint32_t control) {
    std::uint32_t slot = slot_of(base);
    if (baudrate < 10000) {
        zudorvel_can_error_handler(slot, 121, "zudorvel_can_channel_init");
        return nullptr;
    }
    if (baudrate > 1000000) {
        zudorvel_can_error_handler(slot, 122, "zudorvel_can_channel_init");
        return nullptr;
    }
    std::uint32_t btr0 = 0, btr1 = 0;
    int result = zudorvel_can_baudrate_calculate(baudrate, &btr0, &btr1);
    if (failed(result)) {
        zudorvel_can_error_handler(slot, result, "zudorvel_can_channel_init");
        return nullptr;
    }
    return zudorvel_can_ch_init_advanced(base, channel, btr0, btr1, mb15_format, busoff_subint,
                                         control);
}

// Creates the channel's record or reuses the existing one, so a repeated successful set-up keeps
// earlier pointers valid. The map owns the record. Any failure frees it, even one from an earlier
// set-up, and pointers to it must then be dropped.
zudorvel_canChannel* zudorvel_can_ch_init_advanced(std::uint32_t base, std::uint32_t channel,
                                                   std::uint32_t btr0, std::uint32_t btr1,
                                                   std::uint32_t mb15_format,
                                                   std::int32_t busoff_subint,
                                                   std::uint32_t control) {
    std::uint32_t slot = slot_of(base);
    tessal_interrupts_masked masked;
    zudorvel_canChannel* ch = nullptr;
    auto fail = [&](int code) -> zudorvel_canChannel* {
        // The map entry goes before the memory does, so that no lookup finds a freed record.
        if (ch != nullptr && channel <= 1 && zudorvel_can_ch_map[slot][channel] == ch)
            zudorvel_can_ch_map[slot][channel] = nullptr;
        brt::free(ch);
        masked.open();
        zudorvel_can_error_handler(slot, code, kAdvancedName);
        return nullptr;
    };
    if (channel > 1)
        return fail(123);
    ch = zudorvel_can_ch_map[slot][channel];
    if (ch == nullptr) {
        ch = static_cast<zudorvel_canChannel*>(brt::calloc(1, sizeof(zudorvel_canChannel)));
        if (ch == nullptr)
            return fail(101);
        zudorvel_can_ch_map[slot][channel] = ch;
    }
    // -1 means no bus-off sub-interrupt. 15 is refused because the slave's buffer warning uses it.
    if (busoff_subint < -1 || busoff_subint > 14)
        return fail(141);
    if (busoff_subint >= 0)
        zudorvel_can_subints[slot][busoff_subint] = 1;
    zudorvel_can_glob_id[slot][channel] = 0;
    zudorvel_can_glob_no[slot][channel] = 0;
    zudorvel_can_glob_mask[slot][channel] = 0xFFFFFFFFu;
    if (mb15_format != 0 && mb15_format != 4)
        return fail(140);
    ch->frequency = kFrequency;
    ch->btr0 = btr0;
    ch->btr1 = btr1;
    ch->busoff_int_number = static_cast<std::uint32_t>(busoff_subint);
    ch->mb15_format = mb15_format;
    ch->channel = channel;
    ch->module = slot;
    ch->index = -1;
    zumcom_cmdtbl_header_t** channels = zudorvel_can_task_list[slot];
    if (channels == nullptr)
        return fail(110);
    // Word order is fixed by the slave's command 60. The frequency does not fit 16 bits and goes
    // as two halves: 24000000 is 0x016E3600, sent as 0x3600 and 0x016E.
    const std::uint32_t setup[7] = {kFrequency & 0xFFFF,
                                    kFrequency >> 16,
                                    btr0,
                                    btr1,
                                    static_cast<std::uint32_t>(busoff_subint),
                                    channel,
                                    mb15_format};
    int result = zumcom_send(channels, 0, 60, 7, setup);
    if (failed(result))
        return fail(result);
    result = zumcom_slave_acknowledge_check(channels, 0);
    if (failed(result))
        return fail(result);
    // Command 68 follows only once the set-up is acknowledged, and only if a bus-off sub-interrupt
    // was given.
    if (busoff_subint >= 0) {
        result = zumcom_send(channels, 0, 68, 1, &channel);
        if (failed(result))
            return fail(result);
    }
    // The channel's bit goes in the second argument for a non-zero control and in the third for
    // zero; zudorvel_can_channel_set passes it the same way for what = 1.
    if (control != 0)
        zudorvel_can_mode_bits(base, control_bit(channel), 0);
    else
        zudorvel_can_mode_bits(base, 0, control_bit(channel));
    return ch;
}

// Returns 0 or the code of the first limit broken, and fills in a default for a zero timeout. The
// base is the time of 136 bits: 272 microseconds at 500000 bit/s, which gives defaults of 27.2 ms
// for TX and 136 ms for RQTX.
int zudorvel_can_check_timing(zudorvel_canChannel* channel, std::uint32_t type,
                              float* timeout_inout, double start_time, double repetition_time) {
    float baud = static_cast<float>(
        zudorvel_can_calculate_baudrate(channel->btr0, channel->btr1, channel->frequency));
    float frame = 136.0f / baud;
    if (*timeout_inout == 0.0f) {
        if (type == ZUDORVEL_CAN_TX)
            *timeout_inout = frame * 100.0f;
        else if (type == ZUDORVEL_CAN_RQTX)
            *timeout_inout = frame * 500.0f;
    }
    // Other kinds get no default, so their zero timeout ends here with 149.
    if (3.0f * frame > *timeout_inout)
        return 149;
    if (*timeout_inout > 100.0f)
        return 148;
    if (start_time > 420.0)
        return 145;
    if (repetition_time > 100.0)
        return 146;
    // A repetition time of exactly 0 is allowed although it is shorter than a frame.
    if (repetition_time < frame && repetition_time != 0.0)
        return 147;
    return 0;
}

int zudorvel_can_channel_start(zudorvel_canChannel* channel, std::int32_t mode) {
    // Without a record the board is unknown, so the error is reported for slot 0.
    if (channel == nullptr) {
        zudorvel_can_error_handler(0, 152, "zudorvel_can_channel_start");
        return 152;
    }
    // Mode -1 is sent as 0; other values go unchanged.
    const std::uint32_t words[2] = {channel->channel,
                                    mode == -1 ? 0u : static_cast<std::uint32_t>(mode)};
    int result = channel_command(channel, 80, 2, words);
    if (failed(result))
        zudorvel_can_error_handler(channel->module, result, "zudorvel_can_channel_start");
    return result;
}

// Like the three commands after it, this hands the send result to the caller without calling the
// error handler, and needs a valid record.
int zudorvel_can_channel_BOff_go(zudorvel_canChannel* channel) {
    return channel_command(channel, 46, 1, &channel->channel);
}

int zudorvel_can_channel_BOff_return(zudorvel_canChannel* channel) {
    return channel_command(channel, 47, 1, &channel->channel);
}

int zudorvel_can_channel_all_sleep(zudorvel_canChannel* channel) {
    return channel_command(channel, 36, 1, &channel->channel);
}

int zudorvel_can_channel_all_wakeup(zudorvel_canChannel* channel) {
    return channel_command(channel, 37, 1, &channel->channel);
}

// Commands 38 and 39 send the value as two words, lower half first. what = 1 sends nothing and
// switches the channel's mode bit on the board. Any other selector, or a null record, does nothing
// and returns 0.
int zudorvel_can_channel_set(zudorvel_canChannel* channel, std::uint32_t what,
                             std::uint32_t value) {
    if (channel == nullptr)
        return 0;
    if (what == 38 || what == 39) {
        const std::uint32_t words[3] = {channel->channel, value, value >> 16};
        return channel_command(channel, what, 3, words);
    }
    if (what == 1) {
        std::uint32_t bit = control_bit(channel->channel);
        zudorvel_can_mode_bits(board_base(channel->module), value != 0 ? bit : 0,
                               value != 0 ? 0 : bit);
    }
    return 0;
}

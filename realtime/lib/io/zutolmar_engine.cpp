// Engine functions of the ECU function-interface protocol: the init commands
// with their parameter blocks, start, stop and real-time mode, and the
// double-buffered exchange blocks in both directions.
#include <cstdint>

#include "ppcmath.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumsg.h"
#include "zutolmar.h"
#include "zutolmar_dpm.h"

using zutolmar_dpm::fail;
using zutolmar_dpm::rd;
using zutolmar_dpm::rd_stable;
using zutolmar_dpm::wr;

namespace {

// Shared by both guard overloads and require_init, so a handle gets the same text whether its
// indices lie outside the tables or its init flag is not 1.
constexpr const char* kNotInitialized =
    "ZuTOLMAR: the software wasn't initialized. Please call zutolmar_init() first.";
constexpr const char* kSendError = "ZUTOLMAR: Error during sending command to TOLMAR.";

// Once-only guards, per board index and channel (and module or channel).
std::uint8_t g_crank_done[16][2];
// The tables have static storage, so an entry reads 0 until its init function sets it. They are
// local to this source and no function here clears an entry, so each slot sends its init command
// at most once per program run.
std::uint8_t g_cam_done[16][2];
// The last index is the module number less one here, and the channel number less one in the two
// tables of twelve.
std::uint8_t g_inj_module_done[16][2][3];
std::uint8_t g_inj_chnl_done[16][2][12];
std::uint8_t g_interrupt_done[16][2];
std::uint8_t g_adc_done[16][2];
std::uint8_t g_pwm_done[16][2][12];

// A handle whose board index or channel lies outside the tables was never
// set up: it gets the not-initialised message instead of indexing past them.
std::uint8_t& guard(std::uint8_t (&table)[16][2], const zutolmar_handle_type* h) {
    // ChannelNo counts from 1. The test must come before the subtraction below, because channel 0
    // would wrap to a huge unsigned index.
    if (h->ModuleNumberIdx >= 16 || h->ChannelNo < 1 || h->ChannelNo > 2)
        fail(600, kNotInitialized);
    return table[h->ModuleNumberIdx][h->ChannelNo - 1];
}
template <std::size_t N>
std::uint8_t& guard(std::uint8_t (&table)[16][2][N], const zutolmar_handle_type* h,
                    std::uint32_t index) {
    // Only the board and channel are tested here. The index is taken as given, so a caller must
    // bring it below N first, which is why the module and channel functions check their number
    // before they ask for the guard.
    if (h->ModuleNumberIdx >= 16 || h->ChannelNo < 1 || h->ChannelNo > 2)
        fail(600, kNotInitialized);
    return table[h->ModuleNumberIdx][h->ChannelNo - 1][index];
}

// The flag must be exactly 1. Since fail() does not return, code after this call can rely on a
// handle that has been set up.
void require_init(const zutolmar_handle_type* h) {
    if (h->TOLMARInitFlag != 1)
        fail(600, kNotInitialized);
}

// value × factor + 0.5, truncated toward zero with the processor's
// saturation, kept as 16 bits.
std::uint16_t scaled(double value, double factor) {
    // The added half makes the truncation round positive values to the nearest count: 6.04 with
    // factor 10 becomes 60.9 and is sent as 60, and 6.06 becomes 61.1 and is sent as 61. The cast
    // keeps only the low 16 bits, so callers must limit the value beforehand if it could exceed
    // 65535 counts.
    return static_cast<std::uint16_t>(bsim::ppc_double_to_i32(value * factor + 0.5));
}

// Both ends belong to the range. A NaN fails both comparisons, so the callers that negate the
// result reject it along with values out of range.
bool inside(double v, double low, double high) {
    return v >= low && v <= high;
}

void write_block(const zutolmar_handle_type* h, std::uint32_t first, const std::uint16_t* words,
                 std::uint32_t count) {
    // Each word is a separate dual-port access, so the block as a whole is not atomic. The unit
    // must learn of it only afterwards, through the command word or the write counter.
    for (std::uint32_t i = 0; i < count; ++i)
        wr(h, first + i, words[i]);
}

// Sends a command whose parameter block, if it has one, is already in the dual-port memory. It
// returns only when zutolmar_cmd_send gives 0, so a caller may set its flag right after it. Result
// 2 has a common message, and any other non-zero result is reported with the caller's own number
// and text.
void send(zutolmar_handle_type* h, std::uint16_t command, std::int32_t timeout_number,
          const char* timeout_text) {
    std::uint16_t r = zutolmar_cmd_send(h, command);
    if (r == 2)
        fail(679, kSendError);
    if (r != 0)
        fail(timeout_number, timeout_text);
}

// Host-to-ECU exchange of one block. Sets the unit has not read: WrD − RdD,
// across the wrap WrD − RdD + 65535 (the protocol's count, kept). Beyond the
// limit nothing is written and the result is false.
bool exchange_put(const zutolmar_handle_type* h, std::uint32_t wr_d_word, std::uint32_t rd_d_word,
                  std::uint32_t first, std::uint32_t second, const std::uint16_t* words,
                  std::uint32_t count, std::uint32_t limit) {
    // The guard object lives until the function returns, so reading the counters, filling the
    // buffer and publishing it all fall within its scope. Two writers that took the same WrD would
    // fill the same buffer and count one set instead of two.
    tessal_interrupts_masked masked;
    // One read is enough for WrD because this side writes it. RdD belongs to the unit and may
    // change during the access, hence the stable read.
    std::uint16_t wr_d = rd(h, wr_d_word);
    std::uint16_t rd_d = rd_stable(h, rd_d_word);
    std::uint32_t unread = 0;
    if (wr_d > rd_d)
        unread = std::uint32_t(wr_d) - rd_d;
    else if (wr_d < rd_d)
        unread = std::uint32_t(wr_d) + 65535u - rd_d;
    // The limit itself is still accepted. With limit 2, WrD 7 and RdD 5 give two unread sets and
    // the write goes ahead, while RdD 4 gives three and nothing is touched.
    if (unread > limit)
        return false;
    // The parity is that of WrD before the increment: WrD 6 fills the first buffer and publishes
    // 7, and the next set goes to the second buffer and publishes 8. The two buffers thus
    // alternate, and the one filled last is left alone during the next write.
    write_block(h, (wr_d & 1u) ? second : first, words, count);
    // The set is in its buffer before the counter publishes it.
    wr(h, wr_d_word, static_cast<std::uint16_t>(wr_d + 1u));
    // True means only that the set was published. Whether the unit has taken it shows up later in
    // RdD, at the next call for this block.
    return true;
}

// A lag or missing data while the unit runs: the message, the stop
// sequence, the end.
[[noreturn]] void stop_and_exit(zutolmar_handle_type* h, std::int32_t number, const char* format,
                                int count) {
    // The message goes out before the stop sequence, because zutolmar_stop can itself end the
    // program through fail() and the original cause would then be lost.
    msg_error_printf(5, number, format, count);
    zutolmar_stop(h);
    brt::exit(1);
}

// Common path of the four enable and disable functions. The handle's flag mirrors the last state
// published to the unit, and the one-word set travels through the same counter protocol as the
// larger blocks. Up to two unread sets are tolerated before the call reports a lag with 1.
std::uint16_t set_enable(zutolmar_handle_type* h, std::uint16_t* flag, std::uint16_t state,
                         std::uint32_t block, std::uint32_t first, std::uint32_t second) {
    require_init(h);
    // Enabling goes on only from flag 0 and disabling only from flag 1. A repeated request
    // therefore returns 0 without using up a counter step.
    if (*flag != (state == 1 ? 0 : 1))
        return 0;
    if (!exchange_put(h, block, block + 1, first, second, &state, 1, 2))
        return 1; // not written: the flag keeps the unit's state, the next call writes
    *flag = state;
    return 0;
}

} // namespace

// Checks the crankshaft parameters, places six words in the crank block and sends the command.
// Angles travel in tenths of a degree. CrankInitFlag is set only after the acknowledge, and
// zutolmar_start later uses it to check which features depend on each other.
std::uint16_t zutolmar_crank_init(zutolmar_handle_type* h, std::uint16_t sensor_type,
                                  std::uint16_t polarity, std::uint16_t wheel_type,
                                  std::uint16_t number_of_gaps, double tooth_pitch,
                                  double gap_width) {
    std::uint8_t& done = guard(g_crank_done, h);
    // A repeated call returns before its arguments are looked at, so new parameters have no effect
    // on a channel already done.
    if (done != 0)
        return 0;
    // Marking the slot before the checks is harmless: every check that fails ends the program, so
    // no later call can find a slot marked but not configured.
    done = 1;
    require_init(h);
    if (h->CamCrankModule == 0)
        fail(640,
             "ZUTOLMAR zutolmar_crank_init: TOLMAR does not contains a crank- camshaft module.");
    if (sensor_type > 3)
        fail(641, "ZUTOLMAR zutolmar_crank_init: illegal crankshaft sensor type specified.");
    if (polarity > 1)
        fail(642, "ZUTOLMAR zutolmar_crank_init: illegal crankshaft sensor polarity specified.");
    if (wheel_type > 1)
        fail(646, "ZUTOLMAR zutolmar_crank_init: illegal crankwheel type specified.");
    // Written as a negated range so that a NaN is refused too. The lower end is open, unlike in
    // inside(), because a pitch of 0 is not allowed.
    if (!(tooth_pitch > 0.0 && tooth_pitch <= 90.0))
        fail(643, "ZUTOLMAR zutolmar_crank_init: illegal crankshaft wheel tooth pitch specified.");
    if (!inside(gap_width, 6.0, 90.0))
        fail(644, "ZUTOLMAR zutolmar_crank_init: illegal crankshaft wheel gap width specified.");
    if (number_of_gaps < 1 || number_of_gaps > 4)
        fail(645, "ZUTOLMAR zutolmar_crank_init: illegal number of gaps specified.");
    // The remaining words start at 0. For sensor type 3 they stay 0 and only the type is sent,
    // although the other arguments must still have passed the checks above.
    std::uint16_t block[6] = {sensor_type};
    if (sensor_type != 3) {
        block[1] = polarity;
        block[2] = wheel_type;
        block[3] = scaled(tooth_pitch, 10.0);
        block[4] = scaled(gap_width, 10.0);
        block[5] = number_of_gaps;
    }
    write_block(h, ZUTOLMAR_CRANK_BLOCK, block, 6);
    send(h, ZUTOLMAR_CMD_CRANK_INIT, 647,
         "ZUTOLMAR zutolmar_crank_init: time-out at sending TOLMAR crankshaft init command.");
    h->CrankInitFlag = 1;
    return 0;
}

// Builds 28 words: four common ones, then six for each of the four patterns. As in the crank
// function, the block is written first, the command follows, and the flag is set after the
// acknowledge.
std::uint16_t zutolmar_cam_init(zutolmar_handle_type* h, std::uint16_t sensor_type,
                                std::uint16_t polarity, std::uint16_t edge_sensitivity,
                                const zutolmar_camshaft_type* p, double tolerance_window) {
    std::uint8_t& done = guard(g_cam_done, h);
    if (done != 0)
        return 0;
    done = 1;
    require_init(h);
    if (h->CamCrankModule == 0)
        fail(630, "ZUTOLMAR zutolmar_cam_init: TOLMAR does not contains a crank- camshaft module.");
    if (sensor_type > 1)
        fail(631, "ZUTOLMAR zutolmar_cam_init: illegal camshaft sensor type specified.");
    if (polarity > 1)
        fail(632, "ZUTOLMAR zutolmar_cam_init: illegal camshaft sensor polarity specified.");
    if (edge_sensitivity > 2)
        fail(633,
             "ZUTOLMAR zutolmar_cam_init: illegal camshaft sensor edge sensitivity specified.");
    if (!inside(tolerance_window, 0.0, 90.0))
        fail(634,
             "ZUTOLMAR zutolmar_cam_init: illegal camshaft sensor tolerance window specified.");
    // Every pattern is checked, enabled or not.
    for (int i = 0; i < 4; ++i) {
        // One bad field in any pattern ends the program, so the caller must fill unused patterns
        // with values in range, for example zeros, and not leave them uninitialised.
        if (p->Pattern_Enable[i] > 1 || p->First_pulse_pin_level_state[i] > 1 ||
            p->Sec_pulse_pin_level_state[i] > 1 ||
            !inside(p->First_pulse_angle_width[i], 0.0, 719.9) ||
            !inside(p->Sec_pulse_angle_width[i], 0.0, 719.9) ||
            !inside(p->First_Sync_Angle[i], 0.0, 719.9))
            fail(635, "ZUTOLMAR zutolmar_cam_init: illegal camshaft pattern specified.");
    }
    std::uint16_t block[28] = {sensor_type, polarity, edge_sensitivity,
                               scaled(tolerance_window, 10.0)};
    for (int i = 0; i < 4; ++i) {
        // Pattern i starts at word 4 + 6 * i, so pattern 2 occupies words 16 to 21 and pattern 3
        // ends at word 27, the last of the block.
        std::uint16_t* w = block + 4 + 6 * i;
        w[0] = p->Pattern_Enable[i];
        // A disabled pattern is sent as six zeros, whatever its other fields hold.
        if (w[0] == 0)
            continue;
        // Pin levels and the second pulse width are sent only with edge sensitivity 0. For 1 and 2
        // these words stay 0, and the pattern is described by the first width and the sync angle
        // alone.
        if (edge_sensitivity == 0) {
            w[1] = p->First_pulse_pin_level_state[i];
            w[3] = p->Sec_pulse_pin_level_state[i];
            w[4] = scaled(p->Sec_pulse_angle_width[i], 10.0);
        }
        w[2] = scaled(p->First_pulse_angle_width[i], 10.0);
        w[5] = scaled(p->First_Sync_Angle[i], 10.0);
    }
    write_block(h, ZUTOLMAR_CAM_BLOCK, block, 28);
    send(h, ZUTOLMAR_CMD_CAM_INIT, 636,
         "ZUTOLMAR zutolmar_cam_init: time-out at sending TOLMAR camshaft init command.");
    h->CamInitFlag = 1;
    return 0;
}

std::uint16_t zutolmar_inj_module_init(zutolmar_handle_type* h, std::uint16_t module,
                                       double upper_pickup_current, double lower_pickup_current,
                                       double upper_holding_current, double lower_holding_current,
                                       double current_control_frequency, double constant_voltage,
                                       double engine_offset) {
    // The module number is checked before the guard because it becomes the last table index;
    // module 0 would wrap when 1 is subtracted.
    if (module < 1 || module > 3)
        fail(656, "ZUTOLMAR zutolmar_inj_module_init: illegal injection module specified");
    std::uint8_t& done = guard(g_inj_module_done, h, module - 1u);
    if (done != 0)
        return 0;
    done = 1;
    require_init(h);
    // The number is known to be 1 to 3 here, so it can index InjModule, where 0 marks a module the
    // unit does not have.
    if (h->InjModule[module - 1] == 0) {
        msg_error_printf(5, 657,
                         "ZUTOLMAR zutolmar_inj_module_init: TOLMAR doesn't contains a %d. "
                         "injection module.",
                         module);
        brt::exit(1);
    }
    // Each current is checked against its own range only. Upper and lower values are not compared
    // with each other, so keeping them in order is up to the caller.
    if (!inside(upper_pickup_current, 3.0, 30.0))
        fail(658, "ZUTOLMAR zutolmar_inj_module_init: illegal upper pickup current specified.");
    if (!inside(lower_pickup_current, 2.5, 30.0))
        fail(659, "ZUTOLMAR zutolmar_inj_module_init: illegal lower pickup current specified.");
    if (!inside(upper_holding_current, 3.0, 20.0))
        fail(660, "ZUTOLMAR zutolmar_inj_module_init: illegal upper holding current specified.");
    if (!inside(lower_holding_current, 2.0, 20.0))
        fail(661, "ZUTOLMAR zutolmar_inj_module_init: illegal lower holding current specified");
    if (!inside(current_control_frequency, 5000.0, 50000.0))
        fail(662, "ZUTOLMAR zutolmar_inj_module_init: illegal current control frequency specified");
    if (!inside(constant_voltage, 0.0, 40.0))
        fail(663, "ZUTOLMAR zutolmar_inj_module_init: illegal constant voltage specified");
    if (!inside(engine_offset, 0.0, 719.9))
        fail(664, "ZUTOLMAR zutolmar_inj_module_init: illegal injection engine offset specified");
    // 65535.0 in the handle stands for no value stored yet. Otherwise the new offset must equal
    // the stored one exactly, as doubles, so callers should pass the same constant for every
    // module and not recompute it. The control frequency below follows the same rule.
    if (h->EngineOffset != 65535.0 && engine_offset != h->EngineOffset)
        fail(665, "ZUTOLMAR zutolmar_inj_module_init: previous call was with different engine "
                  "offset.");
    if (h->CurrentCtrlFreq != 65535.0 && current_control_frequency != h->CurrentCtrlFreq)
        fail(666, "ZUTOLMAR zutolmar_inj_module_init: previous call was with different ctrl freq.");
    // The largest permitted values still fit 16 bits: 40.0 at factor 1000 gives 40000, and the
    // frequency of 50000 is sent unscaled.
    const std::uint16_t block[8] = {module,
                                    scaled(upper_pickup_current, 1000.0),
                                    scaled(lower_pickup_current, 1000.0),
                                    scaled(constant_voltage, 1000.0),
                                    scaled(upper_holding_current, 1000.0),
                                    scaled(lower_holding_current, 1000.0),
                                    scaled(current_control_frequency, 1.0),
                                    scaled(engine_offset, 10.0)};
    // The single block is reused for every module, with word 0 naming the module. It may be
    // overwritten for the next one because send() returns only once the command has been accepted.
    write_block(h, ZUTOLMAR_INJ_MODULE_BLOCK, block, 8);
    send(h, ZUTOLMAR_CMD_INJ_MODULE_INIT, 667,
         "ZUTOLMAR zutolmar_inj_module_init: time-out at sending TOLMAR inj module init cmd.");
    // All modules of a channel share the control frequency and the offset.
    h->CurrentCtrlFreq = current_control_frequency;
    // Stored only after the acknowledge, so that the comparisons above measure later modules
    // against values the unit has accepted.
    h->EngineOffset = engine_offset;
    h->InjModuleInitFlag = 1;
    return 0;
}

std::uint16_t zutolmar_inj_chnl_init(zutolmar_handle_type* h, std::uint16_t channel,
                                     double pickup_duration, double constant_voltage_duration,
                                     double angle_offset) {
    // Channels 5 to 8 need the second module and channels 9 to 12 need both the second and the
    // third. Channel 9 is therefore refused when only the third is present.
    if (channel < 1 || channel > 12 || (channel >= 5 && h->InjModule[1] == 0) ||
        (channel >= 9 && h->InjModule[2] == 0))
        fail(650, "ZUTOLMAR zutolmar_inj_chnl_init: illegal injection channel specified.");
    std::uint8_t& done = guard(g_inj_chnl_done, h, channel - 1u);
    if (done != 0)
        return 0;
    done = 1;
    require_init(h);
    if (!inside(pickup_duration, 0.0, 0.002))
        fail(651, "ZUTOLMAR zutolmar_inj_chnl_init: illegal pickup duration specified.");
    if (!inside(constant_voltage_duration, 0.0, 0.001))
        fail(652, "ZUTOLMAR zutolmar_inj_chnl_init: illegal constant voltage duration specified.");
    if (!inside(angle_offset, 0.0, 719.9))
        fail(653, "ZUTOLMAR zutolmar_inj_chnl_init: illegal injection angle offset specified.");
    // Durations are given in seconds and sent in microseconds: the longest pickup of 0.002 becomes
    // 2000. The angle offset goes out in tenths of a degree, so 90.0 becomes 900.
    const std::uint16_t block[4] = {channel, scaled(pickup_duration, 1e6),
                                    scaled(constant_voltage_duration, 1e6),
                                    scaled(angle_offset, 10.0)};
    write_block(h, ZUTOLMAR_INJ_CHNL_BLOCK, block, 4);
    send(h, ZUTOLMAR_CMD_INJ_CHNL_INIT, 655,
         "ZUTOLMAR zutolmar_inj_chnl_init: time-out at sending TOLMAR inj chnl init command.");
    // Clears both pattern buffers of all twelve channels, not just the one being set up, and
    // leaves their counters as they are. Initialise every channel before the first
    // zutolmar_inj_set, because a later channel init wipes patterns already written.
    for (std::uint32_t c = 1; c <= 12; ++c) {
        for (std::uint32_t i = 0; i < 24; ++i) {
            // Channel numbers start at 1 and the base lies one step below the first block, so
            // channel 1 has its first buffer at 0x1050 + 0x38 = 0x1088 and its second at 0x10A0,
            // directly after those 24 words.
            wr(h, ZUTOLMAR_INJ_PATTERN_BUF1 + 0x38 * c + i, 0);
            wr(h, ZUTOLMAR_INJ_PATTERN_BUF2 + 0x38 * c + i, 0);
        }
    }
    h->InjChnlInitFlag = 1;
    return 0;
}

std::uint16_t zutolmar_interrupt_init(zutolmar_handle_type* h, const zutolmar_interrupt_type* in) {
    std::uint8_t& done = guard(g_interrupt_done, h);
    if (done != 0)
        return 0;
    done = 1;
    require_init(h);
    if (in->Interrupt_6deg_enable > 1)
        fail(670, "ZUTOLMAR zutolmar_interrupt_init: illegal 6 degree interrupt parameter "
                  "specified.");
    // The limit matches the twelve angles of the record and the twelve words left in the block
    // after its two leading ones. Zero interrupts is allowed.
    if (in->IntNumber > 12)
        fail(671, "ZUTOLMAR zutolmar_interrupt_init: illegal interrupt number specified.");
    for (std::uint32_t i = 0; i < in->IntNumber; ++i) {
        bool bad = !inside(in->InterruptAngle[i], 0.0, 719.9);
        // Each angle is compared with all earlier ones, not only its neighbour, so the list need
        // not be sorted. The inner loop stops as soon as one conflict is found.
        for (std::uint32_t j = 0; j < i && !bad; ++j) {
            // The difference is truncated to whole degrees before the test: 14.9 against 10.0
            // gives 4 and is refused, while 15.0 gives 5 and passes. Equal angles give 0 and are
            // refused as well.
            std::int32_t d = bsim::ppc_double_to_i32(in->InterruptAngle[i] - in->InterruptAngle[j]);
            bad = d > -5 && d < 5;
        }
        if (bad)
            fail(668, "ZUTOLMAR zutolmar_interrupt_init: illegal interrupt pattern specified.");
    }
    std::uint16_t block[14] = {in->Interrupt_6deg_enable};
    // With the 6 degree interrupt enabled, the count and the angles stay 0 in the block, even
    // though they had to pass the checks above.
    if (in->Interrupt_6deg_enable == 0) {
        block[1] = in->IntNumber;
        for (std::uint32_t i = 0; i < in->IntNumber; ++i)
            block[2 + i] = scaled(in->InterruptAngle[i], 10.0);
    }
    write_block(h, ZUTOLMAR_INTERRUPT_BLOCK, block, 14);
    send(h, ZUTOLMAR_CMD_INTERRUPT_INIT, 669,
         "ZUTOLMAR zutolmar_interrupt_init: time-out at sending TOLMAR interrupt init cmd.");
    h->InterruptInitFlag = 1;
    return 0;
}

// This command has no parameter block. The unit must report an IOModule value of exactly 3, the
// same condition that PWM set-up has.
std::uint16_t zutolmar_adc_init(zutolmar_handle_type* h) {
    std::uint8_t& done = guard(g_adc_done, h);
    if (done != 0)
        return 0;
    done = 1;
    require_init(h);
    if (h->IOModule != 3)
        fail(682, "ZUTOLMAR zutolmar_adc_init: TOLMAR doesn't contain a IO-Module.");
    send(h, ZUTOLMAR_CMD_ADC_ENABLE, 681,
         "ZUTOLMAR zutolmar_adc_init: time-out at sending TOLMAR ADC enable cmd.");
    h->ADCInitFlag = 1;
    return 0;
}

// Set-up runs once per PWM channel, but PWMInitFlag is shared: a single configured channel is
// enough to satisfy zutolmar_start.
std::uint16_t zutolmar_pwm_init(zutolmar_handle_type* h, std::uint16_t pwm_channel,
                                double frequency) {
    if (pwm_channel < 1 || pwm_channel > 12)
        fail(672, "ZUTOLMAR zutolmar_pwm_init: illegal PWM channel number specified");
    std::uint8_t& done = guard(g_pwm_done, h, pwm_channel - 1u);
    if (done != 0)
        return 0;
    done = 1;
    require_init(h);
    if (h->IOModule != 3)
        fail(674, "ZUTOLMAR zutolmar_pwm_init: TOLMAR doesn't contain a IO-Module.");
    static constexpr double kFrequencies[] = {12.5, 25,   50,   100,  200,  300,
                                              600,  1250, 2500, 5000, 10000};
    // The comparison is exact. All listed frequencies are exactly representable as doubles, so a
    // literal from the list matches, whereas a computed value with a rounding error would be
    // refused.
    bool known = false;
    for (double f : kFrequencies)
        known = known || frequency == f;
    if (!known)
        fail(673, "ZUTOLMAR zutolmar_pwm_init: illegal PWM frequency specified");
    // The frequency word is truncated: 12.5 Hz is sent as 12.
    const std::uint16_t block[2] = {pwm_channel,
                                    static_cast<std::uint16_t>(bsim::ppc_double_to_i32(frequency))};
    write_block(h, ZUTOLMAR_PWM_BLOCK, block, 2);
    send(h, ZUTOLMAR_CMD_PWM_INIT, 675,
         "ZUTOLMAR zutolmar_pwm_init: time-out at sending TOLMAR PWM enable cmd.");
    h->PWMInitFlag = 1;
    return 0;
}

// Checks the feature flags left by the init functions and then sends START. Crankshaft and
// camshaft must be set up together; injection modules and interrupts need both, and injection
// channels also need a module. ADC or PWM may run alone.
std::uint16_t zutolmar_start(zutolmar_handle_type* h) {
    // A running unit returns 0 before any check, so a feature initialised after the start is not
    // checked against the others until the next stop and start.
    if (h->StartStopStatus == 1)
        return 0;
    require_init(h);
    bool crank = h->CrankInitFlag != 0, cam = h->CamInitFlag != 0;
    bool modules = h->InjModuleInitFlag != 0, channels = h->InjChnlInitFlag != 0;
    bool interrupts = h->InterruptInitFlag != 0;
    if (!crank && !cam && !modules && !channels && !interrupts && h->ADCInitFlag == 0 &&
        h->PWMInitFlag == 0)
        fail(619, "ZuTOLMAR zutolmar_start: no TOLMAR feature has been initialized.");
    if (crank && !cam)
        fail(687, "ZUTOLMAR: Crankshaft evaluation requires initialization of camshaft wheel.");
    if (cam && !crank)
        fail(690, "ZUTOLMAR: Camshaft evaluation requires initialization of crankshaft wheel.");
    if (modules && !crank)
        fail(692, "ZUTOLMAR: Injection power stages require initialization of crankshaft wheel.");
    if (modules && !cam)
        fail(691, "ZUTOLMAR: Injection power stages require initialization of camshaft wheel.");
    if (channels && !crank)
        fail(694, "ZUTOLMAR: Injection generation requires initialization of crankshaft wheel.");
    if (channels && !cam)
        fail(693, "ZUTOLMAR: Injection generation requires initialization of camshaft wheel.");
    if (channels && !modules)
        fail(695, "ZUTOLMAR: Injection generation requires initialization of injection power "
                  "stages");
    if (interrupts && !cam)
        fail(697, "ZUTOLMAR: Interrupt generation requires initialization of camshaft wheel.");
    if (interrupts && !crank)
        fail(696, "ZUTOLMAR: Interrupt generation requires initialization of crankshaft wheel.");
    send(h, ZUTOLMAR_CMD_START, 618,
         "ZUTOLMAR zutolmar_start: time-out at sending TOLMAR START command.");
    // Set only after the acknowledge. Real-time mode and the stop sequence both depend on this
    // value being 1.
    h->StartStopStatus = 1;
    return 0;
}

std::uint16_t zutolmar_realtime_mode_enable(zutolmar_handle_type* h) {
    require_init(h);
    // Also returns 0 when the unit is not running, so the result does not show whether the mode
    // was switched on; RealTimeModeEnable does.
    if (h->StartStopStatus != 1 || h->RealTimeModeEnable != 0)
        return 0;
    wr(h, ZUTOLMAR_REALTIME_MODE_WORD, 1);
    h->RealTimeModeEnable = 1;
    return 0;
}

// Takes the outputs away first, then real-time mode, and only then sends STOP. The feature flags
// are kept, so zutolmar_start can follow without new init commands.
std::uint16_t zutolmar_stop(zutolmar_handle_type* h) {
    if (h->StartStopStatus != 1)
        return 0;
    // A non-zero result means the disable word could not be published because the unit lags. The
    // program then ends here, before STOP is sent.
    if (zutolmar_inj_disable(h) != 0)
        fail(617, "ZUTOLMAR zutolmar_stop: unable to disable TOLMAR injection module.");
    if (zutolmar_pwm_disable(h) != 0)
        fail(616, "ZUTOLMAR zutolmar_stop: unable to disable TOLMAR PWM generation.");
    wr(h, ZUTOLMAR_REALTIME_MODE_WORD, 0);
    h->RealTimeModeEnable = 0;
    send(h, ZUTOLMAR_CMD_STOP, 615,
         "ZUTOLMAR zutolmar_stop: time-out at sending TOLMAR STOP command.");
    h->StartStopStatus = 0;
    // The no-data counters start afresh, so that misses from this run do not count towards the
    // limit of the next one.
    h->EngParGetNoDataCnt = 0;
    h->ADCGetNoDataCnt = 0;
    return 0;
}

std::uint16_t zutolmar_inj_enable(zutolmar_handle_type* h) {
    return set_enable(h, &h->InjectionEnable, 1, ZUTOLMAR_INJ_ENABLE_BLOCK,
                      ZUTOLMAR_INJ_ENABLE_BUF1, ZUTOLMAR_INJ_ENABLE_BUF2);
}

std::uint16_t zutolmar_inj_disable(zutolmar_handle_type* h) {
    return set_enable(h, &h->InjectionEnable, 0, ZUTOLMAR_INJ_ENABLE_BLOCK,
                      ZUTOLMAR_INJ_ENABLE_BUF1, ZUTOLMAR_INJ_ENABLE_BUF2);
}

std::uint16_t zutolmar_pwm_enable(zutolmar_handle_type* h) {
    return set_enable(h, &h->PWMEnable, 1, ZUTOLMAR_PWM_ENABLE_BLOCK, ZUTOLMAR_PWM_ENABLE_BUF1,
                      ZUTOLMAR_PWM_ENABLE_BUF2);
}

std::uint16_t zutolmar_pwm_disable(zutolmar_handle_type* h) {
    return set_enable(h, &h->PWMEnable, 0, ZUTOLMAR_PWM_ENABLE_BLOCK, ZUTOLMAR_PWM_ENABLE_BUF1,
                      ZUTOLMAR_PWM_ENABLE_BUF2);
}

// Turns the pulse list into twelve pairs of angle and duration words with strictly rising angles.
// Bad entries are replaced, not dropped, so each pulse keeps its position, and unused positions
// are padded. The whole set then goes through exchange_put.
std::uint16_t zutolmar_inj_set(zutolmar_handle_type* h, std::uint16_t channel,
                               const zutolmar_inj_ign_pp_type* pattern) {
    require_init(h);
    // A channel outside 1..12 would address another block.
    if (channel < 1 || channel > 12)
        return 5;
    std::uint16_t result = 0;
    std::uint16_t words[24];
    // Just below the lowest usable angle, so that a first pulse at exactly -330.0 passes the
    // strict comparison with the previous one.
    double previous = -330.1;
    // The record holds twelve pulses: a larger number counts as twelve.
    std::uint32_t pulses = pattern->PulseNumber > 12 ? 12u : pattern->PulseNumber;
    std::uint32_t i = 0;
    for (; i < pulses; ++i) {
        double duration = pattern->Duration[i];
        double angle = pattern->Angle[i];
        std::uint16_t& angle_word = words[2 * i];
        std::uint16_t& duration_word = words[2 * i + 1];
        // Durations are limited to 0 to 5 ms and sent in microseconds. A duration out of range is
        // still sent at the nearer limit, so the pulse itself remains and only the result reports
        // the change.
        if (duration < 0.0) {
            duration_word = 0;
            result = 5;
        } else if (duration > 0.005) {
            duration_word = 5000;
            result = 5;
        } else {
            duration_word = scaled(duration, 1e6);
        }
        // Angles must rise strictly. Only an accepted or substituted angle moves the mark, so the
        // next pulse is measured against what was really sent.
        if (angle > previous && angle <= 330.0) {
            angle_word = scaled(angle, 10.0);
            previous = angle;
            continue;
        }
        result = 5;
        // A pulse with an unusable angle keeps its slot but gets duration 0, whatever duration was
        // worked out above.
        duration_word = 0;
        if (angle > 330.0 && previous < 330.0) {
            angle_word = 3300;
            previous = 330.0;
        } else {
            // The replacement lies 0.3 degrees after the last angle. For angles 10, 5, 20 the
            // second is sent as 103 with duration 0, and 20 is still accepted because it lies
            // above 10.3.
            previous += 0.3;
            angle_word = static_cast<std::uint16_t>(bsim::ppc_double_to_i32(previous * 10.0));
        }
    }
    // Padding starts beyond the range allowed for real pulses. After two valid pulses the third
    // slot gets 3303, and the following ones continue in steps of 0.3 degrees, all with duration
    // 0.
    if (previous < 330.0)
        previous = 330.0;
    for (; i < 12; ++i) {
        words[2 * i + 1] = 0;
        words[2 * i] = static_cast<std::uint16_t>(bsim::ppc_double_to_i32((previous + 0.3) * 10.0));
        previous += 0.3;
    }
    std::uint32_t block = ZUTOLMAR_INJ_PATTERN_BLOCK + 0x38u * channel;
    // Up to 100 unread sets are tolerated. Beyond that the pattern is not written, and a call
    // whose values were all in range stops the unit and ends the program.
    bool written = exchange_put(h, block, block + 1, ZUTOLMAR_INJ_PATTERN_BUF1 + 0x38u * channel,
                                ZUTOLMAR_INJ_PATTERN_BUF2 + 0x38u * channel, words, 24, 100);
    if (result == 5)
        return 5;
    if (!written)
        stop_and_exit(h, 685, "ZUTOLMAR: TOLMAR has not read injection parameter for %d times.",
                      100);
    return 0;
}

std::uint16_t zutolmar_pwm_set(zutolmar_handle_type* h, std::uint16_t channel, double duty_cycle) {
    require_init(h);
    // Channel 0 would write into the injection-enable block, 13 and above past
    // the duty blocks.
    if (channel < 1 || channel > 12)
        return 5;
    // Any duty the 16-bit word holds goes to the unit as given; only one
    // that would wrap the word is held at its end, with result 5.
    std::uint16_t result = 0;
    // The same expression that scaled() evaluates, so the tests below see exactly the number that
    // will be truncated to the word.
    const double rounded = duty_cycle * 1000.0 + 0.5;
    // The negated comparison also catches a NaN. A tiny negative duty such as -0.0002 gives 0.3,
    // passes, and is sent as 0 without being reported.
    if (!(rounded >= 0.0)) {
        duty_cycle = 0.0;
        result = 5;
    } else if (rounded >= 65536.0) {
        // The largest duty the word can carry: it scales to 65535. A duty of 0.25, by comparison,
        // is sent as 250.
        duty_cycle = 65.535;
        result = 5;
    }
    std::uint16_t word = scaled(duty_cycle, 1000.0);
    // Each channel has eight words: the two counters at offsets 0 and 1 and the one-word buffers
    // at 4 and 6. Channel 12 starts at 0x1408 and ends just before the PWM enable block at 0x1410.
    std::uint32_t block = ZUTOLMAR_PWM_DUTY_BLOCK + 8u * (channel - 1u);
    if (!exchange_put(h, block, block + 1, ZUTOLMAR_PWM_DUTY_BUF1 + 8u * (channel - 1u),
                      ZUTOLMAR_PWM_DUTY_BUF2 + 8u * (channel - 1u), &word, 1, 20))
        stop_and_exit(h, 686,
                      "ZUTOLMAR: TOLMAR has not read PWM duty cycle parameter for %d times.", 20);
    return result;
}

// The caller's array must hold eight values; the ninth word goes to extra. Raw counts are
// thousandths, so 2500 becomes 2.5. When the unit has sent nothing new, the outputs are still
// filled from the current buffer and the result is still 0.
std::uint16_t zutolmar_adc_get(zutolmar_handle_type* h, double* values, double* extra) {
    require_init(h);
    std::uint16_t w[9];
    bool fresh = zutolmar_dpm::exchange_get(h, ZUTOLMAR_ADC_BLOCK, ZUTOLMAR_ADC_BLOCK + 1,
                                            ZUTOLMAR_ADC_BUF1, ZUTOLMAR_ADC_BUF2, 9, w);
    // Counts consecutive calls without a new set, and one fresh set clears it. The 49th miss in a
    // row is still tolerated, and the 50th stops the unit and ends the program.
    h->ADCGetNoDataCnt = fresh ? 0 : static_cast<std::uint16_t>(h->ADCGetNoDataCnt + 1);
    if (h->ADCGetNoDataCnt >= 50)
        stop_and_exit(h, 683, "ZUTOLMAR: TOLMAR has not send new ADC values for %d requests.", 50);
    for (int i = 0; i < 8; ++i)
        values[i] = w[i] / 1000.0;
    *extra = w[8] / 1000.0;
    return 0;
}

// Seven words come from the double-buffered block, while the angle is a word of its own outside
// it. The angle is read afterwards and may therefore be newer than the other values.
std::uint16_t zutolmar_engine_parameter_get(zutolmar_handle_type* h, double* p_selected,
                                            std::uint16_t* p_word1, double* p_angle,
                                            double* p_word4, std::uint16_t* p_word5,
                                            std::uint16_t* p_word6, std::uint16_t index) {
    require_init(h);
    std::uint16_t w[7];
    bool fresh = zutolmar_dpm::exchange_get(h, ZUTOLMAR_ENGINE_BLOCK, ZUTOLMAR_ENGINE_BLOCK + 1,
                                            ZUTOLMAR_ENGINE_BUF1, ZUTOLMAR_ENGINE_BUF2, 7, w);
    // Polling faster than the unit publishes also counts as missing data: 100 calls in a row
    // without a new set end the program, so the limit is in requests, not in time.
    h->EngParGetNoDataCnt = fresh ? 0 : static_cast<std::uint16_t>(h->EngParGetNoDataCnt + 1);
    // Only the seven words are there to select.
    *p_selected = index < 7 ? double(w[index]) : 0.0;
    *p_word1 = w[1];
    *p_word4 = w[4] / 10.0;
    *p_word5 = w[5];
    *p_word6 = w[6];
    *p_angle = double(rd_stable(h, ZUTOLMAR_ENGINE_ANGLE_WORD) / 10u);
    if (h->EngParGetNoDataCnt >= 100)
        stop_and_exit(h, 684, "ZUTOLMAR: TOLMAR has not send new engine parameter for %d requests.",
                      100);
    return 0;
}

// The freshness result is dropped on purpose of this interface: the caller gets the current set,
// new or not, and has no sign of its age. No missing-data counter is kept, unlike for the engine
// parameters.
std::uint16_t zutolmar_crank_cam_status_get(zutolmar_handle_type* h, std::uint16_t* s0,
                                            std::uint16_t* s1, std::uint16_t* s2) {
    require_init(h);
    std::uint16_t w[3];
    zutolmar_dpm::exchange_get(h, ZUTOLMAR_CRANK_CAM_BLOCK, ZUTOLMAR_CRANK_CAM_BLOCK + 1,
                               ZUTOLMAR_CRANK_CAM_BUF1, ZUTOLMAR_CRANK_CAM_BUF2, 3, w);
    *s0 = w[0];
    *s1 = w[1];
    *s2 = w[2];
    return 0;
}

std::uint16_t zutolmar_inj_temperature_get(zutolmar_handle_type* h, std::uint16_t module,
                                           double* t1, double* t2) {
    require_init(h);
    // Module 0 would read (and acknowledge in) the crank/cam status block.
    if (module < 1 || module > 3)
        return 5;
    // Each module has its own counters and buffers 0x10 words apart: module 2 uses counters at
    // 0x1048 and 0x1049 and buffers at 0x1050 and 0x1054. A raw reading of 2932 comes out as 20.05
    // degrees Celsius.
    std::uint32_t offset = 0x10u * (module - 1u);
    std::uint16_t w[2];
    zutolmar_dpm::exchange_get(
        h, ZUTOLMAR_INJ_TEMP_BLOCK + offset, ZUTOLMAR_INJ_TEMP_BLOCK + offset + 1,
        ZUTOLMAR_INJ_TEMP_BUF1 + offset, ZUTOLMAR_INJ_TEMP_BUF2 + offset, 2, w);
    // The unit counts in 0.1 K.
    *t1 = w[0] / 10.0 - 273.15;
    *t2 = w[1] / 10.0 - 273.15;
    return 0;
}

// Joins two words into one status value, the second shifted up by eight bits: 0x12 and 0x34 give
// 0x3412. The value goes only to the caller, and InjStatus in the handle is not changed here.
std::uint16_t zutolmar_inj_status_get(zutolmar_handle_type* h, std::uint32_t* status) {
    require_init(h);
    std::uint16_t w[2];
    zutolmar_dpm::exchange_get(h, ZUTOLMAR_INJ_STATUS_BLOCK, ZUTOLMAR_INJ_STATUS_BLOCK + 1, 0x1388,
                               0x1390, 2, w);
    *status = w[0] | std::uint32_t(w[1]) << 8;
    return 0;
}

// The first two words are joined as in the injection status and the third is passed on unchanged.
// The buffers hold three words each, at 0x141A and 0x141D, and end just before the ADC block at
// 0x1420.
std::uint16_t zutolmar_pwm_status_get(zutolmar_handle_type* h, std::uint32_t* error_flags,
                                      std::uint16_t* no_load) {
    require_init(h);
    std::uint16_t w[3];
    zutolmar_dpm::exchange_get(h, ZUTOLMAR_PWM_STATUS_BLOCK, ZUTOLMAR_PWM_STATUS_BLOCK + 1, 0x141A,
                               0x141D, 3, w);
    *error_flags = w[0] | std::uint32_t(w[1]) << 8;
    *no_load = w[2];
    return 0;
}

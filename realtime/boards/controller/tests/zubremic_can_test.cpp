// The CAN driver's base on the simulated controller board: the bit timing
// search, the channel set-up with its checks and messages, the slave's
// start-up hand-shake and version entries, the commands the slave's channel
// 0 receives, the slave time counter and the error handler's table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zubremic_can.h"
#include "zubremic_init.h"
#include "zubremic_startup.h"
#include "zumsg.h"
#include "zuvcm.h"

extern msg_descriptor_type* msg_descriptor;

namespace {

using bremic_test::Outcome;
using bremic_test::report;
using bremic_test::RunSpec;

bsim::bremic::BremicProfile* profile() {
    return bsim::bremic::active_bremic_profile();
}

// The messages posted so far as "number: text", in order.
std::vector<std::string> posted() {
    // The buffer is searched by running number, not by slot, so the order does not depend on where
    // an entry is stored. Before the message module has its descriptor the list is empty.
    std::vector<std::string> out;
    if (msg_descriptor == nullptr)
        return out;
    std::uint32_t count = msg_descriptor->msg_counter;
    // Once more messages were posted than the buffer holds, only the newest are looked for. With a
    // length of 3 and a count of 5 the numbers would be 3, 4 and 5.
    std::uint32_t first = count > MSG_BUFFER_LENGTH ? count - MSG_BUFFER_LENGTH + 1 : 1;
    for (std::uint32_t c = first; c <= count; ++c) {
        for (const msg_buffer_entry_type& e : msg_descriptor->msg_buffer) {
            if (e.count_1 == c)
                out.push_back(std::to_string(static_cast<std::int32_t>(e.code_l)) + ": " +
                              e.message);
        }
    }
    return out;
}

// Error numbers as they are posted: words 8 to 15 (after the message
// module's start, so the body sets the hook).
int g_errors = 0;
// Stores the n-th error of submodule 10 in word 8 + n, counted from 0. Errors after the eighth are
// dropped, as they would run past word 15.
int record_error(std::uint32_t submodule, std::int32_t number) {
    if (g_errors < 8 && submodule == 10) // not the board's exit message
        report(8 + g_errors++, static_cast<std::uint32_t>(number));
    return 1;
}

// Runs body on the board with the error recorder in place. The optional before hook sets up the
// simulated board, for example the slave's version, ahead of the driver.
Outcome on_board(std::function<int()> body,
                 std::function<void(bsim::bremic::BremicProfile&)> before = {}) {
    RunSpec spec;
    spec.time_limit = 20.0;
    spec.poll_step_cycles = 1024;
    spec.before = std::move(before);
    static std::function<int()> g_body;
    g_body = std::move(body);
    return bremic_test::run(
        [] {
            zubremic_init();
            // Starts each run at word 8 again. The count is a global of this program, so a later
            // run could otherwise go on where the last one stopped and leave word 8 empty.
            g_errors = 0;
            msg_error_hook_set(record_error);
            return g_body();
        },
        spec, zubremic_system_reset);
}

TEST(ZubremicCan, BitTiming) {
    // The expected registers can be worked out by hand from the halved 20 MHz clock. 0x2F means 1
    // + 16 + 3 = 20 time quanta, and 10 MHz / 20 = 500000. 0x16 means 1 + 7 + 2 = 10 quanta, hence
    // 1000000. 0x27 divides by 40 and 0x7F gives 25 quanta: 10 MHz / (40 * 25) = 10000.
    struct Case {
        std::uint32_t baudrate, frequency, btr0, btr1;
    } cases[] = {
        {500000, 20000000, 0x40, 0x2F},
        {1000000, 20000000, 0x40, 0x16},
        {10000, 20000000, 0x27, 0x7F},
    };
    for (const Case& c : cases) {
        // Static, so that the lambda can read it without a capture; it has to be set before the
        // run.
        static std::uint32_t b;
        b = c.baudrate;
        Outcome o = on_board([] {
            std::uint32_t btr0 = 0, btr1 = 0, f = 0;
            int r = zubremic_can_baudrate_calculate_inv(b, &btr0, &btr1, &f);
            report(0, f);
            report(1, btr0);
            report(2, btr1);
            return r;
        });
        EXPECT_EQ(o.status, 0) << c.baudrate;
        EXPECT_EQ(o.words[0], c.frequency) << c.baudrate;
        EXPECT_EQ(o.words[1], c.btr0) << c.baudrate;
        EXPECT_EQ(o.words[2], c.btr1) << c.baudrate;
        // Checks the reverse calculation on the same values. It is called directly, without a
        // board run.
        EXPECT_EQ(zubremic_can_calculate_baudrate(c.btr0, c.btr1, c.frequency), c.baudrate);
    }
    // 10 MHz / 20 quanta gives 500000, the same rate that 20 MHz gives after halving.
    EXPECT_EQ(zubremic_can_calculate_baudrate(0x00, 0x2F, 10000000),
              500000u); // no halving at 10 MHz
}

TEST(ZubremicCan, SetUpRefusesWhatCannotBeMet) {
    // A case with one error leaves errors[1] at 0, which asserts that no second one was posted.
    // Errors 109 and 110 post a second line, numbered 109, that points to the firmware file, so
    // those cases expect two entries.
    struct Case {
        const char* what;
        std::uint32_t baudrate, frequency; // frequency != 0: the advanced set-up
        bool silent;
        std::uint16_t version;
        std::uint32_t errors[2];
    } cases[] = {
        {"bit rate 9999", 9999, 0, false, 0x1181, {121}},
        {"bit rate 1000001", 1000001, 0, false, 0x1181, {122}},
        {"oscillator 4999999", 0, 4999999, false, 0x1181, {124}},
        {"oscillator 20000001", 0, 20000001, false, 0x1181, {125}},
        {"oscillator 6 MHz: no synthesizer setting", 0, 6000000, false, 0x1181, {201}},
        {"a slave that does not answer", 500000, 0, true, 0x1181, {110, 109}},
        {"maker's firmware 2.2.15", 500000, 0, false, 0x1179, {109, 109}},
    };
    for (const Case& c : cases) {
        static Case g;
        g = c;
        Outcome o = on_board(
            [] {
                if (g.frequency != 0)
                    zubremic_can_channel_init_advanced(g.frequency, 0x40, 0x2F, 0, 0, -1);
                else
                    zubremic_can_channel_init(g.baudrate, 0, 0, -1);
                return 42;
            },
            [](bsim::bremic::BremicProfile& p) {
                p.can_slave()->set_silent(g.silent);
                p.can_slave()->set_version(g.version);
            });
        // The refusal must end the program with status 1. Had the set-up returned to the body, the
        // status would be 42.
        EXPECT_EQ(o.reason, bsim::BoardStop::Exit) << c.what;
        EXPECT_EQ(o.status, 1) << c.what;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(o.words[8 + i], c.errors[i]) << c.what << ": error " << i + 1;
        EXPECT_EQ(o.words[10], 0u) << c.what << ": no further error";
    }
}

TEST(ZubremicCan, SetUpStartsTheSlaveAndSendsTheChannel) {
    Outcome o = on_board(
        [] {
            zubremic_can_channel_init(500000, 1, 4, 3);
            // Lets the simulation run on, so that the slave has taken its commands before they are
            // counted.
            for (int i = 0; i < 100; ++i)
                bsim::poll();
            auto* mc = profile()->can_slave();
            std::size_t sent = mc->commands().size();
            // The rate differs from the first call, so a repeated set-up would have to show in the
            // slave's command list, which must stay at three.
            zubremic_can_channel_init(250000, 0, 0, -1); // a second set-up does nothing
            for (int i = 0; i < 100; ++i)
                bsim::poll();
            const auto& cmds = mc->commands();
            if (cmds.size() != sent || sent != 3)
                return 10 + static_cast<int>(cmds.size());
            // 80 with the clock, the registers, the bus-off sub-interrupt and the format.
            const std::vector<std::uint16_t> want = {
                19999998 & 0xFFFF, 19999998 >> 16, 0x40, 0x2F, 3, 4};
            if (cmds[0].code != 80 || cmds[0].payload != want)
                return 2;
            if (cmds[1].code != 67 || cmds[2].code != 68)
                return 3; // start option 1, then the bus-off sub-interrupt
            const auto& s = profile()->registers()->synthesizer();
            // The frequency kept is the one the synthesizer setting yields, 2 Hz below the nominal
            // 20 MHz, and it is also the clock sent to the slave.
            if (s.m != 88 || s.n != 63 || zubremic_canCh->frequency != 19999998)
                return 4;
            if (zubremic_can_init != 1 || zubremic_can_subints[3] != 1 ||
                zubremic_can_glob_mask != 0xFFFFFFFF || zubremic_can_firmware_version != 0x1181)
                return 5;
            vcm_module_descriptor_type* fw = vcm_module_find(13570, nullptr);
            vcm_module_descriptor_type* mod = vcm_module_find(13568, nullptr);
            if (fw == nullptr || mod == nullptr || vcm_module_status_get(fw) != 1)
                return 7;
            // The version word 0x1181 splits into major 2 from bit 11 up, minor 3 in bits 7 to 10
            // and build 0 in bits 3 to 6. Bit 0 is set, which marks the maker's firmware.
            vcm_version_type v = vcm_version_get(fw);
            if (v.mar != 2 || v.mir != 3 || v.mai != 0 || v.spb != 15)
                return 8;
            if (vcm_module_find(13311, nullptr) != nullptr)
                return 9; // a maker's firmware has no base entry
            for (const std::string& m : posted())
                if (m == "250: Korvant firmware rev. 2.3 detected.")
                    return 42;
            return 11;
        },
        [](bsim::bremic::BremicProfile& p) { p.can_slave()->set_version(0x1181); });
    EXPECT_EQ(o.status, 42);
    EXPECT_EQ(o.words[8], 0u) << "no error";
}

TEST(ZubremicCan, UserFirmwareAndLowOscillatorClock) {
    Outcome o = on_board(
        [] {
            zubremic_can_channel_init_advanced(6200000, 0x00, 0x2F, 0, 0, -1);
            // 6.2 MHz was asked for and the synthesizer's setting gives 6264204 Hz, so the request
            // is met only approximately. 6 MHz, in the refusal cases above, finds no setting at
            // all.
            if (zubremic_canCh->frequency != 6264204)
                return 1;
            vcm_module_descriptor_type* fw = vcm_module_find(13570, nullptr);
            vcm_module_descriptor_type* base = vcm_module_find(13311, nullptr);
            if (fw == nullptr || base == nullptr || vcm_module_status_get(base) != 1)
                return 2;
            // With user firmware the first entry carries the user's own version and the base entry
            // carries the version it was built on.
            vcm_version_type u = vcm_version_get(fw), b = vcm_version_get(base);
            if (u.mar != 3 || u.mir != 4 || u.mai != 5 || u.spb != 0)
                return 3;
            if (b.mar != 1 || b.mir != 2 || b.spb != 10 || b.spn != 6)
                return 4; // 1.2.a6
            std::vector<std::string> m = posted();
            bool warned = false, detected = false;
            // Both messages are looked for in the whole list, so neither their order nor other
            // messages between them matter.
            for (const std::string& s : m) {
                warned = warned || s == "300: zubremic_can_channel_init_advanced (1): Osc.-clock < "
                                        "10 MHz: Low performance!";
                detected =
                    detected ||
                    s == "250: User firmware 3.4.5 based on Korvant firmware rev. 1.2.a6 detected.";
            }
            return warned && detected ? 42 : 5;
        },
        [](bsim::bremic::BremicProfile& p) {
            // 1.2, kind 2 ("a"), build 6, user firmware (bit 0 clear).
            p.can_slave()->set_version((1 << 11) | (2 << 7) | (6 << 3) | 4);
            p.can_slave()->set_user_version(3, 4, 5);
        });
    EXPECT_EQ(o.status, 42);
}

TEST(ZubremicCan, VersionTextsAndCheck) {
    // In the version word, bit 0 clear means user firmware and bits 1 and 2 give the kind: 0 for
    // none, 1 for "b", 2 for "a". 0x118B thus reads as 2.3, build 1, kind "b". The last case is
    // user firmware on base 0.0.b0 and still passes the check, while the maker's 2.2.15 gives 109.
    struct Case {
        std::uint32_t info[4];
        const char* text;
        int check;
    } cases[] = {
        {{0x1181, 0, 0, 0}, "Korvant firmware rev. 2.3 detected.", 0},
        {{0x1179, 0, 0, 0}, "Korvant firmware rev. 2.2.15 detected.", 109},
        {{0x118B, 0, 0, 0}, "Korvant firmware rev. 2.3.b1 detected.", 0},
        {{0x1180, 7, 8, 9}, "User firmware 7.8.9 based on Korvant firmware rev. 2.3 detected.", 0},
        {{0x0002, 7, 8, 9},
         "User firmware 7.8.9 based on Korvant firmware rev. 0.0.b0 detected.",
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zubremic_can_check_version(c.info[0]), c.check) << c.text;
        static Case g;
        g = c;
        Outcome o = on_board([] {
            zubremic_can_print_version(g.info);
            std::vector<std::string> m = posted();
            // The text must be the last message posted. The test for an empty list comes first
            // because back() needs an element.
            return !m.empty() && m.back() == std::string("250: ") + g.text ? 42 : 1;
        });
        EXPECT_EQ(o.status, 42) << c.text;
    }
}

TEST(ZubremicCan, SlaveTimeCounter) {
    Outcome o = on_board([] {
        zubremic_can_timerticks = 8.0 / 20000000.0;                  // 0.4 us
        // The count wraps after 2^31 ticks, about 859 s at 0.4 us. The time is therefore about
        // 2578 s and should leave 3 wraps and 1 s / 0.4 us = 2500000 ticks.
        double t = 2147483648.0 * zubremic_can_timerticks * 3 + 1.0; // 3 wraps and 1 s
        zubremic_can_timecount_set(t);
        // The count is read as two 16-bit halves, low half at 0x1FE0 and high half at 0x1FE2; the
        // wraps have their own word at 0x1FE4.
        std::uint32_t c = bsim::hw_read16(ZUBREMIC_CAN_DPM + 0x1FE0) |
                          std::uint32_t{bsim::hw_read16(ZUBREMIC_CAN_DPM + 0x1FE2)} << 16;
        report(0, c);
        report(1, bsim::hw_read16(ZUBREMIC_CAN_DPM + 0x1FE4));
        report(2, zubremic_can_time2count(1.0));
        // Times the counter cannot hold saturate: none below 0, all ones above.
        report(3, zubremic_can_time2count(-2.0));
        // A million seconds would be 2.5e12 ticks, far more than 32 bits hold.
        report(4, zubremic_can_time2count(1.0e6));
        zubremic_can_timecount_set(-1.0);
        // Joins the low half of the count and the wraps into one word, so a single comparison with
        // 0 covers both.
        report(5, bsim::hw_read16(ZUBREMIC_CAN_DPM + 0x1FE0) |
                      std::uint32_t{bsim::hw_read16(ZUBREMIC_CAN_DPM + 0x1FE4)} << 16);
        // Converts the count and its 3 wraps back to seconds. The tolerance of 1 us is wider than
        // one tick, so losing a fraction of a tick in the count is accepted.
        double back = zubremic_can_time_convert(c, 3);
        return std::abs(back - t) < 1e-6 ? 42 : 1;
    });
    EXPECT_EQ(o.status, 42);
    // One tick either way is allowed for rounding in the floating-point time.
    EXPECT_NEAR(o.words[0], 2500000u, 1u);
    EXPECT_EQ(o.words[1], 3u);
    EXPECT_NEAR(o.words[2], 2500000u, 1u);
    EXPECT_EQ(o.words[3], 0u);
    EXPECT_EQ(o.words[4], 0xFFFFFFFFu);
    EXPECT_EQ(o.words[5], 0u) << "a negative time sets the count and the wraps to 0";
}

TEST(ZubremicCan, ErrorHandlerTable) {
    // Codes 1 to 4 are posted as 101 to 104, and 7 to 9 as 106 to 108. Codes 5, 6 and 999 keep
    // their number. Of the codes listed, only 153 to 155 let the program go on.
    struct Case {
        int code;
        int number;
        bool ends;
    } cases[] = {
        {1, 101, true},    {101, 101, true},  {2, 102, true},   {102, 102, true}, {3, 103, true},
        {4, 104, true},    {7, 106, true},    {8, 107, true},   {9, 108, true},   {109, 109, true},
        {110, 110, true},  {120, 120, true},  {121, 121, true}, {122, 122, true}, {124, 124, true},
        {125, 125, true},  {140, 140, true},  {141, 141, true}, {142, 142, true}, {143, 143, true},
        {144, 144, true},  {145, 145, true},  {146, 146, true}, {147, 147, true}, {148, 148, true},
        {149, 149, true},  {150, 150, true},  {151, 151, true}, {152, 152, true}, {153, 153, false},
        {154, 154, false}, {155, 155, false}, {201, 201, true}, {5, 5, true},     {6, 6, true},
        {999, 999, true},
    };
    for (const Case& c : cases) {
        ZubremicCanErrorText t = zubremic_can_error_text(c.code);
        EXPECT_EQ(t.number, c.number) << c.code;
        EXPECT_EQ(t.ends, c.ends) << c.code;
    }
    EXPECT_STREQ(zubremic_can_error_text(999).text, ": Undefined Error");
    // On the board: the codes that do not end the program post and return.
    Outcome o = on_board([] {
        // One run can take all four codes because none of them ends the program. Code 0 comes
        // first: if it posted anything, 153 would no longer be in word 8.
        for (int code : {0, 153, 154, 155})
            zubremic_can_error_handler(code, "fn");
        return 42;
    });
    EXPECT_EQ(o.status, 42);
    EXPECT_EQ(o.words[8], 153u);
    EXPECT_EQ(o.words[9], 154u);
    EXPECT_EQ(o.words[10], 155u);
    EXPECT_EQ(o.words[11], 0u) << "code 0 posts nothing";
}

TEST(ZubremicCan, ErrorTexts) {
    // The first text is made of the number, the function name given by the caller and the message.
    // Where second is set, a further message must follow it as the last one.
    struct Case {
        int code;
        const char* first;
        const char* second;
    } cases[] = {
        {101, "101: fn: Memory allocation failed.", nullptr},
        {109, "109: fn: Firmware rev. 2.3 or higher required.",
         "109: Refer to <KORVANT_ROOT>\\ZuBremic\\CAN\\Firmware\\ZUBREMICCAN_FW2_3_x_Prg.txt."},
        {110, "110: fn: Slave not responding or wrong firmware.",
         "109: Refer to <KORVANT_ROOT>\\ZuBremic\\CAN\\Firmware\\ZUBREMICCAN_FW2_3_x_Prg.txt."},
        {155, "155: fn: Not a TX message!", nullptr},
        {5, "5: fn: Undefined Error", nullptr},
    };
    for (const Case& c : cases) {
        static Case g;
        g = c;
        Outcome o = on_board([] {
            // The texts are checked when the program ends (or right after).
            brt::atexit([] {
                std::vector<std::string> m = posted();
                bool second = g.second == nullptr || (!m.empty() && m.back() == g.second);
                // Index of the first text, counted from the end: with 5 messages and two expected
                // it is 3. With too few messages the subtraction wraps to a huge value, the size
                // test below fails and m[at] is not read.
                std::size_t at = m.size() - (g.second != nullptr ? 2 : 1); // wraps when short
                // The verdict goes into word 0 because the exit status is already set by whichever
                // exit ended the program.
                report(0, m.size() > at && m[at] == g.first && second ? 42 : 1);
            });
            zubremic_can_error_handler(g.code, "fn");
            brt::exit(0);
            return 0;
        });
        EXPECT_EQ(o.words[0], 42u) << c.first;
    }
}

} // namespace

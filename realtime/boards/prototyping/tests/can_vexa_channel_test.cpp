// The CAN channels of the piggy-back module: bit timing, set-up, start and
// the channel commands, against the simulated module.
#include <gtest/gtest.h>

#include "can_vexa_channel.h"
#include "can_vexa_flash.h"
#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "unit_fixture.h"
#include "zucendra_init.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

// The slot number sits in the address from bit 21 up, so slot 3 gives 0x00600000 + 0x16000006 =
// 0x16600006. It must agree with the slot in unit() and module3().
constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;

bsim::cendra::CanVexaModule* module3() {
    return bsim::cendra::active_cendra_profile()->can_module(3);
}

RunOptions unit() {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.clocks.poll_step_cycles = 660;
    o.clocks.time_limit_s = 30.0;
    return o;
}

bool has(const std::vector<std::string>& msgs, const std::string& text) {
    return std::find(msgs.begin(), msgs.end(), text) != msgs.end();
}
std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}
// Gives the simulated module 50 poll steps to take in posted commands. A check on its record made
// without this may run before a command has arrived there.
void settle() {
    for (int i = 0; i < 50; ++i)
        bsim::poll();
}

// Checks the timing both ways: the registers calculated for a rate must match the table, and the
// rate worked back from them must be the one asked for. For 500000 bit/s, 0x80 gives prescaler 1
// (low six bits plus 1) and 0x6F gives 1 + 16 + 7 = 24 time quanta, so 24,000,000 / (2 * 1 * 24) =
// 500000.
int program_bit_timing() {
    zucendra_init();
    struct Case {
        std::uint32_t rate, btr0, btr1;
    } cases[] = {
        {1000000, 0x40, 0x18}, {500000, 0x80, 0x6F}, {125000, 0x83, 0x6F}, {10000, 0x2F, 0x7F}};
    for (const Case& c : cases) {
        std::uint32_t b0 = 0, b1 = 0;
        BOARD_CHECK(can_vexa_baudrate_calculate(kA3, 0, c.rate, &b0, &b1) == 0);
        BOARD_CHECK(b0 == c.btr0 && b1 == c.btr1);
        BOARD_CHECK(can_vexa_calculate_baudrate(b0, b1, CAN_VEXA_CONTROLLER_CLOCK) == c.rate);
    }
    std::uint32_t b0 = 0, b1 = 0;
    // This rate is not met exactly: 24,000,000 / (2 * 19 * 19) is 33240 bit/s after truncation.
    // The call still returns 0 and reports the mismatch through the two messages that the test
    // looks for.
    BOARD_CHECK(can_vexa_baudrate_calculate(kA3, 1, 33333, &b0, &b1) == 0); // N 361: tq 19, P 19
    BOARD_CHECK((b0 & 63) == 18);
    BOARD_CHECK(can_vexa_calculate_baudrate(0x40, 0x18, 24000000) == 1000000);
    return 3;
}

int program_channels() {
    zucendra_init();
    can_vexa_communication_init(kA3, 1);
    can_vexa_canChannel* ch0 = can_vexa_channel_init(kA3, 0, 500000, 0, 3);
    BOARD_CHECK(ch0 != nullptr && ch0->btr0 == 0x80 && ch0->btr1 == 0x6F &&
                ch0->frequency == 24000000);
    BOARD_CHECK(ch0->module == 3 && ch0->index == -1 && ch0->busoff_int_number == 3);
    BOARD_CHECK(can_vexa_subints[3][3] == 1);
    BOARD_CHECK(can_vexa_glob_mask[3][0] == 0xFFFFFFFFu);
    settle();
    // A reference, not a copy, so later checks also see the commands that arrive after this point.
    const auto& r = module3()->record();
    BOARD_CHECK(r.direct.size() >= 3);
    BOARD_CHECK(r.direct[r.direct.size() - 2] == CAN_VEXA_CMD_CHANNEL_SETUP);
    // The clock goes out as two 16-bit words, low half first: 24000000 is 0x016E3600, sent as
    // 0x3600 and 0x016E. The two bit-timing registers follow it.
    BOARD_CHECK(
        (r.direct_words[r.direct.size() - 2] ==
         std::vector<std::uint32_t>{24000000 & 0xFFFF, 24000000 >> 16, 0x80, 0x6F, 3, 0, 0}));
    BOARD_CHECK(r.direct.back() == CAN_VEXA_CMD_BUSOFF_SINT);
    // The same channel again: the same record, refilled.
    can_vexa_canChannel* again = can_vexa_channel_init_advanced(kA3, 0, 0x40, 0x18, 4, -1);
    BOARD_CHECK(again == ch0 && again->mb15_format == 4 && again->busoff_int_number == -1);
    BOARD_CHECK(can_vexa_channel_start(ch0, -1) == 0);
    BOARD_CHECK(can_vexa_channel_BOff_go(ch0) == 0);
    BOARD_CHECK(can_vexa_channel_BOff_return(ch0) == 0);
    BOARD_CHECK(can_vexa_channel_all_sleep(ch0) == 0);
    BOARD_CHECK(can_vexa_channel_all_wakeup(ch0) == 0);
    BOARD_CHECK(can_vexa_channel_set(ch0, 38, 0x00020001) == 0);
    // Taken before settle(), while the six commands from the start to command 38 have not yet
    // reached the record; polling earlier would break the count below.
    const std::size_t before = r.direct.size();
    // Command 40 is answered with 0 but sends nothing: the six new entries end with command 38.
    BOARD_CHECK(can_vexa_channel_set(ch0, 40, 1) == 0);
    settle();
    BOARD_CHECK(r.direct.size() == before + 6);
    const std::vector<std::uint32_t> tail(r.direct.end() - 6, r.direct.end());
    BOARD_CHECK((tail == std::vector<std::uint32_t>{80, 46, 47, 36, 37, 38}));
    BOARD_CHECK((r.direct_words[before] == std::vector<std::uint32_t>{0, 0})); // mode -1 sent as 0
    BOARD_CHECK((r.direct_words.back() == std::vector<std::uint32_t>{0, 1, 2}));
    // 33333 bit/s: both messages, and the channel is set up anyway.
    BOARD_CHECK(can_vexa_channel_init(kA3, 1, 33333, 0, -1) != nullptr);
    return 3;
}

struct Bad {
    const char* what;
    std::uint32_t channel, rate, format;
    int subint;
    const char* message;
};
// The program takes no arguments, so the current case reaches it through this pointer, which must
// be set before each run.
const Bad* g_bad = nullptr;
int program_bad_channel() {
    zucendra_init();
    can_vexa_communication_init(kA3, 0);
    can_vexa_channel_init(kA3, g_bad->channel, g_bad->rate, g_bad->format, g_bad->subint);
    return 3;
}

} // namespace

TEST(CanVexaChannel, BitTimingOfTheRateTable) {
    Outcome out = run_program(program_bit_timing, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
    auto msgs = out.messages();
    EXPECT_TRUE(has(
        msgs, "3/16/250 baudrate channel 1 (CAN_Vexo1_M1): Doesn't match the desired baudrate."))
        << dump(msgs);
    EXPECT_TRUE(has(msgs, "3/16/250 baudrate channel 1 (CAN_Vexo1_M1) = 33240 bit/s"))
        << dump(msgs);
}

TEST(CanVexaChannel, SetUpStartAndChannelCommandsReachTheModule) {
    Outcome out = run_program(program_channels, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(CanVexaChannel, BadSetUpsEndTheProgramWithTheirText) {
    // The two bad rates lie 1 bit/s outside the allowed 10000 to 1000000. The other cases pass the
    // rate check and are refused one level down, so their texts name
    // can_vexa_channel_init_advanced although the program calls can_vexa_channel_init.
    const Bad cases[] = {
        {"rate too low", 0, 9999, 0, -1,
         "3/16/121 can_vexa_channel_init(3,..) baudrate (CAN_Vexo1_M1): Too low (min. 10000 "
         "Baud)!"},
        {"rate too high", 0, 1000001, 0, -1,
         "3/16/122 can_vexa_channel_init(3,..) baudrate (CAN_Vexo1_M1): Too high (max. 1000000 "
         "Baud)!"},
        {"channel 2", 2, 500000, 0, -1,
         "3/16/123 can_vexa_channel_init_advanced(3,..) channel (CAN_Vexo1_M1): Use range 0..1!"},
        {"bus-off sub-interrupt 15", 0, 500000, 0, 15,
         "3/16/141 can_vexa_channel_init_advanced(3,..) subint (CAN_Vexo1_M1): Use range 0...14 !"},
        {"mailbox-15 format 1", 0, 500000, 1, -1,
         "3/16/140 can_vexa_channel_init_advanced(3,..) format (CAN_Vexo1_M1): Wrong format."},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        g_bad = &c;
        Outcome out = run_program(program_bad_channel, unit());
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
        // Status 1 comes from the error exit; a 3 would mean that the bad set-up was accepted and
        // the program ran to its end.
        EXPECT_EQ(out.status, 1);
        auto msgs = out.messages();
        bool found = false;
        // The expected text must begin with the received one, so a message cut short still
        // matches, while a longer or different one does not.
        for (const std::string& m : msgs)
            found = found || std::string(c.message).compare(0, m.size(), m) == 0;
        EXPECT_TRUE(found) << c.message << dump(msgs);
    }
}

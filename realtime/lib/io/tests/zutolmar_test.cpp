// The ECU function-interface protocol's set-up and supervision on a simulated
// ECU interface board with its ECU-side unit: the keyword handshake (accepted,
// restarted with zeros, never answered), the set-up's refusals, a second
// set-up doing nothing, the command handshake's results with the interrupt
// state kept, every unit error code with its message, the version subtree for
// several equipment records, and the host keyword withdrawn at exit.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alvor/zualvor_int.h"
#include "boardstop.h"
#include "cpu.h"
#include "devices/ecuboard.h"
#include "hwaccess.h"
#include "runtime.h"
#include "serial_fixture.h"
#include "zukelb.h"
#include "zustd.h"
#include "zutolmar.h"
#include "zutolmar_keywords.h"
#include "zuvcm.h"

namespace {

using bsim::BoardStop;
constexpr std::uint32_t kSlot = 7;
const std::uint32_t kBase = sertest::hil_base(kSlot);

// One board in slot 7, the slot kBase is computed from. Each run in these tests is given a fresh
// system from here, so no board state set by one case reaches the next.
bsim::hil::HilSystem ecu_system() {
    bsim::hil::HilSystem s;
    bsim::ecu::EcuBoardSettings b;
    b.slot = kSlot;
    b.block_word = 0x2000; // the board-level words away from the protocol's
    s.ecu_boards.push_back(b);
    return s;
}

zutolmar_handle_type handle;

// What the unit sees at exit (after the library's own exit handlers), kept
// in host memory for the test: the host keyword words and the error
// acknowledge of channel 1.
constexpr std::uint32_t kSeen = 0x26900000;
bsim::ecu::EcuBoard* g_board = nullptr;
// Copies words 0x10 to 0x17 of channel 1 to kSeen + 0 up to kSeen + 28, and word 0x21 to kSeen +
// 32, where a test reads them with out.word once the run has ended. It takes no argument, so the
// board comes through g_board, which must be set before the handler runs.
void record_at_exit() {
    for (std::uint32_t i = 0; i < 8; ++i)
        bsim::hw_write32(kSeen + 4 * i, g_board->dpm(1, 0x10 + i));
    bsim::hw_write32(kSeen + 32, g_board->dpm(1, 0x21));
}
// Has to be called before zutolmar_init, as both tests that use it do: exit handlers run in
// reverse order of registration, so the one registered first runs last and sees the words as the
// set-up's own handlers left them.
void record_later(bsim::ecu::EcuBoard* b) {
    g_board = b;
    brt::atexit(record_at_exit);
}

} // namespace

// The lambda is the simulated program and its return value becomes the exit status. Each failed
// check returns its own number, so a status of 4, for example, points to the recorded commands.
TEST(Zutolmar, SetUpFindsTheUnitAndRegistersItsVersions) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            bsim::ecu::EcuBoard* b = p.ecu_board(0);
            record_later(b);
            // The unit must be on before the set-up, whose keyword handshake waits for its answer.
            b->unit_on(1);
            zutolmar_init(&handle, kBase, 1);
            if (handle.TOLMARInitFlag != 1 || handle.ChannelNo != 1 || handle.IOModule != 3 ||
                handle.CamCrankModule != 2 || handle.InjModule[0] != 1 ||
                handle.InjModule[1] != 0 || handle.CurrentCtrlFreq != 65535.0)
                return 2;
            // Words 0x10 and 0x17 are the first and last of the eight host keyword words. Both
            // hold 1 while the channel is set up, and the loop after the run expects all eight to
            // be 0.
            if (b->dpm(1, 0x22) != 2 || b->dpm(1, 0x10) != 1 || b->dpm(1, 0x17) != 1)
                return 3;
            if (b->unit(1).commands.size() != 1 || b->unit(1).commands[0] != 0x10)
                return 4;
            // A second set-up of the channel touches nothing.
            b->clear_writes();
            zutolmar_init(&handle, kBase, 1);
            // The write log was emptied just before the call, so a single entry here would mean
            // that the repeated set-up had touched the board again.
            if (!b->writes().empty())
                return 5;
            zutolmar_background(&handle); // no error: returns
            return 0;
        },
        ecu_system());
    // A return from the lambda and an exit made by the library both count as BoardStop::Exit.
    // After any other end the status would mean nothing, so the test stops here.
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
    // The host keyword withdrawn at exit.
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(out.word(kSeen + 4 * i), 0u) << i;
}

// In this build the set-up's waits end each background pass with the
// registered hooks.
TEST(Zutolmar, SetUpWaitsRunTheBackgroundHooks) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            // Static because the hook is a lambda without captures and could not reach an ordinary
            // local. A static keeps its value between runs in one process, hence the separate
            // reset to 0.
            static int passes;
            passes = 0;
            if (tessal_background_hook([] { ++passes; }) != 0)
                return 2;
            p.ecu_board(0)->unit_on(1);
            zutolmar_init(&handle, kBase, 1);
            // The number of passes depends on how long the handshake takes, so any count above
            // zero is accepted.
            return passes > 0 ? 0 : 3;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

// The rows tell three ends of the handshake apart on channel 2. A unit that first gives zeros is
// still accepted, a silent unit on a working connection ends with message 627, and a missing
// connection ends with 628 even though the unit itself is set to accept.
TEST(Zutolmar, HandshakeRestartsAfterZerosAndEndsWithoutAnAnswer) {
    struct Case {
        bsim::ecu::TolmarUnit::Answer answer;
        bool connected;
        int status;
        const char* message;
    } cases[] = {
        {bsim::ecu::TolmarUnit::Answer::ZerosOnce, true, 0, ""},
        {bsim::ecu::TolmarUnit::Answer::Silent, true, 1,
         "3/5/627 ZUTOLMAR zutolmar_init: no respond from TOLMAR during initialization."},
        {bsim::ecu::TolmarUnit::Answer::Accept, false, 1,
         "3/5/628 ZUTOLMAR zutolmar_init: no ECU-connection during initialization."},
    };
    for (const Case& c : cases) {
        auto out = sertest::run(
            [&](bsim::hil::HilProfile& p) {
                bsim::ecu::EcuBoard* b = p.ecu_board(0);
                b->unit(2).answer = c.answer;
                b->set_connected(2, c.connected);
                b->unit_on(2);
                zutolmar_init(&handle, kBase, 2);
                // Reached when the set-up returns, which is expected for the first row alone.
                // Status 9 catches a handshake that was accepted without the zeros ever being
                // given, since then the restart would not have been tested.
                return b->unit(2).zeros_given ? 0 : 9;
            },
            ecu_system(), 30.0);
        ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
        EXPECT_EQ(out.status, c.status) << c.message;
        if (c.status != 0) {
            EXPECT_TRUE(sertest::has_message(out, c.message)) << c.message;
        }
    }
}

// Channels 0 and 3 lie just outside the valid 1 and 2, and the third address has no board in this
// system. No unit is switched on, because the refusals do not depend on one.
TEST(Zutolmar, SetUpRefusals) {
    struct Case {
        std::uint32_t address, channel;
        const char* message;
    } cases[] = {
        {kBase, 3, "3/5/625 ZUTOLMAR zutolmar_init: illegal ECU channel number specified."},
        {kBase, 0, "3/5/625 ZUTOLMAR zutolmar_init: illegal ECU channel number specified."},
        {kBase + 0x800000, 1, "3/5/626 ZUTOLMAR zutolmar_init: no such module available."},
    };
    for (const Case& c : cases) {
        auto out = sertest::run(
            [&](bsim::hil::HilProfile&) {
                zutolmar_init(&handle, c.address, c.channel);
                // Coming back from the set-up would give status 0, so the expected status 1 also
                // shows that zutolmar_init ended the program itself.
                return 0;
            },
            ecu_system());
        ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
        EXPECT_EQ(out.status, 1);
        EXPECT_TRUE(sertest::has_message(out, c.message)) << c.message;
    }
}

TEST(Zutolmar, CommandResultsKeepTheInterruptState) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            bsim::ecu::EcuBoard* b = p.ecu_board(0);
            b->unit_on(1);
            zutolmar_init(&handle, kBase, 1);
            // Each row pairs the unit's behaviour with the value found in word 0x28 before
            // sending. A nonzero word gives 2 even with a unit that acknowledges, a missing
            // acknowledge gives 3, and an acknowledge that is not withdrawn gives 4.
            struct Case {
                bsim::ecu::TolmarUnit::Ack ack;
                std::uint16_t busy;
                std::uint16_t result;
            } cases[] = {{bsim::ecu::TolmarUnit::Ack::Always, 0, 0},
                         {bsim::ecu::TolmarUnit::Ack::Always, 0x55, 2},
                         {bsim::ecu::TolmarUnit::Ack::Never, 0, 3},
                         {bsim::ecu::TolmarUnit::Ack::NeverWithdraw, 0, 4}};
            // All four rows run once with external interrupts off and once with them on, so a send
            // that left them in one fixed state would fail in one of the two passes.
            for (tessal_int_status_t before :
                 {tessal_int_status_t{0}, tessal_int_status_t{bsim::MSR_EE}}) {
                for (const Case& c : cases) {
                    b->unit(1).ack = c.ack;
                    // Both words are set anew for each row, since the row before may have left
                    // something in them, such as the 0x55 of the second row.
                    b->set_dpm(1, 0x28, c.busy);
                    b->set_dpm(1, 0x29, 0);
                    zualvor_set_interrupt_status(before);
                    std::uint16_t r = zutolmar_cmd_send(&handle, 0x30);
                    // The status is 10 plus the expected result, so 13 points to the row without
                    // an acknowledge. It does not tell which interrupt state was in use.
                    if (r != c.result || zualvor_get_interrupt_status() != before)
                        return 10 + c.result;
                }
            }
            return 0;
        },
        ecu_system(), 30.0);
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

// Codes 272 to 283 name injection channels 1 to 12 (code minus 271) and 304 to 315 name PWM
// channels 1 to 12 (code minus 303). The table holds both ends of each range, and 284, one past
// the first, must fall to the unknown-code message with the number in hex, 0x11c.
TEST(Zutolmar, UnitErrorCodesEndTheProgramWithTheirMessages) {
    struct Case {
        std::uint16_t code;
        const char* message;
    } cases[] = {
        {16, "3/5/710 TOLMAR: Incompatible protocol version received."},
        {17, "3/5/711 TOLMAR: Illegal number of injection powerstages received."},
        {18, "3/5/712 TOLMAR: Illegal number of injection channels received."},
        {19, "3/5/713 TOLMAR: Illegal command state."},
        {20, "3/5/714 TOLMAR: Unknown command received."},
        {21, "3/5/715 TOLMAR: Illegal number of PWM channels received."},
        {22, "3/5/716 TOLMAR: stop command was send during real time-mode."},
        {256, "3/5/717 TOLMAR: Engine Parameters (Engine Speed, Engine Angle,...) were not read."},
        {272, "3/5/718 TOLMAR: No new injection parameters for channel 1 received."},
        {283, "3/5/718 TOLMAR: No new injection parameters for channel 12 received."},
        {304, "3/5/719 TOLMAR: No new PWM parameter for channel 1 received."},
        {315, "3/5/719 TOLMAR: No new PWM parameter for channel 12 received."},
        {284, "3/0/0 Unknown error Code: 0x11c"},
        {1, "3/0/0 Unknown error Code: 0x1"},
    };
    for (const Case& c : cases) {
        std::uint16_t code = c.code;
        auto out = sertest::run(
            [code](bsim::hil::HilProfile& p) {
                bsim::ecu::EcuBoard* b = p.ecu_board(0);
                record_later(b);
                b->unit_on(1);
                zutolmar_init(&handle, kBase, 1);
                b->set_dpm(1, 0x20, code);
                // Must not return: the code written to word 0x20 makes it report and end the
                // program, while a return would give status 0.
                zutolmar_background(&handle);
                return 0;
            },
            ecu_system());
        ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
        EXPECT_EQ(out.status, 1) << c.code;
        EXPECT_TRUE(sertest::has_message(out, c.message)) << c.message;
        EXPECT_EQ(out.word(kSeen + 32), c.code); // acknowledged
    }
}

TEST(Zutolmar, VersionSubtreeFollowsTheEquipment) {
    // The two rows with protocol word 100 have contrary equipment, so the ids listed as absent in
    // one are listed as present in the other. The rows with 101 and 200 end inside the set-up, and
    // their present lists are not reached.
    struct Case {
        std::uint16_t r0, r2, r14, r17, r20, r26;
        int status;
        std::vector<std::int32_t> present, absent;
    } cases[] = {
        {100, 0, 2, 1, 0, 3, 0, {5122, 5143, 5144, 5145, 5152, 5157, 5158, 5125}, {5153, 5126}},
        {100, 7, 0, 0, 1, 0, 0, {5153, 5154, 5126, 5159}, {5143, 5145, 5157}},
        {101, 0, 2, 1, 1, 3, 1, {5122}, {}},
        {200, 0, 2, 1, 1, 3, 1, {5122}, {}},
    };
    for (const Case& c : cases) {
        auto out = sertest::run(
            [&](bsim::hil::HilProfile& p) {
                bsim::ecu::EcuBoard* b = p.ecu_board(0);
                // The version words are filled in before the unit is switched on, so that the
                // set-up reads these values.
                auto& v = b->unit(1).version;
                v[0] = c.r0;
                v[2] = c.r2;
                v[14] = c.r14;
                v[17] = c.r17;
                v[20] = c.r20;
                v[26] = c.r26;
                b->unit_on(1);
                zutolmar_init(&handle, kBase, 1);
                // A missing id gives a status from 100 to 199, for example 143 for 5143.
                for (std::int32_t id : c.present)
                    if (vcm_module_find(id, nullptr) == nullptr)
                        return 100 + (id % 100);
                // An id that should not be there gives a status from 50 to 99, for example 53 for
                // 5153, so the two kinds of failure cannot be confused.
                for (std::int32_t id : c.absent)
                    if (vcm_module_find(id, nullptr) != nullptr)
                        return 50 + (id % 50);
                if (handle.CamCrankModule != c.r14)
                    return 3;
                return 0;
            },
            ecu_system());
        ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
        EXPECT_EQ(out.status, c.status) << c.r0;
        if (c.status == 1) {
            EXPECT_TRUE(sertest::has_message(
                out,
                "3/5/680 ZUTOLMAR zutolmar_version_get: unknown TOLMAR protocol version found."));
        }
    }
}

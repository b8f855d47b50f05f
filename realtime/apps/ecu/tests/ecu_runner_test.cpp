// alvor_ecu_fwprg started by the board runner with an ECU interface board
// whose ECU side follows a script, and this test as the host reading the
// program's messages and published counters. With protocol units behind the
// channels, the units' record shows what they saw, and boardview, as a
// second host process, reads the version tree.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x27FF0000;

using bsim::testing::run_output;
using bsim::testing::wait_for;

// Runs the ECU program as board ecu0; boardview has to be given the same directory and board name
// to find it.
class EcuRunner : public bsim::testing::RunnerTest {
protected:
    EcuRunner() : RunnerTest({ECU_PROGRAM_BIN, "ecu0", kCfg}) { setup_.stop_politely = true; }
    // Reads the file afresh on each call, so it gives the lines written so far, and an empty list
    // when the file cannot be opened. Only tests that pass this path with --ecu-record get lines
    // here.
    std::vector<std::string> record() {
        std::ifstream in(dir_ + "/unit.txt");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // True when the lines start with the wanted ones in this order.
    static bool in_order(const std::vector<std::string>& lines,
                         const std::vector<std::string>& wanted) {
        // One index walks through the wanted entries, so other lines may lie between them and one
        // line meets at most one entry: "ch1 hold pwm" wanted twice needs two such lines. Matching
        // is by prefix, so "ch1 command 0x10" would also accept a line with 0x100.
        std::size_t i = 0;
        for (const std::string& l : lines) {
            if (i < wanted.size() && l.rfind(wanted[i], 0) == 0)
                ++i;
        }
        return i == wanted.size();
    }
    std::string boardview(const std::string& action) {
        return run_output(std::string(BOARDVIEW_BIN) + " --directory " + dir_ + " ecu0 " + action);
    }
    int count(const std::string& text) {
        int n = 0;
        // The whole message must be equal, its leading number included; a prefix is not enough.
        for (const std::string& m : messages())
            n += m == text;
        return n;
    }
};

TEST_F(EcuRunner, SubInterruptsVersionsAndConnectionOfAScriptedEcuSide) {
    start({"--ecu-board", "7", "--ecu-script",
           "0.05 1 alive; 0.05 2 alive; 0.05 1 version 0x1012 2; 0.05 2 version 0x1012 0;"
           "0.2 1 subint 5,1,3; 0.2 2 subint 2,6; 0.25 1 subint 0; 0.3 1 disconnect;"
           "0.4 1 connect"});
    // Reconnecting is the script's last step, so once this message is there the sub-interrupts and
    // version checks before it are done and the counters can be compared exactly.
    ASSERT_TRUE(wait_for(
        [&] {
            return count("146: (0x70): zuesquin_connection_check: "
                         "Connection to ECU established!") == 1;
        },
        120.0));
    EXPECT_EQ(symbol_word("ecu_state"), 1u);
    // Channel 1 is sent 5, 1, 3 and later 0, which makes four; channel 2 is sent 2 and 6.
    EXPECT_EQ(symbol_word("ecu_subints_ch1"), 4u);
    EXPECT_EQ(symbol_word("ecu_subints_ch2"), 2u);
    // The channels' version steps differ only in the last number, 2 against 0. Channel 2 therefore
    // gets result 4 and message 149, while message 147 comes once for each channel although the
    // program repeats the check every 10 ms.
    EXPECT_EQ(symbol_word("ecu_version_result_ch1"), 0u);
    EXPECT_EQ(symbol_word("ecu_version_result_ch2"), 4u);
    std::vector<std::string> subints;
    for (const std::string& m : messages()) {
        if (m.rfind("20: ", 0) == 0)
            subints.push_back(m);
    }
    // Sub-interrupts raised together are decoded lowest number first, so 5,1,3 is reported as 1,
    // 3, 5. Number 0 comes last because it is raised on its own at 0.25.
    std::vector<std::string> expected = {
        "20: channel 1: sub-interrupt 1", "20: channel 1: sub-interrupt 3",
        "20: channel 1: sub-interrupt 5", "20: channel 2: sub-interrupt 2",
        "20: channel 2: sub-interrupt 6", "20: channel 1: sub-interrupt 0"};
    EXPECT_EQ(subints, expected);
    EXPECT_EQ(count("145: (0x70): zuesquin_connection_check: No connection to ECU!"), 1);
    EXPECT_EQ(count("147: (0x70): zuesquin_ecu_version_check: Tranvex Kit rev. 2.0.b2 detected."),
              2);
    EXPECT_EQ(count("149: (0x70): zuesquin_ecu_version_check: ECU software is not compiled for "
                    "ZuEsquin!"),
              1);
}

// Channel 1's unit has every module, channel 2's only the first injection
// module and restarts the handshake with zeros once it comes on. The unit
// lags at times; at the end it stops reading PWM duties for good.
TEST_F(EcuRunner, ProtocolUnitsAreSetUpAndExchangeSetsUntilTheUnitStopsReading) {
    // Channel 2 stays off until 2.0, which holds the program in its setup long enough for the host
    // command below. The first PWM hold lasts 50 ms, about ten 5 ms cycles and under the 20 misses
    // that end the program; the one at 3.1 is not released and reaches them.
    start({"--ecu-board", "7", "--ecu-record", dir_ + "/unit.txt", "--ecu-script",
           "0 1 on; 0 1 equip 2 1 1 1 3; 0 1 expect 0x30 0,1,0,60,180,1; 0 2 zeros;"
           "0 2 equip 0 1 0 0 0; 2.0 2 on; 2.3 1 hold pwm; 2.35 1 release pwm; 2.4 1 hold adc;"
           "2.5 1 release adc; 2.6 1 hold inj; 2.65 1 release inj; 3.1 1 hold pwm"});
    // While channel 2's unit is not there yet, the host's commands are served:
    // the program keeps what the command wrote as it was when both channels
    // were set up.
    ASSERT_TRUE(wait_for([&] { return symbol_word("ecu_state") >= 2; }, 60.0))
        << ::testing::PrintToString(messages());
    // This is the variable's address on the board, not its value; the command needs it as its
    // destination.
    const std::uint32_t target = *view_.symbol("ecu_host_word");
    std::uint32_t queue = symbol_word("__cfg_CQP");
    std::uint32_t w = word(queue + 8);
    // Records of 24 bytes (six words) follow a 12-byte head. With write index 63 the record lies
    // at queue + 1524 and the index then wraps to 0.
    std::uint32_t rec = queue + 12 + 24 * w;
    const std::uint32_t fields[6] = {7 /* write address */, 0, target, 0, 0x0C0FFEE0, 0};
    for (int i = 0; i < 6; ++i)
        view_.write32(rec + 4 * i, fields[i]);
    // The index moves on only after all six words are written, otherwise the program could take up
    // a half-written command.
    view_.write32(queue + 8, (w + 1) % 64);
    ASSERT_TRUE(wait_for([&] { return word(target) == 0x0C0FFEE0; }, 60.0));
    ASSERT_TRUE(wait_for([&] { return symbol_word("ecu_state") >= 4; }, 60.0));
    // The program copies the host word right after both channels are initialised, so finding the
    // value here proves that the command was carried out during the wait for channel 2.
    EXPECT_EQ(symbol_word("ecu_setup_host_word"), 0x0C0FFEE0u);

    // A second host process finds each channel's subtree for its equipment.
    ASSERT_TRUE(wait_for([&] { return symbol_word("ecu_state") == 5; }, 60.0));
    std::string tree = boardview("--modules");
    std::size_t first = tree.find("5122 TOLMAR at 1. ECU Board Channel ");
    ASSERT_NE(first, std::string::npos) << tree;
    // Searching from first + 1 keeps the same heading from being found again; channel 1's subtree
    // is the text between the two headings, channel 2's the rest.
    std::size_t second = tree.find("5122 TOLMAR at 1. ECU Board Channel ", first + 1);
    ASSERT_NE(second, std::string::npos) << tree;
    std::string ch1 = tree.substr(first, second - first), ch2 = tree.substr(second);
    for (const char* entry :
         {"5143 Cam-/CrankShaft Module Board VS 1.3", "5144 Cam-/CrankShaft Module MACH VS 1.4",
          "5145 Injection Module 1 Board VS 1.5", "5153 Injection Module 2 Board VS",
          "5155 Injection Module 3 Board VS", "5157 I/O-Module Board VS 1.7",
          "5125 VOSK Protocol 1.0", "5138 RAM Size: 256 KByte"})
        EXPECT_NE(ch1.find(entry), std::string::npos) << entry << "\n" << tree;
    EXPECT_NE(ch2.find("5145 Injection Module 1 Board VS 1.5"), std::string::npos) << tree;
    for (const char* entry : {"5143 ", "5153 ", "5157 "})
        EXPECT_EQ(ch2.find(entry), std::string::npos) << entry << "\n" << tree;

    ASSERT_TRUE(wait_for([&] { return count("14: Application terminated.") == 1; }, 120.0));
    EXPECT_EQ(count("4: TOLMAR found on both channels"), 1);
    EXPECT_EQ(count("5: TOLMAR channel 1 running: 12 injection channels, 12 PWM channels"), 1);
    EXPECT_EQ(count("686: ZUTOLMAR: TOLMAR has not read PWM duty cycle parameter for 20 times."),
              1);
    // From 2.0 to the last hold at 3.1 there is room for about 220 cycles of 5 ms, so 40 is a
    // loose lower bound.
    EXPECT_GE(symbol_word("ecu_cycles"), 40u);
    EXPECT_GE(symbol_word("ecu_sets_new"), 40u);
    // The short holds must not show up as bad sets, nor may an injection pattern be refused, since
    // the program counts both here.
    EXPECT_EQ(symbol_word("ecu_sets_bad"), 0u);

    std::vector<std::string> lines = record();
    EXPECT_TRUE(in_order(lines, {"ch2 keyword answered with zeros", "ch2 keyword accepted"}))
        << ::testing::PrintToString(lines);
    // Angles arrive in tenths: the program's 6.0 and 18.0 become 60 and 180, and its interrupt
    // angles up to 540 become 5400. Block 12 is the last channel of three injection modules with
    // four each. At the end the outputs are disabled before real-time mode, and the keyword goes
    // last.
    EXPECT_TRUE(in_order(lines, {"ch1 keyword accepted",
                                 "ch1 command 0x10",
                                 "ch1 command 0x30 block 0 1 0 60 180 1",
                                 "ch1 command 0x40",
                                 "ch1 command 0x50 block 1",
                                 "ch1 command 0x50 block 3",
                                 "ch1 command 0x55 block 12",
                                 "ch1 command 0x120 block 0 4 0 1800 3600 5400",
                                 "ch1 command 0x80",
                                 "ch1 command 0x70 block 12 1250",
                                 "ch1 command 0x100",
                                 "ch1 realtime 1",
                                 "ch1 injenable 1",
                                 "ch1 pwmenable 1",
                                 "ch1 hold pwm",
                                 "ch1 release pwm",
                                 "ch1 hold adc",
                                 "ch1 release adc",
                                 "ch1 hold inj",
                                 "ch1 release inj",
                                 "ch1 hold pwm",
                                 "ch1 injenable 0",
                                 "ch1 pwmenable 0",
                                 "ch1 realtime 0",
                                 "ch1 command 0x110",
                                 "ch1 consumed injection sets",
                                 "ch1 host keyword withdrawn"}))
        << ::testing::PrintToString(lines);
    // Checked apart from the list above, so that the order in which the two channels withdraw
    // their keywords stays open.
    EXPECT_TRUE(in_order(lines, {"ch1 command 0x110", "ch2 host keyword withdrawn"}));
    for (const std::string& l : lines) {
        if (l.rfind("ch1 consumed", 0) == 0) {
            EXPECT_NE(l.find("incomplete 0 out of order 0, PWM sets"), std::string::npos) << l;
            // The line ends with the PWM sets' count; comparing exactly its last 15 characters
            // also rejects a count such as 10.
            EXPECT_EQ(l.substr(l.size() - 15), " out of order 0") << l;
            // Without consumed sets the zero error counts above would prove nothing.
            EXPECT_EQ(l.find("injection sets 0 "), std::string::npos) << l;
        }
    }
}

TEST_F(EcuRunner, AUnitErrorCodeEndsTheProgramWithItsMessage) {
    start({"--ecu-board", "7", "--ecu-record", dir_ + "/unit.txt", "--ecu-script",
           "0 1 on; 0 2 on; 1.0 1 error 272"});
    // Unit error 272, raised at 1.0 while the program is running, must end it with message 718 for
    // channel 1.
    ASSERT_TRUE(wait_for([&] { return count("14: Application terminated.") == 1; }, 120.0));
    EXPECT_EQ(count("718: TOLMAR: No new injection parameters for channel 1 received."), 1);
    EXPECT_TRUE(in_order(record(), {"ch1 command 0x100", "ch1 error 272 acknowledged",
                                    "ch1 host keyword withdrawn"}))
        << ::testing::PrintToString(record());
    // Channel 2 has no error of its own, yet its keyword must be withdrawn too, and only after
    // channel 1's error is acknowledged.
    EXPECT_TRUE(in_order(record(), {"ch1 error 272 acknowledged", "ch2 host keyword withdrawn"}));
}

TEST(EcuRunnerOptions, AWrongScriptIsNamedBeforeTheBoardStarts) {
    // Each case pairs options with the words expected in the refusal and has one flaw: 0x10000 is
    // one above the largest 16-bit number, and equip gets two numbers where the protocol test
    // gives five.
    const std::vector<bsim::testing::RefusedOptions> cases = {
        {{"--ecu-script", "0.1 1 alive"}, "give --ecu-board first"},
        {{"--ecu-board", "7", "--ecu-script", "0.1 3 alive"}, "channel 1 or 2"},
        {{"--ecu-board", "7", "--ecu-script", "0.1 1 sing"}, "unknown action"},
        {{"--ecu-board", "7", "--ecu-script", "0.1 1 subint 0x10000"}, "no 16-bit number"},
        {{"--ecu-board", "7", "--ecu-script", "0.1 1 hold brakes"},
         "hold and release name a block"},
        {{"--ecu-board", "7", "--ecu-script", "0 1 equip 2 1"},
         "unknown action or missing numbers"},
        {{"--ecu-record", "/tmp/x"}, "give --ecu-board first"},
    };
    bsim::testing::expect_refused(ECU_PROGRAM_BIN, cases);
}

} // namespace

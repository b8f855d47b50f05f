// alvor_serial_fwprg started by the board runner with wired UARTs, and this
// test as the host: it waits for the channel tests' results in the
// program's messages, and talks to the on-board UART through the pty the
// runner links, with a script using python3-serial.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x27FF0000;

using bsim::testing::wait_for;

class SerialRunner : public bsim::testing::RunnerTest {
protected:
    SerialRunner() : RunnerTest({SERIAL_PROGRAM_BIN, "ser0", kCfg}) { setup_.stop_politely = true; }
    // The whole text must match, leading number included, so one differing count makes this false.
    // It searches the messages as they stand at the call and does not wait, which is why the tests
    // wait for serial_state 2 first.
    bool posted(const std::string& text) {
        for (const std::string& m : messages()) {
            if (m == text)
                return true;
        }
        return false;
    }
};

TEST_F(SerialRunner, ChannelTestsPassOverTheWires) {
    start({"--serial-board", "5",
           "--serial-board", "6",
           "--serial-rs485", "5:2",
           "--serial-rs485", "5:3",
           "--hil-board",    "2",
           "--hil-board",    "3",
           "--uart-wire",    "onboard,serial:5:1",
           "--uart-wire",    "serial:5:2,serial:5:3",
           "--uart-wire",    "serial:5:4,serial:6:1",
           "--uart-wire",    "hil:2,hil:3"});
    // State 2 means the channel tests are done. An ASSERT stops here on a timeout, as the counters
    // and messages below would still be incomplete.
    ASSERT_TRUE(wait_for([&] { return symbol_word("serial_state") == 2; }, 240.0));
    EXPECT_EQ(symbol_word("serial_tests_run"), 5u);
    EXPECT_EQ(symbol_word("serial_tests_failed"), 0u);
    EXPECT_TRUE(posted("10: wire onboard-serial ch1 115200 Bd: 10240 of 10240 B each way: passed"));
    EXPECT_TRUE(posted("10: RS-485 serial ch2/ch3: 8 of 8 turns, driver off after each: passed"));
    EXPECT_TRUE(posted("10: HIL UARTs RS-422 1 MBd: 8192 of 8192 B each way: passed"));
    // The rate asked for is 115200, the rate reported 111111, which is 1000000 / 9 rounded down
    // and about 3.5 % lower.
    EXPECT_TRUE(posted("10: HIL UARTs RS-422 115200: 111111 Bd, 2048 of 2048 B each way: passed"));
    bool mismatch = false;
    // The text between the rate and the ending is left open, so no exact match is possible: rfind
    // with position 0 pins the start of the message, find accepts the ending anywhere after it.
    for (const std::string& m : messages())
        mismatch = mismatch || (m.rfind("10: rate mismatch 38400 to 115200 Bd: ", 0) == 0 &&
                                m.find("line-status events: passed") != std::string::npos);
    EXPECT_TRUE(mismatch);
}

TEST_F(SerialRunner, AMissingWireFailsTheWireTest) {
    // Without the wire the on-board UART's bytes reach nobody.
    start({"--serial-board", "5"});
    ASSERT_TRUE(wait_for([&] { return symbol_word("serial_state") == 2; }, 240.0));
    EXPECT_EQ(symbol_word("serial_tests_failed"), 2u);
    // A failed test's message begins with 11 where a passed one begins with 10, so the number is
    // part of what is checked.
    EXPECT_TRUE(posted("11: wire onboard-serial ch1 115200 Bd: 0 of 10240 B each way: FAILED"));
}

TEST_F(SerialRunner, TheOnboardUartEchoesLinesThroughItsPty) {
    std::string pty = dir_ + "/ttyS0";
    start({"--uart-pty", "onboard=" + pty});
    // The echo runs only from state 2 on, so the script must not open the pty earlier.
    ASSERT_TRUE(wait_for([&] { return symbol_word("serial_state") == 2; }, 120.0));
    std::string cmd = "/usr/bin/python3 " + std::string(SERIAL_ECHO_SCRIPT) + " " + pty + " 30";
    int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after a
    // normal exit, so a process ended by a signal has to stop the test here.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << "2 means python3-serial is missing";
    // The 30 is the count handed to the script: 30 * 54 gives at least 1620 bytes echoed. Change
    // both together.
    EXPECT_GE(symbol_word("serial_echo_bytes"), 30u * 54);
}

TEST(SerialRunnerOptions, WrongOptionsAreNamedBeforeTheBoardStarts) {
    // Each entry pairs options with the text expected in the refusal. Slot 16 is the first past
    // the range 0 to 15. serial:5:5 comes with a board in slot 5, so the channel is at fault,
    // while serial:5:1 has a valid channel but no board.
    const std::vector<bsim::testing::RefusedOptions> cases = {
        {{"--uart-wire", "onboard,serial:5:1"}, "no board for serial:5:1"},
        {{"--serial-board", "5", "--uart-wire", "onboard,serial:5:5"}, "serial:5:5 is no UART"},
        {{"--uart-wire", "onboard"}, "expected A,B"},
        {{"--uart-wire", "onboard,onboard"}, "cannot be wired to itself"},
        {{"--uart-pty", "hil:3"}, "expected UART=PATH"},
        {{"--serial-board", "16"}, "a slot is 0 to 15"},
        {{"--serial-board", "4", "--hil-board", "4"}, "slot 4 holds two boards"},
        {{"--serial-jumper", "4"}, "no serial board in that slot"},
        {{"--serial-board", "4", "--serial-rs485", "4:0"}, "expected SLOT:CH"},
    };
    bsim::testing::expect_refused(SERIAL_PROGRAM_BIN, cases);
}

} // namespace

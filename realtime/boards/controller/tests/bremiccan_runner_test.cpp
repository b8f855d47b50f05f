// bremiccan_fwprg under the board runner with the CAN slave's flash in a
// file, and fwupdate as the host's update tool: the progress codes with
// their stage names, the program's messages, a command record served during
// the erase, the flash file against the image the program carries (its
// --write-image) with the burn counter counted on; and a debug mode given
// while the start is held, ending in state 256 with the flash untouched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x08000000;
constexpr std::uint32_t kProgress = 0x08200000;
constexpr std::uint32_t kTarget = 0x08200010;

using bsim::testing::read_file;

bool wait_for(const std::function<bool()>& done, double seconds = 120.0) {
    return bsim::testing::wait_for(done, seconds, 2);
}

// A run of a command: its exit status and what it printed.
int run(const std::string& cmd, std::string* out) {
    return bsim::testing::run_command(cmd + " 2>&1", out);
}

class BremicCanRunner : public bsim::testing::RunnerTest {
protected:
    BremicCanRunner() : RunnerTest({BREMICCAN_PROGRAM_BIN, "bcan1", kCfg}) {
        setup_.log = true;
        setup_.poll_ms = 2;
        setup_.open_seconds = 120;
    }
    void SetUp() override {
        RunnerTest::SetUp();
        flash_ = dir_ + "/can_flash.bin";
        setup_.args = {"--can-flash", flash_};
        // An erased flash whose burn counter reads 4 (low word first, each
        // word low byte first).
        std::string f(0x80000, '\xFF');
        f[0x7FFF0] = 4, f[0x7FFF1] = 0, f[0x7FFF2] = 0, f[0x7FFF3] = 0;
        std::ofstream(flash_, std::ios::binary) << f;
    }
    std::string fwupdate_command(const std::string& extra) {
        return std::string(FWUPDATE_BIN) + " --board bcan1 --directory " + dir_ +
               " --timeout 300 " + extra;
    }
    // One command record (code 7: write a word) into the host command queue.
    void send_write(std::uint32_t addr, std::uint32_t value) {
        std::uint32_t q = symbol_word("__cfg_CQP");
        std::uint32_t w = word(q + 8);
        const std::uint32_t rec[6] = {7, 0, addr, 0, value, 0};
        for (int i = 0; i < 6; ++i)
            view_.write32(q + 12 + 24 * w + 4 * i, rec[i]);
        view_.write32(q + 8, (w + 1) % 64); // the record is complete before the index moves
    }
    // The program's messages with their sources.
    std::vector<std::string> messages() { return RunnerTest::messages(16, true); }

    std::string flash_;
};

// The progress lines of fwupdate's output, in their order.
std::string progress_lines(const std::string& out) {
    std::string steps, line;
    for (char c : out) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind("progress ", 0) == 0)
            steps += line + '\n';
        line.clear();
    }
    return steps;
}

TEST_F(BremicCanRunner, FwupdateProgramsTheSlaveAndCountsTheBurn) {
    // Each erase stage takes 0.3 s, so the host has time to send a command.
    start({"--can-erase-time", "0.3"});
    std::string out;
    std::thread host([&] { run(fwupdate_command(""), &out); });
    bool during_erase = wait_for([&] { return word(kProgress) == 3; });
    if (during_erase) {
        send_write(kTarget, 0x5E4DE4A5);
        during_erase =
            wait_for([&] { return word(kTarget) == 0x5E4DE4A5u; }, 30.0) && word(kProgress) == 3;
    }
    host.join();
    EXPECT_TRUE(during_erase) << "a command record sent during the erase was not served in it";
    // The steps in the board's order; where a state line falls among them
    // depends on when the host looked.
    const std::string steps = progress_lines(out);
    EXPECT_NE(steps.find("progress 1: update started\nprogress 2: burn counter read, writing "
                         "begins\nprogress 3: erasing started\n"),
              std::string::npos)
        << out;
    EXPECT_NE(steps.find("progress 8: verify ok\nprogress 9: update finished\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("state 2\nupdate done"), std::string::npos) << out;
    EXPECT_EQ(symbol_word("hwm_fw_appl_state"), 2u);
    EXPECT_EQ(word(kProgress), 9u);
    const std::vector<std::string> want = {
        "2047/100: CANBremic firmware update started.",
        "2047/102: Writing of flash.",
        "2047/103: Erasing started.",
        "2047/104: Erasing finished.",
        "2047/105: Flash programming started.",
        "2047/106: Flash programming finished.",
        "2047/107: Verify started.",
        "2047/108: Verify ok.",
        "2047/109: CANBremic firmware update finished.",
        "2047/109: CANBremic firmware 2.3 has been programmed successfully.",
        "2047/109: Flash has been programmed 5 time(s).",
    };
    EXPECT_EQ(messages(), want);
    // Still serving the host after the update.
    send_write(kTarget + 4, 0xD0E);
    EXPECT_TRUE(wait_for([&] { return word(kTarget + 4) == 0xD0Eu; }, 30.0));
    stop();

    std::string image = dir_ + "/image.bin", inspect;
    ASSERT_EQ(run(std::string(BREMICCAN_PROGRAM_BIN) + " --write-image " + image, &inspect), 0)
        << inspect;
    EXPECT_EQ(run(std::string(FWUPDATE_BIN) + " --inspect-flash " + flash_ + " --expect " + image,
                  &inspect),
              0)
        << inspect;
    EXPECT_NE(inspect.find("burn count 5\nflash equals the image"), std::string::npos) << inspect;
    // The counter as the slave holds it: 5, then 0, each word low byte first.
    std::string flash = read_file(flash_);
    ASSERT_EQ(flash.size(), 0x80000u);
    EXPECT_EQ(flash.substr(0x7FFF0, 4), std::string("\x05\x00\x00\x00", 4));
}

TEST_F(BremicCanRunner, DebugModeWrittenWhileTheStartIsHeld) {
    struct Case {
        std::uint32_t mode;
        const char* error;
        bool erased;
    } cases[] = {
        {1, "2047/201: Flashloader timeout: Slave not responding.", false},
        {2, "2047/204: Flashloader: Write error.", true},
    };
    for (const Case& c : cases) {
        start({"--host-ack"});
        std::string out;
        EXPECT_EQ(run(fwupdate_command("--debug-mode " + std::to_string(c.mode)), &out), 1) << out;
        EXPECT_NE(out.find("debug mode " + std::to_string(c.mode) +
                           " written\nacknowledged boot state 8\n"
                           "acknowledged boot state 0x0B or 0x0A\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("state 256\nupdate failed"), std::string::npos) << out;
        std::vector<std::string> m = messages();
        ASSERT_GE(m.size(), 2u);
        EXPECT_EQ(m[m.size() - 2], c.error);
        EXPECT_EQ(m.back(), "2047/300: CANBremic firmware update failed.");
        stop();
        // Debug mode 1 leaves the flash untouched; 2 erases it after the run.
        std::string flash = read_file(flash_);
        ASSERT_EQ(flash.size(), 0x80000u);
        EXPECT_EQ(flash[0x7FFF0], c.erased ? '\xFF' : '\x04') << c.mode;
    }
}

TEST_F(BremicCanRunner, DebugModeNeedsAHeldStart) {
    start({});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") != 0; }));
    std::string out;
    EXPECT_EQ(run(fwupdate_command("--debug-mode 1"), &out), 2) << out;
    EXPECT_NE(out.find("start it with --host-ack"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(run(fwupdate_command("--slot 2"), &out), 2) << out;
    EXPECT_NE(out.find("takes no destination"), std::string::npos) << out;
}

} // namespace

// The update program started by the board runner, with a simulated HIL
// board in slot 6, and this test as the host: it sees the waiting state, names
// the board, follows the progress words while the board keeps answering,
// reads the program's messages and the version tree from board memory, and
// after the board is stopped compares the slave's flash with the image.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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

constexpr std::uint32_t kCfg = 0x27FF0000;
constexpr std::uint32_t kProgress = 0x27FF2200;
constexpr std::uint32_t kDest = 0x08000000 + 6 * 0x00800000;
constexpr unsigned kHeartbeat = 11;

using bsim::testing::read_file;

bool wait_for(const std::function<bool()>& done, double seconds = 60.0) {
    return bsim::testing::wait_for(done, seconds, 2);
}

class HilCanRunner : public bsim::testing::RunnerTest {
protected:
    HilCanRunner() : RunnerTest({HILCAN_PROGRAM_BIN, "hil0", kCfg}) {
        setup_.args = {"--hil-board", "6"};
        setup_.poll_ms = 2;
    }
    // Entries of the version tree's linear chain: id and name, status and version.
    struct Entry {
        std::int32_t id;
        std::string name;
        std::uint32_t status, version, block;
    };
    std::vector<Entry> modules() {
        std::vector<Entry> out;
        std::uint32_t offs = symbol_word("__cfg_vcm_first_entry");
        while (offs != 0 && out.size() < 200) {
            std::uint32_t e = kCfg + offs;
            std::uint32_t block = word(e + 40);
            out.push_back({static_cast<std::int32_t>(word(e)), view_.read_string(e + 56, 32),
                           word(e + 4), word(e + 8), block ? kCfg + block : 0});
            offs = word(e + 32);
        }
        return out;
    }
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v) {
        if (x == s)
            return true;
    }
    return false;
}
} // namespace

TEST_F(HilCanRunner, UpdatesTheSlaveWhileServingTheHost) {
    std::string flash = dir_ + "/flash.bin";
    start({"--hil-flash", flash});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 1; }));
    EXPECT_EQ(word(kProgress), 1u);
    view_.write32(*view_.symbol("hwm_fw_dest_addr"), kDest);

    std::vector<std::uint32_t> steps;
    std::uint32_t beats = 0, last_beat = view_.control_word(kHeartbeat);
    ASSERT_TRUE(wait_for([&] {
        std::uint32_t step = word(kProgress + 4 * 21);
        if (step != 0 && (steps.empty() || steps.back() != step))
            steps.push_back(step);
        std::uint32_t beat = view_.control_word(kHeartbeat);
        beats += beat != last_beat;
        last_beat = beat;
        return symbol_word("hwm_fw_appl_state") == 2;
    }));
    EXPECT_EQ(word(kProgress), 2u);
    // Polling sees most steps; the write record holds every one, in order.
    EXPECT_GE(steps.size(), 5u);
    std::vector<std::uint32_t> recorded;
    for (auto [addr, value] : view_.write_record()) {
        if (addr == kProgress + 4 * 21)
            recorded.push_back(value);
    }
    EXPECT_EQ(recorded, (std::vector<std::uint32_t>{16, 18, 19, 20, 21, 22, 23, 24, 25}));
    EXPECT_GT(beats, 100u); // the board went on answering the host throughout

    std::vector<std::string> m = messages();
    EXPECT_TRUE(contains(m, "500: Firmware update application started.")) << m.size();
    EXPECT_TRUE(contains(m, "501: Flash update started at base address 0xB000000 ."));
    EXPECT_TRUE(contains(m, "502: Burn Count: 8"));
    EXPECT_TRUE(contains(m, "502: CANDorvel Firmware burned at base address 0xB000000 ."));
    bool rewritten = false;
    for (const Entry& e : modules()) {
        if (e.id == 13057 && e.block != 0 && word(e.block + 4) == kDest) {
            rewritten = e.status == 1 && e.version == 0x0102000Fu && word(e.block + 8) == 8 &&
                        e.name == "ZuDorvel CAN slave firmware";
        }
    }
    EXPECT_TRUE(rewritten);
    stop();

    std::string got = read_file(flash), want = read_file(HILCAN_IMAGE_SEG1);
    ASSERT_EQ(got.size(), 0x40000u);
    ASSERT_EQ(want.size(), 0x10000u);
    EXPECT_TRUE(got.compare(0, 0x10000, want) == 0) << "flash segment 1 differs from the image";
    std::size_t vb = 3 * 0x10000 + 0xFFC0;
    EXPECT_EQ(static_cast<unsigned char>(got[vb + 2 * 24 + 1]), 8); // burn count, low byte
}

// The slave's loader leaves every status read of the erase unanswered: each
// read times out, reads 0 and so completes its sector's erase; the blank
// check and the verify find the flash right and the update ends in state 2.
TEST_F(HilCanRunner, UnansweredStatusReadsDuringTheEraseEndInState2) {
    std::string flash = dir_ + "/flash.bin";
    start({"--hil-flash", flash, "--hil-fault", "status-timeout"});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 1; }));
    view_.write32(*view_.symbol("hwm_fw_dest_addr"), kDest);
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 2; }, 120.0));
    EXPECT_EQ(word(kProgress + 4 * 21), 25u);
    std::vector<std::string> m = messages();
    EXPECT_TRUE(contains(m, "0: Timeout: zudorvel_can_flash_strd."));
    EXPECT_TRUE(contains(m, "105: Firmware burned, verify ok."));
    stop();
    std::string got = read_file(flash), want = read_file(HILCAN_IMAGE_SEG1);
    ASSERT_EQ(got.size(), 0x40000u);
    EXPECT_TRUE(got.compare(0, 0x10000, want) == 0) << "flash segment 1 differs from the image";
}

TEST_F(HilCanRunner, FailedUpdateEndsInState256AndKeepsServing) {
    start({"--hil-fault", "no-answer"});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 1; }));
    view_.write32(*view_.symbol("hwm_fw_dest_addr"), kDest);
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 0x100; }));
    EXPECT_EQ(word(kProgress), 0x100u);
    std::vector<std::string> m = messages();
    EXPECT_TRUE(contains(m, "0: Timeout: zudorvel_can_flash_read."));
    EXPECT_TRUE(contains(m, "503: Update error: Writing of firmware failed at base address "
                            "0xB000000 ."));
    std::uint32_t beat = view_.control_word(kHeartbeat);
    EXPECT_TRUE(wait_for([&] { return view_.control_word(kHeartbeat) > beat + 10; }, 5.0));
    stop();
}

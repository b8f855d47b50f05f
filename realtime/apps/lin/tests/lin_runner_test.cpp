// alvor_galdir_fwprg under the board runner with a LIN board in slot 4, and
// fwupdate as the host's update tool: the states, the program's messages in
// order, and after the board is stopped the slave's flash file against the
// images the program carries.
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

constexpr std::uint32_t kCfg = 0x27FF0000;

using bsim::testing::read_file;
using bsim::testing::wait_for;

class LinRunner : public bsim::testing::RunnerTest {
protected:
    LinRunner() : RunnerTest({LIN_PROGRAM_BIN, "lin0", kCfg}) { setup_.log = true; }
    // fwupdate as the host: its exit status and what it printed.
    int fwupdate(const std::string& slot, std::string* out) {
        return bsim::testing::run_command(std::string(FWUPDATE_BIN) + " --board lin0 --directory " +
                                              dir_ + " --slot " + slot + " --timeout 120 2>&1",
                                          out);
    }
    // Messages as "source/number: text".
    std::vector<std::string> messages() { return RunnerTest::messages(64, true); }
    // True when the lines appear in this order among the messages.
    bool in_order(const std::vector<std::string>& lines) {
        std::vector<std::string> all = messages();
        std::size_t at = 0;
        for (const std::string& l : lines) {
            while (at < all.size() && all[at] != l)
                ++at;
            if (at == all.size())
                return false;
        }
        return true;
    }
};
} // namespace

TEST_F(LinRunner, FwupdateProgramsFirmwareAndBios) {
    std::string flash = dir_ + "/lin_flash.bin";
    start({"--lin-board", "4", "--lin-flash", flash});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 1; }));
    std::string out;
    EXPECT_EQ(fwupdate("4", &out), 0) << out;
    EXPECT_EQ(symbol_word("hwm_fw_appl_state"), 2u);
    EXPECT_TRUE(in_order({"0/0: --- ZuGaldir Slave PPC Flash Programmer ---",
                          "0/0: ZuGaldir Firmware update started at Kelb bus address 0x40.",
                          "0/0: Erase flash...", "0/0: Update firmware...", "0/0: ...done!",
                          "0/0: Firmware was programmed!"}));
    // The board keeps serving the host after the update.
    std::uint32_t beat = view_.control_word(11);
    EXPECT_TRUE(wait_for([&] { return view_.control_word(11) > beat + 10; }, 5.0));
    stop();

    std::string got = read_file(flash);
    std::string fw = read_file(std::string(LIN_IMAGE_DIR) + "/firmware.bin");
    std::string bios = read_file(std::string(LIN_IMAGE_DIR) + "/bios.bin");
    ASSERT_EQ(got.size(), 4u * (0x40000 + 0x8000));
    EXPECT_EQ(got.compare(0, fw.size(), fw), 0) << "the firmware differs";
    const std::size_t b = 4 * 0x40000;
    EXPECT_EQ(got.compare(b, 4 * 277, bios, 0, 4 * 277), 0) << "the BIOS differs";
    EXPECT_EQ(got.compare(b + 4 * 0x7FFF, 4, bios, 4 * 0x7FFF, 4), 0) << "the last word differs";
}

// The board serves the host's command queue during the update: a command
// record written right after the destination (a write of a word) is done
// while the state still says "working", and the update ends well.
TEST_F(LinRunner, CommandRecordSentMidUpdateIsExecuted) {
    start({"--lin-board", "4"});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 1; }));
    const std::uint32_t dest = *view_.symbol("hwm_fw_dest_addr");
    view_.write32(dest, 0x08000000 + 4 * 0x00800000);
    // The program has taken the destination once it names the board: a
    // record done before that would overwrite it.
    ASSERT_TRUE(wait_for([&] {
        return in_order({"0/0: ZuGaldir Firmware update started at Kelb bus address 0x40."});
    }));
    // One record into the command queue (__cfg_CQP): a 32-bit write of the
    // destination word, which the program has read already.
    std::uint32_t queue = symbol_word("__cfg_CQP");
    std::uint32_t w = word(queue + 8);
    std::uint32_t rec = queue + 12 + 24 * w;
    const std::uint32_t fields[6] = {7 /* write address */, 0, dest, 0, 0x0C0FFEE0, 0};
    for (int i = 0; i < 6; ++i)
        view_.write32(rec + 4 * i, fields[i]);
    view_.write32(queue + 8, (w + 1) % 64);
    std::uint32_t state_then = 0;
    ASSERT_TRUE(wait_for([&] {
        state_then = symbol_word("hwm_fw_appl_state");
        return word(dest) == 0x0C0FFEE0;
    }));
    EXPECT_EQ(state_then, 1u);
    // The program moves its read index on after it has done the record.
    EXPECT_TRUE(wait_for([&] { return word(queue + 4) == (w + 1) % 64; }))
        << "the queue was not read";
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 2; }));
    stop();
}

// A stuck dual-port bit fails the flash programmer's verify: the exit
// handler reports 256 and the board keeps serving. (The 20 s time-outs are
// covered by the in-process tests; under qemu they take minutes.)
TEST_F(LinRunner, VerifyFailureEndsInState256) {
    start({"--lin-board", "4", "--lin-fault", "stuck-bit:6010"});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 1; }));
    std::string out;
    EXPECT_EQ(fwupdate("4", &out), 1) << out;
    EXPECT_EQ(symbol_word("hwm_fw_appl_state"), 0x100u);
    EXPECT_TRUE(in_order({"0/0: ZuGaldir Firmware update started at Kelb bus address 0x40.",
                          "0/0: Load_flash_programmer(): Verify of written data failed! "}));
    std::uint32_t beat = view_.control_word(11);
    EXPECT_TRUE(wait_for([&] { return view_.control_word(11) > beat + 10; }, 5.0));
    stop();
}

TEST_F(LinRunner, WrongSlotIsNoBoard) {
    start({"--lin-board", "4"});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 1; }));
    std::string out;
    EXPECT_EQ(fwupdate("5", &out), 1) << out;
    EXPECT_TRUE(in_order({"5/100: Update error: Board not present at Kelb bus address 0x50!"}));
    stop();
}

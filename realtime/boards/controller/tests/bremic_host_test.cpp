// The controller board seen from host processes: the board runner starts the
// test program with the host's acknowledges left to the host (--host-ack);
// boardview gives them; the host then reads the configuration section at
// the place the host tools use for board type 8 (check word, version-table
// header), the messages, the version tree, both event-log buffers and the
// slaves' revision words, and has command records executed; after the
// program's end the exit handler keeps serving.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "boardhost.h"
#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x08000000;

using bsim::testing::run_output;
using bsim::testing::wait_for;

class BremicHost : public bsim::testing::RunnerTest {
protected:
    BremicHost() : RunnerTest({PROGRAM_BIN, "bremic1", kCfg}) {
        setup_.boards_env = true;
        setup_.checked = true;
    }
    std::string view(const std::string& actions) {
        return run_output(std::string(BOARDVIEW_BIN) + " --timeout 60 --directory " + dir_ +
                          " bremic1 " + actions + " 2>&1");
    }
    // One command record into the host command queue, as the host's
    // interface library queues it.
    void send(std::int32_t command, std::int32_t adr, std::int32_t outp, std::int32_t val) {
        std::uint32_t q = word(sym("__cfg_CQP"));
        std::uint32_t w = word(q + 8);
        std::uint32_t rec = q + 12 + 24 * w;
        const std::int32_t words[6] = {command, 0, adr, 0, outp, val};
        for (int i = 0; i < 6; ++i)
            view_.write32(rec + 4 * i, static_cast<std::uint32_t>(words[i]));
        view_.write32(q + 8, (w + 1) % 64); // the record is complete before the index moves
    }
};

TEST_F(BremicHost, StartsOnTheHostsAcknowledgesAndServesIt) {
    start({"--host-ack"});
    // Held at 8 until the host acknowledges.
    ASSERT_TRUE(wait_for([&] { return word(sym("__cfg_comm_flag")) == 8; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(word(sym("__cfg_comm_flag")), 8u);
    // While the start is held: a background loop of 60 board seconds (60.0
    // as a big-endian double), which the test ends itself.
    view_.write32(sym("testprg_run_time"), 0x404E0000u);
    view_.write32(sym("testprg_run_time") + 4, 0);
    EXPECT_NE(view("--ack-start").find("acknowledged boot state 0x0B or 0x0A"), std::string::npos);
    ASSERT_TRUE(wait_for([&] { return word(sym("testprg_state")) == 1; }));

    // The section where the host tools look for board type 8.
    EXPECT_EQ(view_.board_type(), 8u);
    EXPECT_EQ(sym("__cfg_comm_flag"), kCfg + 64);
    EXPECT_GT(word(kCfg), 0x1FFFFu);                 // the check word
    EXPECT_EQ(word(kCfg + 0x290 + 16), 0xA56BDCE7u); // the version table's valid word
    EXPECT_EQ(word(sym("__cfg_slave_dsp_zu_fwrev")), 0x0102u);
    EXPECT_EQ(word(sym("__cfg_slave_dsp_usr_fwrev") + 8), 0x0003u);
    EXPECT_EQ(word(sym("__cfg_slave_mc_zu_fwrev")), 0x0210u);

    boardhost::MessageBuffer mb;
    std::string error;
    ASSERT_TRUE(boardhost::read_messages(view_, &mb, &error)) << error;
    EXPECT_EQ(mb.length, 16u);
    ASSERT_FALSE(mb.messages.empty());
    EXPECT_EQ(mb.messages[0].main_module, 0x82u);
    std::vector<boardhost::Module> modules;
    ASSERT_TRUE(boardhost::read_modules(view_, &modules, &error)) << error;
    bool root = false, messages = false;
    std::uint32_t elog_block = 0;
    for (const auto& m : modules) {
        root = root || (m.id == 4356 && m.name == "TessalBremic" && m.depth == 0);
        messages = messages || (m.id == 4369 && m.version == "1.2.1" && m.depth == 1);
        if (m.id == 4377)
            elog_block = kCfg + m.memory_offset;
    }
    EXPECT_TRUE(root);
    EXPECT_TRUE(messages);
    ASSERT_NE(elog_block, 0u);
    // Both event-log buffers lie in global memory, where the host reads them.
    for (int b = 0; b < 2; ++b) {
        std::uint32_t buffer = word(elog_block + 32 + 4 * b);
        EXPECT_GE(buffer, 0x08010000u);
        EXPECT_LE(buffer + 3584, 0x08200000u);
        EXPECT_EQ(word(buffer + 24), 0xFFFFFFFFu); // a fresh entry never looks complete
    }

    // Command records: a write, the time stamp, and code 31 that does nothing.
    std::uint32_t target = 0x08200010;
    send(31, 0, 0, 0);
    send(7, static_cast<std::int32_t>(target), 0x1234ABCD, 0);
    send(32, 0, static_cast<std::int32_t>(target + 8), 0);
    EXPECT_TRUE(wait_for([&] { return word(target) == 0x1234ABCDu; }));
    EXPECT_TRUE(wait_for([&] { return word(target + 8) != 0 || word(target + 12) != 0; }));

    // After the end the exit handler keeps serving.
    view_.write32(sym("testprg_end_request"), 1);
    ASSERT_TRUE(wait_for([&] { return word(sym("__cfg_data_cache_flushed")) == 1; }));
    send(7, static_cast<std::int32_t>(target), 0x0BADF00D, 0);
    EXPECT_TRUE(wait_for([&] { return word(target) == 0x0BADF00Du; }));
    std::string out = view("--messages --boot-states");
    EXPECT_NE(out.find("Application terminated."), std::string::npos) << out;
    EXPECT_NE(out.find("0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09 0x0A 0x0B"), std::string::npos)
        << out;
}

TEST_F(BremicHost, AckStartRefusesOtherBoardTypesAndTimesOut) {
    start({"--host-ack", "--slave-silent", "both"});
    std::string out = run_output(std::string(BOARDVIEW_BIN) + " --timeout 1 --directory " + dir_ +
                                 " bremic1 --ack-start --ack-start 2>&1");
    // The first acknowledges pass; the second call finds the start past 8.
    EXPECT_NE(out.find("acknowledged boot state 8"), std::string::npos) << out;
    EXPECT_NE(out.find("did not reach boot state 8"), std::string::npos) << out;
}

} // namespace

// sarnic's board link against a board program running on the board simulator
// in another process: found in the board directory, its application seen as
// running, its map file read, its memory written and read in every width while
// the program works on it, and a host interrupt served.
#include "Zucoml32.h"
#include "alvor/alvor_boot.h"
#include "bigendian.h"
#include "board.h"
#include "commands/arg_helpers.h"
#include "commands/sarnic_print.h"
#include "cpu.h"
#include "link/board_link.h"
#include "symbols.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

bsim::BoardVariable<bsim::be_u32> sarnic_in("sarnic_in");
bsim::BoardVariable<bsim::be_u32> sarnic_out("sarnic_out");
bsim::BoardVariable<bsim::be_f64> sarnic_gain("sarnic_gain", 2.5);
bsim::BoardVariable<bsim::be_u16> sarnic_half("sarnic_half", static_cast<std::uint16_t>(0xBEEF));

// The board program: marks the application started as the start-up code
// does, then doubles whatever the host writes into sarnic_in.
int board_main() {
    *bsim::board_ptr<bsim::be_u32>(0x27FF0000) = 0x29u;
    for (;;) {
        sarnic_out = static_cast<std::uint32_t>(sarnic_in) * 2u;
        bsim::poll();
    }
}

bool wait_for(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST(SimulatedBoard, SarnicReachesARunningBoardProgram) {
    const char* lib = std::getenv("SARNIC_LIB_DIR");
    if (!lib)
        GTEST_SKIP() << "SARNIC_LIB_DIR not set; run through ctest";
    char tmpl[] = "/tmp/sarnic_simboard_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    ::setenv("KORVANT_BOARDS", dir.c_str(), 1);
    ::setenv("KORVANT_REGISTRY", (dir + "/registry").c_str(), 1);
    ::setenv("KORVANT_MODULE_PATH", lib, 1);

    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bsim::alvor::AlvorProfile profile;
        bsim::BoardConfig config;
        config.identity = {"ds2001", 10, 77};
        config.program_name = "sarnic_demo";
        config.directory = dir;
        config.clocks.paced = true;
        config.clocks.time_limit_s = 60;
        bsim::RunResult r = bsim::run_board(config, profile, board_main);
        ::_exit(r.reason == bsim::BoardStop::Stopped ? 0 : 10 + r.reason);
    }

    sarnic_set_sinks([](const char*) {}, nullptr);
    ASSERT_EQ(link_load_library(), 1);
    ASSERT_EQ(link_register_host_app("Sarnic"), 0);
    std::int32_t board = -1;
    std::uint32_t running = 0;
    EXPECT_TRUE(wait_for([&] {
        return link_find_board("ds2001", &board) == 0 &&
               link_is_appl_running(board, &running) == 0 && running == 1;
    }));
    std::uint32_t type = 0;
    ASSERT_EQ(link_get_board_type(board, &type), 0);
    EXPECT_EQ(type & 0xFFFF, 10u);

    char path[256] = {}, stamp[16] = {};
    ASSERT_EQ(link_get_appl_info(board, path, stamp), 0);
    const std::string map = map_path_from_application(path);
    EXPECT_EQ(map, dir + "/ds2001/sarnic_demo.map");
    VAR_AddrTable* table = nullptr;
    ASSERT_EQ(VAR_init_addr_table(map.c_str(), &table), 0) << VAR_get_last_error();
    std::uint32_t in = 0, out = 0, gain = 0, half = 0;
    ASSERT_EQ(VAR_get_addr("sarnic_in", &in, table), 0);
    ASSERT_EQ(VAR_get_addr("sarnic_out", &out, table), 0);
    ASSERT_EQ(VAR_get_addr("sarnic_gain", &gain, table), 0);
    ASSERT_EQ(VAR_get_addr("sarnic_half", &half, table), 0);
    VAR_dispose_addr_table(table);

    ASSERT_EQ(link_lock_board(board), 0);
    ASSERT_EQ(link_write_word(board, in, 21), 0);
    link_unlock_board(board);
    std::uint32_t doubled = 0;
    EXPECT_TRUE(wait_for([&] {
        return link_read_word(board, out, &doubled) == 0 && doubled == 42;
    })) << doubled;

    std::uint64_t bits = 0;
    ASSERT_EQ(link_read_block64(board, gain, 1, &bits), 0);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    EXPECT_EQ(value, 2.5);
    std::uint16_t h = 0;
    ASSERT_EQ(link_read_block16(board, half, 1, &h), 0);
    EXPECT_EQ(h, 0xBEEF);
    // The same word through the bus view.
    std::uint32_t via_bus = 0;
    ASSERT_EQ(link_read_word(board, out | 0x20000000u, &via_bus), 0);
    EXPECT_EQ(via_bus, 42u);

    ASSERT_EQ(link_interrupt_board(board), 0);
    std::uint32_t pending = 1;
    EXPECT_TRUE(
        wait_for([&] { return link_get_interrupt_state(board, &pending) == 0 && pending == 0; }));

    // Ask the board process to end its run.
    int fd = ::open((dir + "/ds2001/control").c_str(), O_WRONLY);
    const unsigned char stop[4] = {0, 0, 0, 1};
    EXPECT_EQ(::pwrite(fd, stop, 4, 5 * 4), 4);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    link_unregister_host_app();
    link_free_library();
    sarnic_set_sinks(nullptr, nullptr);
    std::filesystem::remove_all(dir);
}

// sarnic's board link against a board program running on the board simulator
// in another process: found in the board directory, its application seen as
// running, its map file read, its memory written and read in every width while
// the program works on it, and a host interrupt served.
#include "Zucoml32.h"
#include "alvor/alvor_boot.h"
#include "bigendian.h"
#include "board.h"
#include "commands/arg_helpers.h"
#include "commands/sarnic_errors.h"
#include "commands/sarnic_print.h"
#include "cpu.h"
#include "link/board_link.h"
#include "link/cmd_server.h"
#include "link/vcm_table.h"
#include "sim_cmd_server.h"
#include "symbols.h"
#include "variables/xfer.h"
#include "win32/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

bsim::BoardVariable<bsim::be_u32> sarnic_in("sarnic_in");
bsim::BoardVariable<bsim::be_u32> sarnic_out("sarnic_out");
// The program does not change sarnic_gain or sarnic_half, so a test can rely on these start values
// until it writes them itself.
bsim::BoardVariable<bsim::be_f64> sarnic_gain("sarnic_gain", 2.5);
bsim::BoardVariable<bsim::be_u16> sarnic_half("sarnic_half", static_cast<std::uint16_t>(0xBEEF));

// fork copies this flag into the board process, so its value at the time of start_board counts and
// later changes in the test do not reach a running board.
bool serving = true;

// The board program: marks the application started as the start-up code
// does, serves the command queue (unless told to stay deaf), and doubles
// whatever the host writes into sarnic_in.
int board_main() {
    // The command server is set up before the started mark, because the host takes the mark as
    // leave to use the queue.
    sarnic_test::cmd_server_init();
    *bsim::board_ptr<bsim::be_u32>(0x27FF0000) = 0x29u;
    // The loop has no exit of its own: the run ends through the simulator, on the stop word or the
    // time limit.
    for (;;) {
        if (serving)
            sarnic_test::cmd_server_step();
        sarnic_out = static_cast<std::uint32_t>(sarnic_in) * 2u;
        bsim::poll();
    }
}

// Zero-length sleeps of the acknowledge wait move time on by 10 ms each, so a
// silent board times out at once.
class FastClock : public korvant::Clock {
public:
    ULONGLONG NowMicroseconds() override { return now; }
    void SleepMilliseconds(DWORD) override {
        ++polls;
        now += 10000;
    }
    ULONGLONG now = 0;
    int polls = 0;
};

// Starts a board process publishing `name` in dir.
pid_t start_board(const std::string& dir, const char* name) {
    // Empties the output buffers before the fork, so that the child does not hold a second copy of
    // text still waiting to be written.
    std::fflush(nullptr);
    // The parent returns with the child's pid, or -1 on failure. The child stays below and leaves
    // through _exit, so it never goes on with the tests or runs the parent's exit handlers.
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    bsim::alvor::AlvorProfile profile;
    bsim::BoardConfig config;
    config.identity = {name, 10, 77};
    config.program_name = "sarnic_demo";
    config.directory = dir;
    config.clocks.paced = true;
    // Ends a board that is left without a stop request, for example when the test process dies.
    config.clocks.time_limit_s = 60;
    bsim::RunResult r = bsim::run_board(config, profile, board_main);
    ::_exit(r.reason == bsim::BoardStop::Stopped ? 0 : 10 + r.reason);
}

// Asks the board process to end its run and waits for it.
int stop_board(const std::string& dir, const char* name, pid_t pid) {
    // The stop request is word 5 of the control file, at byte 5 * 4 = 20, stored high byte first.
    // If the file cannot be opened, waitpid lasts until the board reaches its time limit.
    int fd = ::open((dir + "/" + name + "/control").c_str(), O_WRONLY);
    const unsigned char stop[4] = {0, 0, 0, 1};
    if (fd >= 0) {
        (void)!::pwrite(fd, stop, 4, 5 * 4);
        ::close(fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Tries every 5 ms for up to 20 s of real time. It uses the steady clock and not korvant::Clock,
// so a FastClock in place does not shorten it.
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

// Runs a board in a child process for each test and looks up its variables through the map file.
// The directory variables are set before the fork, so both processes use the same folder.
class SimulatedBoard : public ::testing::Test {
protected:
    void SetUp() override {
        const char* lib = std::getenv("SARNIC_LIB_DIR");
        if (!lib)
            GTEST_SKIP() << "SARNIC_LIB_DIR not set; run through ctest";
        char tmpl[] = "/tmp/sarnic_simboard_XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("KORVANT_BOARDS", dir.c_str(), 1);
        ::setenv("KORVANT_REGISTRY", (dir + "/registry").c_str(), 1);
        ::setenv("KORVANT_MODULE_PATH", lib, 1);
        pid = start_board(dir, "alvor1");
        ASSERT_GT(pid, 0);
        sarnic_set_sinks([](const char*) {}, nullptr);
        ASSERT_EQ(link_load_library(), 1);
        ASSERT_EQ(link_register_host_app("Sarnic"), 0);
        std::uint32_t running = 0;
        // The board needs time to publish itself, so finding it is retried as well; the running
        // state is asked for only once the index is known.
        ASSERT_TRUE(wait_for([&] {
            return link_find_board("alvor1", &board) == 0 &&
                   link_is_appl_running(board, &running) == 0 && running == 1;
        }));
        char path[256] = {}, stamp[16] = {};
        ASSERT_EQ(link_get_appl_info(board, path, stamp), 0);
        map = map_path_from_application(path);
        VAR_AddrTable* table = nullptr;
        ASSERT_EQ(VAR_init_addr_table(map.c_str(), &table), 0) << VAR_get_last_error();
        ASSERT_EQ(VAR_get_addr("sarnic_in", &in, table), 0);
        ASSERT_EQ(VAR_get_addr("sarnic_out", &out, table), 0);
        ASSERT_EQ(VAR_get_addr("sarnic_gain", &gain, table), 0);
        ASSERT_EQ(VAR_get_addr("sarnic_half", &half, table), 0);
        // Takes the queue addresses from the same table, so it has to come before the table is
        // disposed of; the variable addresses are already copied into the members.
        ASSERT_EQ(link_find_cmd_server(table), 0);
        VAR_dispose_addr_table(table);
    }
    void TearDown() override {
        // pid stays -1 when SetUp skipped. The status is 0 only if the run ended as Stopped, so a
        // board that ran into its time limit fails the test here.
        if (pid > 0) {
            int status = stop_board(dir, "alvor1", pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        link_clear_cmd_server();
        link_unregister_host_app();
        link_free_library();
        sarnic_set_sinks(nullptr, nullptr);
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    std::string dir, map;
    pid_t pid = -1;
    std::int32_t board = -1;
    std::uint32_t in = 0, out = 0, gain = 0, half = 0;
};

TEST_F(SimulatedBoard, SarnicReachesARunningBoardProgram) {
    std::uint32_t type = 0;
    ASSERT_EQ(link_get_board_type(board, &type), 0);
    // The low 16 bits are the type given in config.identity by start_board.
    EXPECT_EQ(type & 0xFFFF, 10u);
    EXPECT_EQ(map, dir + "/alvor1/sarnic_demo.map");

    ASSERT_EQ(link_lock_board(board), 0);
    ASSERT_EQ(link_write_word(board, in, 21), 0);
    link_unlock_board(board);
    std::uint32_t doubled = 0;
    // The write returns before the other process has seen it, so the result is polled until the
    // loop there has turned 21 into 42.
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
    // Starts at 1 so that only a state read from the board can end the wait.
    std::uint32_t pending = 1;
    EXPECT_TRUE(
        wait_for([&] { return link_get_interrupt_state(board, &pending) == 0 && pending == 0; }));
}

TEST_F(SimulatedBoard, CommandRecordsAreExecutedAndAcknowledgedByTheBoard) {
    ASSERT_EQ(link_lock_board(board), 0);
    // More records than the ring holds at once: they go in pieces.
    for (int i = 0; i < 70; ++i)
        link_queue_command(7, static_cast<std::int32_t>(in), 0, i, 0);
    // Asks for the acknowledge that link_send_commands waits for, after the 70 writes.
    link_queue_command(2, link_get_host_app_index(), 0, 0, 0);
    std::int32_t result = -1;
    EXPECT_EQ(link_send_commands(board, &result), 0);
    link_unlock_board(board);
    EXPECT_EQ(result, 0);
    std::uint32_t doubled = 0;
    // The writes go to one variable in order, so the last value is 69 and the program settles at
    // 69 * 2 = 138.
    EXPECT_TRUE(wait_for([&] {
        return link_read_word(board, out, &doubled) == 0 && doubled == 138;
    })) << doubled;
}

TEST_F(SimulatedBoard, BoardThatStopsAnsweringTimesOut) {
    // A second board whose program never serves its queue.
    serving = false;
    // The child takes serving as false with it; the flag is set back at once for boards started
    // later.
    pid_t deaf = start_board(dir, "alvor2");
    serving = true;
    std::int32_t index = -1;
    std::uint32_t running = 0;
    ASSERT_TRUE(wait_for([&] {
        return link_find_board("alvor2", &index) == 0 &&
               link_is_appl_running(index, &running) == 0 && running == 1;
    }));
    FastClock clock;
    // Installed only after the board is seen running, so the short timeout applies just to the
    // acknowledge wait.
    korvant::ScopedClock use(clock);
    ASSERT_EQ(link_lock_board(index), 0);
    link_queue_command(2, link_get_host_app_index(), 0, 0, 0);
    std::int32_t result = -1;
    EXPECT_EQ(link_send_commands(index, &result), CMDQ_TIMEOUT);
    link_unlock_board(index);
    // 2501 polls of 10 ms are 25.01 s of clock time, which satisfies the lower bound of 10 s
    // below.
    EXPECT_EQ(clock.polls, 2501);
    EXPECT_GT(clock.now / 1000000, 10u);
    // TearDown stops only alvor1, so this board has to be ended here; it still polls, although it
    // ignores its queue.
    stop_board(dir, "alvor2", deaf);
}

TEST_F(SimulatedBoard, VersionTableReadsTheModuleTreeOfTheBoard) {
    CVcmTable table;
    table.Attach(link_object(), link_get_host_app_handle());
    table.SetBoard("alvor1");
    ASSERT_EQ(table.Read(0), VCM_OK);
    EXPECT_EQ(table.Header()[4], vcm_valid_word);
    ASSERT_GE(table.EntryCount(), 4);
    // What the boot firmware registers before the program starts.
    for (std::uint32_t id : {1001u, 1024u, 4096u, 4097u})
        EXPECT_GE(table.FindModule(id), 0) << id;
    const int boot = table.FindModule(4096);
    EXPECT_EQ(table.GetVersionText(boot), "1.4");
    EXPECT_FALSE(table.GetName(boot).empty());
}

TEST_F(SimulatedBoard, TransfersGoInPiecesOf8000Units) {
    // 9000 words of the host memory region, straight into the board's memory.
    const std::uint32_t area = bsim::alvor::kHostmemStart + 0x800000;
    std::vector<double> values(9000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = -static_cast<double>(i);
    XferTarget t;
    t.board = board;
    t.type = 6; // Int32
    t.addr = area;
    // Reset before the transfer so that only its own calls count: 9000 units go as 8000 and 1000,
    // which makes 2.
    xfer_stats().block_calls = 0;
    xfer_write(XferRoad::Direct, t, 9000, values.data());
    EXPECT_EQ(xfer_stats().block_calls, 2u);
    std::vector<double> back(9000);
    xfer_read(XferRoad::Direct, t, 9000, back.data());
    // The first value is -0.0 and comes back from the integer as 0.0; the two compare equal.
    EXPECT_EQ(back, values);

    // Three bytes move as two 16-bit units, the first element high.
    t.type = 8;   // Int8
    t.offset = 3; // the last byte of word 0 (0), then word 1 (-1)
    xfer_stats().block_calls = 0;
    double bytes[3] = {};
    // Bytes 3 to 5 lie in the units of bytes 2-3 and 4-5, so the first unit gives only its low
    // byte.
    xfer_read(XferRoad::Direct, t, 3, bytes);
    EXPECT_EQ(xfer_stats().block_calls, 1u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], -1);
    EXPECT_EQ(bytes[2], -1);
}

TEST_F(SimulatedBoard, CommandServerCopiesAConsistentValue) {
    XferTarget t;
    t.board = board;
    t.type = 4; // FloatIeee64
    t.addr = gain;
    double value = 0;
    xfer_read(XferRoad::CommandServer, t, 1, &value);
    EXPECT_EQ(value, 2.5);
    const double written = -6.75;
    xfer_write(XferRoad::CommandServer, t, 1, &written);
    // Reads back by the other road, so the check does not depend on the command server that did
    // the writing.
    xfer_read(XferRoad::Direct, t, 1, &value);
    EXPECT_EQ(value, -6.75);
}

TEST_F(SimulatedBoard, TypesThatMoveNothingAreReportedNotZeroed) {
    XferTarget t;
    t.board = board;
    t.type = 12; // a 64-bit integer: no transfer unit
    t.addr = gain;
    // A recognisable value: it must still be 7 after the refused read, which shows that the
    // caller's buffer was left alone.
    double value = 7;
    try {
        xfer_read(XferRoad::Direct, t, 1, &value);
        FAIL() << "no error";
    } catch (const SarnicError& e) {
        EXPECT_NE(e.text.find("Sarnic   24 > Can't read 'code 12' data from variable"),
                  std::string::npos)
            << e.text;
    }
    EXPECT_EQ(value, 7);
    try {
        xfer_write(XferRoad::CommandServer, t, 1, &value);
        FAIL() << "no error";
    } catch (const SarnicError& e) {
        EXPECT_NE(e.text.find("Sarnic   25 > Can't write 'code 12' data"), std::string::npos)
            << e.text;
    }
}

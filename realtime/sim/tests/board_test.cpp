// A board program runs in one process and publishes itself; a second process
// finds it in the board directory and reads it the way a host does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "alvor/alvor_boot.h"
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "boarddir.h"
#include "hostview.h"
#include "hwaccess.h"
#include "symbols.h"
#include "zumem.h"
#include "zuvcm.h"

namespace {

// Has no initial value, so it is zero-filled when placed; the parent process can therefore tell
// "not ready" (0) from the values the board sets.
bsim::BoardVariable<bsim::be_u32> hwm_fw_appl_state("hwm_fw_appl_state");
// Starts at 2.5 and is overwritten with 4.25 by board_main, so a host that reads 4.25 has seen the
// program's write and not the initial value.
bsim::BoardVariable<bsim::be_f64> published_gain("published_gain", 2.5);

// Keeps the board alive after board_main has returned, so that the host can still read it. The
// loop has no exit of its own; the run has to end from within poll().
void serve_host_forever() {
    for (;;)
        bsim::poll();
}

// A small board program: the library's start, its modules registered, a
// published state word set last.
int board_main() {
    cfg_section_type* cfg = zualvor_cfg_section;
    // First free byte after the program, rounded up to 16: a program end of 0x001FFFFF gives
    // 0x00200000, and 0x00200004 gives 0x00200010.
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    // Rounded down to 16, so a start of 0x00200000 gives an end of 0x0020FFF0.
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    // The host later reads the version arguments 1, 3, 0, 15 back as 0x0103000F, and expects this
    // entry's sub link to lead to the memory module registered next.
    auto* root = vcm_module_register(4354, nullptr, "TessalAlvor", 1, 3, 0, 15, 0, 0, 0, 0);
    zumem_vcm_register();
    vcm_module_status_set(root, 1);
    brt::atexit(serve_host_forever);
    published_gain = 4.25;
    // Must stay the last write: the parent starts checking as soon as it reads 1, so anything set
    // later could be missed.
    hwm_fw_appl_state = 1u;
    return 0;
}

class TempDir {
public:
    TempDir() {
        char t[] = "/tmp/korvant-boards-XXXXXX";
        path_ = ::mkdtemp(t);
    }
    // Runs in the parent only, since the forked child leaves through _exit, which skips
    // destructors.
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct HostEntry {
    std::uint32_t id, status, high, low, next, sub, lin, mem_offs, mem_size;
    std::string name;
};

// Reads one version table entry at an offset from the configuration section's base, 0x27FF0000.
// The name is the 32 bytes starting at byte 56. On the first unreadable word it returns false and
// leaves *e unchanged.
bool read_entry(const bsim::HostBoardView& v, std::uint32_t offset, HostEntry* e) {
    std::uint32_t a = 0x27FF0000u + offset;
    std::uint32_t w[13];
    for (int i = 0; i < 13; ++i) {
        if (!v.read32(a + 4 * i, &w[i]))
            return false;
    }
    *e = HostEntry{w[0], w[1], w[2],  w[3],  w[6],
                   w[7], w[8], w[10], w[11], v.read_string(a + 56, 32)};
    return true;
}

TEST(BoardDirectory, HostProcessReadsConfigurationVersionTableAndVariables) {
    TempDir dir;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bsim::alvor::AlvorProfile profile;
        bsim::BoardConfig config;
        config.identity = {"alvor1", 10, 4711};
        config.program_name = "board_test_program";
        config.directory = dir.path();
        config.clocks.paced = true;
        // A failed ASSERT in the parent returns without a stop request, so the child needs a time
        // limit of its own.
        config.clocks.time_limit_s = 60;
        bsim::RunResult r = bsim::run_board(config, profile, board_main);
        ::_exit(r.reason == bsim::BoardStop::Stopped ? 0 : 10 + r.reason);
    }

    // the host side: wait for the board to appear and report its state
    std::string folder = dir.path() + "/alvor1";
    bsim::HostBoardView view;
    std::string error;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::uint32_t state = 0;
    bool opened = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // The folder appears while the board is still starting, so a failed open is simply tried
        // again on the next pass; error keeps the text for the assertion below.
        if (!opened && std::filesystem::exists(folder + "/description"))
            opened = view.open(folder, &error);
        if (opened) {
            auto sym = view.symbol("hwm_fw_appl_state");
            ASSERT_TRUE(sym.has_value());
            if (view.read32(*sym, &state) && state == 1)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(opened) << error;
    ASSERT_EQ(state, 1u);

    EXPECT_EQ(view.description().at("name"), "alvor1");
    EXPECT_EQ(view.description().at("type"), "10");
    EXPECT_EQ(view.description().at("serial"), "4711");
    EXPECT_EQ(view.description().at("map"), "board_test_program.map");
    EXPECT_EQ(view.description().at("hostmem_base"), "0x26000000");

    // Looks a word up by name and reads it. A missing symbol or failed read is recorded as a
    // failure and yields 0, so the remaining checks still run.
    auto word = [&](const char* name) {
        auto a = view.symbol(name);
        EXPECT_TRUE(a.has_value()) << name;
        std::uint32_t v = 0;
        EXPECT_TRUE(a && view.read32(*a, &v)) << name;
        return v;
    };
    EXPECT_EQ(*view.symbol("__cfg_bus_clock"), 0x27FF009Cu);
    EXPECT_EQ(word("__cfg_bus_clock"), 66000000u);
    EXPECT_EQ(word("__cfg_serial_nr"), 4711u);
    EXPECT_EQ(word("__cfg_mem_size"), 0x08000000u);
    EXPECT_GT(word("__cfg_config_version"), 0xFFFFu);
    EXPECT_EQ(word("__cfg_memptr_malloc_start"), 0x27000000u);
    EXPECT_GT(word("__cfg_memptr_malloc_ptr"), 0x27000000u);

    // published double, converted from big-endian by the host
    auto g = view.symbol("published_gain");
    ASSERT_TRUE(g.has_value());
    std::uint32_t hi = 0, lo = 0;
    // The high word lies at the lower address. For 4.25 the two reads give 0x40110000 and 0, which
    // join to the bit pattern 0x4011000000000000.
    ASSERT_TRUE(view.read32(*g, &hi) && view.read32(*g + 4, &lo));
    std::uint64_t bits = std::uint64_t{hi} << 32 | lo;
    double gain;
    std::memcpy(&gain, &bits, 8);
    EXPECT_EQ(gain, 4.25);

    // the version table, walked along the linear chain
    ASSERT_EQ(word("__cfg_vcm_valid_word"), 0xA56BDCE7u);
    std::map<std::uint32_t, HostEntry> by_id;
    std::uint32_t n = 0;
    // Offset 0 ends the chain; the limit of 100 stops the walk should the links form a loop.
    for (std::uint32_t off = word("__cfg_vcm_first_entry"); off != 0 && n < 100; ++n) {
        HostEntry e;
        ASSERT_TRUE(read_entry(view, off, &e)) << std::hex << off;
        // emplace keeps the first entry of a repeated id, while n still counts each entry visited,
        // as the comparison with the module count needs.
        by_id.emplace(e.id, e);
        off = e.lin;
    }
    EXPECT_EQ(n, word("__cfg_vcm_num_modules"));
    // Checked before the lookups below, because operator[] would insert an empty entry for a
    // missing id.
    ASSERT_TRUE(by_id.count(1001) && by_id.count(4096) && by_id.count(4097) && by_id.count(4354) &&
                by_id.count(4384));
    EXPECT_EQ(by_id[1001].name, "Version Control Module");
    EXPECT_EQ(by_id[1001].high, 0x0102000Fu);
    EXPECT_EQ(by_id[4354].name, "TessalAlvor");
    EXPECT_EQ(by_id[4354].high, 0x0103000Fu);
    EXPECT_EQ(by_id[4354].status, 1u);
    EXPECT_EQ(by_id[4384].name, "Memory Management Module");
    EXPECT_EQ(by_id[4384].high, 0x0101000Fu);
    EXPECT_EQ(by_id[4384].status, 1u);
    // The sub link is an offset and HostEntry does not store its own, so the chain is walked again
    // to find where module 4384 lies; 0 means it was not found.
    EXPECT_EQ(by_id[4354].sub, [&] {
        std::uint32_t off = word("__cfg_vcm_first_entry");
        HostEntry e;
        for (; off; off = e.lin) {
            read_entry(view, off, &e);
            if (e.id == 4384)
                return off;
        }
        return 0u;
    }());
    EXPECT_EQ(by_id[4097].mem_size, 128u);

    // the host ends the board through the control block
    view.set_control_word(bsim::control::STOP_REQUEST, 1);
    int status = 0;
    // Waits up to 2000 times 5 ms, about 10 s. waitpid returns 0 while the child runs; the call
    // that sees it end also collects its status.
    for (int i = 0; i < 2000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (::waitpid(pid, &status, WNOHANG) == 0 && !WIFEXITED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "board process did not stop";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "a stopped board leaves the directory";
}

TEST(BoardDirectory, HostInterruptRaisesLineEighteen) {
    TempDir dir;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bsim::alvor::AlvorProfile profile;
        bsim::BoardConfig config;
        config.identity = {"hostint", 10, 1};
        config.directory = dir.path();
        config.clocks.paced = true;
        config.clocks.time_limit_s = 60;
        bsim::RunResult r = bsim::run_board(config, profile, [] {
            hwm_fw_appl_state = 1u;
            // wait for the host's interrupt request on line 18
            while ((bsim::hw_read32(0x10000004) & (1u << 17)) == 0)
                bsim::poll();
            hwm_fw_appl_state = 2u;
            // Stays up so that the parent can read the 2 before it asks for the stop.
            for (;;)
                bsim::poll();
            // Never reached; it gives the lambda its int return type.
            return 0;
        });
        ::_exit(r.reason == bsim::BoardStop::Stopped ? 0 : 10 + r.reason);
    }
    std::string folder = dir.path() + "/hostint";
    bsim::HostBoardView view;
    std::string error;
    std::uint32_t state = 0;
    bool opened = false;
    bool requested = false;
    for (int i = 0; i < 4000 && state != 2; ++i) {
        if (!opened && std::filesystem::exists(folder + "/description"))
            opened = view.open(folder, &error);
        if (opened) {
            view.read32(*view.symbol("hwm_fw_appl_state"), &state);
            // Requests once only, and not before the board has reported that it is waiting.
            if (state == 1 && !requested) {
                view.set_control_word(bsim::control::HOST_INTERRUPT_REQUESTS, 1);
                requested = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An EXPECT, so that after a failure the child is still stopped and collected below.
    EXPECT_EQ(state, 2u);
    view.set_control_word(bsim::control::STOP_REQUEST, 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

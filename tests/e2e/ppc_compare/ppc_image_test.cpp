// The processor board's test program run twice with the same options: once
// built for this host and once built for the boards' 32-bit big-endian
// PowerPC and run under qemu-ppc. A native host process reads both boards'
// host-visible memory through the board-access library and finds it equal
// word for word: a field stored in host order, or a Linux pointer or a
// 64-bit word in a record the host reads, shows up as a difference.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Pollux.h"
#include "board_image.h"
#include "korvant_test_paths.h"

namespace {

using ppcimage::ImageRegion;

constexpr std::uint32_t kDataCacheFlushedOffset = 1160;
constexpr std::uint32_t kProgramDataStart = 0x00100000;
constexpr std::uint32_t kProgramDataEnd = 0x00200000;

bool wait_for(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

struct PolluxBoard {
    std::int32_t handle = 0;
    std::int32_t index = -1;
};

bool pollux_read(void* context, std::uint32_t addr, std::uint32_t count, std::uint32_t* out,
                 std::string* error) {
    auto* b = static_cast<PolluxBoard*>(context);
    int rc = Pollux_ReadBlock(b->handle, b->index, addr, count, out);
    if (rc != POLLUX_OK) {
        *error = "board-access read failed with code " + std::to_string(rc);
        return false;
    }
    return true;
}

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run of a board program with its inputs, and the state it is compared in.
struct Scenario {
    const char* program; // map file: <program>.map
    std::vector<std::string> options;
    const char* state_symbol;  // published word that tells the program's state
    std::uint32_t final_state; // the image is taken in this state
    const char* input_symbol;  // written by the host once, or null
    std::uint32_t input_state; // ... when the state word shows this
    std::uint32_t input_value;
    // The board: its type, its program data area and the offset of
    // __cfg_data_cache_flushed in its section (0: the exit handler's flush
    // takes no time there, so the word is not checked).
    std::uint32_t board_type = 10;
    std::uint32_t data_start = kProgramDataStart;
    std::uint32_t data_end = kProgramDataEnd;
    std::uint32_t flushed_offset = kDataCacheFlushedOffset;
    // The value of __cfg_data_cache_flushed the image is taken with: the
    // processor board's exit handler flushes one block per pass (0: read
    // before it ends), the unit's all in its first pass (1: read after it).
    std::uint32_t flushed_expected = 0;
};

// One board program started on its own board in the test's board directory.
class BoardProcess {
public:
    BoardProcess(std::string name, std::string program)
        : name_(std::move(name)), program_(std::move(program)) {}
    ~BoardProcess() { stop(); }

    bool start(const std::string& directory, const std::vector<std::string>& options) {
        log_ = directory + "/" + name_ + ".log";
        std::vector<std::string> args{program_, "--name",      name_,     "--serial",
                                      "4711",   "--directory", directory, "--no-pace"};
        for (const std::string& o : options)
            args.push_back(o);
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid_ > 0;
    }
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    const std::string& name() const { return name_; }
    std::string log() const { return text_of(log_); }

private:
    std::string name_;
    std::string program_;
    std::string log_;
    pid_t pid_ = 0;
};

// Symbols in the program data area that are not records for the host: the
// board heap's list head sits there only so that its links are board
// addresses, and like every node of that heap it keeps the processor's order.
bool is_board_only(const std::string& symbol) {
    return symbol == "_zu_membase";
}

std::uint32_t symbol_address(const ppcimage::SymbolMap& symbols, const std::string& name) {
    for (const auto& [addr, n] : symbols)
        if (n == name)
            return addr;
    return 0;
}

class PpcImage : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ppc_image_test_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("KORVANT_BOARDS", dir_.c_str(), 1);
        ASSERT_EQ(Pollux_RegisterHostApp(&handle_, "PpcImage", nullptr), POLLUX_OK);
    }
    void TearDown() override {
        Pollux_UnregisterHostApp(&handle_);
        std::filesystem::remove_all(dir_);
    }

    // Starts the program, gives it the scenario's input and waits until its
    // state word shows the state the image is compared in.
    void settle(BoardProcess& board, const Scenario& sc, PolluxBoard* access,
                ppcimage::SymbolMap* symbols) {
        // Files a board keeps for itself are named after the board.
        std::vector<std::string> options = sc.options;
        for (std::string& o : options) {
            for (auto [key, value] :
                 {std::pair<std::string, std::string>{"@DIR@", dir_}, {"@NAME@", board.name()}}) {
                for (auto at = o.find(key); at != std::string::npos; at = o.find(key))
                    o.replace(at, key.size(), value);
            }
        }
        ASSERT_TRUE(board.start(dir_, options));
        std::string folder = dir_ + "/" + board.name();
        ASSERT_TRUE(wait_for(
            [&] {
                return std::filesystem::exists(folder) &&
                       Pollux_FindBoard(handle_, board.name().c_str(), &access->index) == POLLUX_OK;
            },
            60))
            << board.name() << " did not appear:\n"
            << board.log();
        access->handle = handle_;
        std::string error;
        ASSERT_TRUE(ppcimage::read_map_file(folder + "/" + sc.program + ".map", symbols, &error))
            << error;
        std::uint32_t state_addr = symbol_address(*symbols, sc.state_symbol);
        ASSERT_NE(state_addr, 0u) << sc.state_symbol << " is not in the map";
        std::uint32_t input_addr = sc.input_symbol ? symbol_address(*symbols, sc.input_symbol) : 0;
        ASSERT_TRUE(sc.input_symbol == nullptr || input_addr != 0)
            << sc.input_symbol << " is not in the map";
        bool input_given = sc.input_symbol == nullptr;
        std::uint32_t state = 0;
        ASSERT_TRUE(wait_for(
            [&] {
                if (Pollux_ReadWord(handle_, access->index, state_addr, &state) != POLLUX_OK)
                    return false;
                if (!input_given && state == sc.input_state)
                    input_given = Pollux_WriteWord(handle_, access->index, input_addr,
                                                   sc.input_value) == POLLUX_OK;
                return state == sc.final_state;
            },
            120))
            << board.name() << " never reached state " << sc.final_state << " (state " << state
            << "):\n"
            << board.log();
        if (sc.flushed_expected != 0) {
            std::uint32_t base = sc.board_type == 9 ? 0x03000000u : 0x27FF0000u;
            std::uint32_t flushed = 0;
            ASSERT_TRUE(wait_for(
                [&] {
                    return Pollux_ReadWord(handle_, access->index, base + sc.flushed_offset,
                                           &flushed) == POLLUX_OK &&
                           flushed == sc.flushed_expected;
                },
                120))
                << board.name() << ": the exit handler never finished its cache flush:\n"
                << board.log();
        }
    }

    std::vector<ImageRegion> stable_image(PolluxBoard& access, const BoardProcess& board,
                                          const std::vector<ImageRegion>* layout,
                                          std::uint32_t board_type) {
        std::vector<ImageRegion> last, now;
        std::string error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            bool ok = layout
                          ? ppcimage::read_same_regions(pollux_read, &access, *layout, &now, &error)
                          : ppcimage::read_image(pollux_read, &access, board_type, &now, &error);
            EXPECT_TRUE(ok) << board.name() << ": " << error;
            if (!ok)
                return {};
            if (!last.empty() && ppcimage::compare_images(last, now).empty())
                return now;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << board.name() << ": host-visible memory never settled";
        return {};
    }

    // Runs the scenario natively and on PowerPC and compares what the host sees.
    void compare_runs(const Scenario& sc, const std::string& native_bin,
                      const std::string& ppc_bin) {
        BoardProcess native("native0", native_bin);
        BoardProcess ppc("ppc0", ppc_bin);
        PolluxBoard native_access, ppc_access;
        ppcimage::SymbolMap native_symbols, ppc_symbols;
        ASSERT_NO_FATAL_FAILURE(settle(native, sc, &native_access, &native_symbols));
        ASSERT_NO_FATAL_FAILURE(settle(ppc, sc, &ppc_access, &ppc_symbols));

        std::vector<ImageRegion> native_own =
            stable_image(native_access, native, nullptr, sc.board_type);
        ASSERT_FALSE(native_own.empty());
        // The variables the program publishes for the host, found by the map,
        // each up to the next symbol (at most 64 words; the last one a double).
        std::vector<ImageRegion> layout = native_own;
        std::vector<std::pair<std::uint32_t, std::string>> published;
        for (const auto& [addr, name] : native_symbols)
            if (addr >= sc.data_start && addr < sc.data_end)
                published.emplace_back(addr, name);
        ASSERT_FALSE(published.empty()) << "the map lists no program variables";
        for (std::size_t i = 0; i < published.size(); ++i) {
            const auto& [addr, name] = published[i];
            if (is_board_only(name))
                continue;
            std::uint32_t end = i + 1 < published.size() ? published[i + 1].first : addr + 8;
            std::uint32_t words = std::min<std::uint32_t>((end - addr + 3) / 4, 64);
            layout.push_back({"variable " + name, addr, std::vector<std::uint32_t>(words)});
        }

        std::vector<ImageRegion> native_image =
            stable_image(native_access, native, &layout, sc.board_type);
        ASSERT_FALSE(native_image.empty());
        std::vector<ImageRegion> ppc_image = stable_image(ppc_access, ppc, &layout, sc.board_type);
        ASSERT_FALSE(ppc_image.empty());
        // The PowerPC board must lay out the same regions on its own: one the
        // native board lacks would go unseen when read through its layout.
        std::vector<ImageRegion> ppc_own;
        std::string error;
        ASSERT_TRUE(ppcimage::read_image(pollux_read, &ppc_access, sc.board_type, &ppc_own, &error))
            << error;
        native.stop();
        ppc.stop();

        EXPECT_EQ(native_symbols, ppc_symbols) << "the two programs publish different maps";
        std::uint32_t flushed = sc.flushed_offset
                                    ? native_image.front().words[sc.flushed_offset / 4]
                                    : sc.flushed_expected;
        ASSERT_EQ(flushed, sc.flushed_expected)
            << "the host read at the wrong time: the exit handler's cache flush depends on how "
               "long it ran";

        std::size_t words = 0;
        std::ostringstream regions;
        for (const ImageRegion& r : native_image) {
            words += r.words.size();
            regions << "  " << r.name << " at 0x" << std::hex << r.addr << std::dec << ", "
                    << r.words.size() << " words\n";
        }
        auto differences = ppcimage::compare_images(native_image, ppc_image);
        auto layout_differences = ppcimage::compare_images(native_own, ppc_own);
        differences.insert(differences.end(), layout_differences.begin(), layout_differences.end());
        std::ostringstream report;
        for (std::size_t i = 0; i < differences.size() && i < 40; ++i)
            report << "  " << ppcimage::describe(differences[i], native_symbols) << "\n";
        EXPECT_TRUE(differences.empty())
            << differences.size() << " words differ (native vs PowerPC):\n"
            << report.str() << "regions compared:\n"
            << regions.str();
        // The comparison must have looked at the records the host reads.
        bool has_message_buffer = false, has_version_table = false;
        for (const ImageRegion& r : native_image) {
            has_message_buffer |= r.name == "message buffer";
            has_version_table |= r.name.rfind("version table entry", 0) == 0;
        }
        EXPECT_TRUE(has_message_buffer && has_version_table) << regions.str();
        std::printf("%s: compared %zu words in %zu regions:\n%s", sc.program, words,
                    native_image.size(), regions.str().c_str());
    }

    std::string dir_;
    std::int32_t handle_ = 0;
};

TEST_F(PpcImage, TestProgramLeavesTheSameHostVisibleMemoryOnBothProcessors) {
    // The background loop runs its 0.3 board seconds and ends (state 2).
    Scenario sc{"alvor_test_fwprg", {}, "testprg_state", 2, nullptr, 0, 0};
    compare_runs(sc, NATIVE_PROGRAM_BIN, PPC_PROGRAM_BIN);
}

#ifdef NATIVE_UNIT_PROGRAM_BIN
TEST_F(PpcImage, UnitTestProgramLeavesTheSameHostVisibleMemoryOnBothProcessors) {
    if (::access(PPC_UNIT_PROGRAM_FILE, X_OK) != 0)
        GTEST_SKIP() << "PowerPC build missing: no board program at " << PPC_UNIT_PROGRAM_FILE;
    // The prototyping unit's test program with a CAN module in slot 3: its
    // loop ends (state 2) and the exit handler has flushed and serves.
    Scenario sc{"cendra_test_fwprg", {"--module", "3:64:1"}, "testprg_state", 2, nullptr, 0, 0};
    sc.board_type = 9;
    sc.flushed_offset = 1420;
    sc.flushed_expected = 1;
    compare_runs(sc, NATIVE_UNIT_PROGRAM_BIN, PPC_UNIT_PROGRAM_BIN);
}
#endif

#ifdef NATIVE_UPDATER_BIN
TEST_F(PpcImage, HilCanUpdateLeavesTheSameHostVisibleMemoryOnBothProcessors) {
    if (::access(PPC_UPDATER_FILE, X_OK) != 0)
        GTEST_SKIP() << "PowerPC build missing: no board program at " << PPC_UPDATER_FILE;
    // A HIL I/O board in slot 3; the host names it once the program waits
    // (state 1) and the update ends done (state 2).
    Scenario sc{
        "alvor_dorvelcan_fwprg",      {"--hil-board", "3", "--hil-flash", "@DIR@/@NAME@.flash"},
        "hwm_fw_appl_state",          2,
        "hwm_fw_dest_addr",           1,
        0x08000000u + 3 * 0x00800000u};
    compare_runs(sc, NATIVE_UPDATER_BIN, PPC_UPDATER_BIN);
}
#endif

#ifdef NATIVE_BREMIC_BIN
TEST_F(PpcImage, ControllerBoardTestProgramLeavesTheSameHostVisibleMemoryOnBothProcessors) {
    if (::access(PPC_BREMIC_FILE, X_OK) != 0)
        GTEST_SKIP() << "PowerPC build missing: no board program at " << PPC_BREMIC_FILE;
    // The background loop runs its board seconds and ends (state 2); the
    // controller board's section is type 8's, its program data below 1 MB.
    Scenario sc{"bremic_test_fwprg", {}, "testprg_state", 2, nullptr, 0, 0, 8, 0x00010000,
                0x00100000,          0};
    compare_runs(sc, NATIVE_BREMIC_BIN, PPC_BREMIC_BIN);
}
#endif

#ifdef NATIVE_GALDIR_BIN
TEST_F(PpcImage, LinUpdateLeavesTheSameHostVisibleMemoryOnBothProcessors) {
    if (::access(PPC_GALDIR_FILE, X_OK) != 0)
        GTEST_SKIP() << "PowerPC build missing: no board program at " << PPC_GALDIR_FILE;
    // A LIN board in slot 4; the host names it once the program waits
    // (state 1) and the update of firmware and BIOS ends done (state 2).
    Scenario sc{
        "alvor_galdir_fwprg",         {"--lin-board", "4", "--lin-flash", "@DIR@/@NAME@.flash"},
        "hwm_fw_appl_state",          2,
        "hwm_fw_dest_addr",           1,
        0x08000000u + 4 * 0x00800000u};
    compare_runs(sc, NATIVE_GALDIR_BIN, PPC_GALDIR_BIN);
}
#endif

TEST(PpcImageComparison, NamesAWordStoredInHostOrderAndAMissingRegion) {
    std::vector<ImageRegion> board_order{{"configuration section", 0x27FF0000, {1, 2, 0x10, 4}},
                                         {"message buffer", 0x27000000, {7}}};
    std::vector<ImageRegion> host_order = board_order;
    host_order[0].words[2] = 0x10000000; // the same word stored little-endian
    host_order.pop_back();
    auto d = ppcimage::compare_images(board_order, host_order);
    ASSERT_EQ(d.size(), 2u);
    ppcimage::SymbolMap symbols{{0x27FF0008, "__cfg_field"}};
    EXPECT_EQ(ppcimage::describe(d[0], symbols),
              "configuration section 0x27FF0008 (__cfg_field+0): 0x00000010 vs 0x10000000");
    EXPECT_EQ(d[1].region, "message buffer (only in the first image)");
    EXPECT_TRUE(ppcimage::compare_images(board_order, board_order).empty());
}

} // namespace

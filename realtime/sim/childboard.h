// Test support: a board run in a child process (testing.h) seen from the
// test afterwards. run_board_in_child gives the run a private memory file
// and, once the child is gone, hands the test the run's end (reason, exit
// status), the board's write record and the memory file mapped read-only,
// as a host reads a board's memory after its program stopped.
// board_exit_status turns a run's end into a child's exit code, and
// read_message_buffer reads a program's messages from board memory.
// run_program_in_child runs a whole program from its start-up's reset entry
// that way and reads it back through the board's configuration section
// (ProgramOutcome), for the fixtures of each board's start-up.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "cpu.h"
#include "testing.h"

namespace bsim::testing {

struct ChildBoardRun {
    int reason = -1; // bsim::BoardStop::Reason, -1 when the child failed
    int status = 0;
    // Every write of the board's write record (bsim::record_write), in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    std::shared_ptr<unsigned char> memory; // the memory file, mapped read-only
    std::size_t memory_size = 0;
    std::string error;
};

// A big-endian word of a mapped memory file; 0xDEADDEAD outside it.
inline std::uint32_t memory_word(const unsigned char* m, std::size_t size, std::uint32_t off) {
    if (m == nullptr || std::size_t{off} + 4 > size)
        return 0xDEADDEAD;
    return std::uint32_t(m[off]) << 24 | std::uint32_t(m[off + 1]) << 16 |
           std::uint32_t(m[off + 2]) << 8 | m[off + 3];
}

// A zero-terminated text of at most max bytes of a mapped memory file.
inline std::string memory_text(const unsigned char* m, std::size_t size, std::uint32_t off,
                               std::uint32_t max) {
    std::string s;
    for (std::uint32_t i = 0; m && i < max && off + i < size && m[off + i] != 0; ++i)
        s.push_back(static_cast<char>(m[off + i]));
    return s;
}

// Runs run(memory_file) in a child process; run builds the profile and
// calls run_board with that memory file. tag names the temporary folder.
template <typename Run> ChildBoardRun run_board_in_child(const char* tag, Run run) {
    ChildBoardRun out;
    std::string tmpl = std::string("/tmp/") + tag + "_XXXXXX";
    std::string dir = ::mkdtemp(tmpl.data());
    std::string memory = dir + "/memory", result = dir + "/result";
    int rc = run_in_child([&] {
        bsim::RunResult r = run(memory);
        std::ofstream f(result);
        f << static_cast<int>(r.reason) << " " << r.exit_status << "\n";
        std::size_t n = 0;
        const bsim::RecordedWrite* w = bsim::recorded_writes(&n);
        for (std::size_t i = 0; i < n; ++i)
            f << w[i].addr << " " << w[i].value << "\n";
        if (r.reason == bsim::BoardStop::Fault)
            std::fprintf(stderr, "board fault: %s\n", r.message.c_str());
        else if (r.reason != bsim::BoardStop::Exit)
            std::fprintf(stderr, "board run ended by %s: %s\n", bsim::stop_reason_name(r.reason),
                         r.message.c_str());
        return 0;
    });
    if (rc != 0) {
        out.error = "child failed with " + std::to_string(rc);
    } else {
        std::ifstream f(result);
        f >> out.reason >> out.status;
        std::uint32_t a, v;
        while (f >> a >> v)
            out.writes.emplace_back(a, v);
        int fd = ::open(memory.c_str(), O_RDONLY);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            std::size_t size = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                out.memory_size = size;
                out.memory =
                    std::shared_ptr<unsigned char>(static_cast<unsigned char*>(p),
                                                   [size](unsigned char* q) { ::munmap(q, size); });
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    std::remove(memory.c_str());
    std::remove(result.c_str());
    ::rmdir(dir.c_str());
    return out;
}

// A run that ended by the program's exit gives its status; any other end is
// said on stderr and gives 200 + the reason.
inline int board_exit_status(const bsim::RunResult& r) {
    if (r.reason == bsim::BoardStop::Exit)
        return r.exit_status;
    std::fprintf(stderr, "board run ended by %s: %s\n", bsim::stop_reason_name(r.reason),
                 r.message.c_str());
    return 200 + static_cast<int>(r.reason);
}

struct BufferedMessage {
    std::uint32_t count = 0;  // the message's serial number
    std::uint32_t code_h = 0; // class, submodule and module
    std::int32_t number = 0;
    std::string text;
};

// The complete entries among the first `entries` of the message buffer at
// board address d (100-byte entries from d + 16: serial number, high code
// word, number, the serial number again once the entry is complete, text),
// oldest first. word and text read board memory.
template <typename Word, typename Text>
std::vector<BufferedMessage> read_message_buffer(Word word, Text text, std::uint32_t d,
                                                 std::uint32_t entries) {
    std::vector<BufferedMessage> found;
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint32_t e = d + 16 + 100 * i;
        std::uint32_t c1 = word(e), c2 = word(e + 12);
        if (c1 == 0 || c1 != c2)
            continue;
        found.push_back(
            {c1, word(e + 4), static_cast<std::int32_t>(word(e + 8)), text(e + 16, 84)});
    }
    std::sort(found.begin(), found.end(),
              [](const BufferedMessage& a, const BufferedMessage& b) { return a.count < b.count; });
    return found;
}

// "class/submodule/number text".
inline std::string message_line(const BufferedMessage& m) {
    return std::to_string((m.code_h >> 24) & 0xF) + "/" + std::to_string((m.code_h >> 8) & 0xFFF) +
           "/" + std::to_string(m.number) + " " + m.text;
}

namespace detail {
template <typename Profile> struct BodyRun {
    static inline std::function<int(Profile&)> body;
    static inline Profile* profile = nullptr;
    static inline void (*start)() = nullptr;
    static int main() {
        if (start)
            start();
        return body(*profile);
    }
};
} // namespace detail

// Runs body on a live board of the profile made from system, in a child
// process, after start (the library's start-up; null: none): the child's
// result is the program's (board_exit_status), within time_limit_s board
// seconds.
template <typename Profile, typename System>
int run_body_in_child(std::function<int(Profile&)> body, const System& system, double time_limit_s,
                      void (*start)()) {
    return run_in_child([&] {
        using Run = detail::BodyRun<Profile>;
        Run::body = std::move(body);
        Run::start = start;
        Profile profile(system);
        Run::profile = &profile;
        bsim::BoardConfig config;
        config.publish = false;
        config.stop_at_exit = true;
        config.clocks.time_limit_s = time_limit_s;
        config.clocks.poll_step_cycles = 640;
        return board_exit_status(bsim::run_board(config, profile, Run::main));
    });
}

// Where a board keeps what a program run leaves for its host.
struct ChildBoardLayout {
    std::uint32_t section;      // the configuration section's board address
    std::uint32_t message_offs; // section offset of the message buffer's offset word
    // Board address to memory-file offset (aliases of the RAM fold onto it).
    std::uint32_t file_mask = 0xFFFFFFFFu;
};

// How a program runs from its reset entry.
struct ProgramRunOptions {
    bsim::ClockSettings clocks;
    bool stop_at_exit = true;
    // Runs before the reset entry, as the host writing the section before it
    // starts the program.
    void (*before_reset)() = nullptr;
    // Runs at every poll point of the program (a host acting during the run).
    void (*poll_hook)() = nullptr;
    ProgramRunOptions() { clocks.time_limit_s = 2.0; }
};

// A program's run from its reset entry, read back after the child is gone.
struct ProgramOutcome : ChildBoardRun {
    ChildBoardLayout layout{};
    std::vector<std::uint32_t> boot_states; // every write to the section's first word

    std::uint32_t word(std::uint32_t addr) const {
        return memory_word(memory.get(), memory_size, addr & layout.file_mask);
    }
    std::string text(std::uint32_t addr, std::uint32_t max) const {
        return memory_text(memory.get(), memory_size, addr & layout.file_mask, max);
    }
    std::uint32_t cfg(std::uint32_t offset) const { return word(layout.section + offset); }
    // Messages as "class/submodule/number text", complete entries only, oldest first.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const BufferedMessage& m : buffered_messages())
            out.push_back(message_line(m));
        return out;
    }
    // The code words (code_h) of the same messages.
    std::vector<std::uint32_t> message_codes() const {
        std::vector<std::uint32_t> out;
        for (const BufferedMessage& m : buffered_messages())
            out.push_back(m.code_h);
        return out;
    }

private:
    // The entries the buffer's own length word names, at most 64.
    std::vector<BufferedMessage> buffered_messages() const {
        std::uint32_t offs = cfg(layout.message_offs);
        if (offs == 0)
            return {};
        std::uint32_t d = layout.section + offs;
        return read_message_buffer([&](std::uint32_t a) { return word(a); },
                                   [&](std::uint32_t a, std::uint32_t max) { return text(a, max); },
                                   d, std::min<std::uint32_t>(word(d + 4), 64));
    }
};

namespace detail {
// The child's start-up: the options' hooks, then the program's reset entry.
inline void (*g_reset_entry)() = nullptr;
inline void (*g_before_reset)() = nullptr;
inline void (*g_poll_hook)() = nullptr;
inline void reset_with_hooks() {
    if (g_before_reset)
        g_before_reset();
    if (g_poll_hook)
        bsim::set_poll_hook(g_poll_hook);
    g_reset_entry();
}
} // namespace detail

// Runs program from reset_entry in a child process on the profile that
// make_profile returns there, unpublished, with a private memory file (tag
// names its folder), and reads the run back through layout.
template <typename MakeProfile>
ProgramOutcome run_program_in_child(const char* tag, const ChildBoardLayout& layout,
                                    const ProgramRunOptions& options, MakeProfile make_profile,
                                    int (*program)(), void (*reset_entry)()) {
    ChildBoardRun run = run_board_in_child(tag, [&](const std::string& memory) {
        detail::g_reset_entry = reset_entry;
        detail::g_before_reset = options.before_reset;
        detail::g_poll_hook = options.poll_hook;
        auto profile = make_profile();
        bsim::BoardConfig config;
        config.publish = false;
        config.memory_file = memory;
        config.clocks = options.clocks;
        config.stop_at_exit = options.stop_at_exit;
        return bsim::run_board(config, profile, program, detail::reset_with_hooks);
    });
    ProgramOutcome out;
    static_cast<ChildBoardRun&>(out) = std::move(run);
    out.layout = layout;
    for (const auto& [addr, value] : out.writes)
        if (addr == layout.section)
            out.boot_states.push_back(value);
    return out;
}

} // namespace bsim::testing

namespace bsim::testing {
// Exit status of a failed BOARD_CHECK: one that no board program uses, so a
// failed check never passes for the exit(1) of a program under test. The
// message names the line.
inline constexpr int kBoardCheckFailed = 96;
} // namespace bsim::testing

// Inside a board program: fail with the check's own status, naming the line.
#define BOARD_CHECK(cond)                                                                          \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: board check failed: %s\n", __FILE__, __LINE__, #cond);    \
            return bsim::testing::kBoardCheckFailed;                                               \
        }                                                                                          \
    } while (0)

// Test support: a board run in a child process (testing.h) seen from the
// test afterwards. run_board_in_child gives the run a private memory file
// and, once the child is gone, hands the test the run's end (reason, exit
// status), the board's write record and the memory file mapped read-only,
// as a host reads a board's memory after its program stopped.
// board_exit_status turns a run's end into a child's exit code, and
// read_message_buffer reads a program's messages from board memory.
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

} // namespace bsim::testing

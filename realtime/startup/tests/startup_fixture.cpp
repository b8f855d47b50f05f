#include "startup_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "cpu.h"
#include "testing.h"
#include "zualvor_startup.h"

namespace startuptest {

namespace {
void (*g_before_reset)() = nullptr;

void test_entry() {
    if (g_before_reset)
        g_before_reset();
    _zualvor_reset();
}

std::uint32_t be32(const unsigned char* m, std::size_t size, std::uint32_t off) {
    if (m == nullptr || std::size_t{off} + 4 > size)
        return 0xDEADDEAD;
    return std::uint32_t(m[off]) << 24 | std::uint32_t(m[off + 1]) << 16 |
           std::uint32_t(m[off + 2]) << 8 | m[off + 3];
}
} // namespace

std::uint32_t Outcome::word(std::uint32_t addr) const {
    return be32(memory.get(), memory_size, addr & 0x07FFFFFFu);
}

std::string Outcome::text(std::uint32_t addr, std::uint32_t max) const {
    std::string s;
    std::uint32_t off = addr & 0x07FFFFFFu;
    const unsigned char* m = memory.get();
    for (std::uint32_t i = 0; m && i < max && off + i < memory_size && m[off + i] != 0; ++i)
        s.push_back(static_cast<char>(m[off + i]));
    return s;
}

std::vector<std::uint32_t> Outcome::message_codes() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    std::uint32_t offs = cfg(0x454);
    for (std::uint32_t i = 0; offs != 0 && i < 64; ++i) {
        std::uint32_t e = 0x27FF0000 + offs + 16 + 100 * i;
        if (word(e) != 0 && word(e) == word(e + 12))
            found.emplace_back(word(e), word(e + 4));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::uint32_t> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

std::vector<std::string> Outcome::messages() const {
    std::vector<std::pair<std::uint32_t, std::string>> found;
    std::uint32_t offs = cfg(0x454);
    if (offs == 0)
        return {};
    std::uint32_t d = 0x27FF0000 + offs;
    for (std::uint32_t i = 0; i < 64; ++i) {
        std::uint32_t e = d + 16 + 100 * i;
        std::uint32_t c1 = word(e), c2 = word(e + 12), hi = word(e + 4);
        if (c1 == 0 || c1 != c2)
            continue;
        found.emplace_back(c1, std::to_string((hi >> 24) & 0xF) + "/" +
                                   std::to_string((hi >> 8) & 0xFFF) + "/" +
                                   std::to_string(static_cast<std::int32_t>(word(e + 8))) + " " +
                                   text(e + 16, 84));
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

Outcome run_program(int (*program)(), const RunOptions& options) {
    Outcome out;
    char tmpl[] = "/tmp/startup_test_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string memory = dir + "/memory", result = dir + "/result";
    int rc = bsim::testing::run_in_child([&] {
        g_before_reset = options.before_reset;
        bsim::alvor::AlvorProfile profile(options.settings);
        bsim::BoardConfig config;
        config.publish = false;
        config.memory_file = memory;
        config.clocks = options.clocks;
        config.stop_at_exit = options.stop_at_exit;
        bsim::RunResult r = bsim::run_board(config, profile, program, test_entry);
        std::ofstream f(result);
        f << static_cast<int>(r.reason) << " " << r.exit_status;
        std::size_t n = 0;
        const bsim::RecordedWrite* w = bsim::recorded_writes(&n);
        for (std::size_t i = 0; i < n; ++i) {
            if (w[i].addr == 0x27FF0000)
                f << " " << w[i].value;
        }
        f << "\n";
        if (r.reason == bsim::BoardStop::Fault)
            std::fprintf(stderr, "board fault: %s\n", r.message.c_str());
        return 0;
    });
    if (rc != 0) {
        out.error = "child failed with " + std::to_string(rc);
    } else {
        std::ifstream f(result);
        f >> out.reason >> out.status;
        std::uint32_t v;
        while (f >> v)
            out.boot_states.push_back(v);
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

} // namespace startuptest

#include "unit_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "cpu.h"
#include "testing.h"
#include "zucendra_startup.h"

namespace unittest {

namespace {
constexpr std::uint32_t kSection = 0x03000000;
void (*g_before_reset)() = nullptr;
void (*g_poll_hook)() = nullptr;

void test_entry() {
    if (g_before_reset)
        g_before_reset();
    if (g_poll_hook)
        bsim::set_poll_hook(g_poll_hook);
    _zucendra_reset();
}

std::uint32_t be32(const unsigned char* m, std::size_t size, std::uint32_t off) {
    if (m == nullptr || std::size_t{off} + 4 > size)
        return 0xDEADDEAD;
    return std::uint32_t(m[off]) << 24 | std::uint32_t(m[off + 1]) << 16 |
           std::uint32_t(m[off + 2]) << 8 | m[off + 3];
}
} // namespace

std::uint32_t Outcome::word(std::uint32_t addr) const {
    return be32(memory.get(), memory_size, addr);
}

std::string Outcome::text(std::uint32_t addr, std::uint32_t max) const {
    std::string s;
    const unsigned char* m = memory.get();
    for (std::uint32_t i = 0; m && i < max && addr + i < memory_size && m[addr + i] != 0; ++i)
        s.push_back(static_cast<char>(m[addr + i]));
    return s;
}

namespace {
// (counter, code_h, text) of the complete entries, oldest first.
struct Msg {
    std::uint32_t count, code_h;
    std::int32_t number;
    std::string text;
};
std::vector<Msg> read_messages(const Outcome& o) {
    std::vector<Msg> found;
    std::uint32_t offs = o.cfg(644);
    if (offs == 0)
        return {};
    std::uint32_t d = kSection + offs;
    std::uint32_t length = std::min<std::uint32_t>(o.word(d + 4), 64);
    for (std::uint32_t i = 0; i < length; ++i) {
        std::uint32_t e = d + 16 + 100 * i;
        std::uint32_t c1 = o.word(e), c2 = o.word(e + 12);
        if (c1 == 0 || c1 != c2)
            continue;
        found.push_back(
            {c1, o.word(e + 4), static_cast<std::int32_t>(o.word(e + 8)), o.text(e + 16, 84)});
    }
    std::sort(found.begin(), found.end(),
              [](const Msg& a, const Msg& b) { return a.count < b.count; });
    return found;
}
} // namespace

std::vector<std::uint32_t> Outcome::message_codes() const {
    std::vector<std::uint32_t> out;
    for (const Msg& m : read_messages(*this))
        out.push_back(m.code_h);
    return out;
}

std::vector<std::string> Outcome::messages() const {
    std::vector<std::string> out;
    for (const Msg& m : read_messages(*this))
        out.push_back(std::to_string((m.code_h >> 24) & 0xF) + "/" +
                      std::to_string((m.code_h >> 8) & 0xFFF) + "/" + std::to_string(m.number) +
                      " " + m.text);
    return out;
}

std::vector<Entry> Outcome::entries() const {
    std::vector<Entry> out;
    std::function<void(std::uint32_t, std::int32_t, int)> walk =
        [&](std::uint32_t offs, std::int32_t parent, int depth) {
            for (int guard = 0; offs != 0 && guard < 200 && depth < 8; ++guard) {
                std::uint32_t e = kSection + offs;
                Entry x;
                x.id = static_cast<std::int32_t>(word(e));
                x.status = static_cast<std::int32_t>(word(e + 4));
                x.high = word(e + 8);
                x.low = word(e + 12);
                x.name = text(e + 56, 32);
                x.mem_offs = word(e + 40);
                x.xtra = word(e + 36);
                x.control = word(e + 48);
                x.parent = static_cast<std::uint32_t>(parent);
                out.push_back(x);
                walk(word(e + 28), x.id, depth + 1);
                offs = word(e + 24);
            }
        };
    walk(static_cast<std::uint32_t>(cfg(64)), 0, 0);
    return out;
}

const Entry* Outcome::entry(std::int32_t id) const {
    static std::vector<Entry> cache;
    cache = entries();
    for (const Entry& e : cache)
        if (e.id == id)
            return &e;
    return nullptr;
}

Outcome run_program(int (*program)(), const RunOptions& options) {
    Outcome out;
    char tmpl[] = "/tmp/unit_test_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string memory = dir + "/memory", result = dir + "/result";
    int rc = bsim::testing::run_in_child([&] {
        g_before_reset = options.before_reset;
        g_poll_hook = options.poll_hook;
        bsim::cendra::CendraProfile profile(options.settings);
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
            if (w[i].addr == kSection)
                f << " " << w[i].value;
        }
        f << "\n";
        for (std::size_t i = 0; i < n; ++i)
            f << w[i].addr << " " << w[i].value << "\n";
        if (r.reason == bsim::BoardStop::Fault)
            std::fprintf(stderr, "board fault: %s\n", r.message.c_str());
        return 0;
    });
    if (rc != 0) {
        out.error = "child failed with " + std::to_string(rc);
    } else {
        std::ifstream f(result);
        std::string first;
        std::getline(f, first);
        std::istringstream head(first);
        head >> out.reason >> out.status;
        std::uint32_t v, a;
        while (head >> v)
            out.boot_states.push_back(v);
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

} // namespace unittest

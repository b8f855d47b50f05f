#include "unit_fixture.h"

#include <algorithm>
#include <functional>

#include "childboard.h"
#include "cpu.h"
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
} // namespace

std::uint32_t Outcome::word(std::uint32_t addr) const {
    return bsim::testing::memory_word(memory.get(), memory_size, addr);
}

std::string Outcome::text(std::uint32_t addr, std::uint32_t max) const {
    return bsim::testing::memory_text(memory.get(), memory_size, addr, max);
}

namespace {
std::vector<bsim::testing::BufferedMessage> read_messages(const Outcome& o) {
    std::uint32_t offs = o.cfg(644);
    if (offs == 0)
        return {};
    std::uint32_t d = kSection + offs;
    return bsim::testing::read_message_buffer(
        [&](std::uint32_t a) { return o.word(a); },
        [&](std::uint32_t a, std::uint32_t max) { return o.text(a, max); }, d,
        std::min<std::uint32_t>(o.word(d + 4), 64));
}
} // namespace

std::vector<std::uint32_t> Outcome::message_codes() const {
    std::vector<std::uint32_t> out;
    for (const bsim::testing::BufferedMessage& m : read_messages(*this))
        out.push_back(m.code_h);
    return out;
}

std::vector<std::string> Outcome::messages() const {
    std::vector<std::string> out;
    for (const bsim::testing::BufferedMessage& m : read_messages(*this))
        out.push_back(bsim::testing::message_line(m));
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
    bsim::testing::ChildBoardRun run =
        bsim::testing::run_board_in_child("unit_test", [&](const std::string& memory) {
            g_before_reset = options.before_reset;
            g_poll_hook = options.poll_hook;
            bsim::cendra::CendraProfile profile(options.settings);
            bsim::BoardConfig config;
            config.publish = false;
            config.memory_file = memory;
            config.clocks = options.clocks;
            config.stop_at_exit = options.stop_at_exit;
            return bsim::run_board(config, profile, program, test_entry);
        });
    Outcome out;
    out.reason = run.reason;
    out.status = run.status;
    out.error = run.error;
    out.writes = run.writes;
    for (const auto& [addr, value] : run.writes)
        if (addr == kSection)
            out.boot_states.push_back(value);
    out.memory = run.memory;
    out.memory_size = run.memory_size;
    return out;
}

} // namespace unittest

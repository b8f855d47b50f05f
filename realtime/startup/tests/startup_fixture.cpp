#include "startup_fixture.h"

#include <algorithm>

#include "childboard.h"
#include "cpu.h"
#include "zualvor_startup.h"

namespace startuptest {

namespace {
void (*g_before_reset)() = nullptr;

void test_entry() {
    if (g_before_reset)
        g_before_reset();
    _zualvor_reset();
}
constexpr std::uint32_t kSection = 0x27FF0000;
} // namespace

std::uint32_t Outcome::word(std::uint32_t addr) const {
    return bsim::testing::memory_word(memory.get(), memory_size, addr & 0x07FFFFFFu);
}

std::string Outcome::text(std::uint32_t addr, std::uint32_t max) const {
    return bsim::testing::memory_text(memory.get(), memory_size, addr & 0x07FFFFFFu, max);
}

namespace {
std::vector<bsim::testing::BufferedMessage> read_messages(const Outcome& o) {
    std::uint32_t offs = o.cfg(0x454);
    if (offs == 0)
        return {};
    return bsim::testing::read_message_buffer(
        [&](std::uint32_t a) { return o.word(a); },
        [&](std::uint32_t a, std::uint32_t max) { return o.text(a, max); }, kSection + offs, 64);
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

Outcome run_program(int (*program)(), const RunOptions& options) {
    bsim::testing::ChildBoardRun run =
        bsim::testing::run_board_in_child("startup_test", [&](const std::string& memory) {
            g_before_reset = options.before_reset;
            bsim::alvor::AlvorProfile profile(options.settings);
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
    for (const auto& [addr, value] : run.writes)
        if (addr == kSection)
            out.boot_states.push_back(value);
    out.memory = run.memory;
    out.memory_size = run.memory_size;
    return out;
}

} // namespace startuptest

/*
 * Runs a test program on a simulated unit with the CendraProfile built from the caller's settings,
 * then decodes the linked tree of entry records it left in memory into a flat list that tests
 * search by id.
 */
#include "unit_fixture.h"

#include <functional>

#include "zucendra_startup.h"

namespace unittest {

std::vector<Entry> Outcome::entries() const {
    std::vector<Entry> out;
    std::function<void(std::uint32_t, std::int32_t, int)> walk =
        [&](std::uint32_t offs, std::int32_t parent, int depth) {
            // Offsets are relative to the section and 0 ends a chain; the limits of 200 siblings
            // and 8 levels end the walk even if corrupt links form a loop.
            for (int guard = 0; offs != 0 && guard < 200 && depth < 8; ++guard) {
                std::uint32_t e = kLayout.section + offs;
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
                // Children come before the next sibling, so a parent precedes its subtree;
                // top-level entries get parent 0.
                walk(word(e + 28), x.id, depth + 1);
                offs = word(e + 24);
            }
        };
    walk(static_cast<std::uint32_t>(cfg(64)), 0, 0);
    return out;
}

const Entry* Outcome::entry(std::int32_t id) const {
    // Static so the returned pointer outlives the call, but the next call refills it and
    // invalidates earlier pointers.
    static std::vector<Entry> cache;
    cache = entries();
    for (const Entry& e : cache)
        if (e.id == id)
            return &e;
    return nullptr;
}

Outcome run_program(int (*program)(), const RunOptions& options) {
    Outcome out;
    static_cast<bsim::testing::ProgramOutcome&>(out) = bsim::testing::run_program_in_child(
        "unit_test", kLayout, options,
        [&] { return bsim::cendra::CendraProfile(options.settings); }, program, _zucendra_reset);
    return out;
}

} // namespace unittest

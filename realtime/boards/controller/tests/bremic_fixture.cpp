/*
 * Runs a test body on the simulated board in a child process and carries the results back through
 * memory that both processes map. run() clears that memory, starts the child and builds an Outcome
 * from what the child left; in_board() reduces this to one number. The mapping must exist before
 * the child starts, or the parent would not see its writes.
 */
#include "bremic_fixture.h"

#include <sys/mman.h>

#include <new>

#include "cpu.h"
#include "testing.h"

namespace bremic_test {

namespace {
// The boot states travel in a plain array, because a vector filled in the child would point into
// the child's own heap. run() turns them into Outcome::boot_states in the parent.
struct Shared {
    Outcome o;
    std::uint32_t states[128];
    std::uint32_t n_states;
};
Shared* g_shared = nullptr;
// Held globally so that the captureless lambda passed to run_board can call it.
std::function<int()> g_main;

Shared* shared() {
    if (g_shared == nullptr)
        g_shared = static_cast<Shared*>(::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                                               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return g_shared;
}

// Attaches the spec's hook after the profile's own devices.
class HookedProfile final : public bsim::BoardProfile {
public:
    // Both arguments are kept by reference and must outlive this object.
    HookedProfile(bsim::bremic::BremicProfile& p, const RunSpec& s) : p_(p), s_(s) {}
    std::uint32_t board_type() const override { return p_.board_type(); }
    bsim::MemoryLayout memory_layout() const override { return p_.memory_layout(); }
    bsim::ProgramDataArea program_data_area() const override { return p_.program_data_area(); }
    bsim::ProcessorModel processor() const override { return p_.processor(); }
    void attach_devices() override { p_.attach_devices(); }
    void boot_firmware(const bsim::BoardConfig& c) override {
        p_.boot_firmware(c);
        if (s_.before)
            s_.before(p_);
    }
    void minimal_start(const bsim::BoardConfig& c) override { p_.minimal_start(c); }
    void host_interrupt() override { p_.host_interrupt(); }
    std::string description() const override { return p_.description(); }
    void publish_symbols() override { p_.publish_symbols(); }

private:
    bsim::bremic::BremicProfile& p_;
    const RunSpec& s_;
};
} // namespace

// An index outside 0 to 15 is ignored, and a later report to the same index replaces the earlier
// one.
void report(int index, std::uint32_t value) {
    if (index >= 0 && index < 16)
        shared()->o.words[index] = value;
}

Outcome run(std::function<int()> main_fn, const RunSpec& spec, void (*entry)()) {
    Shared* sh = shared();
    // Resets reason and status to -1, so a child that ends early leaves no result of a previous
    // run behind.
    new (&sh->o) Outcome{};
    sh->n_states = 0;
    int rc = bsim::testing::run_in_child([&] {
        g_main = main_fn;
        bsim::bremic::BremicProfile profile(spec.settings);
        HookedProfile hooked(profile, spec);
        bsim::BoardConfig config;
        config.publish = false;
        config.stop_at_exit = spec.stop_at_exit;
        config.clocks.bus_clock_hz = spec.bus_clock;
        config.clocks.cpu_clock_hz = spec.cpu_clock;
        config.clocks.time_limit_s = spec.time_limit;
        config.clocks.poll_step_cycles = spec.poll_step_cycles;
        bsim::RunResult r = bsim::run_board(
            config, hooked, [] { return g_main(); }, entry);
        sh->o.reason = r.reason;
        sh->o.status = r.exit_status;
        std::size_t n = 0;
        const bsim::RecordedWrite* w = bsim::recorded_writes(&n);
        // Writes to the boot-state word at 0x08000040 are kept in order; after the first 128 the
        // rest are dropped.
        for (std::size_t i = 0; i < n && sh->n_states < 128; ++i) {
            if (w[i].addr == 0x08000040)
                sh->states[sh->n_states++] = w[i].value;
        }
        return 0;
    });
    Outcome o = sh->o;
    o.child = rc;
    o.boot_states.assign(sh->states, sh->states + sh->n_states);
    return o;
}

int in_board(std::function<int()> body, const RunSpec& spec) {
    Outcome o = run(body, spec);
    // The child's result comes first, since reason may still be -1 when the child failed.
    // Otherwise a stop other than Exit gives 100 plus the reason, and a normal end gives the
    // body's own result.
    if (o.child != 0)
        return 200 + o.child;
    if (o.reason != bsim::BoardStop::Exit)
        return 100 + o.reason;
    return o.status;
}

} // namespace bremic_test

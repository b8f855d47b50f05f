// The host's side of a firmware update, for the fixtures of the update
// programs (HIL-board CAN, LIN): a device on the board's clock, at an address
// no board device answers, that writes the destination word at its board
// time and, once the program's state is final and the program has served the
// host a while longer, runs the test's checks on the live board and stops
// it with their result. run_hosted_update runs an update program from reset
// with that host in a child process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "board.h"
#include "cpu.h"
#include "fwhandshake.h"
#include "hwaccess.h"
#include "testing.h"
#include "zualvor_startup.h"

namespace fwtest {

template <typename Profile> struct HostedUpdate {
    std::uint32_t dest = 0;   // 0: the host never names a board
    double dest_at_s = 0.05;  // board time at which the host writes it
    bool dest_preset = false; // written before the program starts
    // Checks on the live board; a non-zero result names the failed check.
    std::function<int(Profile&)> checks;
    int (*program)() = nullptr;         // the update program's main
    void (*before_program)() = nullptr; // the test's set-up in the child
    void (*on_unfinished)() = nullptr;  // says more when the state never became final
};

// The host's part of a fixture's update description (its dest, dest_at_s
// and dest_preset), with the checks and the program to run.
template <typename Profile, typename Update>
HostedUpdate<Profile> hosted_update(const Update& u, std::function<int(Profile&)> checks,
                                    int (*program)()) {
    HostedUpdate<Profile> run;
    run.dest = u.dest;
    run.dest_at_s = u.dest_at_s;
    run.dest_preset = u.dest_preset;
    run.checks = std::move(checks);
    run.program = program;
    return run;
}

namespace detail {

inline constexpr std::uint32_t kHostDevice = 0x30000000;
inline constexpr int kServedPolls = 200;

template <typename Profile> struct HostedRun {
    static inline const HostedUpdate<Profile>* update = nullptr;
    static inline Profile* profile = nullptr;
    static inline bool saw_waiting = false;
};

template <typename Profile> class ScriptedHost final : public bsim::Device {
public:
    const char* name() const override { return "scripted host"; }
    std::uint32_t read(std::uint32_t, int) override { return 0; }
    void write(std::uint32_t, std::uint32_t, int) override {}
    void advance(std::uint64_t now) override {
        using Run = HostedRun<Profile>;
        if (done_)
            return;
        const HostedUpdate<Profile>& u = *Run::update;
        if (!sent_ && u.dest != 0 &&
            now >= static_cast<std::uint64_t>(u.dest_at_s * bsim::bus_clock_hz())) {
            hwm_fw_dest_addr = u.dest;
            sent_ = true;
        }
        std::uint32_t state = hwm_fw_appl_state->load();
        Run::saw_waiting = Run::saw_waiting || state == FW_STATE_WAITING;
        if (state != FW_STATE_DONE && state != FW_STATE_FAILED)
            return;
        if (++after_ < kServedPolls)
            return;
        done_ = true;
        int result = u.checks(*Run::profile);
        bsim::request_stop(bsim::BoardStop::Stopped, result, "checks done");
    }

private:
    bool sent_ = false;
    bool done_ = false;
    int after_ = 0;
};

template <typename Profile> int hosted_main() {
    const HostedUpdate<Profile>& u = *HostedRun<Profile>::update;
    bsim::attach_device(kHostDevice, 4, std::make_unique<ScriptedHost<Profile>>());
    if (u.dest_preset)
        hwm_fw_dest_addr = u.dest;
    if (u.before_program)
        u.before_program();
    return u.program();
}

} // namespace detail

// The child's result: the checks' result, or 100 + reason when the program's
// state never became final within the time limit.
template <typename Profile, typename System>
int run_hosted_update(const HostedUpdate<Profile>& u, const System& system, double time_limit_s) {
    return bsim::testing::run_in_child([&] {
        using Run = detail::HostedRun<Profile>;
        Run::update = &u;
        Profile profile(system);
        Run::profile = &profile;
        bsim::BoardConfig config;
        config.publish = false;
        config.clocks.time_limit_s = time_limit_s;
        config.clocks.poll_step_cycles = 3300; // 50 us per poll point
        bsim::RunResult r =
            bsim::run_board(config, profile, detail::hosted_main<Profile>, _zualvor_reset);
        if (r.reason == bsim::BoardStop::Stopped && r.message == "checks done")
            return r.exit_status;
        std::fprintf(stderr, "update run ended by %s: %s (state never final)\n",
                     bsim::stop_reason_name(r.reason), r.message.c_str());
        if (u.on_unfinished)
            u.on_unfinished();
        return 100 + static_cast<int>(r.reason);
    });
}

// In the child, after the run: whether the host saw the program wait for
// the destination.
template <typename Profile> bool host_saw_waiting() {
    return detail::HostedRun<Profile>::saw_waiting;
}

} // namespace fwtest

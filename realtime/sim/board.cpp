/*
 * Carries one board run from mapped memory to teardown and answers the host's requests on the way.
 * run_board prepares memory, processor, devices and the published folder, then run_program starts
 * the program and turns the BoardStop that ends it into a RunResult. Meanwhile control_check,
 * installed as the poll hook, reads the control block and may itself throw that BoardStop. The
 * functions share g_profile, g_dir and g_start_seen, so these are set before the hook goes in, and
 * the hook comes out before the two pointers are cleared.
 */
#include "board.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "boardmem.h"
#include "hwaccess.h"
#include "symbols.h"

namespace bsim {

namespace {
BoardProfile* g_profile = nullptr;
BoardDirectory* g_dir = nullptr;
bool g_start_seen = false;

// Runs at every poll point: answers what the host asked through the control block.
void control_check() {
    // An unpublished run has no control block, so no host request is served in it.
    if (g_dir == nullptr)
        return;
    BoardDirectory& d = *g_dir;
    d.set_control_word(control::HEARTBEAT, d.control_word(control::HEARTBEAT) + 1);
    if (d.control_word(control::STOP_REQUEST) != 0)
        throw BoardStop{BoardStop::Stopped, 0, "stopped by the host"};
    // Each request is a pair of counters that is pending while they differ. Copying the request
    // count folds several requests into one: 5 requested and 3 served gives a single reset and
    // leaves served at 5.
    std::uint32_t resets = d.control_word(control::RESET_REQUESTS);
    if (resets != d.control_word(control::RESETS_SERVED)) {
        // Stored before the throw, which leaves no later chance to mark the request as served.
        d.set_control_word(control::RESETS_SERVED, resets);
        throw BoardStop{BoardStop::Reset, 0, "reset by the host"};
    }
    std::uint32_t starts = d.control_word(control::START_REQUESTS);
    if (starts != d.control_word(control::STARTS_SERVED)) {
        d.set_control_word(control::STARTS_SERVED, starts);
        g_start_seen = true;
    }
    std::uint32_t ints = d.control_word(control::HOST_INTERRUPT_REQUESTS);
    std::uint32_t served = d.control_word(control::HOST_INTERRUPTS_SERVED);
    if (ints != served) {
        // served is stored before the interrupt is raised: a handler that waits
        // for the host's next request must not see this one again
        d.set_control_word(control::HOST_INTERRUPTS_SERVED, ints);
        if (g_profile)
            g_profile->host_interrupt();
    }
}

void idle_sleep() {
    timespec t{0, 1000000};
    nanosleep(&t, nullptr);
}

// A BoardStop thrown anywhere inside, even by the poll while waiting for a start, becomes the
// result. Other exception types pass through to the caller.
RunResult run_program(const BoardConfig& config, BoardProfile& profile, ProgramMain program_main,
                      void (*entry)()) {
    RunResult result;
    try {
        if (config.wait_for_start) {
            while (!g_start_seen) {
                poll();
                if (!config.clocks.paced)
                    idle_sleep();
            }
        }
        if (g_dir)
            g_dir->set_control_word(control::BOARD_STATE, control::RUNNING);
        set_program_main(program_main);
        if (entry) {
            entry();
            brt::exit(0); // a start-up entry never returns; treat it as program end
        }
        profile.minimal_start(config);
        brt::start();
    } catch (const BoardStop& stop) {
        result.reason = stop.reason;
        result.exit_status = stop.status;
        result.message = stop.message;
    }
    return result;
}
} // namespace

RunResult run_board(const BoardConfig& config, BoardProfile& profile, ProgramMain program_main,
                    void (*entry)()) {
    RunResult result;
    std::string error;
    // Its destructor removes the folder, so the early returns below only have to unmap the board
    // memory.
    BoardDirectory dir;
    std::string memory_path = config.memory_file;
    if (config.publish) {
        std::string root = config.directory.empty() ? default_board_directory() : config.directory;
        BoardIdentity identity = config.identity;
        identity.board_type = profile.board_type();
        if (!dir.create(root, identity, &error))
            return RunResult{BoardStop::Fault, 1, error};
        memory_path = dir.memory_path();
    } else if (memory_path.empty()) {
        // mkstemp replaces the X's in place and creates the file. Only the name is needed
        // afterwards, so the descriptor is closed.
        char tmpl[] = "/tmp/korvant-board-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0)
            return RunResult{BoardStop::Fault, 1,
                             "cannot create a private board memory file in /tmp"};
        ::close(fd);
        memory_path = tmpl;
    }
    if (!board_memory_map(memory_path, profile.memory_layout(), &error)) {
        if (!config.publish && config.memory_file.empty())
            ::unlink(memory_path.c_str());
        return RunResult{BoardStop::Fault, 1, error};
    }
    // A mapped file outlives its name, so the private file leaves nothing in /tmp even if the
    // process is killed later. A memory_file given by the caller is kept.
    if (!config.publish && config.memory_file.empty())
        ::unlink(memory_path.c_str());

    ClockSettings clocks = config.clocks;
    // An epoch set in the configuration wins over the environment; 0 means unset, which is also
    // what strtoull returns for text without a number.
    if (const char* epoch = std::getenv(kNetworkEpochVariable); epoch && clocks.epoch_ns == 0)
        clocks.epoch_ns = std::strtoull(epoch, nullptr, 10);
    cpu_reset(clocks, profile.processor());
    set_program_data_area(profile.program_data_area());
    runtime_reset();
    set_stop_at_exit(config.stop_at_exit);
    detach_all_devices();
    g_profile = &profile;
    g_start_seen = false;
    try {
        profile.attach_devices();
        profile.boot_firmware(config);
        profile.publish_symbols();
        place_board_variables();
    } catch (const BoardStop& stop) {
        board_memory_unmap();
        return RunResult{stop.reason, stop.status, stop.message};
    }
    // Publishing waits until the variables are placed, because it writes the map file that hosts
    // look them up in.
    if (config.publish) {
        if (!dir.publish(config.program_name, profile.description(), &error)) {
            board_memory_unmap();
            return RunResult{BoardStop::Fault, 1, error};
        }
        g_dir = &dir;
        set_active_board_directory(&dir);
    }
    set_poll_hook(control_check);

    result = run_program(config, profile, program_main, entry);
    if (g_dir) {
        g_dir->set_control_word(control::BOARD_STATE, control::PROGRAM_ENDED);
        g_dir->set_control_word(control::EXIT_STATUS,
                                static_cast<std::uint32_t>(result.exit_status));
    }
    // After a stop or reset the host has already acted, so there is nothing to hold the board for.
    if (config.hold_after_end && result.reason != BoardStop::Stopped &&
        result.reason != BoardStop::Reset) {
        // The real board never ends: its memory stays readable until the host acts.
        set_stop_at_exit(false);
        // Only a BoardStop thrown by poll leaves this loop. A reset replaces the reason; any other
        // stop keeps the program's own result.
        try {
            for (;;) {
                poll();
                idle_sleep();
            }
        } catch (const BoardStop& stop) {
            if (stop.reason == BoardStop::Reset)
                result.reason = BoardStop::Reset;
        }
    }
    set_poll_hook(nullptr);
    set_active_board_directory(nullptr);
    g_dir = nullptr;
    g_profile = nullptr;
    detach_all_devices();
    board_memory_unmap();
    dir.remove();
    return result;
}

// Must run before the boards are started, since they inherit the variable through their
// environment. The seconds are widened to 64 bits first, as 5 s in nanoseconds already exceeds 32
// bits.
void start_network_clock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ns = std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
    ::setenv(kNetworkEpochVariable, std::to_string(ns).c_str(), 1);
}

} // namespace bsim

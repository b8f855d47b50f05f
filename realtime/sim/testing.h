// Test support: run a piece of board code in a child process.
//
// Board code keeps its module state in statics, as firmware does, and one
// process holds one board. A test therefore forks, runs the board in the
// child and looks only at what the child reports (its exit code) and at what
// it left in shared files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace bsim::testing {

// Runs body in a child process and returns its result (0 to 255), or -1 when
// the child died of a signal (reported on standard error).
template <typename Body> int run_in_child(Body body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: exception %s\n", e.what());
            rc = 125;
        } catch (...) {
            std::fprintf(stderr, "child: unexpected exception\n");
            rc = 126;
        }
        std::fflush(nullptr);
        ::_exit(rc);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::fprintf(stderr, "child died of signal %d\n", WTERMSIG(status));
    return -1;
}

} // namespace bsim::testing

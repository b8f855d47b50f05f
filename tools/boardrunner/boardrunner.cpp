// The board runner: starts a board program on the simulated board, each run
// in a fresh process (the program keeps its state in statics, as firmware
// does), and lets host tools attach through the board directory.
//
//   boardrunner [--restart] PROGRAM [PROGRAM OPTIONS]
//
// PROGRAM is a board program built for the simulator (for example
// alvor_test_fwprg); its options choose the board name, serial number, board
// directory and simulated peers (see boardprogram.h). The program's clock is
// paced to real time. The runner ends cleanly when the host asks for a
// reset, or on SIGINT/SIGTERM, which it passes on so the board leaves the
// board directory tidy. With --restart a reset instead loads the program
// again, held in reset until the host asks for a start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boardprogram.h"

namespace {
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_signalled = 0;

void forward(int sig) {
    g_signalled = 1;
    if (g_child > 0)
        ::kill(static_cast<pid_t>(g_child), sig);
}

void usage() {
    std::fprintf(stderr, "usage: boardrunner [--restart] PROGRAM [--name NAME] [--serial N] "
                         "[--directory DIR] [--io-board SLOT:TYPE]... [--time-limit SECONDS]\n");
}

int run_once(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "boardrunner: cannot start %s: %s\n", args[0].c_str(),
                     std::strerror(errno));
        return -1;
    }
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        std::fprintf(stderr, "boardrunner: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    g_child = pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            break;
    }
    g_child = 0;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::fprintf(stderr, "boardrunner: %s died of signal %d\n", args[0].c_str(),
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return -1;
}
} // namespace

int main(int argc, char** argv) {
    bool restart = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        std::string opt = argv[first];
        if (opt == "--restart") {
            restart = true;
        } else if (opt == "--help" || opt == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "boardrunner: unknown option %s\n", opt.c_str());
            usage();
            return 2;
        }
    }
    if (first >= argc) {
        usage();
        return 2;
    }
    std::string program = argv[first];
    if (program.find('/') == std::string::npos)
        program = "./" + program;
    if (::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "boardrunner: board program %s: %s\n", program.c_str(),
                     std::strerror(errno));
        return 2;
    }
    std::vector<std::string> args{program};
    for (int i = first + 1; i < argc; ++i)
        args.emplace_back(argv[i]);

    struct sigaction sa {};
    sa.sa_handler = forward;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    for (;;) {
        int rc = run_once(args);
        if (rc == boardprogram::kExitReset && restart && !g_signalled) {
            std::fprintf(stderr, "boardrunner: reset by the host; loading %s again\n",
                         program.c_str());
            if (args.back() != "--wait-for-start")
                args.emplace_back("--wait-for-start");
            continue;
        }
        if (rc == boardprogram::kExitReset) {
            std::fprintf(stderr, "boardrunner: reset by the host; stopped\n");
            return 0;
        }
        if (rc < 0)
            return 1;
        return rc;
    }
}

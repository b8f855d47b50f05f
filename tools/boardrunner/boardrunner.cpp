// The board runner: starts a board program on the simulated board, each run
// in a fresh process (the program keeps its state in statics, as firmware
// does), and lets host tools attach through the board directory.
//
//   boardrunner [--restart] PROGRAM [PROGRAM OPTIONS]
//   boardrunner --network FILE [--directory DIR] [--program-dir DIR] [PROGRAM OPTIONS]
//
// PROGRAM is a board program built for the simulator (for example
// alvor_test_fwprg), found beside the runner and then on PATH unless it names
// a path (never in the current folder by its bare name); its options choose the board name, serial
// number, board directory and simulated peers (see boardprogram.h). The program's clock is paced to
// real time. The runner ends cleanly when the host asks for a reset, or on SIGINT/SIGTERM, which it
// passes on so the board leaves the board directory tidy. With --restart a reset instead loads the
// program again, held in reset until the host asks for a start. A board program never outlives its
// runner: it is told to stop when the runner dies, even of SIGKILL.
//
// With --network the runner starts every present processor of a topology
// file (boardnetwork.h) as its own board process, named, numbered and cabled
// as the file says (cable files in the board directory's .cables folder);
// the boot stand-in writes the host's optional-member record (one presence
// word per processor); --program-dir names a folder where the programs are
// looked for first (the PowerPC builds' wrappers). The further options go to
// every program. The runner
// ends when all of them have ended, with the highest exit code.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "boarddir.h"
#include "boardnetwork.h"
#include "boardprogram.h"

namespace {
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_signalled = 0;
constexpr int kMaxChildren = 32;
volatile sig_atomic_t g_children[kMaxChildren] = {};

void forward(int sig) {
    g_signalled = 1;
    if (g_child > 0)
        ::kill(static_cast<pid_t>(g_child), sig);
    for (int i = 0; i < kMaxChildren; ++i) {
        if (g_children[i] > 0)
            ::kill(static_cast<pid_t>(g_children[i]), sig);
    }
}

void usage(std::FILE* out = stderr) {
    std::fputs(
        "usage: boardrunner [--restart] PROGRAM [PROGRAM OPTIONS]\n"
        "       boardrunner --network FILE [--directory DIR] [--program-dir DIR] [PROGRAM "
        "OPTIONS]\n"
        "Runs a board program on its simulated board until the host stops it or a signal\n"
        "comes; the program is found beside the runner or on PATH, or given by its path.\n"
        "  --restart            starts the program again when the host resets the board\n"
        "  --network FILE       starts every present processor of a topology file\n"
        "                       (\"board NAME SERIAL PROGRAM KIND PRESENT\", \"cable A:L-B:M\")\n"
        "  --directory DIR      (with --network) the board directory\n"
        "  --program-dir DIR    (with --network) where the boards' programs are\n"
        "  -h, --help           this text\n"
        "PROGRAM OPTIONS are the program's own (--name NAME, --serial N, --directory DIR,\n"
        "--time-limit SECONDS, ...): boardrunner PROGRAM --help lists them.\n",
        out);
}

bool executable(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A bare program name is looked up beside the runner, then on PATH; a name
// with a slash is taken as the path it is.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::string beside = (self.parent_path() / name).string();
        if (executable(beside))
            return beside;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty entry would mean the current folder: not searched.
        if (!dir.empty() && executable(dir + "/" + name))
            return dir + "/" + name;
        start = end + 1;
    }
    return {};
}

pid_t start_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t runner = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != runner)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        std::fprintf(stderr, "boardrunner: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    return pid;
}

std::string find_program(const std::string& name);

int run_network(const std::string& file, int argc, char** argv, int first) {
    boardnetwork::Network net;
    std::string error;
    if (!boardnetwork::read_network(file, &net, &error)) {
        std::fprintf(stderr, "boardrunner: %s\n", error.c_str());
        return 2;
    }
    std::string directory, program_dir;
    std::vector<std::string> extra;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--directory" && i + 1 < argc) {
            directory = argv[++i];
            continue;
        }
        if (a == "--program-dir" && i + 1 < argc) {
            program_dir = argv[++i];
            continue;
        }
        if (a == "--name" || a == "--serial" || a == "--cable" || a == "--mp-cpu" ||
            a == "--mp-topology" || a == "--mp-presence") {
            std::fprintf(stderr, "boardrunner: %s comes from the topology file\n", a.c_str());
            return 2;
        }
        extra.push_back(a);
    }
    if (directory.empty())
        directory = bsim::default_board_directory();
    std::error_code ec;
    std::filesystem::path abs_file = std::filesystem::absolute(file, ec);
    std::filesystem::path cables = std::filesystem::absolute(directory, ec) / ".cables";
    std::filesystem::create_directories(cables, ec);
    if (ec) {
        std::fprintf(stderr, "boardrunner: cannot create %s: %s\n", cables.c_str(),
                     ec.message().c_str());
        return 1;
    }
    std::string presence;
    for (std::size_t i = 0; i < net.boards.size(); ++i)
        presence += (i ? "," : "") + std::string(net.boards[i].present ? "1" : "0");
    std::vector<std::filesystem::path> files;
    for (const auto& c : net.cables) {
        files.push_back(cables / boardnetwork::cable_file_name(net, c));
        std::filesystem::remove(files.back(), ec); // a fresh cable per run
    }
    bsim::start_network_clock(); // one time base for every processor
    struct sigaction sa {};
    sa.sa_handler = forward;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    int started = 0;
    int worst = 0;
    for (std::size_t i = 0; i < net.boards.size(); ++i) {
        const boardnetwork::Board& b = net.boards[i];
        if (!b.present)
            continue;
        std::string program;
        if (!program_dir.empty() && executable(program_dir + "/" + b.program))
            program = program_dir + "/" + b.program;
        else
            program = find_program(b.program);
        if (program.empty()) {
            std::fprintf(stderr, "boardrunner: board program %s of %s not found\n",
                         b.program.c_str(), b.name.c_str());
            worst = 2;
            break;
        }
        std::vector<std::string> args{program,
                                      "--name",
                                      b.name,
                                      "--serial",
                                      std::to_string(b.serial),
                                      "--mp-cpu",
                                      std::to_string(i),
                                      "--mp-topology",
                                      abs_file.string(),
                                      "--mp-presence",
                                      presence,
                                      "--directory",
                                      std::filesystem::absolute(directory, ec).string()};
        for (std::size_t k = 0; k < net.cables.size(); ++k) {
            const auto& c = net.cables[k];
            if (c.wa == i)
                args.insert(args.end(),
                            {"--cable", std::to_string(c.wlink_a) + ":0:" + files[k].string()});
            if (c.wb == i)
                args.insert(args.end(),
                            {"--cable", std::to_string(c.wlink_b) + ":1:" + files[k].string()});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t pid = start_child(args);
        if (pid < 0) {
            std::fprintf(stderr, "boardrunner: cannot start %s: %s\n", program.c_str(),
                         std::strerror(errno));
            worst = 1;
            break;
        }
        g_children[started++] = pid;
    }
    if (worst != 0)
        forward(SIGTERM);
    for (int left = started; left > 0;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < started; ++k) {
            if (g_children[k] == pid)
                g_children[k] = 0;
        }
        --left;
        int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (rc == boardprogram::kExitReset)
            rc = 0;
        if (rc > worst)
            worst = rc;
    }
    for (const auto& f : files)
        std::filesystem::remove(f, ec);
    return worst;
}

int run_once(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t runner = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "boardrunner: cannot start %s: %s\n", args[0].c_str(),
                     std::strerror(errno));
        return -1;
    }
    if (pid == 0) {
        // The parent-death signal survives exec; the check after it covers a
        // runner that died before the signal was armed.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != runner)
            ::_exit(127);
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
        if (opt == "--network") {
            if (first + 1 >= argc) {
                std::fprintf(stderr, "boardrunner: --network needs a value\n");
                usage();
                return 2;
            }
            return run_network(argv[first + 1], argc, argv, first + 2);
        }
        if (opt == "--restart") {
            restart = true;
        } else if (opt == "--help" || opt == "-h") {
            usage(stdout);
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
    std::string program = find_program(argv[first]);
    if (program.empty()) {
        std::fprintf(stderr,
                     "boardrunner: board program %s not found beside the runner or on PATH "
                     "(give its path to run one from elsewhere)\n",
                     argv[first]);
        return 2;
    }
    if (!executable(program)) {
        std::fprintf(stderr, "boardrunner: board program %s: %s\n", program.c_str(),
                     errno != 0 ? std::strerror(errno) : "not an executable file");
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

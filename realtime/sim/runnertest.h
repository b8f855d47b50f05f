// Test support for end-to-end tests of board programs under the board
// runner: a fixture that makes a board directory of its own, starts
// `boardrunner PROGRAM --name NAME --directory DIR ...` (or the program
// itself with the same options) in a child process,
// opens the board as a host (HostBoardView) once it is published, reads
// words, symbols and the program's messages, and on tear-down ends the
// board process and removes the directory.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hostview.h"
#include "korvant_test_paths.h"

namespace bsim::testing {

// Polls done until it holds or the time is up.
inline bool wait_for(const std::function<bool()>& done, double seconds = 60.0, int poll_ms = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
    return false;
}

// Starts a program; its standard error goes to stderr_file when one is named.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& stderr_file = {}) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!stderr_file.empty()) {
            std::FILE* f = std::freopen(stderr_file.c_str(), "w", stderr);
            (void)f;
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Runs a shell command: its exit status (-1 when it did not end normally),
// and what it printed in out.
inline int run_command(const std::string& command, std::string* out) {
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        *out += buf;
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a shell command printed on its standard output.
inline std::string run_output(const std::string& command) {
    std::string out;
    run_command(command, &out);
    return out;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Options a program refuses before it makes a board, and a text its message
// holds.
struct RefusedOptions {
    std::vector<std::string> args;
    const char* message;
};

// Starts the program with each case's options: it must exit with status 2
// and name what is wrong.
inline void expect_refused(const std::string& program, const std::vector<RefusedOptions>& cases) {
    for (const RefusedOptions& c : cases) {
        std::string cmd = program + " --name x --directory /nonexistent";
        for (const std::string& a : c.args)
            cmd += " '" + a + "'";
        std::string out;
        EXPECT_EQ(run_command(cmd + " 2>&1", &out), 2) << c.message;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

// How a test's boards run.
struct RunnerSetup {
    RunnerSetup(std::string program_, std::string board_, std::uint32_t cfg_)
        : program(std::move(program_)), board(std::move(board_)), cfg(cfg_) {}

    std::string program;           // the board program the runner starts
    std::string board;             // --name
    std::uint32_t cfg;             // the board's configuration section
    std::vector<std::string> args; // further runner options for every start
    double open_seconds = 60;      // how long a start waits for the board to be published
    int poll_ms = 5;
    bool log = false;        // the runner's standard error to <dir>/runner.log
    bool direct = false;     // the program started itself, without the runner
    bool boards_env = false; // KORVANT_BOARDS names the test's directory
    // On tear-down ask the board to stop (and wait up to 10 s) before SIGTERM.
    bool stop_politely = false;
    // Reads and symbols that fail are test failures (else they read 0).
    bool checked = false;
};

class RunnerTest : public ::testing::Test {
protected:
    explicit RunnerTest(RunnerSetup setup) : setup_(std::move(setup)) {}

    void SetUp() override {
        std::string tmpl = "/tmp/" + setup_.board + "_runner_test_XXXXXX";
        dir_ = ::mkdtemp(tmpl.data());
        if (setup_.boards_env)
            ::setenv("KORVANT_BOARDS", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (pid_ > 0) {
            if (!setup_.stop_politely || !request_stop(10.0)) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        view_.close();
        std::filesystem::remove_all(dir_);
    }

    // Starts the board with the setup's options and these, and opens it.
    void start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{setup_.program, "--name", setup_.board, "--directory", dir_};
        if (!setup_.direct)
            args.insert(args.begin(), korvant_test_path("BOARDRUNNER_BIN"));
        args.insert(args.end(), setup_.args.begin(), setup_.args.end());
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = spawn(args, setup_.log ? dir_ + "/runner.log" : std::string{});
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(wait_for([&] { return view_.open(dir_ + "/" + setup_.board, &error_); },
                             setup_.open_seconds, setup_.poll_ms))
            << error_ << (setup_.log ? "\n" + runner_log() : std::string{});
    }
    // Asks the board process to end its run and waits for it: its exit code.
    int stop() {
        view_.set_control_word(5, 1);
        return wait_exit();
    }
    // Waits for the board process to end: its exit code, -1 when a signal
    // ended it.
    int wait_exit() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool wait(const std::function<bool()>& done, double seconds = 60.0) {
        return wait_for(done, seconds, setup_.poll_ms);
    }

    std::uint32_t word(std::uint32_t addr) {
        std::uint32_t v = 0;
        const bool ok = view_.read32(addr, &v);
        if (setup_.checked) {
            EXPECT_TRUE(ok) << std::hex << addr;
        }
        return v;
    }
    std::uint32_t sym(const char* name) {
        auto a = view_.symbol(name);
        EXPECT_TRUE(a.has_value()) << name;
        return a.value_or(0);
    }
    // The word at a symbol; 0xFFFFFFFF when the program has no such symbol.
    std::uint32_t symbol_word(const char* name) {
        auto a = view_.symbol(name);
        return a ? word(*a) : 0xFFFFFFFF;
    }
    // Every message the program posted (up to limit), as "number: text",
    // with the source first ("source/number: text") when asked.
    std::vector<std::string> messages(std::uint32_t limit = 64, bool with_source = false) {
        std::vector<std::string> out;
        std::uint32_t d = setup_.cfg + symbol_word("__cfg_msg_offs");
        std::uint32_t count = word(d + 12);
        for (std::uint32_t i = 0; i < count && i < limit; ++i) {
            std::uint32_t e = d + 16 + 100 * i;
            std::string source =
                with_source ? std::to_string((word(e + 4) >> 8) & 0xFFF) + "/" : std::string{};
            out.push_back(source + std::to_string(static_cast<std::int32_t>(word(e + 8))) + ": " +
                          view_.read_string(e + 16, 84));
        }
        return out;
    }
    std::string runner_log() { return read_file(dir_ + "/runner.log"); }

    RunnerSetup setup_;
    std::string dir_;
    pid_t pid_ = 0;
    bsim::HostBoardView view_;
    std::string error_;

private:
    bool request_stop(double seconds) {
        view_.set_control_word(5, 1);
        return wait_for([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, seconds);
    }
};

} // namespace bsim::testing

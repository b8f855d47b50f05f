// The board runner with the processor board's test program, seen from a
// host process as a user of the board directory would see it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boarddir.h"
#include "boardhost.h"
#include "boardprogram.h"
#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

// Base address handed to the fixture, and also the address of the boot-state word: writes to it
// are what the first test filters out of the write record.
constexpr std::uint32_t kCfg = 0x27FF0000;

using bsim::testing::read_file;
using bsim::testing::spawn;
using bsim::testing::wait_for;

// Fixture for tests that run the test program as board tb0. A test either calls start() or spawns
// the runner itself and fills in pid_ and view_, then watches the board through view_ and ends by
// collecting the runner's exit status with wait_exit().
class BoardRunner : public bsim::testing::RunnerTest {
protected:
    BoardRunner() : RunnerTest({TEST_PROGRAM_BIN, "tb0", kCfg}) {
        setup_.args = {"--serial", "4711"};
        setup_.checked = true;
    }

    // Reads the whole message buffer afresh on each call, so it can be polled from wait_for. A
    // failed read counts as "not there yet" and its error text is dropped. The text must match in
    // full; a substring is not enough.
    bool has_message(const std::string& text) {
        boardhost::MessageBuffer mb;
        std::string e;
        if (!boardhost::read_messages(view_, &mb, &e))
            return false;
        for (const auto& m : mb.messages) {
            if (m.text == text)
                return true;
        }
        return false;
    }
    // The request is a counter, so it is raised by one from its present value instead of being set
    // to a fixed number.
    void request_reset() {
        view_.set_control_word(bsim::control::RESET_REQUESTS,
                               view_.control_word(bsim::control::RESET_REQUESTS) + 1);
    }
};

TEST_F(BoardRunner, TestProgramRunsFromResetAndItsExitHandlerServesUntilReset) {
    start();
    // The termination notice is the last message expected, so the write record and message list
    // are complete enough to compare exactly once it has appeared.
    ASSERT_TRUE(wait_for([&] { return has_message("Application terminated."); }));

    // The record holds address and value pairs in the order written. Keeping just the values
    // written to kCfg gives the sequence of boot states, and the exact comparison below fails on a
    // missing, repeated or reordered one. The expected list goes from 0x25 straight to 0x27.
    std::vector<std::uint32_t> states;
    for (auto [addr, value] : view_.write_record()) {
        if (addr == kCfg)
            states.push_back(value);
    }
    EXPECT_EQ(states, (std::vector<std::uint32_t>{0x21, 0x22, 0x23, 0x24, 0x25, 0x27, 0x28, 0x29}));

    boardhost::MessageBuffer mb;
    ASSERT_TRUE(boardhost::read_messages(view_, &mb, &error_)) << error_;
    EXPECT_EQ(mb.incomplete, 0u);
    // As many messages held as were ever counted means that none has been lost, which is why the
    // numbering below can be expected to run from 1 without gaps.
    ASSERT_EQ(mb.messages.size(), mb.counter);
    for (std::size_t i = 0; i < mb.messages.size(); ++i) {
        EXPECT_EQ(mb.messages[i].count, i + 1);
        EXPECT_EQ(mb.messages[i].main_module, 0x85u);
    }
    std::vector<std::string> texts;
    for (const auto& m : mb.messages)
        texts.push_back(m.text);
    // Eleven is the nine notices listed below plus the loop-end and termination messages. Stopping
    // here on fewer also keeps the later back() calls off an empty vector.
    ASSERT_GE(texts.size(), 11u);
    const std::vector<std::string> init{"Message module initialized.",
                                        "Time stamping module initialized.",
                                        "Host services initialized.",
                                        "Exit handler initialized.",
                                        "Kelb-basetable array initialized.",
                                        "Event Logging module initialized.",
                                        "Multi Client Ringbuffer module initialized.",
                                        "ZuAlvor initialization completed.",
                                        "alvor_test_fwprg started."};
    // The initialisation's notices and the program's, in order; modules may
    // post messages of their own in between.
    std::vector<std::string> seen;
    bool loop_ended = false;
    for (const std::string& t : texts) {
        // A notice is added each time it occurs, so one posted twice makes seen longer than init
        // and fails the comparison.
        if (std::find(init.begin(), init.end(), t) != init.end())
            seen.push_back(t);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that leaves the number of passes open. The size comparison holds only if all nine
        // notices came before this message.
        if (t.rfind("Background loop ended after ", 0) == 0)
            loop_ended = seen.size() == init.size();
    }
    EXPECT_EQ(seen, init);
    EXPECT_TRUE(loop_ended);
    EXPECT_EQ(texts.back(), "Application terminated.");
    EXPECT_EQ(mb.messages.back().msg_class, 3u);
    EXPECT_EQ(mb.messages.back().dialog, 2u);

    std::vector<boardhost::Module> modules;
    ASSERT_TRUE(boardhost::read_modules(view_, &modules, &error_)) << error_;
    // Collects the ids at depth 1. As a set it keeps an id once even if several modules carry it,
    // so count() below gives 0 or 1.
    std::set<std::int32_t> under_root;
    for (const auto& m : modules) {
        if (m.depth == 1)
            under_root.insert(m.id);
        if (m.id == 4354) {
            EXPECT_EQ(m.name, "TessalAlvor");
            EXPECT_EQ(m.version, "1.4");
            EXPECT_EQ(m.status, 1);
        }
    }
    // Every module the initialisation registers is under the root (modules
    // built later may add theirs).
    for (std::int32_t id : {4368, 4369, 4370, 4371, 4377, 4384, 4386, 4391, 4393, 4617, 12288})
        EXPECT_EQ(under_root.count(id), 1u) << id;
    EXPECT_EQ(word(sym("__cfg_kw_cmd_server_valid")), 0x434D4453u);

    // The termination message is already out at this point, so a heartbeat that climbs more than
    // 100 past this reading shows that the board keeps running until the reset is requested.
    std::uint32_t beat = view_.control_word(bsim::control::HEARTBEAT);
    EXPECT_TRUE(
        wait_for([&] { return view_.control_word(bsim::control::HEARTBEAT) > beat + 100; }));
    request_reset();
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/tb0"));
}

TEST_F(BoardRunner, FloatingPointExceptionLeavesDumpAddressAndCounters) {
    // The program is held so that testprg_command is in memory before it runs; the start request
    // must therefore come after the write.
    start({"--wait-for-start"});
    ASSERT_TRUE(view_.write32(sym("testprg_command"), 1));
    view_.set_control_word(bsim::control::START_REQUESTS, 1);
    ASSERT_TRUE(wait_for([&] { return has_message("Application terminated."); }));
    EXPECT_EQ(word(sym("__cfg_except_flag")), 0x701u);
    EXPECT_EQ(word(sym("__cfg_exc_addr")), 0x00010104u); // behind the faulting instruction
    EXPECT_EQ(word(sym("__cfg_exc_summary")), 0u);       // zero divide
    EXPECT_EQ(word(sym("__cfg_exc_counter")), 1u);
    // f1 = 1.0 in the dump: r0..r31, then f0 at word 32, f1 at word 34.
    std::uint32_t dump = sym("__cfg_register_dump");
    // Words 0 to 31 are the general registers and each floating-point register takes two words, so
    // f1 fills words 34 and 35, byte offsets 136 and 140. The double 1.0 is 0x3FF00000 followed by
    // 0, high word first.
    EXPECT_EQ(word(dump + 4 * 34), 0x3FF00000u);
    EXPECT_EQ(word(dump + 4 * 35), 0u);
    request_reset();
    EXPECT_EQ(wait_exit(), 0);
}

TEST_F(BoardRunner, MachineCheckLeavesDumpAndEndsTheProgram) {
    start({"--wait-for-start"});
    ASSERT_TRUE(view_.write32(sym("testprg_command"), 2));
    view_.set_control_word(bsim::control::START_REQUESTS, 1);
    ASSERT_TRUE(wait_for([&] { return has_message("Application terminated."); }));
    // The termination message alone does not tell how the program ended, so the loop's one-pass
    // end message is checked to be absent.
    EXPECT_FALSE(has_message("Background loop ended after 1 passes."));
    EXPECT_EQ(word(sym("__cfg_except_flag")), 0x200u);
    EXPECT_EQ(word(sym("__cfg_exc_addr")), 0x00010100u);
    // The general registers lead the dump, so word 3, at byte offset 12, is r3.
    EXPECT_EQ(word(sym("__cfg_register_dump") + 4 * 3), 0x33333333u);
    ::kill(pid_, SIGTERM); // a signal stops the runner cleanly too
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/tb0"));
}

TEST_F(BoardRunner, WithRestartAResetLoadsTheProgramAgainHeldUntilStarted) {
    std::vector<std::string> args{BOARDRUNNER_BIN, "--restart", TEST_PROGRAM_BIN, "--name", "tb0",
                                  "--directory",   dir_};
    // The runner is spawned directly here, without start(), so the test sets pid_ and opens view_
    // itself, retrying until the board has been published.
    pid_ = spawn(args);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_for([&] { return view_.open(dir_ + "/tb0", &error_); })) << error_;
    // Kept to tell the reloaded program's process from the one that is being reset.
    std::uint32_t first_pid = view_.control_word(bsim::control::PID);
    request_reset();
    // A fresh process publishes the board again and waits for the host's start.
    ASSERT_TRUE(wait_for([&] {
        // Each try closes and reopens the view, so that the words are read from the board
        // published now and not from the one before the reset. The open has to succeed before the
        // control words are read, and the changed PID rules out the old board.
        view_.close();
        return view_.open(dir_ + "/tb0", &error_) &&
               view_.control_word(bsim::control::PID) != first_pid &&
               view_.control_word(bsim::control::BOARD_STATE) == bsim::control::LOADED;
    }));
    // An empty record shows that the new program has not begun to run before the start request.
    EXPECT_TRUE(view_.write_record().empty());
    view_.set_control_word(bsim::control::START_REQUESTS, 1);
    ASSERT_TRUE(wait_for([&] { return has_message("alvor_test_fwprg started."); }));
    ::kill(pid_, SIGTERM);
    EXPECT_EQ(wait_exit(), 0);
}

// True once the process is gone or only a zombie waiting to be reaped.
bool process_ended(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    // No stat file means the process has already been reaped.
    if (f == nullptr)
        return true;
    char state = 0;
    // Skips the process id and the name in parentheses and stores the state letter: "1234 (prog)
    // S" yields 'S'. Suppressed fields are not counted, so success returns 1.
    int n = std::fscanf(f, "%*d (%*[^)]) %c", &state);
    std::fclose(f);
    // An unreadable line counts as still running, so a caller that polls goes on waiting instead
    // of passing by mistake.
    return n == 1 && (state == 'Z' || state == 'X');
}

// By its bare name, from another folder and with an empty PATH, the runner
// finds the program beside itself; a runner killed with SIGKILL takes its
// board program with it; and a second runner under the same board name is
// refused while the first program runs.
TEST_F(BoardRunner, ProgramFoundByNameEndsWithItsRunnerAndNamesAreNotShared) {
    // A program built elsewhere (the PowerPC build's wrapper) goes by its path.
    const std::filesystem::path program_file(TEST_PROGRAM_BIN);
    const bool beside =
        program_file.parent_path() == std::filesystem::path(BOARDRUNNER_BIN).parent_path();
    const std::string name = beside ? program_file.filename().string() : program_file.string();
    // Starts a runner in dir_ with an empty PATH and its standard error in the given log, and
    // returns its process id. Exit codes 126 and 127 mean that the child failed before the runner
    // began.
    auto spawn_in_dir = [&](const std::vector<std::string>& args, const std::string& log) {
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir_.c_str()) != 0)
                ::_exit(126);
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            ::setenv("PATH", "", 1);
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the argument list by this null pointer. The other entries
            // point into args, which stays alive until the exec.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    };
    pid_ = spawn_in_dir({BOARDRUNNER_BIN, name, "--name", "tb0", "--directory", dir_},
                        dir_ + "/first.log");
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(wait_for([&] { return view_.open(dir_ + "/tb0", &error_); }))
        << error_ << read_file(dir_ + "/first.log");
    // This is the board program's own process, distinct from the runner in pid_, and is what must
    // disappear when the runner is killed.
    const pid_t program = static_cast<pid_t>(view_.control_word(bsim::control::PID));
    ASSERT_GT(program, 0);

    pid_t second = spawn_in_dir({BOARDRUNNER_BIN, name, "--name", "tb0", "--directory", dir_},
                                dir_ + "/second.log");
    // The second runner is not held in pid_, so it is reaped here. Waiting for it also means that
    // its log is complete when it is read.
    int status = 0;
    ::waitpid(second, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A child that never became the runner would exit non-zero too, so the log text is checked as
    // well to tie the failure to the name.
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(read_file(dir_ + "/second.log").find("already published by running process"),
              std::string::npos)
        << read_file(dir_ + "/second.log");
    EXPECT_FALSE(process_ended(program));

    ::kill(pid_, SIGKILL);
    // The status is ignored because a runner ended by SIGKILL has no exit code of its own; the
    // call just collects it.
    wait_exit();
    // The parent-death signal reaches the program at once; its exit (with the
    // sanitizers' checks at exit) can take seconds on a loaded machine.
    EXPECT_TRUE(wait_for([&] { return process_ended(program); }, 15.0))
        << "board program " << program << " outlived its runner";
}

TEST(BoardRunnerOptions, BadOptionsAreNamed) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"p", "--serial", "-3"}, "--serial -3: not an unsigned 32-bit number"},
        {{"p", "--name", "../x"}, "--name ../x: a board name"},
        {{"p", "--io-board", "16:1"}, "--io-board 16:1: expected SLOT:TYPE"},
        {{"p", "--time-limit"}, "option --time-limit needs a value"},
        {{"p", "--frobnicate"}, "unknown option --frobnicate"},
    };
    // Calls the parser inside the test process, so no board is started. The argument vector has no
    // closing null pointer; its length is passed as the count.
    for (const Case& c : cases) {
        boardprogram::Options o;
        std::string error;
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_FALSE(
            boardprogram::parse_options(static_cast<int>(argv.size()), argv.data(), &o, &error));
        // Only the start of the error is compared, so the parser may add further explanation after
        // it.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

TEST(BoardRunnerOptions, MissingProgramIsReported) {
    // Covers both ways of naming a program, by path and by bare name.
    for (const char* program : {"/nonexistent/board_program", "no_such_fwprg"}) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // Keeps the runner's expected complaint out of the test output.
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::execl(BOARDRUNNER_BIN, BOARDRUNNER_BIN, program, nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // The runner's code 2 differs from the child's 127, so a runner that could not be executed
        // does not pass as a missing program.
        EXPECT_EQ(WEXITSTATUS(status), 2) << program;
    }
}

} // namespace

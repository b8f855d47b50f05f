// fwupdate and boardview as a user's host meets them: two updates of one
// board at once, a board killed during an update and started again at once,
// a controller board whose start is held, a failed update, the slave flash
// layouts, and the command lines. The boards run under the board runner.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hostview.h"
#include "korvant_test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    int status = -1;
    std::string output; // stdout and stderr
    double seconds = 0;
};

Outcome run(const std::string& command) {
    Outcome r;
    const auto start = Clock::now();
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int w = ::pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

bool wait_for(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class HostHonesty : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/fwupdate_test_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        boards_ = dir_ + "/boards";
    }
    void TearDown() override {
        for (pid_t pid : runners_) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        std::filesystem::remove_all(dir_);
    }
    pid_t start(const std::string& program, const std::string& name,
                const std::vector<std::string>& extra) {
        std::vector<std::string> args{BOARDRUNNER_BIN, program, "--name", name,
                                      "--directory",   boards_};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string log = dir_ + "/" + name + ".log";
        pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (std::freopen(log.c_str(), "a", stderr) == nullptr)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        runners_.push_back(pid);
        return pid;
    }
    // Ends a runner and collects it (its board saves its flash files).
    void stop(pid_t runner) {
        ::kill(runner, SIGTERM);
        int status = 0;
        ::waitpid(runner, &status, 0);
        std::erase(runners_, runner);
    }
    std::string fwupdate(const std::string& args) {
        return std::string(FWUPDATE_BIN) + " --directory " + boards_ + " " + args;
    }
    std::string boardview(const std::string& args) {
        return std::string(BOARDVIEW_BIN) + " --directory " + boards_ + " " + args;
    }
    long board_pid(const std::string& name) {
        bsim::HostBoardView view;
        std::string error;
        return view.open(boards_ + "/" + name, &error) ? view.pid() : 0;
    }

    std::string dir_, boards_;
    std::vector<pid_t> runners_;
};

// Two hosts name two targets of one update program at once: the program
// takes one destination per start, so one host is told "update done" and
// the other is refused; only the target reported done holds the image.
TEST_F(HostHonesty, TwoUpdatesOfOneBoardAtOnceOneIsRefused) {
    const struct {
        const char* what;
        const char* program;
        std::vector<std::string> options;
        int slots[2];
        std::string (*flash)(const std::string& dir, int slot);
    } cases[] = {
        {"two LIN boards",
         LIN_PROGRAM_BIN,
         {"--lin-board", "4", "--lin-flash", "@/t4.bin", "--lin-board", "5", "--lin-flash",
          "@/t5.bin"},
         {4, 5},
         [](const std::string& d, int slot) { return d + "/t" + std::to_string(slot) + ".bin"; }},
        {"two unit modules",
         CENDRACAN_PROGRAM_BIN,
         {"--no-pace", "--module", "3:64:1", "--module", "5:64:1", "--can-flash", "3:@/m3.bin",
          "--can-flash", "5:@/m5.bin"},
         {3, 5},
         [](const std::string& d, int slot) { return d + "/m" + std::to_string(slot) + ".bin"; }},
    };
    const auto lin_firmware = read_bytes(std::string(LIN_IMAGE_DIR) + "/firmware.bin");
    const auto module_image = read_bytes(CENDRACAN_EXPECTED_FLASH);
    ASSERT_FALSE(lin_firmware.empty());
    ASSERT_EQ(module_image.size(), 0x40000u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options;
        for (std::string o : c.options) {
            if (auto at = o.find('@'); at != std::string::npos)
                o.replace(at, 1, dir_);
            options.push_back(o);
        }
        const pid_t runner = start(c.program, "two", options);
        auto first = std::async(std::launch::async, [&] {
            return run(fwupdate("--board two --timeout 90 --slot " + std::to_string(c.slots[0])));
        });
        auto second = std::async(std::launch::async, [&] {
            return run(fwupdate("--board two --timeout 90 --slot " + std::to_string(c.slots[1])));
        });
        const Outcome results[2] = {first.get(), second.get()};
        stop(runner);
        int done = 0;
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("slot " + std::to_string(c.slots[k]) + ":\n" + results[k].output);
            const bool reported_done = results[k].output.find("update done") != std::string::npos;
            EXPECT_EQ(reported_done, results[k].status == 0);
            const auto flash = read_bytes(c.flash(dir_, c.slots[k]));
            const bool holds_image =
                c.program == std::string(LIN_PROGRAM_BIN)
                    ? flash.size() >= lin_firmware.size() &&
                          std::equal(lin_firmware.begin(), lin_firmware.end(), flash.begin())
                    : flash.size() == module_image.size() &&
                          std::equal(module_image.begin(), module_image.begin() + 0x3FFF0,
                                     flash.begin());
            EXPECT_EQ(holds_image, reported_done);
            if (reported_done) {
                ++done;
                continue;
            }
            EXPECT_EQ(results[k].status, 2);
            EXPECT_TRUE(results[k].output.find("another update is running") != std::string::npos ||
                        results[k].output.find("already has the destination") != std::string::npos);
        }
        EXPECT_EQ(done, 1);
    }
}

// A CAN module's flash file of another size than the module's flash is not
// the module's: the board does not start, says why, and leaves the file as it
// is (an update written into it would be lost at the next start).
TEST_F(HostHonesty, ModuleFlashFileOfAnotherSizeIsRefusedUntouched) {
    const std::string file = dir_ + "/other.bin";
    write_bytes(file, std::vector<unsigned char>(0x50000, 0x5A));
    const pid_t runner = start(CENDRACAN_PROGRAM_BIN, "odd",
                               {"--no-pace", "--module", "5:64:1", "--can-flash", "5:" + file});
    int status = 0;
    ASSERT_TRUE(wait_for([&] { return ::waitpid(runner, &status, WNOHANG) == runner; }, 30.0))
        << "the board started on a flash file of another size";
    std::erase(runners_, runner);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    const auto log = read_bytes(dir_ + "/odd.log");
    EXPECT_NE(std::string(log.begin(), log.end())
                  .find("the flash file " + file + " has 327680 bytes, the module's flash 262144"),
              std::string::npos);
    EXPECT_EQ(read_bytes(file), std::vector<unsigned char>(0x50000, 0x5A));
}

// A board killed during an update is gone for every host at once (well
// within 2 s on an idle machine; the bounds leave room for a loaded one and
// still lie far below the waits of 30 s and more a dead board used to cost),
// and a board of the same name can be started again at once.
TEST_F(HostHonesty, BoardKilledDuringAnUpdateIsGoneAtOnceAndStartsAgain) {
    // The slave's flash programmer hangs: the update stays under way.
    start(LIN_PROGRAM_BIN, "lin0", {"--lin-board", "4", "--lin-fault", "flag-stuck"});
    // Right after the start the messages wait for the program's message module.
    Outcome messages = run(boardview("lin0 --wait-board --messages"));
    EXPECT_EQ(messages.status, 0) << messages.output;
    auto update = std::async(std::launch::async,
                             [&] { return run(fwupdate("--board lin0 --slot 4 --timeout 90")); });
    bsim::HostBoardView view;
    std::string error;
    ASSERT_TRUE(view.open(boards_ + "/lin0", &error)) << error;
    const auto dest = view.symbol("hwm_fw_dest_addr");
    ASSERT_TRUE(dest);
    ASSERT_TRUE(wait_for(
        [&] {
            std::uint32_t v = 0;
            return view.read32(*dest, &v) && v != 0;
        },
        60));
    const long pid = view.pid();
    ASSERT_GT(pid, 0);
    const auto killed = Clock::now();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);

    const Outcome state = run(boardview("lin0 --state"));
    EXPECT_EQ(state.status, 1) << state.output;
    EXPECT_NE(state.output.find("gone"), std::string::npos) << state.output;
    EXPECT_LT(state.seconds, 5.0);
    const Outcome updated = update.get();
    EXPECT_EQ(updated.status, 1) << updated.output;
    EXPECT_NE(updated.output.find("process " + std::to_string(pid) + " is gone"), std::string::npos)
        << updated.output;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - killed).count(), 5.0);
    EXPECT_FALSE(view.alive());
    const Outcome gone = run(boardview("--timeout 20 lin0 --wait-gone"));
    EXPECT_EQ(gone.status, 0) << gone.output;
    EXPECT_LT(gone.seconds, 5.0);

    start(LIN_PROGRAM_BIN, "lin0", {"--lin-board", "4"});
    const Outcome again = run(boardview("--timeout 30 lin0 --wait-board --state"));
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(board_pid("lin0"), pid);
    EXPECT_TRUE(view.replaced());
}

// A controller board started with --host-ack waits for the host at boot
// state 8: a plain update says so instead of waiting out its time-out.
TEST_F(HostHonesty, HeldStartIsNamed) {
    start(BREMICCAN_PROGRAM_BIN, "held", {"--host-ack"});
    const Outcome r = run(fwupdate("--board held --timeout 60"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("the board's start is held at boot state 0x08: give --debug-mode or "
                            "acknowledge"),
              std::string::npos)
        << r.output;
    EXPECT_LT(r.seconds, 30.0);
}

// A board that does not run (a loaded machine keeps it from its processor;
// here it is stopped) while it shows boot state 8 is not taken for a held
// start: held means it ran on and stayed there.
TEST_F(HostHonesty, ABoardThatDoesNotRunIsNotTakenForAHeldStart) {
    start(BREMICCAN_PROGRAM_BIN, "still", {"--host-ack"});
    bsim::HostBoardView view;
    std::string error;
    ASSERT_TRUE(wait_for([&] { return view.open(boards_ + "/still", &error); }, 30.0)) << error;
    const auto word = view.symbol(view.boot_state_symbol());
    ASSERT_TRUE(word.has_value());
    std::uint32_t boot = 0;
    ASSERT_TRUE(wait_for([&] { return view.read32(*word, &boot) && boot == 8; }, 30.0));
    const pid_t board = static_cast<pid_t>(view.pid());
    ASSERT_EQ(::kill(board, SIGSTOP), 0);
    const Outcome r = run(fwupdate("--board still --timeout 3"));
    ::kill(board, SIGCONT);
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("is held at boot state"), std::string::npos) << r.output;
}

// A failed update names the board's last error message.
TEST_F(HostHonesty, FailedUpdatePrintsTheBoardsLastError) {
    start(LIN_PROGRAM_BIN, "lin1",
          {"--no-pace", "--lin-board", "4", "--lin-fault", "other-board-id"});
    const Outcome r = run(fwupdate("--board lin1 --slot 4 --timeout 90"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("update failed"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the board's last message: #"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" error "), std::string::npos) << r.output;
}

// The three slave flash layouts, told apart by what each is sure to hold;
// a file that holds what two of them hold is not guessed at.
TEST_F(HostHonesty, InspectFlashTellsTheLayoutsApart) {
    // A HIL board's CAN slave: big-endian words, its firmware in segment 1,
    // the rest erased but for the version block at the end of segment 4
    // (version 0x0102, burn count 8). Its code at 0x8000 could as well be a
    // CAN module's header: the contents cannot tell.
    std::vector<unsigned char> hil(0x40000, 0);
    for (std::size_t i = 0; i < 0x10000; ++i)
        hil[i] = static_cast<unsigned char>(i * 7 + 3);
    hil[0x3FFE0] = 0x01;
    hil[0x3FFE1] = 0x02;
    hil[0x3FFF1] = 8;
    // The same firmware with nothing at 0x8000: no CAN module's header.
    std::vector<unsigned char> hil_plain = hil;
    hil_plain[0x8000] = hil_plain[0x8001] = 0;
    // A CAN module: its code fills the flash, its header (version 0x0991,
    // little-endian) at 0x8000 and the burn count 8 at 0x3FFF0.
    std::vector<unsigned char> module(0x40000);
    for (std::size_t i = 0; i < module.size(); ++i)
        module[i] = static_cast<unsigned char>(i * 7 + 3);
    module[0x8000] = 0x91;
    module[0x8001] = 0x09;
    module[0x3FFF0] = 8;
    module[0x3FFF1] = module[0x3FFF2] = module[0x3FFF3] = 0;
    // A CAN module whose firmware does not reach the flash's end: its burn
    // count sits where a HIL slave keeps its own, and nothing else there.
    std::vector<unsigned char> short_module(0x40000, 0);
    short_module[0x8000] = 0x81;
    short_module[0x8001] = 0x09;
    short_module[0x3FFF0] = 8;
    // The controller board's CAN slave: 512 KB, the burn count at 0x7FFF0.
    std::vector<unsigned char> controller(0x80000, 0xFF);
    controller[0x7FFF0] = 8;
    controller[0x7FFF1] = controller[0x7FFF2] = controller[0x7FFF3] = 0;
    write_bytes(dir_ + "/hil.bin", hil);
    write_bytes(dir_ + "/hil_plain.bin", hil_plain);
    write_bytes(dir_ + "/module.bin", module);
    write_bytes(dir_ + "/short_module.bin", short_module);
    write_bytes(dir_ + "/controller.bin", controller);
    write_bytes(dir_ + "/blank.bin", std::vector<unsigned char>(0x40000, 0));
    write_bytes(dir_ + "/small.bin", std::vector<unsigned char>(100, 0));
    write_bytes(dir_ + "/segment.bin",
                std::vector<unsigned char>(hil.begin(), hil.begin() + 0x10000));
    const std::string hil_slave = "HIL board CAN slave flash (256 KB)";
    const std::string hil_words = "flash version word 0x0102, burn count 8";
    const struct {
        std::string args;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        {"hil_plain.bin", 0, {hil_slave, hil_words}},
        {"hil.bin", 2, {"cannot tell its layout", "--layout hil or --layout module"}},
        {"hil.bin --layout hil", 0, {hil_slave, hil_words}},
        {"hil.bin --expect " + dir_ + "/segment.bin",
         0,
         {hil_slave, "flash segment 1 equals the image"}},
        {"module.bin", 0, {"CAN module flash (256 KB)", "flash version word 0x0991, burn count 8"}},
        {"short_module.bin",
         0,
         {"CAN module flash (256 KB)", "flash version word 0x0981, burn count 8"}},
        {"module.bin --layout hil", 2, {"not a HIL board's CAN slave flash"}},
        {"controller.bin", 0, {"controller board CAN slave flash (512 KB)", "burn count 8"}},
        {"controller.bin --layout module", 2, {"not a CAN module's flash"}},
        {"blank.bin", 2, {"neither a HIL board's CAN slave flash"}},
        {"small.bin", 2, {"100 bytes: not a slave flash"}},
        {"missing.bin", 2, {"missing.bin: cannot read the flash file"}},
    };
    for (const auto& c : cases) {
        const Outcome r =
            run(std::string(FWUPDATE_BIN) + " --inspect-flash " + dir_ + "/" + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ":\n" << r.output;
        for (const auto& line : c.lines)
            EXPECT_NE(r.output.find(line), std::string::npos) << c.args << ":\n" << r.output;
        if (c.status == 0)
            continue;
        for (const char* name :
             {"HIL board CAN slave flash", "CAN module flash", "controller board CAN slave flash"})
            EXPECT_EQ(r.output.find(name), std::string::npos) << c.args << ": named a layout:\n"
                                                              << r.output;
    }
    // The module's flash against its image: the burn counter aside.
    auto image = module;
    image[0x3FFF0] = 0;
    write_bytes(dir_ + "/image.bin", image);
    Outcome r = run(std::string(FWUPDATE_BIN) + " --inspect-flash " + dir_ +
                    "/module.bin --expect " + dir_ + "/image.bin");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("flash equals the image"), std::string::npos) << r.output;
}

// The command lines: help on stdout, unknown options and missing values
// refused with the usage, options anywhere, waits that say what they wait
// for and keep to the time-out given.
TEST_F(HostHonesty, CommandLinesSayWhatIsWrong) {
    const struct {
        std::string command;
        int status;
        std::string text;
        double at_most_s;
    } cases[] = {
        {std::string(FWUPDATE_BIN) + " --help", 0, "--inspect-flash FILE", 10},
        {std::string(FWUPDATE_BIN) + " -h", 0, "usage: fwupdate", 10},
        {std::string(FWUPDATE_BIN) + " --bogus 1", 2, "unknown option --bogus\nusage: fwupdate",
         10},
        {std::string(FWUPDATE_BIN) + " --board", 2, "--board needs a value", 10},
        {std::string(FWUPDATE_BIN) + " --inspect-flash f.bin --layout hill", 2,
         "--layout: hil, module or controller", 10},
        {fwupdate("--board nowhere --slot 3 --timeout 1"), 2,
         "no board nowhere in " + boards_ + "/nowhere yet; waiting up to 1 s", 10},
        {std::string(BOARDVIEW_BIN) + " --help", 0, "--wait-gone", 10},
        {std::string(BOARDVIEW_BIN) + " x --bogus", 2, "unknown option --bogus\nusage: boardview",
         10},
        {std::string(BOARDVIEW_BIN) + " x --read", 2, "--read needs a value", 10},
        {boardview("x --wait-board --timeout 2"), 1, "did not appear", 10},
        // The LIN board's flash is saved when the update ends: a file that
        // cannot be written is refused at start, as the other runners do.
        // (A runner that took it would serve until the time-out ends it.)
        {"timeout 30 " + std::string(BOARDRUNNER_BIN) + " " + LIN_PROGRAM_BIN +
             " --name bad --directory " + boards_ + " --lin-board 4 --lin-flash " + dir_ +
             "/missing/dir/lin.bin",
         1, "cannot write the flash file " + dir_ + "/missing/dir/lin.bin", 30},
        {"timeout 30 " + std::string(BOARDRUNNER_BIN) + " " + HILCAN_PROGRAM_BIN +
             " --name bad --directory " + boards_ + " --hil-board 3 --hil-fault bogus",
         2, "--hil-fault bogus: unknown fault (known: none, no-answer, busy-loader, ", 30},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.command);
        EXPECT_EQ(r.status, c.status) << c.command << ":\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.command << ":\n" << r.output;
        EXPECT_LT(r.seconds, c.at_most_s) << c.command;
    }
    // --help goes to stdout.
    const Outcome help = run(std::string(FWUPDATE_BIN) + " --help 2>/dev/null");
    EXPECT_NE(help.output.find("usage: fwupdate"), std::string::npos);
}

} // namespace

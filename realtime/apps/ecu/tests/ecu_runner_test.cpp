// alvor_ecu_fwprg started by the board runner with an ECU interface board
// whose ECU side follows a script, and this test as the host reading the
// program's messages and published counters.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hostview.h"

namespace {

constexpr std::uint32_t kCfg = 0x27FF0000;

bool wait_for(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class EcuRunner : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ecu_runner_test_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        if (pid_ > 0) {
            view_.set_control_word(5, 1);
            if (!wait_for([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10.0)) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        std::filesystem::remove_all(dir_);
    }
    void start(std::vector<std::string> extra) {
        std::vector<std::string> args{BOARDRUNNER_BIN, ECU_PROGRAM_BIN, "--name",
                                      "ecu0",          "--directory",   dir_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(wait_for([&] { return view_.open(dir_ + "/ecu0", &error_); }, 60.0)) << error_;
    }
    std::uint32_t word(std::uint32_t addr) {
        std::uint32_t v = 0;
        view_.read32(addr, &v);
        return v;
    }
    std::uint32_t symbol_word(const char* name) {
        auto a = view_.symbol(name);
        return a ? word(*a) : 0xFFFFFFFF;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        std::uint32_t d = kCfg + symbol_word("__cfg_msg_offs");
        std::uint32_t count = word(d + 12);
        for (std::uint32_t i = 0; i < count && i < 64; ++i) {
            std::uint32_t e = d + 16 + 100 * i;
            out.push_back(std::to_string(static_cast<std::int32_t>(word(e + 8))) + ": " +
                          view_.read_string(e + 16, 84));
        }
        return out;
    }
    int count(const std::string& text) {
        int n = 0;
        for (const std::string& m : messages())
            n += m == text;
        return n;
    }

    std::string dir_;
    pid_t pid_ = 0;
    bsim::HostBoardView view_;
    std::string error_;
};

TEST_F(EcuRunner, SubInterruptsVersionsAndConnectionOfAScriptedEcuSide) {
    start({"--ecu-board", "7", "--ecu-script",
           "0.05 1 alive; 0.05 2 alive; 0.05 1 version 0x1012 2; 0.05 2 version 0x1012 0;"
           "0.2 1 subint 5,1,3; 0.2 2 subint 2,6; 0.25 1 subint 0; 0.3 1 disconnect;"
           "0.4 1 connect"});
    ASSERT_TRUE(wait_for(
        [&] {
            return count("146: (0x70): zuesquin_connection_check: "
                         "Connection to ECU established!") == 1;
        },
        120.0));
    EXPECT_EQ(symbol_word("ecu_state"), 1u);
    EXPECT_EQ(symbol_word("ecu_subints_ch1"), 4u);
    EXPECT_EQ(symbol_word("ecu_subints_ch2"), 2u);
    EXPECT_EQ(symbol_word("ecu_version_result_ch1"), 0u);
    EXPECT_EQ(symbol_word("ecu_version_result_ch2"), 4u);
    std::vector<std::string> subints;
    for (const std::string& m : messages()) {
        if (m.rfind("20: ", 0) == 0)
            subints.push_back(m);
    }
    std::vector<std::string> expected = {
        "20: channel 1: sub-interrupt 1", "20: channel 1: sub-interrupt 3",
        "20: channel 1: sub-interrupt 5", "20: channel 2: sub-interrupt 2",
        "20: channel 2: sub-interrupt 6", "20: channel 1: sub-interrupt 0"};
    EXPECT_EQ(subints, expected);
    EXPECT_EQ(count("145: (0x70): zuesquin_connection_check: No connection to ECU!"), 1);
    EXPECT_EQ(count("147: (0x70): zuesquin_ecu_version_check: Tranvex Kit rev. 2.0.b2 detected."),
              2);
    EXPECT_EQ(count("149: (0x70): zuesquin_ecu_version_check: ECU software is not compiled for "
                    "ZuEsquin!"),
              1);
}

TEST(EcuRunnerOptions, AWrongScriptIsNamedBeforeTheBoardStarts) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--ecu-script", "0.1 1 alive"}, "give --ecu-board first"},
        {{"--ecu-board", "7", "--ecu-script", "0.1 3 alive"}, "channel 1 or 2"},
        {{"--ecu-board", "7", "--ecu-script", "0.1 1 sing"}, "unknown action"},
        {{"--ecu-board", "7", "--ecu-script", "0.1 1 subint 0x10000"}, "no 16-bit number"},
    };
    for (const Case& c : cases) {
        std::string cmd = std::string(ECU_PROGRAM_BIN) + " --name x --directory /nonexistent";
        for (const std::string& a : c.args)
            cmd += " '" + a + "'";
        cmd += " 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        int rc = ::pclose(p);
        EXPECT_EQ(WEXITSTATUS(rc), 2) << c.message;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

} // namespace

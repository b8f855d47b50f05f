// cendracan_vexa_fwprg started by the board runner with CAN modules in slots
// 3 and 5, and this test as the host: it sees the waiting state, names the
// module, reads the program's messages, and after the unit is stopped
// compares the module's flash with the image the program's build embeds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hostview.h"
#include "korvant_test_paths.h"

namespace {

constexpr std::uint32_t kCfg = 0x03000000;
constexpr std::uint32_t kDest = (3u << 21) + 0x16000006u;

bool wait_for(const std::function<bool()>& done, double seconds = 120.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CendraCanRunner : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/cendracan_runner_test_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::filesystem::remove_all(dir_);
    }
    void start(std::vector<std::string> extra) {
        std::vector<std::string> args{BOARDRUNNER_BIN, CENDRACAN_PROGRAM_BIN,
                                      "--name",        "unit0",
                                      "--directory",   dir_,
                                      "--no-pace",     "--module",
                                      "3:64:1",        "--module",
                                      "5:64:1"};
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
        ASSERT_TRUE(wait_for([&] { return view_.open(dir_ + "/unit0", &error_); })) << error_;
    }
    void stop() {
        view_.set_control_word(5, 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    std::uint32_t word(std::uint32_t addr) {
        std::uint32_t v = 0;
        view_.read32(addr, &v);
        return v;
    }
    std::uint32_t symbol_word(const char* name) { return word(*view_.symbol(name)); }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        std::uint32_t d = kCfg + symbol_word("__cfg_msg_offs");
        std::uint32_t count = word(d + 12);
        for (std::uint32_t i = 0; i < count && i < 16; ++i) {
            std::uint32_t e = d + 16 + 100 * i;
            out.push_back(std::to_string(static_cast<std::int32_t>(word(e + 8))) + ": " +
                          view_.read_string(e + 16, 84));
        }
        return out;
    }

    std::string dir_;
    pid_t pid_ = 0;
    bsim::HostBoardView view_;
    std::string error_;
};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
        if (x == s)
            return true;
    return false;
}

} // namespace

TEST_F(CendraCanRunner, UpdatesTheModuleAndItsFlashEqualsTheEmbeddedImage) {
    const std::string flash = dir_ + "/module3.bin";
    start({"--can-flash", "3:" + flash});
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 1; }));
    ASSERT_TRUE(view_.symbol("_zufw_tar").has_value());
    EXPECT_EQ(*view_.symbol("_zufw_tar"), 12548u);
    view_.write32(*view_.symbol("hwm_fw_dest_addr"), kDest);
    ASSERT_TRUE(wait_for([&] { return symbol_word("hwm_fw_appl_state") == 2; }));
    std::vector<std::string> m = messages();
    EXPECT_TRUE(contains(m, "103: CAN_Vexo1_M1: Burn counter: 8")) << m.size();
    EXPECT_TRUE(contains(m, "104: Firmware update application finished."));
    stop();

    std::string got = read_file(flash), want = read_file(CENDRACAN_EXPECTED_FLASH);
    ASSERT_EQ(got.size(), 0x40000u);
    ASSERT_EQ(want.size(), 0x40000u);
    want[0x3FFF0] = 8;
    want[0x3FFF1] = want[0x3FFF2] = want[0x3FFF3] = 0;
    EXPECT_TRUE(got == want) << "the module's flash differs from the embedded image";
}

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

#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x03000000;
constexpr std::uint32_t kDest = (3u << 21) + 0x16000006u;

using bsim::testing::read_file;

bool wait_for(const std::function<bool()>& done, double seconds = 120.0) {
    return bsim::testing::wait_for(done, seconds);
}

class CendraCanRunner : public bsim::testing::RunnerTest {
protected:
    CendraCanRunner() : RunnerTest({CENDRACAN_PROGRAM_BIN, "unit0", kCfg}) {
        setup_.args = {"--no-pace", "--module", "3:64:1", "--module", "5:64:1"};
        setup_.open_seconds = 120;
    }
    std::vector<std::string> messages() { return RunnerTest::messages(16); }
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

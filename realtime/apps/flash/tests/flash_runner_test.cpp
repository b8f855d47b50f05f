// alvor_flash_fwprg on the simulated board with its flash kept in a file, and
// this test as the host: the first run burns the program to application
// position 1, the next loads it back and finds what was burned; flashdecode
// lists the chain. A driver failure during the start-up scan leaves the
// program in its endless loop with the code for the host to read.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "boarddir.h"
#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x27FF0000;

bool wait_for(const std::function<bool()>& done, double seconds = 120.0) {
    return bsim::testing::wait_for(done, seconds);
}

std::string run_output(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = pclose(p);
    return out;
}

// The program starts itself (no runner) with its flash kept in the test's
// folder.
class FlashRunner : public bsim::testing::RunnerTest {
protected:
    FlashRunner() : RunnerTest({FLASH_PROGRAM_BIN, "flash0", kCfg}) {
        setup_.direct = true;
        setup_.open_seconds = 120;
        setup_.stop_politely = true;
    }
    void SetUp() override {
        RunnerTest::SetUp();
        image_ = dir_ + "/flash.img";
        setup_.args = {"--no-pace", "--flash", image_};
    }

    std::string image_;
};

} // namespace

TEST_F(FlashRunner, BurnsItselfThenLoadsItselfBack) {
    start();
    // Stopped once recording runs: the NV and recorder set-up have finished
    // their flash work (a stop in the middle of it is a power cut).
    ASSERT_TRUE(wait_for([&] { return symbol_word("flash_fwprg_samples") != 0; }, 300.0));
    EXPECT_EQ(symbol_word("flash_fwprg_state"), 1u);
    EXPECT_EQ(symbol_word("__cfg_flash_error_state"), 0u);
    EXPECT_EQ(stop(), 0);

    int status = 0;
    std::string listing =
        run_output(std::string("/usr/bin/python3 ") + FLASHDECODE + " --check " + image_, &status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("APPL application 1: 0 1 2 3 4"), std::string::npos) << listing;
    EXPECT_NE(listing.find("name 'alvor_flash_fwprg' date '20261217'"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("appl_length 1048576 "), std::string::npos) << listing;
    EXPECT_NE(listing.find("slvfw_length 6000"), std::string::npos) << listing;

    start();
    ASSERT_TRUE(wait_for([&] { return symbol_word("flash_fwprg_state") != 0; }));
    EXPECT_EQ(symbol_word("flash_fwprg_state"), 2u);
    EXPECT_EQ(symbol_word("flash_fwprg_mismatches"), 0u);
    EXPECT_EQ(symbol_word("__cfg_slvfw_size"), 6000u);
    EXPECT_EQ(stop(), 0);
}

namespace {
// Counter samples of the listing, in stream order.
std::vector<long> counter_samples(const std::string& listing) {
    std::vector<long> values;
    std::size_t pos = 0;
    const std::string key = " sample 1 value ";
    while ((pos = listing.find(key, pos)) != std::string::npos) {
        pos += key.size();
        values.push_back(std::strtol(listing.c_str() + pos, nullptr, 10));
    }
    return values;
}
} // namespace

// NV data survive the power cycle; the ring recorder runs past one wrap and a
// host reset flushes its buffers, so that the stream ends with the last
// sample taken.
TEST_F(FlashRunner, KeepsNvDataAndFlushesTheRecorderAtAHostReset) {
    for (std::uint32_t run = 0; run < 2; ++run) {
        start();
        ASSERT_TRUE(wait_for([&] { return symbol_word("flash_fwprg_nv") != 0; }));
        EXPECT_EQ(symbol_word("flash_fwprg_nv"), run == 0 ? 1u : 2u);
        EXPECT_EQ(symbol_word("flash_fwprg_runs"), run);
        // One wrap of the 4-block ring: 4 x 4094 chunks of 4 steps.
        std::uint32_t wrap = run == 0 ? 4 * 4094 * 4 + 2000 : 2000;
        ASSERT_TRUE(wait_for([&] { return symbol_word("flash_fwprg_samples") > wrap; }, 300.0));
        view_.write32(*view_.symbol("__cfg_host_subint"), 1);
        std::uint32_t asked = view_.control_word(bsim::control::HOST_INTERRUPT_REQUESTS) + 1;
        view_.set_control_word(bsim::control::HOST_INTERRUPT_REQUESTS, asked);
        ASSERT_TRUE(wait_for(
            [&] { return view_.control_word(bsim::control::HOST_INTERRUPTS_SERVED) == asked; }));
        // Recording has stopped: the board flushes and serves the flash.
        std::uint32_t samples = symbol_word("flash_fwprg_samples");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(symbol_word("flash_fwprg_samples"), samples);
        std::uint32_t last = symbol_word("flash_fwprg_last_counter");
        EXPECT_EQ(stop(), 0);

        int status = 0;
        std::string listing = run_output(std::string("/usr/bin/python3 ") + FLASHDECODE +
                                             " --check --records " + image_,
                                         &status);
        ASSERT_EQ(status, 0) << listing.substr(0, 4000);
        std::string runs = run == 0 ? "00000001" : "00000002";
        EXPECT_NE(listing.find("NV data: 2 data sets, dataset_size 60"), std::string::npos);
        EXPECT_NE(listing.find("'runs' size 4: " + runs), std::string::npos)
            << listing.substr(0, 4000);
        EXPECT_NE(listing.find("'gain' size 6: 000100020003"), std::string::npos);
        EXPECT_NE(listing.find("recorder slot 4: ring mode, version 2.1.0"), std::string::npos);
        EXPECT_NE(listing.find("variable 1 'counter' type 1"), std::string::npos);
        EXPECT_NE(listing.find("variable 2 'sine' type 2"), std::string::npos);
        // The first run's ring has wrapped: its stream starts at the oldest
        // block's block-start record; the second run's resumed recording
        // starts with a clock record.
        std::size_t stream = listing.find("  stream: ");
        ASSERT_NE(stream, std::string::npos);
        std::size_t first = listing.find('\n', stream) + 1;
        EXPECT_NE(listing.substr(first, 80).find(" block-start clock"), std::string::npos)
            << listing.substr(first, 80);
        EXPECT_EQ(listing.find(" clock 0x00000000 0xFB000000") != std::string::npos, run == 1);
        std::vector<long> counter = counter_samples(listing);
        ASSERT_GT(counter.size(), 1000u);
        // The buffered samples are there: the stream ends with the last one.
        EXPECT_EQ(counter.back(), static_cast<long>(last));
        // In order: each run's samples count up by one.
        std::size_t breaks = 0;
        for (std::size_t i = 1; i < counter.size(); ++i)
            breaks += counter[i] != counter[i - 1] + 1;
        EXPECT_LE(breaks, run) << "a counter sample out of order";
    }
}

TEST_F(FlashRunner, ScanFailureEndsInTheLoopWithItsCode) {
    struct Case {
        const char* fault;
        std::uint32_t code;
    } cases[] = {{"busy", 10}, {"fail-low", 16}, {"lock-high", 16}};
    for (const Case& c : cases) {
        {
            // An erased image whose block 3 had its erase interrupted (its
            // flag byte in the trailer).
            std::ofstream f(image_, std::ios::binary | std::ios::trunc);
            std::string erased(0x01000000, '\xFF');
            f.write(erased.data(), static_cast<std::streamsize>(erased.size()));
            const char trailer[16] = {'K', 'V', 'F', 'L', 'A', 'S', 'H', '1',
                                      0,   4,   0,   0,   0,   0,   0,   64};
            f.write(trailer, 16);
            std::string flags(64, '\0');
            flags[3] = 0x22;
            f.write(flags.data(), 64);
        }
        start({"--flash-fault", c.fault});
        ASSERT_TRUE(wait_for([&] { return symbol_word("__cfg_flash_error_state") != 0; }))
            << c.fault;
        EXPECT_EQ(symbol_word("__cfg_flash_error_state"), c.code) << c.fault;
        EXPECT_EQ(symbol_word("flash_fwprg_state"), 0u);
        EXPECT_EQ(stop(), 0);
    }
}

TEST_F(FlashRunner, BadOptionsAndImages) {
    int status = 0;
    std::string out =
        run_output(std::string(FLASH_PROGRAM_BIN) + " --flash-fault melt 2>&1", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(out.find("--flash-fault melt"), std::string::npos) << out;
    {
        std::ofstream f(image_);
        f << "not a flash image";
    }
    out = run_output(std::string(FLASH_PROGRAM_BIN) + " --directory " + dir_ + " --flash " +
                         image_ + " 2>&1",
                     &status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(out.find("flash image " + image_), std::string::npos) << out;
}

#ifdef NATIVE_FLASH_PROGRAM_BIN
namespace {
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

// The PowerPC build (FLASH_PROGRAM_BIN here) and the native build burn the
// same application, NV section and recorder header byte for byte (the
// recorder's data depend on when the run stops).
TEST_F(FlashRunner, NativeAndPowerPcBuildsBurnTheSameImage) {
    start();
    ASSERT_TRUE(wait_for([&] { return symbol_word("flash_fwprg_samples") != 0; }));
    EXPECT_EQ(symbol_word("flash_fwprg_state"), 1u);
    EXPECT_EQ(stop(), 0);
    std::string ppc_image = image_ + ".ppc";
    std::filesystem::rename(image_, ppc_image);

    setup_.program = NATIVE_FLASH_PROGRAM_BIN;
    start();
    ASSERT_TRUE(wait_for([&] { return symbol_word("flash_fwprg_samples") != 0; }));
    EXPECT_EQ(symbol_word("flash_fwprg_state"), 1u);
    EXPECT_EQ(stop(), 0);
    std::string a = file_bytes(ppc_image), b = file_bytes(image_);
    ASSERT_EQ(a.size(), b.size());
    // Blocks 0 to 4 the application, 5 the NV data, 6 the recorder header.
    a.resize(7 * 0x40000);
    b.resize(7 * 0x40000);
    std::size_t first = 0;
    while (first < a.size() && a[first] == b[first])
        ++first;
    EXPECT_EQ(first, a.size()) << "images differ first at offset 0x" << std::hex << first;
}
#endif

// alvor_hilio_fwprg started by the board runner with a HIL I/O board, the
// test slave firmware, wired timing channels and an ECU stimulus; this test
// is the host: it reads what the program captured and measured from
// `hilio_demo` and its messages, and what the signal processor received
// from the runner's log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x27FF0000;
// The program captures channel 1 of each kind, which has two pulses 360 degrees apart. The pulses
// on ignition 2 and injection 3 must not show up in its counts.
constexpr const char* kPulses =
    "ign 1 100 110; ign 1 460 470; ign 2 200 215; inj 1 30 60; inj 1 390 420; inj 3 300 330";

using bsim::testing::read_file;
using bsim::testing::wait_for;

// Plain substring search, so expected texts can leave out a part that varies.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Word offsets in hilio_demo (alvor_hilio_fwprg.h).
enum Field : unsigned {
    // Counted in 32-bit words, with each array taking its full length: ign_begin_mdeg starts at 10
    // and has four elements, so kIgnEnd is 14. A change to the record moves all offsets behind it.
    kState = 0,
    kApuSteps = 2,
    kApuUs = 5,
    kIgnCount = 9,
    kIgnBegin = 10,
    kIgnEnd = 14,
    kInjCount = 18,
    kInjBegin = 19,
    kInjEnd = 23,
    kStreamCount = 27,
    kStreamMdeg = 28,
    kStreamKinds = 36,
    kPwmPeriod = 44,
    kPwmDuty = 45,
    kFreq = 46,
    kDspLoaded = 47,
    kDspCycle = 48,
};

class HilIoRunner : public bsim::testing::RunnerTest {
protected:
    HilIoRunner() : RunnerTest({HILIO_PROGRAM_BIN, "hilio0", kCfg}) { setup_.log = true; }
    // Gives 0xFFFFFFFF while the symbol cannot be found, a value that matches neither end state,
    // so the waits below simply go on.
    std::uint32_t demo(unsigned n) {
        auto a = view_.symbol("hilio_demo");
        return a ? word(*a + 4 * n) : 0xFFFFFFFFu;
    }
    std::int32_t sdemo(unsigned n) { return static_cast<std::int32_t>(demo(n)); }
    bool posted(const std::string& text) {
        for (const std::string& m : messages()) {
            if (contains(m, text))
                return true;
        }
        return false;
    }
    std::string all_messages() {
        std::string out;
        for (const std::string& m : messages())
            out += m + "\n";
        return out;
    }
    std::vector<std::string> standard_board() {
        return {"--hil-board",       "3",    "--slave-firmware",  HILIO_SLAVE_FIRMWARE,
                "--hil-timing-wire", "1",    "--hil-timing-wire", "2",
                "--hil-pulses",      kPulses};
    }
};

TEST_F(HilIoRunner, TheEngineRunsAndThePulsesComeBackAtTheirAngles) {
    start(standard_board());
    // Waiting for 256 as well ends the wait at once when the program fails; the assertion after it
    // then reports the log instead of a time-out.
    ASSERT_TRUE(wait_for([&] { return demo(kState) == 2 || demo(kState) == 256; }, 240.0))
        << runner_log();
    ASSERT_EQ(demo(kState), 2u) << runner_log();
    // The crank advances with the virtual clock: 6000 rpm, 409607 steps/s.
    double rate = 6711e6 / 16384;
    for (unsigned i = 1; i < 3; ++i) {
        // The mask undoes the wrap at the end of a cycle: from step 8000 to step 100 the
        // difference is -7900, which becomes 292.
        double steps = (demo(kApuSteps + i) - demo(kApuSteps + i - 1)) & 0x1FFF;
        double dt = (demo(kApuUs + i) - demo(kApuUs + i - 1)) * 1e-6;
        // Brings the deviation into the range from -4096 to below 4096, so whole cycles drop out.
        // With 1228.8 steps expected and 1229 read the result is -0.2, not 8191.8.
        double off = std::fmod(rate * dt - steps + 8192.0 + 4096.0, 8192.0) - 4096.0;
        EXPECT_NEAR(off, 0.0, 3.0) << i << ": " << steps << " steps in " << dt << " s";
    }
    // Ignition 1 (angles) and injection 1 (durations, 1 us base), last cycle.
    EXPECT_EQ(demo(kIgnCount), 2u);
    EXPECT_NEAR(sdemo(kIgnBegin), 100000, 3);
    EXPECT_NEAR(sdemo(kIgnEnd), 110000, 3);
    EXPECT_NEAR(sdemo(kIgnBegin + 1), 460000, 3);
    EXPECT_NEAR(sdemo(kIgnEnd + 1), 470000, 3);
    double cycle_ns = 8192 / rate * 1e9;
    EXPECT_EQ(demo(kInjCount), 2u);
    EXPECT_NEAR(sdemo(kInjBegin), 30000, 3);
    EXPECT_NEAR(sdemo(kInjBegin + 1), 390000, 3);
    // 30 of 720 degrees of a 20 ms cycle are about 833 us. The tolerance of 1500 ns leaves room
    // for the 1 us capture base.
    EXPECT_NEAR(sdemo(kInjEnd), cycle_ns * 30 / 720, 1500);
    EXPECT_NEAR(sdemo(kInjEnd + 1), cycle_ns * 30 / 720, 1500);
    // The edge stream of ignition 1: begins and ends in turn, at their angles.
    EXPECT_GE(demo(kStreamCount), 8u);
    for (unsigned k = 0; k < 8; ++k) {
        std::int32_t v = sdemo(kStreamMdeg + k);
        bool begin = demo(kStreamKinds + k) == 1;
        // The stream may begin at either pulse, so each edge is compared with the first one if it
        // lies within 10 millidegrees of it and with the second otherwise. A stray edge therefore
        // fails against the second.
        std::int32_t expected = begin ? (std::abs(v - 100000) < 10 ? 100000 : 460000)
                                      : (std::abs(v - 110000) < 10 ? 110000 : 470000);
        EXPECT_NEAR(v, expected, 3) << k;
    }
    // Timing outputs wired to inputs, to the counters' resolution.
    EXPECT_NEAR(demo(kPwmPeriod), 2000000.0, 100.0);
    EXPECT_NEAR(demo(kPwmDuty), 300000.0, 50.0);
    EXPECT_NEAR(demo(kFreq), 500000.0, 10.0);
    EXPECT_TRUE(posted("12: ignition 1 pulse 1: 100.000 deg to 110.00")) << all_messages();
    EXPECT_TRUE(posted("14: PWM set 2.000000 ms 30.00 %, measured 2.000000 ms 30.00 %"));
    // The signal processor: image loaded, parameters received as TI floats.
    EXPECT_EQ(demo(kDspLoaded), 1u);
    EXPECT_EQ(demo(kDspCycle), 100000u);
    std::string log = runner_log();
    EXPECT_TRUE(contains(log, "HIL board slot 3: signal processor started")) << log;
    // The program passes an angle of 800 and, for the second channel, a window of 400; what
    // arrives is limited to 719.99 and 359.
    EXPECT_TRUE(contains(log, "signal processor knock 1: p6 1.5 p7 0.25 p8 -3 angle 719.99 "
                              "window 40 rate 10 number 2 p13 7"))
        << log;
    EXPECT_TRUE(contains(log, "signal processor knock 2: p6 2.5 p7 0.125 p8 4 angle 90 "
                              "window 359 rate 20 number 3 p13 8"))
        << log;
    // The frequency is speed times teeth over 2 pi: 100 * 48 / 6.2832 is 763.944, and 101 for
    // wheel 3 gives 771.583.
    EXPECT_TRUE(contains(log, "signal processor wheel 1: p1 2.5 p2 0.5 frequency 763.944")) << log;
    EXPECT_TRUE(contains(log, "signal processor wheel 3: p1 2.5 p2 0.5 frequency 771.583")) << log;
    EXPECT_TRUE(posted("4: alvor_hilio_fwprg done."));
}

TEST_F(HilIoRunner, TheSlaveFirmwareLiesAtTheTopOfTheHostMemory) {
    start(standard_board());
    ASSERT_TRUE(wait_for([&] { return demo(kState) == 2 || demo(kState) == 256; }, 240.0))
        << runner_log();
    auto sym = [&](const char* name) {
        auto a = view_.symbol(name);
        return a ? word(*a) : 0xFFFFFFFFu;
    };
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(std::filesystem::file_size(HILIO_SLAVE_FIRMWARE));
    // Rounds up to whole words, so 5 bytes would take 8; a size that is already a multiple of 4
    // stays as it is.
    const std::uint32_t size = (bytes + 3u) & ~3u;
    EXPECT_EQ(sym("__cfg_slvfw_size"), size);
    // The firmware ends exactly at 0x27000000 and starts its own size below. The temporary host
    // memory begins at 0x26000000 and keeps what is left of the 0x01000000 bytes between the two.
    EXPECT_EQ(sym("__cfg_slvfw_start"), 0x27000000u - size);
    EXPECT_EQ(sym("__cfg_temp_locked_hostmem_size"), size);
    EXPECT_EQ(sym("__cfg_memptr_temp_hostmem_start"), 0x26000000u);
    EXPECT_EQ(sym("__cfg_hostmem_temp_size"), 0x01000000u - size);
    // The program acknowledged the load: the host finds the whole host
    // memory again.
    EXPECT_EQ(sym("__cfg_slv_boot_flag"), 0u);
    EXPECT_EQ(sym("__cfg_memptr_hostmem_info_addr"), kCfg + 120u);
    // The signal processor's image length, at its offset in the firmware.
    EXPECT_EQ(word(0x27000000u - size + 0x18000), 4u * 512);
}

// The load does not return when the processor stays silent: the exit handler sets state 256, and
// dsp_loaded, which is set after the call, remains 0.
TEST_F(HilIoRunner, ASilentSignalProcessorEndsTheLoadWith104) {
    std::vector<std::string> args = standard_board();
    args.insert(args.end(), {"--hil-io-fault", "dsp-no-answer"});
    start(args);
    ASSERT_TRUE(wait_for([&] { return demo(kState) == 256; }, 240.0)) << runner_log();
    EXPECT_TRUE(posted("104: zudorvel_slave_dsp_appl_load(0x30): slave-DSP is not responding!"));
    EXPECT_EQ(demo(kDspLoaded), 0u);
}

// The size check stops the program before any table is loaded. The expected text ends before the
// number of bytes needed, so it does not depend on the firmware's size.
TEST_F(HilIoRunner, WithoutSlaveFirmwareNothingIsLoaded) {
    start({"--hil-board", "3"});
    ASSERT_TRUE(wait_for([&] { return demo(kState) == 256; }, 120.0)) << runner_log();
    EXPECT_TRUE(posted("3: no slave firmware loaded (0 bytes,"));
}

// Each case pairs a command line with a part of the message that must refuse it. Pulses are
// numbered from 1, and the quoted text keeps the blank after the semicolon, as in the second pulse
// " ign 2 10 720".
TEST(HilIoRunnerOptions, WrongOptionsAreNamedBeforeTheBoardStarts) {
    const std::vector<bsim::testing::RefusedOptions> cases = {
        {{"--hil-board", "3", "--hil-timing-wire", "7"}, "a timing output is 1 to 6"},
        {{"--hil-board", "3", "--hil-pulses", "inj 9 1 2"},
         "pulse 1 (\"inj 9 1 2\"): channel is 1 to 8"},
        {{"--hil-board", "3", "--hil-pulses", "inj 1 10 20; ign 2 10 720"},
         "pulse 2 (\" ign 2 10 720\"): angles are degrees from 0 to below 720"},
        {{"--hil-board", "3", "--hil-pulses", "ign 1 5 5"}, "a pulse needs an end apart"},
        {{"--hil-board", "3", "--hil-io-fault", "melted"}, "--hil-io-fault melted: unknown fault"},
        {{"--hil-board", "3", "--hil-dsp-image", "some"}, "only \"any\" is known"},
        {{"--hil-pulses", "inj 1 1 2"}, "give --hil-board first"},
        {{"--slave-firmware", "/nonexistent/fw.bin"}, "cannot read the file"},
    };
    bsim::testing::expect_refused(HILIO_PROGRAM_BIN, cases);
}

} // namespace

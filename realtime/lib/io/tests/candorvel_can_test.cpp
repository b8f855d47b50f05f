// The HIL board's CAN driver against the simulated CAN slave: channels and
// bit timing, message registration with its checks, sub-interrupts, the
// start-up from static RAM and frames on the simulated bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "candorvel.h"
#include "candorvel_ch.h"
#include "candorvel_int.h"
#include "candorvel_msg.h"
#include "cpu.h"
#include "devices/canscript.h"
#include "runtime.h"
#include "system_fixture.h"
#include "zudorvel.h"
#include "zukelb.h"
#include "zulist.h"
#include "zumcom.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace {
// The board's slot. The expected message texts in the tests spell it out as "(3,..)", so a
// different slot here means changing those strings too.
constexpr std::uint32_t kSlot = 3;
// Each slot takes 0x00800000 bytes from 0x08000000 on, so slot 3 gives 0x09800000. The second
// board of the bus test is placed by the same rule with slot 5.
constexpr std::uint32_t kBase = 0x08000000 + kSlot * 0x00800000;

// The process number keeps test processes running side by side apart. Within one process the same
// name gives the same path again, so a caller must remove a file left by an earlier use before it
// trusts the contents.
std::string temp_path(const char* what) {
    return "/tmp/candorvel_" + std::string(what) + "_" + std::to_string(::getpid());
}

// A file that cannot be opened reads as an empty string, with no error. The callers rely on this:
// an empty answer is neither "1" nor a time above 0.9, so a file that was never written fails the
// test.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program that ends shows why on standard error.
void print_last_message() {
    // A program that ends with status 0 prints nothing, so the output of passing tests stays
    // short.
    if (brt::exit_status() != 0)
        std::fprintf(stderr, "board program ended: %s\n", systest::last_message().c_str());
}

// The print handler goes in first, so a failure in either of the two initialisations below is
// already shown. The board itself is initialised before its CAN part.
void start_board() {
    brt::atexit(print_last_message);
    zudorvel_init(kBase);
    zudorvel_can_communication_init(kBase, 0);
}

// The second argument is the board's position in the system's list of boards, not its slot: in the
// two-board test the board in slot 5 is number 1.
bsim::hil::CanSlave& slave(bsim::hil::HilProfile& p, std::size_t board = 0) {
    return p.board(board)->can_slave();
}

// Runs until the virtual clock has moved on by the given seconds.
void run_for(double seconds) {
    std::uint64_t end =
        bsim::bus_cycles() + static_cast<std::uint64_t>(seconds * bsim::bus_clock_hz());
    while (bsim::bus_cycles() < end)
        bsim::poll();
}

// What the program posted when it ended: the exit handler looks for the
// expected message in the board's buffer and leaves its answer in a file.
int g_number = 0;
// The exit handler takes no arguments, so the number, the text and the answer's path are passed to
// it through these variables. ends_with sets them before each run.
std::string g_text;
std::string g_found;
void look_for_message_at_exit() {
    // If the file cannot be created there is no answer at all, and ends_with treats that like a
    // message that was not found.
    if (std::FILE* f = std::fopen(g_found.c_str(), "w")) {
        std::fputs(systest::message_posted(g_number, g_text.c_str()) ? "1" : "0", f);
        std::fclose(f);
    }
}

// True when the body ends the program (exit 1) after posting the message.
::testing::AssertionResult ends_with(const std::function<void(bsim::hil::HilProfile&)>& body,
                                     int number, const std::string& text,
                                     bsim::hil::HilSystem system = systest::one_board(kSlot)) {
    // These must be set before the run starts, since the handler reads them only when the program
    // ends.
    g_number = number;
    g_text = text;
    g_found = temp_path("found");
    // The path is the same for each call in this process. Without this a "1" left from an earlier
    // call could pass for the answer of a run that wrote none.
    std::remove(g_found.c_str());
    int status = systest::run_on_hil(
        [&](bsim::hil::HilProfile& p) {
            // Registered ahead of the body because the body is expected not to come back. If it
            // does come back, the status is 0 and the check for status 1 fails.
            brt::atexit(look_for_message_at_exit);
            body(p);
            return 0;
        },
        system);
    // The answer is read and its file removed before the checks, so the early returns below leave
    // nothing behind.
    std::string found = slurp(g_found);
    std::remove(g_found.c_str());
    if (status != 1)
        return ::testing::AssertionFailure() << "exit status " << status;
    // Status 1 alone is not enough, because another failing check of the driver would give it too.
    // The message tells which check ended the program.
    if (found != "1")
        return ::testing::AssertionFailure() << "no message " << number << " \"" << text << "\"";
    return ::testing::AssertionSuccess();
}

// Sets up a channel at 500 kBd and starts it in mode 0. The results are not checked here, as a
// wrong argument to the set-up ends the program by itself. A sub-interrupt of -1 means none for
// bus-off.
zudorvel_canChannel* channel_500k(std::uint32_t ch, std::uint32_t format = 0,
                                  std::int32_t busoff = -1) {
    zudorvel_canChannel* c = zudorvel_can_channel_init(kBase, ch, 500000, format, busoff, 0);
    zudorvel_can_channel_start(c, 0);
    return c;
}
} // namespace

TEST(CanDorvelTiming, BitTimingCases) {
    // A requested rate, the register pair expected for it, and whether the driver has to post
    // message 250 because the rate can't be met exactly.
    struct Case {
        // The registers hold each value less one. In btr0 bits 7..6 are SJW and bits 5..0 BRP, in
        // btr1 bits 6..4 are TSEG2 and bits 3..0 TSEG1. So 0x80/0x6F is SJW 3, BRP 1, TSEG2 7 and
        // TSEG1 16, which makes 1 + 16 + 7 = 24 quanta, and 12 MHz / 24 = 500 kBd.
        std::uint32_t baudrate, btr0, btr1;
        bool mismatch;
    };
    // Q is the number of quanta in a bit, and N is BRP times Q. The last row asks for 333333 Bd
    // but gets 12 MHz / (2 * 19) = 315789 Bd, which is why it alone expects the message.
    static const Case cases[] = {
        {500000, 0x80, 0x6F, false},  // Q 24: SJW 3 of four candidates at 71 %
        {1000000, 0x40, 0x18, false}, // Q 12: the second of two at 84 %
        {10000, 0x2F, 0x7F, false},   // N 1200: Q 25, BRP 48
        {250000, 0x81, 0x6F, false},  // N 48: Q 24, BRP 2
        {300000, 0x41, 0x2F, false},  // N 40: Q 20, BRP 2; G 3 takes the second
        {333333, 0x41, 0x1F, true},   // N 37 has no divisor: N 38, Q 19, BRP 2
    };
    for (const Case& c : cases) {
        // A static needs no capture, so the lambda can read the current case through it. It points
        // into the static table and stays valid during the run.
        static const Case* current;
        current = &c;
        // One run holds one calculation, so the search for message 250 concerns this rate only. No
        // channel or board set-up is needed, as the calculation works on its arguments.
        EXPECT_EQ(systest::run_on_hil(
                      [](bsim::hil::HilProfile&) {
                          std::uint32_t b0 = 0, b1 = 0;
                          BOARD_REQUIRE(
                              zudorvel_can_baudrate_calculate(current->baudrate, &b0, &b1) == 0);
                          // Compared by hand so that the computed registers appear in the output.
                          // A plain requirement would only say that they differ.
                          if (b0 != current->btr0 || b1 != current->btr1) {
                              std::fprintf(stderr, "BTR 0x%X 0x%X\n", b0, b1);
                              return 1;
                          }
                          // Compares both ways: the message has to be there for the inexact rate
                          // and has to be missing for the exact ones.
                          BOARD_REQUIRE(systest::message_posted(250, "baudrate") ==
                                        current->mismatch);
                          return 0;
                      },
                      systest::one_board(kSlot)),
                  0)
            << c.baudrate;
    }
}

// For rates from 10 kBd to 1 MBd, the rate python-can decodes from each
// computed register pair (12 MHz quantum clock) is the driver's achieved
// rate, and message 250 appears exactly when that differs from the request.
TEST(CanDorvelTiming, RatesMatchPythonCan) {
    // Holds exact rates as well as ones no divisor of 12 MHz can reach, such as 12345, so that
    // both outcomes of the warning occur.
    static const std::uint32_t rates[] = {10000,  12345,  20000,  33333,  47000,  50000,  62500,
                                          83333,  100000, 125000, 160000, 200000, 250000, 333333,
                                          400000, 500000, 615384, 666666, 800000, 1000000};
    // Static for the lambda below, which captures nothing. The path is made before the run and
    // used again after it to hand the file to Python.
    static std::string out;
    out = temp_path("rates");
    ASSERT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      std::FILE* f = std::fopen(out.c_str(), "w");
                      BOARD_REQUIRE(f != nullptr);
                      for (std::uint32_t r : rates) {
                          std::uint32_t b0 = 0, b1 = 0;
                          BOARD_REQUIRE(zudorvel_can_baudrate_calculate(r, &b0, &b1) == 0);
                          // The driver's function takes 24 MHz, twice the 12 MHz quantum clock
                          // given to python-can. For 0x80/0x6F both lead to 500000.
                          std::uint32_t achieved =
                              zudorvel_can_calculate_baudrate(b0, b1, 24000000);
                          // All rates share one run here, so a search through the posted messages
                          // could find an earlier rate's warning. Only the newest message is
                          // looked at, and it has to name the achieved rate.
                          std::string m = systest::last_message();
                          bool warned = m.find("(baudrate = " + std::to_string(achieved)) !=
                                        std::string::npos;
                          // One line for each rate: requested rate, btr0, btr1, achieved rate and
                          // the warning as 0 or 1. The script below reads exactly these five
                          // columns.
                          std::fprintf(f, "%u %u %u %u %d\n", r, b0, b1, achieved, warned ? 1 : 0);
                          // Each rate's message is told apart from the one before.
                          msg_info_set(5, 0, "next");
                      }
                      // Closing writes out the buffered lines, which have to be in the file before
                      // Python opens it.
                      std::fclose(f);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
    // Prints four columns: the request, the rate decoded by python-can, the driver's achieved rate
    // and the warning flag. int() cuts off the fraction as the driver's whole-number result does:
    // 12 MHz / 38 = 315789.47 becomes 315789.
    std::string script = "import sys\nfor line in open(sys.argv[1]):\n"
                         "    r, b0, b1, a, w = map(int, line.split())\n"
                         "    import can\n"
                         "    t = can.BitTiming(f_clock=12000000, btr0=b0, btr1=b1)\n"
                         "    print(r, int(t.bitrate), a, w)\n";
    std::string py = temp_path("rates.py");
    // The stream is a temporary and is closed at the end of this statement, so the script is
    // complete on disk when the command below starts.
    std::ofstream(py) << script;
    // Option -I keeps the script's directory, the user's packages and the PYTHON variables out of
    // the import path, so a stray can module in /tmp is not picked up in place of the installed
    // one.
    std::string cmd = "cd /tmp && /usr/bin/python3 -I " + py + " " + out;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[200];
    int lines = 0;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        unsigned r = 0, python_rate = 0, achieved = 0;
        int warned = 0;
        // A line without its four numbers ends the test, because the comparisons below would
        // otherwise work on the zeros set above.
        ASSERT_EQ(std::sscanf(line, "%u %u %u %d", &r, &python_rate, &achieved, &warned), 4)
            << line;
        EXPECT_EQ(python_rate, achieved) << "requested " << r;
        // An equality of two conditions: a warning with an exact rate is as wrong as a missing
        // warning with an inexact one.
        EXPECT_EQ(warned != 0, achieved != r) << "requested " << r;
        ++lines;
    }
    // python3-can (scripts/packages.d/hilcan) must be there: a missing one fails.
    EXPECT_EQ(::pclose(p), 0);
    // Needed because the loop checks nothing when there is no output. The count catches a script
    // that broke off early or printed no line at all.
    EXPECT_EQ(lines, static_cast<int>(std::size(rates)));
    std::remove(out.c_str());
    std::remove(py.c_str());
}

// Runs without a board, because the check works only on the channel's timing registers and clock
// and on the values passed in.
TEST(CanDorvelTiming, TimingChecks) {
    // Only the three fields that determine the bit rate are filled, here 500 kBd. The default
    // time-outs in the table depend on them.
    zudorvel_canChannel ch{};
    ch.btr0 = 0x80;
    ch.btr1 = 0x6F;
    ch.frequency = 24000000;
    struct Case {
        std::uint32_t type;
        float timeout;
        double start, repetition;
        int result;
        // The time-out after the call. A time-out of 0 is replaced by a default for TX and RQTX,
        // and a refused one is left as it was.
        float timeout_after;
    };
    // At 500 kBd a frame of 136 bits takes 0.000272 s, so 100 frames give 0.0272 s and 500 give
    // 0.136 s. The row for result 146 starts at exactly 420.0 and fails only on its repetition,
    // which shows that 420 s itself is still allowed.
    const Case cases[] = {
        {ZUDORVEL_CAN_TX, 0.0f, 0.0, 0.0, 0, 0.0272f},  // 100 frames of 136 bits
        {ZUDORVEL_CAN_RQTX, 0.0f, 0.0, 0.0, 0, 0.136f}, // 500 frames
        {ZUDORVEL_CAN_RX, 0.0f, 0.0, 0.0, 149, 0.0f},   // no default for other kinds
        {ZUDORVEL_CAN_TX, 0.0008f, 0.0, 0.0, 149, 0.0008f},
        {ZUDORVEL_CAN_TX, 100.5f, 0.0, 0.0, 148, 100.5f},
        {ZUDORVEL_CAN_TX, 1.0f, 420.5, 0.0, 145, 1.0f},
        {ZUDORVEL_CAN_TX, 1.0f, 420.0, 100.5, 146, 1.0f},
        {ZUDORVEL_CAN_TX, 1.0f, 0.0, 0.0002, 147, 1.0f},
        {ZUDORVEL_CAN_TX, 1.0f, 0.0, 0.0, 0, 1.0f}, // repetition 0 passes
    };
    for (const Case& c : cases) {
        // The check writes through the pointer, so each case works on a copy and leaves the table
        // as it is.
        float timeout = c.timeout;
        EXPECT_EQ(zudorvel_can_check_timing(&ch, c.type, &timeout, c.start, c.repetition), c.result)
            << c.type << " " << c.timeout << " " << c.start << " " << c.repetition;
        EXPECT_NEAR(timeout, c.timeout_after, 1e-6);
    }
    // Turns the same registers back into a rate and so confirms the 500 kBd on which the default
    // time-outs above are based.
    EXPECT_EQ(zudorvel_can_calculate_baudrate(0x80, 0x6F, 24000000), 500000u);
}

// Follows two channels with different settings from the driver's records to the slave's state, so
// that a value stored for the wrong channel shows up.
TEST(CanDorvelChannel, StartsAtTheComputedTiming) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      zudorvel_canChannel* c0 =
                          zudorvel_can_channel_init(kBase, 0, 500000, 0, 4, 1);
                      zudorvel_canChannel* c1 =
                          zudorvel_can_channel_init(kBase, 1, 250000, 4, -1, 0);
                      BOARD_REQUIRE(c0 == zudorvel_can_ch_map[kSlot][0]);
                      // A channel keeps index -1, unlike a message, whose index in its queue is
                      // greater than 0.
                      BOARD_REQUIRE(c0->index == -1 && c0->module == kSlot);
                      BOARD_REQUIRE(c0->busoff_int_number == 4 && c1->mb15_format == 4);
                      // The set-up marks sub-interrupt 4 as taken by bus-off. Registering a
                      // message with a channel's bus-off number is refused with 142.
                      BOARD_REQUIRE(zudorvel_can_subints[kSlot][4] == 1);
                      // With no message registered the mask has all bits set, so it lets no
                      // identifier bit be ignored. Registrations can only clear bits from here.
                      BOARD_REQUIRE(zudorvel_can_glob_mask[kSlot][0] == 0xFFFFFFFFu);
                      // Mode -1 reaches the slave as start mode 0, while the 2 given to the other
                      // channel arrives unchanged.
                      BOARD_REQUIRE(zudorvel_can_channel_start(c0, -1) == 0);
                      BOARD_REQUIRE(zudorvel_can_channel_start(c1, 2) == 0);
                      // The commands wait for the slave until virtual time passes. Without this
                      // the checks below would see channels that are not yet set up.
                      run_for(0.001);
                      const auto& s0 = slave(p).channel(0);
                      const auto& s1 = slave(p).channel(1);
                      BOARD_REQUIRE(s0.btr0 == 0x80 && s0.btr1 == 0x6F);
                      // The sample point is cut to whole percent: (1 + 16) / 24 is 70.8 and
                      // becomes 70.
                      BOARD_REQUIRE(s0.bitrate == 500000 && s0.sample_point == 70);
                      BOARD_REQUIRE(s0.busoff_subint == 4 && s0.busoff_interrupt);
                      BOARD_REQUIRE(s0.started && s0.start_mode == 0);
                      BOARD_REQUIRE(s1.btr0 == 0x81 && s1.bitrate == 250000);
                      BOARD_REQUIRE(!s1.busoff_interrupt && s1.start_mode == 2);
                      BOARD_REQUIRE(s1.mb15_format == 4);
                      // The control bits of the mode register: channel 0 set, 1 clear.
                      std::uint32_t mode = p.board(0)->read(kBase + 0x20000C, 4);
                      // Bit 24 belongs to channel 0 and bit 25 to channel 1. They follow the last
                      // argument of the two set-ups, which was 1 and 0.
                      BOARD_REQUIRE((mode & 0x03000000u) == 0x01000000u);
                      BOARD_REQUIRE(zudorvel_can_channel_set(c1, 1, 1) == 0);
                      // Read without letting time pass, since this setting changes the board's own
                      // register and needs no command to the slave. Bit 24 must survive while bit
                      // 25 is added.
                      mode = p.board(0)->read(kBase + 0x20000C, 4);
                      BOARD_REQUIRE((mode & 0x03400000u) == 0x03400000u);
                      // A second set-up reuses the record.
                      BOARD_REQUIRE(zudorvel_can_channel_init(kBase, 0, 125000, 0, -1, 1) == c0);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

// Checks the exact list of commands with their words and order, so a call that sends too much
// fails just like one that sends too little.
TEST(CanDorvelChannel, ChannelCommandsReachTheSlave) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      zudorvel_canChannel* c = channel_500k(1);
                      BOARD_REQUIRE(zudorvel_can_channel_BOff_go(c) == 0);
                      BOARD_REQUIRE(zudorvel_can_channel_BOff_return(c) == 0);
                      BOARD_REQUIRE(zudorvel_can_channel_all_sleep(c) == 0);
                      BOARD_REQUIRE(zudorvel_can_channel_all_wakeup(c) == 0);
                      // Only the low 16 bits of a word get across, so a larger value is sent as
                      // two words, low half first: 0x12345 becomes 0x2345 and 1.
                      BOARD_REQUIRE(zudorvel_can_channel_set(c, 38, 0x12345) == 0);
                      BOARD_REQUIRE(zudorvel_can_channel_set(c, 39, 7) == 0);
                      // Option 40 and the null channel in the next call both return 0 but send
                      // nothing. The count of eight commands below proves it.
                      BOARD_REQUIRE(zudorvel_can_channel_set(c, 40, 7) == 0);
                      BOARD_REQUIRE(zudorvel_can_channel_set(nullptr, 38, 7) == 0);
                      run_for(0.001);
                      struct Want {
                          std::uint32_t code;
                          std::vector<std::uint32_t> words;
                      };
                      // The first command carries the 24 MHz clock in halves, 0x16E3600 as 0x3600
                      // and 0x16E, then the timing registers, and the missing bus-off
                      // sub-interrupt -1 as 0xFFFF. The second is the start. The rest follow the
                      // order of the calls above.
                      const Want want[] = {{60, {0x3600, 0x16E, 0x80, 0x6F, 0xFFFF, 1, 0}},
                                           {80, {1, 0}},
                                           {46, {1}},
                                           {47, {1}},
                                           {36, {1}},
                                           {37, {1}},
                                           {38, {1, 0x2345, 1}},
                                           {39, {1, 7, 0}}};
                      const auto& got = slave(p).commands();
                      // Compared first, because the loop below indexes the expected list with the
                      // positions of the received one.
                      BOARD_REQUIRE(got.size() == std::size(want));
                      for (std::size_t i = 0; i < got.size(); ++i) {
                          if (got[i].code != want[i].code || got[i].words != want[i].words) {
                              std::fprintf(stderr, "command %zu: %u\n", i, got[i].code);
                              return 1;
                          }
                      }
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

// Each row has a single wrong argument. The rate limits are tried one step outside, 9999 and
// 1000001.
TEST(CanDorvelChannel, SetUpErrorsEndTheProgram) {
    struct Case {
        std::uint32_t channel, baudrate, format;
        std::int32_t busoff;
        int number;
        const char* text;
    };
    // The texts also tell which layer refuses: the rate is checked in zudorvel_can_channel_init,
    // while channel, sub-interrupt and format are checked in the advanced function.
    static const Case cases[] = {
        {0, 9999, 0, -1, 121, "zudorvel_can_channel_init(3,..) baudrate: Too low (min. 10 kBaud)!"},
        {0, 1000001, 0, -1, 122,
         "zudorvel_can_channel_init(3,..) baudrate: Too high (max. 1 MBaud)!"},
        {2, 500000, 0, -1, 123,
         "zudorvel_can_channel_init_advanced(3,..) channel: Use range 0..1 !"},
        {0, 500000, 0, 15, 141,
         "zudorvel_can_channel_init_advanced(3,..) subint: Use range 0...14 !"},
        {1, 500000, 2, -1, 140, "zudorvel_can_channel_init_advanced(3,..) format: Wrong format."},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ends_with(
            [&c](bsim::hil::HilProfile&) {
                start_board();
                zudorvel_can_channel_init(kBase, c.channel, c.baudrate, c.format, c.busoff, 0);
            },
            c.number, c.text))
            << c.text;
    }
    // Without a channel there is no slot to name, so this text has none. No board is started
    // either, as the null pointer is refused before one is needed.
    EXPECT_TRUE(ends_with([](bsim::hil::HilProfile&) { zudorvel_can_channel_start(nullptr, 0); },
                          152, "canCh: The CAN channel wasn't initialized."));
}

namespace {
// Parameter words a registration sends, as the slave recorded them.
std::vector<std::uint32_t> params_of(bsim::hil::HilProfile& p, const zudorvel_canMsg* m) {
    // Looks the message up on the slave's side by queue and index. An unknown entry gives an empty
    // list, so the comparison with the expected words fails and no null pointer is followed.
    const bsim::hil::CanSlave::Entry* e =
        slave(p).entry(m->queue, static_cast<std::uint32_t>(m->index));
    return e != nullptr ? e->params : std::vector<std::uint32_t>{};
}

// Zero for an entry the slave doesn't know, the same as for one it has registered but not yet
// executed.
unsigned executions_of(bsim::hil::HilProfile& p, const zudorvel_canMsg* m) {
    const bsim::hil::CanSlave::Entry* e =
        slave(p).entry(m->queue, static_cast<std::uint32_t>(m->index));
    return e != nullptr ? e->executions : 0;
}

std::uint32_t function_of(bsim::hil::HilProfile& p, const zudorvel_canMsg* m) {
    const bsim::hil::CanSlave::Entry* e =
        slave(p).entry(m->queue, static_cast<std::uint32_t>(m->index));
    return e != nullptr ? e->function : 0;
}
} // namespace

// Registers one message of each kind, then compares the driver's records, the words the slave
// received and the driver's lookup table with each other.
TEST(CanDorvelMessages, EveryKindRegistersWithItsParameterWords) {
    EXPECT_EQ(
        systest::run_on_hil(
            [](bsim::hil::HilProfile& p) {
                start_board();
                // Has to be set before the registrations, because the last checks look for the
                // notices they post. The other bits are kept.
                kelb_peripheral_init |= KELB_NOTICES;
                zudorvel_canChannel* c0 = channel_500k(0);
                zudorvel_canChannel* c1 = channel_500k(1);
                // 1 s = 3000000 ticks = 0x2DC6C0; 0.01 s = 30000 = 0x7530.
                zudorvel_canMsg* tx =
                    zudorvel_can_msg_tx_register(c0, 0, 0x123, 0, 0x17, 2, 1.0, 0.01, 0.0f);
                // Format 4 selects extended identifiers. 0x1ABCDEF would be out of range in format
                // 0, where 0x7FF is the highest.
                zudorvel_canMsg* rx = zudorvel_can_msg_rx_register(c1, 1, 0x1ABCDEF, 4, 0x17, 5);
                zudorvel_canMsg* rm = zudorvel_can_msg_rm_register(c1, 2, 0x200, 0, 0x3, -1);
                zudorvel_canMsg* rqtx =
                    zudorvel_can_msg_rqtx_register(c0, 3, 0x200, 0, 0x6, -1, 0.0, 0.0, 0.5f);
                // Takes the RQTX message in place of a channel, and shares its queue, message
                // number and identifier.
                zudorvel_canMsg* rqrx = zudorvel_can_msg_rqrx_register(rqtx, 0x17, 6);
                run_for(0.001); // the slave takes the last execution
                // A registration drops the inform bits that don't apply to its kind: 0x17 becomes
                // 0x16 for this TX and 0x07 for the RX below.
                BOARD_REQUIRE(tx->type == 16 && tx->inform == 0x16 && tx->msg_no == 0);
                BOARD_REQUIRE(rx->type == 17 && rx->inform == 0x07 && rx->msg_no == 1);
                BOARD_REQUIRE(rm->type == 18 && rm->msg_no == 2);
                BOARD_REQUIRE(rqtx->msg_no == 3 && rqrx->msg_no == 3 && rqrx->type == 20);
                BOARD_REQUIRE(rqrx->inform == 0x07 && rqrx->identifier == 0x200);
                // Five messages but four numbers, as the RQRX uses the number of its RQTX.
                BOARD_REQUIRE(zudorvel_can_msg_no[kSlot] == 4);
                BOARD_REQUIRE(zudorvel_can_rm_msg_no[kSlot][1] == 1);
                BOARD_REQUIRE(zudorvel_can_rm_id_list[kSlot][1][0] == 0x200);
                // TX time-out 0 became 100 frames: 0.0272 s = 81600 ticks (0x13EC0).
                const std::vector<std::uint32_t> tx_words = {0x16,   2,    0,      0, 0x123,  0, 0,
                                                             0xC6C0, 0x2D, 0x7530, 0, 0x3EC0, 1};
                // The DPM keeps the lower 16 bits of every word.
                const std::vector<std::uint32_t> rx_words = {0x07, 5, 1, 1, 0xCDEF, 0x1AB, 4};
                // The missing sub-interrupt -1 arrives as 0xFFFF, and the 0x3 asked for as inform
                // has become 0x2.
                const std::vector<std::uint32_t> rm_words = {0x2, 0xFFFF, 2, 1, 0x200, 0, 0};
                // Only inform, sub-interrupt, message number and channel are sent. The 3 is the
                // number of the RQTX message, which ties the reply to its request.
                const std::vector<std::uint32_t> rqrx_words = {0x07, 6, 3, 0};
                if (params_of(p, tx) != tx_words) {
                    for (std::uint32_t w : params_of(p, tx))
                        std::fprintf(stderr, "0x%X ", w);
                    std::fprintf(stderr, "\n");
                    return 1;
                }
                BOARD_REQUIRE(params_of(p, rx) == rx_words);
                BOARD_REQUIRE(params_of(p, rm) == rm_words);
                BOARD_REQUIRE(params_of(p, rqtx).size() == 13);
                BOARD_REQUIRE(params_of(p, rqrx) == rqrx_words);
                const zudorvel_canMsg* all[] = {tx, rx, rm, rqtx, rqrx};
                // The slave's function numbers in the order of the array above, so both lists have
                // to be changed together.
                const std::uint32_t functions[] = {23, 30, 26, 33, 61};
                for (int i = 0; i < 5; ++i) {
                    BOARD_REQUIRE(function_of(p, all[i]) == functions[i]);
                    BOARD_REQUIRE(executions_of(p, all[i]) == 1);
                    BOARD_REQUIRE(all[i]->msgQueue != nullptr);
                    BOARD_REQUIRE(zudorvel_can_msg_at(kSlot, all[i]->queue,
                                                      static_cast<std::uint32_t>(all[i]->index)) ==
                                  all[i]);
                }
                // Indices in a queue start at 1, so the RQTX and its RQRX on queue 3 make the
                // highest index 2.
                BOARD_REQUIRE(zudorvel_can_max_idx[kSlot][3] == 2);
                BOARD_REQUIRE(
                    systest::message_posted(0, "RQ_rx Msg Register function registered."));
                BOARD_REQUIRE(systest::message_posted(0, "TX Msg Register function registered."));
                return 0;
            },
            systest::one_board(kSlot)),
        0);
}

// Each row is run separately, because the first refusal already ends the program.
TEST(CanDorvelMessages, RegistrationChecksEndTheProgram) {
    using Body = void (*)();
    struct Case {
        Body body;
        int number;
        const char* text;
    };
    // A null channel or message has no slot, so those texts show 0 where the others show 3. An
    // identifier out of range posts two messages numbered 143, a general one and one with the
    // identifier; since a run looks for a single text, 0x800 appears twice. 0x20000000 is the
    // first value beyond 29 bits.
    static const Case cases[] = {
        {[] { zudorvel_can_msg_tx_register(nullptr, 0, 1, 0, 0, -1, 0, 0, 0.0f); }, 152,
         "zudorvel_can_msg_tx_register(0,..) canCh: The CAN channel wasn't initialized."},
        {[] { zudorvel_can_msg_rqrx_register(nullptr, 0, -1); }, 151,
         "zudorvel_can_msg_rqrx_register(0,..) RQTX message wasn't registered!"},
        {[] { zudorvel_can_msg_rx_register(channel_500k(0), 0, 0x800, 0, 0, -1); }, 143,
         "zudorvel_can_msg_rx_register(3,..) id: Illegal id or id conflict."},
        {[] { zudorvel_can_msg_rx_register(channel_500k(0), 0, 0x20000000, 4, 0, -1); }, 143,
         "Message ID out of range: 0x20000000"},
        {[] { zudorvel_can_msg_rx_register(channel_500k(0), 0, 0x800, 0, 0, -1); }, 143,
         "Message ID out of range: 0x800"},
        {[] { zudorvel_can_msg_rx_register(channel_500k(0), 0, 1, 2, 0, -1); }, 140,
         "zudorvel_can_msg_rx_register(3,..) format: Wrong format."},
        {[] { zudorvel_can_msg_rx_register(channel_500k(0), 0, 1, 0, 0, 15); }, 141,
         "subint: Use range 0...14 !"},
        {[] { zudorvel_can_msg_rx_register(channel_500k(0), 0, 1, 0, 0, -2); }, 141,
         "subint: Use range 0...14 !"},
        {[] { zudorvel_can_msg_rm_register(channel_500k(0, 0, 9), 0, 1, 0, 0, 9); }, 142,
         "zudorvel_can_msg_rm_register(3,..) subint: Used for busoff!"},
        {[] { zudorvel_can_msg_tx_register(channel_500k(0), 0, 1, 0, 0, -1, 420.5, 0, 0.0f); }, 145,
         "zudorvel_can_msg_tx_register(3,..) starttime: Too high (max. 420s)!"},
        {[] { zudorvel_can_msg_rqtx_register(channel_500k(0), 0, 1, 0, 0, -1, 0, 0, 0.0001f); },
         149, "zudorvel_can_msg_rqtx_register(3,..) timeout: Too low!"},
        // A queue past the seven channels is refused before any table is touched.
        {[] { zudorvel_can_msg_rx_register(channel_500k(0), 7, 1, 0, 0, -1); }, 102,
         "zudorvel_can_msg_rx_register(3,..) queue: Illegal communication queue."},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ends_with(
            [&c](bsim::hil::HilProfile&) {
                start_board();
                c.body();
            },
            c.number, c.text))
            << c.text;
    }
}

TEST(CanDorvelMessages, LimitsOfMessagesAndMailboxes) {
    // The 101st message of a board ends with 144.
    EXPECT_TRUE(ends_with(
        [](bsim::hil::HilProfile&) {
            start_board();
            zudorvel_canChannel* c = channel_500k(0);
            // Identifiers 0 to 99 are all different and spread over queues 0 to 5, so neither a
            // conflict nor a single full queue can end the program before the limit on messages
            // does.
            for (std::uint32_t i = 0; i < 100; ++i)
                zudorvel_can_msg_rx_register(c, i % 6, i, 0, 0, -1);
            // Shows in the output that the hundred went through, should the program end with
            // another message than expected.
            std::fprintf(stderr, "100 registered\n");
            zudorvel_can_msg_rx_register(c, 0, 0x700, 0, 0, -1);
        },
        144, "zudorvel_can_msg_rx_register(3,..) Too much messages (max. 100)!"));
    // The 11th RM mailbox of a channel ends with 150, the ten keys unchanged.
    static std::string keys;
    keys = temp_path("keys");
    EXPECT_TRUE(ends_with(
        [](bsim::hil::HilProfile&) {
            start_board();
            zudorvel_canChannel* c = channel_500k(1);
            for (std::uint32_t i = 0; i < 10; ++i)
                zudorvel_can_msg_rm_register(c, 2, 0x300 + i, 0, 0, -1);
            // Placed after the ten good registrations and before the one that ends the program, so
            // the file shows the table as the refused registration leaves it.
            brt::atexit([] {
                std::FILE* f = std::fopen(keys.c_str(), "w");
                for (int i = 0; i < 10; ++i)
                    std::fprintf(f, "%X ", zudorvel_can_rm_id_list[kSlot][1][i]);
                std::fprintf(f, "%u", zudorvel_can_rm_msg_no[kSlot][1]);
                std::fclose(f);
            });
            zudorvel_can_msg_rm_register(c, 2, 0x400, 0, 0, -1);
        },
        150, "zudorvel_can_msg_rm_register(3,..) No RM mailbox free (max. 10)!"));
    // Ten keys in hexadecimal, then the count in decimal. If the refused 0x400 had been entered or
    // counted, either part would differ.
    EXPECT_EQ(slurp(keys), "300 301 302 303 304 305 306 307 308 309 10");
    std::remove(keys.c_str());
}

TEST(CanDorvelMessages, GlobalMaskAndIdentifierConflicts) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      start_board();
                      // Mailbox 15 takes extended frames: standard messages are checked.
                      zudorvel_canChannel* c = channel_500k(0, 4);
                      // This mailbox has its own identifier, against which the identifiers let
                      // through by the global mask are checked further down.
                      zudorvel_can_msg_rm_register(c, 0, 0x102, 0, 0, -1);
                      zudorvel_can_msg_rx_register(c, 1, 0x100, 0, 0, -1);
                      BOARD_REQUIRE(zudorvel_can_glob_no[kSlot][0] == 1);
                      BOARD_REQUIRE(zudorvel_can_glob_id[kSlot][0] == 0x100);
                      zudorvel_can_msg_rx_register(c, 1, 0x101, 0, 0, -1);
                      // 0x100 and 0x101 differ in bit 0 alone, so this bit is cleared from the
                      // mask. The reference identifier stays that of the first message.
                      BOARD_REQUIRE(zudorvel_can_glob_mask[kSlot][0] == 0xFFFFFFFEu);
                      BOARD_REQUIRE(zudorvel_can_glob_id[kSlot][0] == 0x100);
                      // A record that is never registered. It lets the checks be called on any
                      // identifier without entering it in the tables or ending the program.
                      zudorvel_canMsg probe{};
                      probe.type = ZUDORVEL_CAN_TX;
                      probe.identifier = 0x102; // equal to the mailbox: no conflict
                      BOARD_REQUIRE(zudorvel_can_check_ident(c, &probe) == 0);
                      // Under the mask 0xFFFFFFFE both 0x103 and the mailbox's 0x102 become 0x102,
                      // so the two can't be told apart.
                      probe.identifier = 0x103; // differs only in the masked bit
                      BOARD_REQUIRE(zudorvel_can_check_ident(c, &probe) == 143);
                      BOARD_REQUIRE(systest::message_posted(143, "Message conflict ID: 0x103"));
                      BOARD_REQUIRE(zudorvel_can_check_txrm_id(c, &probe) == 143);
                      probe.format = 4; // mailbox 15's format: nothing to check
                      BOARD_REQUIRE(zudorvel_can_check_ident(c, &probe) == 0);
                      // The registered messages agree with each other: under the mask 0x100 and
                      // 0x101 give 0x100, which differs from the mailbox's 0x102.
                      BOARD_REQUIRE(zudorvel_can_check_all_id(c) == 0);
                      // A TX message 0x103 registered on a channel with no mailbox
                      // conflict, then seen by the RX check of the first channel.
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
    // The same conflict through a real registration. What the check returns as 143 ends the
    // program here, so it needs a run of its own.
    EXPECT_TRUE(ends_with(
        [](bsim::hil::HilProfile&) {
            start_board();
            zudorvel_canChannel* c = channel_500k(0, 4);
            zudorvel_can_msg_rm_register(c, 0, 0x102, 0, 0, -1);
            zudorvel_can_msg_rx_register(c, 1, 0x100, 0, 0, -1);
            zudorvel_can_msg_rx_register(c, 1, 0x101, 0, 0, -1);
            zudorvel_can_msg_tx_register(c, 2, 0x103, 0, 0, -1, 0, 0, 0.0f);
        },
        143, "zudorvel_can_msg_tx_register(3,..) id: Illegal id or id conflict."));
}

// Options depend on the kind of message: one that doesn't apply, or a null message, returns 100
// and sends nothing. The list of commands at the end confirms it.
TEST(CanDorvelMessages, MessageSettings) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      zudorvel_canChannel* c = channel_500k(0);
                      zudorvel_canMsg* tx =
                          zudorvel_can_msg_tx_register(c, 0, 0x10, 0, 0x5, -1, 0, 0, 0.0f);
                      zudorvel_canMsg* rx = zudorvel_can_msg_rx_register(c, 1, 0x11, 0, 0x7, -1);
                      std::uint32_t word = 0x12345;
                      float seconds = 0.5f; // 1500000 ticks = 0x16E360
                      std::uint32_t depth = 4;
                      struct Case {
                          zudorvel_canMsg* m;
                          std::uint32_t option;
                          // What it points to depends on the option: seconds as a float for 2, an
                          // unsigned word for 1, 4 and 8.
                          const void* value;
                          int result;
                      };
                      const Case cases[] = {
                          {rx, 1, &word, 0},      {tx, 1, &word, 100},      {tx, 2, &seconds, 0},
                          {rx, 2, &seconds, 100}, {tx, 4, &word, 0},        {rx, 4, &word, 100},
                          {tx, 3, &word, 100},    {nullptr, 1, &word, 100}, {rx, 8, &depth, 0},
                      };
                      for (const Case& k : cases)
                          BOARD_REQUIRE(zudorvel_can_msg_set(k.m, k.option, k.value) == k.result);
                      run_for(0.001);
                      std::vector<std::vector<std::uint32_t>> sent;
                      for (const auto& cmd : slave(p).commands()) {
                          // Leaves out the channel's set-up and start and the registrations, so
                          // only the settings remain.
                          if (cmd.code == 85)
                              sent.push_back(cmd.words);
                      }
                      // The slave takes its rings in turn: queue 0 (the TX message) first.
                      const std::vector<std::vector<std::uint32_t>> want = {
                          {0, 2, 0xE360, 0x16}, {0, 4, 0x2345, 1}, {1, 1, 0x2345, 1}};
                      // Four settings succeed but only three commands are expected, because option
                      // 8 changes the driver's own reply queue and doesn't involve the slave.
                      BOARD_REQUIRE(sent == want);
                      // Option 8: a queue of four replies of 11 words (inform 0x7 of an RX).
                      BOARD_REQUIRE(rx->msgQueue != nullptr && rx->msgQueue->listsize == 4);
                      std::uint32_t reply[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
                      for (int i = 0; i < 5; ++i)
                          zulist_queue_write(rx->msgQueue, reply);
                      // Five replies are written to a queue of four. The level stays at 4, so the
                      // extra write doesn't grow the queue.
                      BOARD_REQUIRE(zulist_queue_level(rx->msgQueue) == 4);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

// Messages, and entries raised by others, mixed on the queues: the map
// grows with max_idx and the identifier walk stays inside it.
TEST(CanDorvelMessages, MixedRegistrationsOnTheQueues) {
    // Uses only 42 messages and at most five RM mailboxes on a channel, which stays below the
    // limits of 100 and 10 that would end the program.
    EXPECT_EQ(
        systest::run_on_hil(
            [](bsim::hil::HilProfile&) {
                start_board();
                zudorvel_canChannel* c0 = channel_500k(0);
                zudorvel_canChannel* c1 = channel_500k(1);
                zudorvel_can_msg_rm_register(c0, 6, 0x7F0, 0, 0x1, -1);
                std::vector<zudorvel_canMsg*> all;
                for (std::uint32_t i = 0; i < 40; ++i) {
                    // 5 and 7 have no common factor, so seven registrations in a row visit all
                    // seven queues, out of order: 0, 5, 3, 1, 6, 4, 2.
                    std::uint32_t q = (i * 5) % 7;
                    zudorvel_canChannel* c = (i & 1) ? c1 : c0;
                    // Every fourth registration first raises the queue's
                    // max_idx for an entry of another kind.
                    if (i % 4 == 3)
                        BOARD_REQUIRE(zudorvel_can_max_idx_raise(kSlot, q) == 0);
                    switch (i % 5) {
                    case 0:
                        all.push_back(zudorvel_can_msg_tx_register(c, q, 0x10 + i, 0, 0x7, -1, 0,
                                                                   0.01, 0.0f));
                        break;
                    case 1:
                        all.push_back(zudorvel_can_msg_rx_register(c, q, 0x10 + i, 0, 0x17, -1));
                        break;
                    case 2:
                        all.push_back(zudorvel_can_msg_rm_register(c, q, 0x10 + i, 0, 0x3, -1));
                        break;
                    case 3:
                        all.push_back(
                            zudorvel_can_msg_rqtx_register(c, q, 0x10 + i, 0, 0x4, -1, 0, 0, 0.0f));
                        break;
                    default:
                        // Relies on the order of the cases: remainder 4 comes right after
                        // remainder 3, so the last message is the RQTX this one needs. It goes to
                        // that message's queue, whatever q is.
                        all.push_back(zudorvel_can_msg_rqrx_register(all.back(), 0x5, -1));
                    }
                }
                for (zudorvel_canMsg* m : all) {
                    // The raised indices leave gaps in the map, so this shows that each message is
                    // still found under its own index.
                    BOARD_REQUIRE(m != nullptr && m->index > 0);
                    BOARD_REQUIRE(zudorvel_can_msg_at(kSlot, m->queue,
                                                      static_cast<std::uint32_t>(m->index)) == m);
                }
                // Strictly greater, because indices start at 1 and the highest one has to be a
                // valid position in the map.
                for (std::uint32_t q = 0; q < 7; ++q)
                    BOARD_REQUIRE(zudorvel_can_msg_map_size[kSlot][q] >
                                  zudorvel_can_max_idx[kSlot][q]);
                // An RX registration walks every queue's map.
                zudorvel_can_msg_rx_register(c0, 0, 0x7F1, 0, 0, -1);
                BOARD_REQUIRE(zudorvel_can_check_all_id(c0) == 0);
                return 0;
            },
            systest::one_board(kSlot)),
        0);
}

TEST(CanDorvelMessages, SlaveThatStopsAcknowledgingEndsARegistration) {
    bsim::hil::HilSystem s = systest::one_board(kSlot);
    // The board start and the channel set-up still succeed with this fault. Only the registration
    // waits for the acknowledge that doesn't come.
    s.boards[0].fault = bsim::hil::SlaveFault::NoAcknowledge;
    static std::uint64_t started;
    static std::string when;
    when = temp_path("when");
    EXPECT_TRUE(ends_with(
        [](bsim::hil::HilProfile&) {
            start_board();
            zudorvel_canChannel* c = channel_500k(0);
            // Taken after the set-up, so the time measured is that of the failing registration
            // alone.
            started = bsim::bus_cycles();
            // The registration doesn't return, so the elapsed virtual time can only be written
            // down while the program ends.
            brt::atexit([] {
                std::FILE* f = std::fopen(when.c_str(), "w");
                std::fprintf(f, "%f",
                             static_cast<double>(bsim::bus_cycles() - started) /
                                 bsim::bus_clock_hz());
                std::fclose(f);
            });
            zudorvel_can_msg_rx_register(c, 0, 0x10, 0, 0, -1);
        },
        106, "zudorvel_can_msg_rx_register(3,..) slave: Not responding.", s));
    double seconds = std::atof(slurp(when).c_str());
    // The driver gives up after about one second of virtual time. The lower limit also catches a
    // missing file, which reads as 0.
    EXPECT_GT(seconds, 0.9);
    EXPECT_LT(seconds, 1.2);
    std::remove(when.c_str());
}

// Unlike a registration, a channel command that finds no room returns a result code, here 4, and
// the program goes on.
TEST(CanDorvelMessages, FullCommandRingIsReportedToTheCaller) {
    bsim::hil::HilSystem s = systest::one_board(kSlot);
    s.boards[0].fault = bsim::hil::SlaveFault::CommandsStuck;
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      start_board();
                      zudorvel_canChannel* c = channel_500k(0);
                      int result = 0, sent = 0;
                      // The limit of 1000 ends the loop if the ring never fills. The result is
                      // then still 0 and the next check fails.
                      while ((result = zudorvel_can_channel_BOff_go(c)) == 0 && sent < 1000)
                          ++sent;
                      BOARD_REQUIRE(result == 4);
                      // 256 words would hold 128 such commands, but the channel's set-up and start
                      // commands are already waiting in the ring, so fewer fit.
                      BOARD_REQUIRE(sent > 100 && sent < 128); // 2 words each in 256
                      return 0;
                  },
                  s),
              0);
}

namespace {
// The handler only appends, so a test has to clear this between checks. The end mark -1 is
// recorded like a number.
std::vector<int> g_seen;
void record_subint(zudorvel_can_subint_context* context, int n) {
    if (context->slot == kSlot)
        g_seen.push_back(n);
}

// Raises all requests first, lets the slave take them, then calls the slot's service routine once.
// The tests thus see how one call deals with several pending numbers, without waiting for the bus
// interrupt.
void request_and_serve(std::initializer_list<std::uint32_t> numbers) {
    for (std::uint32_t n : numbers)
        zudorvel_can_subint_request(kBase, n);
    run_for(0.0005);
    zudorvel_can_int_functions[kSlot]();
}
} // namespace

TEST(CanDorvelSubints, UserHandlerGetsEachNumberThenTheEndMark) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      // Installing returns the handler that was there before: the dummy the first
                      // time, the test's own the second time.
                      BOARD_REQUIRE(zudorvel_can_subint_handler_install(kBase, record_subint) ==
                                    zudorvel_can_dummy_fcn);
                      BOARD_REQUIRE(zudorvel_can_subint_handler_install(kBase, record_subint) ==
                                    record_subint);
                      request_and_serve({3});
                      BOARD_REQUIRE((g_seen == std::vector<int>{3, -1}));
                      g_seen.clear();
                      // 15 alone: the buffer warning runs, the user handler does not.
                      zudorvel_can_dpm_write(kBase, 3598, 4);
                      request_and_serve({15});
                      // Not even the end mark arrives, so a call that finds only 15 doesn't reach
                      // the user handler at all.
                      BOARD_REQUIRE(g_seen.empty());
                      // The 4 written above is gone, which shows that the driver's own handling of
                      // 15 has run.
                      BOARD_REQUIRE(p.board(0)->dpm(3598) == 0);
                      request_and_serve({3, 15});
                      BOARD_REQUIRE((g_seen == std::vector<int>{3, -1}));
                      g_seen.clear();
                      request_and_serve({7, 1});
                      // Requested as 7 then 1, but reported in ascending order: the pending
                      // requests don't keep the order in which they were made.
                      BOARD_REQUIRE((g_seen == std::vector<int>{1, 7, -1}));
                      g_seen.clear();
                      // Polling: the request waits until it is acknowledged.
                      zudorvel_can_subint_request(kBase, 9);
                      run_for(0.0005);
                      BOARD_REQUIRE(zudorvel_can_subint_get(kBase) == -1);
                      zudorvel_can_subint_acknowledge(kBase);
                      BOARD_REQUIRE(zudorvel_can_subint_get(kBase) == 9);
                      // Reading takes the number away, so the same request is not delivered twice.
                      BOARD_REQUIRE(zudorvel_can_subint_get(kBase) == -1);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
    EXPECT_TRUE(ends_with(
        [](bsim::hil::HilProfile&) {
            start_board();
            // 15 is accepted by this function, as the requests above show, so 16 is the first
            // number it refuses.
            zudorvel_can_subint_request(kBase, 16);
        },
        141, "zudorvel_can_subint_request(3,..) subint: Use range 0...14 !"));
}

// Leaves out start_board on purpose. The request returns a result code and does not end the
// program, and polling reports nothing pending.
TEST(CanDorvelSubints, ARequestBeforeTheStartUpFindsNoChannel) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      BOARD_REQUIRE(zudorvel_can_task_list[kSlot] == nullptr);
                      BOARD_REQUIRE(zudorvel_can_subint_request(kBase, 9) == ZUMCOM_CHANNEL);
                      BOARD_REQUIRE(zudorvel_can_subint_get(kBase) == -1);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

TEST(CanDorvelStartUp, SlaveRunningFromStaticRamIsTakenIntoService) {
    bsim::hil::HilSystem s = systest::one_board(kSlot);
    s.boards[0].can_from_sram = true;
    s.boards[0].firmware_version = 0x0901;
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      // No board initialisation: it would hold the slave.
                      brt::atexit(print_last_message);
                      // Kept for comparison: the start-up must leave the mode register alone,
                      // since the slave is already running.
                      std::uint32_t mode = p.board(0)->read(kBase + 0x20000C, 4);
                      BOARD_REQUIRE(zudorvel_can_communication_init2(kBase, 1) == 0);
                      BOARD_REQUIRE(p.board(0)->read(kBase + 0x20000C, 4) == mode);
                      BOARD_REQUIRE(systest::message_posted(106, "CAN bootet from SRAM."));
                      BOARD_REQUIRE(!systest::message_posted(400, "CANDorvel"));
                      BOARD_REQUIRE(vcm_module_find(13056, nullptr) == nullptr);
                      BOARD_REQUIRE(zudorvel_can_init_table[kSlot] == 1);
                      BOARD_REQUIRE(zudorvel_can_firmware_version[kSlot] == 0x0901);
                      // A second start-up of the same slot is recognised from the table and
                      // returns 1, not the 0 of the first.
                      BOARD_REQUIRE(zudorvel_can_communication_init2(kBase, 1) == 1);
                      zudorvel_canChannel* c = channel_500k(0);
                      BOARD_REQUIRE(c != nullptr);
                      run_for(0.001);
                      // The start-up itself sends command 67, so it precedes the channel's
                      // commands. After the ordinary start in the command test the list begins
                      // with the channel set-up, 60.
                      BOARD_REQUIRE(slave(p).commands().front().code == 67);
                      BOARD_REQUIRE(slave(p).channel(0).bitrate == 500000);
                      return 0;
                  },
                  s),
              0);
}

TEST(CanDorvelBus, FramesCrossTheBusBetweenTheChannels) {
    bsim::hil::HilSystem s = systest::one_board(kSlot);
    bsim::hil::HilBoardSettings other;
    other.slot = 5;
    // Becomes board number 1 in the list, which is how the slave's counters are reached below.
    s.boards.push_back(other);
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      constexpr std::uint32_t kOther = 0x08000000 + 5 * 0x00800000;
                      start_board();
                      zudorvel_init(kOther);
                      zudorvel_can_communication_init(kOther, 0);
                      // Runs at 250 kBd on a bus used at 500 kBd, so it can't read the frames and
                      // has to count them as errors.
                      zudorvel_can_channel_start(
                          zudorvel_can_channel_init(kOther, 0, 250000, 0, -1, 0), 0);
                      zudorvel_canChannel* c0 = channel_500k(0);
                      zudorvel_canChannel* c1 = channel_500k(1);
                      zudorvel_can_subint_handler_install(kBase, record_subint);
                      zudorvel_can_msg_tx_register(c0, 0, 0x321, 0, 0, -1, 0.001, 0.01, 0.0f);
                      zudorvel_can_msg_rx_register(c1, 1, 0x321, 0, 0, 4);
                      // The first frame is due at 1 ms and the others every 10 ms: 1, 11, 21, 31
                      // and 41 ms make five, and the sixth at 51 ms lies well after the end of the
                      // run.
                      run_for(0.0455);
                      const auto& s0 = slave(p).channel(0);
                      const auto& s1 = slave(p).channel(1);
                      BOARD_REQUIRE(s0.tx_ok == 5 && s1.rx_ok == 5);
                      BOARD_REQUIRE(slave(p, 1).channel(0).rx_errors == 5);
                      BOARD_REQUIRE(slave(p, 1).channel(0).rx_ok == 0);
                      zudorvel_can_int_functions[kSlot]();
                      // Five frames have requested sub-interrupt 4, but nothing was served in
                      // between, so a single 4 is delivered. A handler can't count frames by its
                      // calls.
                      BOARD_REQUIRE((g_seen == std::vector<int>{4, -1}));
                      return 0;
                  },
                  s),
              0);
}

TEST(CanDorvelBus, InjectedBusOffRaisesItsSubInterruptUntilRecovered) {
    bsim::hil::HilSystem s = systest::one_board(kSlot);
    // Channel 0 is forced to bus-off at 0.02 s, which lies inside the first run of 0.03 s below.
    s.boards[0].can_bus_off.emplace_back(0, 0.02);
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      zudorvel_canChannel* c0 = channel_500k(0, 0, 6);
                      // A CAN sender needs another node to acknowledge its frames, so the second
                      // channel is started at the same rate although it has no message.
                      channel_500k(1);
                      zudorvel_can_subint_handler_install(kBase, record_subint);
                      zudorvel_can_msg_tx_register(c0, 0, 0x55, 0, 0, -1, 0.0, 0.005, 0.0f);
                      run_for(0.03);
                      BOARD_REQUIRE(slave(p).channel(0).bus_off);
                      // The count at bus-off is the reference for both checks below: unchanged
                      // while the channel is off, larger after its return.
                      unsigned sent = slave(p).channel(0).tx_ok;
                      zudorvel_can_int_functions[kSlot]();
                      BOARD_REQUIRE((g_seen == std::vector<int>{6, -1}));
                      // Four periods of the 5 ms message, long enough for a channel that was still
                      // sending to be noticed.
                      run_for(0.02);
                      BOARD_REQUIRE(slave(p).channel(0).tx_ok == sent);
                      BOARD_REQUIRE(zudorvel_can_channel_BOff_return(c0) == 0);
                      run_for(0.02);
                      BOARD_REQUIRE(!slave(p).channel(0).bus_off);
                      // The message goes on by itself after the recovery, with no new
                      // registration.
                      BOARD_REQUIRE(slave(p).channel(0).tx_ok > sent);
                      return 0;
                  },
                  s),
              0);
}

TEST(CanScript, FramesAndScriptLines) {
    struct Case {
        const char* text;
        bool ok;
        const char* back; // the frame's text again
    };
    // Three digits make a standard identifier and eight an extended one, so 00000123 keeps its
    // zeros when written back. The refused rows cover identifiers beyond 11 or 29 bits, a wrong
    // number of digits, half a byte, nine bytes, a character that isn't hexadecimal and a missing
    // separator.
    const Case frames[] = {
        {"123#1122", true, "123#1122"},
        {"7FF#", true, "7FF#"},
        {"1FFFFFFF#R", true, "1FFFFFFF#R"},
        {"00000123#0102030405060708", true, "00000123#0102030405060708"},
        {"800#", false, ""},
        {"20000000#", false, ""},
        {"12#11", false, ""},
        {"123#112", false, ""},
        {"123#010203040506070809", false, ""},
        {"12G#", false, ""},
        {"123", false, ""},
        {"", false, ""},
    };
    for (const Case& c : frames) {
        bsim::can::Frame f;
        ASSERT_EQ(bsim::can::parse_frame(c.text, &f), c.ok) << c.text;
        // A refused text leaves no frame to write back, so only the parser's answer is compared.
        if (c.ok) {
            EXPECT_EQ(bsim::can::frame_text(f), c.back);
        }
    }
    std::vector<bsim::can::ScriptedFrame> script;
    std::string error;
    // Six things in one script: a comment, an empty line, both line endings, and blanks before,
    // between and after the fields. None of them may count as a frame.
    ASSERT_TRUE(
        bsim::can::parse_script("# partner\n\n0.05 123#1122\r\n  1 7FF#R  \n", &script, &error))
        << error;
    ASSERT_EQ(script.size(), 2u);
    EXPECT_DOUBLE_EQ(script[0].seconds, 0.05);
    EXPECT_TRUE(script[1].frame.rtr);
    struct Bad {
        const char* text;
        const char* error;
    };
    // The line number counts from 1. Only the start of the message is compared. Times with an
    // exponent and the time 90000 are refused along with text that is no number.
    const Bad bad[] = {
        {"0.1 123#11\nx 123#\n", "line 2: a time in seconds"},
        {"0.1\n", "line 1: a frame ID#DATA"},
        {"1e3 123#\n", "line 1: a time"},
        {"90000 123#\n", "line 1: a time"},
        {"0.1 123#1\n", "line 1: a frame"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(bsim::can::parse_script(b.text, &script, &error)) << b.text;
        EXPECT_NE(error.find(b.error), std::string::npos) << error;
    }
}

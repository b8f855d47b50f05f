/*
 * Checks the board simulator, from its big-endian types and PowerPC arithmetic up to memory,
 * clocks, exit handlers, heap, exceptions and devices. Board programs are mostly handed to
 * run_board_child, which runs them in a child and turns the outcome into one number: the program's
 * own exit status, or 200 plus the reason the board stopped. The programs report failures by small
 * return codes, so an unexpected number tells which step went wrong. The catch-up rule is also
 * tested without a board, by PacerWalk, which moves a real clock by hand and records in PacerRun
 * how the board clock followed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "alvor/alvor_boot.h"
#include "alvor/alvor_devices.h"
#include "bigendian.h"
#include "board.h"
#include "boardmem.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "testing.h"

namespace {

// Copying out the raw bytes shows the storage order whatever the host's own order is, while the
// conversions must give back the native value. The += case reads, adds and stores again: -2 + 5
// comes to 3 if the sum is done on native values.
TEST(BigEndian, StoresTheMostSignificantByteFirst) {
    bsim::be_u32 w;
    w = 0x11223344u;
    unsigned char b[4];
    std::memcpy(b, &w, 4);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[3], 0x44);
    EXPECT_EQ(static_cast<std::uint32_t>(w), 0x11223344u);
    bsim::be_u16 h = static_cast<std::uint16_t>(0xABCD);
    std::memcpy(b, &h, 2);
    EXPECT_EQ(b[0], 0xAB);
    bsim::be_f64 d = 1.5;
    EXPECT_EQ(static_cast<double>(d), 1.5);
    bsim::be_i32 i = -2;
    i += 5;
    EXPECT_EQ(static_cast<std::int32_t>(i), 3);
    EXPECT_EQ(bsim::load_be32(&w), 0x11223344u);
}

// The count's low six bits decide a shift: 32 to 63 give zero, and 64 wraps to 0, so 1 stays 1. A
// plain C++ shift of a 32-bit value by 32 or more is undefined and can't replace these helpers.
TEST(PpcMath, ShiftsAndConversionsFollowTheProcessor) {
    EXPECT_EQ(bsim::ppc_slw(1, 31), 0x80000000u);
    EXPECT_EQ(bsim::ppc_slw(1, 32), 0u);
    EXPECT_EQ(bsim::ppc_slw(1, 63), 0u);
    EXPECT_EQ(bsim::ppc_slw(1, 64), 1u); // only six bits of the count
    EXPECT_EQ(bsim::ppc_srw(0x80000000u, 40), 0u);
    EXPECT_EQ(bsim::ppc_add(0xFFFFFFFFu, 2), 1u);
    EXPECT_EQ(bsim::ppc_add_signed(INT32_MAX, 1), INT32_MIN);
    // Out-of-range values clamp to the nearest limit and the rest are cut toward zero, so -5.7
    // gives -5 signed but 0 unsigned. NaN has no nearest limit: it gives 0 unsigned and the
    // minimum signed.
    struct {
        double in;
        std::uint32_t u;
        std::int32_t s;
    } cases[] = {
        {1e12, 0xFFFFFFFFu, INT32_MAX},
        {-5.7, 0u, -5},
        {3.9, 3u, 3},
        {std::numeric_limits<double>::quiet_NaN(), 0u, INT32_MIN},
        {-1e12, 0u, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bsim::ppc_double_to_u32(c.in), c.u) << c.in;
        EXPECT_EQ(bsim::ppc_double_to_i32(c.in), c.s) << c.in;
    }
}

// The board's own sine and cosine (the PowerPC C library's trap under qemu,
// so the expected values are written out here) over the range board
// programs feed them.
TEST(PpcMath, BoardSineAndCosineAgreeWithTheLibrary) {
    const struct {
        double x, sin, cos;
    } cases[] = {
        {0.5, 0.47942553860420301, 0.87758256189037276},
        {1.0, 0.8414709848078965, 0.54030230586813977},
        {-2.5, -0.59847214410395655, -0.8011436155469337},
        {3.0, 0.14112000805986721, -0.98999249660044542},
        {10.0, -0.54402111088936977, -0.83907152907645244},
        {1000.0, 0.82687954053200252, 0.56237907629070294},
        {123456.789, -0.99866408234322457, 0.051672532718701383},
        {1000000.0, -0.34999350217129294, 0.93675212753314474},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(bsim::board_sin(c.x), c.sin, 1e-9) << c.x;
        EXPECT_NEAR(bsim::board_cos(c.x), c.cos, 1e-9) << c.x;
    }
    EXPECT_EQ(bsim::board_sin(0.0), 0.0);
}

// Folds the outcome of a run into one int. A time limit of 0.0 counts as unset and becomes 5
// seconds, so a hung program still ends; a test that sets its own limit keeps it. The base of 200
// keeps stop reasons apart from the small statuses the programs return.
int run_board_child(int (*main_fn)(), bsim::BoardConfig config = {}) {
    return bsim::testing::run_in_child([&] {
        bsim::alvor::AlvorProfile profile;
        config.publish = false;
        if (config.clocks.time_limit_s == 0.0)
            config.clocks.time_limit_s = 5.0;
        bsim::RunResult r = bsim::run_board(config, profile, main_fn);
        if (r.reason == bsim::BoardStop::Exit)
            return r.exit_status;
        return 200 + static_cast<int>(r.reason);
    });
}

// The two addresses differ by 0x20000000 and must reach the same storage, so a write through one
// is read back through the other. board_addr has to turn the host pointer back into the address it
// was made from.
TEST(BoardMemory, BothViewsShowTheSameRam) {
    EXPECT_EQ(0, run_board_child([] {
                  auto* local = bsim::board_ptr<bsim::be_u32>(0x00300000);
                  auto* alias = bsim::board_ptr<bsim::be_u32>(0x20300000);
                  *local = 0xCAFEF00Du;
                  if (*alias != 0xCAFEF00Du)
                      return 1;
                  if (bsim::board_addr(local) != 0x00300000u)
                      return 2;
                  // the vector area is reached through the accessors only
                  bsim::hw_write32(0x00000004, 0x0104000F);
                  if (bsim::hw_read32(0x20000004) != 0x0104000Fu)
                      return 3;
                  if (bsim::hw_read8(0x00000004) != 0x01)
                      return 4;
                  return 0;
              }));
}

// A program returns normally if its address is accepted, so 200 plus Fault appears when the call
// itself stops the board. An int at 0x27FFFFFE needs bytes up to 0x28000001, so the range check
// must cover the object's whole size and not just its first byte.
TEST(BoardMemory, AddressesOutsideRamAreFaults) {
    struct {
        int (*fn)();
    } cases[] = {
        {[] { return bsim::board_ptr<int>(0x00000100) ? 0 : 1; }}, // unmapped first 64 KB
        {[] { return bsim::board_ptr<int>(0x08000000) ? 0 : 1; }}, // past the local view
        {[] { return bsim::board_ptr<int>(0x27FFFFFE) ? 0 : 1; }}, // crosses the end
        {[] {
            int x = 0;
            return static_cast<int>(bsim::board_addr(&x));
        }},                                                             // a Linux object
        {[] { return static_cast<int>(bsim::hw_read32(0x30000000)); }}, // no device there
    };
    for (const auto& c : cases)
        EXPECT_EQ(200 + bsim::BoardStop::Fault, run_board_child(c.fn));
}

TEST(Processor, Hid1CarriesThePllSettingOfTheClocks) {
    EXPECT_EQ(0, run_board_child([] {
                  // The top four bits select the multiplier in kPllTable; with a 66 MHz bus it has
                  // to be 6 to give 396 MHz.
                  std::uint32_t pll = bsim::mfspr(bsim::SPR_HID1) >> 28;
                  double cpu = bsim::kPllTable[pll] * 66e6;
                  return static_cast<std::uint32_t>(cpu) == 396000000u ? 0 : 1;
              }));
}

int g_handlers_run = 0;
void registered_first() {
    // runs last: the handler registered after it must already have run
    if (g_handlers_run != 1)
        bsim::board_fault("exit handlers ran out of order");
    ++g_handlers_run;
}
void registered_second() {
    ++g_handlers_run;
}

// A wrong order ends in 200 plus the fault reason instead of 7. The return 0 after brt::exit would
// give 0, so the test also notices if exit comes back to its caller.
TEST(Runtime, ExitRunsHandlersLastFirstAndReturnsToTheSimulator) {
    EXPECT_EQ(7, run_board_child([] {
                  brt::atexit(registered_first);
                  brt::atexit(registered_second);
                  brt::exit(7);
                  return 0;
              }));
}

void serve_forever() {
    for (;;)
        bsim::poll();
}

// The program's 5 must survive although the handler loops for good: with stop_at_exit set, the run
// counts as a normal exit and keeps its status.
TEST(Runtime, StopAtExitEndsAnEndlessExitHandler) {
    bsim::BoardConfig config;
    config.stop_at_exit = true;
    EXPECT_EQ(5, run_board_child(
                     [] {
                         brt::atexit(serve_forever);
                         return 5;
                     },
                     config));
}

TEST(Runtime, TimeLimitEndsALoopThatNeverFinishes) {
    bsim::BoardConfig config;
    config.clocks.time_limit_s = 0.001;
    EXPECT_EQ(200 + bsim::BoardStop::TimeLimit, run_board_child(
                                                    [] {
                                                        for (;;)
                                                            bsim::poll();
                                                        return 0;
                                                    },
                                                    config));
}

// A paced board far behind real time (its processor was taken for a second)
// catches up in steps of at most 0.1 ms, one per poll point, at most twice as
// fast as real time, and reaches real time all the same.
double monotonic_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The loop stops when the board clock reads one second. From near zero at twice real time that
// takes about half a second, when real time is already near 1.5 seconds, so the board is still
// catching up during the whole measurement.
TEST(PacedClock, BehindRealTimeCatchesUpInBoundedSteps) {
    bsim::BoardConfig config;
    config.clocks.paced = true;
    const std::uint64_t now_ns = static_cast<std::uint64_t>(monotonic_now() * 1e9);
    config.clocks.epoch_ns = now_ns - 1000000000u; // the clock starts a second behind
    EXPECT_EQ(0, run_board_child(
                     [] {
                         const std::uint64_t hz = bsim::bus_clock_hz();
                         const std::uint64_t start = bsim::bus_cycles();
                         // The epoch lies a second back, so a clock set straight to real time
                         // would read about hz here.
                         if (start > hz / 4)
                             return 1; // the start-up jumped to real time
                         const double t0 = monotonic_now();
                         std::uint64_t largest = 0;
                         int polls = 0;
                         while (bsim::bus_cycles() < hz) { // a second of board time
                             const std::uint64_t before = bsim::bus_cycles();
                             bsim::poll();
                             largest = std::max(largest, bsim::bus_cycles() - before);
                             if (++polls > 100000000)
                                 return 2; // never caught up
                         }
                         if (largest > hz / 10000)
                             return 3; // jumped more than 0.1 ms at one poll point
                         const double board_s = double(bsim::bus_cycles() - start) / hz;
                         // Running at exactly twice real time gives a ratio of 0.5; 0.45 leaves
                         // some room for measuring error.
                         if (monotonic_now() - t0 < 0.45 * board_s)
                             return 4; // raced: faster than twice real time
                         return 0;
                     },
                     config));
}

// The catch-up rule against an injected real clock: a board whose process
// is left waiting most of the time, or stopped for seconds, catches up
// without a step above 0.1 ms, keeps real time on average, and over any
// stretch of real time moves at most twice as far plus the allowance's cap.
struct PacerRun {
    std::uint64_t largest_step = 0;
    std::uint64_t worst_race = 0; // most the clock moved beyond twice the real time of a stretch
    std::uint64_t polls = 0;
    bool passed_real_time = false;
};

// Keeps real time and a board clock side by side, both from 0 and in bus cycles. run_for and
// catch_up go through poll, which moves real time and then asks the pacer for the new board time.
// The results build up over the object's life, so a separate measurement needs a fresh walk.
class PacerWalk {
public:
    explicit PacerWalk(const bsim::ClockSettings& clocks) : pacer_(bsim::paced_catch_up(clocks)) {}

    // Poll points poll_gap of real time apart while the process runs.
    void run_for(std::uint64_t cycles, std::uint64_t poll_gap) {
        for (const std::uint64_t end = real_ + cycles; real_ < end;)
            poll(poll_gap);
    }
    // No poll happens here, so the board clock stands still and the next poll meets the whole gap
    // at once.
    void pause(std::uint64_t cycles) { real_ += cycles; }
    // Poll points until the clock reaches real time.
    void catch_up(std::uint64_t poll_gap, std::uint64_t max_polls) {
        // Being within 64 cycles counts as caught up. If the gap never closes, max_polls ends the
        // loop and the caller sees the rest in lag().
        for (std::uint64_t n = 0; board_ + 64 < real_ && n < max_polls; ++n)
            poll(poll_gap);
    }
    // Unsigned subtraction would wrap to a huge lag when the board is ahead, so that case reads as
    // 0.
    std::uint64_t lag() const { return real_ > board_ ? real_ - board_ : 0; }
    const PacerRun& result() const { return run_; }

private:
    void poll(std::uint64_t gap) {
        real_ += gap;
        const std::uint64_t before = board_;
        board_ = pacer_.next(real_, board_, board_ + 64);
        ++run_.polls;
        run_.largest_step = std::max(run_.largest_step, board_ - before);
        // Passing real time counts when the clock was more than 64 cycles behind before the step.
        // Going from 1000 to 1150 with real time at 1100 is flagged; going from 1050 to 1114
        // isn't, because 1050 + 64 already reaches past 1100.
        if (board_ > real_ && before + 64 < real_)
            run_.passed_real_time = true;
        // board(j) - board(i) - 2 (real(j) - real(i)) over every earlier point i
        const std::int64_t mark = std::int64_t(board_) - 2 * std::int64_t(real_);
        if (first_)
            lowest_mark_ = mark, first_ = false;
        // The lowest mark is all that has to be kept, because the worst stretch ending here starts
        // there. If the board moves 300 cycles while real time moves 100, the mark rises by 300 -
        // 200 = 100. A clock that keeps pace has a falling, negative mark, hence the signed type.
        run_.worst_race = std::max<std::uint64_t>(run_.worst_race,
                                                  std::max<std::int64_t>(mark - lowest_mark_, 0));
        lowest_mark_ = std::min(lowest_mark_, mark);
    }

    bsim::CatchUpPacer pacer_;
    std::uint64_t real_ = 0;
    std::uint64_t board_ = 0;
    std::int64_t lowest_mark_ = 0;
    bool first_ = true;
    PacerRun run_;
};

// A period is 16 ms, of which the board runs 4. To keep up, those 4 ms must move the clock 16 ms,
// which is 16 - 2 * 4 = 8 ms beyond twice real time and within the 40 ms bound. Lag is sampled
// after a run because a pause alone adds 12 ms to it.
TEST(PacedClock, ABoardWithASmallShareOfAProcessorKeepsRealTime) {
    bsim::ClockSettings clocks;
    const std::uint64_t ms = clocks.bus_clock_hz / 1000, us = clocks.bus_clock_hz / 1000000;
    PacerWalk walk(clocks);
    std::uint64_t worst_lag_after_running = 0;
    for (int period = 0; period < 125; ++period) { // two seconds
        walk.pause(12 * ms);                       // descheduled
        walk.run_for(4 * ms, us);                  // its share of the processor
        worst_lag_after_running = std::max(worst_lag_after_running, walk.lag());
    }
    EXPECT_LE(walk.result().largest_step, ms / 10);
    EXPECT_LT(worst_lag_after_running, ms) << "the board fell behind real time and stayed there";
    EXPECT_LE(walk.result().worst_race, 40 * ms) << "raced ahead of twice real time";
    EXPECT_FALSE(walk.result().passed_real_time);
}

// At twice real time, a 2000 ms gap takes about 2000 ms to close, or 2 million polls a microsecond
// apart, so 3 million leave a margin. Taking the largest step at each poll would close it in about
// 20000 polls, which the race bound catches.
TEST(PacedClock, ABoardStoppedForSecondsCatchesUpWithoutRacing) {
    bsim::ClockSettings clocks;
    const std::uint64_t ms = clocks.bus_clock_hz / 1000, us = clocks.bus_clock_hz / 1000000;
    PacerWalk walk(clocks);
    walk.run_for(100 * ms, us);
    walk.pause(2000 * ms);
    walk.catch_up(us, 3000000);
    EXPECT_LT(walk.lag(), ms / 10)
        << "did not catch up within " << walk.result().polls << " poll points";
    EXPECT_LE(walk.result().largest_step, ms / 10);
    EXPECT_LE(walk.result().worst_race, 40 * ms) << "raced through the time it was stopped";
    EXPECT_FALSE(walk.result().passed_real_time);
}

// Freeing a and asking for the same size must return the same block while b is still held. A
// request far larger than the heap must give null and leave the program running.
TEST(Runtime, HeapLiesInBoardRam) {
    EXPECT_EQ(0, run_board_child([] {
                  void* a = brt::malloc(100);
                  void* b = brt::malloc(5000);
                  if (!a || !b)
                      return 1;
                  std::uint32_t aa = bsim::board_addr(a);
                  if (aa < _HEAP_START || aa >= _HEAP_END)
                      return 2;
                  brt::free(a);
                  void* c = brt::malloc(100);
                  if (c != a)
                      return 3;
                  if (brt::malloc(0x7FFFFFFF) != nullptr)
                      return 4;
                  return 0;
              }));
}

// The line is raised while interrupts are off, so it waits until mtmsr sets MSR_EE. The empty
// handler leaves it raised and it would be taken again without end; the board must report a fault
// instead of reaching return 0.
TEST(Processor, InterruptHandlerThatNeverAcknowledgesIsAFault) {
    EXPECT_EQ(200 + bsim::BoardStop::Fault, run_board_child([] {
                  bsim::set_vector_entry(0x500, [] {});
                  bsim::hw_write32(0x10000008, 0); // unmask every line
                  bsim::alvor::alvor_system_controller()->raise_line(4);
                  bsim::mtmsr(bsim::MSR_EE);
                  return 0;
              }));
}

} // namespace

namespace {

// Calls run_board directly because run_board_child drops the message, which has to mention the
// board name. A program that did run would stop with Exit, not Fault, and the child would return
// 1.
TEST(BoardDirectory, UnusableBoardNameIsRefusedWithAClearError) {
    for (const char* name : {"../escape", "", ".hidden", "a/b"}) {
        int rc = bsim::testing::run_in_child([&] {
            bsim::alvor::AlvorProfile profile;
            bsim::BoardConfig config;
            config.identity.name = name;
            config.directory = "/tmp/korvant-unused-boards";
            bsim::RunResult r = bsim::run_board(config, profile, [] { return 0; });
            bool clear = r.reason == bsim::BoardStop::Fault &&
                         r.message.find("board name") != std::string::npos;
            return clear ? 0 : 1;
        });
        EXPECT_EQ(rc, 0) << name;
    }
}

} // namespace

namespace {

void data_access_entry() {
    // what the board's exception entry does: record for the host, end the program
    auto* cfg_exc_dar = bsim::board_ptr<bsim::be_u32>(0x27FF0000 + 1052);
    *cfg_exc_dar = bsim::mfspr(bsim::SPR_DAR);
    // The failed access isn't resumed, and 3 differs from the 0 that the program returns if its
    // bad write goes through.
    brt::exit(3);
}

// With an entry set at 0x300, a bad access goes to the program's own code instead of stopping the
// board with Fault. The first program fails in a device write, the second in reaching RAM by
// pointer, where SPR_DAR must hold the failing address.
TEST(Processor, BadAccessTakesTheDataAccessEntry) {
    EXPECT_EQ(3, run_board_child([] {
                  bsim::set_vector_entry(0x300, data_access_entry);
                  bsim::hw_write32(0x30000010, 1);
                  return 0;
              }));
    EXPECT_EQ(0, run_board_child([] {
                  bsim::set_vector_entry(0x300, [] {
                      if (bsim::mfspr(bsim::SPR_DAR) != 0x09000000u)
                          brt::exit(1);
                      brt::exit(0);
                  });
                  return *bsim::board_ptr<int>(0x09000000);
              }));
}

// The register at 0x10000040 counts down from 100 and the one at 0x10000044 counts up from 1. 500
// bus cycles make 250 micro ticks, which is two macro ticks and 50 over. Another 50 make 300, so
// the first reloads to 100 and the second reads 1 + 3 = 4.
TEST(Devices, TimeStampCountersRestartAtZero) {
    EXPECT_EQ(0, run_board_child([] {
                  bsim::hw_write32(0x10000038, 100);     // micro ticks per macro tick
                  bsim::hw_write32(0x10000018, 0x10000); // run
                  if (bsim::hw_read32(0x10000040) != 100 || bsim::hw_read32(0x10000044) != 1)
                      return 1;
                  bsim::advance_clock(2 * 250); // 250 micro ticks at bus/2
                  std::uint32_t mat = bsim::hw_read32(0x10000044) - 1;
                  std::uint32_t mit = 100 - bsim::hw_read32(0x10000040);
                  if (mat != 2 || mit != 50)
                      return 2;
                  bsim::advance_clock(2 * 50); // exactly onto the next macro tick
                  if (bsim::hw_read32(0x10000044) != 4 || bsim::hw_read32(0x10000040) != 100)
                      return 3;
                  return 0;
              }));
}

} // namespace

// The CAN oscillator clock synthesizer: the nearest setting for a target
// frequency, and the program word clocked into the simulated chip.
#include <gtest/gtest.h>

#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "zubremic_can_clk.h"

namespace {

// Runs the clock calculation over a table of targets, then writes one m and n pair on a simulated
// board and reads back what the chip latched. The calculation takes the target by pointer and
// overwrites it with the achieved frequency. A zero m or achieved value in a row skips that
// comparison.
TEST(ZubremicCanClock, NearestSetting) {
    struct Case {
        float target;
        int result;
        unsigned m, n;
        float achieved;
    } cases[] = {
        {20000000.0f, 0, 88, 63, 19999998.0f},
        {5000000.0f, 201, 0, 255, 5000000.0f}, // no setting has 8 x f above 50 MHz
        {6200000.0f, 0, 7, 16, 6264204.0f},
        {16000000.0f, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        float f = c.target;
        std::uint8_t m = 0, n = 0;
        int r = zubremic_can_clock_calc(&f, &m, &n);
        EXPECT_EQ(r, c.result) << c.target;
        if (c.m != 0) {
            EXPECT_EQ(m, c.m) << c.target;
            EXPECT_EQ(n, c.n) << c.target;
        }
        if (c.achieved != 0.0f) {
            EXPECT_FLOAT_EQ(f, c.achieved) << c.target;
        }
        if (r == 0) {
            // Here 14318180 x 88 / 63 is about 19999997.5. The margin is 2 Hz because floats of
            // this size lie 2 Hz apart.
            EXPECT_NEAR(f, 14318180.0 * m / n, 2.0);
            EXPECT_GT(n, 2);
            EXPECT_LT(n, 72);
        }
    }
}

TEST(ZubremicCanClock, WriteClocksTheWordIntoTheChip) {
    EXPECT_EQ(bremic_test::in_board([] {
                  zubremic_can_clock_write(88, 63);
                  const auto& s = bsim::bremic::active_bremic_profile()->registers()->synthesizer();
                  if (s.latches != 1 || s.m != 88 || s.n != 63)
                      return 1;
                  // The word holds m from bit 0 and n from bit 7: 88 and 63 give 0xF35FD8.
                  return s.word == (88u | (63u << 7) | 0xF34000u) ? 0 : 2;
              }),
              0);
}

} // namespace

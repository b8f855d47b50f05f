// Board information, processor temperature and TI float conversion.
#include <gtest/gtest.h>

#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_info.h"
#include "core_fixture.h"
#include "cpu.h"

using coretest::run_on_board;

// The top 8 bits of a TI word are a two's complement exponent, bit 23 is the sign and the rest the
// fraction; a negative mantissa counts as -2 plus the fraction. So 2.5 = 1.25 * 2 has exponent 1
// and becomes 0x01200000, while -1.0 = -2 * 0.5 needs exponent -1 and becomes 0xFF800000.
TEST(TiFloat, ConvertsBothWays) {
    struct Case {
        float ieee;
        std::uint32_t ti;
    } cases[] = {
        {1.0f, 0x00000000},  {-1.0f, 0xFF800000}, {2.5f, 0x01200000},
        {-3.0f, 0x01C00000}, {0.75f, 0xFF400000}, {-2.0f, 0x00800000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zualvor_conv32_ieee_to_ti(c.ieee), c.ti) << c.ieee;
        EXPECT_EQ(zualvor_conv32_ti_to_ieee(c.ti), c.ieee) << std::hex << c.ti;
    }
}

TEST(TiFloat, ZeroHasOneForm) {
    EXPECT_EQ(zualvor_conv32_ieee_to_ti(0.0f), 0x80000000u);
    EXPECT_EQ(zualvor_conv32_ieee_to_ti(-0.0f), 0x80000000u);
    // Exponent byte 0x80 alone means zero; the lower 24 bits are ignored, even when the sign bit
    // among them is set.
    for (std::uint32_t ti : {0x80000000u, 0x80123456u, 0x80FFFFFFu})
        EXPECT_EQ(zualvor_conv32_ti_to_ieee(ti), 0.0f) << std::hex << ti;
}

TEST(BoardInformation, ComesFromTheConfigurationSection) {
    EXPECT_EQ(run_on_board([] {
                  // These start without values, so the checks also need the getters to write
                  // through every pointer.
                  std::uint32_t v, r, s, mem, local, global, flash, flash_start, cpu, bus;
                  zualvor_info_board_version_get(&v, &r, &s);
                  BOARD_REQUIRE(v == 2 && r == 1 && s == 0);
                  zualvor_info_memory_get(&mem, &local, &global, &flash, &flash_start);
                  BOARD_REQUIRE(mem == 0x08000000u && local == 0 && global == 0x20000000u);
                  BOARD_REQUIRE(flash == 0x01000000u && flash_start == 0x18000000u);
                  zualvor_info_clocks_get(&cpu, &bus);
                  BOARD_REQUIRE(cpu == 396000000u && bus == 66000000u);
                  return 0;
              }),
              0);
}

TEST(BoardInformation, TemperatureBySuccessiveApproximation) {
    struct Case {
        int celsius;
        // For 80 the search goes 64, 96, 80, 88, 84, 82, 81: a threshold equal to the temperature
        // still steps upwards. The ends of the range are 64 - 63 = 1 and 64 + 63 = 127.
        int reading;
    } cases[] = {{45, 45}, {80, 81}, {1, 1}, {127, 127}}; // six steps from 64 end on odd values
    for (const Case& c : cases) {
        EXPECT_EQ(run_on_board([&] {
                      bsim::set_junction_temperature(c.celsius);
                      // The valid bit starts clear, so finding it set afterwards shows that the
                      // call set it.
                      bsim::mtspr(bsim::SPR_THRM1, 0x12345678u & ~1u);
                      std::int8_t t = zualvor_info_cpu_temperature_get();
                      BOARD_REQUIRE(t == c.reading);
                      BOARD_REQUIRE(zualvor_cfg_section->__cfg_cpu_temp == c.reading);
                      // THRM1 is given back with its valid bit set
                      BOARD_REQUIRE((bsim::mfspr(bsim::SPR_THRM1) & 0x3FFFFFFFu) ==
                                    ((0x12345678u & ~1u) | 1u));
                      return 0;
                  }),
                  0)
            << c.celsius;
    }
}

TEST(BoardInformation, ProcessorWithoutThermalUnitReadsMinusOne) {
    EXPECT_EQ(run_on_board([] {
                  bsim::mtspr(bsim::SPR_PVR, 0x00040202u);
                  BOARD_REQUIRE(zualvor_info_cpu_temperature_get() == -1);
                  // The signed 8-bit -1 is stored sign-extended to 16 bits, not as 0x00FF.
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_cpu_temp == 0xFFFF);
                  return 0;
              }),
              0);
}

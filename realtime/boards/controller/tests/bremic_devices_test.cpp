// The controller board's device models: interrupt flags that a driven line
// sets again, the line-number register, the slaves' boot words, the clock
// synthesizer's pins and the I/O registers.
#include <gtest/gtest.h>

#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "hwaccess.h"

namespace {

using bremic_test::in_board;
using namespace bsim::bremic;

BoardRegisters* regs() {
    return active_bremic_profile()->registers();
}

TEST(BremicDevices, FlagsMaskAndLineNumber) {
    EXPECT_EQ(in_board([] {
                  bsim::hw_write32(0x10000024, 0xFFFFFFFFu);
                  regs()->raise_line(7);
                  regs()->set_line(3, true);
                  if (bsim::hw_read32(0x10000028) != 0)
                      return 1; // masked lines are not served
                  if (bsim::external_interrupt_asserted())
                      return 2;
                  bsim::hw_write32(0x10000024, ~((1u << 6) | (1u << 2)));
                  if (bsim::hw_read32(0x10000028) != 3u << 27 ||
                      !bsim::external_interrupt_asserted())
                      return 3;
                  bsim::hw_write32(0x10000020, 1u << 2); // a driven line sets its flag again
                  if (bsim::hw_read32(0x10000028) != 3u << 27)
                      return 4;
                  regs()->set_line(3, false);
                  bsim::hw_write32(0x10000020, 1u << 2);
                  if (bsim::hw_read32(0x10000028) != 7u << 27)
                      return 5;
                  bsim::hw_write32(0x10000020, 0xFFFFFFFFu);
                  return bsim::external_interrupt_asserted() ? 6 : 0;
              }),
              0);
}

TEST(BremicDevices, SlavesWriteTheirBootWords) {
    struct Case {
        const char* what;
        bool dsp_silent, mc_silent, from_flash;
        std::uint16_t dsp_word, mc_word;
    } cases[] = {
        {"both answer", false, false, true, 0x0102, 0x0210},
        {"silent slaves", true, true, true, 0, 0},
        {"a microcontroller started from its memory runs no firmware", false, false, false, 0x0102,
         0},
    };
    for (const Case& c : cases) {
        // Static, so the body can read the case without a capture; it is set before in_board
        // starts the child, which sees the values of this round.
        static Case current;
        current = c;
        bremic_test::RunSpec spec;
        spec.settings.dsp_silent = c.dsp_silent;
        spec.settings.mc_silent = c.mc_silent;
        int r = in_board(
            [] {
                // The two writes differ in bits 0x0014, set first and then cleared, while 0x1000
                // stays the same across both. With 0x1000 clear the microcontroller's word is
                // expected to stay 0, though the DSP still answers.
                bsim::hw_write16(0x10000040, current.from_flash ? 0x1014 : 0x0014);
                bsim::hw_write16(0x10000040, current.from_flash ? 0x1000 : 0x0000);
                if (bsim::hw_read16(0x10401E00) != current.dsp_word)
                    return 1;
                if (bsim::hw_read16(0x10600002) != current.mc_word)
                    return 2;
                return 0;
            },
            spec);
        // The result is 1 for a wrong DSP word and 2 for a wrong microcontroller word; from 100 up
        // the run itself did not end in a normal exit.
        EXPECT_EQ(r, 0) << c.what;
    }
}

// M takes bits 0 to 6 of the 24-bit word and N starts at bit 7, so M 7 and N 16 give 0xF34807
// together with the fixed upper bits.
TEST(BremicDevices, ClockSynthesizerDecodesMAndN) {
    EXPECT_EQ(in_board([] {
                  // M 7, N 16: the pins as the board code clocks them, lowest bit first.
                  std::uint32_t word = 7u | (16u << 7) | 0xF34000u;
                  std::uint16_t pins = 0x0008; // select
                  bsim::hw_write16(0x10000042, pins);
                  for (int i = 0; i < 24; ++i) {
                      // Only the data pin 0x0004 changes here, so select stays up through all 24
                      // bits. The data is set before the clock pin 0x0020 rises and held until it
                      // has dropped again.
                      pins = static_cast<std::uint16_t>((pins & ~0x0004) | ((word & 1) ? 0x4 : 0));
                      bsim::hw_write16(0x10000042, pins);
                      bsim::hw_write16(0x10000042, pins | 0x0020);
                      bsim::hw_write16(0x10000042, pins);
                      word >>= 1;
                  }
                  // Dropping select and raising 0x0010 ends the transfer; the model must count
                  // exactly one latch for the whole word.
                  bsim::hw_write16(0x10000042, 0x0010);
                  const BoardRegisters::Synth& s = regs()->synthesizer();
                  if (s.latches != 1 || s.m != 7 || s.n != 16)
                      return 1;
                  // The frequency is a double, so it is checked against a narrow window instead of
                  // one exact value.
                  return s.frequency() > 6264203.0 && s.frequency() < 6264204.5 ? 0 : 2;
              }),
              0);
}

TEST(BremicDevices, IoRegistersKeepWhatIsWritten) {
    EXPECT_EQ(in_board([] {
                  // 0x84 (ADC control) and 0x86 (counter reset) belong to the I/O model.
                  const std::uint32_t addrs[] = {0x10000082, 0x10000088};
                  std::uint16_t v = 0x1234;
                  for (std::uint32_t a : addrs) {
                      bsim::hw_write16(a, v);
                      if (bsim::hw_read16(a) != v)
                          return 1;
                      // The second register gets 0x2345, so a value left over from the first
                      // cannot pass for it.
                      v = static_cast<std::uint16_t>(v + 0x1111);
                  }
                  return 0;
              }),
              0);
}

TEST(BremicDevices, MemoryMapAndDescription) {
    BremicProfile p;
    bsim::MemoryLayout l = p.memory_layout();
    std::string error;
    EXPECT_TRUE(bsim::check_memory_layout(l, &error)) << error;
    // This has to stop the test on failure, because the next lines index regions[1]. That region
    // covers 0x08000000 to 0x083FFFFF, so the host memory base 0x08200010 in the description lies
    // inside it.
    ASSERT_EQ(l.regions.size(), 2u);
    EXPECT_EQ(l.regions[1].base, 0x08000000u);
    EXPECT_EQ(l.regions[1].size, 0x00400000u);
    EXPECT_EQ(p.board_type(), 8u);
    EXPECT_NE(p.description().find("hostmem_base=0x08200010"), std::string::npos);
}

// The parser returns 1 for an option it took, -1 for one of its own with a bad value, and 0 for an
// option it does not handle, such as --module.
TEST(BremicDevices, RunnerOptions) {
    struct Case {
        const char* opt;
        const char* value;
        int result;
    } cases[] = {
        {"--host-ack", nullptr, 1},      {"--slave-silent", "dsp", 1},
        {"--slave-silent", "cpu", -1},   {"--over-temperature", "0.5", 1},
        {"--over-temperature", "x", -1}, {"--over-temperature", "-1", -1},
        {"--can-flash", "/tmp/f", 1},    {"--can-flash", "", -1},
        {"--can-erase-time", "0.2", 1},  {"--can-erase-time", "soon", -1},
        {"--module", "1:2:3", 0},
    };
    for (const Case& c : cases) {
        BremicBootSettings s;
        std::string error;
        EXPECT_EQ(parse_bremic_option(c.opt, c.value, &s, &error), c.result) << c.opt;
        // A refused value must also leave a message that names the option.
        if (c.result < 0) {
            EXPECT_NE(error.find(c.opt), std::string::npos) << error;
        }
    }
}

} // namespace

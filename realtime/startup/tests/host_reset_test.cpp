// The host-reset handler with a running flight recorder: a reset that comes
// while a step of the flash service runs only sets the exit flag, once or
// twice, and the step then ends in the final flush, which writes the buffered
// words once; a reset between steps flushes at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "alvor/alvor_devices.h"
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "devices/norflash.h"
#include "hwaccess.h"
#include "startup_fixture.h"
#include "zualvor_init.h"
#include "zuflash_service.h"
#include "zuflrec.h"

namespace {

// Scratch words in host memory that the test reads after the run.
constexpr std::uint32_t kWritesBefore = 0x26900000;
constexpr std::uint32_t kWritesNow = 0x26900004;
constexpr std::uint32_t kSamples = 37;

void count_writes() {
    if (bsim::flash::NorFlash* f = bsim::flash::nor_flash())
        bsim::hw_write32(kWritesNow, f->buffer_write_count());
}

// Records kSamples samples with the service keeping up, so that every full
// buffer is written and the last 12 words wait in the current one.
void record() {
    zualvor_init();
    zuflrec_initialize(0, 4);
    std::uint32_t index = 0;
    zuflrec_add_variable("speed", 1, &index);
    zuflrec_start();
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        zuflrec_write_int32(1, static_cast<std::int32_t>(i));
        for (int s = 0; s < 50; ++s) {
            zuflash_background_service();
            bsim::poll();
        }
    }
    bsim::hw_write32(kWritesBefore, bsim::flash::nor_flash()->buffer_write_count());
    bsim::set_poll_hook(count_writes);
    zualvor_cfg_section->__cfg_host_subint = 1;
    zualvor_enable_hardware_int(18);
}

int program_reset_during_a_step() {
    record();
    // The host interrupt waits while interrupts are masked; the step enables
    // them and so takes it in its middle.
    zualvor_set_interrupt_status(0);
    bsim::alvor::alvor_system_controller()->raise_line(18);
    zuflash_background_service();
    return 99; // the step ended in the flush, which does not return
}

int program_two_resets_during_a_step() {
    record();
    zualvor_set_interrupt_status(0);
    ZuFlashStateMachineSafe = 1; // as inside a step
    zualvor_isr_host_reset();
    zualvor_isr_host_reset();
    if (ZuFlashGlobalExitFlag != 1)
        return 98;
    ZuFlashStateMachineSafe = 0;
    zuflash_background_service();
    return 99;
}

int program_reset_between_steps() {
    record();
    zualvor_isr_host_reset();
    return 99;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t word_at(const std::string& image, std::uint32_t offset) {
    auto b = [&](std::uint32_t k) { return static_cast<std::uint8_t>(image[offset + k]); };
    return std::uint32_t(b(0)) << 24 | std::uint32_t(b(1)) << 16 | std::uint32_t(b(2)) << 8 | b(3);
}

} // namespace

TEST(HostReset, FlushesTheBufferedRecorderDataOnce) {
    struct Case {
        const char* name;
        int (*program)();
    } cases[] = {{"during a step", program_reset_during_a_step},
                 {"twice during a step", program_two_resets_during_a_step},
                 {"between steps", program_reset_between_steps}};
    for (const Case& c : cases) {
        char path[] = "/tmp/host_reset_flash_XXXXXX";
        int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ::unlink(path);
        startuptest::RunOptions o;
        o.settings.flash_file = path;
        o.clocks.time_limit_s = 3.0;
        startuptest::Outcome out = startuptest::run_program(c.program, o);
        EXPECT_EQ(out.reason, static_cast<int>(bsim::BoardStop::TimeLimit)) << c.name << out.error;
        // One more buffered write than before the reset: the partial buffer.
        EXPECT_EQ(out.word(kWritesNow), out.word(kWritesBefore) + 1) << c.name;
        std::string image = file_bytes(path);
        ::unlink(path);
        ASSERT_GE(image.size(), 0x80000u) << c.name;
        // The DATA chain follows the HEAD block: clock record, then the samples.
        std::uint32_t data = 0x40000 + 128;
        EXPECT_EQ(word_at(image, data + 4), 0xFB000000u) << c.name;
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            EXPECT_EQ(word_at(image, data + 8 + 8 * i), i) << c.name;
            EXPECT_EQ(word_at(image, data + 12 + 8 * i) >> 24, 1u) << c.name;
        }
        std::uint32_t end = data + 8 + 8 * kSamples; // 76 words: 12 in the fifth chunk
        EXPECT_EQ(word_at(image, end), 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(word_at(image, data + 5 * 64), 0xFFFFFFFFu) << c.name;
    }
}

// The CAN module's flash service against the simulated module: erase units
// and block counts of each processor family, the image's mapping onto the
// flash, the burn counter's words, and the image blocks' checks.
#include <gtest/gtest.h>

#include "can_vexa_boot.h"
#include "can_vexa_flash.h"
#include "can_vexa_if.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "slvfw_block.h"
#include "unit_fixture.h"
#include "zucendra_init.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;

bsim::cendra::CanVexaModule* module3() {
    return bsim::cendra::active_cendra_profile()->can_module(3);
}

// The processor type given here decides which erase units the flash service uses. The boot images
// are set before reset so that they are in place when a program starts the service.
RunOptions unit(std::uint16_t cpu) {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.settings.can_vexa.cpu_type = cpu;
    o.clocks.poll_step_cycles = 660;
    o.clocks.time_limit_s = 30.0;
    o.before_reset = [] { bsim::cendra::set_can_vexa_images({fbtmc167, btmc167}); };
    return o;
}

// The first term repeats every 256 bytes, so the second adds 1 for each 512-byte block to tell
// neighbouring blocks apart: byte 0 is 0 and byte 512 is 1. A block written to its neighbour's
// place therefore shows up in a comparison.
std::uint8_t* pattern_buffer() {
    auto* b = static_cast<std::uint8_t*>(brt::malloc(CAN_VEXA_IMAGE_BYTES));
    for (std::uint32_t i = 0; i < CAN_VEXA_IMAGE_BYTES; ++i)
        b[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    return b;
}

bool has(const std::vector<std::string>& msgs, const std::string& text) {
    return std::find(msgs.begin(), msgs.end(), text) != msgs.end();
}
std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}

// Selects the erase list the program expects. The test sets it to the same type it passes to
// unit(), since a mismatch would compare one family's erases with another's.
std::uint16_t g_cpu = 3104;

int program_programs_the_flash() {
    zucendra_init();
    std::uint8_t* buffer = pattern_buffer();
    can_vexa_flashsvc_start(kA3);
    BOARD_CHECK(module3()->mode() == bsim::cendra::CanVexaModule::Mode::FlashLoader);
    // This call also changes the caller's buffer: it puts the counter there, low word first and
    // low byte first within each word, so 0x00010002 becomes the bytes 02 00 01 00.
    can_vexa_flash_fwwrite(kA3, buffer, 0x00010002u, CAN_VEXA_COUNTER_OFFSET);
    // The counter's words, each byte-swapped in the buffer.
    BOARD_CHECK(buffer[0x4FFF0] == 0x02 && buffer[0x4FFF1] == 0x00);
    BOARD_CHECK(buffer[0x4FFF2] == 0x01 && buffer[0x4FFF3] == 0x00);
    std::uint16_t w[32];
    // Reads 32 words, or 64 bytes, from segment 4 offset 0xFFC0. The counter at 0xFFF0 lies 0x30
    // bytes further on, which makes it words 24 and 25.
    can_vexa_flash_read(kA3, 4, 0xFFC0, w);
    BOARD_CHECK(w[24] == 0x0002 && w[25] == 0x0001);
    const auto& r = module3()->record();
    const auto& flash = module3()->flash();
    // Image word 16383 at segment 1 offset 0x7FFE, word 49152 at offset 0x8000.
    BOARD_CHECK(flash[0x7FFE] == buffer[0x7FFE] && flash[0x7FFF] == buffer[0x7FFF]);
    // The simulated flash is one contiguous array, but the image has a gap: flash bytes up to
    // 0x7FFF come from the same image offsets, and from 0x8000 on the image offset is 0x10000
    // higher. Image bytes 0x8000 to 0x17FFF have no place in the flash.
    BOARD_CHECK(flash[0x8000] == buffer[0x18000] && flash[0x8001] == buffer[0x18001]);
    BOARD_CHECK(flash[0x3FFEF] == buffer[0x4FFEF]);
    // The erase units differ by family while the data written stays the same. For 3104 they are
    // one unit of 16 KB, two of 8 KB and seven of 32 KB, in ascending order, 256 KB in all.
    if (g_cpu == 3104) {
        const std::vector<std::pair<std::uint32_t, std::uint16_t>> want = {
            {1, 0x0000}, {1, 0x4000}, {1, 0x6000}, {1, 0x8000}, {2, 0},
            {2, 0x8000}, {3, 0},      {3, 0x8000}, {4, 0},      {4, 0x8000}};
        BOARD_CHECK(r.erases == want);
    } else if (g_cpu == 2690) {
        BOARD_CHECK(r.erases.size() == 4 && r.erases[0].first == 0x100 &&
                    r.erases[3].first == 0x103);
        BOARD_CHECK(r.vpp); // the programming voltage stays on
    } else {
        BOARD_CHECK(r.erases.size() == 8 &&
                    r.erases[1] == (std::pair<std::uint32_t, std::uint16_t>{1, 0x8000}));
    }
    // Each write carries 64 bytes, so the terms follow the 3104 units: 256 writes fill 16 KB, 128
    // fill 8 KB and 512 fill 32 KB. The sum, 4096 writes or 256 KB, holds for the other families
    // too.
    BOARD_CHECK(r.writes == 256 + 128 + 128 + 512 * 7);
    // The module still runs the loader: the service never restarts the firmware.
    BOARD_CHECK(module3()->mode() == bsim::cendra::CanVexaModule::Mode::FlashLoader);
    return 3;
}

} // namespace

TEST(CanVexaFlash, EachFamilyErasesWritesAndVerifiesTheWholeFlash) {
    for (std::uint16_t cpu : {std::uint16_t{3104}, std::uint16_t{2690}, std::uint16_t{0}}) {
        SCOPED_TRACE(cpu);
        g_cpu = cpu;
        Outcome out = run_program(program_programs_the_flash, unit(cpu));
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.status, 3);
        auto msgs = out.messages();
        EXPECT_TRUE(has(msgs, "1/5/101 CAN_Vexo1_M1: Flash erased!")) << dump(msgs);
        EXPECT_TRUE(has(msgs, "1/5/102 CAN_Vexo1_M1: Firmware burned, verify ok.")) << dump(msgs);
    }
}

namespace {
int program_test_pattern() {
    zucendra_init();
    can_vexa_flashsvc_start(kA3);
    // The pattern is burned first so that the erase has something to remove; an erased byte reads
    // as 0 in this flash.
    can_vexa_flash_testwrite(kA3);
    can_vexa_flash_clear(kA3);
    for (std::uint8_t b : module3()->flash())
        BOARD_CHECK(b == 0);
    return 3;
}
} // namespace

TEST(CanVexaFlash, TestPatternAndWholeFlashErase) {
    Outcome out = run_program(program_test_pattern, unit(3104));
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
    auto msgs = out.messages();
    EXPECT_TRUE(has(msgs, "1/5/100 CAN_Vexo1_M1: Testpattern burned, verify ok.")) << dump(msgs);
}

// --- image blocks -----------------------------------------------------------------

namespace {
std::vector<std::uint8_t> g_block;
int program_fwcopy() {
    zucendra_init();
    // The buffer starts as zeros, so without a different value planted at 0x105 the check could
    // not tell a written pad byte from an untouched one.
    auto* buffer = static_cast<std::uint8_t*>(brt::calloc(1, CAN_VEXA_IMAGE_BYTES));
    buffer[0x105] = 0xEE; // the pad byte after an odd section is written as 0
    can_vexa_flash_fwcopy(buffer, g_block.data());
    BOARD_CHECK(buffer[0x100] == 0xAA && buffer[0x104] == 0x55);
    BOARD_CHECK(buffer[0x105] == 0);
    return 3;
}
int program_dp_boot() {
    zucendra_init();
    can_vexa_dp_boot(kA3, 0, g_block.data());
    BOARD_CHECK((bsim::hw_read16(can_vexa_ctrl_addr(kA3)) & 3) == 1);
    return 3;
}
} // namespace

TEST(CanVexaFlash, ImageBlocksAreCheckedBeforeUse) {
    g_block = slvfw::build_block({{0x100, {0xAA, 1, 2, 3, 0x55}, ""}});
    Outcome out = run_program(program_fwcopy, unit(3104));
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        int (*program)();
        const char* message;
    };
    std::vector<Case> cases;
    // Two bytes at 0x4FFFF would reach offset 0x50000, one byte past the end of the buffer.
    cases.push_back({"firmware section past the image buffer",
                     slvfw::build_block({{0x4FFFF, {1, 2}, ""}}), program_fwcopy,
                     "3/5/113 Image block ffwcanvexa: section at 0x4FFFF (2 bytes) lies outside "
                     "the image buffer."});
    {
        auto b = slvfw::build_block({{0x100, {1, 2, 3, 4}, ""}});
        std::uint32_t len = static_cast<std::uint32_t>(b.size() - 4);
        // The block ends with three section headers of 40 bytes each, and len leaves out the 4
        // bytes in front of the image. Header 0 is the empty one, so the patch below skips those 4
        // bytes and one header, then goes 20 bytes into header 1, where the ELF format keeps the
        // section size.
        std::uint32_t shoff = len - 3 * 40;
        // sh_size of the section: far past the block
        b[4 + shoff + 40 + 20] = 0x10;
        cases.push_back({"section data past the block", b, program_fwcopy,
                         "3/5/113 Image block ffwcanvexa: section 1 data lie outside the block."});
    }
    // 0x1FF0 + 0x20 = 0x2010, which is 16 bytes past the end of the memory at 0x2000.
    cases.push_back(
        {"dual-port boot past the 8 KB memory",
         slvfw::build_block({{0x1FF0, slvfw::pattern(0x20, 1), ""}}), program_dp_boot,
         "3/5/113 Image block can_vexa_dp_boot: section at 0x1FF0 (32 bytes) lies outside the "
         "dual-port memory."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_block = c.block;
        out = run_program(c.program, unit(3104));
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
        EXPECT_EQ(out.status, 1);
        auto msgs = out.messages();
        bool found = false;
        for (const std::string& m : msgs)
            found = found || std::string(c.message).compare(0, m.size(), m) == 0;
        EXPECT_TRUE(found) << c.message << dump(msgs);
    }
    // The accepted counterpart: an odd section that ends one byte short of 0x2000, so that even a
    // pad byte after it still fits.
    g_block = slvfw::build_block({{0x0, slvfw::pattern(0x1FFF, 1), ""}});
    out = run_program(program_dp_boot, unit(3104));
    EXPECT_EQ(out.status, 3);
}

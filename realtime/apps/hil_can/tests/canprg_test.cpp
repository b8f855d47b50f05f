// Pieces of the flash programming that the end-to-end runs do not reach:
// image lists that do not fit, the boot-loader size limit, the list search.
#include <gtest/gtest.h>

#include "canprg.h"
#include "runtime.h"
#include "system_fixture.h"
#include "zudorvel.h"

namespace {
// Window of slot 3, 0x08000000 + 3 * 0x00800000, to match the one_board(3) systems below.
constexpr std::uint32_t kBase = 0x09800000;
}

TEST(ImageCopy, StopsAtTheVersionWordAndRefusesPairsOutsideTheBuffer) {
    int r = systest::run_on_hil(
        [](bsim::hil::HilProfile&) {
            // Static storage starts at zero, so buffer[1] == 0 shows that an address without a
            // pair is left alone. Each element holds one 16-bit value: address 0x6 lands in
            // element 3, and the size of 16 is the 8 elements counted in slave bytes. The version
            // address lies far outside, yet it ends the copy with success.
            static std::uint32_t buffer[8];
            const std::uint32_t good[] = {0x0, 0x11, 0x6, 0x22, 0x4FFE0, 0x901, 0xFFFFFFFF};
            BOARD_REQUIRE(zudorvel_can_ffwcopy(buffer, good, 16) == 0);
            BOARD_REQUIRE(buffer[0] == 0x11 && buffer[3] == 0x22 && buffer[1] == 0);
            // Address 0x10 is element 8, the first one past the buffer.
            const std::uint32_t outside[] = {0x0, 0x11, 0x10, 0x22, 0xFFFFFFFF};
            BOARD_REQUIRE(zudorvel_can_fwcopy(buffer, outside, 16) == -1);
            BOARD_REQUIRE(
                systest::message_posted(106, "Image address 0x10 does not fit the image buffer!"));
            // Address 0x3 is within the 16 bytes but falls between two 16-bit words, so it is
            // refused as well.
            const std::uint32_t odd[] = {0x3, 0x11, 0xFFFFFFFF};
            BOARD_REQUIRE(zudorvel_can_fwcopy(buffer, odd, 16) == -1);
            return 0;
        },
        systest::one_board(3));
    EXPECT_EQ(r, 0);
}

TEST(DataSearch, FindsTheFirstPairAndReportsAMissingAddress) {
    int r = systest::run_on_hil(
        [](bsim::hil::HilProfile&) {
            const std::uint32_t list[] = {0x10, 1, 0x4FFE0, 0x901, 0xFFFFFFFF};
            std::uint32_t v = 0;
            BOARD_REQUIRE(zudorvel_can_data_search(list, 0x4FFE0, &v) == 0 && v == 0x901);
            BOARD_REQUIRE(zudorvel_can_data_search(list, 0x12, &v) == -1);
            BOARD_REQUIRE(systest::message_posted(104, "Address 0x12 not found!"));
            // An empty list returns 0 and leaves the output at 5, so a zero result alone does not
            // prove that a value was found.
            const std::uint32_t empty[] = {0xFFFFFFFF};
            v = 5;
            BOARD_REQUIRE(zudorvel_can_data_search(empty, 0x4FFE0, &v) == 0 && v == 5);
            return 0;
        },
        systest::one_board(3));
    EXPECT_EQ(r, 0);
}

TEST(BootLoaderDownload, AcceptsIndex2048AndRefusesALargerLoader) {
    struct Case {
        std::uint32_t address;
        int exit_code;
    };
    // Byte address 0x1000 is word index 2048 and still loads; 0x1006 is index 2051 and ends the
    // run with exit code 1.
    for (Case c : {Case{0x1000, 0}, Case{0x1006, 1}}) {
        // Static, so that the lambda can read it without a capture; it is set anew before each
        // run.
        static std::uint32_t address;
        address = c.address;
        int r = systest::run_on_hil(
            [](bsim::hil::HilProfile& p) {
                const std::uint32_t list[] = {0x0, 0x1234, address, 0xBEEF, 0xFFFFFFFF};
                zudorvel_can_flashsvc_start_list(kBase, list);
                BOARD_REQUIRE(p.board(0)->dpm(0) == 0x1234);
                BOARD_REQUIRE(p.board(0)->dpm(0x800) == 0xBEEF);
                return 0;
            },
            systest::one_board(3));
        EXPECT_EQ(r, c.exit_code) << std::hex << c.address;
    }
}

TEST(FlashRead, BurnCountFromTheVersionBlock) {
    int r = systest::run_on_hil(
        [](bsim::hil::HilProfile&) {
            // The loader has to be started first, because the reads below go through its mailbox.
            zudorvel_can_flashsvc_start(kBase);
            // The count is wider than 16 bits, so returning just one 16-bit word of it would fail
            // here.
            BOARD_REQUIRE(zudorvel_can_flash_get_prgcount(kBase) == 0x12345);
            BOARD_REQUIRE(zudorvel_can_flash_get_version(kBase) == 0x0881);
            BOARD_REQUIRE(zudorvel_can_cputype_rd(kBase) == 3104);
            return 0;
        },
        [] {
            bsim::hil::HilSystem s = systest::one_board(3);
            s.boards[0].burn_count = 0x12345;
            return s;
        }());
    EXPECT_EQ(r, 0);
}

// The handshake's version-entry rewrite.
#include <gtest/gtest.h>

#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "fwhandshake.h"
#include "system_fixture.h"
#include "zuvcm.h"

TEST(ChangeVcmEntry, KeepsLinksAndCountsAndCutsTheNameAt31Characters) {
    int r = systest::run_on_hil(
        [](bsim::hil::HilProfile&) {
            vcm_module_descriptor_type* e = vcm_module_find(13057, nullptr);
            BOARD_REQUIRE(e != nullptr);
            // The links are saved because the rewrite must leave the entry's place in the module
            // tree as it was.
            std::uint32_t next = e->vcm_next_offs, sub = e->vcm_sub_offs, lin = e->vcm_lin_offs;
            // Non-zero values go in first, so the zeros checked later can only come from the
            // rewrite.
            e->vcm_timestamp.mat = 0x11;
            e->vcm_timestamp.mit = 0x22;
            e->vcm_reserved_offs = 0x33;
            auto* changes = static_cast<bsim::be_u32*>(
                vcm_memory_ptr_get(vcm_module_find(VCM_ID_VCM, nullptr)));
            BOARD_REQUIRE(changes != nullptr);
            std::uint32_t changes_before = *changes;
            std::uint32_t modules = zualvor_cfg_section->__cfg_vcm_num_modules;
            change_vcm_entry(0x09800000, 13057, e, "A name of exactly thirty-five chars", 1, 2, 3,
                             11, 0x1234, 0x5678, 7, 4, 9);
            // The 35-character name is cut to 31, which leaves the last byte for the terminator.
            BOARD_REQUIRE(std::strcmp(e->vcm_module_name, "A name of exactly thirty-five c") == 0);
            // The four byte-sized parts 1, 2, 3 and 11 read back as one word, 0x0102030B, and the
            // two 16-bit parts 0x1234 and 0x5678 as the other.
            BOARD_REQUIRE(e->vcm_version.high() == 0x0102030Bu);
            BOARD_REQUIRE(e->vcm_version.low() == 0x12345678u);
            BOARD_REQUIRE(e->vcm_next_offs == next && e->vcm_sub_offs == sub &&
                          e->vcm_lin_offs == lin);
            BOARD_REQUIRE(e->vcm_xtra_info == 7 && e->vcm_control == 4 && e->vcm_status == 1);
            BOARD_REQUIRE(e->vcm_timestamp.mat == 0 && e->vcm_timestamp.mit == 0 &&
                          e->vcm_reserved_offs == 0);
            // Not a registration: the table's count and change counter stay.
            BOARD_REQUIRE(zualvor_cfg_section->__cfg_vcm_num_modules == modules);
            BOARD_REQUIRE(*changes == changes_before);
            // The base address and burn count are kept in the entry's memory block, not in the
            // entry itself, so they are read through its pointer.
            auto* block = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(e));
            BOARD_REQUIRE(block[0] == 1 && block[1] == 0x09800000 && block[2] == 9);
            return 0;
        },
        systest::one_board(3));
    EXPECT_EQ(r, 0);
}

/*
 * Checks that the configuration struct and its symbol table agree on the loader word's offset, and
 * that version control puts one version number in both the section and its own module entry.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "alvor/zualvor_cfg.h"
#include "core_fixture.h"
#include "zuvcm.h"

// The LIN-board programmer's build: one more word in the configuration
// section and version control 1.3.
namespace {

TEST(GaldirBuild, LoaderVersionWordSitsAt1188) {
    EXPECT_EQ(offsetof(cfg_section_type, __cfg_loader_version), 1188u);
    EXPECT_EQ(offsetof(cfg_section_type, __cfg_wd_reset_counter), 28672u);
    std::size_t n = 0;
    const zualvor_cfg_symbol* s = zualvor_cfg_symbols(&n);
    bool found = false;
    // Name and offset must match in the same table entry, so the name listed at another offset
    // does not count.
    for (std::size_t i = 0; i < n; ++i)
        found |= std::string(s[i].name) == "__cfg_loader_version" && s[i].offset == 1188;
    EXPECT_TRUE(found);
}

TEST(GaldirBuild, VersionControlRegistersItselfAsOnePointThree) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  vcm_init();
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_vcm_version_high == 0x0103000Fu);
                  BOARD_REQUIRE(vcm_module_find(1001, nullptr)->vcm_version.high() == 0x0103000Fu);
                  return 0;
              }));
}

} // namespace

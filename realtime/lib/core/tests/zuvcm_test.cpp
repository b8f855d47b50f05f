/*
 * Checks a table of module entries that the configuration section describes to a host. Every entry
 * hangs in a tree of siblings and children and also in one linear chain, which the search follows.
 * Registering a module appends an entry and raises both the module count and a change counter. The
 * table is either built by vcm_init or already there from the boot firmware, and code that
 * registers modules needs one of the two first. Versions are six numbers that can be packed,
 * printed and compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alvor/zualvor_cfg.h"
#include "boardmem.h"
#include "core_fixture.h"
#include "zumem.h"
#include "zuvcm.h"

using coretest::run_on_board;

namespace {

// The counter is a big-endian word in the memory block of the table's own entry. A missing entry
// yields a null block, as vcm_memory_ptr_get accepts null, and the result is then 0xFFFFFFFF,
// which no test expects.
std::uint32_t change_counter() {
    auto* c = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(vcm_module_find(VCM_ID_VCM, nullptr)));
    return c ? static_cast<std::uint32_t>(*c) : 0xFFFFFFFF;
}

TEST(Zuvcm, InitBuildsTheTableWithItsOwnEntry) {
    EXPECT_EQ(0, run_on_board([] {
                  cfg_section_type* c = zualvor_cfg_section;
                  vcm_init();
                  // The first three version numbers and the release code take one byte each: 1, 2,
                  // 0 and 15 pack into 0x0102000F. The low word holds the remaining two numbers.
                  BOARD_REQUIRE(c->__cfg_vcm_version_high == 0x0102000Fu);
                  BOARD_REQUIRE(c->__cfg_vcm_version_low == 0u);
                  BOARD_REQUIRE(c->__cfg_vcm_num_modules == 1u);
                  BOARD_REQUIRE(c->__cfg_vcm_max_name_length == 32u);
                  BOARD_REQUIRE(c->__cfg_vcm_valid_word == 0xA56BDCE7u);
                  vcm_module_descriptor_type* e = vcm_module_find(1001, nullptr);
                  BOARD_REQUIRE(e != nullptr && vcm_module_status_get(e) == 1);
                  BOARD_REQUIRE(e->vcm_control == 1u);
                  // Just the 4 bytes of the change counter.
                  BOARD_REQUIRE(e->vcm_cfg_mem_size == 4u);
                  BOARD_REQUIRE(change_counter() == 2);
                  // A search that is given an entry starts behind it, so this also proves that the
                  // table has no second entry 1001.
                  BOARD_REQUIRE(vcm_module_find(1001, e) == nullptr);
                  return 0;
              }));
}

TEST(Zuvcm, RegistrationLinksTreeAndLinearChain) {
    EXPECT_EQ(
        0, run_on_board([] {
            vcm_init();
            // A null parent puts the entry on the top level, next to the table's own; the two
            // modules below name root as parent and become its children.
            auto* root = vcm_module_register(4354, nullptr, "TessalAlvor", 1, 3, 0, 15, 0, 0, 0, 0);
            auto* a =
                vcm_module_register(4368, root, "Time Stamping Module", 1, 2, 0, 15, 0, 0, 0, 0);
            auto* b = vcm_module_register(4369, root, "Message Module", 1, 2, 0, 15, 0, 0, 7, 0);
            auto* top =
                vcm_module_register(12288, nullptr, "I/O Board Modules", 0, 0, 0, 0, 0, 0, 0, 6);
            BOARD_REQUIRE(root && a && b && top);
            auto* self = vcm_module_find(1001, nullptr);
            // Links are stored as offsets, so vcm_address_of has to turn them into pointers. On
            // the top level the order is self, root, top; a and b hang below root through
            // vcm_sub_offs, which points at the first child only.
            BOARD_REQUIRE(vcm_address_of(self->vcm_next_offs) == root);
            BOARD_REQUIRE(vcm_address_of(root->vcm_next_offs) == top);
            BOARD_REQUIRE(vcm_address_of(root->vcm_sub_offs) == a);
            BOARD_REQUIRE(vcm_address_of(a->vcm_next_offs) == b);
            // The linear chain ignores the levels and visits self, root, a, b, top.
            BOARD_REQUIRE(vcm_address_of(self->vcm_lin_offs) == root);
            BOARD_REQUIRE(vcm_address_of(root->vcm_lin_offs) == a);
            BOARD_REQUIRE(vcm_address_of(a->vcm_lin_offs) == b);
            BOARD_REQUIRE(vcm_address_of(b->vcm_lin_offs) == top);
            BOARD_REQUIRE(zualvor_cfg_section->__cfg_vcm_num_modules == 5u);
            BOARD_REQUIRE(b->vcm_xtra_info == 7u && top->vcm_control == 6u);
            BOARD_REQUIRE(b->vcm_version.high() == 0x0102000Fu);
            // entries lie below the section: their offsets wrap, as the host expects
            BOARD_REQUIRE(vcm_offset_of(b) == bsim::board_addr(b) - 0x27FF0000u);
            // vcm_init leaves the counter at 2, and each of the four registrations adds one.
            BOARD_REQUIRE(change_counter() == 2 + 4);
            return 0;
        }));
}

TEST(Zuvcm, FindWalksTheLinearChain) {
    EXPECT_EQ(0, run_on_board([] {
                  vcm_init();
                  auto* x1 = vcm_module_register(77, nullptr, "first", 1, 0, 0, 15, 0, 0, 0, 0);
                  auto* y = vcm_module_register(78, nullptr, "other", 1, 0, 0, 15, 0, 0, 0, 0);
                  // The same id may be registered twice; both entries stay in the table and the
                  // second does not replace the first.
                  auto* x2 = vcm_module_register(77, nullptr, "second", 1, 0, 0, 15, 0, 0, 0, 0);
                  BOARD_REQUIRE(vcm_module_find(77, nullptr) == x1);
                  // Passing the previous hit continues the search behind it, which is how a caller
                  // reaches every entry with the same id.
                  BOARD_REQUIRE(vcm_module_find(77, x1) == x2);
                  BOARD_REQUIRE(vcm_module_find(77, x2) == nullptr);
                  // The entry with id 77 that follows y does not match, so the search runs to the
                  // end of the chain.
                  BOARD_REQUIRE(vcm_module_find(78, y) == nullptr);
                  BOARD_REQUIRE(vcm_module_find(99, nullptr) == nullptr);
                  return 0;
              }));
}

TEST(Zuvcm, NameIsCutToThirtyOneCharacters) {
    EXPECT_EQ(
        0, run_on_board([] {
            vcm_init();
            // The name has 40 characters. The field holds 32 bytes with the terminator, so 31
            // characters remain, ending in the digit 0.
            auto* e = vcm_module_register(5, nullptr, "0123456789012345678901234567890123456789", 1,
                                          0, 0, 15, 0, 0, 0, 0);
            BOARD_REQUIRE(std::string(e->vcm_module_name) == "0123456789012345678901234567890");
            BOARD_REQUIRE(e->vcm_module_name[31] == 0);
            return 0;
        }));
}

// Setters report -1, getters give 0 or null, and printing returns length 0 without touching the
// caller's text. A module that could not be registered can thus be passed on without a check at
// each call.
TEST(Zuvcm, NullEntriesAreAccepted) {
    EXPECT_EQ(0, run_on_board([] {
                  vcm_init();
                  char text[32] = "unchanged";
                  BOARD_REQUIRE(vcm_module_status_set(nullptr, 1) == -1);
                  BOARD_REQUIRE(vcm_module_status_get(nullptr) == 0);
                  BOARD_REQUIRE(vcm_memory_ptr_set(nullptr, nullptr, 4) == -1);
                  BOARD_REQUIRE(vcm_memory_ptr_get(nullptr) == nullptr);
                  BOARD_REQUIRE(vcm_version_get(nullptr).high() == 0 &&
                                vcm_version_get(nullptr).low() == 0);
                  BOARD_REQUIRE(vcm_module_version_print(text, nullptr) == 0 &&
                                std::string(text) == "unchanged");
                  BOARD_REQUIRE(vcm_version_compare(nullptr, 7, 1, 0, 0, 15, 0, 0) == 0);
                  return 0;
              }));
}

TEST(Zuvcm, RegistrationFailsWhenGlobalMemoryIsExhausted) {
    EXPECT_EQ(0, run_on_board([] {
                  vcm_init();
                  // Leaves only 8 bytes of global memory, too few for an entry.
                  zualvor_cfg_section->__cfg_memptr_malloc_end =
                      zualvor_cfg_section->__cfg_memptr_malloc_ptr + 8;
                  BOARD_REQUIRE(vcm_module_register(5, nullptr, "x", 1, 0, 0, 15, 0, 0, 0, 0) ==
                                nullptr);
                  // The count must not include an entry that was never created, since it describes
                  // the table to its readers.
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_vcm_num_modules == 1u);
                  return 0;
              }));
}

TEST(Zuvcm, VersionTexts) {
    EXPECT_EQ(0, run_on_board([] {
                  // The third number is printed only when it is not 0. The fourth selects the
                  // letter: 10 gives a, 11 gives b, each followed by the fifth number, and 15
                  // gives none. The sixth follows a p when it is not 0.
                  struct {
                      std::uint32_t v[6];
                      const char* text;
                  } cases[] = {
                      {{1, 2, 0, 15, 0, 0}, "1.2"},
                      {{2, 0, 1, 15, 0, 0}, "2.0.1"},
                      {{1, 3, 0, 11, 7, 0}, "1.3b7"},
                      {{1, 2, 0, 15, 0, 3}, "1.2p3"},
                      {{1, 0, 0, 10, 2, 0}, "1.0a2"},
                      {{255, 255, 255, 10, 65535, 65535}, "255.255.255a65535p65535"},
                  };
                  for (const auto& c : cases) {
                      // Exactly enough for the longest case: "255.255.255a65535p65535" has 23
                      // characters, plus the terminator.
                      char text[24];
                      int n =
                          vcm_version_print(text, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5]);
                      BOARD_REQUIRE(std::string(text) == c.text);
                      BOARD_REQUIRE(n == static_cast<int>(std::strlen(c.text)));
                  }
                  return 0;
              }));
}

TEST(Zuvcm, VersionCompare) {
    EXPECT_EQ(0, run_on_board([] {
                  vcm_init();
                  auto* e = vcm_module_register(9, nullptr, "m", 1, 2, 0, 15, 0, 0, 0, 0);
                  struct {
                      // The mask selects which results are reported: 1 when the module is older
                      // than the given version, 2 when equal, 4 when newer. Against 1.3, module
                      // 1.2 gives 1, but mask 2 lacks that bit and the result is 0. The numbers
                      // are compared from the left, so release code 15 beats 11 whatever the two
                      // 9s behind it say.
                      std::int32_t mask;
                      std::uint32_t v[6];
                      int want;
                  } cases[] = {
                      {7, {1, 2, 0, 15, 0, 0}, 2}, {7, {1, 3, 0, 0, 0, 0}, 1},
                      {7, {1, 1, 9, 15, 0, 0}, 4}, {2, {1, 3, 0, 0, 0, 0}, 0},
                      {7, {1, 2, 0, 11, 9, 9}, 4}, {7, {1, 2, 0, 15, 0, 1}, 1},
                  };
                  for (const auto& c : cases) {
                      BOARD_REQUIRE(vcm_version_compare(e, c.mask, c.v[0], c.v[1], c.v[2], c.v[3],
                                                        c.v[4], c.v[5]) == c.want);
                  }
                  return 0;
              }));
}

TEST(Zuvcm, StatusAndMemoryBlockCountChanges) {
    EXPECT_EQ(0, run_on_board([] {
                  vcm_init();
                  auto* e = vcm_module_register(9, nullptr, "m", 1, 2, 0, 15, 0, 0, 0, 0);
                  // Taken after the registration, which counts as a change itself.
                  std::uint32_t before = change_counter();
                  void* block = vcm_cfg_malloc(40);
                  BOARD_REQUIRE(vcm_memory_ptr_set(e, block, 40) == 0);
                  // The entry refers to the caller's block and holds no copy, so the block has to
                  // stay allocated while the entry is in use.
                  BOARD_REQUIRE(vcm_memory_ptr_get(e) == block);
                  BOARD_REQUIRE(e->vcm_cfg_mem_size == 40u);
                  BOARD_REQUIRE(vcm_module_status_set(e, 1) == 0);
                  BOARD_REQUIRE(vcm_module_status_get(e) == 1);
                  // One step for the memory block and one for the status.
                  BOARD_REQUIRE(change_counter() == before + 2);
                  return 0;
              }));
}

TEST(Zuvcm, BootTableIsExtendedWithoutInit) {
    EXPECT_EQ(0, run_on_board([] {
                  // the processor board's programs never call vcm_init: the boot firmware built the
                  // table
                  std::uint32_t n = zualvor_cfg_section->__cfg_vcm_num_modules;
                  // Counts are compared with their values before the registration, because the
                  // boot table's own size is not fixed by this test.
                  std::uint32_t before = change_counter();
                  auto* root =
                      vcm_module_register(4354, nullptr, "TessalAlvor", 1, 3, 0, 15, 0, 0, 0, 0);
                  BOARD_REQUIRE(root != nullptr);
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_vcm_num_modules == n + 1);
                  BOARD_REQUIRE(change_counter() == before + 1);
                  auto* bfw = vcm_module_find(4096, nullptr);
                  // Searching from bfw also checks the order: 4097 has to come behind 4096 in the
                  // chain.
                  auto* scanner = vcm_module_find(4097, bfw);
                  BOARD_REQUIRE(bfw && scanner && vcm_memory_ptr_get(scanner) != nullptr);
                  // Found behind the boot entries, so the new module was appended to the existing
                  // table and did not start a new one.
                  BOARD_REQUIRE(vcm_module_find(4354, scanner) == root);
                  return 0;
              }));
}

} // namespace

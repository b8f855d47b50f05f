/*
 * Checks two allocators and a byte copy. The global heap takes its bounds from the configuration
 * section, and ptr_word shows how far it has been used; the board heap grows through zu_sbrk. Both
 * count in units of eight bytes and put a one-unit header with the block's size before the memory
 * they hand out, and the expected addresses follow from that. Test bodies run through run_on_board
 * and find the global heap already initialized, so a test that changes its bounds for a new start
 * must reset the state first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "bigendian.h"
#include "boardmem.h"
#include "core_fixture.h"
#include "zumem.h"
#include "zuvcm.h"

using coretest::run_on_board;

namespace {

std::uint32_t addr(const void* p) {
    return bsim::board_addr(p);
}
// Moves only when fresh global memory is taken, so an unchanged value shows that a request was
// refused or served from a freed block.
std::uint32_t ptr_word() {
    return zualvor_cfg_section->__cfg_memptr_malloc_ptr;
}

TEST(Zumem, InitPlacesGlobalMemoryBehindHostMemory) {
    EXPECT_EQ(0, run_on_board([] {
                  cfg_section_type* c = zualvor_cfg_section;
                  BOARD_REQUIRE(c->__cfg_memptr_malloc_start == 0x26000000u + 0x01000000u);
                  BOARD_REQUIRE(c->__cfg_memptr_malloc_ptr == c->__cfg_memptr_malloc_start);
                  // With this size a second set-up would move the start to 0x26000000; the
                  // unchanged 0x27000000 below shows that it did nothing.
                  c->__cfg_hostmem_size = 0;
                  zumem_init(); // once only
                  BOARD_REQUIRE(c->__cfg_memptr_malloc_start == 0x27000000u);
                  return 0;
              }));
}

// A request takes its size rounded up to whole units plus one for the header: 1 and 8 bytes give 2
// units, 9 bytes give 3.
TEST(Zumem, GlobalBlocksTakeUnitsOfEightPlusHeader) {
    EXPECT_EQ(0, run_on_board([] {
                  std::uint32_t start = ptr_word();
                  void* a = malloc_global(1);
                  BOARD_REQUIRE(a != nullptr);
                  BOARD_REQUIRE(ptr_word() == start + 8 + 16); // base node, then 2 units
                  void* b = malloc_global(8);
                  BOARD_REQUIRE(ptr_word() == start + 8 + 16 + 16);
                  void* c = malloc_global(9);
                  BOARD_REQUIRE(ptr_word() == start + 8 + 16 + 16 + 24);
                  // The base node fills the first 8 bytes and a's header the next 8, so a lies at
                  // start + 16. The others follow after 16 bytes each, the size of a 2-unit block.
                  BOARD_REQUIRE(addr(a) == start + 16 && addr(b) == start + 32 &&
                                addr(c) == start + 48);
                  // the header before each block is big-endian, so the host can walk it
                  BOARD_REQUIRE(bsim::load_be32(static_cast<char*>(c) - 4) == 3);
                  return 0;
              }));
}

TEST(Zumem, GlobalFirstFitReusesCoalescedBlocks) {
    EXPECT_EQ(0, run_on_board([] {
                  // 24 bytes are 3 units and a header, so each of the three blocks has 4 units.
                  void* a = malloc_global(24);
                  void* b = malloc_global(24);
                  // Stays allocated, so the merged block in front of it cannot join the memory
                  // behind.
                  void* c = malloc_global(24);
                  BOARD_REQUIRE(a && b && c);
                  std::uint32_t used = ptr_word();
                  free_global(a);
                  free_global(b);              // merges with a
                  void* d = malloc_global(48); // 7 units fit in a+b (8 units), cut from its end
                  BOARD_REQUIRE(d != nullptr && ptr_word() == used);
                  // The free block starts at a - 8 with 8 units. Cutting 7 from its end leaves one
                  // unit there, so d's header lies at a and its memory at a + 8.
                  BOARD_REQUIRE(addr(d) == addr(a) + 8);
                  void* e = malloc_global(1); // 2 units: only the 1 unit left in a is too small
                  BOARD_REQUIRE(ptr_word() == used + 16);
                  BOARD_REQUIRE(e != nullptr);
                  return 0;
              }));
}

TEST(Zumem, GlobalRequestMustEndBelowTheEnd) {
    EXPECT_EQ(0, run_on_board([] {
                  cfg_section_type* cf = zualvor_cfg_section;
                  // The first request also places the base node. Doing it now means that later
                  // moves of the pointer come from the request alone.
                  malloc_global(1);
                  std::uint32_t p = ptr_word();
                  cf->__cfg_memptr_malloc_end = p + 64;
                  // 56 bytes are 7 units and a header, 64 bytes in all, which reaches p + 64. A
                  // block must end below the end, so only 7 units pass.
                  BOARD_REQUIRE(malloc_global(56) == nullptr); // 8 units end exactly at the end
                  BOARD_REQUIRE(ptr_word() == p);
                  BOARD_REQUIRE(malloc_global(48) != nullptr); // 7 units end below it
                  return 0;
              }));
}

TEST(Zumem, GlobalSizesNearFourGigabytesFailInsteadOfWrapping) {
    EXPECT_EQ(0, run_on_board([] {
                  std::uint32_t p = ptr_word();
                  // Rounding up by 7 would wrap the first two sizes: 0xFFFFFFFF becomes 6 and
                  // 0xFFFFFFF9 becomes 0, and a tiny block would pass for 4 GB.
                  for (std::uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF9u, 0xF0000000u, 0x80000000u}) {
                      BOARD_REQUIRE(malloc_global(size) == nullptr);
                  }
                  BOARD_REQUIRE(ptr_word() <= p + 8); // at most the base node
                  // Times eight bytes this is 2^32, which is 0 in 32 bits.
                  BOARD_REQUIRE(more_globalmem(0x20000000) == nullptr);
                  // The refusals must leave the heap usable.
                  BOARD_REQUIRE(malloc_global(16) != nullptr);
                  return 0;
              }));
}

TEST(Zumem, GlobalBoundsOutsideBoardRamGiveNoMemory) {
    struct {
        std::uint32_t hostmem_start, hostmem_size, end;
    } cases[] = {
        {0xF0000000u, 0x20000000u, 0x27F00000u}, // start wraps to 0x10000000, a device region
        {0x26000000u, 0x01000000u, 0x30000000u}, // end beyond RAM
        {0x26000000u, 0x01000002u, 0x27F00000u}, // start not word aligned
    };
    for (const auto& c : cases) {
        EXPECT_EQ(0, run_on_board([c] {
                      cfg_section_type* cf = zualvor_cfg_section;
                      cf->__cfg_memptr_hostmem_start = c.hostmem_start;
                      cf->__cfg_hostmem_size = c.hostmem_size;
                      cf->__cfg_memptr_malloc_end = c.end;
                      // zumem_init works only once, so without the reset it would not look at the
                      // changed bounds.
                      zumem_reset_state();
                      zumem_init();
                      BOARD_REQUIRE(malloc_global(16) == nullptr);
                      return 0;
                  }))
            << std::hex << c.hostmem_start << " " << c.end;
    }
}

TEST(Zumem, BoardHeapSizesAndLimits) {
    EXPECT_EQ(0, run_on_board([] {
                  char* a = static_cast<char*>(zu_malloc(0));
                  BOARD_REQUIRE(a != nullptr);
                  // Even an empty request gets one unit besides the header. The size is in the
                  // word right before the memory, here in the board's own byte order.
                  BOARD_REQUIRE(reinterpret_cast<std::uint32_t*>(a)[-1] == 2); // 2 units
                  BOARD_REQUIRE(addr(a) >= _ZU_HEAP_START + 8 && addr(a) < _ZU_HEAP_END);
                  // With a header of 8 bytes added this size wraps to 0, while the one below,
                  // smaller by 1, just does not.
                  BOARD_REQUIRE(zu_malloc(0xFFFFFFF8u) == nullptr);
                  BOARD_REQUIRE(zu_malloc(0xFFFFFFF7u) ==
                                nullptr);                       // fits the rule but not the heap
                  BOARD_REQUIRE(zu_malloc(0x10000) == nullptr); // more than the 64 KB pool
                  BOARD_REQUIRE(zu_malloc(100) != nullptr);
                  return 0;
              }));
}

TEST(Zumem, BoardHeapSplitsAtTheFrontAndCoalesces) {
    EXPECT_EQ(0, run_on_board([] {
                  char* a = static_cast<char*>(zu_malloc(64)); // 9 units
                  char* b = static_cast<char*>(zu_malloc(64));
                  char* c = static_cast<char*>(zu_malloc(64));
                  // 9 units are 72 bytes, and the blocks are cut one after the other from the
                  // front.
                  BOARD_REQUIRE(b == a + 72 && c == b + 72);
                  zu_free(b);
                  zu_free(a); // a and b merge to 18 units; the roving pointer stays before them
                  char* d = static_cast<char*>(zu_malloc(8)); // 2 units from the front
                  BOARD_REQUIRE(d == a);
                  char* e = static_cast<char*>(zu_malloc(120)); // 16 units: the 16 left, whole
                  // d took 2 of the 18 units, 16 bytes, and e fits the other 16 exactly. Nothing
                  // is left here, so f has to come from elsewhere.
                  BOARD_REQUIRE(e == a + 16);
                  char* f = static_cast<char*>(zu_malloc(8));
                  BOARD_REQUIRE(f != nullptr && f != e && f != d);
                  return 0;
              }));
}

TEST(Zumem, BoardHeapHandsOutSmallRestsWhole) {
    EXPECT_EQ(0, run_on_board([] {
                  char* a = static_cast<char*>(zu_malloc(64)); // 9 units
                  // Keeps a from merging with the free memory behind it when it is freed; a would
                  // then be split from a large block, and the small rest would not arise.
                  char* guard = static_cast<char*>(zu_malloc(8));
                  BOARD_REQUIRE(guard != nullptr);
                  zu_free(a);
                  char* b = static_cast<char*>(zu_malloc(48)); // 7 units: 9 <= 7 + 2, taken whole
                  BOARD_REQUIRE(b == a);
                  // The header keeps the true size, so a later free gives back all 9 units and not
                  // just the 7 asked for.
                  BOARD_REQUIRE(reinterpret_cast<std::uint32_t*>(b)[-1] == 9);
                  return 0;
              }));
}

TEST(Zumem, DoubleFreeLeavesTheListAlone) {
    EXPECT_EQ(0, run_on_board([] {
                  char* a = static_cast<char*>(zu_malloc(64));
                  char* b = static_cast<char*>(zu_malloc(64));
                  BOARD_REQUIRE(a && b);
                  zu_free(a);
                  // The second free is ignored and does not count as damage to the list.
                  zu_free(a);
                  BOARD_REQUIRE(_zu_badlist == 0);
                  BOARD_REQUIRE(zu_malloc(64) == a);
                  // Were a in the list twice, it would be handed out twice.
                  BOARD_REQUIRE(zu_malloc(64) != a);
                  return 0;
              }));
}

TEST(Zumem, OverlappingFreeDisablesTheHeap) {
    EXPECT_EQ(0, run_on_board([] {
                  char* a = static_cast<char*>(zu_malloc(64));
                  char* b = static_cast<char*>(zu_malloc(64));
                  BOARD_REQUIRE(a && b);
                  zu_free(a);
                  // a forged block that starts inside the free block a and reaches past its end
                  auto* forged = reinterpret_cast<std::uint32_t*>(a + 32);
                  forged[0] = 0;
                  // The size goes into the second header word, the one right before the memory
                  // that zu_free is given.
                  forged[1] = 8;
                  zu_free(forged + 2);
                  BOARD_REQUIRE(_zu_badlist == 1);
                  // Once the flag is set, even a request that would fit gets nothing.
                  BOARD_REQUIRE(zu_malloc(8) == nullptr);
                  return 0;
              }));
}

TEST(Zumem, SbrkNeverMovesBackwardsOrPastTheEnd) {
    EXPECT_EQ(0, run_on_board([] {
                  std::uint32_t start = _ZU_HEAP;
                  BOARD_REQUIRE(addr(zu_sbrk(0)) == start);
                  // Returns the old break, which is where the new memory begins.
                  BOARD_REQUIRE(addr(zu_sbrk(16)) == start);
                  BOARD_REQUIRE(_ZU_HEAP == start + 16);
                  // As a signed number this is -16, so asking to shrink fails just like asking for
                  // too much.
                  BOARD_REQUIRE(zu_sbrk(0xFFFFFFF0u) ==
                                reinterpret_cast<void*>(-1)); // would wrap below the start
                  BOARD_REQUIRE(zu_sbrk(_ZU_HEAP_END - _ZU_HEAP) ==
                                reinterpret_cast<void*>(-1)); // reaches the end
                  // A failed call leaves the break where it was.
                  BOARD_REQUIRE(_ZU_HEAP == start + 16);
                  BOARD_REQUIRE(zu_sbrk(_ZU_HEAP_END - _ZU_HEAP - 16) !=
                                reinterpret_cast<void*>(-1));
                  return 0;
              }));
}

TEST(Zumem, BoardHeapGrowsByTheMissingUnitsAtTheEnd) {
    EXPECT_EQ(0, run_on_board([] {
                  char* a = static_cast<char*>(
                      zu_malloc(8)); // the heap grows by 128 units: 2 used, 126 free
                  BOARD_REQUIRE(a != nullptr);
                  // The break must stay below the end, so the extra 8 bytes are what makes all 50
                  // units usable.
                  _ZU_HEAP_END = _ZU_HEAP + 8 * 50 + 8; // room for 50 more units only
                  // 150 units: no free block fits and 150 fresh units do not fit either,
                  // but the free block at the break plus 24 units does
                  char* b = static_cast<char*>(zu_malloc(8 * 149));
                  // The 126 free units begin right behind a's 2 units, and the 24 fresh ones
                  // extend them.
                  BOARD_REQUIRE(b == a + 16);
                  // 126 and 24 make 150, so no free rest remains. Of the room for 50 units 26 are
                  // left: enough for the 21 units asked for next, but not for the usual growth of
                  // 128.
                  BOARD_REQUIRE(reinterpret_cast<std::uint32_t*>(b)[-1] == 150);
                  // no free block ends at the break now, so no second try helps
                  BOARD_REQUIRE(zu_malloc(8 * 20) == nullptr);
                  return 0;
              }));
}

// Every alignment of source and destination, lengths around word edges.
TEST(Zumem, MemcpyxCopiesEveryAlignmentAndKeepsNeighbours) {
    EXPECT_EQ(0, run_on_board([] {
                  auto* src = static_cast<unsigned char*>(malloc_global(128));
                  auto* dst = static_cast<unsigned char*>(malloc_global(128));
                  // The copied range ends at index 94 at the latest, and up to there no value
                  // equals the filler 0xEE, so a byte that was not copied shows.
                  for (int i = 0; i < 128; ++i)
                      src[i] = static_cast<unsigned char>(i * 7 + 1);
                  for (unsigned so = 0; so < 4; ++so) {
                      for (unsigned dof = 0; dof < 4; ++dof) {
                          for (std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 84u}) {
                              std::memset(dst, 0xEE, 128);
                              // Starting at 8 leaves filler on both sides, so writes before or
                              // after the range are noticed too.
                              zu_memcpyx(dst + 8 + dof, src + 8 + so, n);
                              for (std::uint32_t i = 0; i < 128; ++i) {
                                  bool inside = i >= 8 + dof && i < 8 + dof + n;
                                  // Both ranges start at 8 plus their own offset, so byte i of the
                                  // target comes from i - dof + so.
                                  unsigned char want = inside ? src[i - dof + so] : 0xEE;
                                  if (dst[i] != want) {
                                      std::fprintf(stderr,
                                                   "so=%u do=%u n=%u byte %u: %02X, want %02X\n",
                                                   so, dof, n, i, dst[i], want);
                                      return 1;
                                  }
                              }
                          }
                      }
                  }
                  return 0;
              }));
}

// The source is a Linux object here: under the address sanitizer any read
// past its ends would stop the test.
TEST(Zumem, MemcpyxNeverReadsOutsideTheSource) {
    EXPECT_EQ(0, run_on_board([] {
                  auto* dst = static_cast<unsigned char*>(malloc_global(64));
                  for (std::uint32_t n = 1; n <= 11; ++n) {
                      for (unsigned off = 0; off < 4; ++off) {
                          // Exactly n bytes long, so reading a whole word for the last few bytes
                          // would already leave the object.
                          auto* heap = new unsigned char[n];
                          for (std::uint32_t i = 0; i < n; ++i)
                              heap[i] = static_cast<unsigned char>(0xA0 + i);
                          zu_memcpyx(dst + off, heap, n);
                          for (std::uint32_t i = 0; i < n; ++i)
                              BOARD_REQUIRE(dst[off + i] == 0xA0 + i);
                          delete[] heap;
                      }
                  }
                  return 0;
              }));
}

TEST(Zumem, RegistersOnceUnderTheLibraryRoot) {
    EXPECT_EQ(0, run_on_board([] {
                  // The root has to exist first, as the module is entered below it.
                  vcm_module_descriptor_type* root =
                      vcm_module_register(4354, nullptr, "TessalAlvor", 1, 3, 0, 15, 0, 0, 0, 0);
                  zumem_vcm_register();
                  zumem_vcm_register();
                  vcm_module_descriptor_type* e = vcm_module_find(4384, nullptr);
                  BOARD_REQUIRE(e != nullptr && vcm_module_status_get(e) == 1);
                  // Searching on from the first entry finds no second one, so the repeated
                  // registration added nothing.
                  BOARD_REQUIRE(vcm_module_find(4384, e) == nullptr);
                  BOARD_REQUIRE(vcm_address_of(root->vcm_sub_offs) == e);
                  BOARD_REQUIRE(std::strcmp(e->vcm_module_name, "Memory Management Module") == 0);
                  return 0;
              }));
}

} // namespace

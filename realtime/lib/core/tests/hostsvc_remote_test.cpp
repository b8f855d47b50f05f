/*
 * Checks how trigger words spread between processors that are joined by serial links. Set-up turns
 * a connection matrix into a tree of used links and a dispatch array of board addresses, and the
 * first tests compare these globals with hand-worked results. Another test makes set-up fail and
 * checks the error left at exit. The last one runs the middle processor of a chain against
 * scripted partners and follows words through receiving, forwarding, acknowledging and sending.
 * Each board run calls board_setup before it initialises the dispatching.
 */
#include <gtest/gtest.h>

#include "alvor/zualvor_gl.h"
#include "boardmem.h"
#include "cpu.h"
#include "hostsvc_remote.h"
#include "mp_fixture.h"
#include "runtime.h"
#include "zumsg.h"

using mptest::Cable;
using mptest::run_with_cables;

namespace {

// Board address of a processor's trigger slot in the memory of a link. Slots are 8 bytes apart,
// and the scripts below reach the same slots by word index, the byte offset divided by 4.
std::uint32_t slot(std::int32_t link, std::uint32_t cpu) {
    return zualvor_gl_ptr_get(link, 8) + HSVC_TRIGGER_SLOT_OFFSET + 8 * cpu;
}
std::uint32_t entry(std::uint32_t cpu) {
    return bsim::board_addr(&hsvc_trigger_array[cpu]);
}

// Chain 0-1-2: (0:1 <-> 1:0), (1:2 <-> 2:3).
const std::int32_t kChain[9] = {-1, 1, -1, 0, -1, 2, -1, 3, -1};
// Full mesh of three: 0:0-1:0, 0:1-2:0, 1:1-2:1.
const std::int32_t kMesh[9] = {-1, 0, 1, 0, -1, 1, 0, 1, -1};

} // namespace

TEST(TriggerDistribution, ChainTreeAndDispatchBlocksOfTheMiddleProcessor) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  mptest::board_setup();
                  // Row i, column j of the matrix is the link of processor i that leads to
                  // processor j, or -1. Row 1 is 0, -1, 2, so processor 1 reaches 0 over link 0
                  // and 2 over link 2.
                  hsvc_init_trigger_dispatching(3, 1, kChain);
                  BOARD_REQUIRE(hsvc_links_used == 2u);
                  // An entry is 2 for the link towards processor 0, 1 for a link leading away from
                  // it and 0 for an unused link.
                  BOARD_REQUIRE(hsvc_links[0] == 2 && hsvc_links[2] == 1 && hsvc_links[1] == 0);
                  BOARD_REQUIRE(hsvc_master_link == 0);
                  BOARD_REQUIRE(hsvc_num_existing_cpus == 3u);
                  // A block has one word per used link plus one for the local entry, here three.
                  // The own block lists destinations only; a block for another processor starts
                  // with the slot its word arrives in.
                  const std::uint32_t* D = hsvc_dispatch_array;
                  // Block 0: own slots on links 0 and 2, own entry.
                  BOARD_REQUIRE(D[0] == slot(0, 1) && D[1] == slot(2, 1) && D[2] == entry(1));
                  // Processor 0's word arrives on link 0 and goes on over link 2.
                  BOARD_REQUIRE(D[3] == slot(0, 0) && D[4] == entry(0) && D[5] == slot(2, 0));
                  BOARD_REQUIRE(D[6] == slot(2, 2) && D[7] == entry(2) && D[8] == slot(0, 2));
                  BOARD_REQUIRE(hsvc_trigger_descriptor->proc_id == 1u &&
                                hsvc_trigger_descriptor->num_proc == 3u);
                  return 0;
              }));
}

TEST(TriggerDistribution, EndsOfTheChainAndTheMesh) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  mptest::board_setup();
                  hsvc_init_trigger_dispatching(3, 2, kChain);
                  BOARD_REQUIRE(hsvc_master_link == 3 && hsvc_links_used == 1u);
                  // Set-up may run again in the same program and replaces the earlier result.
                  // Processor 0 is the root, so it has no link towards a master and reports -2.
                  hsvc_init_trigger_dispatching(3, 0, kChain);
                  BOARD_REQUIRE(hsvc_master_link == -2 && hsvc_links[1] == 1);
                  // The mesh also joins 1 and 2 directly, but the tree reaches both from processor
                  // 0, so link 1 of processor 1 stays unused.
                  hsvc_init_trigger_dispatching(3, 1, kMesh);
                  BOARD_REQUIRE(hsvc_links_used == 1u && hsvc_links[0] == 2 && hsvc_links[1] == 0);
                  hsvc_init_trigger_dispatching(3, 0, kMesh);
                  BOARD_REQUIRE(hsvc_links_used == 2u);
                  return 0;
              }));
}

TEST(TriggerDistribution, SetUpErrorsEndTheProgram) {
    static const std::int32_t asym[4] = {-1, 2, -1, -1};
    static const std::int32_t apart[9] = {-1, 1, -1, 0, -1, -1, -1, -1, -1};
    static std::int32_t big[33 * 33];
    for (auto& x : big)
        x = -1;
    struct {
        std::uint32_t n, me;
        const std::int32_t* c;
        int error;
        const char* text;
    } cases[] = {
        {2, 0, asym, 1004, "The connections array has to be symmentrical!"},
        {2, 2, asym, 1003, "Processor ID 2 is invalid in a 2 processor system!"},
        {33, 0, big, 1003, "Processor ID 0 is invalid in a 33 processor system!"},
        {3, 0, apart, 1005, "CPU 2 ist not connected to the MP system!"},
    };
    // Each case needs its own board run, because the failing set-up ends the program. The expected
    // exit code is 1, while a set-up that returned would reach the return 0.
    for (const auto& c : cases) {
        auto k = c;
        EXPECT_EQ(1, coretest::run_on_board([k] {
                      mptest::board_setup();
                      // The exit handler is a lambda without captures, so the expected values have
                      // to reach it through statics.
                      static int error;
                      static const char* text;
                      error = k.error;
                      text = k.text;
                      // Registered before the set-up call, which does not return in these cases.
                      brt::atexit([] {
                          mptest::expect_at_exit(msg_last_error_number() == error, "error number");
                          mptest::expect_at_exit(mptest::has_message(text), text);
                      });
                      hsvc_init_trigger_dispatching(k.n, k.me, k.c);
                      return 0;
                  }))
            << c.text;
    }
}

TEST(TriggerDistribution, WordsArriveOncePerPassAndADoubleToggleIsNotSeen) {
    // Processor 1 of the chain; the partners at links 0 (processor 0) and 2
    // (processor 2) are scripted.
    std::atomic<std::uint32_t> forwarded{0};
    std::atomic<std::uint32_t> own{0};
    mptest::Script up = [](bsim::glink::CableEnd& far, const std::atomic<bool>& stop) {
        const std::uint32_t w = (HSVC_TRIGGER_SLOT_OFFSET + 8 * 0) / 4;
        far.write(8, w, 0x5);
        // Holds back the next words until the board has dispatched the 5; otherwise the board
        // could miss it and wait for it forever.
        while (!stop && far.read(8, 100) != 1)
            ;
        far.write(8, w, 0x6); // toggled twice in bit 0, once more in bits 1 and 2
        // From 5 over 6 to 4, bit 1 goes up and down again and only bit 0 ends up different. The
        // board waits for the 4 before it dispatches, so it compares 5 with 4.
        far.write(8, w, 0x4);
    };
    // Reads in a loop, so both variables end with the last word seen on link 2.
    mptest::Script down = [&](bsim::glink::CableEnd& far, const std::atomic<bool>& stop) {
        while (!stop) {
            forwarded = far.read(8, (HSVC_TRIGGER_SLOT_OFFSET + 8 * 0) / 4);
            own = far.read(8, (HSVC_TRIGGER_SLOT_OFFSET + 8 * 1) / 4);
        }
    };
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         hsvc_init_trigger_dispatching(3, 1, kChain);
                         while (zualvor_gl_read32(0, 8, (HSVC_TRIGGER_SLOT_OFFSET) / 4) != 5)
                             bsim::poll();
                         hsvc_remote_trigger_dispatch();
                         BOARD_REQUIRE(hsvc_trigger_array[0].trigger == 5u);
                         BOARD_REQUIRE(hsvc_trigger_array[0].changes == 5u);
                         // Clears the handled bits, so the 1 expected later can only stem from the
                         // second word.
                         hsvc_trigger_acknowledge(0, 5);
                         // Releases the partner on link 0, which polls this word.
                         zualvor_gl_write32(0, 8, 100, 1);
                         while (zualvor_gl_read32(0, 8, (HSVC_TRIGGER_SLOT_OFFSET) / 4) != 4)
                             bsim::poll();
                         hsvc_remote_trigger_dispatch();
                         BOARD_REQUIRE(hsvc_trigger_array[0].changes == 1u); // 5 ^ 4
                         // A dispatch without a new word must leave the pending bit as it is,
                         // neither clearing it nor toggling it back.
                         hsvc_remote_trigger_dispatch();
                         BOARD_REQUIRE(hsvc_trigger_array[0].changes == 1u);
                         // The toggle changes the processor's own word; the local dispatch then
                         // puts it into its slots on the used links.
                         hsvc_trigger_toggle(0x80);
                         hsvc_local_trigger_dispatch();
                         // Keeps the board running long enough for the partner on link 2 to read
                         // both slots.
                         for (int i = 0; i < 20000; ++i)
                             bsim::poll();
                         return 0;
                     },
                     {Cable{0, up}, Cable{2, down}}));
    EXPECT_EQ(forwarded.load(), 4u);
    EXPECT_EQ(own.load(), 0x80u);
}

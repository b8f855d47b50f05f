/*
 * Checks direct interrupts between processors and the sub-interrupts multiplexed over them, with a
 * simulated cable on one link and, where needed, a script playing the partner. Each body sets up
 * the board and calls zualvor_ipi_init before using a link. Sub-interrupts travel as request words
 * compared with acknowledge words: a differing bit is new, taking it over makes the two equal, and
 * decoding then hands out the pending numbers one by one. Handlers record their numbers in
 * g_calls, so both the selection and the order can be checked.
 */
#include <gtest/gtest.h>

#include <vector>

#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_ipi.h"
#include "cpu.h"
#include "hwaccess.h"
#include "mp_fixture.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuvcm.h"

using mptest::Cable;
using mptest::run_with_cables;

namespace {
// Holds the numbers in calling order, which a plain counter could not show.
std::vector<int> g_calls;
void handler_3() {
    g_calls.push_back(3);
}
void handler_40() {
    g_calls.push_back(40);
}
void handler_5() {
    g_calls.push_back(5);
}
} // namespace

TEST(InterProcessorInterrupts, ConfigureReplacesTwoBitsAndReturnsThePreviousMode) {
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         BOARD_REQUIRE(zualvor_ipi_init() == 1);
                         BOARD_REQUIRE(zualvor_ipi_configure(1, 15, 2) == 0u);
                         // Each interrupt has a two-bit mode, and number 15 occupies the top two
                         // bits of this register: 2 * 15 = 30.
                         BOARD_REQUIRE((bsim::hw_read32(zualvor_ipi_regs(1) + 0x10) >> 30) == 2u);
                         // The return value is the mode set by the first call. Going from 2 to 1
                         // also needs the old bits cleared, as merely adding the new ones would
                         // give 3.
                         BOARD_REQUIRE(zualvor_ipi_configure(1, 15, 1) == 2u);
                         // Numbers without a register change nothing.
                         std::uint32_t before = bsim::hw_read32(zualvor_ipi_regs(1) + 0x10);
                         // Link 4 and interrupt 16 are each the first number past the valid range.
                         BOARD_REQUIRE(zualvor_ipi_configure(4, 1, 3) == 0u);
                         BOARD_REQUIRE(zualvor_ipi_configure(1, 16, 3) == 0u);
                         BOARD_REQUIRE(bsim::hw_read32(zualvor_ipi_regs(1) + 0x10) == before);
                         std::uint32_t mask = zualvor_ipi_mask_get(1);
                         // Enable, acknowledge and disable also ignore numbers outside 0 to 15.
                         zualvor_ipi_enable(1, 16);
                         zualvor_ipi_acknowledge(1, 16);
                         zualvor_ipi_disable(1, -1);
                         BOARD_REQUIRE(zualvor_ipi_mask_get(1) == mask);
                         zualvor_ipi_sint_interrupt(1, 32); // beyond the sender's 32
                         // Number 32 would be bit 0 of the second request word, so that word is
                         // checked for staying empty.
                         BOARD_REQUIRE(zualvor_ipi_sint_sender[1].request[1] == 0u);
                         // Nothing is checked after these two; they have to return without
                         // disturbing the run.
                         zualvor_ipi_interrupt(9, 3);
                         zualvor_ipi_interrupt(1, -4);
                         return 0;
                     },
                     {Cable{1, {}}}));
}

TEST(InterProcessorInterrupts, WithoutTheModuleInitRegistersNothing) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  // This body runs without a cable, so the module is absent: init answers 0 and
                  // leaves no entry in the module list.
                  mptest::board_setup();
                  BOARD_REQUIRE(zualvor_ipi_init() == 0);
                  BOARD_REQUIRE(vcm_module_find(4611, nullptr) == nullptr);
                  return 0;
              }));
}

TEST(InterProcessorInterrupts, ARequestRaisedTwiceBeforeItsTakeOverTogglesOnce) {
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         zualvor_ipi_init();
                         zualvor_ipi_sint_interrupt(0, 5);
                         // No partner has acknowledged the first request. A second toggle would
                         // bring bit 5 back to 0 and lose the interrupt, so the repeated call must
                         // leave the word at 0x20.
                         zualvor_ipi_sint_interrupt(0, 5);
                         BOARD_REQUIRE(zualvor_ipi_sint_sender[0].request[0] == 0x20u);
                         return 0;
                     },
                     {Cable{0, {}}}));
}

TEST(InterProcessorInterrupts, SubInterruptsDispatchInOrderAndAPendingOneIsNotTakenTwice) {
    // The partner raises sub-interrupts 3 and 40 (64 configured).
    mptest::Script partner = [](bsim::glink::CableEnd& far, const std::atomic<bool>&) {
        // Each request word carries 32 sub-interrupts: 3 is bit 3 of the first word, and 40 is bit
        // 40 - 32 = 8 of the second.
        far.write(8, 2000, 1u << 3);
        far.write(8, 2001, 1u << 8);
    };
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         zualvor_ipi_init();
                         // The limit has to be raised before the handlers are installed, because
                         // with the default of 32 the number 16 + 40 would be refused.
                         zualvor_ipi_sint_max_rcv_set(2, 64);
                         zualvor_ipi_install_handler(2, 16 + 3, handler_3);
                         zualvor_ipi_install_handler(2, 16 + 40, handler_40);
                         // Handler numbers below 16 belong to direct interrupts, so sub-interrupt
                         // n is installed as 16 + n. Number 5 is never raised, and its handler
                         // must stay silent.
                         zualvor_ipi_install_handler(2, 16 + 5, handler_5);
                         // The partner writes this word last, so once it arrives the first one is
                         // there too.
                         while (zualvor_gl_read32(2, 8, 2001) == 0)
                             bsim::poll();
                         zualvor_ipi_dispatcher_gl_2(13);
                         BOARD_REQUIRE((g_calls == std::vector<int>{3, 40}));
                         // Taken over: the acknowledge equals the request.
                         BOARD_REQUIRE(zualvor_ipi_sint_receiver[2].acknowledge[0] == 1u << 3);
                         // A bit still pending keeps its acknowledge on a second take-over.
                         zualvor_ipi_sint_receiver[2].state[0] |= 1u << 3;
                         zualvor_ipi_sint_acknowledge(2);
                         BOARD_REQUIRE(zualvor_ipi_sint_receiver[2].acknowledge[0] == 1u << 3);
                         // Decoding returns a pending number and removes it, so the next call
                         // finds nothing and answers -1.
                         BOARD_REQUIRE(zualvor_ipi_sint_decode(2) == 3);
                         BOARD_REQUIRE(zualvor_ipi_sint_decode(2) == -1);
                         return 0;
                     },
                     {Cable{2, partner}}));
}

TEST(InterProcessorInterrupts, InstallingBeyondTheConfiguredSubInterruptsIsError128) {
    // With the default of 32 sub-interrupts the valid numbers end at 47. These are the first one
    // past the end, a negative one and one far beyond.
    for (int n : {16 + 32, -1, 16 + 512}) {
        EXPECT_EQ(
            1, run_with_cables(
                   [n] {
                       mptest::board_setup();
                       zualvor_ipi_init();
                       // The error ends the program inside the install call, so its number and
                       // text are examined during exit. The function has to be registered first,
                       // and the result 1 alone would not tell which error occurred.
                       brt::atexit([] {
                           mptest::expect_at_exit(msg_last_error_number() == 128, "error 128");
                           mptest::expect_at_exit(
                               mptest::has_message(
                                   "zualvor_ipi_install_handler(): Interrupt number out of range"),
                               "its text");
                       });
                       zualvor_ipi_install_handler(0, n, handler_3);
                       return 0;
                   },
                   {Cable{0, {}}}))
            << n;
    }
}

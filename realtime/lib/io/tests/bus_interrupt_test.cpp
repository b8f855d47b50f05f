// Bus interrupts reach the processor: requests of the boards' interrupt
// controllers raise the bus lines, the common handler acknowledges and
// dispatches them, each request once.
#include <gtest/gtest.h>

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "kelbint.h"
#include "serial_fixture.h"

namespace {

using bsim::BoardStop;

int g_calls[4] = {};
void h0() {
    ++g_calls[0];
}
void h1() {
    ++g_calls[1];
}
void h2() {
    ++g_calls[2];
}
bsim::kelb::Icu* g_level_icu = nullptr;
// Clears its device's cause on the second call, as a handler that serves
// one of two pending causes per call would.
void h3() {
    if (++g_calls[3] == 2) {
        g_level_icu->set_input(2, false);
        bsim::kelb::icu_changed();
    }
}

// Drives one controller input as a board's device would: active until the
// processor has taken the request, as an 8259A needs it.
void raise(bsim::kelb::Icu& icu, int input) {
    icu.set_input(input, true);
    bsim::kelb::icu_changed();
}
void lower(bsim::kelb::Icu& icu, int input) {
    icu.set_input(input, false);
    bsim::kelb::icu_changed();
}

TEST(BusInterrupts, EachRequestReachesItsHandlerOnce) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            std::uint32_t a = sertest::serial_base(4), b = sertest::hil_base(6);
            install_kelb_int_vector(a, 0, h0);
            install_kelb_int_vector(a, 3, h1);
            install_kelb_int_vector(b, 5, h2);
            bsim::kelb::Icu& ia = p.serial_board(0)->icu();
            bsim::kelb::Icu& ib = p.board(0)->icu();
            BOARD_CHECK(ia.cascade() == 1 && ib.cascade() == 2); // two lines
            bsim::hw_write32(a + 0x38, 1); // the serial board routes by its line register
            for (int round = 1; round <= 3; ++round) {
                raise(ia, 0);
                bsim::poll();
                raise(ib, 5);
                raise(ia, 3);
                bsim::poll();
                bsim::poll();
                lower(ia, 0);
                lower(ia, 3);
                lower(ib, 5);
                BOARD_CHECK(g_calls[0] == round && g_calls[1] == round && g_calls[2] == round);
            }
            // Requests on both lines and two inputs of one controller while
            // interrupts are masked: each comes once when they are enabled.
            zualvor_set_interrupt_status(0);
            raise(ia, 0);
            raise(ia, 3);
            raise(ib, 5);
            bsim::poll();
            BOARD_CHECK(g_calls[0] == 3);
            zualvor_set_interrupt_status(bsim::MSR_EE);
            bsim::poll();
            bsim::poll();
            lower(ia, 0);
            lower(ia, 3);
            lower(ib, 5);
            bsim::poll();
            BOARD_CHECK(g_calls[0] == 4 && g_calls[1] == 4 && g_calls[2] == 4);
            return 0;
        },
        sertest::system_with({4}, {6}));
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
    EXPECT_FALSE(sertest::has_message(out, "No interrupt service routine installed"));
}

TEST(BusInterrupts, ARequestWithdrawnBeforeItsAcknowledgeReachesNoHandler) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            std::uint32_t a = sertest::serial_base(4);
            install_kelb_int_vector(a, 2, h3);
            bsim::hw_write32(a + 0x38, 1);
            bsim::kelb::Icu& ia = p.serial_board(0)->icu();
            g_level_icu = &ia;
            // level-triggered controller: the request follows the input
            ia.command(0x19);
            ia.data(4 * 8);
            ia.data(1);
            ia.data(0x09);
            ia.data(0xFB);
            zualvor_set_interrupt_status(0);
            ia.set_input(2, true);
            bsim::kelb::icu_changed();
            BOARD_CHECK(bsim::hw_read32(ZUALVOR_INT_FLAG_REG) & (1u << 3));
            ia.set_input(2, false);
            bsim::kelb::icu_changed();
            zualvor_set_interrupt_status(bsim::MSR_EE);
            bsim::poll();
            BOARD_CHECK(g_calls[3] == 0);
            // a level input still active after its end of interrupt comes
            // again, until the handler has cleared its cause
            raise(ia, 2);
            for (int i = 0; i < 5; ++i)
                bsim::poll();
            BOARD_CHECK(g_calls[3] == 2);
            return 0;
        },
        sertest::system_with({4}));
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
    EXPECT_FALSE(sertest::has_message(out, "No interrupt service routine installed"));
}

} // namespace

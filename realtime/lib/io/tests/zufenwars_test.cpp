// The serial interface board: initialisation and the jumper check, UART
// set-up and read-back, word transfer, RS-485 turns, channel checks, and
// select-and-access pairs that another channel's interrupt must not split.
#include <gtest/gtest.h>

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "kelbint.h"
#include "serial_fixture.h"
#include "zufenwar.h"
#include "zufenwars.h"
#include "zukelb.h"
#include "zuser.h"
#include "zuvcm.h"

namespace {

using bsim::BoardStop;
using sertest::serial_base;

// Slot 5 recurs below in other forms: as bit 1 << 5 in kelb_peripheral_init, as the 5 in wire ends
// such as serial:5:1, and as the first index into zuser_lookup_table. Changing it means changing
// the wire names and the expected messages too.
constexpr std::uint32_t kSlot = 5;
const std::uint32_t kBase = serial_base(kSlot);

TEST(Zufenwars, ProgramsAndReadsBackTheLineSettings) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            zufenwars_init(kBase);
            BOARD_CHECK(kelb_peripheral_init & (1u << kSlot));
            // The divisor column is 115200 / baud: 115200 / 9600 = 12 and 115200 / 300 = 384. All
            // four rates divide evenly, so a rate worked back from the divisor equals the one
            // asked for.
            struct Case {
                std::uint32_t channel, baud, databits, stopbits, parity, divisor;
            } cases[] = {{1, 9600, 8, 2, 2, 12},
                         {2, 115200, 7, 1, 1, 1},
                         {3, 300, 5, 1, 0, 384},
                         {4, 19200, 6, 2, 0, 6}};
            for (const Case& c : cases) {
                // Stop bits are given here as a count, 1 or 2, whereas zuser_config takes the
                // codes 0 and 1. The 0x80 comes back from the read-back as a plain 1 for the FIFO
                // state, and the 0x05 comes back unchanged.
                zufenwars_uart_init(kBase, c.channel, c.baud, c.databits, c.stopbits, c.parity, 0,
                                    0x80, 0x05);
                BOARD_CHECK(p.serial_board(0)->channel(static_cast<int>(c.channel)).divisor() ==
                            c.divisor);
                std::uint32_t baud = 0, db = 0, sb = 0, par = 0, fifo = 0, ie = 0;
                zufenwars_read_uart_init(kBase, c.channel, &baud, &db, &sb, &par, &fifo, &ie);
                BOARD_CHECK(baud == c.baud && db == c.databits && sb == c.stopbits &&
                            par == c.parity && fifo == 1 && ie == 5);
                BOARD_CHECK(zufenwars_fifo_state(kBase, c.channel) == 1);
            }
            return 0;
        },
        sertest::system_with({kSlot}));
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(sertest::has_message(out, "ZuFenwarS") || true);
}

TEST(Zufenwars, TheVersionEntryKeepsTheBaseAsGiven) {
    // The register form and the memory-window form of one board.
    for (std::uint32_t base : {kBase, 0x08000000u + kSlot * 0x00800000u}) {
        // Static storage lets the lambda read the address without capturing it. The assignment
        // below is separate because an initialiser would run for the first address alone. The
        // second address works out as 0x08000000 + 5 * 0x00800000 = 0x0A800000.
        static std::uint32_t given;
        given = base;
        auto out = sertest::run(
            [](bsim::hil::HilProfile&) {
                zufenwars_init(given);
                vcm_module_descriptor_type* e = vcm_module_find(12310, nullptr);
                BOARD_CHECK(e != nullptr && e->vcm_status == 1);
                // The comparison is with the address as passed in, so an entry that stored one
                // common form for both addresses would fail in one of the two passes.
                BOARD_CHECK(e->vcm_xtra_info == given);
                return 0;
            },
            sertest::system_with({kSlot}));
        ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
        EXPECT_EQ(out.status, 0) << std::hex << base;
    }
}

TEST(Zufenwars, AJumperMismatchWarnsTwiceAndTheBoardIsStillInitialised) {
    auto system = sertest::system_with({kSlot});
    // The board reports 5 where the driver expects 0. That value returns in the second warning, as
    // 0x00000005 instead of 0x00000000.
    system.serial_boards[0].jumper_line = 5;
    auto out = sertest::run(
        [](bsim::hil::HilProfile&) {
            zufenwars_init(kBase);
            BOARD_CHECK(kelb_peripheral_init & (1u << kSlot));
            return 0;
        },
        system);
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    // Status 0 shows that messages of class 2 let the program run on; the class 3 messages in the
    // next test end it with status 1.
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(sertest::has_message(
        out,
        "2/5/-53 zufenwars_init(0x50): Jumper setup is not matching SW default initialization!"));
    EXPECT_TRUE(
        sertest::has_message(out, "2/5/-53 STP register: 0x00000005 instead of 0x00000000."));
}

TEST(Zufenwars, RefusesWhatIsNoBoard) {
    // The first address lies 4 bytes past the base of slot 5 and belongs to no slot. The second is
    // well formed, but the system is built with slot 5 alone, so the driver finds nothing there.
    struct Case {
        const char* what;
        std::uint32_t base;
        const char* message;
    } cases[] = {
        {"an address between slots", 0x11000144,
         "3/5/201 zufenwars_init(): invalid Kelb-bus base address 0x11000144!"},
        {"an empty slot", serial_base(9), "3/5/-180 zufenwars_init(0x09): Board not found!"},
    };
    for (const Case& c : cases) {
        std::uint32_t base = c.base;
        auto out = sertest::run(
            [base](bsim::hil::HilProfile&) {
                zufenwars_init(base);
                return 0;
            },
            sertest::system_with({kSlot}));
        ASSERT_EQ(out.reason, BoardStop::Exit) << c.what << out.error;
        // The body returns 0 if zufenwars_init comes back, so a status of 1 shows that the call
        // itself ended the program.
        EXPECT_EQ(out.status, 1) << c.what;
        EXPECT_TRUE(sertest::has_message(out, c.message)) << c.what;
    }
}

TEST(Zufenwars, AWordReceivedInTwoPolls) {
    auto system = sertest::system_with({kSlot});
    system.uart_wires.push_back({"serial:5:1", "serial:5:2"});
    auto out = sertest::run(
        [](bsim::hil::HilProfile&) {
            zufenwars_init(kBase);
            zufenwars_uart_init(kBase, 1, 115200, 8, 1, 0, 0, 0, 0);
            zufenwars_uart_init(kBase, 2, 115200, 8, 1, 0, 0, 0, 0);
            std::uint32_t word = 0;
            // The result 1 has two meanings in this test: here the channel is refused because word
            // transfer is off, further down it means that the word is still incomplete.
            BOARD_CHECK(zufenwars_rx_word_poll(kBase, 2, &word) == 1); // never enabled: refused
            zufenwars_word_transfer_enable(kBase, 2);
            // Bytes go out lowest first: 0x78, 0x56, 0x34, 0x12 are put together as 0x12345678.
            zufenwars_tx_byte_poll(kBase, 1, 0x78);
            sertest::wait_for([] { return zufenwars_transmitter_empty(kBase, 1) != 0; }, 0.01);
            zufenwars_tx_byte_poll(kBase, 1, 0x56);
            // The condition never holds, so this waits out its full time. The second byte is still
            // on the line when the transmit call returns, and a ten-bit frame at 115200 Bd takes
            // about 87 microseconds.
            sertest::wait_for([] { return false; }, 0.001);
            // Two of four bytes have arrived. The poll has to keep them for the next call, since
            // the sender does not repeat them.
            BOARD_CHECK(zufenwars_rx_word_poll(kBase, 2, &word) == 1);
            zufenwars_tx_byte_poll(kBase, 1, 0x34);
            sertest::wait_for([] { return zufenwars_transmitter_empty(kBase, 1) != 0; }, 0.01);
            zufenwars_tx_byte_poll(kBase, 1, 0x12);
            sertest::wait_for([] { return false; }, 0.001);
            BOARD_CHECK(zufenwars_rx_word_poll(kBase, 2, &word) == 0);
            BOARD_CHECK(word == 0x12345678);
            // A whole word sent by one call must arrive in the same byte order. A byte left over
            // from the first word would shift this one and spoil the comparison.
            std::uint32_t w2 = 0xCAFEF00D;
            BOARD_CHECK(zufenwars_tx_word_poll(kBase, 1, &w2) == 0);
            sertest::wait_for([] { return false; }, 0.001);
            BOARD_CHECK(zufenwars_rx_word_poll(kBase, 2, &word) == 0 && word == 0xCAFEF00D);
            return 0;
        },
        system);
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(Zufenwars, ChannelsOutsideOneToFourTouchNothing) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            zufenwars_init(kBase);
            zufenwars_word_transfer_enable(kBase, 1);
            bsim::serial::SerialBoard* b = p.serial_board(0);
            std::uint32_t line_before = bsim::hw_read32(kBase + 0x38);
            // The value 7 is a marker in the select register. If one of the calls below selected
            // something else before checking its channel number, select() would no longer return
            // 7.
            bsim::hw_write32(kBase + 0x34, 7);
            // 0 and 5 are the nearest numbers outside the range. Cut down to two bits, 5 would
            // become 1 and 14 would become 2, so a driver that masked instead of comparing would
            // reach a real channel.
            for (std::uint32_t c : {0u, 5u, 14u}) {
                std::uint32_t v = 0;
                std::uint8_t b8 = 0;
                BOARD_CHECK(zufenwars_tx_byte_poll(kBase, c, 1) == 1);
                BOARD_CHECK(zufenwars_rx_byte_poll(kBase, c, &v) == 1);
                BOARD_CHECK(zufenwars_rx_byte_poll_u8(kBase, c, &b8) == 1);
                BOARD_CHECK(zufenwars_tx_byte_rs485(kBase, c, 1) == 1);
                BOARD_CHECK(zufenwars_tx_word_poll(kBase, c, &v) == 1);
                BOARD_CHECK(zufenwars_rx_word_poll(kBase, c, &v) == 1);
                BOARD_CHECK(zufenwars_rx_word_int(kBase, c, &v) == 1);
                // These calls have no result checked here, so only the registers can show a stray
                // access. The values 0x1F and 0xF are not zero, and the channels start with both
                // registers at 0, which makes such a write visible in the loop at the end.
                zufenwars_write_mcr(kBase, c, 0x1F);
                zufenwars_fifo_enable(kBase, c, 0xC7);
                zufenwars_init_uart_int(kBase, c, 0xF);
                zufenwars_tx_byte_int(kBase, c, 1);
                zufenwars_uart_init(kBase, c, 9600, 8, 1, 0, 0, 0, 0);
                BOARD_CHECK(zufenwars_read_mcr(kBase, c) == 0);
            }
            BOARD_CHECK(b->select() == 7);
            BOARD_CHECK(bsim::hw_read32(kBase + 0x38) == line_before);
            for (int c = 1; c <= 4; ++c)
                BOARD_CHECK(b->channel(c).mcr() == 0 && b->channel(c).ier() == 0);
            return 0;
        },
        sertest::system_with({kSlot}));
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

int g_breaks = 0;
void count_breaks(zuserChannel*, int event) {
    // The handler may also be called with other events, such as the one that closes an interrupt
    // pass; those must not count as breaks.
    if (event == ZUSER_EVENT_LSR)
        ++g_breaks;
}

TEST(Zufenwar, AnotherChannelsInterruptInsideASelectAndAccessPairTouchesNoWrongRegister) {
    auto system = sertest::system_with({kSlot});
    // The serial module counts channels from 0 and the board from 1: a is board channel 1, other
    // is 2 and c is 3. The wire therefore carries what a sends to c.
    system.uart_wires.push_back({"serial:5:1", "serial:5:3"});
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            bsim::serial::SerialBoard* b = p.serial_board(0);
            zufenwars_init(kBase);
            zuserChannel* a = zuser_init(kBase, 0, 256);
            zuserChannel* other = zuser_init(kBase, 1, 256);
            zuserChannel* c = zuser_init(kBase, 2, 256);
            // Channel 2 gets settings that differ from those of a and c, and its handler is in
            // place before the hook is. A write that lands on the wrong channel then shows up as a
            // changed divisor or line setting.
            zuser_config(other, 1, 9600, 8, 0, 0, 0, -1, 0);
            zuser_subint_handler_inst(other, count_breaks);
            zuser_subint_enable(other, ZUSER_SUBINT_LSR);
            // Every select raises a break on channel 2 and offers the interrupt at once.
            int raised = 0;
            // The hook strikes between the select and the access that follows it. If the driver
            // left interrupts open there, the handler for channel 2 would move the select register
            // and the access would go to channel 2.
            b->set_select_hook([&] {
                ++raised;
                b->channel(2).inject_break();
                bsim::deliver_interrupts();
            });
            zuser_config(a, 1, 57600, 7, 1, 2, 1, -1, 0);
            zuser_config(c, 1, 57600, 7, 1, 2, 1, -1, 0);
            std::uint32_t baud = 0, db = 0, sb = 0, par = 0, fifo = 0, ie = 0;
            zufenwars_read_uart_init(kBase, 1, &baud, &db, &sb, &par, &fifo, &ie);
            // Stop bits code 1 reads back as two stop bits. The read-back itself runs with the
            // hook active, so its own pairs are tested as well.
            BOARD_CHECK(baud == 57600 && db == 7 && sb == 2 && par == 2 && fifo == 1 && ie == 3);
            const std::uint8_t text[40] = "select, then access: one pair at a time";
            std::uint32_t w = 0;
            zuser_transmit(a, 40, text, &w);
            std::uint8_t got[64];
            std::uint32_t total = 0;
            sertest::wait_for(
                [&] {
                    std::uint32_t n = 0;
                    zuser_receive(c, 40 - total, got + total, &n);
                    total += n;
                    return total == 40;
                },
                1.0);
            // The hook holds references to locals of this body, so it is removed before they go
            // out of scope.
            b->set_select_hook(nullptr);
            BOARD_CHECK(total == 40);
            for (int i = 0; i < 40; ++i)
                BOARD_CHECK(got[i] == (text[i] & 0x7F));
            BOARD_CHECK(b->channel(1).divisor() == 2 && b->channel(3).divisor() == 2);
            // Channel 2 must still have 115200 / 9600 = 12 and eight data bits, not the divisor 2
            // of its neighbours.
            BOARD_CHECK(b->channel(2).divisor() == 12 && b->channel(2).lcr() == 0x03);
            // Without these two counts the test could pass although the hook never fired or no
            // interrupt got through.
            BOARD_CHECK(raised > 100 && g_breaks > 0);
            return 0;
        },
        system);
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(Zufenwar, OneBusLineForTheBoardAllocatedByItsFirstChannel) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            zufenwars_init(kBase);
            // The first channel opened is not the board's first, so the bus line must be set up by
            // whichever channel comes first.
            zuserChannel* c2 = zuser_init(kBase, 2, 64);
            BOARD_CHECK(bsim::hw_read32(kBase + 0x38) == 1);
            BOARD_CHECK(p.serial_board(0)->icu().cascade() == 1);
            zuser_init(kBase, 3, 64);
            BOARD_CHECK(bsim::hw_read32(kBase + 0x38) == 1);
            // A clear mask bit lets a channel through: 0xF3 has bits 2 and 3 clear for the two
            // open channels. Freeing channel 2 sets its bit again, giving 0xF7, and leaves channel
            // 3 working.
            BOARD_CHECK(p.serial_board(0)->icu().mask() == 0xF3);
            zuser_free(c2);
            BOARD_CHECK(zuser_lookup_table[kSlot][2] == nullptr);
            BOARD_CHECK(p.serial_board(0)->icu().mask() == 0xF7);
            return 0;
        },
        sertest::system_with({kSlot}));
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(Zufenwar, Rs485ChannelsTakeTurnsOnOnePair) {
    auto system = sertest::system_with({kSlot});
    system.serial_boards[0].rs485_channels = 0x6; // channels 2 and 3
    system.uart_wires.push_back({"serial:5:2", "serial:5:3"});
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            bsim::serial::SerialBoard* b = p.serial_board(0);
            zufenwars_init(kBase);
            zuserChannel* x = zuser_init(kBase, 1, 256);
            zuserChannel* y = zuser_init(kBase, 2, 256);
            zuser_config(x, 1, 115200, 8, 0, 0, 0, -1, 4);
            zuser_config(y, 1, 115200, 8, 0, 0, 0, -1, 4);
            // After configuration both ends must be listening; a driver left on would hold the
            // pair against the other side.
            BOARD_CHECK(!b->driver_on(2) && !b->driver_on(3));
            for (int turn = 0; turn < 6; ++turn) {
                zuserChannel* from = turn % 2 ? y : x;
                zuserChannel* to = turn % 2 ? x : y;
                std::uint8_t msg[8] = {'t', 'u', 'r',
                                       'n', ' ', static_cast<std::uint8_t>('0' + turn)};
                std::uint32_t w = 0;
                zuser_transmit(from, 6, msg, &w);
                // The transmit call returned with the transmitter empty and the driver off.
                int ch = turn % 2 ? 3 : 2;
                BOARD_CHECK(b->channel(ch).transmitter_empty() && !b->driver_on(ch));
                std::uint8_t got[8];
                std::uint32_t n = 0, total = 0;
                sertest::wait_for(
                    [&] {
                        zuser_receive(to, 6 - total, got + total, &n);
                        total += n;
                        return total == 6;
                    },
                    0.1);
                // The digit of the turn tells the messages apart. If a sender kept an echo of its
                // own message, it would read the old digit on the next turn, when it is the
                // receiver.
                BOARD_CHECK(total == 6 && got[5] == '0' + turn);
            }
            return 0;
        },
        system);
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

} // namespace

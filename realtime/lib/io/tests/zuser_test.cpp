// The generic serial module and its three back-ends on the simulated board:
// rates and divisors, parameter checks with their fatal messages, FIFO
// results, status reads and sub-interrupt events.
#include <gtest/gtest.h>

#include <vector>

#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "serial_fixture.h"
#include "zualvor_ser.h"
#include "zudorvel.h"
#include "zudorvel_ser.h"
#include "zufenwar.h"
#include "zufenwars.h"
#include "zukelb.h"
#include "zuser.h"

namespace {

using bsim::BoardStop;
using sertest::hil_base;
using sertest::serial_base;

// The two boards sit in different slots so that one simulated system can hold both next to the
// on-board UART. The slots fix the addresses in the expected messages: 0x11000140 for the serial
// board and 0x9000000 for the HIL board.
constexpr std::uint32_t kSerialSlot = 5;
constexpr std::uint32_t kHilSlot = 2;

bsim::hil::HilSystem both_boards() {
    return sertest::system_with({kSerialSlot}, {kHilSlot});
}

// The channel number counts for the serial board alone; the other two kinds open channel 0
// whatever is passed. A kind that is neither "onboard" nor "hil" is taken as the serial board.
zuserChannel* open(const char* kind, std::uint32_t channel = 0, std::uint32_t fifo = 256) {
    std::string k = kind;
    if (k == "onboard")
        return zuser_init(0, 0, fifo);
    if (k == "hil") {
        zudorvel_init(hil_base(kHilSlot));
        return zuser_init(hil_base(kHilSlot), 0, fifo);
    }
    // The board is initialised before its channel is opened, and again on each call, so a test
    // that opens several channels initialises the same board repeatedly.
    zufenwars_init(serial_base(kSerialSlot));
    return zuser_init(serial_base(kSerialSlot), channel, fifo);
}

TEST(ZuserConfig, RatesAreComputedBackFromTheDivisorOfEveryUart) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            // The divisor is a base rate over the wanted rate, rounded to the nearest whole
            // number, and the rate column is the base rate over that divisor. On-board: 921600 /
            // 100000 = 9.2, so 9, and 921600 / 9 = 102400. HIL board: 1000000 / 115200 = 8.7, so
            // 9, which gives 111111. Serial board: 115200 / 9600 = 12, or 921600 / 16 / 57600 = 1
            // once the clock is set.
            struct Case {
                const char* kind;
                std::uint32_t channel, mode, baud, clock, divisor, rate;
                bsim::uart::Uart16550* uart;
            } cases[] = {
                {"onboard", 0, 0, 115200, 0, 8, 115200, &p.onboard_uart()->uart()},
                {"onboard", 0, 0, 230400, 0, 4, 230400, &p.onboard_uart()->uart()},
                {"onboard", 0, 0, 100000, 0, 9, 102400, &p.onboard_uart()->uart()},
                {"onboard", 0, 0, 15, 0, 61440, 15, &p.onboard_uart()->uart()},
                {"hil", 0, 0, 115200, 0, 9, 111111, &p.board(0)->uart()},
                {"hil", 0, 2, 1000000, 0, 1, 1000000, &p.board(0)->uart()},
                {"hil", 0, 2, 115201, 0, 9, 111111, &p.board(0)->uart()},
                {"serial", 0, 0, 9600, 0, 12, 9600, &p.serial_board(0)->channel(1)},
                {"serial", 1, 0, 115200, 0, 1, 115200, &p.serial_board(0)->channel(2)},
                {"serial", 2, 2, 57600, 921600, 1, 57600, &p.serial_board(0)->channel(3)},
                {"serial", 3, 4, 300, 0, 384, 300, &p.serial_board(0)->channel(4)},
            };
            for (const Case& c : cases) {
                zuserChannel* ch = open(c.kind, c.channel);
                // The clock has to be set before the configuration, because zuser_config works out
                // the divisor from it. A 0 in the table keeps the default clock.
                if (c.clock != 0)
                    zuser_set(ch, 1, &c.clock);
                zuser_config(ch, 1, c.baud, 8, 0, 0, 2, -1, c.mode);
                // The channel record holds the rate the UART really runs at, which can differ from
                // the one asked for.
                BOARD_CHECK(ch->baudrate == c.rate);
                BOARD_CHECK(c.uart->divisor() == c.divisor);
                // 0x03 means eight data bits, one stop bit and no parity. It also shows that the
                // divisor latch bit, 0x80, is off again; left on, it would hide the data register.
                BOARD_CHECK(c.uart->lcr() == 0x03);
            }
            return 0;
        },
        both_boards());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

// Each case ends the program; its message is the case's expectation.
struct FatalCase {
    const char* what;
    // A plain function pointer is enough, since the bodies in the table capture nothing. What they
    // return matters only if the expected fatal error fails to appear.
    int (*body)();
    const char* message; // "class/submodule/number text" (this build's submodule is 29)
};

int config_onboard(std::uint32_t fifo_mode, std::uint32_t baud, std::uint32_t databits,
                   std::uint32_t stopbits, std::uint32_t parity, std::uint32_t trigger,
                   std::int32_t user, std::uint32_t mode, std::uint32_t fifo = 64) {
    // The FIFO size defaults to 64, which leaves 63 usable bytes, so 64 is the first value refused
    // as user trigger or FIFO mode.
    zuserChannel* ch = open("onboard", 0, fifo);
    zuser_config(ch, fifo_mode, baud, databits, stopbits, parity, trigger, user, mode);
    return 0;
}

// The cases spoil one setting at a time and keep the others valid, so the message can be tied to
// that setting. Limits are tried one step outside where possible: 230401 Bd is just above the
// highest accepted on-board rate, and 14 Bd needs 921600 / 14 = 65829, more than the 65535 the
// 16-bit latch holds.
const FatalCase kFatal[] = {
    {"fifo size 63", [] { return open("onboard", 0, 63) ? 0 : 0; },
     "3/29/612 zuser_init( 0x00, ch=0, Buffersize: Illegal"},
    {"channel 4 of a serial board", [] { return open("serial", 4) ? 0 : 0; },
     "3/0/508 MODULE ZuSER: Unknown error!"},
    {"no serial board in the slot", [] { return zuser_init(serial_base(9), 0, 64) ? 0 : 0; },
     "3/0/100 MODULE ZuSER: Unknown error!"},
    {"no channel record", [] { return zuser_config(nullptr, 1, 9600, 8, 0, 0, 0, -1, 0); },
     "3/29/601 zuser_config( 0x00, ch=-1, serCh: The UART channel wasn't initialized."},
    {"databits 9", [] { return config_onboard(1, 9600, 9, 0, 0, 0, -1, 0); },
     "3/29/603 zuser_config( 0x12000000, ch=0, databits: Use range 5..8 bits!"},
    {"stopbits code 2", [] { return config_onboard(1, 9600, 8, 2, 0, 0, -1, 0); },
     "3/29/604 zuser_config( 0x12000000, ch=0, stopbits: Illegal number (1-2 bits allowed)!"},
    {"UART trigger 4", [] { return config_onboard(1, 9600, 8, 0, 0, 4, -1, 0); },
     "3/29/606 zuser_config( 0x12000000, ch=0, trigger_level: Illegal UART trigger level!"},
    {"parity 5", [] { return config_onboard(1, 9600, 8, 0, 5, 0, -1, 0); },
     "3/29/605 zuser_config( 0x12000000, ch=0, parity: Illegal parity!"},
    {"mark parity on a serial board",
     [] {
         // Parity code 3 is refused here because of the board, not the code: the HIL board takes
         // it in the acceptance test below.
         zuser_config(open("serial"), 1, 9600, 8, 0, 3, 0, -1, 0);
         return 0;
     },
     "3/29/605 zuser_config( 0x11000140, ch=0, parity: Illegal parity!"},
    {"autoflow on a serial board",
     [] {
         zuser_config(open("serial", 1), 1, 9600, 8, 0, 0, 0, -1, 1);
         return 0;
     },
     "3/29/611 zuser_config( 0x11000140, ch=1, uart_mode: Autoflow is not supported!"},
    {"RS-422 on the on-board UART", [] { return config_onboard(1, 9600, 8, 0, 0, 0, -1, 2); },
     "3/29/609 zuser_config( 0x12000000, ch=0, uart_mode: Transceiver not supported!"},
    {"RS-485 on the HIL board",
     [] {
         zuser_config(open("hil"), 1, 9600, 8, 0, 0, 0, -1, 4);
         return 0;
     },
     "3/29/609 zuser_config( 0x9000000, ch=0, uart_mode: Transceiver not supported!"},
    {"user trigger -2", [] { return config_onboard(1, 9600, 8, 0, 0, 0, -2, 0); },
     "3/29/607 zuser_config( 0x12000000, ch=0, trigger_level: Illegal user trigger level!"},
    {"user trigger 64 of 64", [] { return config_onboard(1, 9600, 8, 0, 0, 0, 64, 0); },
     "3/29/607 zuser_config( 0x12000000, ch=0, trigger_level: Illegal user trigger level!"},
    {"user trigger 64 with fifo size 100 (63 usable)",
     [] { return config_onboard(1, 9600, 8, 0, 0, 0, 64, 0, 100); },
     "3/29/607 zuser_config( 0x12000000, ch=0, trigger_level: Illegal user trigger level!"},
    {"fifo mode 64 of 64", [] { return config_onboard(64, 9600, 8, 0, 0, 0, -1, 0); },
     "3/29/608 zuser_config( 0x12000000, ch=0, fifo_mode: Use range 0..(fifo_size - 1) bytes!"},
    {"on-board 230401 Bd", [] { return config_onboard(1, 230401, 8, 0, 0, 0, -1, 0); },
     "3/29/602 zuser_config( 0x12000000, ch=0, baudrate: Illegal !"},
    {"on-board 14 Bd: the divisor does not fit the latch",
     [] { return config_onboard(1, 14, 8, 0, 0, 0, -1, 0); },
     "3/29/602 zuser_config( 0x12000000, ch=0, baudrate: Illegal !"},
    {"HIL RS-232 115201 Bd",
     [] {
         // The limit of 115200 Bd belongs to mode 0. The same 115201 Bd is accepted on this board
         // in mode 2.
         zuser_config(open("hil"), 1, 115201, 8, 0, 0, 0, -1, 0);
         return 0;
     },
     "3/29/602 zuser_config( 0x9000000, ch=0, baudrate: Illegal !"},
    {"HIL 299 Bd",
     [] {
         // 1000000 / 299 is about 3344 and would fit the latch, so this refusal comes from a lower
         // limit on the rate itself.
         zuser_config(open("hil"), 1, 299, 8, 0, 0, 0, -1, 2);
         return 0;
     },
     "3/29/602 zuser_config( 0x9000000, ch=0, baudrate: Illegal !"},
    {"serial RS-422 57601 Bd at 921600 Hz",
     [] {
         zuserChannel* ch = open("serial", 2);
         // At 921600 Hz the fastest rate is 921600 / 16 = 57600 Bd, with divisor 1. One baud more
         // is refused, although the default clock allows 115200.
         std::uint32_t clock = 921600;
         zuser_set(ch, 1, &clock);
         zuser_config(ch, 1, 57601, 8, 0, 0, 0, -1, 2);
         return 0;
     },
     "3/29/602 zuser_config( 0x11000140, ch=2, baudrate: Illegal !"},
    {"serial 10 Bd after the clock was raised to 16 MHz",
     [] {
         zuserChannel* ch = open("serial", 3);
         // 16000000 / 16 / 10 = 100000 does not fit a 16-bit latch. With the default clock the
         // divisor would be 115200 / 10 = 11520, so the check has to use the clock set just
         // before.
         std::uint32_t clock = 16000000;
         zuser_set(ch, 1, &clock);
         zuser_config(ch, 1, 10, 8, 0, 0, 0, -1, 0);
         return 0;
     },
     "3/29/602 zuser_config( 0x11000140, ch=3, baudrate: Illegal !"},
};

TEST(ZuserConfig, EveryFatalErrorPostsItsTextAndEndsTheProgram) {
    for (const FatalCase& c : kFatal) {
        auto body = c.body;
        auto out =
            sertest::run([body](bsim::hil::HilProfile&) { return body() + 100; }, both_boards());
        ASSERT_EQ(out.reason, BoardStop::Exit) << c.what << ": " << out.error;
        EXPECT_EQ(out.status, 1) << c.what;
        EXPECT_TRUE(sertest::has_message(out, c.message)) << c.what;
    }
}

// No results are compared here. A refused setting would end the program with status 1, so reaching
// the final return is the proof.
TEST(ZuserConfig, AcceptsWhatEachBoardAllows) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile&) {
            zuser_config(open("hil"), 1, 9600, 8, 0, 3, 0, -1, 0);   // mark parity on the HIL board
            zuser_config(open("hil"), 1, 115201, 8, 0, 4, 0, -1, 2); // RS-422 above 115200
            // The largest values for a FIFO of 64 bytes: FIFO mode 63 and user trigger 63,
            // together with the highest UART trigger code, the highest parity code and the fewest
            // data bits.
            zuser_config(open("onboard", 0, 64), 63, 9600, 5, 1, 4, 3, 63, 1); // edges, autoflow
            zuserChannel* ch = open("serial", 1);
            std::uint32_t clock = 921600;
            zuser_set(ch, 1, &clock);
            // This is exactly the top rate for the clock set above, one baud below the matching
            // fatal case.
            zuser_config(ch, 1, 57600, 8, 0, 2, 0, -1, 2);
            // Size 100 gives 63 usable bytes, just as size 64 does, so 63 is the highest user
            // trigger here too.
            zuser_config(open("serial", 2, 100), 1, 9600, 8, 0, 0, 0, 63, 4);
            return 0;
        },
        both_boards());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

// Events the handler saw, with the receive FIFO level at each.
std::vector<int> g_events;
// Entry i belongs to entry i of g_events. The handler appends to both together, and clearing one
// alone would break the pairing.
std::vector<std::uint32_t> g_levels;
void record(zuserChannel* ch, int event) {
    g_events.push_back(event);
    // The level is taken inside the handler, so it is the one that caused the event and not what
    // has gathered by the time the test looks.
    g_levels.push_back(zuser_receive_fifo_level(ch));
}

// The on-board UART in loopback: what it sends it receives.
zuserChannel* loopback(std::int32_t user_trigger, std::uint32_t uart_trigger, std::uint32_t fifo) {
    zuserChannel* ch = open("onboard", 0, fifo);
    zuser_config(ch, 1, 115200, 8, 0, 0, uart_trigger, user_trigger, 0);
    // 0x10 is the loop bit of a 16550's modem control register. It is set after zuser_config, so
    // that nothing the configuration writes can switch it off again.
    zualvor_serial_register_write(ch, 5, 0x10);
    return ch;
}

int send(zuserChannel* ch, std::uint32_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(n);
    for (std::uint32_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    std::uint32_t written = 0;
    int rc = zuser_transmit(ch, n, bytes.data(), &written);
    // An empty software FIFO does not mean an empty line, because the UART may still hold up to 16
    // bytes. At ten bits each and 115200 Bd they need about 1.4 ms, which the 2 ms wait that
    // follows covers.
    sertest::wait_for([&] { return zuser_transmit_fifo_level(ch) == 0; }, 1.0);
    sertest::wait_for([] { return false; }, 0.002); // the last frames land
    return rc;
}

TEST(ZuserEvents, ReceiveEventAtTheUserTriggerLevel) {
    struct Case {
        std::int32_t user;
        std::uint32_t uart;
        // A user trigger of -1 leaves the choice to the UART's own level, where code 3 stands for
        // 14 bytes and code 1 for 4. User trigger 0 suppresses the receive event. With user
        // trigger 5 the UART code is 0, one byte, so the level climbs in single steps and meets 5
        // exactly.
        std::uint32_t first_level; // receive FIFO level at the first receive event; 0 none
    } cases[] = {{-1, 3, 14}, {0, 3, 0}, {5, 0, 5}, {-1, 1, 4}};
    for (const Case& c : cases) {
        auto out = sertest::run(
            [c](bsim::hil::HilProfile&) {
                zuserChannel* ch = loopback(c.user, c.uart, 256);
                zuser_subint_handler_inst(ch, record);
                zuser_subint_enable(ch, ZUSER_SUBINT_RX);
                // Twenty bytes go beyond the highest level in the table, 14, so a missing event
                // cannot be put down to too little data.
                send(ch, 20);
                // The search relies on the run starting with an empty event list, as the list is
                // not cleared between cases. A leftover receive event would spoil the case that
                // expects none.
                std::uint32_t first = 0;
                for (std::size_t i = 0; i < g_events.size(); ++i) {
                    if (g_events[i] == ZUSER_EVENT_RX) {
                        first = g_levels[i];
                        break;
                    }
                }
                // The handler only looks at the level and reads nothing, so all twenty bytes must
                // still be there.
                BOARD_CHECK(zuser_receive_fifo_level(ch) == 20);
                BOARD_CHECK(first == c.first_level);
                if (c.first_level != 0)
                    BOARD_CHECK(g_events.back() == ZUSER_EVENT_END);
                return 0;
            },
            both_boards());
        ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
        EXPECT_EQ(out.status, 0) << c.user << "/" << c.uart;
    }
}

TEST(ZuserReceive, EmptyOverflowAndTerminator) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile&) {
            zuserChannel* ch = loopback(-1, 0, 64);
            std::uint8_t buf[128];
            // Starting from 99 shows that the call writes the count itself when nothing was
            // received.
            std::uint32_t n = 99;
            BOARD_CHECK(zuser_receive(ch, sizeof buf, buf, &n) == ZUSER_NOTHING_RECEIVED);
            BOARD_CHECK(n == 0);
            // 70 bytes into 63: the oldest go, in blocks of fifo_mode (1) bytes
            send(ch, 40);
            send(ch, 30, 40);
            // The bytes sent are 0 to 69. With room for 63, the seven oldest, 0 to 6, are lost and
            // the first one read is 7. The overflow is reported by this read and no longer by the
            // next.
            BOARD_CHECK(zuser_receive(ch, 10, buf, &n) == ZUSER_FIFO_OVERFLOW);
            BOARD_CHECK(n == 10 && buf[0] == 7);
            BOARD_CHECK(zuser_receive(ch, 10, buf, &n) == 0);
            // 63 - 10 - 10 = 43 bytes are left; asking for more than that is no error.
            BOARD_CHECK(zuser_receive(ch, sizeof buf, buf, &n) == 0 && n == 43);
            const std::uint8_t line[5] = {'a', 'b', '\n', 'c', 'd'};
            std::uint32_t w = 0;
            zuser_transmit(ch, 5, line, &w);
            sertest::wait_for([&] { return zuser_receive_fifo_level(ch) == 5; }, 1.0);
            // The low byte of 0x10A is the newline, 0x0A. Reading stops after the terminator and
            // includes it, so "c" and "d" stay in the FIFO for a later call.
            BOARD_CHECK(zuser_receive_term(ch, sizeof buf, buf, &n, 0x10A) == 0);
            BOARD_CHECK(n == 3 && buf[2] == '\n');
            BOARD_CHECK(zuser_receive_fifo_level(ch) == 2);
            BOARD_CHECK(zuser_error_read(ch) == 0);
            return 0;
        },
        both_boards());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(ZuserStatus, SavedStatusFirstThenTheLiveRegister) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            zuserChannel* ch = loopback(-1, 0, 64);
            zuser_subint_handler_inst(ch, record);
            zuser_subint_enable(ch, ZUSER_SUBINT_LSR);
            BOARD_CHECK((ch->interrupt_mode & 4) != 0);
            p.onboard_uart()->uart().inject_overrun();
            sertest::wait_for([] { return !g_events.empty(); }, 0.1);
            // One overrun gives two events: the line status event and then the one that closes the
            // interrupt pass.
            BOARD_CHECK(g_events.size() == 2 && g_events[0] == ZUSER_EVENT_LSR &&
                        g_events[1] == ZUSER_EVENT_END);
            // The interrupt has already read the line status register, which clears the error in
            // the UART. The driver therefore hands out its saved copy first, with result 0, or the
            // overrun would be lost.
            BOARD_CHECK(zuser_status_read(ch, 1) == 0);
            BOARD_CHECK((ch->lineStatusReg & ZuSER_OVERRUN_ERR) != 0);
            // The saved copy is used up, so this call reads the UART itself and returns 4. The
            // overrun is gone and the empty transmit register shows.
            BOARD_CHECK(zuser_status_read(ch, 1) == 4);
            BOARD_CHECK((ch->lineStatusReg & ZuSER_OVERRUN_ERR) == 0);
            BOARD_CHECK((ch->lineStatusReg & ZuSER_THR_STATUS) != 0);
            std::uint32_t v = 0;
            BOARD_CHECK(zuser_io_status_read(ch, 4, &v) == 4 && (v & 0xC0) == 0xC0);
            BOARD_CHECK(zuser_status_read(ch, 0) == 4);
            return 0;
        },
        both_boards());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

// A scripted UART for the interrupt pass: identification codes in turn.
std::vector<std::uint8_t> g_iir;
std::size_t g_next = 0;
std::uint32_t g_sent = 0, g_received = 0;
// Once the list is used up it returns 0xC1, whose set lowest bit means that no interrupt is
// pending, so a pass cannot run on past the script.
std::uint8_t scripted_iir(zuserChannel*) {
    return g_next < g_iir.size() ? g_iir[g_next++] : 0xC1;
}
std::uint8_t scripted_lsr(zuserChannel*) {
    return 0x61;
}
std::uint8_t scripted_msr(zuserChannel*) {
    return 0x11;
}
std::uint32_t scripted_tx(zuserChannel*, std::uint32_t n, const std::uint8_t*) {
    g_sent += n;
    return n;
}
std::uint32_t scripted_rx(zuserChannel*, std::uint32_t n, std::uint8_t* buf) {
    // At most three bytes per call, which matches the user trigger of 3 that the test sets: one
    // read is enough to reach the level.
    std::uint32_t k = n < 3 ? n : 3;
    for (std::uint32_t i = 0; i < k; ++i)
        buf[i] = static_cast<std::uint8_t>(g_received++);
    return k;
}

TEST(ZuserEvents, TheInterruptPassHandlesEveryIdentificationCode) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile&) {
            zuserChannel* ch = open("onboard", 0, 64);
            zuser_config(ch, 1, 9600, 8, 0, 0, 0, 3, 0);
            // The real UART is kept quiet, since the pass is to see scripted registers only.
            // Enabling the sub-interrupts can still record an event, hence the second disable and
            // the clearing of the list before the pass starts.
            zuser_disable(ch);
            zuser_subint_handler_inst(ch, record);
            zuser_subint_enable(ch, 0x0F); // the real UART reports its empty transmitter
            zuser_disable(ch);
            g_events.clear();
            const zuser_backend_ops ops = {scripted_iir, scripted_lsr, scripted_msr, scripted_tx,
                                           scripted_rx};
            // modem, line, receive (3 bytes: level 3 reached), time-out (6),
            // transmitter empty with nothing to send, with 5 bytes to send,
            // then an undefined code ends the pass
            g_iir = {0xC0, 0xC6, 0xC4, 0xCC, 0xC2, 0xC2, 0xC8, 0xC4};
            zuser_interrupt_pass(ch, ops);
            // Seven codes are consumed: 0xC8 ends the pass, and the 0xC4 behind it must stay
            // unread.
            BOARD_CHECK(g_next == 7);
            // The receive FIFO holds 3 bytes after 0xC4 and 6 after 0xCC, so both report a receive
            // event. Nothing waits in the transmit FIFO for either 0xC2, so both report a transmit
            // event.
            std::vector<int> expected = {ZUSER_EVENT_MSR, ZUSER_EVENT_LSR, ZUSER_EVENT_RX,
                                         ZUSER_EVENT_RX,  ZUSER_EVENT_TX,  ZUSER_EVENT_TX,
                                         ZUSER_EVENT_END};
            BOARD_CHECK(g_events == expected);
            BOARD_CHECK(ch->msr == 0x11 && ch->lsr == 0x61 && ch->isr == 0xC8);
            // transmit bytes waiting: they leave, no event; masked events stay silent
            g_events.clear();
            const std::uint8_t five[5] = {1, 2, 3, 4, 5};
            // The bytes are written straight into the FIFO rather than through zuser_transmit, so
            // they wait there until the scripted pass takes them out.
            zufifo_write(ch->txFifo, 5, five);
            zuser_subint_disable(ch, ZUSER_SUBINT_LSR);
            g_iir = {0xC2, 0xC6, 0xC1};
            g_next = 0;
            zuser_interrupt_pass(ch, ops);
            // The closing event is missing too: a pass that has reported nothing does not announce
            // its end.
            BOARD_CHECK(g_sent == 5 && g_events.empty());
            return 0;
        },
        both_boards());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

TEST(ZudorvelSer, NoticesOfOneConfigurationInOrder) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile&) {
            zuserChannel* ch = open("hil");
            // Notices are switched on after the channel is opened, so that those wanted here come
            // from the configuration.
            kelb_peripheral_init |= KELB_NOTICES;
            zuser_config(ch, 1, 9600, 8, 0, 0, 0, -1, 0);
            return 0;
        },
        both_boards());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    std::vector<std::string> notices;
    // Messages from other functions may stand in between, so the list is narrowed to this function
    // before the order is compared.
    for (const std::string& m : out.messages()) {
        if (m.find("zudorvel_ser_init(") != std::string::npos)
            notices.push_back(m);
    }
    std::vector<std::string> expected = {
        "1/5/0 zudorvel_ser_init(0x20): tx_empty polling started.",
        "1/5/0 zudorvel_ser_init(0x20): tx_empty polling finished.",
        "1/5/0 zudorvel_ser_init(0x20): receiver read polling started.",
        "1/5/0 zudorvel_ser_init(0x20): receiver read polling finished.",
        "1/5/0 zudorvel_ser_init(0x20): serial communication interface initialized."};
    // Comparing whole lists also catches a missing, repeated or additional notice, which a search
    // for single texts would let pass.
    EXPECT_EQ(notices, expected);
}

} // namespace

// The 16550 model on its own: timing on the virtual clock, wires between
// UARTs with matching and mismatched settings, FIFOs, interrupt
// identification, line and modem status.
#include <gtest/gtest.h>

#include "cpu.h"
#include "devices/uart16550.h"

namespace {

using namespace bsim::uart;

// Programs divisor and line control as board code does.
void setup(Uart16550& u, std::uint16_t divisor, std::uint8_t lcr, std::uint8_t fcr = 0x07) {
    // Bit 7 of LCR turns registers 0 and 1 into the divisor latches, so it is set first and
    // cleared again by the final LCR value. The default FCR 0x07 turns the FIFOs on, empties both
    // and sets the receive trigger to one byte.
    u.write(LCR, 0x80);
    u.write(DLL, static_cast<std::uint8_t>(divisor));
    u.write(DLM, static_cast<std::uint8_t>(divisor >> 8));
    u.write(LCR, lcr);
    u.write(FCR, fcr);
}

std::uint64_t bits_cycles(double rate, int bits) {
    // The cast rounds down, so 1 is added to cover the whole time.
    return static_cast<std::uint64_t>(bits * double(bsim::bus_clock_hz()) / rate) + 1;
}

struct Pair {
    Uart16550 a{"a", 1843200}, b{"b", 1843200};
    std::uint64_t now = 0;
    Pair() { Uart16550::connect(a, b); }
    void run(std::uint64_t cycles) {
        // Both ends move in steps of 64 cycles, which keeps their clocks close together when
        // frames and modem lines cross. A run may overshoot by up to 63 cycles.
        for (std::uint64_t end = now + cycles; now < end;) {
            now += 64;
            a.advance(now);
            b.advance(now);
        }
    }
};

TEST(Uart16550, RateIsTheClockOverSixteenTimesTheDivisor) {
    struct Case {
        std::uint32_t clock;
        std::uint16_t divisor;
        double rate;
    } cases[] = {{1843200, 12, 9600},      {1843200, 1, 115200},   {14745600, 8, 115200},
                 {16000000, 9, 111111.11}, {16000000, 1, 1000000}, {1843200, 0, 0}};
    for (const Case& c : cases) {
        Uart16550 u("u", c.clock);
        setup(u, c.divisor, 0x03);
        EXPECT_NEAR(u.rate(), c.rate, 0.01) << c.clock << "/" << c.divisor;
        // 0x83 sets bit 7 again, so the next two reads return the divisor latches.
        u.write(LCR, 0x83);
        EXPECT_EQ(u.read(DLL), c.divisor & 0xFF);
        EXPECT_EQ(u.read(DLM), c.divisor >> 8);
    }
}

TEST(Uart16550, AFrameArrivesAfterItsTimeOnTheLine) {
    Pair p;
    setup(p.a, 1, 0x03);
    setup(p.b, 1, 0x03);
    p.a.write(THR, 0x5A);
    EXPECT_FALSE(p.a.read(LSR) & LSR_TEMT);
    // A frame of 8 data bits without parity takes 10 bit times: it must be missing after 9 and
    // present after 11.
    p.run(bits_cycles(115200, 9));
    EXPECT_FALSE(p.b.read(LSR) & LSR_DR) << "the stop bit has not left yet";
    p.run(bits_cycles(115200, 2));
    EXPECT_EQ(p.b.read(LSR) & (LSR_DR | LSR_PE | LSR_FE), LSR_DR);
    EXPECT_EQ(p.b.read(RBR), 0x5A);
    EXPECT_TRUE(p.a.read(LSR) & LSR_TEMT);
}

// Two bytes back to back matter where the receiver looks beyond the sender's frame. With 7 bits
// sent and 8 expected, the receiver checks its stop bit at position 9, where the second frame's
// start bit is 0, hence the framing error.
TEST(Uart16550, MismatchedEndsSeeFramingOrParityErrors) {
    struct Case {
        const char* what;
        std::uint16_t tx_div;
        std::uint8_t tx_lcr;
        std::uint16_t rx_div;
        std::uint8_t rx_lcr;
        std::uint8_t data;
        int count; // bytes sent back to back
        std::uint8_t errors;
        bool data_intact;
    } cases[] = {
        {"same settings", 12, 0x03, 12, 0x03, 0xA5, 2, 0, true},
        {"3 % apart, within tolerance", 16, 0x03, 0, 0, 0xA5, 2, 0, true},
        {"one and a half times the rate", 8, 0x03, 12, 0x03, 0xA5, 2, LSR_FE, false},
        {"half the rate", 24, 0x03, 12, 0x03, 0xA5, 2, LSR_FE, false},
        {"even parity expected, none sent", 12, 0x03, 12, 0x1B, 0x03, 1, LSR_PE, true},
        {"odd parity against even", 12, 0x0B, 12, 0x1B, 0x03, 1, LSR_PE, true},
        {"7 data bits sent, 8 expected", 12, 0x02, 12, 0x03, 0x11, 2, LSR_FE, false},
    };
    for (const Case& c : cases) {
        Pair p;
        // 3 % apart: 16 MHz / (16 x 9) = 111111 Bd against 115200 Bd
        Uart16550 fast("fast", 1843200), slow("slow", 16000000);
        Uart16550* tx = &p.a;
        Uart16550* rx = &p.b;
        // A receive divisor of 0 marks the case that needs two different clocks. The slow end
        // sends at 111111 Bd, the fast one receives at 115200 Bd, and both use the sender's line
        // control.
        if (c.rx_div == 0) {
            Uart16550::connect(fast, slow);
            tx = &slow;
            rx = &fast;
            setup(slow, 9, c.tx_lcr);
            setup(fast, 1, c.tx_lcr);
        } else {
            setup(p.a, c.tx_div, c.tx_lcr);
            setup(p.b, c.rx_div, c.rx_lcr);
        }
        // The parity cases send one byte. 0x03 has two ones, so even parity expects 0 but finds 1,
        // either a stop bit or an odd parity bit. Where no parity is sent, a second frame's start
        // bit would fall on the receiver's stop bit and add a framing error.
        for (int i = 0; i < c.count; ++i)
            tx->write(THR, c.data);
        std::uint64_t now = 0;
        for (int i = 0; i < 20000; ++i) {
            now += 64;
            tx->advance(now);
            rx->advance(now);
        }
        // Reading LSR clears the error bits, so one read is kept for both checks.
        std::uint8_t lsr = rx->read(LSR);
        EXPECT_TRUE(lsr & LSR_DR) << c.what;
        EXPECT_EQ(lsr & (LSR_PE | LSR_FE), c.errors) << c.what;
        if (c.data_intact) {
            EXPECT_EQ(rx->read(RBR), c.data) << c.what;
        }
    }
}

TEST(Uart16550, AnRs485TransmitterWithItsDriverOffSendsNothing) {
    Pair p;
    bool driver = false;
    p.a.set_driver_check([&] { return driver; });
    setup(p.a, 12, 0x03);
    setup(p.b, 12, 0x03);
    p.a.write(THR, 1);
    // The dropped frame still takes its time on the line, because the driver check comes only when
    // the frame ends.
    p.run(bits_cycles(9600, 12));
    EXPECT_FALSE(p.b.read(LSR) & LSR_DR);
    EXPECT_EQ(p.a.frames_dropped(), 1u);
    driver = true;
    p.a.write(THR, 2);
    p.run(bits_cycles(9600, 12));
    EXPECT_EQ(p.b.read(RBR), 2);
}

TEST(Uart16550, LoopbackKeepsFramesAndModemLinesInside) {
    Pair p;
    setup(p.a, 12, 0x03);
    setup(p.b, 12, 0x03);
    p.a.write(MCR, MCR_LOOP | MCR_RTS | MCR_OUT2);
    // Loopback feeds RTS to CTS and OUT2 to DCD; the mask 0xF0 leaves out the change bits.
    EXPECT_EQ(p.a.read(MSR) & 0xF0, MSR_CTS | MSR_DCD);
    EXPECT_EQ(p.b.read(MSR) & MSR_CTS, 0) << "outputs stay inactive in loopback";
    p.a.write(THR, 0x42);
    p.run(bits_cycles(9600, 12));
    EXPECT_EQ(p.a.read(RBR), 0x42);
    EXPECT_FALSE(p.b.read(LSR) & LSR_DR);
}

TEST(Uart16550, ReceiveInterruptAtTheTriggerLevelAndTimeOutBelowIt) {
    const int levels[4] = {1, 4, 8, 14};
    for (int t = 0; t < 4; ++t) {
        Pair p;
        setup(p.a, 1, 0x03);
        setup(p.b, 1, 0x03, static_cast<std::uint8_t>(t << 6 | 0x07));
        p.b.write(IER, 0x01);
        // Level 1 gets its one byte, the others one byte less than their level, so that there only
        // the time-out can raise the interrupt.
        for (int i = 0; i < (levels[t] == 1 ? 1 : levels[t] - 1); ++i)
            p.a.write(THR, static_cast<std::uint8_t>(i));
        // At level 4, three bytes end after 30 bit times, so the line has been idle for 15 of the
        // 45, short of the 40 (four characters) that the time-out needs.
        p.run(bits_cycles(115200, 10 * levels[t] + 5));
        EXPECT_EQ(p.b.read(IIR), levels[t] == 1 ? 0xC4 : 0xC1) << "below level " << levels[t];
        if (levels[t] > 1) {
            p.run(bits_cycles(115200, 41));
            EXPECT_EQ(p.b.read(IIR), 0xCC) << "character time-out at level " << levels[t];
            p.b.read(RBR);
            EXPECT_EQ(p.b.read(IIR), 0xC1) << "reading clears the time-out";
            // One byte was read, so two more bring the FIFO from level - 2 up to the level.
            p.a.write(THR, 0xEE);
            p.a.write(THR, 0xEE);
            p.run(bits_cycles(115200, 25));
            EXPECT_EQ(p.b.read(IIR), 0xC4) << "level " << levels[t] << " reached";
        }
    }
}

TEST(Uart16550, LineStatusShowsOverrunBreakAndClearsOnRead) {
    Pair p;
    setup(p.a, 1, 0x03);
    setup(p.b, 1, 0x03);
    p.b.write(IER, 0x04);
    // Each byte gets 11 bit times to leave, so the sending side loses nothing and the 17th byte
    // finds the receive FIFO full.
    for (int i = 0; i < 17; ++i) {
        p.a.write(THR, static_cast<std::uint8_t>(i));
        p.run(bits_cycles(115200, 11));
    }
    EXPECT_EQ(p.b.read(IIR), 0xC6);
    EXPECT_EQ(p.b.read(LSR) & (LSR_OE | LSR_DR), LSR_OE | LSR_DR);
    EXPECT_EQ(p.b.read(LSR) & LSR_OE, 0);
    EXPECT_EQ(p.b.read(IIR), 0xC1);
    // The FIFO is emptied first because a character's errors show in LSR only once it is at the
    // front.
    p.b.write(FCR, 0x07);
    p.b.inject_break();
    std::uint8_t lsr = p.b.read(LSR);
    EXPECT_EQ(lsr & (LSR_BI | LSR_FE | LSR_DR | LSR_FIFOERR),
              LSR_BI | LSR_FE | LSR_DR | LSR_FIFOERR);
    EXPECT_EQ(p.b.read(RBR), 0);
    p.b.inject_overrun();
    EXPECT_EQ(p.b.read(LSR) & LSR_OE, LSR_OE);
}

TEST(Uart16550, TransmitterEmptyInterruptIsClearedByReadingIdentification) {
    Uart16550 u("u", 1843200);
    setup(u, 12, 0x03);
    EXPECT_FALSE(u.interrupt());
    u.write(IER, 0x02);
    EXPECT_TRUE(u.interrupt());
    // Reading IIR returns the identification that it clears: 0xC2 once, then 0xC1 for nothing
    // pending.
    EXPECT_EQ(u.read(IIR), 0xC2);
    EXPECT_FALSE(u.interrupt());
    EXPECT_EQ(u.read(IIR), 0xC1);
}

TEST(Uart16550, ModemLinesCrossTheWireAndRaiseModemStatus) {
    Pair p;
    setup(p.a, 12, 0x03);
    setup(p.b, 12, 0x03);
    p.b.write(IER, 0x08);
    p.a.write(MCR, MCR_RTS | MCR_DTR);
    EXPECT_EQ(p.b.read(IIR), 0xC0);
    // 0x0B holds the change bits of CTS, DSR and DCD, which the first read clears.
    EXPECT_EQ(p.b.read(MSR), MSR_CTS | MSR_DSR | MSR_DCD | 0x0B);
    EXPECT_EQ(p.b.read(MSR), MSR_CTS | MSR_DSR | MSR_DCD);
    // The ring indicator sets its change bit only as it goes off, so it is switched on and then
    // off.
    p.b.set_modem_inputs(MSR_RI);
    p.b.set_modem_inputs(0);
    EXPECT_EQ(p.b.read(MSR) & 0x04, 0x04) << "trailing edge of the ring indicator";
}

TEST(Uart16550, AutomaticFlowControlHoldsTheTransmitterWhileCtsIsOff) {
    Pair p;
    setup(p.a, 1, 0x03);
    setup(p.b, 1, 0x03, 0x07); // receive trigger 1
    p.a.write(MCR, MCR_AFE | MCR_RTS);
    p.b.write(MCR, MCR_AFE | MCR_RTS);
    p.a.write(THR, 1);
    p.a.write(THR, 2);
    p.run(bits_cycles(115200, 40));
    EXPECT_EQ(p.b.rx_count(), 1u) << "the receiver's RTS dropped at its trigger level";
    EXPECT_EQ(p.b.read(RBR), 1);
    // Reading emptied b's FIFO, so its RTS came back and released the byte that a was holding.
    p.run(bits_cycles(115200, 25));
    EXPECT_EQ(p.b.read(RBR), 2);
}

} // namespace

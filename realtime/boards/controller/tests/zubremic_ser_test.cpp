// The controller board's UART driver against the shared 16550 model: divisors,
// the resumable polled send, the software FIFO of the acknowledge, trigger
// levels, and the mended loops (bounded receive, a full software FIFO, sends
// with the FIFOs off).
#include <gtest/gtest.h>

#include <cstring>

#include "bremic/bremic_boot.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "hwaccess.h"
#include "zubremic_int.h"
#include "zubremic_ser.h"

namespace {

using bremic_test::in_board;

// The model is looked up through the active profile on every call, so no test holds on to the UART
// of an earlier board run. The tests therefore call this only inside their in_board bodies.
bsim::uart::Uart16550& uart() {
    return bsim::bremic::active_bremic_profile()->uart()->uart();
}

// This waits on the driver's own ready answer, with bsim::poll() in the loop to let the simulated
// board move on. It says that the next block may be written; tests that count frames also wait for
// the model's transmitter_empty().
void wait_empty() {
    while (zubremic_serial_transmitter_empty() != ZUBREMIC_SER_TX_READY)
        bsim::poll();
}

TEST(ZubremicSerial, Divisors) {
    // The pairs fit a 16 MHz input clock divided by 16 times the baud rate and rounded to nearest:
    // 115200 gives 8.68 and so 9, where cutting off would give 8; 19200 gives 52.08 and so 52.
    struct Case {
        std::uint32_t baud;
        std::uint16_t divisor;
    } cases[] = {{19200, 52}, {115200, 9}, {9600, 104}, {1000000, 1}};
    for (const Case& c : cases) {
        // The body lambda captures nothing, so it can only reach the case through an object of
        // static storage.
        static Case current;
        current = c;
        EXPECT_EQ(in_board([] {
                      zubremic_serial_init(current.baud, 8, 1, 0, 0, 14, 0, 0);
                      return uart().divisor();
                  }),
                  c.divisor)
            << c.baud;
    }
}

TEST(ZubremicSerial, FrameFormatAndBoardBits) {
    EXPECT_EQ(in_board([] {
                  // The register is preset so that a plain overwrite would show: 0x0016 must
                  // become 0x0014, with bit 0x0002 cleared and bits 0x0004 and 0x0010 kept.
                  bsim::hw_write16(ZUBREMIC_SLAVE_CTRL_REG, 0x0016);
                  zubremic_serial_init(9600, 7, 1, 2, 1, 0, 1, 0x1F);
                  if (uart().lcr() != (0x02 | 0x04 | 0x08 | 0x10))
                      return 1; // 7 bits, two stop bits, even parity, latch closed
                  if (bsim::hw_read16(ZUBREMIC_SLAVE_CTRL_REG) != 0x0014)
                      return 2;
                  if (!(bsim::hw_read16(ZUBREMIC_IO_INC_INDEX_REG) & 0x0010))
                      return 3;
                  // The 0x1F passed as the last argument arrives as 0x0F, as the 16550 has four
                  // interrupt enable bits. The trigger level 0 leaves the FIFOs off.
                  if (uart().mcr() != 0x22 || uart().ier() != 0x0F || uart().fifo_enabled())
                      return 4;
                  zubremic_serial_autoflow_enable();
                  if (uart().mcr() != 0x23)
                      return 5;
                  // Disabling clears the whole modem control register, including the 0x22 that the
                  // initialisation had set, and not just the bit added by the enable call.
                  zubremic_serial_autoflow_disable();
                  return uart().mcr() == 0 ? 0 : 6;
              }),
              0);
}

TEST(ZubremicSerial, PolledSendOfFortyBytesResumes) {
    EXPECT_EQ(in_board([] {
                  zubremic_serial_init(19200, 8, 1, 0, 0, 14, 0, 0);
                  std::uint8_t data[40];
                  for (int i = 0; i < 40; ++i)
                      data[i] = static_cast<std::uint8_t>('A' + i % 26);
                  // The result is the number of bytes still to go. Each call gets the same pointer
                  // and the full length, and the driver remembers its place: 40 - 16 = 24, 24 - 16
                  // = 8, then the last 8 leave 0.
                  if (zubremic_serial_pollmode_send(data, 40) != 24)
                      return 1;
                  // The expected counts assume that all 16 FIFO places are free again before the
                  // next call.
                  wait_empty();
                  if (zubremic_serial_pollmode_send(data, 40) != 8)
                      return 2;
                  wait_empty();
                  if (zubremic_serial_pollmode_send(data, 40) != 0)
                      return 3;
                  wait_empty();
                  // The frames are counted only once the model's transmitter is empty, or those
                  // still on their way out would be missed.
                  while (!uart().transmitter_empty())
                      bsim::poll();
                  if (uart().frames_sent() != 40)
                      return 4;
                  if (zubremic_serial_pollmode_send(data, 0) != 0 || uart().frames_sent() != 40)
                      return 5; // nothing to send writes nothing
                  return 0;
              }),
              0);
}

TEST(ZubremicSerial, InterruptSendStepsSixteenBytes) {
    EXPECT_EQ(in_board([] {
                  // The interrupt enables stay 0 here; the body calls the send routine itself,
                  // once per emptied transmitter, in the place of an interrupt handler.
                  zubremic_serial_init(115200, 8, 1, 0, 0, 14, 0, 0);
                  std::uint8_t data[35] = {};
                  // Bytes left after each step of at most 16: 35 - 16 = 19, 19 - 16 = 3, then 0.
                  const std::uint16_t want[] = {19, 3, 0};
                  for (std::uint16_t w : want) {
                      wait_empty();
                      if (zubremic_serial_intmode_send(data, 35) != w)
                          return 1;
                  }
                  while (!uart().transmitter_empty())
                      bsim::poll();
                  return uart().frames_sent() == 35 ? 0 : 2;
              }),
              0);
}

TEST(ZubremicSerial, SoftwareFifoOfTheAcknowledge) {
    EXPECT_EQ(in_board([] {
                  zubremic_serial_init(115200, 8, 1, 0, 0, 1, 0, 0x01);
                  // -256 means that the FIFO is empty. It lies outside the range of a signed byte,
                  // so it cannot be confused with received data such as 0xFF, which reads as -1.
                  if (zubremic_serial_fifo_byte_get() != -256)
                      return 1;
                  uart().queue_input(0xFF);
                  uart().queue_input(0x41);
                  while (uart().input_waiting() != 0 || zubremic_serial_data_ready() == 0)
                      bsim::poll();
                  // Data is ready as soon as one byte is in. The extra polls give the second one
                  // time to arrive, because a single acknowledge has to fetch both.
                  for (int i = 0; i < 200; ++i)
                      bsim::poll();
                  // 4 is the 16550's identification for received data and 12 the one for a
                  // character timeout; which of them shows depends on the timing, so both pass.
                  int id = zubremic_serial_acknowledge();
                  if (id != 4 && id != 12)
                      return 2;
                  if (zubremic_serial_fifo_byte_get() != -1)
                      return 3; // 0xFF comes back as a signed byte
                  if (zubremic_serial_fifo_byte_get() != 0x41)
                      return 4;
                  return zubremic_serial_fifo_byte_get() == -256 ? 0 : 5;
              }),
              0);
}

TEST(ZubremicSerial, FullSoftwareFifoDropsTheNewByte) {
    EXPECT_EQ(in_board([] {
                  zubremic_serial_init(115200, 8, 1, 0, 0, 1, 0, 0x01);
                  for (int i = 0; i < 40; ++i)
                      uart().queue_input(static_cast<std::uint8_t>(i));
                  // Every ready byte is moved on at once, so the hardware FIFO is kept drained.
                  // Nothing is taken out of the software FIFO meanwhile, which makes it the one
                  // that fills up.
                  while (uart().input_waiting() != 0 || zubremic_serial_data_ready()) {
                      if (zubremic_serial_data_ready())
                          zubremic_serial_acknowledge();
                      bsim::poll();
                  }
                  // Of the values 0 to 39, 0 to 30 must come back and 31 to 39 are lost. The
                  // failure codes 1 to 31 tell which place was wrong, and 99 stands for a byte too
                  // many.
                  for (int i = 0; i < 31; ++i) {
                      if (zubremic_serial_fifo_byte_get() != i)
                          return 1 + i; // the 31 oldest bytes stay in order
                  }
                  return zubremic_serial_fifo_byte_get() == -256 ? 0 : 99;
              }),
              0);
}

TEST(ZubremicSerial, ReceiveTakesAtMostSixteenBytes) {
    EXPECT_EQ(in_board([] {
                  zubremic_serial_init(115200, 8, 1, 0, 0, 14, 0, 0);
                  std::uint8_t buffer[20];
                  // 0xEE marks untouched places; the queued values 0 to 39 never match it, so a
                  // write beyond the first 16 bytes shows.
                  std::memset(buffer, 0xEE, sizeof buffer);
                  // The 99 proves that the driver itself stores a count of 0 when nothing has come
                  // in.
                  std::uint16_t n = 99;
                  if (zubremic_serial_pollmode_receive(buffer, &n) != 1 || n != 0)
                      return 1;
                  for (int i = 0; i < 40; ++i)
                      uart().queue_input(static_cast<std::uint8_t>(i));
                  // The polls run without reading, so that input piles up beyond what one call may
                  // take.
                  for (int i = 0; i < 20000; ++i)
                      bsim::poll();
                  if (zubremic_serial_pollmode_receive(buffer, &n) != 0 || n == 0 || n > 16)
                      return 2;
                  for (int i = 16; i < 20; ++i) {
                      if (buffer[i] != 0xEE)
                          return 3;
                  }
                  for (int i = 0; i < 20000; ++i)
                      bsim::poll();
                  zubremic_serial_intmode_receive(buffer, &n);
                  return n >= 1 && n <= 16 && buffer[16] == 0xEE ? 0 : 4;
              }),
              0);
}

TEST(ZubremicSerial, SendsWithTheFifosOffLoseNoByte) {
    EXPECT_EQ(in_board([] {
                  zubremic_serial_init(115200, 8, 1, 0, 0, 0, 0, 0);
                  if (zubremic_serial_fifo_state() != 0)
                      return 1;
                  std::uint8_t data[20];
                  for (int i = 0; i < 20; ++i)
                      data[i] = static_cast<std::uint8_t>(i);
                  // Counts the calls that came back with bytes left over. With one transmit place,
                  // a sender that pushed all 20 bytes at once would finish in the first call and
                  // leave this at 0.
                  int calls = 0;
                  while (zubremic_serial_pollmode_send(data, 20) != 0) {
                      ++calls;
                      bsim::poll();
                  }
                  if (calls == 0)
                      return 2; // the one-byte register held the sender back
                  // With the FIFOs off each step may send one byte, so 20 steps are needed for 20
                  // bytes. Together with the polled send that makes the 40 frames checked below.
                  for (int step = 0; step < 20; ++step) {
                      wait_empty();
                      zubremic_serial_intmode_send(data, 20);
                  }
                  while (!uart().transmitter_empty())
                      bsim::poll();
                  return uart().frames_sent() == 40 ? 0 : 3;
              }),
              0);
}

TEST(ZubremicSerial, TriggerLevels) {
    struct Case {
        std::uint16_t level;
        std::uint16_t fcr;
    } cases[] = {{0, 0x07}, {1, 0x07}, {2, 0x47},  {3, 0x47}, {5, 0x87},
                 {8, 0x87}, {9, 0xC7}, {14, 0xC7}, {16, 0xC7}};
    // The 7 adds the FIFO enable and both reset bits. The 16550 knows the levels 1, 4, 8 and 14,
    // and the table rounds up to the next one: 2 becomes 4 (0x47), 5 becomes 8 (0x87), 9 becomes
    // 14 (0xC7). 16 stays at 14.
    for (const Case& c : cases)
        EXPECT_EQ(zubremic_ser_trigger_level[c.level] | 7u, c.fcr) << c.level;
    EXPECT_EQ(in_board([] {
                  zubremic_serial_init(115200, 8, 1, 0, 0, 3, 0, 0);
                  if (zubremic_serial_fifo_state() != 1)
                      return 1;
                  zubremic_serial_fifo_disable();
                  if (zubremic_serial_fifo_state() != 0)
                      return 2;
                  zubremic_serial_fifo_enable(16);
                  return zubremic_serial_fifo_state() == 1 ? 0 : 3;
              }),
              0);
}

} // namespace

// The HIL board's CAN driver at run time against the simulated CAN slave:
// the words of every message operation, replies decoded by their inform
// bits, time stamps and delta times, services, processed-services, the
// slave's error words, its data memory, the buffer warning and clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "alvor/zualvor_int.h"
#include "candorvel.h"
#include "candorvel_2.h"
#include "candorvel_ch.h"
#include "candorvel_data.h"
#include "candorvel_int.h"
#include "candorvel_msg.h"
#include "candorvel_srv.h"
#include "cpu.h"
#include "runtime.h"
#include "system_fixture.h"
#include "zudorvel.h"
#include "zulist.h"
#include "zumcom.h"

namespace {
constexpr std::uint32_t kSlot = 3;
// Slot n begins at 0x08000000 plus n times 0x00800000, so slot 3 gives 0x09800000. The driver
// calls take this base while its tables are indexed by the slot number, so the two constants have
// to name the same board.
constexpr std::uint32_t kBase = 0x08000000 + kSlot * 0x00800000;
// One count of the slave's clock in seconds, at 3 MHz. Expected time stamps are built from this
// double, while the driver's own tick is single precision, hence the tolerances in the comparisons
// below.
constexpr double kTick = 1.0 / 3000000.0;

// Registered as an exit handler by start_board. It stays silent when the board program ends with
// status 0, so the log gets the last message just for a failed run.
void print_last_message() {
    if (brt::exit_status() != 0)
        std::fprintf(stderr, "board program ended: %s\n", systest::last_message().c_str());
}

std::uint64_t g_started = 0; // virtual time of the slave's counter set to 0

// Brings up one board in the order the driver needs: the base initialisation first, then the CAN
// part. The cycle count is taken directly afterwards, so that now_seconds and the slave's time
// stamps share a zero point.
void start_board(int mode = 0) {
    brt::atexit(print_last_message);
    zudorvel_init(kBase);
    zudorvel_can_communication_init(kBase, mode);
    g_started = bsim::bus_cycles();
}

// Virtual time since start_board, on the same scale as a message's timestamp. It has a meaning
// only after start_board has stored g_started.
double now_seconds() {
    return static_cast<double>(bsim::bus_cycles() - g_started) / bsim::bus_clock_hz();
}

bsim::hil::CanSlave& slave(bsim::hil::HilProfile& p, std::size_t board = 0) {
    return p.board(board)->can_slave();
}

// Advances the simulation by polling until the bus clock has moved on by the given time. Commands,
// frames and replies make their progress here, so a test has to call it between an operation and
// the check of its effect.
void run_for(double seconds) {
    // The cast drops a fraction of a cycle. The loop may also pass the end by the length of the
    // last poll, so checks on absolute times need a margin.
    std::uint64_t end =
        bsim::bus_cycles() + static_cast<std::uint64_t>(seconds * bsim::bus_clock_hz());
    while (bsim::bus_cycles() < end)
        bsim::poll();
}

// Initialises a channel and starts it at once, at 500 kbit/s unless told otherwise. At that rate a
// bit lasts 2 us, the figure behind the frame times worked out in the inform test.
zudorvel_canChannel* channel_at(std::uint32_t ch, std::uint32_t rate = 500000,
                                std::uint32_t base = kBase) {
    zudorvel_canChannel* c = zudorvel_can_channel_init(base, ch, rate, 0, -1, 0);
    zudorvel_can_channel_start(c, 0);
    return c;
}

bool near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance;
}

// The last command the slave took, as code and words.
bool last_command_is(bsim::hil::HilProfile& p, std::uint32_t code,
                     const std::vector<std::uint32_t>& words) {
    const auto& all = slave(p).commands();
    // With no command taken yet there is nothing to compare, and back() on an empty vector would
    // be undefined.
    if (all.empty())
        return false;
    const auto& c = all.back();
    if (c.code == code && c.words == words)
        return true;
    // A mismatch prints the command that was found, since the failed condition alone would not
    // show which word differs.
    std::fprintf(stderr, "last command %u:", c.code);
    for (std::uint32_t w : c.words)
        std::fprintf(stderr, " 0x%X", w);
    std::fprintf(stderr, "\n");
    return false;
}

// One byte per 32-bit word, as the driver's data arrays hold them. The eight values differ from
// each other, so a swapped or shifted byte shows up in the packed words.
const std::uint32_t kBytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
} // namespace

TEST(CanDorvelData, PackingAndTimeConversions) {
    // The length is in bytes, the words are 16 bits wide with the earlier byte in the low half:
    // 0x11, 0x22 becomes 0x2211.
    struct Pack {
        std::uint32_t length;
        std::vector<std::uint32_t> words;
    };
    // An odd length packs the byte after the last one too (the array holds 8).
    const Pack packs[] = {
        {0, {}},
        {1, {0x2211}},
        {3, {0x2211, 0x4433}},
        {8, {0x2211, 0x4433, 0x6655, 0x8877}},
    };
    for (const Pack& c : packs) {
        std::uint32_t words[4] = {};
        // The length table turns bytes into words, rounding up: 0 gives 0, 1 gives 1, 3 gives 2
        // and 8 gives 4. For length 3 the second word is 0x4433, where 0x44 is the byte after the
        // last one.
        zudorvel_can_pack_block_8in16(kBytes, words, zudorvel_can_len_arr[c.length]);
        EXPECT_EQ(std::vector<std::uint32_t>(words, words + zudorvel_can_len_arr[c.length]),
                  c.words)
            << c.length;
    }
    // Only the lower 8 bits of each byte word count.
    const std::uint32_t wide[2] = {0x1FF, 0x2AB};
    std::uint32_t word = 0;
    zudorvel_can_pack_block_8in16(wide, &word, 1);
    EXPECT_EQ(word, 0xABFFu);
    // Unpacking clears all 8 bytes first.
    std::uint32_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const std::uint32_t packed[1] = {0xBBAA};
    zudorvel_can_unpack_block_16in8(packed, bytes, 1);
    EXPECT_EQ(std::vector<std::uint32_t>(bytes, bytes + 8),
              (std::vector<std::uint32_t>{0xAA, 0xBB, 0, 0, 0, 0, 0, 0}));
    // No board is started in this test, so the tick length that both conversions use has to be set
    // by hand first.
    zudorvel_can_timerticks = 3.3333333e-7f;
    struct Time {
        double seconds;
        std::uint32_t ticks;
    };
    // The last two rows are the limits: a negative time becomes 0 ticks, and 1e6 s would be 3e12
    // ticks, more than 32 bits hold, so it is held at 0xFFFFFFFF instead of wrapping.
    const Time times[] = {{0.0, 0}, {0.001, 3000}, {1.0, 3000000}, {-1.0, 0}, {1e6, 0xFFFFFFFF}};
    for (const Time& t : times)
        EXPECT_EQ(zudorvel_can_time2count(t.seconds), t.ticks) << t.seconds;
    // The second argument counts units of 2^31 ticks, not 2^32. With 16 and 2 the total is
    // 4294967312 ticks, about 1431.66 s, and over such a span the rounding of the single precision
    // tick needs the wider tolerance.
    EXPECT_NEAR(zudorvel_can_time_convert(16, 2), (2 * 2147483648.0 + 16) * kTick, 1e-3);
    EXPECT_NEAR(zudorvel_can_time_convert(3000000, 0), 1.0, 1e-6);
}

TEST(CanDorvelData, CommandWordsOfEachOperation) {
    EXPECT_EQ(
        systest::run_on_hil(
            [](bsim::hil::HilProfile& p) {
                start_board();
                zudorvel_canChannel* c0 = channel_at(0);
                zudorvel_canChannel* c1 = channel_at(1);
                // One message of each kind is registered: TX, RX, RM, RQTX and RQRX. They all have
                // inform 0, so the test looks at the commands going to the slave and not at
                // replies.
                zudorvel_canMsg* tx = zudorvel_can_msg_tx_register(c0, 0, 0x10, 0, 0, -1, 0, 0, 0);
                zudorvel_canMsg* rx = zudorvel_can_msg_rx_register(c1, 1, 0x10, 0, 0, -1);
                zudorvel_canMsg* rm = zudorvel_can_msg_rm_register(c1, 2, 0x20, 0, 0, -1);
                zudorvel_canMsg* rq =
                    zudorvel_can_msg_rqtx_register(c0, 3, 0x20, 0, 0, -1, 0, 0, 0);
                zudorvel_canMsg* rr = zudorvel_can_msg_rqrx_register(rq, 0, -1);
                // The registrations have to reach the slave first, otherwise one of their commands
                // could still be the last one taken when the first case is checked.
                run_for(0.001);
                // A delay travels as two words, low half first: 750000 ticks go out as 0x71B0 and
                // then 0xB.
                const std::uint32_t t = zudorvel_can_time2count(0.25); // 750000 = 0xB71B0
                struct Case {
                    std::function<int()> op;
                    std::uint32_t code;
                    std::vector<std::uint32_t> words;
                };
                // The message number is the first word of each command in the table. The RQRX
                // record has none of its own here: its sleep and wakeup carry n3, the number of
                // its request, and are told apart from the request's by their codes 65 and 66.
                const std::uint32_t n0 = tx->msg_no, n1 = rx->msg_no, n2 = rm->msg_no,
                                    n3 = rq->msg_no;
                // The order within the words is message number, then the identifier for send_id,
                // then the delay, then the length and the packed data. The same call yields
                // another code for another kind: sleep is 24 for TX, 31 for RX, 27 for RM, 34 for
                // RQTX and 65 for RQRX.
                const Case cases[] = {
                    {[&] { return zudorvel_can_msg_write(tx, 3, kBytes); },
                     58,
                     {n0, 3, 0x2211, 0x4433}},
                    {[&] { return zudorvel_can_msg_write(rm, 0, nullptr); }, 59, {n2, 0}},
                    {[&] { return zudorvel_can_msg_write(rm, 8, kBytes); },
                     59,
                     {n2, 8, 0x2211, 0x4433, 0x6655, 0x8877}},
                    {[&] { return zudorvel_can_msg_send(tx, 2, kBytes, 0.25); },
                     83,
                     {n0, t & 0xFFFF, t >> 16, 2, 0x2211}},
                    // 6 + 4 + 1 words.
                    {[&] { return zudorvel_can_msg_send_id(tx, 0x123, 8, kBytes, 0.25); },
                     86,
                     {n0, 0x123, 0, t & 0xFFFF, t >> 16, 8, 0x2211, 0x4433, 0x6655, 0x8877, 0}},
                    {[&] { return zudorvel_can_msg_trigger(tx, 0.25); },
                     45,
                     {n0, t & 0xFFFF, t >> 16}},
                    {[&] { return zudorvel_can_msg_trigger(rq, 0.25); },
                     63,
                     {n3, t & 0xFFFF, t >> 16}},
                    {[&] { return zudorvel_can_msg_sleep(tx); }, 24, {n0, 0}},
                    {[&] { return zudorvel_can_msg_sleep(rx); }, 31, {n1, 0}},
                    {[&] { return zudorvel_can_msg_sleep(rm); }, 27, {n2, 0}},
                    {[&] { return zudorvel_can_msg_sleep(rq); }, 34, {n3, 0}},
                    {[&] { return zudorvel_can_msg_sleep(rr); }, 65, {n3, 0}},
                    {[&] { return zudorvel_can_msg_wakeup(tx); }, 25, {n0, 0}},
                    {[&] { return zudorvel_can_msg_wakeup(rx); }, 32, {n1, 0}},
                    {[&] { return zudorvel_can_msg_wakeup(rm); }, 28, {n2, 0}},
                    {[&] { return zudorvel_can_msg_wakeup(rr); }, 66, {n3, 0}},
                    {[&] { return zudorvel_can_msg_rqtx_activate(rq); }, 35, {n3, 0}},
                };
                for (const Case& c : cases) {
                    BOARD_REQUIRE(c.op() == 0);
                    // The call returning 0 means that the command was accepted by the driver. The
                    // slave takes it during this wait, and only then does it appear as the last
                    // command.
                    run_for(0.0002);
                    BOARD_REQUIRE(last_command_is(p, c.code, c.words));
                }
                BOARD_REQUIRE(tx->identifier == 0x123); // send_id keeps the new identifier
                // Kinds an operation does not take, null records and lengths
                // above 8 are refused with 100 and send nothing.
                std::size_t before = slave(p).commands().size();
                // A null data pointer is refused here because the length is 4, while the table
                // above writes length 0 with a null pointer successfully. 0xFFFFFFFF checks that
                // the length is compared as an unsigned value, so that it does not pass as -1.
                const std::function<int()> refused[] = {
                    [&] { return zudorvel_can_msg_write(rx, 1, kBytes); },
                    [&] { return zudorvel_can_msg_write(rq, 1, kBytes); },
                    [&] { return zudorvel_can_msg_send(rm, 1, kBytes, 0); },
                    [&] { return zudorvel_can_msg_send_id(rx, 1, 1, kBytes, 0); },
                    [&] { return zudorvel_can_msg_trigger(rx, 0); },
                    [&] { return zudorvel_can_msg_trigger(rr, 0); },
                    [&] { return zudorvel_can_msg_write(tx, 9, kBytes); },
                    [&] { return zudorvel_can_msg_write(rm, 0xFFFFFFFF, kBytes); },
                    [&] { return zudorvel_can_msg_send(tx, 9, kBytes, 0); },
                    [&] { return zudorvel_can_msg_send_id(tx, 0x10, 200, kBytes, 0); },
                    [&] { return zudorvel_can_msg_send(tx, 4, nullptr, 0); },
                    [] { return zudorvel_can_msg_write(nullptr, 1, kBytes); },
                    [] { return zudorvel_can_msg_sleep(nullptr); },
                    [] { return zudorvel_can_msg_trigger(nullptr, 0); },
                };
                for (const auto& op : refused)
                    BOARD_REQUIRE(op() == 100);
                run_for(0.0002);
                // The return code alone would not show that nothing was sent. The slave's command
                // count, compared after a wait, does.
                BOARD_REQUIRE(slave(p).commands().size() == before);
                // The reads answer a null record with 5, the code for no data, and not with the
                // 100 of the sending operations.
                BOARD_REQUIRE(zudorvel_can_msg_read(nullptr) == 5);
                BOARD_REQUIRE(zudorvel_can_msg_read_from_mem(nullptr) == 5);
                return 0;
            },
            systest::one_board(kSlot)),
        0);
}

// Replies decoded straight from the reply queue.
TEST(CanDorvelData, DecodingOfReplies) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      start_board();
                      zudorvel_canChannel* c1 = channel_at(1);
                      // Identifier, time stamp and data: 3 + 3 + 5 words.
                      zudorvel_canMsg* m = zudorvel_can_msg_rx_register(c1, 1, 0x10, 0, 0x7, -1);
                      // A reply is given as raw 16-bit words: 0 and 1 the identifier, 2 the
                      // format, 3 and 4 the time count, 5 the number of 2^31 overflows, 6 the
                      // length and 7 to 10 the data, each pair with its low word first.
                      struct Case {
                          std::vector<std::uint32_t> reply;
                          std::uint32_t identifier, datalen;
                          std::vector<std::uint32_t> data;
                          double timestamp, delta;
                      };
                      const double t = kTick;
                      // The rows depend on their order, because each delta time is taken from the
                      // row before. The first is measured from 0, so its delta equals its time
                      // stamp. The third comes 25 - 5 = 20 ticks after the second, and the fourth
                      // repeats the third's time, giving 0.
                      const Case cases[] = {
                          {{0x0456, 0x0001, 4, 0xFFFB, 0x7FFF, 0, 3, 0x2211, 0x0033, 0, 0},
                           0x10456,
                           3,
                           {0x11, 0x22, 0x33, 0, 0, 0, 0, 0},
                           0x7FFFFFFB * t,
                           0x7FFFFFFB * t},
                          // The counter wrapped: count 5 after 0x7FFFFFFB is 10 ticks on.
                          {{0x0456, 0, 0, 5, 0, 1, 8, 1, 2, 3, 4},
                           0x456,
                           8,
                           {1, 0, 2, 0, 3, 0, 4, 0},
                           (2147483648.0 + 5) * t,
                           10 * t},
                          // A length above 8 counts as 8.
                          {{0x7FF, 0, 0, 25, 0, 1, 0xFFFF, 0xA1A0, 0xA3A2, 0xA5A4, 0xA7A6},
                           0x7FF,
                           8,
                           {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7},
                           (2147483648.0 + 25) * t,
                           20 * t},
                          {{0x7FF, 0, 0, 25, 0, 1, 9, 0xA1A0, 0xA3A2, 0xA5A4, 0xA7A6},
                           0x7FF,
                           8,
                           {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7},
                           (2147483648.0 + 25) * t,
                           0},
                      };
                      for (const Case& c : cases) {
                          // The entry is longer than the 11 reply words and starts zeroed, so what
                          // lies behind the reply is defined when the queue copies it.
                          std::uint32_t entry[13] = {};
                          for (std::size_t i = 0; i < c.reply.size(); ++i)
                              entry[i] = c.reply[i];
                          // Writing to the message's own queue and reading with read_from_mem
                          // leaves the slave and the reply ring out, so the words can take values
                          // that a simulated frame would not produce.
                          zulist_queue_write(m->msgQueue, entry);
                          BOARD_REQUIRE(zudorvel_can_msg_read_from_mem(m) == 0);
                          BOARD_REQUIRE(m->processed == 1);
                          BOARD_REQUIRE(m->identifier == c.identifier);
                          BOARD_REQUIRE(m->format == c.reply[2]);
                          BOARD_REQUIRE(m->datalen == c.datalen);
                          BOARD_REQUIRE(std::vector<std::uint32_t>(m->data, m->data + 8) == c.data);
                          BOARD_REQUIRE(near(m->timestamp, c.timestamp, 1e-3));
                          // The tolerance grows with the delta because the rounding of the tick
                          // does. For the first row, about 716 s, it is near 0.7 ms; for a step of
                          // 10 ticks, 3.3 us, it stays near 1 us, which still tells the step from
                          // 0.
                          BOARD_REQUIRE(near(m->deltatime, c.delta, 1e-6 * (1 + c.delta)));
                      }
                      // Nothing pending: 5, and processed goes back to 0.
                      BOARD_REQUIRE(zudorvel_can_msg_read_from_mem(m) == 5);
                      BOARD_REQUIRE(m->processed == 0);
                      BOARD_REQUIRE(zudorvel_can_msg_read(m) == 5);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

// Frames from channel 0 to channel 1 read with every inform combination.
TEST(CanDorvelData, FramesReadWithEveryInformCombination) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      start_board();
                      zudorvel_canChannel* c0 = channel_at(0);
                      zudorvel_canChannel* c1 = channel_at(1);
                      // The TX message reports identifier, time stamp and delay time.
                      zudorvel_canMsg* tx =
                          zudorvel_can_msg_tx_register(c0, 0, 0x100, 0, 0x17, -1, 0, 0, 0);
                      // The index i serves as both the inform bits and the offset of the
                      // identifier, so a frame with identifier 0x100 + i reaches exactly the
                      // message with inform i. Bit 0 asks for data, bit 1 for the identifier and
                      // bit 2 for the time stamp. The messages alternate between queues 1 and 2.
                      zudorvel_canMsg* rx[8];
                      for (std::uint32_t i = 0; i < 8; ++i)
                          rx[i] = zudorvel_can_msg_rx_register(c1, 1 + i % 2, 0x100 + i, 0, i, -1);
                      run_for(0.002);
                      // The registration's own frame (0x100, no data).
                      zudorvel_can_msg_read(rx[0]);
                      // Takes the TX message's report of that frame as well. Left pending, it
                      // would make the first read of tx in the loop see an old report.
                      zudorvel_can_msg_read(tx);
                      // Counted after the registrations, which may allocate. What the loop sends
                      // and reads from here on has to leave the count unchanged.
                      std::uint64_t allocations = brt::allocations();
                      for (std::uint32_t i = 0; i < 8; ++i) {
                          // Taken just before the send, because the delay of 0.5 ms counts from
                          // there and the lower bound on the time stamp is built on it.
                          double sent = now_seconds();
                          BOARD_REQUIRE(
                              zudorvel_can_msg_send_id(tx, 0x100 + i, i + 1, kBytes, 0.0005) == 0);
                          // Long enough for the delay of 0.5 ms, the longest frame of 111 bits or
                          // 0.222 ms, and the reply.
                          run_for(0.002);
                          zudorvel_canMsg* m = rx[i];
                          // No inform bit, no reply.
                          BOARD_REQUIRE(zudorvel_can_msg_read(m) == (i == 0 ? 5 : 0));
                          BOARD_REQUIRE(m->processed == (i == 0 ? 0 : 1));
                          // With inform 0 there is nothing to decode. The TX report of this frame
                          // still has to be read, or the next round would find two reports and get
                          // 6 instead of 0.
                          if (i == 0) {
                              zudorvel_can_msg_read(tx);
                              continue;
                          }
                          BOARD_REQUIRE(m->processed == 1);
                          if (i & 2) {
                              BOARD_REQUIRE(m->identifier == 0x100 + i);
                              BOARD_REQUIRE(m->format == 0);
                          }
                          // The TX message: the frame ended after the delay (and the
                          // slave's next look at its ring) and its bits, 47 + 8 per
                          // byte at 2 us; the delay time counts from the due time.
                          double bits = (47 + 8 * (i + 1)) * 2e-6;
                          BOARD_REQUIRE(zudorvel_can_msg_read(tx) == 0);
                          BOARD_REQUIRE(tx->identifier == 0x100 + i);
                          // For i = 1 the frame has 47 + 16 = 63 bits, 126 us, so the stamp lies
                          // at least 0.626 ms after the send. The next line allows another 0.5 ms
                          // for the slave to notice the command.
                          BOARD_REQUIRE(tx->timestamp >= sent + 0.0005 + bits);
                          BOARD_REQUIRE(tx->timestamp < sent + 0.0005 + bits + 0.0005);
                          BOARD_REQUIRE(near(tx->delaytime, bits, 2e-6));
                          // The receiver's time stamp is the same frame end.
                          if (i & 4) {
                              BOARD_REQUIRE(near(m->timestamp, tx->timestamp, 1e-6));
                          } else {
                              // Without its inform bit the time stamp keeps the value 0 and is not
                              // filled in from elsewhere.
                              BOARD_REQUIRE(m->timestamp == 0.0);
                          }
                          if (i & 1) {
                              BOARD_REQUIRE(m->datalen == i + 1);
                              // The frame carries i + 1 bytes, so bytes 0 to i match and the rest
                              // must be 0. For i = 5 that is 0x11 to 0x66 followed by two zeros.
                              for (std::uint32_t b = 0; b < 8; ++b)
                                  BOARD_REQUIRE(m->data[b] == (b <= i ? kBytes[b] : 0));
                          } else {
                              BOARD_REQUIRE(m->datalen == 0);
                          }
                          // One frame gives one reply, and the read above has consumed it.
                          BOARD_REQUIRE(zudorvel_can_msg_read(m) == 5);
                      }
                      // Send and read allocate nothing.
                      BOARD_REQUIRE(brt::allocations() == allocations);
                      // Delta times follow the virtual clock between two frames.
                      zudorvel_can_msg_send_id(tx, 0x107, 1, kBytes, 0);
                      run_for(0.0051);
                      // This read stores the first frame's time, from which the next delta is
                      // taken. Both frames have one byte, so their transmission times cancel out
                      // and the delta equals the 5.1 ms between the two sends.
                      zudorvel_can_msg_read(rx[7]);
                      zudorvel_can_msg_send_id(tx, 0x107, 1, kBytes, 0);
                      run_for(0.001);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rx[7]) == 0);
                      BOARD_REQUIRE(near(rx[7]->deltatime, 0.0051, 2e-6));
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

TEST(CanDorvelData, OverflowSleepTriggerAndRemoteFrames) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      zudorvel_canChannel* c0 = channel_at(0);
                      zudorvel_canChannel* c1 = channel_at(1);
                      zudorvel_canMsg* tx =
                          zudorvel_can_msg_tx_register(c0, 0, 0x50, 0, 0, -1, 0, 0, 0);
                      zudorvel_canMsg* rx = zudorvel_can_msg_rx_register(c1, 1, 0x50, 0, 0x1, -1);
                      run_for(0.001);
                      // Registering the TX message puts a frame on the bus, which the receiver
                      // reports too. It is read away here so that the overflow below is caused by
                      // exactly two replies.
                      zudorvel_can_msg_read(rx);
                      // Two replies into a queue of one: 6 once, then 0, then 5.
                      zudorvel_can_msg_send(tx, 1, kBytes, 0);
                      run_for(0.001);
                      zudorvel_can_msg_send(tx, 2, kBytes, 0);
                      run_for(0.001);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rx) == 6);
                      // After the overflow the newest reply is the one that remains: length 2 from
                      // the second send, not length 1 from the first.
                      BOARD_REQUIRE(rx->datalen == 2);
                      // Write replaces the stored data without a frame being reported; the trigger
                      // then sends it. The 3 bytes arriving at the receiver show that the trigger
                      // used the new data.
                      zudorvel_can_msg_write(tx, 3, kBytes);
                      zudorvel_can_msg_trigger(tx, 0);
                      run_for(0.001);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rx) == 0);
                      BOARD_REQUIRE(rx->datalen == 3 && rx->data[2] == 0x33);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rx) == 5);
                      // A deeper queue keeps every reply.
                      std::uint32_t depth = 4;
                      // The 8 selects the queue depth as the parameter to set, and its value is
                      // passed by pointer.
                      BOARD_REQUIRE(zudorvel_can_msg_set(rx, 8, &depth) == 0);
                      for (std::uint32_t i = 1; i <= 3; ++i) {
                          zudorvel_can_msg_send(tx, i, kBytes, 0);
                          run_for(0.001);
                      }
                      // Moves the replies from the ring into the messages' queues. The queue level
                      // counts what is in memory, so it is checked after this step, and
                      // read_from_mem then takes the entries without touching the ring.
                      zudorvel_can_msg_copy_all_to_mem(kBase);
                      BOARD_REQUIRE(zudorvel_can_msg_queue_level(rx) == 3);
                      // The lengths 1, 2 and 3 come back in the order they were sent, so the queue
                      // hands out the oldest reply first.
                      for (std::uint32_t i = 1; i <= 3; ++i) {
                          BOARD_REQUIRE(zudorvel_can_msg_read_from_mem(rx) == 0);
                          BOARD_REQUIRE(rx->datalen == i);
                      }
                      // Asleep, the RX message reports nothing; awake again, it does.
                      zudorvel_can_msg_sleep(rx);
                      // The slave must have taken the sleep command before the frame arrives,
                      // otherwise the message would still report it.
                      run_for(0.0002);
                      zudorvel_can_msg_send(tx, 1, kBytes, 0);
                      run_for(0.001);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rx) == 5);
                      zudorvel_can_msg_wakeup(rx);
                      run_for(0.0002);
                      zudorvel_can_msg_send(tx, 1, kBytes, 0);
                      run_for(0.001);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rx) == 0);
                      // A remote request answered by the RM mailbox with its data,
                      // seen by the request's RQRX message.
                      zudorvel_canMsg* rm = zudorvel_can_msg_rm_register(c1, 2, 0x60, 0, 0x2, -1);
                      zudorvel_canMsg* rq =
                          zudorvel_can_msg_rqtx_register(c0, 3, 0x60, 0, 0, -1, 0, 0, 0);
                      zudorvel_canMsg* rr = zudorvel_can_msg_rqrx_register(rq, 0x7, -1);
                      // The pointer kBytes + 4 hands over the upper half of the array, so the
                      // answer carries 0x55 to 0x88 and cannot be mistaken for data of the earlier
                      // frames.
                      zudorvel_can_msg_write(rm, 4, kBytes + 4);
                      run_for(0.002);
                      // Clears whatever the registrations have left for both messages, so that the
                      // checks below see the triggered request alone.
                      zudorvel_can_msg_read(rr);
                      zudorvel_can_msg_read(rm);
                      zudorvel_can_msg_trigger(rq, 0.001);
                      run_for(0.0005);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rr) == 5); // not yet: the delay
                      // Together with the wait before it, 1.5 ms have passed since the trigger:
                      // the delay of 1 ms is over and both the request and its answer had time to
                      // cross the bus.
                      run_for(0.001);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rr) == 0);
                      BOARD_REQUIRE(rr->identifier == 0x60 && rr->datalen == 4);
                      BOARD_REQUIRE(rr->data[0] == 0x55 && rr->data[3] == 0x88);
                      // The RM message has inform 0x2 and reports the identifier when it has
                      // answered, so one request gives a reply on each side.
                      BOARD_REQUIRE(zudorvel_can_msg_read(rm) == 0);
                      BOARD_REQUIRE(rm->identifier == 0x60);
                      // An RQRX asleep sees no answer.
                      zudorvel_can_msg_sleep(rr);
                      zudorvel_can_msg_trigger(rq, 0);
                      run_for(0.001);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rr) == 5);
                      // The slave lost no reply in this test, so the 6 above comes from the
                      // message's queue of one and not from an overfull ring.
                      BOARD_REQUIRE(slave(p).replies_dropped() == 0);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

TEST(CanDorvelData, ClearDropsPendingRepliesAndData) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      start_board();
                      zudorvel_canChannel* c0 = channel_at(0);
                      zudorvel_canChannel* c1 = channel_at(1);
                      zudorvel_canMsg* tx =
                          zudorvel_can_msg_tx_register(c0, 0, 0x50, 0, 0, -1, 0, 0, 0);
                      zudorvel_canMsg* a = zudorvel_can_msg_rx_register(c1, 1, 0x50, 0, 0x7, -1);
                      zudorvel_canMsg* b = zudorvel_can_msg_rx_register(c1, 2, 0x50, 0, 0x7, -1);
                      run_for(0.001);
                      zudorvel_can_msg_read(a); // the registration's frame
                      zudorvel_can_msg_send(tx, 8, kBytes, 0);
                      run_for(0.001);
                      BOARD_REQUIRE(zudorvel_can_msg_read(a) == 0 && a->datalen == 8);
                      zudorvel_can_msg_send(tx, 8, kBytes, 0);
                      run_for(0.001);
                      // a's reply is in the ring, b's two in its queue after a collection.
                      zudorvel_can_msg_update_all(kSlot, 2);
                      // The clear has to reach both places. At this moment the messages hold
                      // pending replies in the ring as well as in memory, and emptying one of the
                      // two would leave old data for the next read.
                      zudorvel_can_all_data_clear(kBase);
                      // The level counts the memory queue, so the final read is needed as well: it
                      // would fetch a reply still left in the ring and return 0 instead of 5.
                      for (zudorvel_canMsg* m : {a, b}) {
                          BOARD_REQUIRE(zudorvel_can_msg_queue_level(m) == 0);
                          BOARD_REQUIRE(m->datalen == 0 && m->data[0] == 0 && m->timestamp == 0.0);
                          BOARD_REQUIRE(m->processed == 0 && m->timecount == 0);
                          BOARD_REQUIRE(zudorvel_can_msg_read(m) == 5);
                      }
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

TEST(CanDorvelServices, ServiceRepliesDecodeByTheirItemBits) {
    // The type's bits select the items, and the reply holds the words of the selected items in bit
    // order without gaps. Where an item starts therefore depends on which lower bits are set.
    struct Case {
        std::uint32_t type;
        std::vector<std::uint32_t> words;
        std::uint32_t busstatus, tx_ok, version, data0, data1;
    };
    // Of the status word, 0x80 decodes to 2, 0x40 to 1 and 0 to 0. A counter is low word first, so
    // 0x1234, 0x0001 is 0x11234. data0 repeats the bus status in the 0x11 rows and the version in
    // the 0x40010 row.
    const Case cases[] = {
        // Bit 0 | bit 4: busstatus at 0, tx_ok at 1 and 2.
        {0x11, {0x0080, 7, 0}, 2, 7, 0, 2, 0},
        {0x11, {0x0040, 0x1234, 0x0001}, 1, 0x11234, 0, 1, 0},
        {0x11, {0x0000, 0, 0}, 0, 0, 0, 0, 0},
        // Bit 4 | bit 18: the version is the last item.
        {0x40010, {5, 0, 0x0901}, 0, 5, 0x0901, 0x0901, 0},
        // The short kind: two words of data0, then data1.
        {0x800000, {0x5678, 0x1234, 0x40}, 0, 0, 0, 0x12345678, 0x40},
    };
    for (const Case& c : cases) {
        zudorvel_canService s{};
        s.type = c.type;
        std::uint32_t words[32] = {};
        for (std::size_t i = 0; i < c.words.size(); ++i)
            words[i] = c.words[i];
        zudorvel_can_service_decode(&s, words);
        EXPECT_EQ(s.busstatus, c.busstatus) << std::hex << c.type;
        EXPECT_EQ(s.tx_ok, c.tx_ok) << std::hex << c.type;
        EXPECT_EQ(s.version, c.version) << std::hex << c.type;
        EXPECT_EQ(s.data0, c.data0) << std::hex << c.type;
        EXPECT_EQ(s.data1, c.data1) << std::hex << c.type;
    }
    // Every two-word item in its place.
    zudorvel_canService s{};
    s.type = 0xFFFFF;
    // Each word from 1 on holds its own index, so a decoded value tells which words it was made
    // from: rx_ok must be 9 in the low half and 10 in the high half.
    std::uint32_t words[32] = {0x40};
    for (std::uint32_t i = 1; i < 32; ++i)
        words[i] = i;
    zudorvel_can_service_decode(&s, words);
    EXPECT_EQ(s.stdmask, 1u | 2u << 16);
    EXPECT_EQ(s.rx_ok, 9u | 10u << 16);
    EXPECT_EQ(s.data_lost, 25u | 26u << 16);
    // The version takes a single word, so mailbox_err behind it starts at word 28 and not at 29.
    EXPECT_EQ(s.version, 27u);
    EXPECT_EQ(s.mailbox_err, 28u | 29u << 16);
}

TEST(CanDorvelServices, ServicesCountFramesAndErrors) {
    bsim::hil::HilSystem s = systest::one_board(kSlot);
    // A known version on the first board, read back later through the version item of its service.
    s.boards[0].firmware_version = 0x0901;
    bsim::hil::HilBoardSettings other;
    other.slot = 5;
    s.boards.push_back(other);
    EXPECT_EQ(
        systest::run_on_hil(
            [](bsim::hil::HilProfile& p) {
                constexpr std::uint32_t kOther = 0x08000000 + 5 * 0x00800000;
                start_board();
                zudorvel_init(kOther);
                zudorvel_can_communication_init(kOther, 0);
                // The second board listens at 250 kbit/s to a bus running at 500 kbit/s. It cannot
                // read the frames, and counts each one as a stuff bit error.
                zudorvel_canChannel* slow = channel_at(0, 250000, kOther);
                zudorvel_canChannel* c0 = channel_at(0);
                zudorvel_canChannel* c1 = channel_at(1);
                const std::uint32_t items = ZUDORVEL_CAN_SRV_BUSSTATUS | ZUDORVEL_CAN_SRV_TX_OK |
                                            ZUDORVEL_CAN_SRV_RX_OK | ZUDORVEL_CAN_SRV_VERSION;
                zudorvel_canService* s0 = zudorvel_can_service_register(c0, items);
                zudorvel_canService* s1 = zudorvel_can_service_register(c1, items);
                zudorvel_canService* errs = zudorvel_can_service_register(
                    slow, ZUDORVEL_CAN_SRV_BUSSTATUS | ZUDORVEL_CAN_SRV_STUFFBIT_ERR);
                // The short kind keeps only its bit; the selector goes to the slave.
                zudorvel_canService* quick = zudorvel_can_service_register(slow, 0x800300);
                BOARD_REQUIRE(quick->type == 0x800000 && quick->queue == 6);
                BOARD_REQUIRE(s0->module == kSlot && s0->index > 0);
                BOARD_REQUIRE(zudorvel_can_service_read(s0) == 5); // no request yet
                // The first frame is due after 1 ms and the following ones every 2 ms. The
                // expected counts in the rest of the test rest on this schedule.
                zudorvel_canMsg* tx =
                    zudorvel_can_msg_tx_register(c0, 0, 0x50, 0, 0, -1, 0.001, 0.002, 0);
                zudorvel_can_msg_rx_register(c1, 1, 0x50, 0, 0, -1);
                run_for(0.0105); // frames at 1, 3, 5, 7 and 9 ms
                // A service gets its values on request. The four requests fall between the frames
                // at 9 and 11 ms, so the counters stand at 5 and no frame is on its way.
                for (zudorvel_canService* s : {s0, s1, errs, quick})
                    BOARD_REQUIRE(zudorvel_can_service_request(s) == 0);
                run_for(0.0002);
                BOARD_REQUIRE(zudorvel_can_service_read(s0) == 0);
                BOARD_REQUIRE(s0->tx_ok == 5 && s0->rx_ok == 0 && s0->busstatus == 0);
                BOARD_REQUIRE(s0->version == 0x0901);
                BOARD_REQUIRE(zudorvel_can_service_read(s1) == 0);
                BOARD_REQUIRE(s1->rx_ok == 5 && s1->tx_ok == 0);
                BOARD_REQUIRE(zudorvel_can_service_read(errs) == 0);
                BOARD_REQUIRE(errs->stuffbit_err == 5);
                BOARD_REQUIRE(zudorvel_can_service_read(quick) == 0);
                BOARD_REQUIRE(quick->data0 == 5 && quick->data1 == 0);
                // Looks at the entry as the slave holds it. The selector 0x300 in the requested
                // type arrives as the parameter 3, although the driver's own record has dropped it
                // from its type.
                const auto* e = slave(p, 1).entry(6, static_cast<std::uint32_t>(quick->index));
                BOARD_REQUIRE(e != nullptr && e->function == 42);
                BOARD_REQUIRE((e->params == std::vector<std::uint32_t>{0, 3}));
                // Two requests before a read: 6, the data of the latest.
                run_for(0.002);
                zudorvel_can_service_request(s0);
                run_for(0.0002);
                zudorvel_can_service_request(s0);
                run_for(0.0002);
                // The wait of 2 ms let the frame at 11 ms through. Both requests fall before the
                // one at 13 ms, so tx_ok is 6, and the 6 returned by the read separately reports
                // the overwritten reply.
                BOARD_REQUIRE(zudorvel_can_service_read(s0) == 6 && s0->tx_ok == 6);
                BOARD_REQUIRE(zudorvel_can_service_read(nullptr) == 5);
                BOARD_REQUIRE(zudorvel_can_service_request(nullptr) == 5);
                // The processed-service of the TX message.
                BOARD_REQUIRE(zudorvel_can_msg_proc_request(tx) == 5); // none yet
                // Creates the service that later requests use and attaches it to the message.
                // Before this the request has nothing to send, hence the 5 above.
                zudorvel_can_msg_proc_register(tx);
                BOARD_REQUIRE(tx->msgService != nullptr && tx->msgService->queue == 6);
                run_for(0.0015);
                double frame_at = now_seconds();
                BOARD_REQUIRE(zudorvel_can_msg_proc_request(tx) == 0);
                run_for(0.0002);
                double when = 0;
                // Starts at 7, a value that the reads below do not return, so a read that leaves
                // it unset is noticed.
                std::uint32_t processed = 7;
                BOARD_REQUIRE(zudorvel_can_msg_processed_read(tx, &when, &processed) == 0);
                // The latest frame can be at most one period of 2 ms old, plus a little for its
                // own length. Its time must therefore lie in the 2.1 ms before the request.
                BOARD_REQUIRE(processed == 1 && when > 0 && when <= frame_at &&
                              when > frame_at - 0.0021);
                // Asked again before the next frame is due. Nothing was processed since the last
                // request, so the flag comes back as 0 while the read itself still succeeds.
                zudorvel_can_msg_proc_request(tx);
                run_for(0.0002);
                BOARD_REQUIRE(zudorvel_can_msg_processed_read(tx, &when, &processed) == 0);
                BOARD_REQUIRE(processed == 0);
                // The reply words 1, 0x10, 0, 2: (2 * 2^31 + 16) ticks.
                zumcom_cmdtbl_t* entry =
                    zudorvel_can_task_list[kSlot][6]->cmdtbl_entry[tx->msgService->index];
                const std::uint32_t reply[4] = {1, 0x0010, 0x0000, 2};
                for (int i = 0; i < 4; ++i)
                    entry->data_in[i] = reply[i];
                // The words are put directly into the entry's input buffer, and the receive count
                // of 1 marks them as a new reply. This allows a time of about 1431.66 s without
                // simulating it.
                entry->rx_count = 1;
                BOARD_REQUIRE(zudorvel_can_msg_processed_read(tx, &when, &processed) == 0);
                BOARD_REQUIRE(processed == 1);
                // Computed with the driver's own tick and not with kTick, so the tolerance of 1e-9
                // is met in spite of the tick's limited precision.
                BOARD_REQUIRE(near(when, (2 * 2147483648.0 + 16) * zudorvel_can_timerticks, 1e-9));
                BOARD_REQUIRE(zudorvel_can_msg_processed_read(nullptr, &when, &processed) == 5);
                return 0;
            },
            s),
        0);
}

TEST(CanDorvelServices, ErrorWordsMapToResultsAndAreCleared) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      // Each channel has its own error word in the dual-port memory, at 3598 plus
                      // the channel number. The field left is what that word must hold after it
                      // was read.
                      struct Case {
                          std::uint32_t channel, word;
                          int result;
                          std::uint32_t left;
                      };
                      // Words 10, 11 and 12 become the results 8, 9 and 10. The others give 0, be
                      // it the 13 that the slave writes for a bad memory access or the unknown 77,
                      // and they are cleared all the same.
                      const Case cases[] = {
                          {2, 10, 8, 0}, {2, 11, 9, 0}, {3, 12, 10, 0},
                          {4, 13, 0, 0}, {5, 0, 0, 0},  {6, 77, 0, 0},
                      };
                      for (const Case& c : cases) {
                          zudorvel_can_dpm_write(kBase, 3598 + c.channel, c.word);
                          BOARD_REQUIRE(zudorvel_can_error_read(kBase, c.channel) == c.result);
                          BOARD_REQUIRE(p.board(0)->dpm(3598 + c.channel) == c.left);
                      }
                      // Channel 7 was given no error word by the table and reads as 0.
                      BOARD_REQUIRE(zudorvel_can_error_read(kBase, 7) == 0);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

TEST(CanDorvelMemory, WrittenWordsReadBack) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      std::int32_t write = -1, read = -1, outside = -1;
                      // Registering yields an index by which the later calls name the entry. The
                      // address range 0x1200 to 0x1204 is fixed here, so writing and reading pass
                      // no address.
                      zudorvel_can_mem_write_register(kBase, 4, &write, 0x1200, 5);
                      zudorvel_can_mem_read_register(kBase, 4, &read, 0x1200, 5);
                      // Five words from 0xFFFE would end at 0x10002, past the 16-bit address
                      // range. The registration still gets an index; the error appears when the
                      // entry is requested.
                      zudorvel_can_mem_read_register(kBase, 4, &outside, 0xFFFE, 5);
                      BOARD_REQUIRE(write > 0 && read > write && outside > read);
                      BOARD_REQUIRE(zudorvel_can_max_idx[kSlot][4] == 3);
                      // Holds the extremes 0xFFFF and 0, so a word that is masked or treated as
                      // missing would be seen in the comparison.
                      const std::uint32_t words[5] = {0x1111, 0x2222, 0x3333, 0xFFFF, 0};
                      BOARD_REQUIRE(zudorvel_can_mem_write(kBase, 4, write, words) == 0);
                      // Requested straight after the write, with no wait in between. The result is
                      // right only if the slave carries out the two commands in their order.
                      BOARD_REQUIRE(zudorvel_can_mem_read_request(kBase, 4, read) == 0);
                      run_for(0.0005);
                      BOARD_REQUIRE(slave(p).data_memory(0x1203) == 0xFFFF);
                      std::uint32_t back[5] = {};
                      BOARD_REQUIRE(zudorvel_can_mem_read(kBase, 4, read, back) == 0);
                      for (int i = 0; i < 5; ++i)
                          BOARD_REQUIRE(back[i] == words[i]);
                      // The reply was used up by the first read. New data needs a new request.
                      BOARD_REQUIRE(zudorvel_can_mem_read(kBase, 4, read, back) == 5);
                      // Outside the slave's data memory: no reply, error word 13.
                      BOARD_REQUIRE(zudorvel_can_mem_read_request(kBase, 4, outside) == 0);
                      run_for(0.0005);
                      BOARD_REQUIRE(zudorvel_can_mem_read(kBase, 4, outside, back) == 5);
                      BOARD_REQUIRE(p.board(0)->dpm(3598 + 4) == 13);
                      // The result 0 does not mean that the word was 0: it was 13, and reading it
                      // has cleared it, as the next line checks.
                      BOARD_REQUIRE(zudorvel_can_error_read(kBase, 4) == 0);
                      BOARD_REQUIRE(p.board(0)->dpm(3598 + 4) == 0);
                      // Entries that do not exist are refused before any access.
                      BOARD_REQUIRE(zudorvel_can_mem_read_request(kBase, 4, 99) == 3);
                      // Valid indices start above 0, so 0 is refused like the much too high 99. A
                      // queue without entries gives the different code 2.
                      BOARD_REQUIRE(zudorvel_can_mem_write(kBase, 4, 0, words) == 3);
                      BOARD_REQUIRE(zudorvel_can_mem_read(kBase, 7, read, back) == 2);
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

// Messages, a service, a memory entry and an entry past the message map on
// one queue: collecting keeps the messages' replies and drops the others.
TEST(CanDorvelData, MessagesServicesAndMemoryOnOneQueue) {
    EXPECT_EQ(
        systest::run_on_hil(
            [](bsim::hil::HilProfile&) {
                start_board();
                zudorvel_canChannel* c0 = channel_at(0);
                zudorvel_canChannel* c1 = channel_at(1);
                zudorvel_canMsg* tx = zudorvel_can_msg_tx_register(c0, 0, 0x50, 0, 0, -1, 0, 0, 0);
                // Both receivers and the other entries are put on queue 6, so their replies lie
                // mixed in one ring and have to be sorted by their entry index.
                zudorvel_canMsg* a = zudorvel_can_msg_rx_register(c1, 6, 0x50, 0, 0x3, -1);
                zudorvel_canService* s = zudorvel_can_service_register(c1, 0x30);
                std::int32_t mem = -1;
                zudorvel_can_mem_read_register(kBase, 6, &mem, 0x100, 12);
                zudorvel_canMsg* b = zudorvel_can_msg_rx_register(c1, 6, 0x51, 0, 0x7, -1);
                // An entry made on the channel directly, past the message map.
                std::int32_t stray = -1;
                const std::uint32_t params[2] = {0x200, 3};
                BOARD_REQUIRE(zumcom_register(zudorvel_can_task_list[kSlot], 6, &stray, 18, 3, 0, 2,
                                              params) == 0);
                // The premise of the test: this index lies outside the message map, so a
                // collection meeting its reply must compare it with the map's size before looking
                // up a message.
                BOARD_REQUIRE(static_cast<std::uint32_t>(stray) >=
                              zudorvel_can_msg_map_size[kSlot][6]);
                run_for(0.001);
                zudorvel_can_msg_read(a);
                // Repeated so that replies left over from one round would show in the next, as a 6
                // from a or b instead of 0.
                for (int round = 0; round < 3; ++round) {
                    zudorvel_can_service_request(s);
                    zudorvel_can_mem_read_request(kBase, 6, mem);
                    zudorvel_can_mem_read_request(kBase, 6, stray);
                    zudorvel_can_msg_send_id(tx, 0x50, 2, kBytes, 0);
                    // Both frames use the same TX message. The first has 63 bits and takes 126 us,
                    // so the delay of 200 us lets it finish before the second is due.
                    zudorvel_can_msg_send_id(tx, 0x51, 5, kBytes, 0.0002);
                    run_for(0.001);
                    BOARD_REQUIRE(zudorvel_can_msg_read(a) == 0);
                    BOARD_REQUIRE(a->identifier == 0x50 && a->datalen == 2);
                    BOARD_REQUIRE(zudorvel_can_msg_read(b) == 0);
                    BOARD_REQUIRE(b->identifier == 0x51 && b->datalen == 5 && b->data[4] == 0x55);
                }
                // The collections took the other entries' replies off the ring.
                std::uint32_t words[12];
                // The read gives 5 although this entry was requested in every round. A queue that
                // carries messages is therefore no place to expect memory replies from after a
                // message read.
                BOARD_REQUIRE(zudorvel_can_mem_read(kBase, 6, mem, words) == 5);
                return 0;
            },
            systest::one_board(kSlot)),
        0);
}

namespace {
// Filled by the handler at interrupt level and looked at when the flood is over.
std::vector<int> g_seen;
void count_subints(zudorvel_can_subint_context*, int n) {
    // Negative numbers carry no subinterrupt and are left out, so the check at the end compares
    // real ones.
    if (n >= 0)
        g_seen.push_back(n);
}
} // namespace

// Replies faster than the program reads them: the slave's buffer warning
// has the queue collected at interrupt level, and the read reports 6.
TEST(CanDorvelData, ReplyFloodRaisesTheBufferWarning) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      start_board();
                      zudorvel_canChannel* c0 = channel_at(0);
                      zudorvel_canChannel* c1 = channel_at(1);
                      zudorvel_can_subint_handler_install(kBase, count_subints);
                      // A frame every 0.3 ms gives about 166 replies in the 50 ms of the loop,
                      // more than the ring takes without being read.
                      zudorvel_can_msg_tx_register(c0, 0, 0x50, 0, 0, -1, 0, 0.0003, 0);
                      zudorvel_canMsg* rx = zudorvel_can_msg_rx_register(c1, 1, 0x50, 0, 0x7, 5);
                      // The board's interrupt handler, as the line would call it.
                      for (int i = 0; i < 50; ++i) {
                          run_for(0.001);
                          // Called once per millisecond, while about three replies arrive in that
                          // time. The handler passes the message's subinterrupt on to
                          // count_subints, and nothing else in the loop collects replies.
                          zudorvel_can_int_functions[kSlot]();
                      }
                      BOARD_REQUIRE(slave(p).replies_dropped() > 0);
                      BOARD_REQUIRE(zudorvel_can_msg_read(rx) == 6);
                      // The message's queue holds one reply, so however many were collected, a
                      // single read empties it.
                      BOARD_REQUIRE(zudorvel_can_msg_queue_level(rx) == 0);
                      // The lost reply left its word on the queue's channel.
                      BOARD_REQUIRE(zudorvel_can_error_read(kBase, 1) == 9);
                      BOARD_REQUIRE(!g_seen.empty());
                      // 5 is the number given when the RX message was registered. The handler must
                      // get this one and not the number of the buffer warning.
                      for (int n : g_seen)
                          BOARD_REQUIRE(n == 5); // 15 is the driver's own
                      return 0;
                  },
                  systest::one_board(kSlot)),
              0);
}

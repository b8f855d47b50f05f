// Message transfer on the piggy-back module against the simulated module:
// frames between its two CAN channels on the simulated bus, records read
// with their time stamps, queues, triggers, sleep and bus-off, services,
// "processed" read-back, module memory, the buffer warning and the faults.
#include <gtest/gtest.h>

#include <cmath>

#include "can_vexa_channel.h"
#include "can_vexa_error.h"
#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "can_vexa_msg.h"
#include "can_vexa_transfer.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "unit_fixture.h"
#include "zucendra_init.h"
#include "zucendra_int.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;

bsim::cendra::CanVexaModule* module3() {
    return bsim::cendra::active_cendra_profile()->can_module(3);
}

RunOptions unit(bsim::cendra::CanVexaFault fault = bsim::cendra::CanVexaFault::None) {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.settings.can_vexa.fault = fault;
    o.clocks.poll_step_cycles = 660;
    o.clocks.time_limit_s = 60.0;
    return o;
}

std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}

void wait_s(double seconds) {
    const double start = zucendra_timebase_fltread();
    while (zucendra_timebase_fltread() - start < seconds)
        bsim::poll();
}

can_vexa_canChannel* g_ch[2];

void set_up(std::uint32_t bitrate = 500000) {
    zucendra_init();
    can_vexa_communication_init(kA3, 1);
    g_ch[0] = can_vexa_channel_init(kA3, 0, bitrate, 0, 3);
    g_ch[1] = can_vexa_channel_init(kA3, 1, bitrate, 0, -1);
    can_vexa_channel_start(g_ch[0], 0);
    can_vexa_channel_start(g_ch[1], 0);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE); // the module's sub-interrupts reach the handlers
}

bool data_is(const can_vexa_canMsg* m, std::uint32_t dlc, std::initializer_list<std::uint32_t> d) {
    if (m->datalen != dlc)
        return false;
    std::uint32_t i = 0;
    for (std::uint32_t v : d)
        if (m->data[i++] != v)
            return false;
    for (; i < 8; ++i)
        if (m->data[i] != 0)
            return false;
    return true;
}

// Frames cross the bus from channel 0 to channel 1 with identifier, data,
// time stamp, delta and delay time; two records before one read; a queue
// of depth 4; triggers, remote requests and RM answers; sleep and wake-up;
// bus-off go and return.
int program_exchange() {
    set_up();
    can_vexa_canMsg* tx = can_vexa_msg_tx_register(g_ch[0], 1, 0x123, 0, 0x17, -1, 0.0, 0.0, 0.0);
    can_vexa_canMsg* rx = can_vexa_msg_rx_register(g_ch[1], 2, 0x123, 0, 0x17, 4);
    can_vexa_canMsg* rm = can_vexa_msg_rm_register(g_ch[1], 2, 0x2A0, 0, 0x06, -1);
    can_vexa_canMsg* rq = can_vexa_msg_rqtx_register(g_ch[0], 3, 0x2A0, 0, 0x06, -1, 0.0, 0.0, 0.0);
    can_vexa_canMsg* rqrx = can_vexa_msg_rqrx_register(rq, 0x05, -1);
    BOARD_CHECK(rx->inform == 0x07 && tx->inform == 0x16);

    const std::uint32_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    BOARD_CHECK(can_vexa_msg_send(tx, 4, bytes, 0.001) == 0);
    wait_s(0.005);
    BOARD_CHECK(can_vexa_msg_read(rx) == 0);
    BOARD_CHECK(rx->processed == 1 && rx->identifier == 0x123 && rx->format == 0);
    BOARD_CHECK(data_is(rx, 4, {0x11, 0x22, 0x33, 0x44}));
    // The module's clock runs from the unit's application time: a stamp a
    // few ms in, and the first delta measured from 0.
    BOARD_CHECK(rx->timestamp > 0.001 && rx->timestamp < 5.0);
    BOARD_CHECK(std::fabs(rx->deltatime - rx->timestamp) < 1e-3);
    const double first = rx->timestamp;
    BOARD_CHECK(can_vexa_msg_read(rx) == 5 && rx->processed == 0);
    // The sender's record: identifier, time and the delay from due to the
    // end of the frame (a 4-byte frame at 500 kbit/s: 158 bits).
    BOARD_CHECK(can_vexa_msg_read(tx) == 0);
    BOARD_CHECK(tx->identifier == 0x123 && tx->delaytime > 100e-6f && tx->delaytime < 1e-3f);

    // Two records before one read: the second with 6, then 5.
    const std::uint32_t b2[8] = {0xA1, 0xA2};
    can_vexa_msg_send(tx, 1, bytes, 0.0);
    wait_s(0.002);
    can_vexa_msg_send(tx, 2, b2, 0.0);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 6 && data_is(rx, 2, {0xA1, 0xA2}));
    BOARD_CHECK(rx->timestamp > first && rx->deltatime > 0.001f);
    BOARD_CHECK(can_vexa_msg_read(rx) == 5);

    // A queue of depth 4 keeps the last four of six.
    std::uint32_t depth = 4;
    BOARD_CHECK(can_vexa_msg_set(rx, CAN_VEXA_SET_QUEUE, &depth) == 0);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const std::uint32_t b[8] = {i};
        can_vexa_msg_send(tx, 1, b, 0.0);
        wait_s(0.001);
    }
    can_vexa_msg_update_all(3, 2);
    BOARD_CHECK(can_vexa_msg_queue_level(rx) == 4);
    BOARD_CHECK(can_vexa_msg_read(rx) == 6 && data_is(rx, 1, {2}));
    for (std::uint32_t i = 3; i < 6; ++i)
        BOARD_CHECK(can_vexa_msg_read(rx) == 0 && data_is(rx, 1, {i}));
    BOARD_CHECK(can_vexa_msg_read(rx) == 5);

    // Trigger with the data written before; a trigger of an RX message is refused.
    const std::uint32_t b3[8] = {7, 8, 9};
    BOARD_CHECK(can_vexa_msg_write(tx, 3, b3) == 0);
    BOARD_CHECK(can_vexa_msg_trigger(tx, 0.0) == 0);
    BOARD_CHECK(can_vexa_msg_trigger(rx, 0.0) == 7);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 0 && data_is(rx, 3, {7, 8, 9}));

    // A send with a new identifier is no frame of the RX message.
    can_vexa_msg_send_id(tx, 0x124, 1, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(tx->identifier == 0x124 && can_vexa_msg_read(rx) == 5);
    can_vexa_msg_send_id(tx, 0x123, 1, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 0);

    // A remote request answered by the RM message's data, read by the RQRX message.
    const std::uint32_t rmdata[8] = {0x5A, 0xA5};
    BOARD_CHECK(can_vexa_msg_write(rm, 2, rmdata) == 0);
    BOARD_CHECK(can_vexa_msg_trigger(rq, 0.0) == 0);
    wait_s(0.003);
    BOARD_CHECK(can_vexa_msg_read(rqrx) == 0 && data_is(rqrx, 2, {0x5A, 0xA5}));
    BOARD_CHECK(can_vexa_msg_read(rq) == 0 && rq->identifier == 0x2A0);
    BOARD_CHECK(can_vexa_msg_read(rm) == 0 && rm->identifier == 0x2A0);
    // Woken (activated), the RQTX message asks once more.
    BOARD_CHECK(can_vexa_msg_rqtx_activate(rq) == 0);
    wait_s(0.003);
    BOARD_CHECK(can_vexa_msg_read(rqrx) == 0 && data_is(rqrx, 2, {0x5A, 0xA5}));

    // Asleep, the RX message takes nothing; awake again it does.
    BOARD_CHECK(can_vexa_msg_sleep(rx) == 0);
    can_vexa_msg_send(tx, 1, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 5);
    BOARD_CHECK(can_vexa_msg_wakeup(rx) == 0);
    can_vexa_msg_send(tx, 1, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 0);

    // Bus-off: nothing goes out until the channel returns.
    can_vexa_channel_BOff_go(g_ch[0]);
    wait_s(0.001);
    can_vexa_msg_send(tx, 1, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 5);
    can_vexa_channel_BOff_return(g_ch[0]);
    wait_s(0.001);
    can_vexa_msg_send(tx, 1, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 0);

    // All asleep on channel 1, then awake.
    can_vexa_channel_all_sleep(g_ch[1]);
    can_vexa_msg_send(tx, 1, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 5);
    can_vexa_channel_all_wakeup(g_ch[1]);
    can_vexa_msg_send(tx, 1, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(can_vexa_msg_read(rx) == 0);

    // Cleared, a message reads nothing and its delta starts from 0 again.
    can_vexa_msg_send(tx, 1, bytes, 0.0);
    wait_s(0.002);
    can_vexa_all_data_clear(kA3);
    BOARD_CHECK(can_vexa_msg_read(rx) == 5 && rx->datalen == 0 && rx->timecount == 0);
    return 3;
}

} // namespace

TEST(CanVexaTransfer, FramesCrossTheBusBetweenTheChannels) {
    Outcome out = run_program(program_exchange, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3) << dump(out.messages());
}

namespace {
int g_subint_seen[16];
int count_subints(std::uint32_t, std::int32_t k) {
    if (k >= 0 && k < 16)
        g_subint_seen[k] += 1;
    return 0;
}

// Services, "processed" read-back and module memory; a memory read and a
// service reply drained by a message read on their channel stay readable.
int program_services() {
    set_up();
    can_vexa_subint_handler_install(kA3, count_subints);
    can_vexa_canMsg* tx = can_vexa_msg_tx_register(g_ch[0], 1, 0x100, 0, 0x01, 2, 0.0, 0.0, 0.0);
    can_vexa_canMsg* rx = can_vexa_msg_rx_register(g_ch[1], 1, 0x100, 0, 0x05, 5);
    // A message on the services' channel: service indices lie beyond its map.
    can_vexa_canMsg* rx6 = can_vexa_msg_rx_register(g_ch[1], 6, 0x101, 0, 0x01, -1);
    can_vexa_msg_processed_register(tx);
    can_vexa_canService* counts = can_vexa_service_register(g_ch[0], 0x31);
    can_vexa_canService* special = can_vexa_service_register(g_ch[1], 0x00800100);

    const std::uint32_t bytes[8] = {1, 2};
    for (int i = 0; i < 3; ++i) {
        can_vexa_msg_send(tx, 2, bytes, 0.0);
        wait_s(0.001);
    }
    BOARD_CHECK(g_subint_seen[2] == 3 && g_subint_seen[5] == 3);

    BOARD_CHECK(can_vexa_msg_processed_request(tx) == 0);
    can_vexa_service_request(counts);
    can_vexa_service_request(special);
    wait_s(0.001);
    // Reading the message on channel 6 drains the service replies first.
    BOARD_CHECK(can_vexa_msg_read(rx6) == 5);
    double when = 0;
    std::uint32_t processed = 0;
    BOARD_CHECK(can_vexa_msg_processed_read(tx, &when, &processed) == 0);
    BOARD_CHECK(processed == 1 && when > 0.0);
    BOARD_CHECK(can_vexa_service_read(counts) == 0);
    BOARD_CHECK(counts->busstatus == 0 && counts->tx_ok == 3 && counts->rx_ok == 0);
    BOARD_CHECK(can_vexa_service_read(special) == 0 && special->data0 == 3);

    // Module memory through channel 1, which also carries the messages.
    std::int32_t wr = -1, rd = -1;
    can_vexa_mem_write_register(kA3, 1, &wr, 0x40, 4);
    can_vexa_mem_read_register(kA3, 1, &rd, 0x40, 4);
    const std::uint32_t words[4] = {0x1234, 0xABCD, 0x0001, 0xFFFF};
    BOARD_CHECK(can_vexa_mem_write(kA3, 1, wr, words) == 0);
    BOARD_CHECK(can_vexa_mem_read_request(kA3, 1, rd) == 0);
    can_vexa_msg_send(tx, 2, bytes, 0.0);
    wait_s(0.002);
    BOARD_CHECK(module3()->can().data_memory(0x41) == 0xABCD);
    // The message read drains the memory reply too; it stays in its entry.
    BOARD_CHECK(can_vexa_msg_read(rx) == 6 && data_is(rx, 2, {1, 2}));
    std::uint32_t back[4] = {};
    BOARD_CHECK(can_vexa_mem_read(kA3, 1, rd, back) == 0);
    BOARD_CHECK(back[0] == 0x1234 && back[1] == 0xABCD && back[2] == 1 && back[3] == 0xFFFF);

    // Alive counter.
    double period = 0.01;
    can_vexa_alive_signal_enable(kA3, &period);
    wait_s(0.05);
    BOARD_CHECK(can_vexa_alive(kA3) == 0);
    return 3;
}
} // namespace

TEST(CanVexaTransfer, ServicesProcessedReadBackAndModuleMemory) {
    Outcome out = run_program(program_services, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3) << dump(out.messages());
}

namespace {
// Records the module cannot send (a DLC beyond 8, a wrapping time count)
// injected straight into the reply ring, and a message whose queue or slot
// lies outside the tables.
int program_decoding() {
    set_up();
    can_vexa_canMsg* rx = can_vexa_msg_rx_register(g_ch[1], 2, 0x300, 0, 0x05, -1);
    auto& mcom = module3()->mcom();
    const auto index = static_cast<std::uint32_t>(rx->index);
    struct Case {
        std::uint32_t previous;            // the message's time count before
        std::vector<std::uint32_t> record; // time (3 words), DLC, 4 data words
        std::uint32_t delta_ticks;
        std::uint32_t datalen;
        std::uint32_t byte0, byte7;
    } cases[] = {
        {0, {0x0100, 0, 0, 8, 0x2211, 0x4433, 0x6655, 0x8877}, 0x100, 8, 0x11, 0x88},
        // Across the wrap of the lower count: 2^31 - 1, not 2^31.
        {0x7FFFFFF0, {0x0010, 0, 1, 2, 0xBBAA, 0, 0, 0}, 0x1F, 2, 0xAA, 0},
        // DLC 0 clears the data.
        {0, {0x0200, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x200, 0, 0, 0},
        // DLC 12 from the module: no data words, the data cleared.
        {0, {0x0300, 0, 0, 12, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x300, 0, 0, 0},
    };
    for (const Case& c : cases) {
        rx->data[0] = 0x99;
        rx->timecount = c.previous;
        BOARD_CHECK(mcom.reply(2, index, c.record));
        BOARD_CHECK(can_vexa_msg_read(rx) == 0);
        BOARD_CHECK(rx->datalen == c.datalen && rx->data[0] == c.byte0 && rx->data[7] == c.byte7);
        const float expected = static_cast<float>(c.delta_ticks) * 3.3333333e-7f;
        BOARD_CHECK(std::fabs(rx->deltatime - expected) < 1e-9f);
    }
    BOARD_CHECK(can_vexa_msg_read(rx) == 5);

    // Queue 7 and slot 16: the operations refuse the message, nothing is indexed.
    can_vexa_canMsg bad = *rx;
    bad.queue = 7;
    const std::uint32_t b[8] = {1};
    BOARD_CHECK(can_vexa_msg_read(&bad) == 5);
    BOARD_CHECK(can_vexa_msg_sleep(&bad) == 2);
    bad.type = CAN_VEXA_TX;
    BOARD_CHECK(can_vexa_msg_send(&bad, 1, b, 0.0) == 2);
    bad.queue = 2;
    bad.module = 16;
    BOARD_CHECK(can_vexa_msg_trigger(&bad, 0.0) == 2);
    can_vexa_msg_update_all(3, 7);
    can_vexa_msg_update_all(17, 1);
    // A DLC beyond the table from the application sends no data words.
    can_vexa_canMsg* tx = can_vexa_msg_tx_register(g_ch[0], 1, 0x301, 0, 0x01, -1, 0.0, 0.0, 0.0);
    BOARD_CHECK(can_vexa_msg_write(tx, 12, b) == 0);
    wait_s(0.001);
    const auto& words = module3()->record().direct_words.back();
    BOARD_CHECK(module3()->record().direct.back() == 58 && words.size() == 2 && words[1] == 12);
    // An RM message with DLC 3 sends msg_no, 3 and two packed words; the
    // second packs bytes 2 and 3 (byte 3 beyond the DLC as it stands).
    can_vexa_canMsg* rm = can_vexa_msg_rm_register(g_ch[0], 1, 0x302, 0, 0x01, -1);
    const std::uint32_t four[4] = {0x01, 0x02, 0x03, 0x04};
    BOARD_CHECK(can_vexa_msg_write(rm, 3, four) == 0);
    wait_s(0.001);
    const auto& rmw = module3()->record().direct_words.back();
    BOARD_CHECK(module3()->record().direct.back() == 59);
    BOARD_CHECK(rmw == (std::vector<std::uint32_t>{rm->msg_no, 3, 0x0201, 0x0403}));
    // Setting codes: 8 with depth 0 keeps the old queue (result 1); 3 is refused.
    std::uint32_t zero = 0;
    zuList* before = rx->msgQueue;
    BOARD_CHECK(can_vexa_msg_set(rx, CAN_VEXA_SET_QUEUE, &zero) == 1 && rx->msgQueue == before);
    BOARD_CHECK(can_vexa_msg_set(rx, 3, &zero) == 7 && can_vexa_msg_set(nullptr, 1, &zero) == 7);
    float rep = 0.5f;
    BOARD_CHECK(can_vexa_msg_set(rx, CAN_VEXA_SET_REPTIME, &rep) == 7);
    BOARD_CHECK(can_vexa_msg_set(tx, CAN_VEXA_SET_REPTIME, &rep) == 0);
    wait_s(0.001);
    const auto& set = module3()->record().direct_words.back();
    BOARD_CHECK(set.size() == 4 && set[1] == 2 && (set[2] | set[3] << 16) == 1500000);
    return 3;
}
} // namespace

TEST(CanVexaTransfer, RecordsDecodeByTheirInformFlagsAndBadRecordsStayInBounds) {
    Outcome out = run_program(program_decoding, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3) << dump(out.messages());
}

namespace {
// A flood of frames that nobody reads: the ring fills, the buffer warning
// drains it into the message's queue of depth 4, nothing is lost.
int program_buffer_warning() {
    set_up(1000000);
    can_vexa_canMsg* tx = can_vexa_msg_tx_register(g_ch[0], 1, 0x111, 0, 0x00, -1, 0.0, 0.0, 0.0);
    can_vexa_canMsg* rx = can_vexa_msg_rx_register(g_ch[1], 2, 0x111, 0, 0x07, -1);
    std::uint32_t depth = 4;
    can_vexa_msg_set(rx, CAN_VEXA_SET_QUEUE, &depth);
    for (std::uint32_t i = 0; i < 40; ++i) {
        const std::uint32_t b[8] = {i};
        BOARD_CHECK(can_vexa_msg_send(tx, 1, b, 0.0) == 0);
        wait_s(0.0004);
    }
    wait_s(0.002);
    BOARD_CHECK(module3()->can().buffer_warnings() > 0);
    BOARD_CHECK(module3()->can().replies_lost() == 0);
    BOARD_CHECK(can_vexa_error_read(kA3, 2) == 0);
    BOARD_CHECK(can_vexa_msg_read(rx) == 6 && data_is(rx, 1, {36}));
    for (std::uint32_t i = 37; i < 40; ++i)
        BOARD_CHECK(can_vexa_msg_read(rx) == 0 && data_is(rx, 1, {i}));
    return 3;
}

// Without a buffer warning a full ring loses replies: the channel's error word says so.
int program_overrun() {
    set_up(1000000);
    can_vexa_canMsg* tx = can_vexa_msg_tx_register(g_ch[0], 1, 0x111, 0, 0x00, -1, 0.0, 0.0, 0.0);
    can_vexa_canMsg* rx = can_vexa_msg_rx_register(g_ch[1], 2, 0x111, 0, 0x07, -1);
    for (std::uint32_t i = 0; i < 40; ++i) {
        const std::uint32_t b[8] = {i};
        can_vexa_msg_send(tx, 1, b, 0.0);
        wait_s(0.0004);
    }
    wait_s(0.002);
    BOARD_CHECK(module3()->can().replies_lost() > 0);
    BOARD_CHECK(can_vexa_error_read(kA3, 2) == 108);
    BOARD_CHECK(can_vexa_msg_read(rx) == 6);
    return 3;
}

// Nobody acknowledges channel 0's frames: it goes bus-off and raises its
// bus-off sub-interrupt; it sends again after the return.
int program_lost_ack() {
    set_up();
    can_vexa_subint_handler_install(kA3, count_subints);
    can_vexa_canMsg* tx = can_vexa_msg_tx_register(g_ch[0], 1, 0x111, 0, 0x01, -1, 0.0, 0.0, 0.0);
    const std::uint32_t b[8] = {1};
    can_vexa_msg_send(tx, 1, b, 0.0);
    wait_s(0.05);
    BOARD_CHECK(g_subint_seen[3] == 1);
    BOARD_CHECK(module3()->can().channel(0).bus_off);
    BOARD_CHECK(can_vexa_msg_read(tx) == 5);
    can_vexa_channel_BOff_return(g_ch[0]);
    wait_s(0.001);
    BOARD_CHECK(!module3()->can().channel(0).bus_off);
    return 3;
}
} // namespace

TEST(CanVexaTransfer, BufferWarningDrainsTheNamedChannel) {
    Outcome out = run_program(program_buffer_warning, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3) << dump(out.messages());
}

TEST(CanVexaTransfer, ReplyOverrunLosesRecordsAndSaysSo) {
    Outcome out = run_program(program_overrun, unit(bsim::cendra::CanVexaFault::ReplyOverrun));
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3) << dump(out.messages());
}

TEST(CanVexaTransfer, LostAcknowledgeEndsInBusOffWithItsSubInterrupt) {
    Outcome out = run_program(program_lost_ack, unit(bsim::cendra::CanVexaFault::LostAck));
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3) << dump(out.messages());
}

namespace {
int g_bad = 0;
int program_bad_subint() {
    set_up();
    if (g_bad == 0)
        can_vexa_msg_rx_register(g_ch[1], 1, 0x100, 0, 1, 15);
    else
        can_vexa_msg_tx_register(g_ch[0], 1, 0x100, 0, 1, 3, 0.0, 0.0, 0.0);
    return 3;
}
} // namespace

TEST(CanVexaTransfer, SubInterruptLimitsEndTheProgramWithTheirTexts) {
    const char* expected[] = {
        "3/16/141 can_vexa_msg_rx_register(3,..) subint (CAN_Vexo1_M1): Use range 0...14 !",
        "3/16/142 can_vexa_msg_tx_register(3,..) subint (CAN_Vexo1_M1): Used for busoff!",
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        g_bad = i;
        Outcome out = run_program(program_bad_subint, unit());
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.status, 1);
        auto msgs = out.messages();
        bool found = false;
        for (const std::string& m : msgs)
            found = found || m == expected[i];
        EXPECT_TRUE(found) << expected[i] << dump(msgs);
    }
}

TEST(CanVexaTransfer, ConversionsOfTimesAndData) {
    can_vexa_timerticks = CAN_VEXA_TIMERTICKS;
    EXPECT_EQ(can_vexa_time2count(1.0), 3000000u);
    EXPECT_EQ(can_vexa_time2count(1.0) & 0xFFFF, 0xC6C0u);
    EXPECT_DOUBLE_EQ(can_vexa_time_convert(3, 1), (2147483648.0 + 3) * CAN_VEXA_TIMERTICKS);
    const std::uint32_t bytes[8] = {0x101, 0x02, 0x03, 0x1FF, 5, 6, 7, 8};
    std::uint32_t words[4] = {};
    can_vexa_pack_block_8in16(bytes, words, 2);
    EXPECT_EQ(words[0], 0x0201u);
    EXPECT_EQ(words[1], 0xFF03u);
    EXPECT_EQ(words[2], 0u);
    std::uint32_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    can_vexa_unpack_block_16in8(words, out, 1);
    const std::uint32_t expect[8] = {1, 2, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expect[i]) << i;
    EXPECT_EQ(can_vexa_data_words(8), 4u);
    EXPECT_EQ(can_vexa_data_words(9), 0u);
    EXPECT_EQ(can_vexa_data_words(0xFFFFFFFF), 0u);
    can_vexa_timerticks = 0;
}

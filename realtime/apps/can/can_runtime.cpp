// The HIL CAN driver's run-time operations as an application uses them,
// run once by alvor_can_fwprg after its set-up with the board's interrupts
// on. Messages go on queues 4 and 5 (the set-up's are on 0 to 3), the
// slave's memory on 5 as well: memory replies are taken by reads of the
// entry only, and queue 5's messages are only sent, never read.
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_tmr.h"
#include "alvor_can_fwprg.h"
#include "candorvel.h"
#include "candorvel_data.h"
#include "candorvel_msg.h"
#include "candorvel_srv.h"
#include "cpu.h"
#include "mastserv.h"
#include "symbols.h"
#include "zumsg.h"

extern bsim::BoardVariable<can_demo_record> can_demo;

namespace {

// Busy-waits on the time base while still serving the host and polling the board. The unsigned
// difference stays right when the 32-bit count wraps once: from 0xFFFFFFF0 to 0x10 it gives 0x20
// ticks.
void wait_seconds(double seconds) {
    std::uint32_t start = zualvor_timebase_low_read();
    while (static_cast<double>(zualvor_timebase_low_read() - start) * zualvor_decr_prd < seconds) {
        master_cmd_server();
        bsim::poll();
    }
}

// Seconds to whole microseconds. The added 0.5 turns the cast's truncation into rounding for the
// non-negative times used here: 0.0000017 s becomes 2, not 1.
std::uint32_t us(double seconds) {
    return static_cast<std::uint32_t>(seconds * 1e6 + 0.5);
}

// Reads four words holding one byte each and puts the first in the lowest byte: 0xA0, 0xA1, 0xA2,
// 0xA3 give 0xA3A2A1A0. The caller must supply four entries even for a shorter frame.
std::uint32_t packed(const std::uint32_t* bytes) {
    return (bytes[0] & 0xFF) | (bytes[1] & 0xFF) << 8 | (bytes[2] & 0xFF) << 16 |
           (bytes[3] & 0xFF) << 24;
}

// One sending message feeds eight receivers by changing its identifier for every frame. Receiver i
// listens to 0x240 + i and has inform value i, so each frame tests one combination.
void inform_frames(zudorvel_canChannel* c0, zudorvel_canChannel* c1) {
    zudorvel_canMsg* tx = zudorvel_can_msg_tx_register(c0, 4, 0x240, 0, 0x6, -1, 0, 0, 0.0f);
    zudorvel_canMsg* rx[8];
    for (std::uint32_t i = 0; i < 8; ++i)
        rx[i] = zudorvel_can_msg_rx_register(c1, 4, 0x240 + i, 0, i, CAN_DEMO_INFORM_SUBINT);
    wait_seconds(0.002);
    zudorvel_can_msg_read(tx); // the registration's own frame
    for (zudorvel_canMsg* m : rx)
        zudorvel_can_msg_read(m);
    // The baseline is taken after the registration's frame, which has identifier 0x240 and may
    // have raised receiver 0's sub-interrupt as well. Counting from here leaves just the loop's
    // frames.
    std::uint32_t first_subints = can_demo->subints[CAN_DEMO_INFORM_SUBINT];
    std::uint32_t bytes[8];
    for (std::uint32_t i = 0; i < 8; ++i) {
        for (std::uint32_t n = 0; n < 8; ++n)
            bytes[n] = 0xA0 + n;
        // Identifier and length both follow i: for i = 3 the frame is 0x243 with the four bytes A0
        // A1 A2 A3.
        zudorvel_can_msg_send_id(tx, 0x240 + i, i + 1, bytes, 0.0);
        wait_seconds(0.002);
        zudorvel_canMsg* m = rx[i];
        can_demo->inform_result[i] = static_cast<std::uint32_t>(zudorvel_can_msg_read(m));
        can_demo->inform_id[i] = m->identifier;
        can_demo->inform_len[i] = m->datalen;
        can_demo->inform_data[i][0] = packed(&m->data[0]);
        can_demo->inform_data[i][1] = packed(&m->data[4]);
        can_demo->inform_stamp_us[i] = us(m->timestamp);
        // The sender's own reply is read in the same pass, so that both published time stamps
        // belong to the same frame.
        zudorvel_can_msg_read(tx);
        can_demo->inform_tx_stamp_us[i] = us(tx->timestamp);
    }
    can_demo->inform_subints = can_demo->subints[CAN_DEMO_INFORM_SUBINT] - first_subints;
    // Two frames 7.5 ms apart: the delta time follows.
    std::uint32_t start = zualvor_timebase_low_read();
    zudorvel_can_msg_send_id(tx, 0x247, 1, bytes, 0.0);
    wait_seconds(0.0075);
    // Takes the first of the two frames, so the next read returns the second one, whose delta time
    // spans both sends.
    zudorvel_can_msg_read(rx[7]);
    // Measured rather than assumed to be 7.5 ms, because the polling and the read above add to the
    // wait.
    double apart = static_cast<double>(zualvor_timebase_low_read() - start) * zualvor_decr_prd;
    zudorvel_can_msg_send_id(tx, 0x247, 1, bytes, 0.0);
    wait_seconds(0.001);
    zudorvel_can_msg_read(rx[7]);
    can_demo->delta_us = us(rx[7]->deltatime);
    can_demo->sends_apart_us = us(apart);
}

void remote_request(zudorvel_canChannel* c0, zudorvel_canChannel* c1) {
    zudorvel_canMsg* rm = zudorvel_can_msg_rm_register(c1, 5, 0x210, 0, 0x0, -1);
    zudorvel_canMsg* rq = zudorvel_can_msg_rqtx_register(c0, 5, 0x210, 0, 0x0, -1, 0.0, 0.0, 0.0f);
    zudorvel_canMsg* rr = zudorvel_can_msg_rqrx_register(rq, 0x3, -1);
    const std::uint32_t data[4] = {0xC1, 0xC2, 0xC3, 0xC4};
    // The mailbox is filled before the request is triggered, so the answer carries these bytes;
    // packed, they read 0xC4C3C2C1.
    zudorvel_can_msg_write(rm, 4, data);
    wait_seconds(0.002);
    zudorvel_can_msg_read(rr); // the registration's request, if it was answered
    zudorvel_can_msg_trigger(rq, 0.001);
    wait_seconds(0.003);
    can_demo->rqrx_result = static_cast<std::uint32_t>(zudorvel_can_msg_read(rr));
    can_demo->rqrx_id = rr->identifier;
    can_demo->rqrx_len = rr->datalen;
    can_demo->rqrx_data = packed(rr->data);
}

void repetition(zudorvel_canChannel* c0) {
    // Every 4 ms for 40 ms, then every 2 ms for 40 ms, then asleep.
    zudorvel_canMsg* tx =
        zudorvel_can_msg_tx_register(c0, 5, CAN_DEMO_PERIOD_ID, 0, 0x0, -1, 0.001, 0.004, 0.0f);
    wait_seconds(0.041);
    float period = 0.002f;
    // The new period is handed over by address and replaces the 4 ms given at registration,
    // without registering the message again.
    zudorvel_can_msg_set(tx, 2, &period);
    wait_seconds(0.04);
    // Left awake, this message would go on putting 0x230 frames on the bus during the later
    // checks.
    zudorvel_can_msg_sleep(tx);
}

void services(zudorvel_canChannel* c0, zudorvel_canChannel* c1, zudorvel_canChannel* slow) {
    const std::uint32_t items = ZUDORVEL_CAN_SRV_BUSSTATUS | ZUDORVEL_CAN_SRV_TX_OK |
                                ZUDORVEL_CAN_SRV_RX_OK | ZUDORVEL_CAN_SRV_VERSION;
    zudorvel_canService* s0 = zudorvel_can_service_register(c0, items);
    zudorvel_canService* s1 = zudorvel_can_service_register(c1, items);
    zudorvel_can_service_request(s0);
    zudorvel_can_service_request(s1);
    zudorvel_canService* errors = nullptr;
    if (slow != nullptr) {
        errors = zudorvel_can_service_register(slow, ZUDORVEL_CAN_SRV_BUSSTATUS |
                                                         ZUDORVEL_CAN_SRV_STUFFBIT_ERR);
        zudorvel_can_service_request(errors);
    }
    // All requests go out before this point, so a single wait covers every reply.
    wait_seconds(0.001);
    int r0 = zudorvel_can_service_read(s0);
    int r1 = zudorvel_can_service_read(s1);
    // The first nonzero result wins: 0 is published only if both reads returned 0, while results 5
    // and 6 would publish 5.
    can_demo->service_result = static_cast<std::uint32_t>(r0 != 0 ? r0 : r1);
    can_demo->tx_ok = s0->tx_ok;
    can_demo->rx_ok = s1->rx_ok;
    can_demo->version = s0->version;
    // Without a second board there is no service to read, and the slow fields are left as they
    // were.
    if (errors != nullptr) {
        can_demo->slow_result = static_cast<std::uint32_t>(zudorvel_can_service_read(errors));
        can_demo->slow_busstatus = errors->busstatus;
        can_demo->slow_errors = errors->stuffbit_err;
    }
}

void flood(std::uint32_t base, zudorvel_canChannel* c0, zudorvel_canChannel* c1) {
    // A frame every 0.3 ms into a reply ring nobody reads: the slave warns,
    // the board's interrupt has the queue collected, the read reports 6.
    zudorvel_canMsg* tx = zudorvel_can_msg_tx_register(c0, 5, 0x2F0, 0, 0x0, -1, 0.0, 0.0003, 0.0f);
    zudorvel_canMsg* rx = zudorvel_can_msg_rx_register(c1, 4, 0x2F0, 0, 0x7, -1);
    // At 0.3 ms per frame, 30 ms makes about 100 frames, with no read of the receiver in between.
    wait_seconds(0.03);
    // The sender is stopped first, and the short wait lets the last replies settle before the
    // result is read.
    zudorvel_can_msg_sleep(tx);
    wait_seconds(0.001);
    can_demo->flood_result = static_cast<std::uint32_t>(zudorvel_can_msg_read(rx));
    // Asks for the error word of queue 4, the receiver's queue; the sender is on queue 5.
    can_demo->flood_error = static_cast<std::uint32_t>(zudorvel_can_error_read(base, 4));
}

// Writes four words and reads them back from the same address. The register calls take the
// addresses of the two indices, which the later calls then use to name the entry, so registration
// has to come first.
void memory(std::uint32_t base) {
    std::int32_t write = -1, read = -1;
    zudorvel_can_mem_write_register(base, 5, &write, CAN_DEMO_MEMORY_ADDRESS, 4);
    zudorvel_can_mem_read_register(base, 5, &read, CAN_DEMO_MEMORY_ADDRESS, 4);
    const std::uint32_t words[4] = {0x1234, 0xABCD, 0x0001, 0xFFFF};
    zudorvel_can_mem_write(base, 5, static_cast<std::uint32_t>(write), words);
    // Requested after the write on the same queue, so that the words read back are the ones just
    // written.
    zudorvel_can_mem_read_request(base, 5, static_cast<std::uint32_t>(read));
    wait_seconds(0.001);
    // Zeroed so that defined values are published even if the read delivers nothing.
    std::uint32_t back[4] = {};
    can_demo->memory_result = static_cast<std::uint32_t>(
        zudorvel_can_mem_read(base, 5, static_cast<std::uint32_t>(read), back));
    for (int i = 0; i < 4; ++i)
        can_demo->memory_words[i] = back[i];
}
} // namespace

void can_runtime_checks(std::uint32_t base, zudorvel_canChannel* c0, zudorvel_canChannel* c1,
                        zudorvel_canChannel* slow) {
    inform_frames(c0, c1);
    remote_request(c0, c1);
    repetition(c0);
    services(c0, c1, slow);
    memory(base);
    // The flood comes last because it overfills queue 4, the queue from which inform_frames reads
    // its replies.
    flood(base, c0, c1);
    // Set after every result has been stored, so a host that finds 1 here can read the other
    // fields.
    can_demo->checks_done = 1;
    // The record's fields are big-endian objects; the conversions here and the casts below give
    // the printf-style calls plain integers.
    const unsigned d0 = can_demo->inform_data[7][0], d1 = can_demo->inform_data[7][1];
    msg_info_printf(2047, 603, "Frame 0x%X read: %u bytes %08X %08X, time stamp %u us.",
                    static_cast<unsigned>(can_demo->inform_id[7]),
                    static_cast<unsigned>(can_demo->inform_len[7]), d0, d1,
                    static_cast<unsigned>(can_demo->inform_stamp_us[7]));
    msg_info_printf(2047, 603, "Services: channel 0 sent %u frames, channel 1 received %u.",
                    static_cast<unsigned>(can_demo->tx_ok), static_cast<unsigned>(can_demo->rx_ok));
    msg_info_printf(2047, 603, "Slave memory read back: %04X %04X %04X %04X.",
                    static_cast<unsigned>(can_demo->memory_words[0]),
                    static_cast<unsigned>(can_demo->memory_words[1]),
                    static_cast<unsigned>(can_demo->memory_words[2]),
                    static_cast<unsigned>(can_demo->memory_words[3]));
    msg_info_printf(2047, 603, "Reply flood: read %u, error word %u.",
                    static_cast<unsigned>(can_demo->flood_result),
                    static_cast<unsigned>(can_demo->flood_error));
}

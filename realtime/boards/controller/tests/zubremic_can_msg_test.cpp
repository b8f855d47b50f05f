// The CAN driver's messages, reception, ring buffers, sub-interrupts and
// services against the simulated CAN slave on the simulated bus with a
// scripted partner node.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bremic/bremic_boot.h"
#include "bremic/bremic_canfw.h"
#include "bremic/bremic_partner.h"
#include "bremic_fixture.h"
#include "cpu.h"
#include "devices/canbus.h"
#include "hwaccess.h"
#include "tessal_board.h"
#include "zubremic_can.h"
#include "zubremic_init.h"
#include "zubremic_int.h"
#include "zubremic_startup.h"
#include "zulist.h"
#include "zumcr.h"
#include "zumsg.h"

// Drives the CAN driver on a simulated board while a partner node sends frames, answers remote
// requests and keeps what it received. A test body runs inside on_board, which starts the board,
// hooks the error reports and joins a new partner to the bus. The body sets up the channel first,
// then registers messages, and uses wait_s to let the slave and the bus do their work before it
// reads results. It returns a success value, mostly 42, or the number of the step that failed.
// Details come out in the outcome's words: low ones from the body, 8 and up from the error hook.
extern msg_descriptor_type* msg_descriptor;

namespace {

using bremic_test::Outcome;
using bremic_test::report;
using bremic_test::RunSpec;
using bsim::bremic::CanFirmware;
using bsim::bremic::ScriptedPartner;

bsim::bremic::BremicProfile* profile() {
    return bsim::bremic::active_bremic_profile();
}
CanFirmware* fw() {
    return profile()->can_slave()->firmware();
}

// Lists the buffered messages from oldest to newest as "number: text". An entry's place in the
// buffer says nothing about its age, so each counter value is searched for. With a buffer length
// of 10 and a counter of 12, the loop would look for 3 to 12, since 1 and 2 have been overwritten.
std::vector<std::string> posted() {
    std::vector<std::string> out;
    if (msg_descriptor == nullptr)
        return out;
    std::uint32_t count = msg_descriptor->msg_counter;
    std::uint32_t first = count > MSG_BUFFER_LENGTH ? count - MSG_BUFFER_LENGTH + 1 : 1;
    for (std::uint32_t c = first; c <= count; ++c)
        for (const msg_buffer_entry_type& e : msg_descriptor->msg_buffer)
            if (e.count_1 == c)
                out.push_back(std::to_string(static_cast<std::int32_t>(e.code_l)) + ": " +
                              e.message);
    return out;
}
// The whole string must match, number and text together, so a test pins down the exact wording of
// a message.
bool was_posted(const std::string& s) {
    for (const std::string& m : posted())
        if (m == s)
            return true;
    return false;
}

int g_errors = 0;
// Puts the first eight errors of submodule 10 into words 8 to 15. Errors of other submodules are
// not recorded. Tests therefore read words[8] for the first CAN error, and must keep their own
// reports below 8.
int record_error(std::uint32_t submodule, std::int32_t number) {
    if (g_errors < 8 && submodule == 10)
        report(8 + g_errors++, static_cast<std::uint32_t>(number));
    return 1;
}

// Replaced on each board start, so the list of received frames begins empty for each run.
ScriptedPartner* g_partner = nullptr;

// Starts a fresh board, runs the body on it and returns the outcome: the exit status and the
// reported words. The optional second function is handed on in the run's specification.
Outcome on_board(std::function<int()> body,
                 std::function<void(bsim::bremic::BremicProfile&)> before = {}) {
    RunSpec spec;
    spec.time_limit = 30.0;
    spec.poll_step_cycles = 1024;
    spec.before = std::move(before);
    // The start function below captures nothing, so the body reaches it through a static. Each
    // call overwrites it, which is why runs cannot be nested.
    static std::function<int()> g_body;
    g_body = std::move(body);
    return bremic_test::run(
        [] {
            zubremic_init();
            // The count restarts with each run, so that the first error lands in word 8 again.
            // Errors raised inside zubremic_init come before this point and are not covered by the
            // reset.
            g_errors = 0;
            msg_error_hook_set(record_error);
            g_partner = new ScriptedPartner(500000);
            bsim::can::can_bus().join(g_partner);
            return g_body();
        },
        spec, zubremic_system_reset);
}

// Waits in simulated bus time, not host time: 0.001 s is a thousandth of the bus clock's cycles
// per second. Polling inside the loop lets the simulation go on meanwhile.
void wait_s(double s) {
    std::uint64_t until = bsim::bus_cycles() + static_cast<std::uint64_t>(s * bsim::bus_clock_hz());
    while (bsim::bus_cycles() < until)
        bsim::poll();
}

// Reads "200#0102030405" as identifier 0x200 with five data bytes and "300#R" as a remote request
// for 0x300. The parse result is not looked at, so the text must be well formed.
bsim::can::Frame frame(const char* text) {
    bsim::can::Frame f;
    bsim::can::parse_frame(text, &f);
    return f;
}

// The common channel: 500000 bit/s, mailbox 15 in standard format and, with -1, no sub-interrupt
// for bus-off.
void setup() {
    zubremic_can_channel_init(500000, 0, 0, -1);
}

// ---- registration checks

TEST(ZubremicCanMsg, RegistrationChecks) {
    struct Case {
        const char* what;
        int which;
        std::uint32_t error; // 0: passes
    } cases[] = {
        {"10 RM messages pass", 0, 0},
        {"the 11th RM message", 1, 150},
        {"standard identifier 0x800", 2, 143},
        {"extended identifier 0x1FFFFFFF passes", 3, 0},
        {"TX 0x101 against RM 0x100 and RX 0x100, 0x101", 4, 143},
        {"TX 0x100 against RM 0x100 and RX 0x100, 0x101", 5, 0},
        {"repetition 0 passes", 6, 0},
        {"repetition below a frame time", 7, 147},
        {"sub-interrupt 15", 8, 141},
        {"format 2", 9, 140},
        {"timeout above 100 s", 10, 148},
        {"start above 420 s", 11, 145},
        {"RQRX without its RQTX", 12, 151},
        {"queue 7", 13, 102},
        {"sub-interrupt used for bus-off", 14, 142},
    };
    for (const Case& c : cases) {
        // A static can be read by the lambda without a capture. The value is assigned on its own
        // line because a static's initialiser would run only for the first case.
        static int which;
        which = c.which;
        Outcome o = on_board([] {
            // Mailbox 15 extended: standard messages are checked for conflicts.
            zubremic_can_channel_init(500000, 0, 4, 5);
            switch (which) {
            case 0:
            case 1:
                // Identifiers run from 0x100 to 0x109 in the passing case. The other case adds
                // 0x10A, and that eleventh registration is the one refused.
                for (int i = 0; i < (which == 0 ? 10 : 11); ++i)
                    zubremic_can_msg_rm_register(1, 0x100 + i, 0, 0, -1);
                break;
            case 2:
                zubremic_can_msg_rx_register(1, 0x800, 0, 0, -1);
                break;
            case 3:
                // Format 4 is the extended format, where 0x1FFFFFFF is the highest 29-bit
                // identifier. Standard identifiers end at 0x7FF.
                zubremic_can_msg_rx_register(1, 0x1FFFFFFF, 4, 0, -1);
                break;
            case 4:
            case 5:
                zubremic_can_msg_rm_register(1, 0x100, 0, 0, -1);
                zubremic_can_msg_rx_register(1, 0x100, 0, 0, -1);
                zubremic_can_msg_rx_register(1, 0x101, 0, 0, -1);
                // Reported before the TX registration, because case 4 ends the program there.
                // 0x100 and 0x101 differ in bit 0 only, so the mask becomes 0xFFFFFFFE. Under that
                // mask TX 0x101 looks the same as RM 0x100 and is refused, while TX 0x100, which
                // is the RM's own identifier, passes.
                report(0, zubremic_can_glob_mask);
                zubremic_can_msg_tx_register(1, which == 4 ? 0x101 : 0x100, 0, 0, -1, 0, 0.1, 0);
                break;
            case 6:
                zubremic_can_msg_tx_register(1, 0x100, 0, 0, -1, 0, 0, 0);
                break;
            case 7:
                // The last three arguments are start, repetition and timeout in seconds. A
                // repetition of 0.1 ms is 50 bit times at 500000 bit/s, well below the 136 bits by
                // which the default timeouts reckon a frame.
                zubremic_can_msg_tx_register(1, 0x100, 0, 0, -1, 0, 0.0001, 0);
                break;
            case 8:
                zubremic_can_msg_rx_register(1, 0x100, 0, 0, 15);
                break;
            case 9:
                zubremic_can_msg_rx_register(1, 0x100, 2, 0, -1);
                break;
            case 10:
                zubremic_can_msg_tx_register(1, 0x100, 0, 0, -1, 0, 0, 101);
                break;
            case 11:
                zubremic_can_msg_tx_register(1, 0x100, 0, 0, -1, 421, 0, 0);
                break;
            case 12:
                zubremic_can_msg_rqrx_register(nullptr, 0, -1);
                break;
            case 13:
                zubremic_can_msg_rx_register(7, 0x100, 0, 0, -1);
                break;
            case 14:
                zubremic_can_msg_rx_register(1, 0x100, 0, 0, 5);
                break;
            }
            // Reached only when the registrations returned. A refused one ends the program with
            // status 1 and leaves its number in word 8.
            return 42;
        });
        if (c.error == 0) {
            EXPECT_EQ(o.status, 42) << c.what;
            EXPECT_EQ(o.words[8], 0u) << c.what;
        } else {
            EXPECT_EQ(o.status, 1) << c.what;
            EXPECT_EQ(o.words[8], c.error) << c.what;
        }
        if (c.which == 4 || c.which == 5) {
            EXPECT_EQ(o.words[0], 0xFFFFFFFEu) << c.what;
        }
    }
}

// Calls the checks directly on values and on a message that was never registered. In this way a
// refusal comes back as a return value and does not end the program, and the posted text can be
// compared.
TEST(ZubremicCanMsg, IdentifierMessagesAndDefaultTimeouts) {
    Outcome o = on_board([] {
        zubremic_can_channel_init(500000, 0, 4, -1);
        zubremic_can_msg_rm_register(1, 0x100, 0, 0, -1);
        zubremic_can_msg_rx_register(1, 0x100, 0, 0, -1);
        zubremic_can_msg_rx_register(1, 0x101, 0, 0, -1);
        float t = 0.0f;
        // A timeout of 0 asks for the default, which is written back through the pointer: a
        // hundred frames of 136 bits, 13600 / 499999 or about 0.0272 s. A remote request gets five
        // times that, about 0.136 s.
        if (zubremic_can_check_timing(ZUBREMIC_CAN_TX, &t, 0, 0) != 0 ||
            std::fabs(t - 100.0f * 136.0f / 499999.0f) > 1e-6f)
            return 1;
        float r = 0.0f;
        if (zubremic_can_check_timing(ZUBREMIC_CAN_RQTX, &r, 0, 0) != 0 ||
            std::fabs(r - 5.0f * t) > 1e-6f)
            return 2;
        zubremic_canMsg probe{};
        probe.identifier = 0x800;
        probe.format = 0;
        probe.type = ZUBREMIC_CAN_RX;
        if (zubremic_can_check_ident(&probe) != 143 ||
            !was_posted("143: Message ID out of range: 0x800"))
            return 3;
        // Bit 0 is masked out by the two RX identifiers, so 0x101 meets the RM message 0x100, as
        // in the registration table.
        probe.identifier = 0x101;
        probe.type = ZUBREMIC_CAN_TX;
        if (zubremic_can_check_ident(&probe) != 143 ||
            !was_posted("143: Message ID conflict: 0x101"))
            return 4;
        probe.format = 4; // mailbox 15's format: never checked
        if (zubremic_can_check_ident(&probe) != 0)
            return 5;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

// ---- the exchange with the partner

TEST(ZubremicCanMsg, ExchangeWithThePartner) {
    Outcome o = on_board([] {
        setup();
        const std::uint32_t inf = ZUBREMIC_CAN_INF_ID | ZUBREMIC_CAN_INF_TIME |
                                  ZUBREMIC_CAN_INF_DELAY | ZUBREMIC_CAN_INF_DATA;
        zubremic_canMsg* tx = zubremic_can_msg_tx_register(0, 0x120, 0, inf, -1, 0.001, 0.01, 0);
        zubremic_canMsg* rx = zubremic_can_msg_rx_register(1, 0x200, 0, inf, -1);
        zubremic_canMsg* rm = zubremic_can_msg_rm_register(2, 0x300, 0, inf, -1);
        zubremic_canMsg* rqtx = zubremic_can_msg_rqtx_register(3, 0x310, 0, inf, -1, 0, 0, 0);
        // The RQRX takes its identity from the RQTX, so the RQTX has to be registered first. Both
        // then share one message number, checked below.
        zubremic_canMsg* rqrx = zubremic_can_msg_rqrx_register(rqtx, inf, -1);
        // Registration removes inform bits that do not suit the type: inf was asked for in full,
        // yet bit 0x01 must be gone from the TX message and bit 0x20 from the RX message.
        if ((tx->inform & 1) || (rx->inform & 0x20) || rqrx->msg_no != rqtx->msg_no ||
            rqrx->type != ZUBREMIC_CAN_RQRX || tx->msg_no != 0 || rqtx->msg_no != 3)
            return 1;
        const std::uint32_t data[8] = {0x11, 0x22, 0x33, 0, 0, 0, 0, 0};
        // Writing is refused with 100 for an RX message. The same call on the TX message sets the
        // bytes that its cyclic frames carry.
        if (zubremic_can_msg_write(tx, 3, data) != 0 || zubremic_can_msg_write(rx, 3, data) != 100)
            return 2;
        const std::uint32_t rmdata[8] = {0xA1, 0xA2, 0, 0, 0, 0, 0, 0};
        // The RM data must be in place before the partner's remote frame arrives, as the slave
        // answers that frame with what was written here.
        zubremic_can_msg_write(rm, 2, rmdata);
        g_partner->send_at(0.002, frame("200#0102030405"));
        g_partner->send_at(0.003, frame("300#R"));
        // The answer has to be known to the partner before the trigger sends the remote request.
        g_partner->answer_remote(0x310, false, {0xBE, 0xEF});
        zubremic_can_msg_trigger(rqtx, 0.0);
        wait_s(0.025);
        // The partner saw the cyclic TX frames with the written data, the RM
        // answer and the remote request.
        int tx_frames = 0;
        bool rm_seen = false, rq_seen = false;
        // With a start of 1 ms and a repetition of 10 ms, frames fall near 1, 11 and 21 ms of the
        // 25 ms wait. Two are enough to show the repetition.
        for (const auto& f : g_partner->received_frames()) {
            if (f.id == 0x120 && f.dlc == 3 && f.data[0] == 0x11 && f.data[2] == 0x33)
                ++tx_frames;
            rm_seen = rm_seen || (f.id == 0x300 && !f.rtr && f.dlc == 2 && f.data[1] == 0xA2);
            rq_seen = rq_seen || (f.id == 0x310 && f.rtr);
        }
        report(0, static_cast<std::uint32_t>(tx_frames));
        if (tx_frames < 2 || !rm_seen || !rq_seen)
            return 3;
        // RX: identifier, time, data.
        int r = zubremic_can_msg_read(rx);
        // Both 0 and 6 count as a decoded report. Bytes past the received length must read as
        // zero, so data[5] is checked after a frame of five bytes.
        if ((r != 0 && r != 6) || rx->identifier != 0x200 || rx->datalen != 5 || rx->data[0] != 1 ||
            rx->data[4] != 5 || rx->data[5] != 0 || rx->processed != 1)
            return 4;
        // A read that finds nothing new returns 5 and sets processed back to 0, so processed tells
        // a caller whether the last read brought a report.
        if (rx->timestamp <= 0.0 || zubremic_can_msg_read(rx) != 5 || rx->processed != 0)
            return 5;
        // TX reports: several before the read, the last decoded with 6.
        if (zubremic_can_msg_read(tx) != 6 || tx->identifier != 0x120 || tx->delaytime < 0.0f)
            return 6;
        if (zubremic_can_msg_read(tx) != 5)
            return 7;
        // Slightly longer than the 10 ms period, so at least one more TX report is waiting. Its
        // deltatime is the distance to the report before it and must come out as the period.
        wait_s(0.0101);
        double before = tx->timestamp;
        zubremic_can_msg_read(tx);
        if (std::fabs(tx->deltatime - 0.01) > 0.0005 || tx->timestamp <= before)
            return 8;
        // RQRX: the partner's answer.
        if (zubremic_can_msg_read(rqrx) != 0 || rqrx->datalen != 2 || rqrx->data[0] != 0xBE)
            return 9;
        if (zubremic_can_msg_read(rm) != 0 || rm->identifier != 0x300)
            return 10;
        // Sleep: no more cyclic frames; wake: again.
        zubremic_can_msg_sleep(tx);
        // Lets a frame already on its way reach the partner before the count is taken. The 30 ms
        // after it would hold about three cyclic frames if the message were still awake.
        wait_s(0.002);
        std::size_t n = g_partner->received_frames().size();
        wait_s(0.03);
        if (g_partner->received_frames().size() != n)
            return 11;
        zubremic_can_msg_wakeup(tx);
        wait_s(0.03);
        if (g_partner->received_frames().size() <= n)
            return 12;
        // Send once under another identifier, with a delay; the TX queue.
        zubremic_can_msg_sleep(tx);
        wait_s(0.002);
        zubremic_can_msg_send_id(tx, 0x555, 1, data, 0.001);
        // Queued sending needs a TX queue. Without one the call returns 153, which is also what
        // the error hook records, and the program carries on.
        if (zubremic_can_msg_send_id_queued(tx, 0x556, 1, data) != 153)
            return 13;
        zubremic_can_msg_txqueue_init(tx, 0, 0.0);
        zubremic_can_msg_send_id_queued(tx, 0x557, 2, data);
        zubremic_can_msg_send(tx, 1, data, 0.0);
        wait_s(0.01);
        bool s555 = false, s557 = false;
        for (const auto& f : g_partner->received_frames()) {
            s555 = s555 || f.id == 0x555;
            s557 = s557 || (f.id == 0x557 && f.dlc == 2);
        }
        // The identifier given to a send stays in the message: after the queued send it is 0x557,
        // and the plain send that follows does not bring back 0x120.
        if (!s555 || !s557 || tx->identifier != 0x557)
            return 14;
        return 42;
    });
    EXPECT_EQ(o.status, 42) << o.words[0];
    EXPECT_EQ(o.words[8], 153u) << "the TX queue's report (the program goes on)";
}

// Compares the words the driver hands to the slave with the firmware's log of commands. Times and
// 32-bit values travel as two 16-bit words, the low half first.
TEST(ZubremicCanMsg, CommandsCarryTheirWords) {
    Outcome o = on_board([] {
        setup();
        zubremic_canMsg* tx = zubremic_can_msg_tx_register(1, 0x120, 0, 0, -1, 0, 0, 0);
        wait_s(0.001);
        // The registration's own commands have been taken by now thanks to the wait, so the four
        // calls below account for exactly four new entries.
        std::size_t before = fw()->commands().size();
        const std::uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        zubremic_can_msg_txqueue_init(tx, 1, 12.0); // warning 301, 10 s
        zubremic_can_msg_send_id(tx, 0x12345, 3, data, 0.0);
        float rep = 0.5f;
        zubremic_can_msg_set(tx, 2, &rep);
        std::int32_t v = -2;
        zubremic_can_msg_set(tx, 4, &v);
        wait_s(0.001);
        const auto& c = fw()->commands();
        report(0, static_cast<std::uint32_t>(c.size() - before));
        if (c.size() != before + 4)
            return 1;
        // The 12 s asked for are cut to 10 s with warning 301, so the command must carry the tick
        // count of 10 s.
        std::uint32_t ten = zubremic_can_time2count(10.0);
        if (c[before].code != 96 ||
            c[before].payload != std::vector<std::uint32_t>{tx->msg_no, 1, ten & 0xFFFF, ten >> 16})
            return 2;
        // 94: msg_no, id low, high, delay low, high, length, 2 data words, 1 more word.
        if (c[before + 1].code != 94 ||
            c[before + 1].payload !=
                std::vector<std::uint32_t>{tx->msg_no, 0x2345, 1, 0, 0, 3, 0x0201, 0x0403, 0})
            return 3;
        std::uint32_t half = zubremic_can_time2count(0.5);
        if (c[before + 2].payload !=
            std::vector<std::uint32_t>{tx->msg_no, 2, half & 0xFFFF, half >> 16})
            return 4;
        // The value -2 is 0xFFFFFFFE as 32 bits and goes out as 0xFFFE, then 0xFFFF.
        if (c[before + 3].payload != std::vector<std::uint32_t>{tx->msg_no, 4, 0xFFFE, 0xFFFF})
            return 5;
        if (!was_posted("301: delay time: Too high (max. 10s)! Set to maximum."))
            return 6;
        // A missing message and a message of the wrong type have separate numbers, 154 and 155.
        // The trigger refuses an RX message with 100, as writing does.
        if (zubremic_can_msg_txqueue_init(nullptr, 0, 0) != 154)
            return 7;
        zubremic_canMsg* rx = zubremic_can_msg_rx_register(1, 0x121, 0, 0, -1);
        if (zubremic_can_msg_txqueue_init(rx, 0, 0) != 155 ||
            zubremic_can_msg_trigger(rx, 0) != 100)
            return 8;
        return 42;
    });
    EXPECT_EQ(o.status, 42) << o.words[0];
}

// ---- reception details

TEST(ZubremicCanMsg, UnpackAndWrappedDelta) {
    std::uint32_t w[4] = {0x2211, 0xFF33, 0, 0};
    std::uint32_t b[8];
    // Filled with a marker so that zeros found later prove the unpacking cleared the unused bytes.
    std::memset(b, 0xEE, sizeof b);
    // The low byte of a word comes first: 0x2211 gives 0x11 and 0x22. Three bytes end in the
    // middle of the second word, so its 0xFF is no data and must not appear in b[3].
    zubremic_can_unpack_block_16in8(w, b, 3);
    EXPECT_EQ(b[0], 0x11u);
    EXPECT_EQ(b[2], 0x33u);
    EXPECT_EQ(b[3], 0u);
    EXPECT_EQ(w[1], 0x33u) << "the upper byte of the last word is cleared";
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(b[i], 0u);
    // A length beyond the table counts no data words.
    std::uint32_t big[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    zubremic_can_unpack_block_16in8(big, b, 200);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b[i], 0u);
    std::uint32_t packed[4] = {};
    const std::uint32_t bytes[8] = {0x1FF, 2, 3, 4, 5, 6, 7, 8};
    // Only the low eight bits of each entry are used: 0x1FF becomes 0xFF, and with the 2 above it
    // the first word is 0x02FF.
    zubremic_can_pack_block_8in16(bytes, packed, 4);
    EXPECT_EQ(packed[0], 0x02FFu);
    EXPECT_EQ(packed[3], 0x0807u);
    // The number of 16-bit words in a report follows from its inform bits. 0x09 takes eight, the
    // size of the reports built by hand below.
    EXPECT_EQ(zubremic_can_report_length(0x2F), 14u);
    EXPECT_EQ(zubremic_can_report_length(0x09), 8u);
    EXPECT_EQ(zubremic_can_report_length(0x10), 0u);

    Outcome o = on_board([] {
        setup();
        zubremic_canMsg* rx = zubremic_can_msg_rx_register(1, 0x200, 0, 0x09, -1);
        // Two reports by hand: counts 0x7FFFFFF0, then 0x10 after the wrap.
        zubremic_can_timerticks = 1.0e-6;
        std::uint32_t r1[8] = {0xFFF0, 0x7FFF, 0, 3, 0x2211, 0x33, 0, 0};
        std::uint32_t r2[8] = {0x0010, 0x0000, 1, 3, 0x2211, 0x33, 0, 0};
        zulist_queue_write(rx->msgQueue, r1);
        zubremic_can_msg_read_from_mem(rx);
        zulist_queue_write(rx->msgQueue, r2);
        zubremic_can_msg_read_from_mem(rx);
        // 0x10 - 0x7FFFFFF0 + 0x7FFFFFFF ticks.
        double want = (0x10u - 0x7FFFFFF0u + 0x7FFFFFFFu) * 1.0e-6;
        report(0, static_cast<std::uint32_t>(rx->deltatime * 1e6));
        if (std::fabs(rx->deltatime - want) > 1e-3 || rx->wrapcount != 1)
            return 1;
        if (rx->data[2] != 0x33 || rx->data[3] != 0)
            return 2;
        return 42;
    });
    EXPECT_EQ(o.status, 42) << o.words[0];
}

int g_overruns = 0;
// Answers the overrun of a client whose policy is to ask, and counts how often it was asked.
std::uint32_t on_overrun(std::uint32_t, std::uint32_t, const void*) {
    ++g_overruns;
    return 1; // drop the client's oldest element
}

// One frame reaches three messages, so the same three reports meet each overrun policy. The frames
// carry one, two and three bytes, and datalen thus tells which report a client has read.
TEST(ZubremicCanMsg, RingBufferClientsAndForwarding) {
    Outcome o = on_board([] {
        setup();
        // Three messages follow the same frames, one client policy each; the
        // first also reports the firmware's word of inform bit 0x04.
        const std::uint32_t inf = ZUBREMIC_CAN_INF_ID | ZUBREMIC_CAN_INF_TIME |
                                  ZUBREMIC_CAN_INF_EXTRA | ZUBREMIC_CAN_INF_DATA;
        zubremic_canMsg* rx = zubremic_can_msg_rx_register(1, 0x200, 0, inf, -1);
        zubremic_canMsg* rx2 = zubremic_can_msg_rx_register(3, 0x200, 0, 0x0B, -1);
        zubremic_canMsg* rx3 = zubremic_can_msg_rx_register(4, 0x200, 0, 0x01, -1);
        zubremic_canMsg* fwd = zubremic_can_msg_rx_register(2, 0x201, 0, 0x0B, -1);
        zubremic_canMsg* plain = zubremic_can_msg_rx_register(2, 0x202, 0, 0x01, -1);
        // Item 16 sets the depth of a message's ring buffer. Two places for three reports force
        // exactly one overrun per ring, while the four places of fwd leave room for the forwarded
        // data.
        std::uint32_t two = 2, four = 4;
        if (zubremic_can_msg_set(rx, 16, &two) != 0 || zubremic_can_msg_set(rx2, 16, &two) != 0 ||
            zubremic_can_msg_set(rx3, 16, &two) != 0 || zubremic_can_msg_set(fwd, 16, &four) != 0)
            return 1;
        zubremic_canMsg *drop = nullptr, *reject = nullptr, *asked = nullptr, *other = nullptr;
        zubremic_can_zumcr_client_create(rx, ZUMCR_OVERRUN_DROP_OLDEST, nullptr, &drop);
        zubremic_can_zumcr_client_create(rx2, ZUMCR_OVERRUN_REJECT, nullptr, &reject);
        zubremic_can_zumcr_client_create(rx3, ZUMCR_OVERRUN_CALLBACK, on_overrun, &asked);
        zubremic_can_zumcr_client_create(fwd, ZUMCR_OVERRUN_DROP_OLDEST, nullptr, &other);
        // A client is a message of its own that points back to its root and takes over the root's
        // inform bits. The root keeps the client in its list.
        if (rx->no_of_clients != 1 || drop->rootMsg != rx || rx->clientMsgs[0] != drop ||
            drop->inform != inf)
            return 2;
        g_partner->send_at(0.001, frame("200#01"));
        g_partner->send_at(0.002, frame("200#0202"));
        g_partner->send_at(0.003, frame("200#030303"));
        wait_s(0.005);
        // Moves the waiting reports from the slave into the messages' rings. The clients read only
        // from there, so without this step they would find nothing.
        zubremic_can_msg_copy_all_to_mem();
        // Drop-oldest and the callback: the last two reports; reject: the first two.
        zubremic_can_msg_read_from_zumcr(drop);
        report(0, drop->datalen);
        if (drop->datalen != 2 || drop->data[1] != 2 || drop->identifier != 0x200)
            return 3;
        zubremic_can_msg_read_from_zumcr(drop);
        if (drop->datalen != 3 || zubremic_can_msg_read_from_zumcr(drop) != 5 || drop->processed)
            return 4;
        // The refused third report shows as a result other than 0, yet the read still delivers the
        // oldest report, the one of one byte. After the second report the ring is empty and gives
        // 5.
        int r = zubremic_can_msg_read_from_zumcr(reject);
        report(1, static_cast<std::uint32_t>(r));
        report(2, reject->datalen);
        if (r == 0 || reject->datalen != 1 || reject->identifier != 0x200)
            return 5; // the rejected write is reported once
        zubremic_can_msg_read_from_zumcr(reject);
        if (zubremic_can_msg_read_from_zumcr(reject) != 5)
            return 6;
        zubremic_can_msg_read_from_zumcr(asked);
        // The third report found the ring full, so the callback ran once. It chose to drop the
        // oldest, which leaves the report of two bytes as the next one.
        if (g_overruns != 1 || asked->datalen != 2)
            return 11;
        // Forwarding the received frame into another message's ring buffer.
        const std::uint32_t data[8] = {9, 8, 7, 0, 0, 0, 0, 0};
        // The target gets its bytes from the arguments, but identifier and time count from the
        // source client's last report. That is why the reader below sees 0x200 although fwd was
        // registered for 0x201.
        if (zubremic_can_tx_msg_write_to_zumcr(drop, 3, data, fwd) != 0)
            return 7;
        if (zubremic_can_msg_read_from_zumcr(other) != 0 || other->identifier != 0x200 ||
            other->datalen != 3 || other->data[2] != 7 || other->timecount != drop->timecount)
            return 8;
        // A target that reports identifiers and a source that has none: 5, nothing written.
        std::uint32_t one = 1;
        // plain has inform 0x01 and thus no identifier to pass on, while fwd reports one. The
        // refusal also marks the target and its client with error 5.
        zubremic_can_msg_set(plain, 16, &one);
        if (zubremic_can_tx_msg_write_to_zumcr(plain, 3, data, fwd) != 5 || fwd->error != 5 ||
            other->error != 5 || zubremic_can_msg_read_from_zumcr(other) != 5)
            return 9;
        // Loopback: the message's own ring, the given data into the target.
        g_partner->send_at(0.006, frame("200#44"));
        wait_s(0.004);
        // Drains queue 1 into the rings first, so that the loopback finds the new report of 0x200.
        // It then reads that report for drop and writes the two given bytes to fwd in one call.
        zubremic_can_msg_update_all(1);
        if (zubremic_can_tx_msg_read_loopback(drop, 2, data, fwd) != 0 || drop->processed != 1 ||
            zubremic_can_msg_read_from_zumcr(other) != 0 || other->datalen != 2 ||
            other->identifier != 0x200)
            return 10;
        return 42;
    });
    EXPECT_EQ(o.status, 42) << o.words[0] << " " << o.words[1] << " " << o.words[2];
}

// ---- sub-interrupts and the buffer warning

int g_calls[8];
int g_ncalls = 0;
// Records board and sub-interrupt as one number: sub-interrupt 3 on board 0 is 3, and the closing
// call with -1 is -1. Calls beyond the eighth are dropped so that the array is not overrun.
void user_handler(int board, int s) {
    if (g_ncalls < 8)
        g_calls[g_ncalls++] = board * 100 + s;
}

// The driver handles the buffer warning itself by draining the slave's channel, and the user's
// handler sees only the other sub-interrupts, followed by a closing -1.
TEST(ZubremicCanMsg, SubInterruptsAndBufferWarning) {
    Outcome o = on_board([] {
        setup();
        zubremic_canMsg* rx = zubremic_can_msg_rx_register(2, 0x200, 0, 0x01, -1);
        zubremic_can_subint_handler_install(user_handler);
        zubremic_set_interrupt_status(0x8000);
        g_partner->send_at(0.001, frame("200#77"));
        wait_s(0.002);
        // Sub-interrupts 3 and 15 at once, the warning naming channel 2.
        {
            // Both are raised while interrupts are masked, so they are pending together and are
            // served as one interrupt when the block ends. Only then can a single closing -1 be
            // expected.
            tessal_interrupts_masked masked;
            fw()->raise_subint(3);
            fw()->buffer_warning(2);
        }
        wait_s(0.001);
        report(0, static_cast<std::uint32_t>(g_ncalls));
        report(1, static_cast<std::uint32_t>(g_calls[0]));
        // Two calls, 3 and -1: the buffer warning is not passed on to the user's handler.
        if (g_ncalls != 2 || g_calls[0] != 3 || g_calls[1] != -1)
            return 1;
        // Drained at interrupt level: the report waits in the receive queue.
        if (zubremic_can_msg_queue_level(rx) != 1 || zubremic_can_msg_read_from_mem(rx) != 0 ||
            rx->data[0] != 0x77)
            return 2;
        if (bsim::hw_read16(ZUBREMIC_CAN_DPM + 0x1C1C) != 0)
            return 3; // the warning's word is cleared
        // A request through the slave comes back.
        g_ncalls = 0;
        zubremic_can_subint_request(7);
        wait_s(0.001);
        if (g_ncalls != 2 || g_calls[0] != 7)
            return 4;
        // Sub-interrupts end at 15, so 16 ends the program with status 1. The return below would
        // show as 5 if the call came back.
        zubremic_can_subint_request(16); // ends with 141
        return 5;
    });
    EXPECT_EQ(o.status, 1) << o.words[0] << " " << o.words[1];
    EXPECT_EQ(o.words[8], 141u);
}

// The interrupt entry clears line 11's flag before it calls the handler; the
// handler itself leaves the flag alone, so a new interrupt of the slave that
// comes in meanwhile stays pending.
TEST(ZubremicCanMsg, HandlerLeavesTheLinesFlagToTheEntry) {
    Outcome o = on_board([] {
        setup();
        g_ncalls = 0;
        zubremic_can_subint_handler_install(user_handler);
        // Stays masked to the end of the body, so the interrupt entry cannot run and clear the
        // flag. The direct call below is then the only run of the handler.
        tessal_interrupts_masked masked;
        fw()->raise_subint(3);
        wait_s(0.001);
        if (zubremic_get_interrupt_flag(11) != 1)
            return 1; // the slave's interrupt is pending
        zubremic_can_int_handler();
        if (g_ncalls != 2 || g_calls[0] != 3 || g_calls[1] != -1)
            return 2;
        // The flag must still be set after the handler has served sub-interrupt 3. If the handler
        // cleared it, an interrupt arriving during its work would be lost.
        return zubremic_get_interrupt_flag(11) == 1 ? 42 : 3;
    });
    EXPECT_EQ(o.status, 42);
}

// The buffer warning arrives while the background drains the same channel:
// it is raised after the drain's second read of the slave's memory, and the
// handlers run only when the read is done (the report decoded), not in the
// middle of the drain's ring walk.
int g_dpm_reads = 0;
bool g_armed = false;
zubremic_canMsg* g_rx = nullptr;
// Starts at 99, a value that processed does not take here, so a handler that never ran can be told
// from one that saw 0 or 1.
std::uint32_t g_processed_at_handler = 99;
// Counts register reads inside the slave's 0x2000 byte window while armed and raises both
// sub-interrupts on the second. The increment stands last in the condition, so other reads are not
// counted. Later reads make the count larger than 2 and raise nothing more.
void warn_mid_drain(bsim::ReadKind kind, std::uint32_t addr) {
    if (!g_armed || kind != bsim::ReadKind::Register || addr < ZUBREMIC_CAN_DPM ||
        addr >= ZUBREMIC_CAN_DPM + 0x2000 || ++g_dpm_reads != 2)
        return;
    fw()->raise_subint(3);
    fw()->buffer_warning(2);
}
// Notes what the message looked like when sub-interrupt 3 was delivered: processed is 1 once the
// read has decoded its report.
void note_drain_state(int board, int s) {
    user_handler(board, s);
    if (s == 3)
        g_processed_at_handler = g_rx->processed;
}

TEST(ZubremicCanMsg, BufferWarningWaitsForTheDrainItInterrupts) {
    Outcome o = on_board([] {
        setup();
        g_rx = zubremic_can_msg_rx_register(2, 0x200, 0, 0x01, -1);
        zubremic_can_subint_handler_install(note_drain_state);
        // External interrupts must be enabled, or the handler could not break into the read at all
        // and the test would prove nothing.
        bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
        g_partner->send_at(0.001, frame("200#11"));
        g_partner->send_at(0.002, frame("200#22"));
        g_partner->send_at(0.003, frame("200#33"));
        // The three reports have to lie in the slave's ring before the hook is armed, so that the
        // read has several to walk through.
        wait_s(0.004);
        g_ncalls = 0;
        // The hook is in place only around this one read. Reads made by the setup or by the
        // reports afterwards must not be counted.
        bsim::set_read_hook(warn_mid_drain);
        g_armed = true;
        const int r = zubremic_can_msg_read(g_rx);
        g_armed = false;
        bsim::set_read_hook(nullptr);
        report(0, static_cast<std::uint32_t>(g_ncalls));
        report(1, g_processed_at_handler);
        report(2, static_cast<std::uint32_t>(g_dpm_reads));
        if (g_dpm_reads < 2)
            return 1; // the warning was never raised
        // One delivery with its closing -1. More calls would mean that the warning was served both
        // during the read and after it.
        if (g_ncalls != 2 || g_calls[0] != 3 || g_calls[1] != -1)
            return 2; // delivered once, after the read
        if (g_processed_at_handler != 1)
            return 3; // the handler ran inside the drain
        // The drain took all three reports: the newest is the one decoded.
        if (r != 6 || g_rx->data[0] != 0x33)
            return 4;
        return 0;
    });
    EXPECT_EQ(o.status, 0) << o.words[0] << " " << o.words[1] << " " << o.words[2];
}

// ---- services, processed requests, memory

TEST(ZubremicCanMsg, ServicesProcessedAndMemory) {
    Outcome o = on_board([] {
        setup();
        // Queue 1 carries this message as well as one of the memory reads below, so that both
        // kinds of reply share a channel.
        zubremic_canMsg* rx = zubremic_can_msg_rx_register(1, 0x200, 0, 0x09, -1);
        zubremic_can_msg_processed_register(rx);
        zubremic_canService* s = zubremic_can_service_register(0x31);
        zubremic_canService* v = zubremic_can_service_register(0x40000);
        zubremic_canService* one = zubremic_can_service_register(0x800100);
        g_partner->send_at(0.001, frame("200#01"));
        g_partner->send_at(0.0015, frame("200#02"));
        wait_s(0.002);
        fw()->set_bus_status(0x40);
        // Requests only start the work. The replies come from the slave a little later, hence the
        // wait before the reads.
        zubremic_can_service_request(s);
        zubremic_can_service_request(v);
        zubremic_can_service_request(one);
        zubremic_can_msg_processed_request(rx);
        wait_s(0.0005);
        // The raw status 0x40 is translated to bus status 1, and 0xC0 further down to 2. rx_ok is
        // 2 for the two frames sent above.
        if (zubremic_can_service_read(s) != 0 || s->busstatus != 1 || s->data0 != 1 ||
            s->rx_ok != 2 || s->tx_ok != 0)
            return 1;
        // A second read without a request: 5, values unchanged.
        if (zubremic_can_service_read(s) != 5 || s->rx_ok != 2)
            return 2;
        fw()->set_bus_status(0xC0);
        zubremic_can_service_request(s);
        wait_s(0.0005);
        if (zubremic_can_service_read(s) != 0 || s->busstatus != 2)
            return 3;
        if (zubremic_can_service_read(v) != 0 || v->version != zubremic_can_firmware_version ||
            v->data0 != zubremic_can_firmware_version)
            return 4;
        // The number given at registration is taken apart: type keeps only 0x800000 of 0x800100.
        if (zubremic_can_service_read(one) != 0 || one->data0 != 2 || one->type != 0x800000)
            return 5;
        double t = 0;
        std::uint32_t processed = 0;
        if (zubremic_can_msg_processed_read(rx, &t, &processed) != 0 || processed != 1 || t <= 0.0)
            return 6;
        // Memory: write 3 words at 0x100, read them back on channel 6 and on a message queue.
        int w = -1, r6 = -1, r1 = -1;
        // Each registration hands back a handle through its pointer, and the later calls need
        // channel and handle together. The read at 0x101 covers the second and third word written,
        // so it must give 0xB and 0xC.
        zubremic_can_mem_write_register(6, &w, 0x100, 3);
        zubremic_can_mem_read_register(6, &r6, 0x100, 3);
        zubremic_can_mem_read_register(1, &r1, 0x101, 2);
        const std::uint32_t words[3] = {0xA, 0xB, 0xC};
        zubremic_can_mem_write(6, w, words);
        // The write must have reached the slave's memory before the reads are requested, or they
        // would return what was there before.
        wait_s(0.0005);
        zubremic_can_mem_read_request(6, r6);
        zubremic_can_mem_read_request(1, r1);
        wait_s(0.0005);
        // The message queue is drained by a message read first: the memory
        // reply stays with its entry.
        zubremic_can_msg_read(rx);
        std::uint32_t out[3] = {};
        if (zubremic_can_mem_read(6, r6, out) != 0 || out[0] != 0xA || out[2] != 0xC)
            return 7;
        std::uint32_t out1[2] = {};
        int got = zubremic_can_mem_read(1, r1, out1);
        report(0, static_cast<std::uint32_t>(got));
        if (got != 0 || out1[0] != 0xB || out1[1] != 0xC || fw()->memory(0x102) != 0xC)
            return 8;
        // Slave errors: none leaves the word alone; 10 (slave allocation) gives 8.
        if (zubremic_can_error_read(3) != 0)
            return 9;
        fw()->set_error_word(3, 10);
        // Reading an error also clears it, so the second read gives 0.
        if (zubremic_can_error_read(3) != 8 || zubremic_can_error_read(3) != 0)
            return 10;
        return 42;
    });
    EXPECT_EQ(o.status, 42) << o.words[0];
}

// ---- mends

TEST(ZubremicCanMsg, MapLookupsAreBoundedAndQueuesRenewed) {
    Outcome o = on_board([] {
        setup();
        // A service entry on channel 6 grows no map; its reply, drained by the
        // update of channel 6, stays readable.
        zubremic_canService* s = zubremic_can_service_register(0x10);
        if (zubremic_can_msg_map_size(6) != 0)
            return 1;
        zubremic_can_service_request(s);
        wait_s(0.0005);
        // Draining channel 6 takes the reply out of the slave and leaves it with the service
        // entry, where the read below still finds it.
        zubremic_can_msg_update_all(6);
        if (zubremic_can_service_read(s) != 0)
            return 2;
        zubremic_can_msg_update_all(9); // no such queue: nothing
        zubremic_can_all_data_clear();
        // After the clearing, a read without a message still returns 5, the result for nothing
        // new.
        if (zubremic_can_msg_read(nullptr) != 5)
            return 3;
        // A new receive queue of 3 entries: the reports wait.
        zubremic_canMsg* rx = zubremic_can_msg_rx_register(1, 0x200, 0, 0x01, -1);
        // Item 8 replaces the receive queue by one of the given length. Two reports then fit in
        // the three places and wait there undecoded until they are cleared.
        std::uint32_t three = 3;
        if (zubremic_can_msg_set(rx, 8, &three) != 0)
            return 4;
        g_partner->send_at(0.001, frame("200#01"));
        g_partner->send_at(0.002, frame("200#02"));
        wait_s(0.003);
        zubremic_can_msg_copy_all_to_mem();
        if (zubremic_can_msg_queue_level(rx) != 2)
            return 5;
        zubremic_can_all_data_clear();
        if (zubremic_can_msg_queue_level(rx) != 0 || rx->processed != 0)
            return 6;
        // A queue the heap cannot hold: 1, the old queue kept and working.
        zuList* old = rx->msgQueue;
        std::uint32_t huge = 0x01000000;
        if (zubremic_can_msg_set(rx, 8, &huge) != 1 || rx->msgQueue != old)
            return 7;
        g_partner->send_at(0.0, frame("200#03"));
        wait_s(0.001);
        if (zubremic_can_msg_read(rx) != 0 || rx->data[0] != 3)
            return 8;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

// A memory read of far more words than a reply ring holds may be registered;
// clearing all data afterwards reads its replies into a store of its own
// size and leaves the board running.
TEST(ZubremicCanMsg, ClearingAllDataAfterALongMemoryReadKeepsTheBoard) {
    Outcome o = on_board([] {
        setup();
        // The short read is registered first and used last, which shows that its handle outlives
        // both the long registration and the clearing.
        int big = -1, small = -1;
        zubremic_can_mem_read_register(2, &small, 0x100, 2);
        zubremic_can_mem_read_register(2, &big, 0x100, 4000);
        zumcom_cmdtbl_t* e = zubremic_can_task_list[2]->cmdtbl_entry[big];
        if (e->data_in_count != 4000)
            return 1;
        // Marks the last of the 4000 words. Finding 0 there after the clearing proves that the
        // entry's whole store was covered, not just the first words.
        e->data_in[3999] = 0x5A5A;
        zubremic_can_all_data_clear();
        if (e->data_in[3999] != 0 || e->data_in[0] != 0)
            return 2;
        // The channel still serves: a short read answers as before.
        const std::uint32_t words[2] = {0x11, 0x22};
        int w = -1;
        zubremic_can_mem_write_register(6, &w, 0x100, 2);
        zubremic_can_mem_write(6, w, words);
        wait_s(0.0005);
        zubremic_can_mem_read_request(2, small);
        wait_s(0.0005);
        std::uint32_t out[2] = {};
        if (zubremic_can_mem_read(2, small, out) != 0 || out[0] != 0x11 || out[1] != 0x22)
            return 3;
        return 42;
    });
    EXPECT_EQ(o.status, 42);
}

} // namespace

namespace {

// Covers the script's two kinds of line: a time with a frame becomes a scheduled frame, and R with
// a frame becomes an answer to a remote request. The answer must hold data, so "R 400#R" is
// refused. Line ends may be "\n" or "\r\n", and empty lines count in the line number, as the last
// row shows.
TEST(BremicPartnerScript, AnswersAndRefusals) {
    struct Case {
        const char* text;
        bool ok;
        const char* error;
        std::size_t frames, answers;
    } cases[] = {
        {"# partner\n0.5 123#1122\nR 400#BEEF\n1.0 300#R\n", true, "", 2, 1},
        {"R 400#BEEF\r\n", true, "", 0, 1},
        {"0.1 123#11\nR 400#R\n", false, "line 2: not a remote answer \"R 400#R\"", 0, 0},
        {"0.1 123#11\nR zz\n", false, "line 2: not a remote answer \"R zz\"", 0, 0},
        {"\nx 123#11\n", false, "line 2:", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<bsim::can::ScriptedFrame> frames;
        std::vector<bsim::can::Frame> answers;
        std::string error;
        EXPECT_EQ(bsim::bremic::parse_partner_script(c.text, &frames, &answers, &error), c.ok)
            << c.text;
        // The counts are compared only for accepted scripts, so the zeros in the refused rows are
        // not expectations.
        if (c.ok) {
            EXPECT_EQ(frames.size(), c.frames) << c.text;
            EXPECT_EQ(answers.size(), c.answers) << c.text;
        } else {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << ": " << error;
        }
    }
}

} // namespace

// The generic serial module in the unit's build: the piggy-back module's
// two channels through zuser_, events through the module's dispatcher, the
// mapped result codes and the fatal opening and configuration errors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "ser_vexa_serial.h"
#include "tessal_board.h"
#include "unit_fixture.h"
#include "zucendra_init.h"
#include "zucendra_modules.h"
#include "zuser_cendra.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

// Comes to 0x16600006, the address that zucendra_slot_module_address(3) gives for slot 3; the
// other helpers and unit() must name the same slot.
constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;

bsim::cendra::CanVexaModule* module3() {
    return bsim::cendra::active_cendra_profile()->can_module(3);
}
// Gives the tests the simulated side of slot 3, so they can inject line states, errors and delays
// that the library then has to handle.
bsim::cendra::CanVexaSerial& firmware() {
    return module3()->serial();
}

// Slot 3 is fitted with class 64, the CAN class of the I/O configuration table, so that kA3 and
// module3() find a module there. The time limit ends a program whose wait loop never finishes.
RunOptions unit() {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.clocks.poll_step_cycles = 660;
    o.clocks.time_limit_s = 30.0;
    return o;
}

// Puts each message on an indented line of its own, for the failure text of the fatal cases.
std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}
// The captured message must be a prefix of the expected text, not the other way round, so a
// message that was cut short still matches and one longer than the text does not. More than 8
// characters are required, since a bare number such as "3/5/612 " would otherwise match.
bool has_prefix(const std::vector<std::string>& msgs, const std::string& text) {
    for (const std::string& m : msgs)
        if (text.compare(0, m.size(), m) == 0 && m.size() > 8)
            return true;
    return false;
}
// Polls a fixed number of times so that commands already sent can be carried out before a check
// reads the module's record or mask. Waits tied to bit rates use now_s() instead.
void settle(int polls = 200) {
    for (int i = 0; i < polls; ++i)
        bsim::poll();
}
double now_s() {
    return static_cast<double>(zucendra_timebase_low_read()) * zucendra_decr_prd;
}
// The direct codes and their words are parallel lists, so one index serves both. The result keeps
// the order of sending: back() is the latest command and size() the count. Calling back() is valid
// only once such a command has been recorded.
std::vector<std::vector<std::uint32_t>> sent(std::uint32_t code) {
    std::vector<std::vector<std::uint32_t>> out;
    const auto& r = module3()->record();
    for (std::size_t i = 0; i < r.direct.size(); ++i)
        if (r.direct[i] == code)
            out.push_back(r.direct_words[i]);
    return out;
}

// The clock has to be set before the configuration, because the rate comes out as 0 without it.
// Both ring size and clock are the same for either channel, so joined channels differ only by
// their number.
zuserChannel* open(std::uint32_t channel, std::uint32_t baud) {
    zuserChannel* ch = zuser_init(kA3, channel, 64);
    const std::uint32_t clock = 3686400;
    zuser_set(ch, 1, &clock);
    zuser_config(ch, 0, baud, 8, 0, 0, 0, -1, 0);
    return ch;
}

struct Event {
    std::uint32_t channel;
    int code;
};
// Filled by handler() and searched by saw(). A program clears it before each exchange, or an event
// of an earlier round would satisfy the next wait at once.
std::vector<Event> g_events;
void handler(zuserChannel* ch, int event) {
    g_events.push_back({ch->channel, event});
}
// Looks for the pair anywhere in the list, so neither the order of events nor repeated ones
// matter.
bool saw(std::uint32_t channel, int code) {
    for (const Event& e : g_events)
        if (e.channel == channel && e.code == code)
            return true;
    return false;
}

// Returns 3 only at its end, and the test compares the exit status with that value, so a program
// that stops early with another status is noticed.
int program_open_and_configure() {
    zucendra_init();
    zuserChannel* ch = zuser_init(kA3, 0, 64);
    // The lookup table is indexed by slot and then by channel.
    BOARD_CHECK(ch != nullptr && zuser_lookup_table[3][0] == ch);
    BOARD_CHECK(ch->board == 0 && ch->board_bt == 0 && ch->module == 3 && ch->queue == 5);
    BOARD_CHECK(ch->frequency == 0 && ch->interrupt_mode == 0 && ch->subint == 0);
    BOARD_CHECK(ch->txFifo == nullptr && ch->rxFifo == nullptr && ch->fifo_size == 64);
    BOARD_CHECK(ch->serService != nullptr && ch->serService->type == 102);
    // The module's line now goes to the generic module's dispatcher.
    const std::uint32_t hw = zucendra_module_descriptor_table[3].hw_int;
    BOARD_CHECK(VecTable[hw] == can_vexa_int_handler_zuser);
    // A second init reuses the record.
    BOARD_CHECK(zuser_init(kA3, 0, 64) == ch);
    // Without a clock the rate is 0; with it 9600 bit/s.
    BOARD_CHECK(zuser_config(ch, 0, 9600, 8, 0, 3, 0, -1, 0) == 0);
    BOARD_CHECK(ch->baudrate == 0);
    const std::uint32_t clock = 3686400;
    BOARD_CHECK(zuser_set(ch, 1, &clock) == 0 && ch->frequency == 3686400);
    BOARD_CHECK(zuser_config(ch, 0, 9600, 8, 0, 3, 0, -1, 6) == 0); // mode 6 and mark parity
    BOARD_CHECK(ch->baudrate == 9600 && ch->rs_mode == 6 && ch->parity == 3);
    // With a level of -1 the level follows from the seventh argument: 0 gives 1 here, and 3 gives
    // 14 further down.
    BOARD_CHECK((ch->interrupt_mode & 3) == 3 && ch->user_trigger_level == 1);
    // Level 0 goes out as 63 and stays 0 in the record.
    BOARD_CHECK(zuser_config(ch, 0, 9600, 8, 0, 0, 3, 0, 0) == 0);
    settle();
    BOARD_CHECK(ch->user_trigger_level == 0 && sent(97).back()[5] == 63);
    BOARD_CHECK(zuser_config(ch, 0, 9600, 8, 0, 0, 3, -1, 0) == 0 && ch->user_trigger_level == 14);
    // Event masks: receive and transmit are the module's 2 and 4.
    BOARD_CHECK(zuser_subint_enable(ch, 0x1 | 0x2) == 0);
    settle();
    // The words are the channel and the module's mask: user 0x1 becomes 2 and user 0x2 becomes 4,
    // together 6.
    BOARD_CHECK((sent(99).back() == std::vector<std::uint32_t>{0, 6}));
    // Enabling an empty mask succeeds without sending a command, so the count stays the same,
    // whereas disabling an empty mask is refused with 4.
    const std::size_t before = sent(99).size();
    BOARD_CHECK(zuser_subint_enable(ch, 0) == 0);
    settle();
    BOARD_CHECK(sent(99).size() == before);
    BOARD_CHECK(zuser_subint_disable(ch, 0) == 4);
    // Masks accumulate: 0x3 from before and 0xC now give 0xF. Disabling 0x8 then leaves 0x7.
    BOARD_CHECK(zuser_subint_enable(ch, 0x4 | 0x8) == 0 && ch->subint_mask == 0xF);
    BOARD_CHECK(zuser_subint_disable(ch, 0x8) == 0 && ch->subint_mask == 0x7);
    settle();
    BOARD_CHECK((sent(104).back() == std::vector<std::uint32_t>{0, 8}));
    // User 0x7 is also 7 in the module, but by another route: 0x1 and 0x2 give 6, and user 0x4
    // adds 1.
    BOARD_CHECK(firmware().event_mask(0) == 7 && (ch->interrupt_mode & 8) == 0);
    BOARD_CHECK(zuser_io_ier_set(ch, 0xFF) == 0);
    BOARD_CHECK(zuser_word2bytes(ch) == ch && zuser_bytes2word(ch) == ch);
    BOARD_CHECK(zuser_enable(nullptr) == 4 && zuser_disable(nullptr) == 4);
    return 3;
}

// Both channels joined by the wire: bytes, events to the handler, status.
int program_exchange_and_events() {
    zucendra_init();
    // The handler is reached through the external interrupt, which the processor holds back while
    // MSR_EE is clear.
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
    zuserChannel* a = open(0, 115200);
    zuserChannel* b = open(1, 115200);
    zuser_subint_handler_inst(a, handler);
    BOARD_CHECK(zuser_subint_handler_inst(b, handler) != nullptr);
    BOARD_CHECK(zuser_subint_enable(a, 0xF) == 0 && zuser_subint_enable(b, 0xF) == 0);
    settle();
    const char text[] = "hello over the wire";
    // Leaves out the terminating null, so 19 bytes are sent.
    const std::uint32_t n = sizeof text - 1;
    std::uint32_t written = 0;
    const std::uint32_t rates[] = {115200, 9600, 230400};
    for (std::uint32_t rate : rates) {
        // open() has already set 115200, so the first round skips the configuration and the later
        // ones test a change of rate on open channels.
        if (rate != 115200) {
            zuser_config(a, 0, rate, 8, 0, 0, 0, -1, 0);
            zuser_config(b, 0, rate, 8, 0, 0, 0, -1, 0);
            BOARD_CHECK(a->baudrate == rate && b->baudrate == rate);
            settle();
        }
        g_events.clear();
        BOARD_CHECK(zuser_transmit(a, n, reinterpret_cast<const std::uint8_t*>(text), &written) ==
                    0);
        BOARD_CHECK(written == n);
        const double t0 = now_s();
        // Waits for both events but at most 1 s, so that a lost event fails the checks below
        // instead of hanging the program.
        while ((!saw(1, 0) || !saw(0, 1)) && now_s() - t0 < 1.0)
            bsim::poll();
        BOARD_CHECK(saw(1, 0)); // receive on channel 1
        BOARD_CHECK(saw(0, 1)); // transmit ring empty on channel 0
        BOARD_CHECK(saw(0, -1) || saw(1, -1));
        // The receive event comes at level 1, before the whole text has arrived. A byte takes 10
        // bits on the wire with its start and stop bit, so 19 bytes at 9600 bit/s need about 19.8
        // ms; the factor 1.5 waits until 29.7 ms after t0.
        while (now_s() - t0 < n * 10.0 / rate * 1.5)
            bsim::poll();
        std::uint8_t in[64] = {};
        std::uint32_t count = 0;
        // Reading stops after the terminator and includes it, so the space makes 6 bytes and the
        // next call gets the other 13. A read from the empty ring then gives 5 and a count of 0.
        BOARD_CHECK(zuser_receive_term(b, 64, in, &count, ' ') == 0 && count == 6);
        BOARD_CHECK(std::memcmp(in, "hello ", 6) == 0);
        BOARD_CHECK(zuser_receive(b, 64, in, &count) == 0 && count == n - 6);
        BOARD_CHECK(std::memcmp(in, text + 6, n - 6) == 0);
        BOARD_CHECK(zuser_receive(b, 64, in, &count) == 5 && count == 0);
    }
    // Line and modem events reach the handler and the status reads.
    g_events.clear();
    firmware().line_event(1, 0x12);
    firmware().modem_event(0, 0x30);
    const double t1 = now_s();
    while ((!saw(1, 2) || !saw(0, 3)) && now_s() - t1 < 0.5)
        bsim::poll();
    BOARD_CHECK(saw(1, 2) && saw(0, 3));
    BOARD_CHECK(b->lsr == 0x12 && a->msr == 0x30);
    // The event had saved the line status in lsr; reading it moves the value to lineStatusReg and
    // clears lsr.
    BOARD_CHECK(zuser_status_read(b, 1) == 0 && b->lineStatusReg == 0x12 && b->lsr == 0);
    BOARD_CHECK(zuser_status_read(a, 2) == 0 && a->modemStatusReg == 0x30);
    // Nothing saved: the status service answers.
    BOARD_CHECK(zuser_status_read(b, 4 | 1) == 0 && b->intStatusReg == 0x01);
    BOARD_CHECK(zuser_status_read(b, 0) == 4);
    BOARD_CHECK(zuser_io_status_read(a, 2) == 0 && a->modemStatusReg == 0x30);
    // A receive event is not handed on while the user level is 0 (the bytes arrive).
    zuser_config(a, 0, 115200, 8, 0, 0, 0, -1, 0);
    // Only the receiving side gets level 0, so channel 0 still reports its empty transmit ring.
    zuser_config(b, 0, 115200, 8, 0, 0, 0, 0, 0);
    settle();
    g_events.clear();
    BOARD_CHECK(zuser_transmit(a, 3, reinterpret_cast<const std::uint8_t*>("abc"), &written) == 0);
    settle(3000);
    BOARD_CHECK(!saw(1, 0) && saw(0, 1));
    std::uint8_t in[8] = {};
    std::uint32_t count = 0;
    BOARD_CHECK(zuser_receive(b, 8, in, &count) == 0 && count == 3 && in[2] == 'c');
    return 3;
}

// Result codes: a full ring, an overflow, the semaphore, a reset without
// acknowledge, a silent status service, a failed send.
int program_codes() {
    zucendra_init();
    zuserChannel* ch = open(0, 9600);
    firmware().set_wire(false);
    zuser_disable(ch); // the bytes stay in the ring
    settle();
    std::uint8_t data[100] = {};
    std::uint32_t written = 0;
    // The 64-byte ring takes 63 bytes. The call reports 202, yet the bytes counted in written have
    // been accepted.
    BOARD_CHECK(zuser_transmit(ch, 100, data, &written) == 202 && written == 63);
    std::uint8_t in[64];
    std::uint32_t count = 0;
    firmware().set_fifo_error(0, 0x4);
    BOARD_CHECK(zuser_receive(ch, 10, in, &count) == 202);
    firmware().set_fifo_error(0, 0x8);
    BOARD_CHECK(zuser_receive_term(ch, 10, in, &count, '\n') == 202);
    // With a FIFO mode the receive needs the semaphore.
    zuser_config(ch, 8, 9600, 8, 0, 0, 0, -1, 0);
    settle();
    // While the module holds the semaphore both receive calls give 4; once it is released, the
    // empty ring gives the usual 5.
    firmware().hold_semaphore(0, 0.01);
    BOARD_CHECK(zuser_receive(ch, 10, in, &count) == 4);
    BOARD_CHECK(zuser_receive_term(ch, 10, in, &count, 0) == 4);
    settle(3000);
    BOARD_CHECK(zuser_receive(ch, 10, in, &count) == 5);
    BOARD_CHECK(zuser_fifo_reset(ch) == 0);
    firmware().set_acknowledge(false);
    BOARD_CHECK(zuser_fifo_reset(ch) == 4);
    firmware().set_acknowledge(true);
    firmware().set_status_silent(true);
    const double t0 = now_s();
    BOARD_CHECK(zuser_status_read(ch, 1) == 4);
    BOARD_CHECK(zuser_io_status_read(ch, 1) == 4);
    // Both silent reads together must give up within 2.5 s, so neither may wait forever.
    BOARD_CHECK(now_s() - t0 < 2.5);
    // A send that fails is no success (a channel record with a bad queue).
    ch->queue = 7;
    BOARD_CHECK(zuser_transmit(ch, 1, data, &written) == 4);
    // Restores the queue that zuser_init() had set.
    ch->queue = 5;
    BOARD_CHECK(zuser_transmit(nullptr, 1, data, &written) == 4);
    BOARD_CHECK(zuser_receive(nullptr, 1, in, &count) == 4);
    return 3;
}

// One row per fatal case: the values that differ from a valid opening and the text expected. Sizes
// 63 and 128 lie on either side of the accepted 64.
const struct Fatal {
    const char* what;
    std::uint32_t channel, fifo_size;
    std::uint32_t parity, uart_mode;
    const char* message;
} kFatal[] = {
    {"fifo size 63", 0, 63, 0, 0, "3/5/612 zuser_init( 0x03, ch=0, Buffersize: Illegal"},
    {"fifo size 128", 0, 128, 0, 0, "3/5/612 zuser_init( 0x03, ch=0, Buffersize: Illegal"},
    {"channel 2", 2, 64, 0, 0, "3/0/508 MODULE ZuSER: Unknown error!"},
    {"autoflow", 0, 64, 0, 1,
     "3/5/611 zuser_config( 0x03, ch=0, uart_mode: Autoflow is not supported!"},
    {"RS-422", 1, 64, 0, 2,
     "3/5/609 zuser_config( 0x03, ch=1, uart_mode: Transceiver not supported!"},
    {"RS-485", 1, 64, 0, 4,
     "3/5/609 zuser_config( 0x03, ch=1, uart_mode: Transceiver not supported!"},
    {"parity 5", 0, 64, 5, 0, "3/5/605 zuser_config( 0x03, ch=0, parity: Illegal parity!"},
};
// run_program() takes a function without arguments here, so the case is handed over through this
// pointer, which must be set before the run.
const Fatal* g_fatal = nullptr;
// Errors of size or channel belong to zuser_init(), the others to zuser_config(). Status 3 would
// mean that nothing was fatal.
int program_fatal() {
    zucendra_init();
    zuserChannel* ch = zuser_init(kA3, g_fatal->channel, g_fatal->fifo_size);
    zuser_config(ch, 0, 9600, 8, 0, g_fatal->parity, 0, -1, g_fatal->uart_mode);
    return 3;
}

} // namespace

TEST(ZuserCendra, OpensConfiguresAndMapsEventMasks) {
    Outcome out = run_program(program_open_and_configure, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(ZuserCendra, ChannelsExchangeBytesAndEventsReachTheHandler) {
    Outcome out = run_program(program_exchange_and_events, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(ZuserCendra, RunTimeFailuresGiveTheirMappedCodes) {
    Outcome out = run_program(program_codes, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

// Runs the program anew for each row, as each run is meant to end in the error: the exit status
// must be 1 and not the 3 of a completed program.
TEST(ZuserCendra, OpeningAndConfigurationErrorsEndTheProgram) {
    for (const Fatal& c : kFatal) {
        SCOPED_TRACE(c.what);
        g_fatal = &c;
        Outcome out = run_program(program_fatal, unit());
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
        EXPECT_EQ(out.status, 1);
        EXPECT_TRUE(has_prefix(out.messages(), c.message)) << c.message << dump(out.messages());
    }
}

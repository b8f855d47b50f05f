// The piggy-back module's serial FIFOs and serial driver, against the
// simulated module firmware (its serial lines joined by a wire or leading
// to the test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "ser_vexa_fifo.h"
#include "ser_vexa_serial.h"
#include "tessal_board.h"
#include "unit_fixture.h"
#include "zucendra_dpm.h"
#include "zucendra_init.h"
#include "zucendra_modules.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;

bsim::cendra::CanVexaModule* module3() {
    return bsim::cendra::active_cendra_profile()->can_module(3);
}
bsim::cendra::CanVexaSerial& firmware() {
    return module3()->serial();
}

RunOptions unit() {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.clocks.poll_step_cycles = 660;
    o.clocks.time_limit_s = 30.0;
    return o;
}

std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}
bool has_prefix(const std::vector<std::string>& msgs, const std::string& text) {
    for (const std::string& m : msgs)
        if (text.compare(0, m.size(), m) == 0 && m.size() > 8)
            return true;
    return false;
}

void settle(int polls = 200) {
    for (int i = 0; i < polls; ++i)
        bsim::poll();
}
double now_s() {
    return static_cast<double>(zucendra_timebase_low_read()) * zucendra_decr_prd;
}

// The direct commands the module received with this code, newest last.
std::vector<std::vector<std::uint32_t>> sent(std::uint32_t code) {
    std::vector<std::vector<std::uint32_t>> out;
    const auto& r = module3()->record();
    for (std::size_t i = 0; i < r.direct.size(); ++i)
        if (r.direct[i] == code)
            out.push_back(r.direct_words[i]);
    return out;
}

// --- FIFOs over a plain memory ------------------------------------------------

std::uint16_t g_mem[0x2000];
void mem_write(std::int32_t, std::uint32_t address, std::uint32_t, std::uint32_t value) {
    g_mem[address & 0x1FFF] = static_cast<std::uint16_t>(value);
}
std::uint32_t mem_read(std::int32_t, std::uint32_t address, std::uint32_t) {
    return g_mem[address & 0x1FFF];
}

int program_fifo_layout_and_counts() {
    zucendra_init();
    ser_vexa_fifo_header_t** list = nullptr;
    BOARD_CHECK(ser_vexa_fifo_init(&list, 7296, 0, 2, 64, 2, 2, mem_write, mem_read) == 0);
    const ser_vexa_fifo_header_t* h = list[1];
    BOARD_CHECK(h->tx_buffer_base == 7424 && h->rx_buffer_base == 7680);
    BOARD_CHECK(h->master_write_ptr_addr == 7810 && h->semaphore_addr == 7834);
    BOARD_CHECK(h->subint_msr_addr == 7838 && h->subint_lsr_addr == 7842);
    // Transmit space: full at slave index word 22 (entry 11), 63 at 20.
    list[1]->master_write_ptr = 10;
    struct Space {
        std::uint16_t slave_read_word;
        std::uint32_t space, count;
    } spaces[] = {{22, 0, 63}, {20, 63, 0}, {0, 53, 10}};
    for (const Space& s : spaces) {
        g_mem[7822] = s.slave_read_word;
        BOARD_CHECK(ser_vexa_fifo_transmit_space_get(list, 1) == s.space);
        BOARD_CHECK(ser_vexa_fifo_transmit_count_get(list, 1) == s.count);
    }
    // Read with a terminator: the third byte ends it, the rest stays.
    const std::uint8_t bytes[5] = {'a', 'b', '\n', 'c', 'd'};
    for (int i = 0; i < 5; ++i)
        g_mem[7552 + 2 * (i + 1)] = bytes[i];
    g_mem[7816] = 5 * 2; // slave write index: 5 entries
    BOARD_CHECK(ser_vexa_fifo_receive_count_get(list, 0) == 5);
    std::uint8_t got[10] = {};
    BOARD_CHECK(ser_vexa_fifo_read_term(list, 0, 10, got, '\n') == 3);
    BOARD_CHECK(got[2] == '\n' && g_mem[7812] == 3);
    BOARD_CHECK(ser_vexa_fifo_receive_count_get(list, 0) == 2);
    // Errors: a mask toggles its bits in the acknowledge word.
    ser_vexa_fifo_error_clear(list, 0, 0x6);
    BOARD_CHECK(g_mem[7828] == 0x6);
    g_mem[7824] = 0x6 ^ 0x10;
    std::uint32_t pending = 0;
    ser_vexa_fifo_error_read(list, 0, &pending);
    BOARD_CHECK(pending == 0x10);
    // Semaphore: held by the firmware beyond the limit gives 201; a release
    // of a word that reads 2 gives 200 and writes nothing.
    g_mem[7832] = 2;
    const std::uint32_t held = zucendra_timebase_low_read();
    BOARD_CHECK(ser_vexa_fifo_semaphore_set(list, 0) == 201);
    // The limit of 7e-5 in the module's ticks of 1/3 us: 210 time-base ticks
    // (and the poll step's 165), not 70 us of the unit's time.
    const std::uint32_t waited = zucendra_timebase_low_read() - held;
    BOARD_CHECK(waited >= 210 && waited < 600);
    BOARD_CHECK(ser_vexa_fifo_semaphore_clear(list, 0) == 200);
    BOARD_CHECK(g_mem[7832] == 2);
    g_mem[7832] = 0;
    BOARD_CHECK(ser_vexa_fifo_semaphore_set(list, 0) == 0 && g_mem[7832] == 1);
    BOARD_CHECK(ser_vexa_fifo_semaphore_clear(list, 0) == 0 && g_mem[7832] == 0);
    // Clearing writes every word of the channel, the event words too.
    g_mem[7836] = 0x0311;
    g_mem[7840] = 0x0122;
    ser_vexa_fifo_clear(list, 0);
    BOARD_CHECK(g_mem[7836] == 0 && g_mem[7840] == 0 && g_mem[7828] == 0);
    BOARD_CHECK(list[0]->slave_error_ack == 0);
    return 3;
}

// --- the driver against the module firmware ----------------------------------

int program_config_table() {
    zucendra_init();
    zuserChannel* ch = ser_vexa_init(kA3, 0, 2);
    BOARD_CHECK(ch != nullptr && ch->module == 3 && ch->queue == 2 && ch->frequency == 3686400);
    BOARD_CHECK(ser_vexa_init(kA3, 0, 4) == ch && ch->queue == 4); // the record again
    BOARD_CHECK(firmware().started());
    struct Rate {
        std::uint32_t baud;
        int result;
        std::uint32_t divisor, recorded;
    } rates[] = {{230400, 0, 1, 230400}, {115200, 0, 2, 115200}, {9600, 0, 24, 9600},
                 {4, 602, 0, 0},         {230401, 602, 0, 0},    {5, 0, 46080, 5}};
    for (const Rate& r : rates) {
        const std::size_t before = sent(97).size();
        BOARD_CHECK(ser_vexa_config_internal(ch, 0, r.baud, 8, 0, 0, 0, -1) == r.result);
        settle();
        if (r.result != 0) {
            BOARD_CHECK(sent(97).size() == before);
            continue;
        }
        BOARD_CHECK(sent(97).back()[0] == r.divisor && ch->baudrate == r.recorded);
        BOARD_CHECK(firmware().config(0).divisor == (r.divisor & 0xFFFF));
    }
    struct Level {
        std::uint32_t uart;
        std::int32_t user;
        int result;
        std::uint32_t recorded, word;
    } levels[] = {{2, -1, 0, 8, 0xFFFF},
                  {0, 0, 607, 0, 0},
                  {0, 63, 0, 63, 63},
                  {0, 64, 607, 0, 0},
                  {4, -1, 606, 0, 0}};
    for (const Level& l : levels) {
        BOARD_CHECK(ser_vexa_config_internal(ch, 0, 9600, 8, 0, 0, l.uart, l.user) == l.result);
        settle();
        if (l.result == 0)
            BOARD_CHECK(ch->user_trigger_level == l.recorded && sent(97).back()[5] == l.word);
    }
    struct Bad {
        std::uint32_t fifo_mode, databits, stopbits, parity;
        int result;
    } bad[] = {{0, 4, 0, 0, 603}, {0, 9, 0, 0, 603},  {0, 8, 2, 0, 604},
               {0, 8, 0, 5, 605}, {64, 8, 0, 0, 608}, {63, 8, 1, 4, 0}};
    for (const Bad& b : bad)
        BOARD_CHECK(ser_vexa_config_internal(ch, b.fifo_mode, 9600, b.databits, b.stopbits,
                                             b.parity, 0, -1) == b.result);
    BOARD_CHECK(ser_vexa_config_internal(nullptr, 0, 9600, 8, 0, 0, 0, -1) == 601);
    settle();
    BOARD_CHECK((sent(97).back() == std::vector<std::uint32_t>{24, 8, 1, 4, 0, 0xFFFF, 0, 63}));
    return 3;
}

int program_transmit_receive_edges() {
    zucendra_init();
    zuserChannel* ch = ser_vexa_init(kA3, 0, 2);
    // Not configured: the firmware leaves the ring alone.
    std::uint8_t data[100];
    for (int i = 0; i < 100; ++i)
        data[i] = static_cast<std::uint8_t>(i);
    std::uint32_t written = 0;
    BOARD_CHECK(ser_vexa_transmit(ch, 100, data, &written) == 202 && written == 63);
    BOARD_CHECK(ser_vexa_transmit_fifo_level(ch) == 63);
    BOARD_CHECK(ser_vexa_transmit(ch, 1, data, &written) == 202 && written == 0);
    // Nothing received.
    std::uint8_t in[64];
    std::uint32_t count = 99;
    BOARD_CHECK(ser_vexa_receive(ch, 0xFFFFFFFFu, in, &count) == 5 && count == 0);
    // Event masks: 16 is refused and nothing is sent; enabling an enabled
    // channel sends nothing.
    settle();
    const std::size_t before = module3()->record().direct.size();
    BOARD_CHECK(ser_vexa_subint_enable(ch, 16) == 203);
    BOARD_CHECK(ser_vexa_subint_enable(ch, 0) == 203);
    BOARD_CHECK(ser_vexa_enable(ch) == 0);
    settle();
    BOARD_CHECK(module3()->record().direct.size() == before);
    BOARD_CHECK(ser_vexa_disable(ch) == 0 && ser_vexa_channel_status[3][0] == 1);
    BOARD_CHECK(ser_vexa_disable(ch) == 0);
    BOARD_CHECK(ser_vexa_enable(ch) == 0 && ser_vexa_channel_status[3][0] == 0);
    BOARD_CHECK(ser_vexa_subint_enable(ch, 0xF) == 0);
    BOARD_CHECK(ser_vexa_subint_disable(ch, 0x8) == 0);
    settle();
    BOARD_CHECK(sent(100).size() == 1 && sent(101).size() == 1);
    BOARD_CHECK(firmware().event_mask(0) == 0x7);
    BOARD_CHECK(firmware().enabled(0));
    return 3;
}

// Bytes from the test's side of line 1 at 115200 bit/s: all of them at once
// with the count 0xFFFFFFFF, and the rate shows in the virtual time.
int program_receive_all() {
    zucendra_init();
    zuserChannel* ch = ser_vexa_init(kA3, 1, 2);
    ser_vexa_config(ch, 0, 115200, 8, 0, 0, 0, -1);
    firmware().set_wire(false);
    settle();
    std::vector<std::uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
    const double t0 = now_s();
    firmware().inject(1, bytes);
    while (ser_vexa_receive_fifo_level(ch) < 40 && now_s() - t0 < 1.0)
        bsim::poll();
    const double took = now_s() - t0;
    BOARD_CHECK(took > 40 * 10 / 115200.0 * 0.95 && took < 40 * 10 / 115200.0 * 1.5);
    std::uint8_t in[64] = {};
    std::uint32_t count = 0;
    BOARD_CHECK(ser_vexa_receive(ch, 0xFFFFFFFFu, in, &count) == 0 && count == 40);
    BOARD_CHECK(std::equal(bytes.begin(), bytes.end(), in));
    // Bytes sent leave at the rate too, in order.
    std::uint32_t written = 0;
    BOARD_CHECK(ser_vexa_transmit(ch, 40, bytes.data(), &written) == 0 && written == 40);
    const double t1 = now_s();
    while (ser_vexa_transmit_fifo_level(ch) != 0 && now_s() - t1 < 1.0)
        bsim::poll();
    settle(2000);
    BOARD_CHECK(firmware().take_sent(1) == bytes);
    return 3;
}

// Line 0 and line 1 joined: bytes sent on one arrive on the other at each
// of the rates, and a line with another rate sees framing errors instead.
int program_wire_rates() {
    zucendra_init();
    zuserChannel* a = ser_vexa_init(kA3, 0, 2);
    zuserChannel* b = ser_vexa_init(kA3, 1, 3);
    const std::uint32_t rates[] = {9600, 115200, 230400};
    for (std::uint32_t rate : rates) {
        ser_vexa_config(a, 0, rate, 8, 0, 0, 0, -1);
        ser_vexa_config(b, 0, rate, 8, 0, 0, 0, -1);
        settle();
        const char text[] = "rate check 0123456789";
        const std::uint32_t n = sizeof text - 1;
        std::uint32_t written = 0;
        const double t0 = now_s();
        BOARD_CHECK(
            ser_vexa_transmit(a, n, reinterpret_cast<const std::uint8_t*>(text), &written) == 0);
        while (ser_vexa_receive_fifo_level(b) < n && now_s() - t0 < 1.0)
            bsim::poll();
        const double took = now_s() - t0;
        BOARD_CHECK(took >= n * 10.0 / rate * 0.95 && took < n * 10.0 / rate * 1.5 + 1e-3);
        std::uint8_t in[64] = {};
        std::uint32_t count = 0;
        BOARD_CHECK(ser_vexa_receive(b, n, in, &count) == 0 && count == n);
        BOARD_CHECK(std::memcmp(in, text, n) == 0);
    }
    // Another rate on the far end: no byte arrives, a framing error does.
    ser_vexa_config(b, 0, 9600, 8, 0, 0, 0, -1);
    settle();
    std::uint32_t written = 0;
    const std::uint8_t x = 'x';
    BOARD_CHECK(ser_vexa_transmit(a, 1, &x, &written) == 0);
    settle(2000);
    BOARD_CHECK(ser_vexa_receive_fifo_level(b) == 0);
    BOARD_CHECK(ser_vexa_status_read(b, 1) == 0);
    BOARD_CHECK((b->lineStatusReg & 0x08) != 0);
    return 3;
}

// The event words: a word after the initial copy is new, the same word again
// is not; the copies move only with a new event.
int program_event_words() {
    zucendra_init();
    zuserChannel* ch = ser_vexa_init(kA3, 0, 2);
    BOARD_CHECK(ser_vexa_subint_lsr_reg[3][0] == 0xFF00);
    firmware().line_event(0, 0x61);
    settle();
    BOARD_CHECK(ser_vexa_subint_valid(kA3, 16) == 1);
    BOARD_CHECK(ch->lsr == 0x61 && ser_vexa_subint_lsr_status[3][0] == 1);
    BOARD_CHECK(ser_vexa_subint_lsr_reg[3][0] == 0x0161);
    BOARD_CHECK(ser_vexa_status_read_fast(ch, 1) == 1 && ch->lineStatusReg == 0x61);
    BOARD_CHECK(ser_vexa_subint_valid(kA3, 16) == 0);
    BOARD_CHECK(ser_vexa_subint_lsr_status[3][0] == 0);
    BOARD_CHECK(ser_vexa_status_read_fast(ch, 1) == 0);
    firmware().modem_event(0, 0x11);
    settle();
    BOARD_CHECK(ser_vexa_subint_valid(kA3, 19) == 1 && ch->msr == 0x11);
    BOARD_CHECK(ser_vexa_status_read_fast(ch, 2) == 1 && ch->modemStatusReg == 0x11);
    // Receive and transmit events and numbers outside the serial range pass.
    const int passes[] = {17, 18, 21, 22, 3, 15, 24};
    for (int k : passes)
        BOARD_CHECK(ser_vexa_subint_valid(kA3, k) == 1);
    // Channel 1 has no record: its line event is not new.
    firmware().line_event(1, 0x10);
    settle();
    BOARD_CHECK(ser_vexa_subint_valid(kA3, 20) == 0);
    // The counter test, as a table of (copy, word, new).
    struct Step {
        std::uint32_t copy, word;
        int fresh;
    } steps[] = {{0x0100, 0x0200, 1}, {0x0200, 0x0200, 0}, {0x0300, 0x0200, 0}, {0x8500, 0x0100, 1},
                 {0x7F00, 0x8000, 1}, {0x8000, 0x7F00, 1}, {0x9000, 0x8800, 0}};
    for (const Step& s : steps) {
        ser_vexa_subint_lsr_reg[3][0] = s.copy;
        zucendra_dpm_write_fcn(kA3, 7840, 0, s.word);
        BOARD_CHECK(ser_vexa_subint_valid(kA3, 16) == s.fresh);
    }
    return 3;
}

// Error codes: FIFO error bits, semaphore held by the firmware, an
// unacknowledged FIFO reset, a silent status service.
int program_error_codes() {
    zucendra_init();
    zuserChannel* ch = ser_vexa_init(kA3, 0, 2);
    ser_vexa_config(ch, 4, 9600, 8, 0, 0, 0, -1);
    settle();
    struct Bit {
        std::uint16_t bits;
        int code;
    } bits[] = {{0x4, 251}, {0x8, 252}, {0x1, 8}, {0x10, 9}, {0x2, 250}, {0x0, 0}};
    for (const Bit& b : bits) {
        firmware().set_fifo_error(0, b.bits);
        if (b.bits == 0x2) // bit 1 is the firmware's acknowledge, toggled by hand here
            zucendra_dpm_write_fcn(kA3, 7824, 0, zucendra_dpm_read_fcn(kA3, 7824, 0) ^ 2);
        settle(10);
        BOARD_CHECK(ser_vexa_error_read(ch) == b.code);
        BOARD_CHECK(ser_vexa_error_read(ch) == 0);
    }
    // An overflow reported while receiving wins over the result.
    firmware().set_fifo_error(0, 0x4);
    std::uint8_t in[64];
    std::uint32_t count = 0;
    BOARD_CHECK(ser_vexa_receive(ch, 10, in, &count) == 251 && count == 0);
    // fifo_mode 4: the receive claims the semaphore; held by the firmware it gives 201.
    firmware().hold_semaphore(0, 0.01);
    BOARD_CHECK(ser_vexa_receive(ch, 10, in, &count) == 201 && count == 0);
    BOARD_CHECK(ser_vexa_receive_fast(ch, 1, in) == 201);
    // Without a FIFO mode the fast receive leaves the semaphore alone.
    ser_vexa_config(ch, 0, 9600, 8, 0, 0, 0, -1);
    BOARD_CHECK(ser_vexa_receive_fast(ch, 0, in) == 0);
    BOARD_CHECK(zucendra_dpm_read_fcn(kA3, 7832, 0) == 2);
    ser_vexa_config(ch, 4, 9600, 8, 0, 0, 0, -1);
    settle(3000);
    BOARD_CHECK(ser_vexa_receive(ch, 10, in, &count) == 5);
    // Reset: acknowledged, the channel stays disabled; not acknowledged: 7.
    BOARD_CHECK(ser_vexa_fifo_reset(ch) == 0 && ser_vexa_channel_status[3][0] == 1);
    BOARD_CHECK(sent(100).size() == 1 && sent(103).size() == 1);
    firmware().set_acknowledge(false);
    const double t0 = now_s();
    BOARD_CHECK(ser_vexa_fifo_reset(ch) == 7);
    BOARD_CHECK(now_s() - t0 > 1.0 && now_s() - t0 < 1.2);
    firmware().set_acknowledge(true);
    BOARD_CHECK(ser_vexa_enable(ch) == 0);
    // The status service: answered, and silent (a second, then 7).
    firmware().line_event(0, 0x20);
    BOARD_CHECK(ser_vexa_status_read(ch, 7) == 0);
    BOARD_CHECK(ch->lineStatusReg == 0x20 && ch->intStatusReg == 0x01);
    firmware().set_status_silent(true);
    const double t1 = now_s();
    BOARD_CHECK(ser_vexa_status_read(ch, 1) == 7);
    BOARD_CHECK(now_s() - t1 > 1.0 && now_s() - t1 < 1.2);
    BOARD_CHECK(ser_vexa_status_read(nullptr, 1) == 5);
    return 3;
}

int program_no_serial_interface() {
    zucendra_init();
    zucendra_IO_cfg_section->module_flags[3] = 0x4;
    ser_vexa_init(kA3, 0, 2);
    return 3;
}
int program_bad_channel() {
    zucendra_init();
    ser_vexa_init(kA3, 2, 2);
    return 3;
}
int program_bad_queue() {
    zucendra_init();
    ser_vexa_init(kA3, 0, 7);
    return 3;
}
int program_bad_config() {
    zucendra_init();
    ser_vexa_config(ser_vexa_init(kA3, 0, 2), 0, 9600, 8, 0, 0, 0, 0);
    return 3;
}

} // namespace

TEST(SerVexaFifo, LayoutCountsTerminatorErrorsAndSemaphore) {
    Outcome out = run_program(program_fifo_layout_and_counts, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(SerVexaDriver, ConfigurationTablesReachTheFirmware) {
    Outcome out = run_program(program_config_table, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(SerVexaDriver, TransmitReceiveAndCommandEdges) {
    Outcome out = run_program(program_transmit_receive_edges, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(SerVexaDriver, ReceivesAllWaitingBytesAtTheLineRate) {
    Outcome out = run_program(program_receive_all, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(SerVexaDriver, WiredChannelsExchangeBytesAtEachRate) {
    Outcome out = run_program(program_wire_rates, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(SerVexaDriver, EventWordsAreAcceptedOncePerCounterStep) {
    Outcome out = run_program(program_event_words, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(SerVexaDriver, ErrorBitsSemaphoreResetAndSilentStatusGiveTheirCodes) {
    Outcome out = run_program(program_error_codes, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST(SerVexaDriver, OpeningAndConfigurationErrorsEndTheProgram) {
    struct Case {
        const char* what;
        int (*program)();
        const char* message;
    } cases[] = {
        {"no serial interface", program_no_serial_interface,
         "3/16/509 ser_vexa_init(3,..) VEXO1_M1 Module: No serial interface available"},
        {"channel 2", program_bad_channel,
         "3/16/508 ser_vexa_init(3,..) VEXO1_M1 Channel: Use range 0..1 !"},
        {"queue 7", program_bad_queue,
         "3/16/502 ser_vexa_init(3,..) VEXO1_M1 Queue: Illegal communication queue."},
        {"user trigger level 0", program_bad_config,
         "3/16/607 ser_vexa_config(3,..) VEXO1_M1 Trigger_level: Illegal user trigger level!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome out = run_program(c.program, unit());
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
        EXPECT_EQ(out.status, 1);
        EXPECT_TRUE(has_prefix(out.messages(), c.message)) << c.message << dump(out.messages());
    }
}

/*
 * Checks the callers' serial settings against the limits of the board and passes the work on to
 * the ser_vexa functions, whose results it turns into ZUSER codes. A channel record comes from
 * zuser_init and then goes through zuser_config before data is moved; the later calls share that
 * record and its copies of the status registers and event masks. Bad arguments to these two set-up
 * functions end the program through fail, whereas the run-time functions return a code. Where an
 * interrupt could come between two accesses to the record, interrupts are masked.
 */
#include "zuser_cendra.h"

#include "can_vexa_if.h"
#include "runtime.h"
#include "ser_vexa_fifo.h"
#include "ser_vexa_serial.h"
#include "tessal_board.h"
#include "zumsg.h"

// Indexed by module slot and channel. Nothing here stores into it: zuser_init picks its record up
// from it after ser_vexa_init_internal has reported success.
zuserChannel* zuser_lookup_table[17][4] = {};

// Column 0 is the piggy-back module's channels (clock 0 until zuser_set
// gives it); column 5's clock is that of this build.
const std::uint32_t zuser_board_descr[8][6] = {
    {2, 1, 1, 1, 4, 1},              // channels
    {0, 1, 1, 0, 0, 1},              // autoflow
    {1, 1, 1, 1, 1, 1},              // RS-232
    {0, 0, 1, 1, 1, 1},              // RS-422
    {0, 0, 0, 0, 1, 1},              // RS-485
    {1, 0, 0, 0, 0, 0},              // transceiver code 6
    {1, 1, 1, 1, 0, 1},              // mark and space parity
    {0, 0, 0, 0, 1843200, 14745600}, // UART clock copied into new records
};

namespace {

// The limits are taken from this column of zuser_board_descr throughout, so the other columns have
// no effect on the checks.
constexpr std::uint32_t kColumn = 0;

// Each text is a format that takes the slot as an unsigned long and then the channel as an int. A
// new text must keep both, in this order.
struct CodeText {
    int code;
    const char* text;
};
constexpr CodeText kTexts[] = {
    {501, "( 0x%02lX, ch=%d, memory: Allocation error on master."},
    {601, "( 0x%02lX, ch=%d, serCh: The UART channel wasn't initialized."},
    {602, "( 0x%02lX, ch=%d, baudrate: Illegal !"},
    {603, "( 0x%02lX, ch=%d, databits: Use range 5..8 bits!"},
    {604, "( 0x%02lX, ch=%d, stopbits: Illegal number (1-2 bits allowed)!"},
    {605, "( 0x%02lX, ch=%d, parity: Illegal parity!"},
    {606, "( 0x%02lX, ch=%d, trigger_level: Illegal UART trigger level!"},
    {607, "( 0x%02lX, ch=%d, trigger_level: Illegal user trigger level!"},
    {608, "( 0x%02lX, ch=%d, fifo_mode: Use range 0..(fifo_size - 1) bytes!"},
    {609, "( 0x%02lX, ch=%d, uart_mode: Transceiver not supported!"},
    {611, "( 0x%02lX, ch=%d, uart_mode: Autoflow is not supported!"},
    {612, "( 0x%02lX, ch=%d, Buffersize: Illegal"},
};

// Reports the error and ends the program, so the checks that call it need no way back and a
// half-changed record is not used further.
[[noreturn]] void fail(const char* op, unsigned long position, int channel, int code) {
    static char buffer[192];
    zuser_message_wrapper(position, channel, code, buffer, op);
    brt::exit(1);
}

// The caller passes uart_mode & 0xE, so the autoflow bit is already gone. Values of 8 and above
// match no transceiver and are refused.
bool transceiver_allowed(std::uint32_t code) {
    switch (code) {
    case 0:
        return zuser_board_descr[ZUSER_PROP_RS232][kColumn] != 0;
    case 2:
        return zuser_board_descr[ZUSER_PROP_RS422][kColumn] != 0;
    case 4:
        return zuser_board_descr[ZUSER_PROP_RS485][kColumn] != 0;
    case 6:
        return zuser_board_descr[ZUSER_PROP_MODE6][kColumn] != 0;
    default:
        return false;
    }
}

// The module's event mask of the generic module's event bits.
std::uint32_t module_events(std::uint32_t mask) {
    // The two masks order their bits differently, so the bits are translated one by one. Bits
    // without a counterpart are dropped, and a mask of such bits alone gives 0.
    std::uint32_t m = 0;
    if (mask & ZUSER_SUBINT_RX)
        m |= 2;
    if (mask & ZUSER_SUBINT_TX)
        m |= 4;
    if (mask & ZUSER_SUBINT_LSR)
        m |= 1;
    if (mask & ZUSER_SUBINT_MSR)
        m |= 8;
    return m;
}

// The status service's answer: 0 with data0..2 filled, or 4.
int fetch(zuserChannel* ch) {
    if (ch->serService == nullptr)
        return ZUSER_NO_BACKEND;
    const int r = ser_vexa_status_fetch(ch->serService);
    // A result of 6 is accepted like 0; the rest become ZUSER_NO_BACKEND.
    return r == 0 || r == 6 ? 0 : ZUSER_NO_BACKEND;
}

} // namespace

// buffer must hold 160 bytes. Code 1 is reported as 501. A code without a text, such as the 508
// for a channel number that is too high, gives the unknown-error message under submodule 0.
void zuser_message_wrapper(unsigned long position, int channel, int code, char* buffer,
                           const char* op) {
    const int number = code == 1 ? 501 : code;
    for (const CodeText& t : kTexts) {
        if (t.code != number)
            continue;
        char format[128];
        // The text is built in two steps: op is put in front of the format first, then slot and
        // channel are filled in. op therefore must not contain a percent sign.
        brt::snprintf(format, sizeof format, "%s%s", op, t.text);
        brt::snprintf(buffer, 160, format, position, channel);
        msg_error_set(ZUSER_MSG_SUBMODULE, number, buffer);
        return;
    }
    brt::snprintf(buffer, 160, "MODULE ZuSER: Unknown error!");
    msg_error_set(0, code, buffer);
}

zuserChannel* zuser_init(std::uint32_t base, std::uint32_t channel, std::uint32_t fifo_size) {
    const char* op = "zuser_init";
    // The slot is taken from bits 21 to 24 of the base address: 0x00600000 gives 3.
    const std::uint32_t s = (base >> 21) & 15;
    // With two channels in column 0, channels 0 and 1 pass. The test has to come before the table
    // below is indexed.
    if (channel >= zuser_board_descr[ZUSER_PROP_CHANNELS][kColumn])
        fail(op, s, static_cast<int>(channel), 508);
    if (fifo_size < 64)
        fail(op, s, static_cast<int>(channel), 612);
    const int r = ser_vexa_init_internal(base, channel, fifo_size);
    if (r != 0)
        fail(op, s, static_cast<int>(channel), r);
    zuserChannel* ch = zuser_lookup_table[s][channel];
    ch->board = kColumn;
    ch->board_bt = 0;
    // The clock is copied into the record, so zuser_set changes it for this channel alone.
    ch->frequency = zuser_board_descr[ZUSER_PROP_CLOCK][kColumn];
    ch->channel = channel;
    ch->interrupt_mode = 0;
    ch->subint = 0;
    return ch;
}

// Tests the arguments, stores the accepted modes in the record and then has the module configured.
// It returns only on success.
int zuser_config(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                 std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                 std::uint32_t uart_trigger_level, std::int32_t user_trigger_level,
                 std::uint32_t uart_mode) {
    const char* op = "zuser_config";
    if (ch == nullptr)
        fail(op, 0, -1, 601); // without a record there is no slot or channel to show
    const unsigned long position = ch->module;
    const int channel = static_cast<int>(ch->channel);
    if (databits < 5 || databits > 8)
        fail(op, position, channel, 603);
    // The argument is a code, not a number of bits: 0 and 1 are accepted, 2 is refused.
    if (stopbits > 1)
        fail(op, position, channel, 604);
    if (uart_trigger_level > 3)
        fail(op, position, channel, 606);
    if ((parity == 3 || parity == 4) && zuser_board_descr[ZUSER_PROP_MARK_SPACE][kColumn] == 0)
        fail(op, position, channel, 605);
    if (parity > 4)
        fail(op, position, channel, 605);
    if ((uart_mode & 1) && zuser_board_descr[ZUSER_PROP_AUTOFLOW][kColumn] == 0)
        fail(op, position, channel, 611);
    if (!transceiver_allowed(uart_mode & 0xE))
        fail(op, position, channel, 609);
    ch->rs_mode = uart_mode;
    // Signed 64-bit arithmetic keeps both tests against this limit right: a fifo_size of 0 would
    // give -1 instead of a huge number, and a fifo_mode of 0xFFFFFFFF stays large and is refused.
    // With a size of 64 the highest level is 63.
    const std::int64_t last = static_cast<std::int64_t>(ch->fifo_size) - 1;
    if (user_trigger_level < -1 || user_trigger_level > last)
        fail(op, position, channel, 607);
    static constexpr std::uint32_t kUartTrigger[4] = {1, 4, 8, 14};
    // -1 means that the user level follows the UART's own trigger: uart_trigger_level 2 gives 8
    // bytes.
    ch->user_trigger_level = user_trigger_level == -1
                                 ? kUartTrigger[uart_trigger_level]
                                 : static_cast<std::uint32_t>(user_trigger_level);
    if (static_cast<std::int64_t>(fifo_mode) > last)
        fail(op, position, channel, 608);
    ch->fifo_mode = fifo_mode;
    // Bits 1 and 2 are the line status and receive events as module_events numbers them.
    ch->interrupt_mode |= 3;
    // A level of 0 (never raise the receive event) goes to the firmware as
    // 63; the record keeps the 0 that the dispatcher tests.
    const bool never = ch->user_trigger_level == 0;
    const std::int32_t sent = never ? 63 : static_cast<std::int32_t>(ch->user_trigger_level);
    const int r = ser_vexa_config_internal(ch, fifo_mode, baudrate, databits, stopbits, parity,
                                           uart_trigger_level, sent);
    // Set again because the call has been given 63 and gets the record as well; the dispatcher's
    // test needs the 0 afterwards.
    if (never)
        ch->user_trigger_level = 0;
    if (r != 0)
        fail(op, position, channel, r);
    return 0;
}

// count_written must point to valid memory even for a null channel, since it is set to 0 then. An
// overflow is passed on as it is, so that the caller can tell a full FIFO from a failed send.
int zuser_transmit(zuserChannel* ch, std::uint32_t count, const std::uint8_t* data,
                   std::uint32_t* count_written) {
    if (ch == nullptr) {
        *count_written = 0;
        return ZUSER_NO_BACKEND;
    }
    const int r = ser_vexa_transmit_internal(ch, count, data, count_written);
    if (r == 0 || r == ZUSER_FIFO_OVERFLOW)
        return r;
    return ZUSER_NO_BACKEND; // a failed send is not a success
}

int zuser_receive(zuserChannel* ch, std::uint32_t count, std::uint8_t* data,
                  std::uint32_t* count_read) {
    if (ch == nullptr) {
        *count_read = 0;
        return ZUSER_NO_BACKEND;
    }
    // Both FIFO errors count as an overflow, and an empty FIFO gets its own code, so a caller that
    // polls can tell it from a failure.
    switch (ser_vexa_receive(ch, count, data, count_read)) {
    case SER_VEXA_FIFO_ERR_2:
    case SER_VEXA_FIFO_ERR_3:
        return ZUSER_FIFO_OVERFLOW;
    case SER_VEXA_SEM_TAKE:
    case SER_VEXA_SEM_RELEASE: // the semaphore was lost while reading: the bytes may be torn
        return ZUSER_NO_BACKEND;
    case SER_VEXA_NOTHING:
        return ZUSER_NOTHING_RECEIVED;
    default:
        return ZUSER_NO_ERROR;
    }
}

int zuser_receive_term(zuserChannel* ch, std::uint32_t count, std::uint8_t* data,
                       std::uint32_t* count_read, std::uint32_t term) {
    if (ch == nullptr) {
        *count_read = 0;
        return ZUSER_NO_BACKEND;
    }
    // Only the lower byte of term takes part: 0x10D ends the read at the same byte as 0x0D.
    switch (ser_vexa_receive_term(ch, count, data, count_read, term & 0xFF)) {
    case SER_VEXA_FIFO_ERR_2:
    case SER_VEXA_FIFO_ERR_3:
        return ZUSER_FIFO_OVERFLOW;
    case SER_VEXA_SEM_TAKE:
    case SER_VEXA_SEM_RELEASE:
        return ZUSER_NO_BACKEND;
    case SER_VEXA_NOTHING:
        return ZUSER_NOTHING_RECEIVED;
    default:
        return ZUSER_NO_ERROR;
    }
}

int zuser_enable(zuserChannel* ch) {
    return ch == nullptr ? ZUSER_NO_BACKEND : ser_vexa_enable(ch);
}

int zuser_disable(zuserChannel* ch) {
    return ch == nullptr ? ZUSER_NO_BACKEND : ser_vexa_disable(ch);
}

int zuser_fifo_reset(zuserChannel* ch) {
    const int r = ser_vexa_fifo_reset(ch);
    return r == 4 || r == 7 ? ZUSER_NO_BACKEND : 0;
}

// Fetches once and updates one field, the lowest of the three bits deciding: which = 3 refreshes
// the line status only. A fetch happens even if none of the bits is set.
int zuser_io_status_read(zuserChannel* ch, std::uint32_t which) {
    if (ch == nullptr || fetch(ch) != 0)
        return ZUSER_NO_BACKEND;
    const zuserService* svc = ch->serService;
    if (which & 1)
        ch->lineStatusReg = svc->data0;
    else if (which & 2)
        ch->modemStatusReg = svc->data1;
    else if (which & 4)
        ch->intStatusReg = svc->data2;
    return 0;
}

// A non-zero saved status is handed out once and then cleared; the module is asked only when
// nothing is saved. The masking keeps an interrupt from storing a new value between the copy and
// the clearing. The result is that of the last register handled, in the order of the table, and
// ZUSER_NO_BACKEND if mask selects none.
int zuser_status_read(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    struct Item {
        std::uint32_t bit;
        std::uint8_t* saved;
        std::uint32_t* field;
        std::uint32_t zuserService::*data;
    };
    const Item items[3] = {{4, &ch->isr, &ch->intStatusReg, &zuserService::data2},
                           {1, &ch->lsr, &ch->lineStatusReg, &zuserService::data0},
                           {2, &ch->msr, &ch->modemStatusReg, &zuserService::data1}};
    int result = ZUSER_NO_BACKEND;
    for (const Item& it : items) {
        if (!(mask & it.bit))
            continue;
        if (*it.saved != 0) {
            *it.field = *it.saved;
            *it.saved = 0;
            result = 0;
            continue;
        }
        result = fetch(ch);
        if (result == 0)
            *it.field = ch->serService->*it.data;
    }
    return result;
}

// Type 1 sets the UART clock. Other types, a null channel and a null value are ignored, also with
// result 0.
int zuser_set(zuserChannel* ch, std::uint32_t type, const std::uint32_t* value) {
    if (ch != nullptr && type == 1 && value != nullptr)
        ch->frequency = *value;
    return 0;
}

zuser_subint_handler_t zuser_subint_handler_inst(zuserChannel* ch, zuser_subint_handler_t handler) {
    if (ch == nullptr)
        return nullptr;
    // Masked so that no interrupt comes between reading the old handler and storing the new one.
    tessal_interrupts_masked masked;
    zuser_subint_handler_t previous = ch->subint_handler;
    ch->subint_handler = handler;
    return previous;
}

// The record takes the new bits before the module is told, and it keeps them if the module
// refuses.
int zuser_subint_enable(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    ch->subint_mask = static_cast<std::uint8_t>(ch->subint_mask | mask);
    // subint_mask holds eight bits, so a mask without any of these has nothing to enable and the
    // module is not called.
    if ((mask & 0xFF) == 0)
        return 0;
    const std::uint32_t m = module_events(mask);
    ch->interrupt_mode |= m;
    return ser_vexa_subint_enable(ch, m) != 0 ? ZUSER_NO_BACKEND : 0;
}

// Mirror of zuser_subint_enable, except that the module is called even when no event bit is
// selected.
int zuser_subint_disable(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return ZUSER_NO_BACKEND;
    tessal_interrupts_masked masked;
    ch->subint_mask = static_cast<std::uint8_t>(ch->subint_mask & ~mask);
    const std::uint32_t m = module_events(mask);
    ch->interrupt_mode &= ~m;
    return ser_vexa_subint_disable(ch, m) != 0 ? ZUSER_NO_BACKEND : 0;
}

// Accepts any value and changes nothing.
int zuser_io_ier_set(zuserChannel*, std::uint32_t) {
    return 0;
}

// Releases nothing: the record stays in zuser_lookup_table and can still be used.
void zuser_free(zuserChannel*) {}

// Returns the same pointer, without a copy or a change of byte order, as does zuser_bytes2word.
void* zuser_word2bytes(void* p) {
    return p;
}

void* zuser_bytes2word(void* p) {
    return p;
}

/*
 * Drives the serial channels of a piggy-back module from the processor side. Data bytes travel
 * through the rings in dual-port memory, while commands, configuration and status requests go to
 * the firmware as messages on the slot's master-slave channels. One of the start functions must
 * create the channel record first, since the later calls take the module, channel and queue from
 * it. Failures come back as codes, or end the program in the variants that use the error handler.
 * A filter for the event interrupts keeps copies of the event words, and the fast status read
 * answers from these without sending a message.
 */
#include "ser_vexa_serial.h"

#include "can_vexa_if.h"
#include "cpu.h"
#include "runtime.h"
#include "ser_vexa_fifo.h"
#include "tessal_board.h"
#include "zucendra_modules.h"
#include "zumcom.h"
#include "zumem.h"
#include "zumsg.h"

// Mind the index order: this table is [channel][slot], while the status and event tables below are
// [slot][channel].
zuserChannel* ser_vexa_channel_ptr[2][16] = {};
// 0 while the channel is enabled and 1 after the firmware was told to disable it; enable and
// disable send nothing if the state already fits.
std::uint32_t ser_vexa_channel_status[16][2] = {};
// The event words last accepted as new: the upper byte is the counter for the next comparison, the
// lower byte the status.
std::uint32_t ser_vexa_subint_lsr_reg[16][2] = {};
std::uint32_t ser_vexa_subint_msr_reg[16][2] = {};
// 1 if the latest check of this event found a new word, 0 if it found an old one;
// ser_vexa_status_read_fast relies on it.
std::uint32_t ser_vexa_subint_lsr_status[16][2] = {};
std::uint32_t ser_vexa_subint_msr_status[16][2] = {};

namespace {

// Per slot: the module's FIFOs are started (the driver's own flag; the CAN
// start-up keeps another of the same purpose).
std::uint32_t init_done[16] = {};

// Queue numbers run from 0 to 6; the number is checked against this before it indexes the slot's
// channel list.
constexpr std::uint32_t kQueues = 7;
constexpr std::uint32_t kStatusQueue = CAN_VEXA_CH_SERVICE;
// Start value of the event copies. With the counter at 0xFF, a first event word whose counter is
// below 0x80 is taken as a wrap and so as new.
constexpr std::uint32_t kEventCopyStart = 0xFF00;

// Maps a result code to its message number and text. Every text holds two %d, for module type and
// module number, in that order. Codes without an entry, such as 612, are reported as an unknown
// error.
struct ErrorText {
    int code;
    int number;
    const char* text;
};
constexpr ErrorText kErrors[] = {
    {1, 501, "VEXO%d_M%d Memory: Allocation error on master."},
    {2, 502, "VEXO%d_M%d Queue: Illegal communication queue."},
    {3, 503, "VEXO%d_M%d Index: Illegal function index."},
    {4, 504, "VEXO%d_M%d Queue: Master to slave overflow."},
    {7, 505, "VEXO%d_M%d Slave: Not responding."},
    {8, 506, "VEXO%d_M%d Slave: Memory allocation error."},
    {9, 507, "VEXO%d_M%d Slave: Slave to master overflow."},
    {508, 508, "VEXO%d_M%d Channel: Use range 0..1 !"},
    {509, 509, "VEXO%d_M%d Module: No serial interface available"},
    {601, 601, "VEXO%d_M%d serCh: The UART channel wasn't initialized."},
    {602, 602, "VEXO%d_M%d Baudrate: Use range 5..230400 Baud!"},
    {603, 603, "VEXO%d_M%d Databits: Use range 5..8 bits!"},
    {604, 604, "VEXO%d_M%d Stopbits: Illegal number (1-2 bits allowed)!"},
    {605, 605, "VEXO%d_M%d Parity: Illegal parity!"},
    {606, 606, "VEXO%d_M%d Trigger_level: Illegal UART trigger level!"},
    {607, 607, "VEXO%d_M%d Trigger_level: Illegal user trigger level!"},
    {608, 608, "VEXO%d_M%d Fifo_mode: Use range 0..63 bytes!"},
};

// Gives type 0 when there is no I/O configuration section, so that messages can still be formed.
int module_type_of(std::uint32_t slot) {
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    return io ? static_cast<int>(static_cast<std::uint16_t>(io->module_type[slot & 15])) : 0;
}
// The module's number among the modules of class 64 and its type (the
// class is given as 320, of which the look-up compares the lower byte).
int module_number_of(std::uint32_t slot, int type) {
    return zucendra_get_current_module_number(320, static_cast<std::uint16_t>(type),
                                              static_cast<std::uint16_t>(slot & 15));
}

// Lost data counts as success here, so a caller that hands such a result on may return a value
// other than ZUMCOM_OK although the operation went through. Some functions below test for 0
// instead and are stricter.
bool is_ok(int r) {
    return r == ZUMCOM_OK || r == ZUMCOM_DATA_LOST;
}

zumcom_channels channels_of(std::uint32_t slot) {
    return can_vexa_task_list[slot & 15];
}
ser_vexa_fifo_header_t** fifo_of(const zuserChannel* ch) {
    return ser_vexa_fifo_list[ch->module & 15];
}

int send(const zuserChannel* ch, std::uint32_t command, std::uint32_t count,
         const std::uint32_t* words) {
    // The list is null as long as the slot has no message channels; this check and the one on the
    // queue keep the index below from reaching outside the list.
    zumcom_channels channels = channels_of(ch->module);
    if (channels == nullptr || ch->queue >= kQueues)
        return ZUMCOM_CHANNEL;
    return zumcom_send(channels, ch->queue, command, count, words);
}

// Interrupts stay masked for the whole allocation, so that an interrupt routine cannot enter the
// allocator while its lists are half changed.
void* heap_alloc(std::uint32_t bytes) {
    tessal_interrupts_masked masked;
    return zu_malloc(bytes);
}

// The status service of a channel: slave function 102 with the channel on
// master-slave channel 6, counted among the slot's registrations.
zuserService* new_service(std::uint32_t slot, std::uint32_t channel, std::uint32_t type,
                          int* result) {
    // There are two outcomes to check: a null return means no memory, while a failed registration
    // still returns the record and shows only in *result. The caller also has to raise
    // can_vexa_max_idx, which is not done here.
    auto* svc = static_cast<zuserService*>(heap_alloc(sizeof(zuserService)));
    if (svc == nullptr) {
        *result = 1;
        return nullptr;
    }
    *svc = zuserService{};
    svc->module = slot;
    svc->queue = kStatusQueue;
    // The type is only kept in the record; the function registered below is the status function
    // whatever the type is.
    svc->type = type;
    // Stays -1 until zumcom_register stores the real index, which later requests and reads use to
    // name the service.
    svc->index = -1;
    const std::uint32_t params[1] = {channel};
    zumcom_channels channels = channels_of(slot);
    *result = channels == nullptr
                  ? ZUMCOM_CHANNEL
                  : zumcom_register(channels, kStatusQueue, &svc->index, CAN_VEXA_FN_SER_STATUS,
                                    CAN_VEXA_SER_STATUS_REPLY_WORDS, 0, 1, params);
    return svc;
}

// A record of the generic serial module for the slot and channel, or null.
zuserChannel* new_zuser_record(std::uint32_t s, std::uint32_t channel) {
    auto* r = static_cast<zuserChannel*>(heap_alloc(sizeof(zuserChannel)));
    if (r == nullptr)
        return nullptr;
    *r = zuserChannel{};
    r->subint_mask = 0;
    r->module = s;
    r->channel = channel;
    r->frequency = SER_VEXA_UART_CLOCK;
    // A do-nothing handler, so that the record holds a callable pointer before the user installs
    // one.
    r->subint_handler = zuser_vexa_dummy_fcn;
    r->queue = CAN_VEXA_CH_SERIAL;
    int ignored = 0; // the registration result is not checked here
    // Without memory this stays null, and ser_vexa_status_read then returns SER_VEXA_NOTHING
    // instead of using it.
    r->serService = new_service(s, channel, CAN_VEXA_FN_SER_STATUS, &ignored);
    if (ignored == ZUMCOM_OK || ignored == ZUMCOM_DATA_LOST)
        can_vexa_max_idx[s][kStatusQueue] += 1;
    return r;
}

void reset_event_copies(std::uint32_t s) {
    for (std::uint32_t c = 0; c < 2; ++c) {
        ser_vexa_subint_lsr_reg[s][c] = kEventCopyStart;
        ser_vexa_subint_msr_reg[s][c] = kEventCopyStart;
    }
}

bool ticks_passed(std::uint32_t start, double seconds) {
    // The unsigned difference stays right across one wrap of the 32 bit counter: from 0xFFFFFFF0
    // to 0x10 gives 32 ticks. The period measured must be shorter than one full turn of the
    // counter.
    return static_cast<double>(zucendra_timebase_low_read() - start) * zucendra_decr_prd > seconds;
}

// Step 4 of a receive: an overflow reported by the firmware wins.
int fifo_overflow(const zuserChannel* ch, int result) {
    // Replaces the given result by the overflow code if one is pending, even when the receive
    // itself worked. Only the reported bit is acknowledged, so with both bits set the overrun is
    // returned by the next receive.
    ser_vexa_fifo_header_t** list = fifo_of(ch);
    std::uint32_t pending = 0;
    ser_vexa_fifo_error_read(list, ch->channel, &pending);
    if (pending & SER_VEXA_ERR_2) {
        ser_vexa_fifo_error_clear(list, ch->channel, SER_VEXA_ERR_2);
        return SER_VEXA_FIFO_ERR_2;
    }
    if (pending & SER_VEXA_ERR_3) {
        ser_vexa_fifo_error_clear(list, ch->channel, SER_VEXA_ERR_3);
        return SER_VEXA_FIFO_ERR_3;
    }
    return result;
}

// The event word is new when its counter (upper byte) moved forward from
// the copy, or wrapped from 0x80 or more to below 0x80.
bool event_is_new(std::uint32_t old, std::uint32_t w) {
    // Examples: copy 0x0300 and word 0x0400 is new, 0x0300 again is not, and neither is 0x0200.
    // Copy 0xFE00 and word 0x0100 is new through the wrap. The status byte takes no part, so a
    // changed status with the same counter is not seen.
    const std::uint32_t o = old & 0xFF00, n = w & 0xFF00;
    return !(o >= n && (o < 0x8000 || n >= 0x8000));
}

// Shared path of the two counted receives: claim the ring if needed, limit the request to what is
// waiting, read, release, then look for an overflow. *count is set on every path and counts even
// when an error is returned, because an overflow code can come along with bytes that were read.
int receive_common(zuserChannel* ch, std::uint32_t n, std::uint8_t* bytes, std::uint32_t* count,
                   bool with_term, std::uint8_t term) {
    if (ch == nullptr) {
        *count = 0;
        return SER_VEXA_NOTHING;
    }
    ser_vexa_fifo_header_t** list = fifo_of(ch);
    // The firmware shares the receive ring under the semaphore only in a FIFO mode other than 0;
    // in mode 0 neither claim nor release is made.
    const bool sem = ch->fifo_mode != 0;
    if (sem && ser_vexa_fifo_semaphore_set(list, ch->channel) != 0) {
        *count = 0;
        return fifo_overflow(ch, SER_VEXA_SEM_TAKE);
    }
    const std::uint32_t a = ser_vexa_fifo_receive_count_get(list, ch->channel);
    if (a == 0) {
        *count = 0;
        // An early return must give the semaphore back too, or the firmware would stay locked out
        // of the ring.
        if (sem)
            ser_vexa_fifo_semaphore_clear(list, ch->channel);
        return fifo_overflow(ch, SER_VEXA_NOTHING);
    }
    // The smaller of waiting and wanted bytes: 10 waiting and 4 wanted reads 4, 10 waiting and 20
    // wanted reads 10. The value 0xFFFFFFFF asks for all that is waiting.
    const std::uint32_t k = n == 0xFFFFFFFFu ? a : (a < n ? a : n);
    std::uint32_t got = k;
    // The terminated read reports its own number of bytes, which may be below k; the plain read
    // takes exactly k.
    if (with_term)
        got = ser_vexa_fifo_read_term(list, ch->channel, k, bytes, term);
    else
        ser_vexa_fifo_read(list, ch->channel, k, bytes);
    int result = SER_VEXA_OK;
    // The bytes are already out of the ring here, so a failed release changes only the result and
    // not the count.
    if (sem && ser_vexa_fifo_semaphore_clear(list, ch->channel) != 0)
        result = SER_VEXA_SEM_RELEASE;
    *count = got;
    return fifo_overflow(ch, result);
}

} // namespace

// Prints only with bit 0 of zucendra_debug set. The text must hold two %d, which take the module
// type and number.
void ser_vexa_debug_info(std::uint32_t slot, int number, const char* text) {
    if ((zucendra_debug & 1) == 0)
        return;
    const int t = module_type_of(slot);
    msg_info_printf(SER_VEXA_SUBMODULE, number, text, t, module_number_of(slot, t));
}

// Returns only for code 0. The callers depend on this: after reporting a failed allocation or a
// bad index they go on without a branch of their own, and would use the bad value if this function
// came back.
void ser_vexa_error_handler(int slot, int code, const char* function_name) {
    if (code == 0)
        return;
    const ErrorText* e = nullptr;
    for (const ErrorText& t : kErrors)
        if (t.code == code)
            e = &t;
    if (e == nullptr) {
        msg_error_set(SER_VEXA_SUBMODULE, code, " Unknown error ! ");
        brt::exit(1);
    }
    static char text[224]; // the reporter's own buffer
    // Builds a format string in which the %d of the table text are still open. Slot 3 and code 602
    // from ser_vexa_config give "ser_vexa_config(3,..) VEXO%d_M%d Baudrate: ...", and
    // msg_error_printf then fills in type and number. The function name must therefore hold no
    // percent sign.
    brt::snprintf(text, sizeof text, "%s(%d,..) %s", function_name, slot, e->text);
    const int t = module_type_of(static_cast<std::uint32_t>(slot));
    msg_error_printf(SER_VEXA_SUBMODULE, e->number, text, t,
                     module_number_of(static_cast<std::uint32_t>(slot), t));
    brt::exit(1);
}

int ser_vexa_callback_dummy_fcn(std::uint32_t, std::int32_t) {
    return 0;
}

void zuser_vexa_dummy_fcn(zuserChannel*, int) {}

// Returns the handler that was installed before, so that the caller can put it back or call it
// from its own.
can_vexa_subint_handler_t ser_vexa_subint_handler_install(std::uint32_t A,
                                                          can_vexa_subint_handler_t handler) {
    const std::uint32_t s = can_vexa_slot_of(A);
    can_vexa_subint_handler_t previous = ser_vexa_subint_handler[s];
    ser_vexa_subint_handler[s] = handler;
    ser_vexa_debug_info(s, 505, "VEXO%d_M%d Init: Sub-interrupt handler installed.");
    return previous;
}

// Tells whether sub-interrupt k should be handled: 1 for yes, 0 for a status event that brought
// nothing new. Numbers outside 16 to 23 are not serial events and pass unfiltered.
int ser_vexa_subint_valid(std::uint32_t A, std::int32_t k) {
    if (k < 16 || k > 23)
        return 1;
    // Each channel has four events in a row. So k = 16 is line status and k = 19 modem status of
    // channel 0, and k = 20 and k = 23 are the same for channel 1.
    const std::uint32_t e = static_cast<std::uint32_t>(k - 16) & 3u;
    if (e == 1 || e == 2)
        return 1; // receive and transmit events carry no status
    const std::uint32_t s = can_vexa_slot_of(A);
    const std::uint32_t c = static_cast<std::uint32_t>(k - 16) / 4;
    zuserChannel* r = ser_vexa_channel_ptr[c][s];
    ser_vexa_fifo_header_t** list = ser_vexa_fifo_list[s];
    // A channel without a record has nowhere to keep the status byte.
    if (r == nullptr || list == nullptr)
        return 0;
    const bool lsr = e == 0;
    std::uint32_t& copy = lsr ? ser_vexa_subint_lsr_reg[s][c] : ser_vexa_subint_msr_reg[s][c];
    std::uint32_t& status =
        lsr ? ser_vexa_subint_lsr_status[s][c] : ser_vexa_subint_msr_status[s][c];
    // The word is read once, so that the counter compared and the status byte stored belong to the
    // same event.
    const std::uint32_t w = lsr ? ser_vexa_fifo_lsr_word(list, c) : ser_vexa_fifo_msr_word(list, c);
    if (!event_is_new(copy, w)) {
        // Clearing the flag stops ser_vexa_status_read_fast from delivering the old status again.
        status = 0;
        return 0;
    }
    copy = w;
    (lsr ? r->lsr : r->msr) = static_cast<std::uint8_t>(w & 0xFF);
    status = 1;
    return 1;
}

// Returns the one record kept per slot and channel. A second call for the same channel only
// changes its queue and keeps the configuration and the status service. All errors end the
// program.
zuserChannel* ser_vexa_init(std::uint32_t A, std::uint32_t channel, std::uint32_t queue) {
    static const char kName[] = "ser_vexa_init";
    const std::uint32_t s = can_vexa_slot_of(A);
    const int slot = static_cast<int>(s);
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    if (io != nullptr && (io->module_flags[s] & 0x4) != 0)
        ser_vexa_error_handler(slot, 509, kName);
    // The channel is checked before it indexes the record table.
    if (channel >= 2)
        ser_vexa_error_handler(slot, 508, kName);
    // The FIFO start serves both channels of the module, so the second channel must not repeat it:
    // that would set up again the rings the first one may be using.
    if (init_done[s] == 0) {
        ser_vexa_communication_init(A);
        reset_event_copies(s);
        init_done[s] = 1;
    }
    if (zuserChannel* existing = ser_vexa_channel_ptr[channel][s]) {
        if (queue >= kQueues)
            ser_vexa_error_handler(slot, 2, kName);
        existing->queue = queue;
        return existing;
    }
    auto* ch = static_cast<zuserChannel*>(heap_alloc(sizeof(zuserChannel)));
    if (ch == nullptr)
        ser_vexa_error_handler(slot, 1, kName);
    if (queue >= kQueues)
        ser_vexa_error_handler(slot, 2, kName);
    *ch = zuserChannel{};
    ch->module = s;
    ch->channel = channel;
    ch->queue = queue;
    ch->frequency = SER_VEXA_UART_CLOCK;
    int r = 0;
    zuserService* svc = new_service(s, channel, CAN_VEXA_FN_SER_STATUS, &r);
    if (svc == nullptr || !is_ok(r))
        ser_vexa_error_handler(slot, svc == nullptr ? 1 : r, "ser_vexa_service_register");
    // Raised only after a successful registration, since a failed one has ended the program above.
    can_vexa_max_idx[s][kStatusQueue] += 1;
    ser_vexa_debug_info(s, 504, "VEXO%d_M%d Init: Service registered.");
    ch->serService = svc;
    ser_vexa_channel_status[s][channel] = 0;
    // Entered last, so that an event interrupt in the meantime finds no record and is dropped by
    // ser_vexa_subint_valid instead of meeting a half-built one.
    ser_vexa_channel_ptr[channel][s] = ch;
    ser_vexa_debug_info(s, 502, "VEXO%d_M%d Init: Serial interface initialized.");
    return ch;
}

// Start for the generic serial module: it reports by code instead of ending the program, and
// installs the interrupt handler. The ring size is fixed, so any size other than
// SER_VEXA_FIFO_SIZE is refused with 612.
int ser_vexa_init_internal(std::uint32_t A, std::uint32_t channel, std::uint32_t fifo_size) {
    if (channel > 1)
        return 508;
    if (fifo_size != SER_VEXA_FIFO_SIZE)
        return 612;
    const std::uint32_t s = can_vexa_slot_of(A);
    // The module is started with the first of its two channels; a record in either place means
    // that this has happened.
    if (zuser_lookup_table[s][0] == nullptr && zuser_lookup_table[s][1] == nullptr) {
        const int r = ser_vexa_communication_init_internal(A);
        if (r != 0)
            return r;
        // Set here as well, so that a later ser_vexa_init on this slot does not start the FIFOs a
        // second time.
        init_done[s] = 1;
        reset_event_copies(s);
        const std::uint32_t hw = zucendra_module_descriptor_table[s].hw_int;
        // The interrupt stays off while its vector is exchanged, and comes on only after the FIFOs
        // and event copies that the handler works with are ready.
        zucendra_disable_hardware_int(hw);
        zucendra_set_interrupt_vector(hw, can_vexa_int_handler_zuser, 1);
        zucendra_enable_hardware_int(hw);
    }
    zuserChannel* r = zuser_lookup_table[s][channel];
    if (r != nullptr) {
        // The module's rings are the FIFOs: software FIFOs are not kept.
        if (r->txFifo != nullptr)
            zu_free(r->txFifo);
        if (r->rxFifo != nullptr)
            zu_free(r->rxFifo);
        // Cleared so that another call on the same record does not free the same memory twice.
        r->txFifo = r->rxFifo = nullptr;
    } else {
        r = new_zuser_record(s, channel);
        if (r == nullptr)
            return 1;
    }
    // Both tables must point to the same record: the generic module looks it up here, the event
    // check through ser_vexa_channel_ptr.
    zuser_lookup_table[s][channel] = r;
    ser_vexa_channel_ptr[channel][s] = r;
    r->fifo_size = SER_VEXA_FIFO_SIZE;
    ser_vexa_channel_status[s][channel] = 0;
    ser_vexa_debug_info(s, 502, "VEXO%d_M%d Init: Serial interface initialized.");
    return 0;
}

// Only creates the record and enters it in both tables; starting the FIFOs and installing the
// interrupt are not part of it.
zuserChannel* zuser_vexa_serial_init(std::uint32_t A, std::uint32_t channel) {
    if (channel > 1)
        return nullptr;
    const std::uint32_t s = can_vexa_slot_of(A);
    zuserChannel* r = new_zuser_record(s, channel);
    if (r == nullptr)
        return nullptr;
    r->fifo_size = SER_VEXA_FIFO_SIZE;
    zuser_lookup_table[s][channel] = r;
    ser_vexa_channel_ptr[channel][s] = r;
    return r;
}

// All arguments are checked before anything changes, so a refused call leaves record and firmware
// as they were. After a failed send, however, the record already holds the new values. Returns 0
// or a code that ser_vexa_error_handler understands.
int ser_vexa_config_internal(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                             std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                             std::uint32_t uart_trigger_level, std::int32_t user_trigger_level) {
    if (ch == nullptr)
        return 601;
    if (baudrate < 5 || baudrate > 230400)
        return 602;
    if (databits < 5 || databits > 8)
        return 603;
    if (stopbits > 1)
        return 604;
    if (parity > 4)
        return 605;
    if (uart_trigger_level > 3)
        return 606;
    if (user_trigger_level != -1 && (user_trigger_level < 1 || user_trigger_level > 63))
        return 607;
    if (fifo_mode > 63)
        return 608;
    // Clock / (16 * baudrate), rounded to the nearest whole number by integer steps. If clock /
    // baudrate is 200, the shift gives 25, plus one 26, halved 13, where the exact value is 12.5.
    const std::uint32_t divisor = (((SER_VEXA_UART_CLOCK / baudrate) >> 3) + 1) >> 1;
    // Bytes that belong to the four UART trigger codes.
    static constexpr std::uint32_t kUartTrigger[4] = {1, 4, 8, 14};
    ch->fifo_mode = fifo_mode;
    // The rate the divisor really gives, which can differ from the one asked for; a reader of the
    // record sees this one.
    ch->baudrate = ch->frequency / (divisor * 16);
    ch->databits = databits;
    ch->stopbits = stopbits;
    ch->parity = parity;
    ch->uart_trigger_level = uart_trigger_level;
    // With -1 the record gets the byte count of the UART trigger, for example 8 for code 2. The
    // firmware is sent the -1 itself, as 0xFFFF.
    ch->user_trigger_level = user_trigger_level == -1
                                 ? kUartTrigger[uart_trigger_level]
                                 : static_cast<std::uint32_t>(user_trigger_level);
    // The order of the words is fixed by the firmware command; unlike in the other serial
    // commands, the channel is not the first word but the seventh.
    const std::uint32_t words[8] = {
        divisor,     databits,           stopbits,
        parity,      uart_trigger_level, static_cast<std::uint32_t>(user_trigger_level) & 0xFFFFu,
        ch->channel, fifo_mode};
    const int r = send(ch, CAN_VEXA_CMD_SER_CONFIG, 8, words);
    return is_ok(r) ? 0 : r;
}

void ser_vexa_config(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                     std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                     std::uint32_t uart_trigger_level, std::int32_t user_trigger_level) {
    const int r = ser_vexa_config_internal(ch, fifo_mode, baudrate, databits, stopbits, parity,
                                           uart_trigger_level, user_trigger_level);
    const int slot = ch != nullptr ? static_cast<int>(ch->module & 15) : 0;
    if (r != 0 && r != 6)
        ser_vexa_error_handler(slot, r, "ser_vexa_config");
    ser_vexa_debug_info(static_cast<std::uint32_t>(slot), 503,
                        "VEXO%d_M%d Init: Serial interface configured.");
}

// Writes as much as fits and then tells the firmware which channel has data. With 10 bytes free
// and 16 given, 10 are written and SER_VEXA_TX_PARTIAL is returned; the caller sends the rest from
// bytes + *written.
int ser_vexa_transmit(zuserChannel* ch, std::uint32_t n, const std::uint8_t* bytes,
                      std::uint32_t* written) {
    if (ch == nullptr) {
        *written = 0;
        return 601;
    }
    ser_vexa_fifo_header_t** list = fifo_of(ch);
    const std::uint32_t space = ser_vexa_fifo_transmit_space_get(list, ch->channel);
    const std::uint32_t k = space < n ? space : n;
    ser_vexa_fifo_write(list, ch->channel, k, bytes);
    const std::uint32_t word = ch->channel;
    // The bytes are in the ring before the message goes out, so the firmware finds them when it
    // reads the command. If the send fails they remain there, which is why *written is still k;
    // sending them again would double them.
    const int r = send(ch, CAN_VEXA_CMD_SER_TX_DATA, 1, &word);
    *written = k;
    if (r != 0)
        return r;
    return space < n ? SER_VEXA_TX_PARTIAL : SER_VEXA_OK;
}

// Checks for message space before any byte enters the ring, so that a full message queue gives a
// clean refusal with *written 0. Interrupts remain masked until the return, or an interrupt
// routine could use up the space between check and send.
int ser_vexa_transmit_internal(zuserChannel* ch, std::uint32_t n, const std::uint8_t* bytes,
                               std::uint32_t* written) {
    if (ch == nullptr) {
        *written = 0;
        return 601;
    }
    tessal_interrupts_masked masked;
    zumcom_channels channels = channels_of(ch->module);
    if (channels == nullptr || ch->queue >= kQueues) {
        *written = 0;
        return ZUMCOM_CHANNEL;
    }
    if (zumcom_buffer_space(channels[ch->queue]) < 3) {
        *written = 0;
        return ZUMCOM_TX_OVERFLOW;
    }
    return ser_vexa_transmit(ch, n, bytes, written);
}

// No space check: n must not exceed the free space, or bytes that are still waiting would be
// overwritten.
int ser_vexa_transmit_fast(zuserChannel* ch, std::uint32_t n, const std::uint8_t* bytes) {
    if (ch == nullptr)
        return 601;
    ser_vexa_fifo_write(fifo_of(ch), ch->channel, n, bytes);
    const std::uint32_t word = ch->channel;
    return send(ch, CAN_VEXA_CMD_SER_TX_DATA, 1, &word);
}

int ser_vexa_receive(zuserChannel* ch, std::uint32_t n, std::uint8_t* bytes, std::uint32_t* count) {
    return receive_common(ch, n, bytes, count, false, 0);
}

int ser_vexa_receive_term(zuserChannel* ch, std::uint32_t n, std::uint8_t* bytes,
                          std::uint32_t* count, std::uint32_t term) {
    return receive_common(ch, n, bytes, count, true, static_cast<std::uint8_t>(term & 0xFF));
}

// No count check: the caller must know that n bytes are waiting, for example from
// ser_vexa_receive_fifo_level. If the semaphore cannot be claimed, nothing is read and the buffer
// is unchanged.
int ser_vexa_receive_fast(zuserChannel* ch, std::uint32_t n, std::uint8_t* bytes) {
    if (ch == nullptr)
        return SER_VEXA_NOTHING;
    ser_vexa_fifo_header_t** list = fifo_of(ch);
    // The semaphore guards the receive ring only when the firmware works
    // with a FIFO mode, as the other receives claim it.
    const bool claim = ch->fifo_mode != 0;
    if (claim && ser_vexa_fifo_semaphore_set(list, ch->channel) != 0)
        return fifo_overflow(ch, SER_VEXA_SEM_TAKE);
    ser_vexa_fifo_read(list, ch->channel, n, bytes);
    int r = 0;
    if (claim && ser_vexa_fifo_semaphore_clear(list, ch->channel) != 0)
        r = SER_VEXA_SEM_RELEASE;
    return fifo_overflow(ch, r);
}

// Bytes still waiting in the transmit ring; 0 also for a null channel.
std::uint32_t ser_vexa_transmit_fifo_level(zuserChannel* ch) {
    return ch == nullptr ? 0 : ser_vexa_fifo_transmit_count_get(fifo_of(ch), ch->channel);
}

std::uint32_t ser_vexa_receive_fifo_level(zuserChannel* ch) {
    return ch == nullptr ? 0 : ser_vexa_fifo_receive_count_get(fifo_of(ch), ch->channel);
}

int ser_vexa_disable(zuserChannel* ch) {
    if (ch == nullptr)
        return 601;
    std::uint32_t& status = ser_vexa_channel_status[ch->module & 15][ch->channel & 1];
    if (status == 1)
        return 0;
    const std::uint32_t word = ch->channel;
    const int r = send(ch, CAN_VEXA_CMD_SER_DISABLE, 1, &word);
    // The state changes only after a clean send, so that after a failure the next call tries again
    // instead of returning 0 at once.
    if (r == 0)
        status = 1;
    return r;
}

int ser_vexa_enable(zuserChannel* ch) {
    if (ch == nullptr)
        return 601;
    std::uint32_t& status = ser_vexa_channel_status[ch->module & 15][ch->channel & 1];
    if (status != 1)
        return 0;
    const std::uint32_t word = ch->channel;
    const int r = send(ch, CAN_VEXA_CMD_SER_ENABLE, 1, &word);
    if (r == 0)
        status = 0;
    return r;
}

// The channel is disabled before the rings are cleared, so that the firmware does not work on them
// meanwhile. It is not enabled again here: after a reset the caller needs ser_vexa_enable.
int ser_vexa_fifo_reset(zuserChannel* ch) {
    if (ch == nullptr)
        return 601;
    if (ser_vexa_channel_status[ch->module & 15][ch->channel & 1] == 0)
        ser_vexa_disable(ch);
    ser_vexa_fifo_header_t** list = fifo_of(ch);
    ser_vexa_fifo_clear(list, ch->channel);
    const std::uint32_t word = ch->channel;
    const int r = send(ch, CAN_VEXA_CMD_SER_FIFO_RESET, 1, &word);
    if (!is_ok(r))
        return r;
    // The reset has taken effect only when the firmware acknowledges it in the error word, so
    // success is not returned before that.
    return ser_vexa_fifo_acknowledge_check(list, ch->channel);
}

// Reports one pending error per call and acknowledges just that one; call it until it returns 0 to
// empty the word. With 0x5 pending, the first call returns 251 and the second 8.
int ser_vexa_error_read(zuserChannel* ch) {
    if (ch == nullptr)
        return 601;
    ser_vexa_fifo_header_t** list = fifo_of(ch);
    std::uint32_t p = 0;
    ser_vexa_fifo_error_read(list, ch->channel, &p);
    if (p == 0)
        return 0;
    struct Bit {
        std::uint32_t bit;
        int code;
    };
    // The order is the priority: lost receive data comes before the start or reset acknowledge and
    // the general firmware errors.
    static constexpr Bit kOrder[] = {{SER_VEXA_ERR_2, 251},
                                     {SER_VEXA_ERR_3, 252},
                                     {SER_VEXA_ERR_ACK, 250},
                                     {SER_VEXA_ERR_0, 8},
                                     {SER_VEXA_ERR_4, 9}};
    for (const Bit& b : kOrder)
        if (p & b.bit) {
            ser_vexa_fifo_error_clear(list, ch->channel, b.bit);
            return b.code;
        }
    // None of the known bits is set here. All pending bits are acknowledged together, otherwise
    // the same unknown error would come back on every call.
    ser_vexa_fifo_error_clear(list, ch->channel, p);
    return SER_VEXA_FIFO_ERR_OTHER;
}

// The new service goes to the caller alone, for use with the request and read functions;
// ch->serService keeps the one that ser_vexa_status_read uses.
zuserService* ser_vexa_service_register(zuserChannel* ch, std::uint32_t type) {
    static const char kName[] = "ser_vexa_service_register";
    if (ch == nullptr) {
        ser_vexa_error_handler(0, 601, kName);
        return nullptr;
    }
    const std::uint32_t s = ch->module & 15;
    int r = 0;
    zuserService* svc = new_service(s, ch->channel, type, &r);
    if (svc == nullptr)
        ser_vexa_error_handler(static_cast<int>(s), 1, kName);
    if (!is_ok(r))
        ser_vexa_error_handler(static_cast<int>(s), r, kName);
    can_vexa_max_idx[s][kStatusQueue] += 1;
    ser_vexa_debug_info(s, 504, "VEXO%d_M%d Init: Service registered.");
    return svc;
}

// Unlike ser_vexa_service_register, this attaches the new service to the channel, so later status
// reads go through it, and failures are returned as codes.
int ser_vexa_service_register_internal(zuserChannel* ch, std::uint32_t type) {
    if (ch == nullptr)
        return 601;
    const std::uint32_t s = ch->module & 15;
    int r = 0;
    zuserService* svc = new_service(s, ch->channel, type, &r);
    if (svc == nullptr)
        return 1;
    ch->serService = svc;
    can_vexa_max_idx[s][kStatusQueue] += 1;
    return r;
}

// Only starts the status function on the firmware and does not wait; the answer is collected with
// ser_vexa_service_read.
int ser_vexa_service_request(zuserService* svc) {
    if (svc == nullptr)
        return SER_VEXA_NOTHING;
    zumcom_channels channels = channels_of(svc->module);
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    return zumcom_execute(channels, svc->queue, static_cast<std::uint32_t>(svc->index));
}

// Does not wait: SER_VEXA_NOTHING means that no answer is there yet. The fields of the service
// change only when an answer was read.
int ser_vexa_service_read(zuserService* svc) {
    if (svc == nullptr)
        return SER_VEXA_NOTHING;
    zumcom_channels channels = channels_of(svc->module);
    if (channels == nullptr)
        return ZUMCOM_CHANNEL;
    std::uint32_t w[CAN_VEXA_SER_STATUS_REPLY_WORDS + 1] = {};
    const int r =
        zumcom_data_read_varlen(channels, svc->queue, static_cast<std::uint32_t>(svc->index), w);
    if (!is_ok(r))
        return r;
    // The reply is ordered differently from the record: word 0 is the interrupt status (data2),
    // word 1 the line status (data0) and word 2 the modem status (data1).
    svc->data0 = w[1] & 0xFF;
    svc->data1 = w[2] & 0xFF;
    svc->data2 = w[0] & 0xFF;
    return r;
}

int ser_vexa_status_fetch(zuserService* svc) {
    int r = ser_vexa_service_request(svc);
    if (!is_ok(r))
        return r;
    // A firmware that does not serve the status (a user firmware need not)
    // must not stop the program: the answer gets a second.
    const std::uint32_t start = zucendra_timebase_low_read();
    // Only a missing answer keeps the loop going; any other result, good or bad, ends it at once.
    while ((r = ser_vexa_service_read(svc)) == SER_VEXA_NOTHING) {
        if (ticks_passed(start, SER_VEXA_STATUS_LIMIT))
            return SER_VEXA_NO_ACK;
        bsim::poll();
    }
    return r;
}

// Always fetches all three registers; the mask only selects which of them are copied to the
// channel: 1 line, 2 modem, 4 interrupt status. It can block for up to SER_VEXA_STATUS_LIMIT, so
// ser_vexa_status_read_fast is the one for interrupt routines.
int ser_vexa_status_read(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr || ch->serService == nullptr)
        return SER_VEXA_NOTHING;
    zuserService* svc = ch->serService;
    const int r = ser_vexa_status_fetch(svc);
    if (!is_ok(r))
        return r;
    if (mask & 1)
        ch->lineStatusReg = svc->data0;
    if (mask & 2)
        ch->modemStatusReg = svc->data1;
    if (mask & 4)
        ch->intStatusReg = svc->data2;
    return r;
}

// Returns 1 if a register was updated and 0 if there is no new event. Line status goes first: with
// mask 3 and both events new, only the line status is stored, and the modem status needs a call
// with mask 2. The flags are not cleared here but by the next check in ser_vexa_subint_valid.
int ser_vexa_status_read_fast(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return 0;
    const std::uint32_t s = ch->module & 15, c = ch->channel & 1;
    if ((mask & 1) && ser_vexa_subint_lsr_status[s][c] == 1) {
        ch->lineStatusReg = ser_vexa_subint_lsr_reg[s][c] & 0xFF;
        return 1;
    }
    if ((mask & 2) && ser_vexa_subint_msr_status[s][c] == 1) {
        ch->modemStatusReg = ser_vexa_subint_msr_reg[s][c] & 0xFF;
        return 1;
    }
    return 0;
}

// The mask has one bit for each of the channel's four events, so 1 to 15 are valid; 0 would ask
// for nothing and is refused.
int ser_vexa_subint_enable(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return 601;
    if (mask == 0 || mask > 15)
        return SER_VEXA_EVENT_MASK;
    const std::uint32_t words[2] = {ch->channel, mask};
    return send(ch, CAN_VEXA_CMD_SER_EVENT_ENABLE, 2, words);
}

// Takes the same mask as ser_vexa_subint_enable; events whose bits are not set are not named in
// the command.
int ser_vexa_subint_disable(zuserChannel* ch, std::uint32_t mask) {
    if (ch == nullptr)
        return 601;
    if (mask == 0 || mask > 15)
        return SER_VEXA_EVENT_MASK;
    const std::uint32_t words[2] = {ch->channel, mask};
    return send(ch, CAN_VEXA_CMD_SER_EVENT_DISABLE, 2, words);
}

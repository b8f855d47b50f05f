/*
 * Posts classified messages into a buffer of fixed-size entries in host-visible global memory.
 * msg_init must run first, and itself needs the bounds that zumem_init sets, because it takes the
 * descriptor from malloc_global. Plain text goes straight to msg_set, while the printf variants
 * format in vpost and hand the result to msg_set, which checks the arguments, asks the error hook
 * and fills the next entry. The write position, last error, dialog presets and formatting buffers
 * are module statics shared by all these paths, so entries are written with interrupts masked.
 */
#include "zumsg.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime.h"
#include "tessal_board.h"
#include "zumem.h"
#include "zuts.h"
#include "zuvcm.h"

// The builds differ in the module's maintenance number and in how an
// over-long text is marked.
#ifndef TESSAL_MSG_VERSION_MAI
#define TESSAL_MSG_VERSION_MAI 0
#endif
#ifndef TESSAL_MSG_VERSION_MIR
#define TESSAL_MSG_VERSION_MIR 2
#endif

msg_descriptor_type* msg_descriptor = nullptr;

namespace {
// Next entry to write. It rests at MSG_BUFFER_LENGTH when a buffer in mode 0 is full, and that
// value is what marks it as full.
std::uint32_t msg_index = 0;
std::int32_t msg_last_error_no = 0;
std::uint32_t msg_last_submodule = 0;
// Asked before an error is posted; a return of 0 suppresses the message.
msg_hookfcn_type msg_error_hook = nullptr;
char* msg_temp_buffer = nullptr;
bool msg_initialised = false;
vcm_module_descriptor_type* msg_vcm_entry = nullptr;

// Used when a caller passes MSG_DLG_DEFAULT. They must never hold MSG_DLG_DEFAULT themselves,
// which msg_default_dialog_set ensures.
std::uint32_t msg_dlg_preset_log = MSG_DLG_NONE;
std::uint32_t msg_dlg_preset_info = MSG_DLG_NONE;
std::uint32_t msg_dlg_preset_warning = MSG_DLG_NONE;
std::uint32_t msg_dlg_preset_error = MSG_DLG_OKCANCEL;

// Error messages may be posted from interrupt handlers, which must never
// enter the runtime heap: their formatting buffers are reserved at msg_init.
// Two, because an error hook may itself post a formatted error while the
// first is still being posted.
constexpr int kErrorBuffers = 2;
char* msg_error_buffers[kErrorBuffers] = {};
// Claimed and released in vpost with interrupts masked, so two callers cannot take the same
// buffer.
bool msg_error_buffer_busy[kErrorBuffers] = {};

[[maybe_unused]] int msg_timestamp_enable = 0;
int msg_timestamp_digits = 6;
char msg_timestamp_separator[4] = " ";

std::uint32_t* preset_of(std::uint32_t msg_class) {
    switch (msg_class) {
    case MSG_MC_LOG:
        return &msg_dlg_preset_log;
    case MSG_MC_INFO:
        return &msg_dlg_preset_info;
    case MSG_MC_WARNING:
        return &msg_dlg_preset_warning;
    case MSG_MC_ERROR:
        return &msg_dlg_preset_error;
    default:
        return nullptr;
    }
}

// Argument errors of the module itself are posted through msg_set's own
// path before the program ends.
[[noreturn]] void fatal(std::int32_t number, const char* text) {
    // This class and dialog pass msg_set's own argument checks, so the nested call cannot come
    // back here. The exit follows even if the hook suppresses the message.
    msg_set(MSG_MC_ERROR, MSG_DLG_DEFAULT, 5, number, text);
    brt::exit(1);
}

// A null text gives an empty message. The local copy starts zeroed so that a short text also wipes
// what a longer, older message left in the same entry.
void write_text(char* dest, const char* text) {
    char local[MSG_LENGTH] = {};
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > MSG_TEXT_MAX) {
        n = MSG_TEXT_MAX;
#ifdef TESSAL_MSG_MARK_CUT
        // this build marks a cut text: its 80th character becomes '~'
        std::memcpy(local, text, n);
        local[MSG_TEXT_MAX - 1] = '~';
#else
        std::memcpy(local, text, n);
#endif
    } else if (n > 0) {
        std::memcpy(local, text, n);
    }
    // The buffer is host-visible: word-wise, whole field including the NULs.
    zu_memcpyx(dest, local, MSG_LENGTH);
}

int vpost(std::uint32_t msg_class, std::uint32_t dialog, std::uint32_t submodule,
          std::int32_t number, const char* format, va_list ap) {
    // Held until return: messages other than errors share one buffer, and a handler formatting its
    // own message must not overwrite it before msg_set has copied the text out.
    tessal_interrupts_masked masked;
    char* buffer = msg_temp_buffer;
    int slot = -1;
    if (msg_class == MSG_MC_ERROR) {
        for (int i = 0; i < kErrorBuffers; ++i) {
            if (msg_error_buffers[i] != nullptr && !msg_error_buffer_busy[i]) {
                slot = i;
                break;
            }
        }
        // Both buffers are in use or msg_init has not reserved them yet. The submodule and number
        // still go out, with a fixed text that needs no formatting.
        if (slot < 0) {
            msg_error_set(submodule, number, "msg_printf(): Out of memory, can't display message.");
            return 0;
        }
        msg_error_buffer_busy[slot] = true;
        buffer = msg_error_buffers[slot];
    }
    // Before msg_init there is no shared buffer, and the message is dropped.
    if (buffer == nullptr) {
        return 0;
    }
    int prefix = 0;
#ifndef TESSAL_MSG_NO_TIMESTAMP
    if (msg_timestamp_enable)
        prefix = msg_timestamp_text(buffer, MSG_TEMP_BUFFER_SIZE, ts_time_read());
#endif
    if (prefix < 0)
        prefix = 0;
    // snprintf reports the length it wanted, which can exceed the buffer. The limit leaves at
    // least one byte, so the size passed on below stays positive.
    if (prefix >= static_cast<int>(MSG_TEMP_BUFFER_SIZE))
        prefix = MSG_TEMP_BUFFER_SIZE - 1;
    // Bounded by what is left of the buffer behind the prefix.
    int length = brt::vsnprintf(buffer + prefix, MSG_TEMP_BUFFER_SIZE - prefix, format, ap);
    // The prefix counts towards the text limit: "01:02:03.500000 " takes 16 characters, which
    // leaves 64 of 80 for the message.
    msg_set(msg_class, dialog, submodule, number, buffer);
    if (slot >= 0)
        msg_error_buffer_busy[slot] = false;
    // The timestamp prefix is not counted, nor is the cut that write_text may have made.
    return length < 0 ? 0 : length;
}
} // namespace

// A repeated call does nothing, because the flag is set once everything is allocated. Any failed
// allocation ends the program.
void msg_init() {
    if (msg_initialised)
        return;
    auto* d = static_cast<msg_descriptor_type*>(malloc_global(sizeof(msg_descriptor_type)));
    if (d == nullptr) {
        tessal_cfg_msg_offs() = 0;
        brt::exit(1);
    }
    // malloc_global returns memory with whatever it held before, and the host must not read that
    // as entries.
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    tessal_cfg_msg_offs() = vcm_offset_of(d);
    msg_descriptor = static_cast<msg_descriptor_type*>(vcm_address_of(vcm_offset_of(d)));
    vcm_module_descriptor_type* root = vcm_module_find(TESSAL_VCM_ROOT_ID, nullptr);
    msg_vcm_entry =
        vcm_module_register(MSG_VCM_ID, root, "Message Module", 1, TESSAL_MSG_VERSION_MIR,
                            TESSAL_MSG_VERSION_MAI, 15, 0, 0, 0, 0);
    vcm_memory_ptr_set(msg_vcm_entry, msg_descriptor, sizeof(msg_descriptor_type));
    msg_descriptor->msg_buffer_mode = 1;
    msg_descriptor->msg_buffer_length = MSG_BUFFER_LENGTH;
    msg_descriptor->msg_length = MSG_LENGTH;
    msg_descriptor->msg_counter = 0;
    msg_error_hook = nullptr;
    msg_index = 0;
    msg_last_error_no = 0;
    msg_last_submodule = 0;
    msg_temp_buffer = static_cast<char*>(brt::malloc(MSG_TEMP_BUFFER_SIZE));
    if (msg_temp_buffer == nullptr)
        brt::exit(1);
    for (int i = 0; i < kErrorBuffers; ++i) {
        msg_error_buffers[i] = static_cast<char*>(brt::malloc(MSG_TEMP_BUFFER_SIZE));
        if (msg_error_buffers[i] == nullptr)
            brt::exit(1);
        msg_error_buffer_busy[i] = false;
    }
    msg_initialised = true;
    vcm_module_status_set(msg_vcm_entry, 1);
}

void msg_set(std::uint32_t msg_class, std::uint32_t dialog, std::uint32_t submodule,
             std::int32_t number, const char* text) {
    if (msg_class > MSG_MC_ERROR)
        fatal(19, "Message Module: Invalid message class specification!");
    if (dialog != MSG_DLG_NONE && dialog != MSG_DLG_OKCANCEL && dialog != MSG_DLG_DEFAULT)
        fatal(18, "Message Module: Invalid dialog specification!");
    // The hook comes before any bookkeeping, so a suppressed error changes neither the counter nor
    // the last error. It also runs before msg_init.
    if (msg_class == MSG_MC_ERROR && msg_error_hook != nullptr &&
        msg_error_hook(submodule, number) == 0)
        return;
    if (msg_descriptor == nullptr)
        return; // nothing to post into before msg_init
    tessal_interrupts_masked masked;
    // Counted before the check for a full buffer, so the counter also advances for messages that
    // are then dropped.
    std::uint32_t counter = msg_descriptor->msg_counter + 1;
    msg_descriptor->msg_counter = counter;
    if (msg_class == MSG_MC_ERROR) {
        msg_last_error_no = number;
        msg_last_submodule = submodule;
    }
    // Any mode word but 0 is a ring; the index is bounded by the buffer this
    // board allocated, never by the length word the host can overwrite.
    bool ring = msg_descriptor->msg_buffer_mode != 0;
    if (msg_index >= MSG_BUFFER_LENGTH) {
        // In mode 0 the oldest messages are kept and new ones dropped until msg_mode_set or
        // msg_reset frees the index.
        if (!ring) {
            return;
        }
        // Reached when the mode word became a ring after the buffer had filled up.
        msg_index = 0;
    }
    if (dialog == MSG_DLG_DEFAULT)
        dialog = *preset_of(msg_class);
    msg_buffer_entry_type& e = msg_descriptor->msg_buffer[msg_index];
    // count_2 first takes a value count_1 never has, so the entry cannot look
    // complete while it is rewritten, even when the counter restarted.
    e.count_2 = ~counter;
    e.count_1 = counter;
    // The class starts at bit 24, the dialog takes bits 20 to 23 and the submodule bits 8 to 19.
    // Larger submodules lose their upper bits: 0x1005 is stored as 0x005 and adds 0x500.
    e.code_h = 0x10000000u | msg_class << 24 | (dialog & 0xF) << 20 | (submodule & 0xFFF) << 8 |
               MSG_MAIN_MODULE;
    // A negative number keeps its bit pattern, so -1 is stored as 0xFFFFFFFF.
    e.code_l = static_cast<std::uint32_t>(number);
    write_text(e.message, text);
    e.count_2 = counter; // published last
    ++msg_index;
    if (msg_index >= MSG_BUFFER_LENGTH && ring)
        msg_index = 0;
    vcm_entry_changed();
}

void msg_error_set(std::uint32_t submodule, std::int32_t number, const char* text) {
    msg_set(MSG_MC_ERROR, MSG_DLG_DEFAULT, submodule, number, text);
}
void msg_warning_set(std::uint32_t submodule, std::int32_t number, const char* text) {
    msg_set(MSG_MC_WARNING, MSG_DLG_DEFAULT, submodule, number, text);
}
void msg_info_set(std::uint32_t submodule, std::int32_t number, const char* text) {
    msg_set(MSG_MC_INFO, MSG_DLG_DEFAULT, submodule, number, text);
}

// A bad dialog ends the program, whereas a bad class only posts an error and leaves the presets as
// they were.
void msg_default_dialog_set(std::uint32_t msg_class, std::uint32_t dialog) {
    if (dialog != MSG_DLG_NONE && dialog != MSG_DLG_OKCANCEL)
        fatal(16, "msg_default_dialog_set(): Invalid default dialog specification!");
    std::uint32_t* preset = preset_of(msg_class);
    if (preset == nullptr) {
        msg_error_set(5, 17, "msg_default_dialog_set(): Invalid message class specification!");
        return;
    }
    *preset = dialog;
}

void msg_mode_set(std::uint32_t mode) {
    if (msg_descriptor == nullptr)
        return;
    msg_descriptor->msg_buffer_mode = mode;
    // A full buffer starts over at its first entry, even if the mode stays 0; a partly filled one
    // continues where it was.
    if (msg_index >= MSG_BUFFER_LENGTH)
        msg_index = 0;
    vcm_entry_changed();
}

std::int32_t msg_last_error_number() {
    return msg_last_error_no;
}
std::uint32_t msg_last_error_submodule() {
    return msg_last_submodule;
}
void msg_error_hook_set(msg_hookfcn_type hook) {
    msg_error_hook = hook;
}

// Entries already written stay in the buffer and are overwritten from the first one on.
void msg_reset() {
    msg_last_error_no = 0;
    msg_last_submodule = 0;
    msg_index = 0;
#ifdef TESSAL_MSG_MARK_CUT
    // In this build numbering restarts too, so the next message gets count 1.
    if (msg_descriptor != nullptr)
        msg_descriptor->msg_counter = 0;
#endif
}

// Unlike msg_reset, this leaves the write position alone.
void msg_error_clear() {
    msg_last_error_no = 0;
    msg_last_submodule = 0;
}

// With 3 digits, 3723.5 s becomes 3723500 units, hence 3723 whole seconds and fraction 500, shown
// as "01:02:03.500" plus the separator. Digits stay within 0 to 9, which keeps the scale at
// 1000000000 or less.
int msg_timestamp_text(char* out, std::uint32_t size, double t) {
    int digits = msg_timestamp_digits;
    long long scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(t >= 0.0))
        t = 0.0;
    // Round to the shown decimals first, so that 59.9999999 s reads as the
    // next minute and never as "60" seconds.
    long long units = std::llround(t * static_cast<double>(scale));
    long long per_second = scale;
    long long whole = units / per_second;
    long long fraction = units % per_second;
    // Hours do not wrap at 24; 100 hours print as "100".
    long long hours = whole / 3600;
    long long minutes = (whole % 3600) / 60;
    long long seconds = whole % 60;
    if (digits == 0)
        return std::snprintf(out, size, "%02lld:%02lld:%02lld%s", hours, minutes, seconds,
                             msg_timestamp_separator);
    // The fraction is padded with leading zeros to the digit count, since 50 thousandths must read
    // ".050" and not ".50".
    return std::snprintf(out, size, "%02lld:%02lld:%02lld.%0*lld%s", hours, minutes, seconds,
                         digits, fraction, msg_timestamp_separator);
}

// The class and dialog are checked only when msg_set receives the formatted text.
int msg_printf(std::uint32_t msg_class, std::uint32_t dialog, std::uint32_t submodule,
               std::int32_t number, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vpost(msg_class, dialog, submodule, number, format, ap);
    va_end(ap);
    return n;
}

int msg_error_printf(std::uint32_t submodule, std::int32_t number, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vpost(MSG_MC_ERROR, MSG_DLG_DEFAULT, submodule, number, format, ap);
    va_end(ap);
    return n;
}

int msg_warning_printf(std::uint32_t submodule, std::int32_t number, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vpost(MSG_MC_WARNING, MSG_DLG_DEFAULT, submodule, number, format, ap);
    va_end(ap);
    return n;
}

int msg_info_printf(std::uint32_t submodule, std::int32_t number, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vpost(MSG_MC_INFO, MSG_DLG_DEFAULT, submodule, number, format, ap);
    va_end(ap);
    return n;
}

#ifndef TESSAL_MSG_NO_TIMESTAMP
// Returns the former setting so that a caller can restore it.
int msg_timestamp_mode_set(int on) {
    int previous = msg_timestamp_enable;
    msg_timestamp_enable = on != 0 ? 1 : 0;
    return previous;
}

// The two settings are independent: separator "abcd" with 12 digits stores "abc", falls back to 6
// digits and returns 0. A null separator keeps the current one.
int msg_timestamp_format_set(int digits, const char* separator) {
    if (separator != nullptr) {
        std::strncpy(msg_timestamp_separator, separator, 3);
        // strncpy adds no terminator when the separator has three or more characters.
        msg_timestamp_separator[3] = '\0';
    }
    if (digits >= 0 && digits <= 9) {
        msg_timestamp_digits = digits;
        return 1;
    }
    msg_timestamp_digits = 6;
    return 0;
}
#endif

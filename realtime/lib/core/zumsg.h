// Message module: errors, warnings, information and log lines of every board
// module, posted into a buffer in host-visible global memory that the host
// polls. The buffer is published through `__cfg_msg_offs` and as the memory
// block of version-control entry 4369, so the host finds it either way.
// The printf-style front end with the optional board-time prefix is here too.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "bigendian.h"

enum msg_class_type : std::uint32_t {
    MSG_MC_LOG = 0,
    MSG_MC_INFO = 1,
    MSG_MC_WARNING = 2,
    MSG_MC_ERROR = 3,
};

enum msg_dialog_type : std::uint32_t {
    MSG_DLG_NONE = 0,
    MSG_DLG_OKCANCEL = 2,
    MSG_DLG_DEFAULT = 65535,
};

// Per build: the buffer's entries and the main-module number of the codes
// (0x85 processor board, 0x83 prototyping unit, 0x82 controller board).
#ifndef TESSAL_MSG_BUFFER_LENGTH
#define TESSAL_MSG_BUFFER_LENGTH 64
#endif
#ifndef TESSAL_MSG_MAIN_MODULE
#define TESSAL_MSG_MAIN_MODULE 0x85
#endif
inline constexpr std::uint32_t MSG_BUFFER_LENGTH = TESSAL_MSG_BUFFER_LENGTH;
inline constexpr std::uint32_t MSG_LENGTH = 84;
inline constexpr std::uint32_t MSG_TEXT_MAX = 80;
inline constexpr std::uint32_t MSG_MAIN_MODULE = TESSAL_MSG_MAIN_MODULE;
inline constexpr std::uint32_t MSG_TEMP_BUFFER_SIZE = 1024;
inline constexpr std::int32_t MSG_VCM_ID = 4369;

// One entry, 100 bytes. The host takes it as complete when count_1 equals
// count_2.
struct msg_buffer_entry_type {
    bsim::be_u32 count_1;
    bsim::be_u32 code_h;
    bsim::be_u32 code_l;
    bsim::be_u32 count_2;
    char message[MSG_LENGTH];
};
static_assert(sizeof(msg_buffer_entry_type) == 100);

struct msg_descriptor_type {
    bsim::be_u32 msg_buffer_mode; // 1 ring, 0 linear
    bsim::be_u32 msg_buffer_length;
    bsim::be_u32 msg_length;
    bsim::be_u32 msg_counter;
    msg_buffer_entry_type msg_buffer[MSG_BUFFER_LENGTH];
};
static_assert(sizeof(msg_descriptor_type) == 16 + 100 * MSG_BUFFER_LENGTH);

using msg_hookfcn_type = int (*)(std::uint32_t submodule, std::int32_t number);

extern msg_descriptor_type* msg_descriptor;

void msg_init();
void msg_set(std::uint32_t msg_class, std::uint32_t dialog, std::uint32_t submodule,
             std::int32_t number, const char* text);
void msg_error_set(std::uint32_t submodule, std::int32_t number, const char* text);
void msg_warning_set(std::uint32_t submodule, std::int32_t number, const char* text);
void msg_info_set(std::uint32_t submodule, std::int32_t number, const char* text);
void msg_default_dialog_set(std::uint32_t msg_class, std::uint32_t dialog);
void msg_mode_set(std::uint32_t mode);
std::int32_t msg_last_error_number();
std::uint32_t msg_last_error_submodule();
void msg_error_hook_set(msg_hookfcn_type hook);
void msg_reset();
void msg_error_clear();

int msg_printf(std::uint32_t msg_class, std::uint32_t dialog, std::uint32_t submodule,
               std::int32_t number, const char* format, ...) __attribute__((format(printf, 5, 6)));
int msg_error_printf(std::uint32_t submodule, std::int32_t number, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int msg_warning_printf(std::uint32_t submodule, std::int32_t number, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int msg_info_printf(std::uint32_t submodule, std::int32_t number, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#ifndef TESSAL_MSG_NO_TIMESTAMP
// The board-time prefix (builds without TESSAL_MSG_NO_TIMESTAMP only; the
// others post their texts unprefixed).
int msg_timestamp_mode_set(int on);
int msg_timestamp_format_set(int digits, const char* separator);
#endif

// The board-time prefix as msg_printf writes it ("hh:mm:ss.ffffff" and the
// separator) for t seconds, into at most size bytes; returns its length.
int msg_timestamp_text(char* out, std::uint32_t size, double t);

// Event log: short events (time stamp, event code word `spec`, 8 bytes of data)
// recorded into one of two buffers that the host reads, while the host
// chooses which categories are recorded and when the buffers swap (the
// board fills one while the host reads the other). The application also
// describes once how the host shall show the events: a table of display
// labels and a table of event descriptors. The host finds everything
// through the info record, the memory block of version-control entry 4377.
//
// This module sets up and serves the log; the application's event writer
// fills entries through the `elog_buffer_*` state below. An entry is
// complete when its `count2` equals its `count1`, so the writer stores
// `count1` first and `count2` last.
#pragma once

#include <cstdint>

#include "bigendian.h"

inline constexpr std::int32_t ELOG_VCM_ID = 4377;
inline constexpr std::uint32_t ELOG_BUFFER_ENTRIES = 128;
inline constexpr std::uint32_t ELOG_DISPLAY_LABEL_LENGTH = 32;
inline constexpr std::uint32_t ELOG_SYMBOL_LENGTH = 4;
// Categories above the lowest byte record events that the host follows live.
inline constexpr std::uint32_t ELOG_RECORDING_CATEGORIES = 0x0FFFFF00;
// Bit of `category_set` with which the host asks for its own category mask.
inline constexpr std::uint32_t ELOG_HOST_CATEGORY_REQUEST = 0x2;

// Host-visible, 56 bytes; addresses are board addresses.
struct elog_info_struct_type {
    bsim::be_u32 buffer_ptr;
    bsim::be_u32 buffer_size;
    bsim::be_u32 display_table_ptr;
    bsim::be_u32 display_table_size;
    bsim::be_u32 descriptor_table_ptr;
    bsim::be_u32 descriptor_table_size;
    bsim::be_u32 display_label_length;
    bsim::be_u32 symbol_length;
    bsim::be_u32 buffers_ptr[2];
    bsim::be_u32 current_buffer;
    bsim::be_u32 buffer_switch;
    bsim::be_u32 category;
    bsim::be_u32 category_set;
};
static_assert(sizeof(elog_info_struct_type) == 56);

struct elog_timestamp_type {
    bsim::be_u32 mat;
    bsim::be_u32 mit;
};

struct elog_data_type {
    bsim::be_u32 high;
    bsim::be_u32 low;
};

struct elog_event_type {
    bsim::be_u32 count1;
    elog_timestamp_type ts;
    bsim::be_u32 spec;
    elog_data_type data;
    bsim::be_u32 count2;
};
static_assert(sizeof(elog_event_type) == 28);

struct elog_buffer_type {
    elog_event_type event[ELOG_BUFFER_ENTRIES];
};
static_assert(sizeof(elog_buffer_type) == 3584);

struct elog_display_entry_type {
    char label[ELOG_DISPLAY_LABEL_LENGTH];
};
static_assert(sizeof(elog_display_entry_type) == 32);

struct elog_descriptor_type {
    bsim::be_u32 id;
    bsim::be_u32 display_id;
    bsim::be_u32 control;
    bsim::be_u32 key_high;
    bsim::be_u32 key_low;
    char symbol[ELOG_SYMBOL_LENGTH];
};
static_assert(sizeof(elog_descriptor_type) == 24);

// Board-side state; the event writer works from these.
extern elog_info_struct_type* elog_info_struct_ptr;
extern elog_buffer_type* elog_buffers_ptr[2];
extern elog_buffer_type* elog_buffer_ptr;
extern std::uint32_t elog_buffer_index;
extern std::uint32_t elog_buffer_size;
extern int elog_buffer_mode;
extern std::uint32_t elog_current_category;
extern std::uint32_t elog_event_count;
extern std::uint32_t elog_store_num;
extern std::uint32_t elog_store_addr;
extern std::uint32_t elog_byte_count;

int elog_init();
std::uint32_t elog_define_display(const char* label);
int elog_describe_event(std::uint32_t id, std::uint32_t display_id, std::uint32_t control,
                        std::uint32_t key_high, std::uint32_t key_low, const char* symbol);
void elog_service();
void elog_category_write(std::uint32_t mask);
void elog_category_set(std::uint32_t mask);
void elog_category_reset(std::uint32_t mask);
int elog_buffer_mode_set(int mode);

// Host-service trigger operations on one processor: the 64 family members
// (pre- and post-trigger, rising and falling edge, 16 data types, direct or
// through a pointer variable) and the general pre- and post-trigger with time
// stamp on a variable reached through a chain of pointers.
#pragma once

#include <cstdint>

#include "hostsvc.h"

// Functions of opcodes 4..15, 18..69 in opcode order (entries of the
// function table); names follow hsvc_<pre|post>_trigger_<type>_<rise|fall>.
void hsvc_trigger_family_fill(hsvc_function_type* table);

void hsvc_pre_trigger_ts(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_post_trigger_ts(hsvc_word** ip, ts_timestamp_type* ts);

// Operation length in words of a family member (opcode 4..15, 18..69); 0 for
// any other opcode.
std::uint32_t hsvc_trigger_family_length(std::uint32_t opcode);
// Size in bytes of the watched variable of a family member, and whether it
// is reached through a pointer variable.
std::uint32_t hsvc_trigger_family_value_size(std::uint32_t opcode);
bool hsvc_trigger_family_is_pointer(std::uint32_t opcode);
// Size of a value of a general trigger's type code; 0 for codes it does not
// read.
std::uint32_t hsvc_trigger_type_size(std::uint32_t type_code);

// Function names of the family, as the original firmware exports them.
#define HSVC_TRIGGER_DECLARE(type)                                                                 \
    void hsvc_pre_trigger_##type##_rise(hsvc_word** ip, ts_timestamp_type* ts);                    \
    void hsvc_pre_trigger_##type##_fall(hsvc_word** ip, ts_timestamp_type* ts);                    \
    void hsvc_post_trigger_##type##_rise(hsvc_word** ip, ts_timestamp_type* ts);                   \
    void hsvc_post_trigger_##type##_fall(hsvc_word** ip, ts_timestamp_type* ts);
HSVC_TRIGGER_DECLARE(int32)
HSVC_TRIGGER_DECLARE(flt32)
HSVC_TRIGGER_DECLARE(uint32)
HSVC_TRIGGER_DECLARE(flt64)
HSVC_TRIGGER_DECLARE(int16)
HSVC_TRIGGER_DECLARE(uint16)
HSVC_TRIGGER_DECLARE(int8)
HSVC_TRIGGER_DECLARE(uint8)
HSVC_TRIGGER_DECLARE(pint32)
HSVC_TRIGGER_DECLARE(pflt32)
HSVC_TRIGGER_DECLARE(puint32)
HSVC_TRIGGER_DECLARE(pflt64)
HSVC_TRIGGER_DECLARE(pint16)
HSVC_TRIGGER_DECLARE(puint16)
HSVC_TRIGGER_DECLARE(pint8)
HSVC_TRIGGER_DECLARE(puint8)
#undef HSVC_TRIGGER_DECLARE

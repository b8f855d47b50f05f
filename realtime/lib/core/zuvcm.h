// Version control module: the tree of records, in host-visible global
// memory, that names every module of the running board program with its
// identifier, version, status and optional memory block. The host reads it
// through the configuration section's `__cfg_vcm_...` words.
#pragma once

#include <cstdint>

#include "bigendian.h"

struct vcm_version_type {
    std::uint8_t mar; // major: bits 31..24 of the high word
    std::uint8_t mir; // minor
    std::uint8_t mai; // maintenance
    std::uint8_t spb; // release type: 15 release, 11 'b', 10 'a'
    bsim::be_u16 spn; // build number: bits 31..16 of the low word
    bsim::be_u16 plv; // patch level

    std::uint32_t high() const {
        return std::uint32_t{mar} << 24 | std::uint32_t{mir} << 16 | std::uint32_t{mai} << 8 | spb;
    }
    std::uint32_t low() const { return std::uint32_t{spn} << 16 | plv; }
};
static_assert(sizeof(vcm_version_type) == 8);

struct vcm_timestamp_type {
    bsim::be_u32 mat;
    bsim::be_u32 mit;
};

// One entry, 88 bytes, big-endian; every offset counts from the start of the
// configuration section, 0 meaning none.
typedef struct vcm_module_descriptor_struct {
    bsim::be_i32 vcm_mod_id;
    bsim::be_i32 vcm_status;
    vcm_version_type vcm_version;
    vcm_timestamp_type vcm_timestamp;
    bsim::be_u32 vcm_next_offs;
    bsim::be_u32 vcm_sub_offs;
    bsim::be_u32 vcm_lin_offs;
    bsim::be_u32 vcm_xtra_info;
    bsim::be_u32 vcm_cfg_mem_offs;
    bsim::be_u32 vcm_cfg_mem_size;
    bsim::be_u32 vcm_control;
    bsim::be_u32 vcm_reserved_offs;
    char vcm_module_name[32];
} vcm_module_descriptor_type;
static_assert(sizeof(vcm_module_descriptor_type) == 88);

inline constexpr std::uint32_t VCM_MAX_NAME_LENGTH = 32;
inline constexpr std::int32_t VCM_ID_VCM = 1001;
inline constexpr std::int32_t VCM_ID_TESSAL_ALVOR = 4354;

#ifndef TESSAL_VCM_NO_INIT
void vcm_init();
#endif
vcm_module_descriptor_type* vcm_module_register(std::int32_t id, vcm_module_descriptor_type* parent,
                                                const char* name, std::uint32_t mar,
                                                std::uint32_t mir, std::uint32_t mai,
                                                std::uint32_t spb, std::uint32_t spn,
                                                std::uint32_t plv, std::uint32_t xtra_info,
                                                std::uint32_t control);
vcm_module_descriptor_type* vcm_module_find(std::int32_t id, vcm_module_descriptor_type* entry);
int vcm_module_status_set(vcm_module_descriptor_type* entry, std::int32_t status);
int vcm_module_status_get(vcm_module_descriptor_type* entry);
int vcm_memory_ptr_set(vcm_module_descriptor_type* entry, void* address, std::uint32_t size);
void* vcm_memory_ptr_get(vcm_module_descriptor_type* entry);
void* vcm_cfg_malloc(std::uint32_t size);
void vcm_entry_changed();
vcm_version_type vcm_version_get(vcm_module_descriptor_type* entry);
int vcm_version_print(char* text, std::uint32_t mar, std::uint32_t mir, std::uint32_t mai,
                      std::uint32_t spb, std::uint32_t spn, std::uint32_t plv);
int vcm_module_version_print(char* text, vcm_module_descriptor_type* entry);
int vcm_version_compare(vcm_module_descriptor_type* entry, std::int32_t mask, std::uint32_t mar,
                        std::uint32_t mir, std::uint32_t mai, std::uint32_t spb, std::uint32_t spn,
                        std::uint32_t plv);

// Offset of a board address from the section base as kept in the table, and back.
std::uint32_t vcm_offset_of(const volatile void* p);
void* vcm_address_of(std::uint32_t offset);

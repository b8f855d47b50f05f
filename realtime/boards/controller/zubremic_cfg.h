// Configuration section of the controller board: the record at 0x08000000
// (1168 bytes at the start of the 256 KB section config_sect, global RAM)
// through which the board, its boot firmware and the host PC find each
// other's data.
//
// The host finds every field by its symbol name, so the layout is a wire
// format: offsets, widths and order are binding, every word is big-endian.
// The boot-firmware stand-in of the simulator (realtime/sim/bremic/) and the
// board's library share this record; the field table below goes into the map
// of every controller-board program. Header-only, so that the simulator needs
// no link dependency on the board's library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bigendian.h"

struct bremic_cfg_section_type {
    using be_u32 = bsim::be_u32;
    using be_i32 = bsim::be_i32;
    be_u32 __cfg_config_version;         // 0
    be_u32 __cfg_boardname;              // 4
    be_u32 __cfg_serial_nr;              // 8
    be_u32 __cfg_version;                // 12
    be_u32 __cfg_revision;               // 16
    be_u32 __cfg_sub_version;            // 20
    be_u32 __cfg_cpu_clock;              // 24
    be_u32 __cfg_bus_clock;              // 28
    be_u32 __cfg_global_ram_size;        // 32
    be_u32 __cfg_local_ram_size;         // 36
    be_u32 __cfg_reserved;               // 40
    be_u32 __cfg_end_of_prog;            // 44
    be_u32 __cfg_stacksize;              // 48
    be_u32 __cfg_hostmem_start;          // 52
    be_u32 __cfg_hostmem_size;           // 56
    be_u32 __cfg_virt_hostmem_start;     // 60
    be_u32 __cfg_comm_flag;              // 64
    be_u32 __cfg_except_flag;            // 68
    be_u32 __cfg_STP;                    // 72
    be_u32 __cfg_STRP;                   // 76
    be_u32 __cfg_CQP;                    // 80
    be_u32 __cfg_AQP;                    // 84
    be_u32 __cfg_HostService_Struct;     // 88
    be_u32 __cfg_MallocSecStart;         // 92
    be_u32 __cfg_MallocSecEnd;           // 96
    be_u32 __cfg_MallocSecPtr;           // 100
    be_u32 __cfg_ver_string_tbl_ptr;     // 104
    be_i32 __cfg_cpu_temp;               // 108
    be_u32 __cfg_overtemp_flag;          // 112
    be_u32 __cfg_obsolete[2];            // 116
    be_u32 __cfg_register_dump[96];      // 124
    be_u32 __cfg_exc_addr;               // 508
    be_u32 __cfg_exc_srr1;               // 512
    be_u32 __cfg_exc_summary;            // 516
    be_u32 __cfg_exc_counter[12];        // 520
    be_u32 __cfg_msg_offs;               // 568
    be_u32 __cfg_slave_dsp_status;       // 572
    be_u32 __cfg_slave_dsp_zu_fwrev;     // 576
    be_u32 __cfg_slave_dsp_usr_fwrev[3]; // 580
    be_u32 __cfg_slave_mc_zu_fwrev;      // 592
    be_u32 __cfg_slave_mc_usr_fwrev[3];  // 596
    be_u32 __cfg_slv_boot_flag;          // 608
    be_u32 __cfg_iabr;                   // 612
    be_u32 __cfg_kw_iabr[4];             // 616
    be_u32 __cfg_exc_dsisr;              // 632
    be_u32 __cfg_exc_dar;                // 636
    be_u32 __cfg_cr_register_dump;       // 640
    be_u32 __cfg_xer_register_dump;      // 644
    be_u32 __cfg_ctr_register_dump;      // 648
    be_u32 __cfg_lr_register_dump;       // 652
    be_u32 __cfg_vcm_version_high;       // 656
    be_u32 __cfg_vcm_version_low;        // 660
    be_u32 __cfg_vcm_num_modules;        // 664
    be_u32 __cfg_vcm_max_name_length;    // 668
    be_u32 __cfg_vcm_valid_word;         // 672
    be_i32 __cfg_vcm_first_entry;        // 676
    be_u32 __cfg_data_cache_flushed;     // 680
    be_u32 __cfg_dummy[120];             // 684
    be_u32 __cfg_host_subint;            // 1164
};

static_assert(sizeof(bremic_cfg_section_type) == 1168,
              "the controller board's configuration section");

#define ZUBREMIC_CFG_FIELD(name, off)                                                              \
    static_assert(offsetof(bremic_cfg_section_type, name) == (off), #name " moved");
ZUBREMIC_CFG_FIELD(__cfg_config_version, 0)
ZUBREMIC_CFG_FIELD(__cfg_boardname, 4)
ZUBREMIC_CFG_FIELD(__cfg_serial_nr, 8)
ZUBREMIC_CFG_FIELD(__cfg_version, 12)
ZUBREMIC_CFG_FIELD(__cfg_revision, 16)
ZUBREMIC_CFG_FIELD(__cfg_sub_version, 20)
ZUBREMIC_CFG_FIELD(__cfg_cpu_clock, 24)
ZUBREMIC_CFG_FIELD(__cfg_bus_clock, 28)
ZUBREMIC_CFG_FIELD(__cfg_global_ram_size, 32)
ZUBREMIC_CFG_FIELD(__cfg_local_ram_size, 36)
ZUBREMIC_CFG_FIELD(__cfg_reserved, 40)
ZUBREMIC_CFG_FIELD(__cfg_end_of_prog, 44)
ZUBREMIC_CFG_FIELD(__cfg_stacksize, 48)
ZUBREMIC_CFG_FIELD(__cfg_hostmem_start, 52)
ZUBREMIC_CFG_FIELD(__cfg_hostmem_size, 56)
ZUBREMIC_CFG_FIELD(__cfg_virt_hostmem_start, 60)
ZUBREMIC_CFG_FIELD(__cfg_comm_flag, 64)
ZUBREMIC_CFG_FIELD(__cfg_except_flag, 68)
ZUBREMIC_CFG_FIELD(__cfg_STP, 72)
ZUBREMIC_CFG_FIELD(__cfg_STRP, 76)
ZUBREMIC_CFG_FIELD(__cfg_CQP, 80)
ZUBREMIC_CFG_FIELD(__cfg_AQP, 84)
ZUBREMIC_CFG_FIELD(__cfg_HostService_Struct, 88)
ZUBREMIC_CFG_FIELD(__cfg_MallocSecStart, 92)
ZUBREMIC_CFG_FIELD(__cfg_MallocSecEnd, 96)
ZUBREMIC_CFG_FIELD(__cfg_MallocSecPtr, 100)
ZUBREMIC_CFG_FIELD(__cfg_ver_string_tbl_ptr, 104)
ZUBREMIC_CFG_FIELD(__cfg_cpu_temp, 108)
ZUBREMIC_CFG_FIELD(__cfg_overtemp_flag, 112)
ZUBREMIC_CFG_FIELD(__cfg_obsolete, 116)
ZUBREMIC_CFG_FIELD(__cfg_register_dump, 124)
ZUBREMIC_CFG_FIELD(__cfg_exc_addr, 508)
ZUBREMIC_CFG_FIELD(__cfg_exc_srr1, 512)
ZUBREMIC_CFG_FIELD(__cfg_exc_summary, 516)
ZUBREMIC_CFG_FIELD(__cfg_exc_counter, 520)
ZUBREMIC_CFG_FIELD(__cfg_msg_offs, 568)
ZUBREMIC_CFG_FIELD(__cfg_slave_dsp_status, 572)
ZUBREMIC_CFG_FIELD(__cfg_slave_dsp_zu_fwrev, 576)
ZUBREMIC_CFG_FIELD(__cfg_slave_dsp_usr_fwrev, 580)
ZUBREMIC_CFG_FIELD(__cfg_slave_mc_zu_fwrev, 592)
ZUBREMIC_CFG_FIELD(__cfg_slave_mc_usr_fwrev, 596)
ZUBREMIC_CFG_FIELD(__cfg_slv_boot_flag, 608)
ZUBREMIC_CFG_FIELD(__cfg_iabr, 612)
ZUBREMIC_CFG_FIELD(__cfg_kw_iabr, 616)
ZUBREMIC_CFG_FIELD(__cfg_exc_dsisr, 632)
ZUBREMIC_CFG_FIELD(__cfg_exc_dar, 636)
ZUBREMIC_CFG_FIELD(__cfg_cr_register_dump, 640)
ZUBREMIC_CFG_FIELD(__cfg_xer_register_dump, 644)
ZUBREMIC_CFG_FIELD(__cfg_ctr_register_dump, 648)
ZUBREMIC_CFG_FIELD(__cfg_lr_register_dump, 652)
ZUBREMIC_CFG_FIELD(__cfg_vcm_version_high, 656)
ZUBREMIC_CFG_FIELD(__cfg_vcm_version_low, 660)
ZUBREMIC_CFG_FIELD(__cfg_vcm_num_modules, 664)
ZUBREMIC_CFG_FIELD(__cfg_vcm_max_name_length, 668)
ZUBREMIC_CFG_FIELD(__cfg_vcm_valid_word, 672)
ZUBREMIC_CFG_FIELD(__cfg_vcm_first_entry, 676)
ZUBREMIC_CFG_FIELD(__cfg_data_cache_flushed, 680)
ZUBREMIC_CFG_FIELD(__cfg_dummy, 684)
ZUBREMIC_CFG_FIELD(__cfg_host_subint, 1164)
#undef ZUBREMIC_CFG_FIELD

inline constexpr std::uint32_t ZUBREMIC_CFG_SECTION_ADDR = 0x08000000;
inline constexpr std::uint32_t ZUBREMIC_CFG_SECTION_SIZE = 1168;
// The 256 KB section that holds the record; the global heap starts behind it.
inline constexpr std::uint32_t ZUBREMIC_CONFIG_SECT_SIZE = 0x00040000;
// Layout version the start-up writes; the host's check word for this type.
inline constexpr std::uint32_t ZUBREMIC_CONFIG_VERSION = 0x00020001;
inline constexpr std::uint32_t ZUBREMIC_VCM_VALID_WORD = 0xA56BDCE7;

// One field of the section as the host finds it by name.
struct zubremic_cfg_symbol {
    const char* name;
    std::uint32_t offset;
};

// Every named field of the section, for the program's map.
inline constexpr zubremic_cfg_symbol kZubremicCfgSymbols[] = {
    {"__cfg_config_version", 0},
    {"__cfg_boardname", 4},
    {"__cfg_serial_nr", 8},
    {"__cfg_version", 12},
    {"__cfg_revision", 16},
    {"__cfg_sub_version", 20},
    {"__cfg_cpu_clock", 24},
    {"__cfg_bus_clock", 28},
    {"__cfg_global_ram_size", 32},
    {"__cfg_local_ram_size", 36},
    {"__cfg_reserved", 40},
    {"__cfg_end_of_prog", 44},
    {"__cfg_stacksize", 48},
    {"__cfg_hostmem_start", 52},
    {"__cfg_hostmem_size", 56},
    {"__cfg_virt_hostmem_start", 60},
    {"__cfg_comm_flag", 64},
    {"__cfg_except_flag", 68},
    {"__cfg_STP", 72},
    {"__cfg_STRP", 76},
    {"__cfg_CQP", 80},
    {"__cfg_AQP", 84},
    {"__cfg_HostService_Struct", 88},
    {"__cfg_MallocSecStart", 92},
    {"__cfg_MallocSecEnd", 96},
    {"__cfg_MallocSecPtr", 100},
    {"__cfg_ver_string_tbl_ptr", 104},
    {"__cfg_cpu_temp", 108},
    {"__cfg_overtemp_flag", 112},
    {"__cfg_obsolete", 116},
    {"__cfg_register_dump", 124},
    {"__cfg_exc_addr", 508},
    {"__cfg_exc_srr1", 512},
    {"__cfg_exc_summary", 516},
    {"__cfg_exc_counter", 520},
    {"__cfg_msg_offs", 568},
    {"__cfg_slave_dsp_status", 572},
    {"__cfg_slave_dsp_zu_fwrev", 576},
    {"__cfg_slave_dsp_usr_fwrev", 580},
    {"__cfg_slave_mc_zu_fwrev", 592},
    {"__cfg_slave_mc_usr_fwrev", 596},
    {"__cfg_slv_boot_flag", 608},
    {"__cfg_iabr", 612},
    {"__cfg_kw_iabr", 616},
    {"__cfg_exc_dsisr", 632},
    {"__cfg_exc_dar", 636},
    {"__cfg_cr_register_dump", 640},
    {"__cfg_xer_register_dump", 644},
    {"__cfg_ctr_register_dump", 648},
    {"__cfg_lr_register_dump", 652},
    {"__cfg_vcm_version_high", 656},
    {"__cfg_vcm_version_low", 660},
    {"__cfg_vcm_num_modules", 664},
    {"__cfg_vcm_max_name_length", 668},
    {"__cfg_vcm_valid_word", 672},
    {"__cfg_vcm_first_entry", 676},
    {"__cfg_data_cache_flushed", 680},
    {"__cfg_dummy", 684},
    {"__cfg_host_subint", 1164},
};

// The pointer through which every module of the board reaches the section
// (0x08000000), and the library's debug flags (bit 0: initialisation
// notices, bit 1: the UART initialisation's polling notices).
extern bremic_cfg_section_type* zubremic_cfg_section;
extern std::uint16_t zubremic_debug;

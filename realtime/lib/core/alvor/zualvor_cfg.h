// Configuration section of the processor board: the fixed-address record
// through which the board and the host PC find each other's data.
//
// It lies at 0x27FF0000 (uncached bus alias), 64 KB reserved, the first
// 32 KB typed. The host finds every field by its symbol name, so the layout
// is a wire format: offsets, widths and order are binding, every word is
// big-endian. The LIN-board programmer's build (TESSAL_CFG_LOADER_VERSION)
// carries one more word, `__cfg_loader_version`, at offset 1188.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bigendian.h"

struct cfg_section_type {
    using be_u32 = bsim::be_u32;
    using be_i32 = bsim::be_i32;
    using be_u16 = bsim::be_u16;

    be_u32 __cfg_bs_boot_state;             // 0
    be_u32 __cfg_kw_mem_appl[4];            // 4
    be_u32 reserved_20;                     // 20
    be_u32 __cfg_memptr_appl_info_addr;     // 24
    be_u32 __cfg_memptr_hostmem_info_addr;  // 28
    be_u32 __cfg_memptr_future_use[16];     // 32
    be_u32 __cfg_kw_check_loop[4];          // 96
    be_u32 __cfg_memptr_program_end;        // 112
    be_u32 __cfg_stacksize;                 // 116
    be_u32 __cfg_memptr_hostmem_start;      // 120
    be_u32 __cfg_hostmem_size;              // 124
    be_u32 __cfg_slvfw_start;               // 128
    be_u32 __cfg_boardname;                 // 132
    be_u32 __cfg_serial_nr;                 // 136
    be_u32 __cfg_board_version;             // 140
    be_u32 __cfg_board_revision;            // 144
    be_u32 __cfg_board_subversion;          // 148
    be_u32 __cfg_cpu_clock;                 // 152
    be_u32 __cfg_bus_clock;                 // 156
    be_u32 __cfg_mem_size;                  // 160
    be_u32 __cfg_cache_size;                // 164
    be_u32 __cfg_cache_init_code;           // 168
    be_u32 __cfg_flash_size;                // 172
    be_u32 __cfg_flash_block_size;          // 176
    be_u32 __cfg_config_version;            // 180
    be_u32 __cfg_info_1;                    // 184
    be_u16 reserved_188[16];                // 188
    be_u32 reserved_220;                    // 220
    be_u16 __cfg_appl_name[128];            // 224
    be_u16 __cfg_appl_date[8];              // 480
    be_u32 __cfg_iabr;                      // 496
    be_u32 __cfg_kw_iabr[4];                // 500
    be_u32 __cfg_overtemp_level;            // 516
    be_u32 __cfg_processor_name[4];         // 520
    be_u32 __cfg_kw_flash_appl[4];          // 536
    be_u32 __cfg_kw_flash_clear[4];         // 552
    be_u32 __cfg_flash_clear_mode;          // 568
    be_u32 __cfg_flash_error_state;         // 572
    be_u32 __cfg_kw_bootfw;                 // 576
    be_u32 __cfg_except_flag;               // 580: first word of the part cleared at load
    be_u32 __cfg_sc_overtemp_flag;          // 584
    be_u32 __cfg_bs_appl_location;          // 588
    be_u32 __cfg_bs_hw_check_counter;       // 592
    be_u32 __cfg_slv_boot_flag;             // 596
    be_u32 __cfg_temporary_fp[2];           // 600
    be_i32 __cfg_cpu_temp;                  // 608
    be_u32 __cfg_STP;                       // 612
    be_u32 __cfg_STRP;                      // 616
    be_u32 __cfg_CQP;                       // 620
    be_u32 __cfg_AQP;                       // 624
    be_u32 __cfg_HostService_Struct;        // 628
    be_u32 __cfg_memptr_malloc_start;       // 632
    be_u32 __cfg_memptr_malloc_end;         // 636
    be_u32 __cfg_memptr_malloc_ptr;         // 640
    be_u32 __cfg_ver_string_tbl_ptr;        // 644
    be_u32 __cfg_bfw_prog_counter;          // 648
    be_u32 __cfg_obsolete[1];               // 652
    be_u32 __cfg_register_dump[96];         // 656
    be_u32 __cfg_exc_addr;                  // 1040
    be_u32 __cfg_exc_srr1;                  // 1044
    be_u32 __cfg_exc_dsisr;                 // 1048
    be_u32 __cfg_exc_dar;                   // 1052
    be_u32 __cfg_exc_summary;               // 1056
    be_u32 __cfg_exc_counter[12];           // 1060
    be_u32 __cfg_msg_offs;                  // 1108
    be_u32 __cfg_vcm_version_high;          // 1112
    be_u32 __cfg_vcm_version_low;           // 1116
    be_u32 __cfg_vcm_num_modules;           // 1120
    be_u32 __cfg_vcm_max_name_length;       // 1124
    be_u32 __cfg_vcm_valid_word;            // 1128
    be_i32 __cfg_vcm_first_entry;           // 1132
    be_u32 __cfg_cr_register_dump;          // 1136
    be_u32 __cfg_xer_register_dump;         // 1140
    be_u32 __cfg_ctr_register_dump;         // 1144
    be_u32 __cfg_lr_register_dump;          // 1148
    be_u32 __cfg_kw_cmd_server_valid;       // 1152
    be_u32 __cfg_service_table_reset;       // 1156
    be_u32 __cfg_data_cache_flushed;        // 1160
    be_u32 __cfg_host_subint;               // 1164
    be_u32 __cfg_wd_int_counter;            // 1168
    be_u32 __cfg_temp_locked_hostmem_size;  // 1172
    be_u32 __cfg_zuflash_error_state;       // 1176
    be_u32 __cfg_memptr_temp_hostmem_start; // 1180
    be_u32 __cfg_hostmem_temp_size;         // 1184
#ifdef TESSAL_CFG_LOADER_VERSION
    be_u32 __cfg_loader_version;         // 1188
    be_u32 __cfg_future_use_erase[6870]; // 1192
#else
    be_u32 __cfg_future_use_erase[6871]; // 1188
#endif
    be_u32 __cfg_wd_reset_counter;           // 28672: first word of the kept tail
    be_u32 __cfg_mp_opt_version_high;        // 28676
    be_u32 __cfg_mp_opt_version_low;         // 28680
    be_u32 __cfg_mp_opt_offs;                // 28684
    be_u32 __cfg_mp_opt_size;                // 28688
    be_u32 __cfg_mp_opt_rtp_reserved;        // 28692
    be_u32 __cfg_mp_opt_rtp_valid_word;      // 28696
    be_u32 __cfg_mp_opt_host_reserved;       // 28700
    be_u32 __cfg_mp_opt_host_valid_word;     // 28704
    be_u32 __cfg_slvfw_size;                 // 28708
    be_u32 __cfg_kw_flash_multi_appl[4];     // 28712
    be_u32 __cfg_kw_flash_multi_clear[4];    // 28728
    be_u32 __cfg_flash_appl_switch_assign;   // 28744
    be_u32 __cfg_memptr_flash_burn_end;      // 28748
    be_u32 __cfg_future_use_not_erase[1004]; // 28752
};

static_assert(sizeof(cfg_section_type) == 32768, "typed half of the configuration section");

inline constexpr std::uint32_t ZUALVOR_CFG_SECTION_ADDR = 0x27FF0000;
inline constexpr std::uint32_t ZUALVOR_CFG_SECTION_SIZE = 0x10000;
inline constexpr std::uint32_t ZUALVOR_CFG_ERASE_OFFSET = 580;
inline constexpr std::uint32_t ZUALVOR_CFG_STOP_ERASE_OFFSET = 28672;
inline constexpr std::uint32_t ZUALVOR_CFG_ERASE_AGAIN_OFFSET = 32768;
inline constexpr std::uint32_t ZUALVOR_VCM_VALID_WORD = 0xA56BDCE7;

// Valid words of the multiprocessing optional-member record, shared by the
// host tools and every board program: the board-side constant, the host's
// "filled" constant and the board's answer once it has taken the record.
inline constexpr std::uint32_t ZUALVOR_MP_OPT_RTP_VALID = 0x4D504F52;  // "MPOR"
inline constexpr std::uint32_t ZUALVOR_MP_OPT_HOST_VALID = 0x4D504F48; // "MPOH"
inline constexpr std::uint32_t ZUALVOR_MP_OPT_HOST_INVALID = 0xA5A5A5A5;
inline constexpr std::uint32_t ZUALVOR_MP_OPT_HOST_ANSWER = 0x4D504F41; // "MPOA"

// The pointer through which the library reaches the section (0x27FF0000).
extern cfg_section_type* zualvor_cfg_section;
extern std::uint16_t zualvor_debug;

// One field of the section as the host finds it by name.
struct zualvor_cfg_symbol {
    const char* name;
    std::uint32_t offset;
};
// Every named field and label of this build's layout.
const zualvor_cfg_symbol* zualvor_cfg_symbols(std::size_t* count);
// Adds the section's symbols to the program's map.
void zualvor_cfg_publish_symbols();

/*
 * Pins the configuration section to its fixed address, proves its layout at compile time and makes
 * its fields known by name. The offset checks produce no code; they stop the build when a named
 * field leaves its place. A table repeats the same offsets beside the names as text, together with
 * a few labels that mark positions rather than fields. While the program's globals are
 * initialised, each row of that table is turned into an absolute address and registered in the
 * symbol map. A change to the layout therefore touches the struct, the checks and the table
 * together.
 */
#include "zualvor_cfg.h"

#include "symbols.h"

// The address passes through uintptr_t so that the integer has the width of a pointer before the
// cast, also where pointers are wider than 32 bits. The symbols published below are built from
// ZUALVOR_CFG_SECTION_ADDR and not from this variable, so pointing it elsewhere would not move the
// addresses the host is given.
cfg_section_type* zualvor_cfg_section =
    reinterpret_cast<cfg_section_type*>(std::uintptr_t{ZUALVOR_CFG_SECTION_ADDR});
// Starts at 0, so bit 0 is clear and set-up tables stay unprinted until something sets it.
std::uint16_t zualvor_debug = 0;

namespace {

// The semicolon is part of the macro, which is why the uses carry none. #name puts the field's
// name into the message, so a failed check reads for example "__cfg_STP moved".
#define ZUALVOR_CFG_FIELD(name, off)                                                               \
    static_assert(offsetof(cfg_section_type, name) == (off), #name " moved");
// A field of the wrong width shows up at the next checked name, since everything behind it shifts.
// The filler arrays are sized to hold the tail in place in both builds: 1188 + 6871 * 4 and, with
// the loader word, 1192 + 6870 * 4 both give 28672. A new word taken from the filler must shorten
// the array by one, or __cfg_wd_reset_counter and all that follows fail here. The reserved_
// members have no check of their own.
ZUALVOR_CFG_FIELD(__cfg_bs_boot_state, 0)
ZUALVOR_CFG_FIELD(__cfg_kw_mem_appl, 4)
ZUALVOR_CFG_FIELD(__cfg_memptr_appl_info_addr, 24)
ZUALVOR_CFG_FIELD(__cfg_memptr_hostmem_info_addr, 28)
ZUALVOR_CFG_FIELD(__cfg_memptr_future_use, 32)
ZUALVOR_CFG_FIELD(__cfg_kw_check_loop, 96)
ZUALVOR_CFG_FIELD(__cfg_memptr_program_end, 112)
ZUALVOR_CFG_FIELD(__cfg_stacksize, 116)
ZUALVOR_CFG_FIELD(__cfg_memptr_hostmem_start, 120)
ZUALVOR_CFG_FIELD(__cfg_hostmem_size, 124)
ZUALVOR_CFG_FIELD(__cfg_slvfw_start, 128)
ZUALVOR_CFG_FIELD(__cfg_boardname, 132)
ZUALVOR_CFG_FIELD(__cfg_serial_nr, 136)
ZUALVOR_CFG_FIELD(__cfg_board_version, 140)
ZUALVOR_CFG_FIELD(__cfg_board_revision, 144)
ZUALVOR_CFG_FIELD(__cfg_board_subversion, 148)
ZUALVOR_CFG_FIELD(__cfg_cpu_clock, 152)
ZUALVOR_CFG_FIELD(__cfg_bus_clock, 156)
ZUALVOR_CFG_FIELD(__cfg_mem_size, 160)
ZUALVOR_CFG_FIELD(__cfg_cache_size, 164)
ZUALVOR_CFG_FIELD(__cfg_cache_init_code, 168)
ZUALVOR_CFG_FIELD(__cfg_flash_size, 172)
ZUALVOR_CFG_FIELD(__cfg_flash_block_size, 176)
ZUALVOR_CFG_FIELD(__cfg_config_version, 180)
ZUALVOR_CFG_FIELD(__cfg_info_1, 184)
ZUALVOR_CFG_FIELD(__cfg_appl_name, 224)
ZUALVOR_CFG_FIELD(__cfg_appl_date, 480)
ZUALVOR_CFG_FIELD(__cfg_iabr, 496)
ZUALVOR_CFG_FIELD(__cfg_kw_iabr, 500)
ZUALVOR_CFG_FIELD(__cfg_overtemp_level, 516)
ZUALVOR_CFG_FIELD(__cfg_processor_name, 520)
ZUALVOR_CFG_FIELD(__cfg_kw_flash_appl, 536)
ZUALVOR_CFG_FIELD(__cfg_kw_flash_clear, 552)
ZUALVOR_CFG_FIELD(__cfg_flash_clear_mode, 568)
ZUALVOR_CFG_FIELD(__cfg_flash_error_state, 572)
ZUALVOR_CFG_FIELD(__cfg_kw_bootfw, 576)
ZUALVOR_CFG_FIELD(__cfg_except_flag, 580)
ZUALVOR_CFG_FIELD(__cfg_sc_overtemp_flag, 584)
ZUALVOR_CFG_FIELD(__cfg_bs_appl_location, 588)
ZUALVOR_CFG_FIELD(__cfg_bs_hw_check_counter, 592)
ZUALVOR_CFG_FIELD(__cfg_slv_boot_flag, 596)
ZUALVOR_CFG_FIELD(__cfg_temporary_fp, 600)
ZUALVOR_CFG_FIELD(__cfg_cpu_temp, 608)
ZUALVOR_CFG_FIELD(__cfg_STP, 612)
ZUALVOR_CFG_FIELD(__cfg_STRP, 616)
ZUALVOR_CFG_FIELD(__cfg_CQP, 620)
ZUALVOR_CFG_FIELD(__cfg_AQP, 624)
ZUALVOR_CFG_FIELD(__cfg_HostService_Struct, 628)
ZUALVOR_CFG_FIELD(__cfg_memptr_malloc_start, 632)
ZUALVOR_CFG_FIELD(__cfg_memptr_malloc_end, 636)
ZUALVOR_CFG_FIELD(__cfg_memptr_malloc_ptr, 640)
ZUALVOR_CFG_FIELD(__cfg_ver_string_tbl_ptr, 644)
ZUALVOR_CFG_FIELD(__cfg_bfw_prog_counter, 648)
ZUALVOR_CFG_FIELD(__cfg_obsolete, 652)
ZUALVOR_CFG_FIELD(__cfg_register_dump, 656)
ZUALVOR_CFG_FIELD(__cfg_exc_addr, 1040)
ZUALVOR_CFG_FIELD(__cfg_exc_srr1, 1044)
ZUALVOR_CFG_FIELD(__cfg_exc_dsisr, 1048)
ZUALVOR_CFG_FIELD(__cfg_exc_dar, 1052)
ZUALVOR_CFG_FIELD(__cfg_exc_summary, 1056)
ZUALVOR_CFG_FIELD(__cfg_exc_counter, 1060)
ZUALVOR_CFG_FIELD(__cfg_msg_offs, 1108)
ZUALVOR_CFG_FIELD(__cfg_vcm_version_high, 1112)
ZUALVOR_CFG_FIELD(__cfg_vcm_version_low, 1116)
ZUALVOR_CFG_FIELD(__cfg_vcm_num_modules, 1120)
ZUALVOR_CFG_FIELD(__cfg_vcm_max_name_length, 1124)
ZUALVOR_CFG_FIELD(__cfg_vcm_valid_word, 1128)
ZUALVOR_CFG_FIELD(__cfg_vcm_first_entry, 1132)
ZUALVOR_CFG_FIELD(__cfg_cr_register_dump, 1136)
ZUALVOR_CFG_FIELD(__cfg_xer_register_dump, 1140)
ZUALVOR_CFG_FIELD(__cfg_ctr_register_dump, 1144)
ZUALVOR_CFG_FIELD(__cfg_lr_register_dump, 1148)
ZUALVOR_CFG_FIELD(__cfg_kw_cmd_server_valid, 1152)
ZUALVOR_CFG_FIELD(__cfg_service_table_reset, 1156)
ZUALVOR_CFG_FIELD(__cfg_data_cache_flushed, 1160)
ZUALVOR_CFG_FIELD(__cfg_host_subint, 1164)
ZUALVOR_CFG_FIELD(__cfg_wd_int_counter, 1168)
ZUALVOR_CFG_FIELD(__cfg_temp_locked_hostmem_size, 1172)
ZUALVOR_CFG_FIELD(__cfg_zuflash_error_state, 1176)
ZUALVOR_CFG_FIELD(__cfg_memptr_temp_hostmem_start, 1180)
ZUALVOR_CFG_FIELD(__cfg_hostmem_temp_size, 1184)
#ifdef TESSAL_CFG_LOADER_VERSION
ZUALVOR_CFG_FIELD(__cfg_loader_version, 1188)
ZUALVOR_CFG_FIELD(__cfg_future_use_erase, 1192)
#else
ZUALVOR_CFG_FIELD(__cfg_future_use_erase, 1188)
#endif
ZUALVOR_CFG_FIELD(__cfg_wd_reset_counter, 28672)
ZUALVOR_CFG_FIELD(__cfg_mp_opt_version_high, 28676)
ZUALVOR_CFG_FIELD(__cfg_mp_opt_version_low, 28680)
ZUALVOR_CFG_FIELD(__cfg_mp_opt_offs, 28684)
ZUALVOR_CFG_FIELD(__cfg_mp_opt_size, 28688)
ZUALVOR_CFG_FIELD(__cfg_mp_opt_rtp_reserved, 28692)
ZUALVOR_CFG_FIELD(__cfg_mp_opt_rtp_valid_word, 28696)
ZUALVOR_CFG_FIELD(__cfg_mp_opt_host_reserved, 28700)
ZUALVOR_CFG_FIELD(__cfg_mp_opt_host_valid_word, 28704)
ZUALVOR_CFG_FIELD(__cfg_slvfw_size, 28708)
ZUALVOR_CFG_FIELD(__cfg_kw_flash_multi_appl, 28712)
ZUALVOR_CFG_FIELD(__cfg_kw_flash_multi_clear, 28728)
ZUALVOR_CFG_FIELD(__cfg_flash_appl_switch_assign, 28744)
ZUALVOR_CFG_FIELD(__cfg_memptr_flash_burn_end, 28748)
ZUALVOR_CFG_FIELD(__cfg_future_use_not_erase, 28752)
#undef ZUALVOR_CFG_FIELD

const zualvor_cfg_symbol kSymbols[] = {
    {"__cfg_start", 0},
    {"__cfg_bs_boot_state", 0},
    {"__cfg_kw_mem_appl", 4},
    {"__cfg_memptr_appl_info_addr", 24},
    {"__cfg_memptr_hostmem_info_addr", 28},
    {"__cfg_memptr_future_use", 32},
    {"__cfg_kw_check_loop", 96},
    {"__cfg_memptr_program_end", 112},
    {"__cfg_stacksize", 116},
    {"__cfg_memptr_hostmem_start", 120},
    {"__cfg_hostmem_size", 124},
    {"__cfg_slvfw_start", 128},
    {"__cfg_boardname", 132},
    {"__cfg_serial_nr", 136},
    {"__cfg_board_version", 140},
    {"__cfg_board_revision", 144},
    {"__cfg_board_subversion", 148},
    {"__cfg_cpu_clock", 152},
    {"__cfg_bus_clock", 156},
    {"__cfg_mem_size", 160},
    {"__cfg_cache_size", 164},
    {"__cfg_cache_init_code", 168},
    {"__cfg_flash_size", 172},
    {"__cfg_flash_block_size", 176},
    {"__cfg_config_version", 180},
    {"__cfg_info_1", 184},
    {"__cfg_appl_name", 224},
    {"__cfg_appl_date", 480},
    {"__cfg_iabr", 496},
    {"__cfg_kw_iabr", 500},
    {"__cfg_overtemp_level", 516},
    {"__cfg_processor_name", 520},
    {"__cfg_kw_flash_appl", 536},
    {"__cfg_kw_flash_clear", 552},
    {"__cfg_flash_clear_mode", 568},
    {"__cfg_flash_error_state", 572},
    {"__cfg_kw_bootfw", 576},
    {"__cfg_except_flag", 580},
    {"__cfg_sc_overtemp_flag", 584},
    {"__cfg_bs_appl_location", 588},
    {"__cfg_bs_hw_check_counter", 592},
    {"__cfg_slv_boot_flag", 596},
    {"__cfg_temporary_fp", 600},
    {"__cfg_cpu_temp", 608},
    {"__cfg_STP", 612},
    {"__cfg_STRP", 616},
    {"__cfg_CQP", 620},
    {"__cfg_AQP", 624},
    {"__cfg_HostService_Struct", 628},
    {"__cfg_memptr_malloc_start", 632},
    {"__cfg_memptr_malloc_end", 636},
    {"__cfg_memptr_malloc_ptr", 640},
    {"__cfg_ver_string_tbl_ptr", 644},
    {"__cfg_bfw_prog_counter", 648},
    {"__cfg_obsolete", 652},
    {"__cfg_register_dump", 656},
    {"__cfg_exc_addr", 1040},
    {"__cfg_exc_srr1", 1044},
    {"__cfg_exc_dsisr", 1048},
    {"__cfg_exc_dar", 1052},
    {"__cfg_exc_summary", 1056},
    {"__cfg_exc_counter", 1060},
    {"__cfg_msg_offs", 1108},
    {"__cfg_vcm_version_high", 1112},
    {"__cfg_vcm_version_low", 1116},
    {"__cfg_vcm_num_modules", 1120},
    {"__cfg_vcm_max_name_length", 1124},
    {"__cfg_vcm_valid_word", 1128},
    {"__cfg_vcm_first_entry", 1132},
    {"__cfg_cr_register_dump", 1136},
    {"__cfg_xer_register_dump", 1140},
    {"__cfg_ctr_register_dump", 1144},
    {"__cfg_lr_register_dump", 1148},
    {"__cfg_kw_cmd_server_valid", 1152},
    {"__cfg_service_table_reset", 1156},
    {"__cfg_data_cache_flushed", 1160},
    {"__cfg_host_subint", 1164},
    {"__cfg_wd_int_counter", 1168},
    {"__cfg_temp_locked_hostmem_size", 1172},
    {"__cfg_zuflash_error_state", 1176},
    {"__cfg_memptr_temp_hostmem_start", 1180},
    {"__cfg_hostmem_temp_size", 1184},
#ifdef TESSAL_CFG_LOADER_VERSION
    {"__cfg_loader_version", 1188},
    {"__cfg_future_use_erase", 1192},
#else
    {"__cfg_future_use_erase", 1188},
#endif
    {"__cfg_wd_reset_counter", 28672},
    {"__cfg_mp_opt_version_high", 28676},
    {"__cfg_mp_opt_version_low", 28680},
    {"__cfg_mp_opt_offs", 28684},
    {"__cfg_mp_opt_size", 28688},
    {"__cfg_mp_opt_rtp_reserved", 28692},
    {"__cfg_mp_opt_rtp_valid_word", 28696},
    {"__cfg_mp_opt_host_reserved", 28700},
    {"__cfg_mp_opt_host_valid_word", 28704},
    {"__cfg_slvfw_size", 28708},
    {"__cfg_kw_flash_multi_appl", 28712},
    {"__cfg_kw_flash_multi_clear", 28728},
    {"__cfg_flash_appl_switch_assign", 28744},
    {"__cfg_memptr_flash_burn_end", 28748},
    {"__cfg_future_use_not_erase", 28752},
    {"__cfg_erase", ZUALVOR_CFG_ERASE_OFFSET},
    {"__cfg_stop_erase", ZUALVOR_CFG_STOP_ERASE_OFFSET},
    {"__cfg_erase_again", ZUALVOR_CFG_ERASE_AGAIN_OFFSET},
};
} // namespace

// count is written without a test, so it must point to a valid object; it receives the number of
// rows, not bytes. The size comes from the array itself, so a new row needs no other change here.
// Offsets are not unique in the table: __cfg_start and __cfg_bs_boot_state are both 0, and
// __cfg_erase shares 580 with __cfg_except_flag, so a search by offset can match more than one
// name.
const zualvor_cfg_symbol* zualvor_cfg_symbols(std::size_t* count) {
    *count = sizeof kSymbols / sizeof kSymbols[0];
    // The table is constant and lives as long as the program; the caller reads it and never frees
    // it.
    return kSymbols;
}

// The section's fields join the map of every program that carries this
// module, so the host finds them by name.
namespace {
// The variable exists for its initialiser: the comma operator runs the call, drops its void result
// and yields true. This happens during the initialisation of globals, whose order between source
// files is not fixed, so bsim::register_symbol has to work before other files' globals are set up.
// kSymbols holds only constants and is ready by then.
const bool kPublished = (zualvor_cfg_publish_symbols(), true);
}

// Already run once by kPublished above; a further call hands every name to bsim::register_symbol
// again.
void zualvor_cfg_publish_symbols() {
    // The map takes absolute addresses, so the section's base is added to each offset: __cfg_STP
    // at 612 (0x264) becomes 0x27FF0264, and __cfg_stop_erase at 28672 (0x7000) becomes
    // 0x27FF7000. __cfg_erase_again, at 32768, lands on 0x27FF8000, the first byte behind the
    // typed half but still inside the reserved 64 KB. Fields and labels are registered alike with
    // the letter D. The section's memory is not touched, only its addresses are computed.
    for (const zualvor_cfg_symbol& s : kSymbols)
        bsim::register_symbol(s.name, ZUALVOR_CFG_SECTION_ADDR + s.offset, 'D');
}

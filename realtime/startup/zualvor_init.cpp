/*
 * Brings the board's services up once per program and, when the program ends, keeps the host
 * served from an endless loop. zualvor_init() first registers the root version entry, since later
 * module entries hang under it, then sets up messages, host services and module entries. The
 * firmware check stands before the board services: if it fails, the program exits and
 * tessal_initialized stays 0. The exit handler is registered together with the host services, so
 * from then on an exit ends in its polling loop or in power-down.
 */
#include "zualvor_init.h"

#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_mp.h"
#include "alvor/zualvor_tmr.h"
#include "boardmem.h"
#include "cpu.h"
#include "elog.h"
#include "hostsvc.h"
#include "hostsvc_remote.h"
#include "hwaccess.h"
#include "kelbint.h"
#include "mastserv.h"
#include "runtime.h"
#include "zualvor_entry.h"
#include "zualvor_startup.h"
#include "zuflash.h"
#include "zuflash_service.h"
#include "zuflrec.h"
#include "zukelb.h"
#include "zumcom.h"
#include "zumcr.h"
#include "zumem.h"
#include "zumsg.h"
#include "zunvdata.h"
#include "zustd.h"
#include "zutolmar.h"
#include "zuts.h"

// Set near the end of board_services(), so it means that the whole sequence was completed, not
// just begun.
std::uint32_t tessal_initialized = 0;
vcm_module_descriptor_type* tessal_version_ptr = nullptr;

namespace {

cfg_section_type* cfg() {
    return zualvor_cfg_section;
}

// Posts only while bit 0 of zualvor_debug is set; the test is made at each call, so a program can
// switch notices on before zualvor_init().
void notice(const char* text) {
    if (zualvor_debug & 1u)
        msg_info_set(5, 0, text);
}

// Looks the entry up by id each time, so it must not be used before zualvor_init() has registered
// it.
vcm_module_descriptor_type* root() {
    return vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr);
}

void register_set_up(std::int32_t id, const char* name, std::uint32_t mar, std::uint32_t mir,
                     std::uint32_t mai) {
    vcm_module_descriptor_type* e =
        vcm_module_register(id, root(), name, mar, mir, mai, 15, 0, 0, 0, 0);
    vcm_module_status_set(e, 1);
}

#ifndef TESSAL_STARTUP_HIL_UPDATER
std::uint32_t loader_version() {
#ifdef TESSAL_CFG_LOADER_VERSION
    return cfg()->__cfg_loader_version;
#else
    return 0; // this build's section has no loader-version word
#endif
}
#endif

// Needs room for a whole vcm_version_type; both callers provide 8 bytes. With minor version 4 the
// first four bytes are 1, 4, 0, 15.
void write_required_version(void* at) {
    auto* v = static_cast<vcm_version_type*>(at);
    v->mar = 1;
    v->mir = static_cast<std::uint8_t>(TESSAL_VERSION_MINOR);
    v->mai = 0;
    v->spb = 15;
    v->spn = 0;
    v->plv = 0;
}

// Leaves the required version in two places, at the root entry and in the firmware's block, before
// comparing, so that it can be read there whatever the outcome. On failure it reports both
// versions and does not return.
void firmware_check() {
    vcm_module_descriptor_type* fw = vcm_module_find(4096, nullptr);
    void* r = vcm_cfg_malloc(8);
    void* b = vcm_memory_ptr_get(fw);
    // Only firmware that passes this version test is given a block when it has none; otherwise b
    // stays null and the version is not written there.
    if (b == nullptr && fw != nullptr && vcm_version_compare(fw, 3, 1, 0, 2, 15, 0, 0) != 0) {
        b = vcm_cfg_malloc(20);
        if (b != nullptr) {
            auto* w = static_cast<bsim::be_u32*>(b);
            w[0] = 1;
            w[1] = 0;
            w[2] = cfg()->__cfg_bfw_prog_counter;
            vcm_memory_ptr_set(fw, b, 20);
        }
    }
    if (r != nullptr) {
        write_required_version(r);
        vcm_memory_ptr_set(tessal_version_ptr, r, 8);
    }
    // Byte 12 follows the three words above, and the 8-byte version ends exactly at the block's 20
    // bytes.
    if (b != nullptr)
        write_required_version(static_cast<char*>(b) + 12);
    if (vcm_version_compare(fw, 1, 1, TESSAL_VERSION_MINOR, 0, 15, 0, 0) == 0)
        return;
    tessal_version_ptr->vcm_xtra_info = 0xFF;
    char have[52] = {}, need[52] = {};
    vcm_module_version_print(have, tessal_version_ptr);
    vcm_version_print(need, 1, TESSAL_VERSION_MINOR, 0, 15, 0, 0);
#ifndef TESSAL_STARTUP_HIL_UPDATER
    // With a loader present the two errors are posted without a dialog. The setting is restored
    // before the exit, because the exit handler posts a message of its own.
    if (loader_version() != 0)
        msg_default_dialog_set(MSG_MC_ERROR, MSG_DLG_NONE);
#endif
    msg_error_printf(5, 110, "TessalAlvor %s requires at least ZuAlvor firmware version %s.", have,
                     need);
    msg_error_printf(5, 130, "Please use Pandrel to update the ZuAlvor firmware.");
#ifndef TESSAL_STARTUP_HIL_UPDATER
    if (loader_version() != 0)
        msg_default_dialog_set(MSG_MC_ERROR, MSG_DLG_OKCANCEL);
#endif
    // In the normal build this runs zualvor_exit(), registered earlier; the updater build gets
    // here before that registration.
    brt::exit(1);
}

void core_services() {
    msg_init();
    notice("Message module initialized.");
}

// The valid marker is written only after hsvc_init_hostsvc(), so a host that finds it does not
// meet services still being set up.
void time_and_host_services() {
    ts_init(0, 0.0);
    notice("Time stamping module initialized.");
    hsvc_init_hostsvc();
    cfg()->__cfg_kw_cmd_server_valid = ZUALVOR_CMD_SERVER_VALID;
    notice("Host services initialized.");
    brt::atexit(zualvor_exit);
    notice("Exit handler initialized.");
}

// Needs the root entry and the memory module, both set up earlier in zualvor_init().
void module_registrations() {
    zuflash_error_handler();
    zumem_vcm_register();
    zustd_vcm_register();
    kelbint_vcm_register();
    zumcom_vcm_register();
    register_set_up(4370, "Sub-Interrupt Handling Module", 1, 2, 0);
    zuflash_vcm_register();
    zunvdata_vcm_register();
    zutolmar_vcm_register();
    register_set_up(4386, "Word Based Sub-Interrupt Module", 1, 1, 0);
    zuflrec_vcm_register();
    register_set_up(4617, "Generic ECU Interface Module", 1, 0, 2);
}

// Notices follow the board's own initialisation order: one after each step
// that reports its success (the base table, the links when present, a first
// set-up of the event log and of the ring buffers), none after the flag reset
// and the scanner, whose results say nothing a reader of the notices needs.
void board_services() {
    kelb_build_basetbl();
    notice("Kelb-basetable array initialized.");
    zualvor_reset_interrupt_flag_bm(0x3FC);
    vcm_module_register(12288, root(), "I/O Board Modules", 0, 0, 0, 0, 0, 0, 0, 6);
    if (zualvor_gl_init() != 0)
        notice("Optirells initialized.");
    zualvor_gl_scanner_init(4376);
    if (elog_init() == 0)
        notice("Event Logging module initialized.");
    if (zumcr_init() == 0)
        notice("Multi Client Ringbuffer module initialized.");
    // The root entry keeps status 0 until here, which lets a reader of the entries tell a
    // completed initialisation from one that stopped.
    vcm_module_status_set(tessal_version_ptr, 1);
    notice("ZuAlvor initialization completed.");
    tessal_initialized = 1;
    // Clears one control bit and keeps the others; the barrier orders this write before later
    // device accesses.
    bsim::hw_write32(ZUALVOR_TMR_CTRL_REG, bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) & ~0x20u);
    bsim::eieio();
}
} // namespace

void zualvor_init() {
    if (tessal_initialized) {
        notice("zualvor_init(): Only the first of multiple calls was actually performed.");
        return;
    }
    zualvor_clock_constants_init(cfg()->__cfg_bus_clock);
    zumem_init();
    tessal_version_ptr = vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1,
                                             TESSAL_VERSION_MINOR, 0, 15, 0, 0, 0, 0);
    core_services();
#ifdef TESSAL_STARTUP_HIL_UPDATER
    // The updater checks the firmware before it offers any host service.
    module_registrations();
    zuflash_handle_get(&zualvor_flash_handle);
    firmware_check();
    time_and_host_services();
#else
    time_and_host_services();
    module_registrations();
    zuser_vcm_register();
    zuflash_handle_get(&zualvor_flash_handle);
    firmware_check();
#endif
    board_services();
}

// Never returns: it either powers down or serves the host until the board is reset.
void zualvor_exit() {
    zualvor_set_interrupt_status(0); // for good: from now on the host is served by polling
    // The marker test is skipped when start-up set no stack bottom, and the message is left out
    // when stack control has already recorded the overflow.
    if (zualvor_stack_bottom != 0 &&
        *bsim::board_ptr<bsim::be_u32>(zualvor_stack_bottom) != ZUALVOR_STACK_MARKER &&
        zualvor_stack_ctrl_overflow == 0)
        msg_error_set(5, 20, "Stack overflow!");
    zutolmar_keyword_clear();
    msg_error_set(5, 14, "Application terminated.");
    // Must come after the messages, since zualvor_power_down() does not return.
    if (cfg()->__cfg_sc_overtemp_flag != 0)
        zualvor_power_down();
    std::uint32_t flush = 0;
    for (;;) {
        // Flushes one word per round so that a long flush does not hold up the host. With 0x1000
        // bytes of memory the flushed mark appears in round 0x400; with a size of 0 it appears in
        // the first.
        if (flush < cfg()->__cfg_mem_size) {
            zualvor_data_cache_block_flush(flush);
            flush += 4;
        }
        if (flush >= cfg()->__cfg_mem_size)
            cfg()->__cfg_data_cache_flushed = 1;
        master_cmd_server();
        // Read again in each round, so a record address that is entered later is still picked up;
        // 0 means that there is none.
        std::uint32_t hs = cfg()->__cfg_HostService_Struct;
        if (tessal_num_cpus > 1)
            hsvc_remote_trigger_dispatch();
        if (hs != 0)
            *bsim::board_ptr<bsim::be_u32>(hs) |= 1u; // service group 0 available
        hsvc_service_interpreter(0, nullptr);
        if (tessal_num_cpus > 1)
            hsvc_local_trigger_dispatch();
        zualvor_exit_loop_scan();
        bsim::poll();
    }
}

void zualvor_isr_host_reset() {
    // Without an initialised flight recorder the handler does nothing, and interrupts stay as they
    // were.
    if (ZuFlRecInitDone == 0)
        return;
    zualvor_set_interrupt_status(0);
    // A step of the flash service is running: it finds the flag when it
    // ends and flushes then (a second reset only sets the flag again).
    if (ZuFlashStateMachineSafe != 0) {
        ZuFlashGlobalExitFlag = 1;
        return;
    }
    // Reached only when no flash step is running, so the flush cannot cut into one.
    zuflash_exit();
}

void zualvor_slv_boot_finished() {
    cfg()->__cfg_memptr_hostmem_info_addr =
        ZUALVOR_CFG_SECTION_ADDR + offsetof(cfg_section_type, __cfg_memptr_hostmem_start);
    cfg()->__cfg_slv_boot_flag = 0;
}

// Reads words so that they land in the cache and returns the address after the last one, which
// lets a caller continue from there. A start at or beyond the memory end comes back unchanged.
std::uint32_t zualvor_cache_load(std::uint32_t start, std::uint32_t size) {
    std::uint32_t mem = cfg()->__cfg_mem_size;
    if (start >= mem)
        return start;
    // The sum is formed in 64 bits: 0x1000 plus 0xFFFFFFFF would wrap to 0xFFF in 32 bits and slip
    // past the limit.
    if (std::uint64_t{start} + size > mem)
        size = mem - start;
    if (size > cfg()->__cfg_cache_size)
        size = cfg()->__cfg_cache_size;
    std::uint32_t n = size / 4;
    // Runs from the last word down to the first; with fewer than four bytes n is 0 and nothing is
    // read.
    for (std::uint32_t i = n; i > 0; --i)
        (void)bsim::hw_read32(start + 4 * (i - 1));
    return start + 4 * n;
}

void zuser_vcm_register() {
    vcm_module_descriptor_type* e =
        vcm_module_register(4393, root(), "Serial Communication Module", 2, 0, 0, 15, 0, 0, 0, 0);
    // A failed registration ends the program here, so the status is set only on an existing entry.
    if (e == nullptr) {
        msg_error_printf(29, 15, "Memory allocation error.");
        brt::exit(1);
    }
    vcm_module_status_set(e, 1);
}

/*
 * Brings the unit's registers, clocks, heap, messages, host services and module tables into use,
 * and takes over when the program ends. zucendra_init works in a fixed order: messages and host
 * services come up before the I/O configuration table is checked, so that a bad table can be
 * reported, and the module tables are built only after that check. zucendra_exit is registered
 * near the end and never returns: it polls the host and the system controller, or powers the unit
 * down.
 */
#include "zucendra_init.h"

#include "alvor/zualvor_stack.h"
#include "boardmem.h"
#include "cpu.h"
#include "hostsvc.h"
#include "hwaccess.h"
#include "mastserv.h"
#include "runtime.h"
#include "zucendra_cfg.h"
#include "zucendra_int.h"
#include "zucendra_modules.h"
#include "zucendra_startup.h"
#include "zucendra_sys.h"
#include "zuflrec_unit.h"
#include "zumcom.h"
#include "zumem.h"
#include "zumsg.h"
#include "zustd.h"
#include "zuts.h"
#include "zuvcm.h"

namespace {
constexpr std::int32_t kRootId = 4357;
// Set before the work begins and not cleared here, so a second call only gives a notice.
std::uint32_t initialised = 0;

cendra_cfg_section_type* cfg() {
    return zucendra_cfg_section;
}

void notice(std::int32_t number, const char* text) {
    if (zucendra_debug & 1u)
        msg_info_set(5, number, text);
}

vcm_module_descriptor_type* root() {
    return vcm_module_find(kRootId, nullptr);
}

// The eieio keeps successive device writes in program order on the bus.
void write16(std::uint32_t addr, std::uint16_t v) {
    bsim::hw_write16(addr, v);
    bsim::eieio();
}
} // namespace

void zucendra_init_register() {
    // Interrupts stay masked: the start-up or the application enables them.
    bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
    // A set bit masks its line and a one written to the flag register clears that flag, so the 16
    // lines start masked with nothing pending.
    write16(ZUCENDRA_INT_MASK_REG, 0xFFFF);
    write16(ZUCENDRA_INT_FLAG_REG, 0xFFFF);
    write16(ZUCENDRA_INT_NUMBER_REG, 0);
    write16(ZUCENDRA_TMR_CMP_LOW_REG, 0xFFFF);
    write16(ZUCENDRA_TMR_CMP_HIGH_REG, 0xFFFF);
    // Zero clears the run bit as well as the prescaler field, so the timer stands still until
    // zucendra_timer_start.
    write16(ZUCENDRA_TMR_CTRL_REG, 0);
    zucendra_start_io();
}

void zucendra_init() {
    if (initialised) {
        notice(206, "zucendra_init():Only the first of multiple calls was actually performed.");
        return;
    }
    initialised = 1;
    zucendra_startup::boot_state_set(ZUCENDRA_COMM_FLAG_INIT);
    std::uint32_t io_addr = cfg()->__cfg_io_config_addr;
    zucendra_IO_cfg_section = nullptr;
    zucendra_init_register();

    // The decrementer counts once in four bus clocks: a 100 MHz bus gives 25 MHz and 40 ns. The
    // time conversions in zucendra_int.cpp multiply by these values, so they must be set before
    // any of those is used.
    zucendra_bus_clck = static_cast<double>(static_cast<std::uint32_t>(cfg()->__cfg_bus_clock));
    zucendra_bus_prd = 1.0 / zucendra_bus_clck;
    zucendra_decr_frq = zucendra_bus_clck * 0.25;
    zucendra_decr_prd = zucendra_bus_prd * 4.0;

    // The board heap the start-up laid out behind the program (64 KB).
    _ZU_HEAP_START = _ZU_HEAP = zucendra_board_heap_start;
    _ZU_HEAP_END = zucendra_board_heap_end;
    zumem_init();
    // The system-call entry passes stack traps to the stack control only once both reports are
    // set; until then such a trap ends as exception 9.
    zucendra_stack_overflow_report = ppc_stack_overflow_fcn;
    zucendra_stack_underflow_report = ppc_stack_underflow_fcn;

    // The mask drops the low seven bits before the comparison: 0x097F counts as 0x0900 and passes,
    // 0x08FF counts as 0x0880 and is refused.
    std::uint32_t bootfw = bsim::hw_read32(ZUCENDRA_BOOTFW_WORD_ADDR) & 0xFF80u;
    if (bootfw < ZUCENDRA_BOOTFW_MIN) {
        cfg()->__cfg_MallocSecStart = ZUCENDRA_OLD_BOOTFW_HEAP;
        cfg()->__cfg_MallocSecPtr = ZUCENDRA_OLD_BOOTFW_HEAP;
        msg_init();
        msg_error_printf(
            5, 200, "Bootfirmware rev. %s or higher required. Please update Bootfirmware", "1.2");
        brt::exit(1);
    }

    // Registered ahead of the modules below, which look it up through root() as their parent. Its
    // status is set to 1 only when everything else is done.
    vcm_module_descriptor_type* root_entry =
        vcm_module_register(kRootId, nullptr, "TessalCendra", 1, 3, 7, 15, 0, 1, 0, 0);
    if (vcm_module_descriptor_type* boot = vcm_module_find(4128, nullptr)) {
        if (auto* block = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(boot))) {
            block[3] = 0x0102000Fu; // the boot-firmware revision this library requires
            block[4] = 0u;
        }
    }

    msg_init();
    notice(201, "Message module initialized");
    hsvc_init_hostsvc();
    cfg()->__cfg_kw_cmd_server_valid = ZUCENDRA_CMD_SERVER_VALID;
    notice(202, "Host services initialized");

    // The table's address is a word the boot firmware (or the host) wrote:
    // the tables are built only from a table that lies in board RAM.
    if (!zucendra_io_config_valid(io_addr)) {
        msg_error_printf(5, 207,
                         "zucendra_init(): __cfg_io_config_addr 0x%08lX names no I/O "
                         "configuration table.",
                         static_cast<unsigned long>(io_addr));
        brt::exit(1);
    }
    zucendra_IO_cfg_section = bsim::board_ptr<io_board_hw_config>(io_addr);
    zucendra_init_module_address();
    notice(204, "Module address table initialized");
    zucendra_init_int_descriptor();
    notice(203, "Interrupt descriptor table initialized");

    ts_init(0, 0.0);
    notice(205, "Time stamping module initialized");

    zumem_vcm_register();
    zustd_vcm_register();
    zuflrec_vcm_register();
    zumcom_vcm_register();
    vcm_module_status_set(
        vcm_module_register(4370, root(), "Sub-Interrupt Handling Module", 1, 2, 0, 15, 0, 0, 0, 0),
        1);
    vcm_module_status_set(vcm_module_register(4386, root(), "Word Based Sub-Interrupt Module", 1, 0,
                                              0, 15, 0, 0, 0, 0),
                          1);
    // Registered this late, the endless loop of zucendra_exit is not yet in place when one of the
    // error exits above is taken.
    brt::atexit(zucendra_exit);
    vcm_module_status_set(root_entry, 1);
    notice(200, "ZuCendra initialization completed");
}

void zucendra_exit() {
    bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE); // for good: the host is served by polling
    if (pic_active)
        zucendra_sys_service();
    // Waits without a time-out until the upper mailbox byte is zero, polling meanwhile.
    while ((bsim::hw_read16(ZUCENDRA_PIC_MAILBOX) & 0xFF00) != 0)
        bsim::poll();
    zucendra_reset_io();
    // The start-up filled the stack with the marker, so a changed lowest word means the stack
    // reached its end. The test is skipped when no stack bottom was recorded or the stack control
    // has already counted an overflow.
    if (zucendra_stack_bottom != 0 &&
        *bsim::board_ptr<bsim::be_u32>(zucendra_stack_bottom) != ZUCENDRA_STACK_MARKER &&
        zucendra_stack_ctrl_overflow == 0)
        msg_error_set(5, 20, "Stack overflow!");
    msg_error_set(5, 14, "Application terminated.");
    // A set over-temperature flag ends here, since zucendra_power_down does not return and the
    // host loop below is never entered.
    if (cfg()->__cfg_overtemp_flag != 0)
        zucendra_power_down();
    // Kept outside the endless loop, so the walk over local RAM is made on the first pass and
    // later passes go straight to the services.
    std::uint32_t flush = 0;
    for (;;) {
        while (flush < cfg()->__cfg_local_ram_size) {
            zucendra_data_cache_block_flush(flush);
            flush += 4;
        }
        cfg()->__cfg_data_cache_flushed = 1u;
        master_cmd_server();
        if (t_HostServiceStruct* hs = hsvc_host_service_record())
            hs->ServiceAvailability |= 1u; // service group 0 runs in this loop
        hsvc_service_interpreter(0, nullptr);
        zucendra_sys_service();
        bsim::poll();
    }
}

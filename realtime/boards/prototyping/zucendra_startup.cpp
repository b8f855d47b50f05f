#include "zucendra_startup.h"

#include <cmath>

#include "boardmem.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppc_exception_entry.h"
#include "ppcmath.h"
#include "runtime.h"
#include "zucendra_cfg.h"
#include "zucendra_sys.h"
#include "zuflrec_unit.h"

std::uint32_t zucendra_stack_pointer_init = 0;
std::uint32_t zucendra_stack_bottom = 0;
std::uint32_t zucendra_stack_ctrl_overflow = 0;
std::uint32_t zucendra_last_int_vector = 0;
double fp_regs_initialize_value = 0.0;
const double PLL_TBL[16] = {1.0, 1.0, 7.0, 0.0, 2.0, 6.5, 2.5, 4.5,
                            3.0, 5.5, 4.0, 5.0, 1.5, 6.0, 3.5, 0.0};
std::uint32_t zucendra_board_heap_start = 0;
std::uint32_t zucendra_board_heap_end = 0;
void (*zucendra_stack_overflow_report)(std::uint32_t) = nullptr;
void (*zucendra_stack_underflow_report)(std::uint32_t) = nullptr;

namespace zucendra_startup {

namespace {
constexpr std::uint32_t kMsrIr = 0x0020;
constexpr std::uint32_t kMsrDr = 0x0010;
constexpr std::uint32_t kEntryMsr = 0x930; // FP, ME, IR, DR
constexpr std::uint32_t kGlobalBase = 0x03000000;
// The word the common exception entry reads first (drains the module bus).
constexpr std::uint32_t kDrainAddr = 0x16000006;
constexpr std::uint32_t kCodeBreakpoint = 14;

cendra_cfg_section_type* cfg() {
    return zucendra_cfg_section;
}

// A stop the unit cannot leave by itself: only a reset or the simulator ends it.
[[noreturn]] void stop_forever() {
    for (;;)
        bsim::poll();
}

void wait_mailbox(std::uint16_t upper) {
    while ((bsim::hw_read16(ZUCENDRA_PIC_MAILBOX) & 0xFF00) != upper)
        bsim::poll();
}

void call(ZUCENDRA_Int_Handler_Type handler, std::uint32_t save_word) {
    if (handler == nullptr) {
        default_int_handler();
        return;
    }
    if (save_word != 0) {
        ppc_entry::call_full_save(handler);
        return;
    }
    handler();
}

[[noreturn]] void end_program(std::uint32_t code) {
    bsim::regs().gpr[1] = zucendra_stack_pointer_init;
    brt::exit(static_cast<int>(code));
}

// Common exception entry, shared with the processor board: the full register
// dump into the unit's section, the code in __cfg_except_flag; the program
// ends, except at an instruction breakpoint (code 14), where the entry waits
// for the host's next breakpoint and goes on.
void xhandler(std::uint32_t code) {
    bsim::RegisterFile& r = bsim::regs();
    bsim::mtspr(bsim::SPR_SPRG2, r.gpr[2]);
    bsim::mtspr(bsim::SPR_SPRG1, r.gpr[1]);
    bsim::mtspr(bsim::SPR_SPRG0, r.gpr[0]);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_FP | kMsrIr | kMsrDr);
    if (bsim::hw_device_present(kDrainAddr))
        (void)bsim::hw_read16(kDrainAddr);
    ppc_entry::dump_exception(cfg(), code);
    if (code != kCodeBreakpoint)
        end_program(code);
    ppc_entry::breakpoint_wait(cfg());
}

void enter_xhandler(std::uint32_t code) {
    bsim::mtspr(bsim::SPR_SPRG3, bsim::regs().gpr[3]);
    bsim::regs().gpr[3] = code;
    xhandler(code);
}

void data_access() {
    enter_xhandler(2);
}
void instruction_access() {
    enter_xhandler(3);
}
void alignment() {
    enter_xhandler(5);
}
// Floating-point entry, shared with the processor board; any other program
// exception takes the common entry with code 6.
void program_error() {
    bsim::mtspr(bsim::SPR_SRR0, bsim::mfspr(bsim::SPR_SRR0) + 4);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_FP | kMsrIr | kMsrDr);
    switch (ppc_entry::fp_exception(cfg())) {
    case ppc_entry::FpOutcome::NotFloatingPoint:
        enter_xhandler(6);
        return;
    case ppc_entry::FpOutcome::End:
        // "No continue" stops the unit where it is: no stack reset, no exit,
        // the host sees the state frozen at the exception.
        stop_forever();
    case ppc_entry::FpOutcome::Resume:
        return;
    }
}
void fp_unavailable() {
    enter_xhandler(8);
}
// System call: a trapped stack-frame allocation goes to the stack control
// shared with the processor board (once the library's initialisation has
// installed its reports); any other system call takes the common entry
// with code 9.
void system_call() {
    bsim::mtmsr(bsim::mfmsr() | kMsrIr | kMsrDr);
    std::uint32_t instruction = bsim::mfspr(bsim::SPR_SRR0) - 4;
    std::uint32_t word = bsim::hw_read32(instruction);
    if (((word >> 16) & 0x3FFu) != 0x3FFu || zucendra_stack_overflow_report == nullptr ||
        zucendra_stack_underflow_report == nullptr) {
        enter_xhandler(9);
        return;
    }
    ppc_entry::stack_control(word, instruction,
                             {zucendra_stack_pointer_init, zucendra_stack_bottom,
                              &zucendra_stack_ctrl_overflow, zucendra_stack_overflow_report,
                              zucendra_stack_underflow_report});
}
void trace() {
    enter_xhandler(10);
}
void iabr_exc() {
    enter_xhandler(14);
}

// The vector area's own words: the word 1 at its start, and the three ends
// at 0x1000, 0x1100 and 0x1200 each a branch to itself ("b ."). The entries
// themselves are the functions installed below; every other word is zero.
void vtable_load() {
    bsim::hw_write32(0x0000, 1);
    for (std::uint32_t a = 0x0004; a < ZUCENDRA_VECTOR_AREA_SIZE; a += 4)
        bsim::hw_write32(a, 0);
    for (std::uint32_t a : {0x1000u, 0x1100u, 0x1200u})
        bsim::hw_write32(a, ZUCENDRA_LOOP_IN_PLACE);
}

void vectors_install() {
    bsim::set_vector_entry(0x0200, power_management);
    bsim::set_vector_entry(0x0300, data_access);
    bsim::set_vector_entry(0x0400, instruction_access);
    bsim::set_vector_entry(0x0500, ext_int);
    bsim::set_vector_entry(0x0600, alignment);
    bsim::set_vector_entry(0x0700, program_error);
    bsim::set_vector_entry(0x0800, fp_unavailable);
    bsim::set_vector_entry(0x0900, dec_int);
    bsim::set_vector_entry(0x0C00, system_call);
    bsim::set_vector_entry(0x0D00, trace);
    bsim::set_vector_entry(0x1300, iabr_exc);
    bsim::set_vector_entry(0x1400, sys_man_int);
}

// `_exit` of the unit writes no boot state: the program just stops.
void unit_exit(int) {
    stop_forever();
}

struct PowerEvent {
    std::uint16_t status;
    std::uint32_t boot_state;
    std::uint32_t overtemp_flag; // 0: left as it is
};
// In the order the entry tests them: the watchdog before voltage and low temperatures.
constexpr PowerEvent kPowerEvents[] = {
    {4, 0xFA, 1}, {1, 0xF8, 2}, {0x40, 0xF4, 0}, {0x10, 0xF6, 0},
    {8, 0xF9, 0}, {2, 0xF7, 0}, {0x20, 0xF5, 0},
};
} // namespace

void boot_state_set(std::uint32_t code) {
    cfg()->__cfg_comm_flag = code;
    // The states pass faster than a host can poll: the simulator records them.
    bsim::record_write(ZUCENDRA_CFG_SECTION_ADDR, code);
}

void default_int_handler() {
    enter_xhandler(4);
}

void ext_int() {
    bsim::mtmsr(kEntryMsr);
    std::uint32_t n = bsim::hw_read16(ZUCENDRA_INT_NUMBER_REG) & 0x1F;
    if (n == 0)
        return;
    zucendra_last_int_vector = n;
    bsim::hw_write16(ZUCENDRA_INT_FLAG_REG, static_cast<std::uint16_t>(bsim::ppc_slw(1u, n - 1)));
    bsim::sync();
    // The register has five bits, the tables 17 entries: a larger number is
    // no line of the unit and goes to the default handler.
    if (n >= ZUCENDRA_VECTOR_COUNT) {
        default_int_handler();
        return;
    }
    if (n == 3 && cfg()->__cfg_host_subint == 1) {
        *reinterpret_cast<bsim::be_u16*>(reinterpret_cast<unsigned char*>(cfg()) + 0xF2) = 0x5A5A;
        ppc_entry::call_full_save(zuflrec_exit);
        return;
    }
    call(ptVecTable[n], ptSaveRegTable[n]);
}

void dec_int() {
    bsim::mtmsr(kEntryMsr);
    std::int32_t dec = static_cast<std::int32_t>(bsim::mfdec());
    bsim::mtdec(zucendra_dec_period_reg + 1u + static_cast<std::uint32_t>(dec));
    if (ZUCENDRA_Dec_Int_Enable_Flag == 0)
        return;
    zucendra_last_int_vector = 0;
    call(ptVecTable[0], ptSaveRegTable[0]);
}

void sys_man_int() {
    bsim::mtmsr(kEntryMsr);
    std::uint32_t source = bsim::hw_read16(ZUCENDRA_SMI_CTRL_REG) & 0xF;
    bsim::hw_write16(ZUCENDRA_INT_FLAG_REG, static_cast<std::uint16_t>(1u << source));
    call(ptSmiTable[0], ptSmiSaveRegTable[0]);
}

void power_management() {
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_FP | kMsrIr | kMsrDr);
    zucendra_clr_sys_service();
    std::uint16_t status = zucendra_read_mcp_status();
    for (const PowerEvent& e : kPowerEvents) {
        if (status != e.status)
            continue;
        boot_state_set(e.boot_state);
        if (e.overtemp_flag != 0)
            cfg()->__cfg_overtemp_flag = e.overtemp_flag;
        brt::exit(0);
    }
    boot_state_set(ZUCENDRA_BS_POWER_DOWN);
    zucendra_power_down();
}

} // namespace zucendra_startup

void zucendra_power_down() {
    std::uint32_t msr = (bsim::mfmsr() & ~(bsim::MSR_EE | bsim::MSR_ME)) | 0x40000u;
    for (;;) {
        bsim::sync();
        bsim::mtmsr(msr);
        bsim::isync();
        bsim::poll(); // the unit sleeps until it is switched off or reset
    }
}

void zucendra_data_cache_block_flush(std::uint32_t) {
    bsim::sync();
    bsim::sync();
}

void _zucendra_reset() {
    using namespace zucendra_startup;
    cendra_cfg_section_type* c = zucendra_cfg_section;
    vtable_load();
    vectors_install();
    bsim::set_exit_entry(unit_exit);

    boot_state_set(ZUCENDRA_BS_RESET);
    bsim::mtspr(bsim::SPR_HID0, bsim::mfspr(bsim::SPR_HID0) | bsim::HID0_EMCP);

    // Handshake with the system controller; it has no time-out.
    for (std::uint16_t word : {std::uint16_t{0x6200}, std::uint16_t{0x6000}}) {
        bsim::hw_write16(ZUCENDRA_PIC_MAILBOX, word);
        wait_mailbox(word);
        bsim::hw_write16(ZUCENDRA_PIC_MAILBOX, 0);
        wait_mailbox(0);
    }
    boot_state_set(ZUCENDRA_BS_HANDSHAKE);

    for (double& f : bsim::regs().fpr)
        f = fp_regs_initialize_value;
    bsim::hw_write16(ZUCENDRA_TMR_CTRL_REG, 0);
    bsim::hw_write16(ZUCENDRA_SMI_CTRL_REG, 0);
    bsim::hw_write16(ZUCENDRA_INT_MASK_REG, 0xFFFF);
    bsim::hw_write16(ZUCENDRA_INT_FLAG_REG, 0xFFFF);
    boot_state_set(ZUCENDRA_BS_REGISTERS);

    for (auto& v : VecTable)
        v = default_int_handler;
    SmiTable[0] = default_int_handler;
    ptVecTable = VecTable;
    ptSaveRegTable = SaveRegTable;
    ptSmiTable = SmiTable;
    ptSmiSaveRegTable = SmiSaveRegTable;
    ptExcTable = ExcTable;
    ptExcCounterTable = ExcCounterTable;
    ptExcModeTable = ExcModeTable;
    c->__cfg_stacksize = ZUCENDRA_STACK_SIZE;
    std::uint32_t top = (c->__cfg_local_ram_size - 1u) & 0xFFFFFFF0u;
    bsim::regs().gpr[1] = top;
    zucendra_stack_pointer_init = top;
    zucendra_stack_bottom = top - ZUCENDRA_STACK_SIZE;
    // The marker shows at exit how deep the stack ever reached.
    auto* stack = bsim::board_ptr<bsim::be_u32>(zucendra_stack_bottom);
    for (std::uint32_t i = 0; i < ZUCENDRA_STACK_SIZE / 4; ++i)
        stack[i] = ZUCENDRA_STACK_MARKER;
    boot_state_set(ZUCENDRA_BS_TABLES);

    std::uint32_t end = c->__cfg_end_of_prog & 0x00FFFFFFu;
    if (c->__cfg_sel_flag != 1)
        end -= 0x2000;
    c->__cfg_end_of_prog = end;
    zucendra_board_heap_start = (end + 1u + 15u) & 0xFFFFFFF0u;
    zucendra_board_heap_end = (zucendra_board_heap_start + 0xFFFFu) & 0xFFFFFFF0u;
    _HEAP = _HEAP_START = (zucendra_board_heap_end + 1u + 15u) & 0xFFFFFFF0u;
    _HEAP_END = (zucendra_stack_bottom - 16u) & 0xFFFFFFF0u;
    boot_state_set(ZUCENDRA_BS_HEAP);

    c->__cfg_hostmem_size = c->__cfg_global_ram_size - (c->__cfg_hostmem_start - kGlobalBase);
    // .bss: the module statics are the fresh board process's own, zeroed by Linux.
    boot_state_set(ZUCENDRA_BS_BSS);

    if (std::uint64_t{c->__cfg_end_of_prog} + 0x10000u > c->__cfg_local_ram_size - 1u) {
        boot_state_set(ZUCENDRA_BS_LOCAL_ERROR);
        stop_forever();
    }
    boot_state_set(ZUCENDRA_BS_LOCAL);

    if (std::uint64_t{c->__cfg_hostmem_start} >=
        std::uint64_t{c->__cfg_global_ram_size} + kGlobalBase - 1u) {
        boot_state_set(ZUCENDRA_BS_GLOBAL_ERROR);
        stop_forever();
    }
    boot_state_set(ZUCENDRA_BS_GLOBAL);

    std::uint32_t pll = bsim::mfspr(bsim::SPR_HID1) >> 28;
    double product = PLL_TBL[pll] * static_cast<double>(std::uint32_t{c->__cfg_bus_clock});
    std::uint32_t computed =
        (bsim::ppc_double_to_u32(std::nearbyint(product)) + 0x40000u) & 0xFFF00000u;
    if (computed != (c->__cfg_cpu_clock & 0xFFF00000u)) {
        boot_state_set(ZUCENDRA_BS_CLOCK_ERROR);
        stop_forever();
    }
    for (int i = 3; i <= 5; ++i)
        bsim::regs().fpr[i] = fp_regs_initialize_value;
    boot_state_set(ZUCENDRA_BS_CLOCK);

    if (ppc_entry::keyword_matches(cfg()))
        bsim::mtspr(bsim::SPR_IABR, c->__cfg_iabr | 3u);

    brt::start();
}

#include "zubremic_startup.h"

#include <cmath>
#include <cstring>

#include "bigendian.h"
#include "boardmem.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppc_exception_entry.h"
#include "ppcmath.h"
#include "runtime.h"
#include "zubremic_cfg.h"
#include "zubremic_inc.h"
#include "zubremic_io.h"
#include "zumem.h"

std::uint32_t zubremic_stack_pointer_init = 0;
std::uint32_t zubremic_stack_bottom = 0;
std::uint32_t zubremic_stack_ctrl_overflow = 0;
void (*zubremic_stack_overflow_report)(std::uint32_t) = nullptr;
void (*zubremic_stack_underflow_report)(std::uint32_t) = nullptr;
double fp_regs_initialize_value = 0.0;
const double PLL_TBL[16] = {1.0, 1.0, 7.0, 0.0, 2.0, 6.5, 2.5, 4.5,
                            3.0, 5.5, 4.0, 5.0, 1.5, 6.0, 3.5, 0.0};
ZUBREMIC_Int_Handler_Type PMVecTable[4] = {};
ZUBREMIC_Int_Handler_Type* ptPMVecTable = nullptr;

namespace zubremic_startup {

namespace {
constexpr std::uint32_t kMsrIp = 0x0040;
constexpr std::uint32_t kMsrIr = 0x0020;
constexpr std::uint32_t kMsrDr = 0x0010;
constexpr std::uint32_t kMsrFe0 = 0x0800;
constexpr std::uint32_t kMsrFe1 = 0x0100;
constexpr std::uint32_t kMsrPow = 0x40000;
constexpr std::uint32_t kEntryMsr = 0x930; // FE0, FE1, IR, DR

bremic_cfg_section_type* cfg() {
    return zubremic_cfg_section;
}

// A stop the board cannot leave by itself: only a reset or the simulator ends it.
[[noreturn]] void stop_forever() {
    for (;;)
        bsim::poll();
}

// The host acknowledges a boot state by writing 0 into the word.
void wait_for_host() {
    while (cfg()->__cfg_comm_flag != 0)
        bsim::poll();
}

void msr_set(std::uint32_t bits) {
    bsim::mtmsr(bsim::mfmsr() | bits);
}
void msr_clear_ee() {
    bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
}

void dispatch(std::uint32_t n) {
    ZUBREMIC_Int_Handler_Type handler = ptVecTable[n];
    if (handler == nullptr) {
        default_int_handler();
        return;
    }
    if (ptSaveRegTable[n] != 0) {
        ppc_entry::call_full_save(handler);
        return;
    }
    handler();
}

// Program end from an exception: the stack starts over, then exit runs the
// exit handler, which keeps serving the host.
[[noreturn]] void end_program(std::uint32_t code) {
    bsim::regs().gpr[1] = zubremic_stack_pointer_init;
    brt::exit(static_cast<int>(code));
}

// The vector's own code: r3 into SPRG3, the exception code into r3.
void enter_xhandler(std::uint32_t code) {
    bsim::mtspr(bsim::SPR_SPRG3, bsim::regs().gpr[3]);
    bsim::regs().gpr[3] = code;
    xhandler(code);
}

void data_access() {
    enter_xhandler(ZUBREMIC_EXC_DATA_ACCESS);
}
void instruction_access() {
    enter_xhandler(ZUBREMIC_EXC_INSTRUCTION_ACCESS);
}
void alignment() {
    enter_xhandler(ZUBREMIC_EXC_ALIGNMENT);
}
void fp_unavailable() {
    enter_xhandler(ZUBREMIC_EXC_FP_UNAVAILABLE);
}
void iabr_exc() {
    enter_xhandler(ZUBREMIC_EXC_IABR);
}

void bat_set(unsigned base, int n, std::uint32_t upper, std::uint32_t lower) {
    bsim::mtspr(base + 2 * static_cast<unsigned>(n), upper);
    bsim::mtspr(base + 2 * static_cast<unsigned>(n) + 1, lower);
}

// `_exit`: boot state 0x0D, then stop for ever.
void board_exit(int) {
    boot_state_set(ZUBREMIC_BS_EXIT);
    stop_forever();
}
} // namespace

void boot_state_set(std::uint32_t code) {
    cfg()->__cfg_comm_flag = code;
    // The states pass faster than a host can poll: the simulator records them.
    bsim::record_write(ZUBREMIC_CFG_SECTION_ADDR + 64, code);
}

void vtable_load() {
    for (std::uint32_t a = 0; a < 0x3000; a += 4)
        bsim::hw_write32(a, 0);
}

void vectors_install() {
    bsim::set_vector_entry(0x0200, over_temperature);
    bsim::set_vector_entry(0x0300, data_access);
    bsim::set_vector_entry(0x0400, instruction_access);
    bsim::set_vector_entry(0x0500, ext_int);
    bsim::set_vector_entry(0x0600, alignment);
    bsim::set_vector_entry(0x0700, program_error);
    bsim::set_vector_entry(0x0800, fp_unavailable);
    bsim::set_vector_entry(0x0900, dec_int);
    bsim::set_vector_entry(0x0C00, system_call_handler);
    bsim::set_vector_entry(0x0F00, perf_int);
    bsim::set_vector_entry(0x1300, iabr_exc);
}

void default_int_handler() {
    enter_xhandler(ZUBREMIC_EXC_UNHANDLED_INT);
}

void ext_int() {
    msr_set(kEntryMsr);
    std::uint32_t n = bsim::hw_read32(ZUBREMIC_INT_NUMBER_REG) >> 27;
    if (n == 0)
        return;
    bsim::hw_write32(ZUBREMIC_INT_FLAG_REG, bsim::ppc_slw(1u, n - 1));
    bsim::sync();
    // The register has five bits, the tables 24 entries (and the reset
    // leaves line 24 unmasked): a larger number is no line with an entry.
    if (n >= ZUBREMIC_VECTOR_COUNT) {
        default_int_handler();
        msr_clear_ee();
        return;
    }
    dispatch(n);
    msr_clear_ee();
}

void dec_int() {
    msr_set(kEntryMsr);
    std::int32_t dec = static_cast<std::int32_t>(bsim::mfdec());
    std::uint32_t next = zubremic_dec_period_reg + 1u + static_cast<std::uint32_t>(dec);
    bsim::mtdec(next);
    if (static_cast<std::int32_t>(next) < 0) {
        // More than one period late: make the decrementer signal again at once.
        bsim::mtdec(0);
        bsim::mtdec(0xFFFF0000u);
        bsim::mtdec(next);
    }
    if (ZUBREMIC_Dec_Int_Enable_Flag == 0)
        return;
    dispatch(0);
    msr_clear_ee();
}

void perf_int() {
    bsim::mtspr(bsim::SPR_SPRG0, bsim::mfspr(bsim::SPR_MMCR0) | 0x04000000u);
    bsim::mtspr(bsim::SPR_MMCR0, 0x80000000u);
    msr_set(kMsrIr | kMsrDr);
    const unsigned counters[4] = {bsim::SPR_PMC1, bsim::SPR_PMC2, bsim::SPR_PMC3, bsim::SPR_PMC4};
    int which = 3;
    for (int i = 0; i < 3; ++i) {
        if (static_cast<std::int32_t>(bsim::mfspr(counters[i])) < 0) {
            which = i;
            break;
        }
    }
    bsim::mtspr(counters[which], 0);
    if (ptPMVecTable != nullptr && ptPMVecTable[which] != nullptr)
        ppc_entry::call_full_save(ptPMVecTable[which]);
    msr_clear_ee();
    bsim::mtspr(bsim::SPR_MMCR0, bsim::mfspr(bsim::SPR_SPRG0));
}

// Floating-point entry, shared with the processor board: counts, records and
// hands the exception to the kind's handler; "no continue" resets the stack
// and ends the program. Any other program exception takes the common entry
// with code 6.
void program_error() {
    bsim::mtspr(bsim::SPR_SRR0, bsim::mfspr(bsim::SPR_SRR0) + 4);
    msr_set(bsim::MSR_FP | kMsrIr | kMsrDr);
    switch (ppc_entry::fp_exception(cfg())) {
    case ppc_entry::FpOutcome::NotFloatingPoint:
        enter_xhandler(ZUBREMIC_EXC_PROGRAM); // illegal or privileged instruction, trap
        return;
    case ppc_entry::FpOutcome::End:
        end_program(ppc_entry::kFpExceptionCode);
    case ppc_entry::FpOutcome::Resume:
        return;
    }
}

// System call: a trapped stack-frame allocation goes to the stack control
// shared with the processor board (once the library's initialisation has
// installed its reports); any other system call takes the common entry with
// code 9.
void system_call_handler() {
    msr_set(kMsrIr | kMsrDr);
    std::uint32_t instruction = bsim::mfspr(bsim::SPR_SRR0) - 4;
    std::uint32_t word = bsim::hw_read32(instruction);
    if (((word >> 16) & 0x3FFu) != 0x3FFu || zubremic_stack_overflow_report == nullptr ||
        zubremic_stack_underflow_report == nullptr) {
        enter_xhandler(ZUBREMIC_EXC_SYSTEM_CALL);
        return;
    }
    ppc_entry::stack_control(word, instruction,
                             {zubremic_stack_pointer_init, zubremic_stack_bottom,
                              &zubremic_stack_ctrl_overflow, zubremic_stack_overflow_report,
                              zubremic_stack_underflow_report});
}

void xhandler(std::uint32_t code) {
    bsim::RegisterFile& r = bsim::regs();
    bsim::mtspr(bsim::SPR_SPRG2, r.gpr[2]);
    bsim::mtspr(bsim::SPR_SPRG1, r.gpr[1]);
    bsim::mtspr(bsim::SPR_SPRG0, r.gpr[0]);
    msr_set(bsim::MSR_FP | kMsrIr | kMsrDr);
    (void)bsim::hw_read32(ZUBREMIC_TMRA_CNT_REG); // the dummy read drains the board's bus
    ppc_entry::dump_exception(cfg(), code);
    if (code != ZUBREMIC_EXC_IABR)
        end_program(code);
    ppc_entry::breakpoint_wait(cfg());
}

void over_temperature() {
    msr_set(kMsrIr | kMsrDr);
    cfg()->__cfg_overtemp_flag = 1;
    zubremic_cpu_temperature();
    boot_state_set(ZUBREMIC_BS_OVERTEMP);
    end_program(0);
}

} // namespace zubremic_startup

void zubremic_power_down() {
    std::uint32_t msr = (bsim::mfmsr() & ~(bsim::MSR_EE | bsim::MSR_ME)) | 0x40000u;
    for (;;) {
        bsim::sync();
        bsim::mtmsr(msr);
        bsim::isync();
        bsim::poll(); // the board sleeps until it is switched off or reset
    }
}

void zubremic_data_cache_block_flush(std::uint32_t) {
    // No data cache on the simulated board: the barriers keep the ordering.
    bsim::sync();
    bsim::sync();
}

void zubremic_system_reset() {
    using namespace zubremic_startup;
    bsim::mtspr(bsim::SPR_HID0, bsim::mfspr(bsim::SPR_HID0) | 0x2u);
    bsim::mtmsr((bsim::mfmsr() | bsim::MSR_FP | bsim::MSR_ME | 0x0800u | 0x0100u) & ~0x40u);
    _zubremic_reset();
}

void _zubremic_reset() {
    using namespace zubremic_startup;
    bremic_cfg_section_type* c = zubremic_cfg_section;
    vtable_load();
    vectors_install();
    bsim::set_exit_entry(board_exit);

    boot_state_set(ZUBREMIC_BS_RESET);
    for (int n = 0; n < 4; ++n) {
        bat_set(ZUBREMIC_SPR_IBAT0U, n, 0, 0);
        bat_set(ZUBREMIC_SPR_DBAT0U, n, 0, 0);
    }
    for (unsigned sr = 0; sr < 16; ++sr)
        bsim::mtsr(sr, 0);
    bsim::isync();
    bat_set(ZUBREMIC_SPR_IBAT0U, 1, 0x0000003F, 0x00000002); // first 2 MB, cacheable
    bsim::isync();
    bat_set(ZUBREMIC_SPR_DBAT0U, 1, 0x0000003F, 0x00000002);
    bat_set(ZUBREMIC_SPR_DBAT0U, 2, 0x08000FFF, 0x0800002A); // global RAM, inhibited, guarded
    bat_set(ZUBREMIC_SPR_DBAT0U, 3, 0x100003FF, 0x1000002A); // devices, inhibited, guarded
    bsim::isync();
    boot_state_set(ZUBREMIC_BS_BATS);

    msr_set(kMsrIr | kMsrDr);
    boot_state_set(ZUBREMIC_BS_TRANSLATION);
    bsim::sync();
    bsim::mtspr(bsim::SPR_HID0, bsim::mfspr(bsim::SPR_HID0) | 0xCC00u);
    bsim::sync();
    boot_state_set(ZUBREMIC_BS_CACHES);

    for (double& f : bsim::regs().fpr)
        f = fp_regs_initialize_value;
    c->__cfg_config_version = ZUBREMIC_CONFIG_VERSION;
    bsim::hw_write32(ZUBREMIC_TMR_CTRL_REG, 0);
    bsim::hw_write32(ZUBREMIC_INT_MASK_REG, 0xFF3FFFFFu);
    bsim::hw_write32(ZUBREMIC_INT_FLAG_REG, 0xFFFFFFFFu);
    boot_state_set(ZUBREMIC_BS_REGISTERS);

    for (std::uint32_t i = 0; i < ZUBREMIC_VECTOR_COUNT; ++i)
        VecTable[i] = default_int_handler;
    ptVecTable = VecTable;
    ptSaveRegTable = SaveRegTable;
    ptPMVecTable = PMVecTable;
    ptExcTable = ExcTable;
    ptExcCounterTable = ExcCounterTable;
    ptExcModeTable = ExcModeTable;
    bsim::mtspr(bsim::SPR_MMCR0, 0x8000C000u);
    bsim::mtspr(bsim::SPR_PMC1, 0);
    bsim::mtspr(bsim::SPR_PMC2, 0);
    bsim::mtspr(bsim::SPR_PMC3, 0);
    bsim::mtspr(bsim::SPR_PMC4, 0);

    c->__cfg_stacksize = ZUBREMIC_STACK_SIZE;
    std::uint32_t top = (c->__cfg_local_ram_size - 1u) & 0xFFFFFFF0u;
    bsim::regs().gpr[1] = top;
    zubremic_stack_pointer_init = top;
    zubremic_stack_bottom = top - ZUBREMIC_STACK_SIZE;
    // The marker shows at exit how deep the stack ever reached.
    auto* stack = bsim::board_ptr<bsim::be_u32>(zubremic_stack_bottom);
    for (std::uint32_t i = 0; i < ZUBREMIC_STACK_SIZE / 4; ++i) {
        stack[i] = ZUBREMIC_STACK_MARKER;
        zubremic_data_cache_block_flush(zubremic_stack_bottom + 4 * i);
    }
    boot_state_set(ZUBREMIC_BS_TABLES);

    std::uint32_t zu_start = (c->__cfg_end_of_prog + 1u + 15u) & 0xFFFFFFF0u;
    _ZU_HEAP = _ZU_HEAP_START = zu_start;
    _ZU_HEAP_END = (zu_start + 0xFFFFu) & 0xFFFFFFF0u;
    _HEAP = _HEAP_START = (_ZU_HEAP_END + 1u + 15u) & 0xFFFFFFF0u;
    _HEAP_END = (zubremic_stack_bottom - 16u) & 0xFFFFFFF0u;
    boot_state_set(ZUBREMIC_BS_HEAP);

    c->__cfg_hostmem_size =
        c->__cfg_global_ram_size - (c->__cfg_hostmem_start - ZUBREMIC_CFG_SECTION_ADDR);
    boot_state_set(ZUBREMIC_BS_HOSTMEM);
    wait_for_host();

    boot_state_set(ZUBREMIC_BS_BSS);
    // .bss: the module statics are the fresh board process's own, zeroed by Linux.
    boot_state_set(ZUBREMIC_BS_BSS_DONE);

    std::uint32_t pll = bsim::mfspr(bsim::SPR_HID1) >> 28;
    double product = PLL_TBL[pll] * static_cast<double>(std::uint32_t{c->__cfg_bus_clock});
    std::uint32_t computed = bsim::ppc_double_to_u32(std::nearbyint(product));
    if (((computed + 0x40000u) & 0xFFF00000u) ==
        ((std::uint32_t{c->__cfg_cpu_clock} + 0x40000u) & 0xFFF00000u)) {
        for (int i = 3; i <= 5; ++i)
            bsim::regs().fpr[i] = fp_regs_initialize_value;
        boot_state_set(ZUBREMIC_BS_CLOCK);
    }
    // A mismatch leaves 0x0A for the host to see; the start goes on after its 0.
    wait_for_host();

    c->__cfg_cpu_temp = static_cast<std::int32_t>(0xFFFF0000u);
    bsim::mtspr(bsim::SPR_HID0, bsim::mfspr(bsim::SPR_HID0) | 0x80000080u);

    if (ppc_entry::keyword_matches(cfg()))
        bsim::mtspr(bsim::SPR_IABR, c->__cfg_iabr | 3u);

    brt::start();
}

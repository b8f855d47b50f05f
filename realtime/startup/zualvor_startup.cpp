#include "zualvor_startup.h"

#include <cmath>
#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "boardmem.h"
#include "cpu.h"
#include "hwaccess.h"
#include "ppcmath.h"
#include "runtime.h"
#include "zualvor_entry.h"
#include "zualvor_init.h"
#include "zumem.h"

zualvor_int_handler PMVecTable[4] = {};
zualvor_int_handler* ptPMVecTable = nullptr;

double fp_regs_initialize_value = 0.0;
const double PLL_TBL[16] = {0.0, 7.5, 7.0, 1.0, 0.0, 6.5, 0.0, 4.5,
                            3.0, 5.5, 4.0, 5.0, 8.0, 6.0, 3.5, 0.0};

namespace zualvor_startup {

namespace {
cfg_section_type* cfg() {
    return zualvor_cfg_section;
}

// A stop the board cannot leave by itself (clock mismatch, end of program):
// only a reset or the simulator ends it.
[[noreturn]] void stop_forever() {
    for (;;)
        bsim::poll();
}

void xhandler_stub(std::uint32_t vector) {
    // The vector's own code: keep r3 in SPRG3 and hand the vector code over in r3.
    bsim::mtspr(bsim::SPR_SPRG3, bsim::regs().gpr[3]);
    bsim::regs().gpr[3] = vector;
    xhandler(vector);
}
void machine_check() {
    xhandler_stub(0x200);
}
void data_access() {
    xhandler_stub(0x300);
}
void instruction_access() {
    xhandler_stub(0x400);
}
void alignment() {
    xhandler_stub(0x600);
}
void fp_unavailable() {
    xhandler_stub(0x800);
}
void iabr_exc() {
    xhandler_stub(0x1300);
}

} // namespace

void boot_state_set(std::uint32_t code) {
    cfg()->__cfg_bs_boot_state = code;
    // The states pass faster than a host can poll: the simulator records them.
    bsim::record_write(ZUALVOR_CFG_SECTION_ADDR, code);
}

void vtable_load() {
    bsim::hw_write32(0x0000, ZUALVOR_VTABLE_MAGIC);
    bsim::hw_write32(0x0004, ZUALVOR_STARTUP_VERSION);
    for (std::uint32_t a = 0x0008; a < 0x0014; a += 4)
        bsim::hw_write32(a, 0);
    for (std::uint32_t a = 0x0014; a < 0x0100; a += 4)
        bsim::hw_write32(a, 0xFFFFFFFFu);
    for (std::uint32_t a = 0x0100; a < 0x1760; a += 4)
        bsim::hw_write32(a, 0);
    // Execution landing anywhere here runs on into the reset code: "b .+4".
    for (std::uint32_t a = 0x1760; a < 0x3000; a += 4)
        bsim::hw_write32(a, 0x48000004u);
}

void vectors_install() {
    bsim::set_vector_entry(0x0200, machine_check);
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
    bsim::set_vector_entry(0x1700, thermal);
}

void _exit(int) {
    boot_state_set(ZUALVOR_BS_EXIT);
    stop_forever();
}

} // namespace zualvor_startup

void _zualvor_reset() {
    using namespace zualvor_startup;
    cfg_section_type* c = zualvor_cfg_section;
    vtable_load();
    vectors_install();
    bsim::set_exit_entry(zualvor_startup::_exit);
    bsim::mtmsr(((bsim::mfmsr() | bsim::MSR_FP | bsim::MSR_ME | ZUALVOR_MSR_FE0 | ZUALVOR_MSR_FE1) &
                 ~ZUALVOR_MSR_IP));

    boot_state_set(ZUALVOR_BS_RESET);

    // L2 cache: set up, invalidate, wait, enable.
    std::uint32_t l2 = c->__cfg_cache_init_code;
    bsim::sync();
    bsim::mtspr(bsim::SPR_L2CR, l2);
    bsim::mtspr(bsim::SPR_L2CR, l2 | 0x00200000u);
    bsim::sync();
    while (bsim::mfspr(bsim::SPR_L2CR) & 0x00000001u)
        bsim::poll();
    bsim::mtspr(bsim::SPR_L2CR, l2 | 0x80000000u);
    bsim::isync();
    boot_state_set(ZUALVOR_BS_L2CACHE);

    for (double& f : bsim::regs().fpr)
        f = fp_regs_initialize_value;
    boot_state_set(ZUALVOR_BS_FPREGS);

    for (std::uint32_t i = 0; i < ZUALVOR_VECTOR_COUNT; ++i)
        VecTable[i] = default_int_handler;
    ptVecTable = VecTable;
    ptSaveRegTable = SaveRegTable;
    ptExcTable = ExcTable;
    ptExcCounterTable = ExcCounterTable;
    ptExcModeTable = ExcModeTable;
    ptPMVecTable = PMVecTable;
    bsim::mtspr(bsim::SPR_MMCR0, 0x8000C000u);
    bsim::mtspr(bsim::SPR_PMC1, 0);
    bsim::mtspr(bsim::SPR_PMC2, 0);
    bsim::mtspr(bsim::SPR_PMC3, 0);
    bsim::mtspr(bsim::SPR_PMC4, 0);

    std::uint32_t top = (c->__cfg_memptr_hostmem_start - 1u - 0x20000000u) & 0xFFFFFFF0u;
    bsim::regs().gpr[1] = top;
    zualvor_stack_pointer_init = top;
    zualvor_stack_bottom = (top - ZUALVOR_STACK_SIZE + 3u) & 0xFFFFFFFCu;
    // The marker shows at exit how deep the stack ever reached.
    auto* stack = bsim::board_ptr<bsim::be_u32>(zualvor_stack_bottom);
    for (std::uint32_t i = 0; i < ZUALVOR_STACK_SIZE / 4; ++i) {
        stack[i] = ZUALVOR_STACK_MARKER;
        zualvor_data_cache_block_flush(zualvor_stack_bottom + 4 * i);
    }
    boot_state_set(ZUALVOR_BS_TABLES);

    std::uint32_t zu_start = (c->__cfg_memptr_program_end + 1u + 15u) & 0xFFFFFFF0u;
    _ZU_HEAP = _ZU_HEAP_START = zu_start;
    _ZU_HEAP_END = (zu_start + 0xFFFFu) & 0xFFFFFFF0u;
    _HEAP = _HEAP_START = (_ZU_HEAP_END + 1u + 15u) & 0xFFFFFFF0u;
    c->__cfg_stacksize = ZUALVOR_STACK_SIZE;
    _HEAP_END = (top - ZUALVOR_STACK_SIZE - 1u) & 0xFFFFFFF0u;
    boot_state_set(ZUALVOR_BS_HEAP);

    // .bss: the module statics of this program are the process's own,
    // zeroed by the Linux loader of the fresh board process.
    boot_state_set(ZUALVOR_BS_BSS);

    std::uint32_t pll = bsim::mfspr(bsim::SPR_HID1) >> 28;
    double product = PLL_TBL[pll] * static_cast<double>(std::uint32_t{c->__cfg_bus_clock});
    std::uint32_t computed = bsim::ppc_double_to_u32(std::nearbyint(product));
    if ((computed & 0xFFFFFF00u) != (c->__cfg_cpu_clock & 0xFFFFFF00u))
        stop_forever(); // the boot state stays at 0x27 for the host to see
    for (int i = 3; i <= 5; ++i)
        bsim::regs().fpr[i] = fp_regs_initialize_value;
    boot_state_set(ZUALVOR_BS_CLOCK);

    c->__cfg_cpu_temp = static_cast<std::int32_t>(0xFFFF0000u);
    bsim::mtspr(bsim::SPR_THRM1, (c->__cfg_overtemp_level << 23) | 3u);
    bsim::mtspr(bsim::SPR_THRM3, 0x3FFF);
    zualvor_cache_load(0, 0xFFFFFFFFu);
    boot_state_set(ZUALVOR_BS_RUNTIME);

    if (ppc_entry::keyword_matches(c))
        bsim::mtspr(bsim::SPR_IABR, c->__cfg_iabr | 3u);

    brt::start();
}

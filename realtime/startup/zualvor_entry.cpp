#include "zualvor_entry.h"

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_info.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_stack.h"
#include "alvor/zualvor_tmr.h"
#include "bigendian.h"
#include "boardmem.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"

namespace {

cfg_section_type* cfg() {
    return zualvor_cfg_section;
}

constexpr std::uint32_t kEntryMsr =
    ZUALVOR_MSR_FE0 | ZUALVOR_MSR_FE1 | ZUALVOR_MSR_IR | ZUALVOR_MSR_DR; // 0x930

void msr_set(std::uint32_t bits) {
    bsim::mtmsr(bsim::mfmsr() | bits);
}
void msr_clear_ee() {
    bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
}

void dispatch(std::uint32_t n) {
    zualvor_int_handler handler = ptVecTable[n];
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
    bsim::regs().gpr[1] = zualvor_stack_pointer_init;
    brt::exit(static_cast<int>(code));
}

// The vector code goes in r3, the interrupted r3 into SPRG3, as every
// vector's own code does before it branches to the common entry.
void enter_xhandler(std::uint32_t vector) {
    bsim::mtspr(bsim::SPR_SPRG3, bsim::regs().gpr[3]);
    bsim::regs().gpr[3] = vector;
    xhandler(vector);
}

} // namespace

std::uint32_t zualvor_optirell_base(std::uint32_t link) {
    return ZUALVOR_OPTIRELL_BASE + ((link & 2) ? 0x01000000u : 0u) +
           ((link & 1) ? 0x00100000u : 0u);
}

void default_int_handler() {
    enter_xhandler(0x500);
}

void ext_int() {
    msr_set(kEntryMsr);
    std::uint32_t id = bsim::hw_read32(ZUALVOR_INT_ID_REG);
    std::uint32_t n = id >> 27;
    // Only the top five bits name a line: a word without them names none
    // (and line 0 would be the decrementer's vector and a shift by -1).
    if (n == 0)
        return;
    std::uint32_t bit = 1u << (n - 1);
    if (n >= ZUALVOR_VECTOR_COUNT) {
        // No table entry exists for such a line: acknowledge it so that it
        // does not come again, and treat it as an unhandled interrupt.
        bsim::hw_write32(ZUALVOR_INT_FLAG_REG, bit);
        bsim::sync();
        default_int_handler();
        msr_clear_ee();
        return;
    }
    if (n >= 13 && n <= 16) {
        std::uint32_t base = zualvor_optirell_base(n - 13);
        std::uint32_t pending = bsim::hw_read32(base + 0x28) >> 28;
        if (pending == 0)
            return;
        std::uint32_t number = pending - 1;
        bsim::hw_write32(base + 0x20, 1u << number);
        bsim::eieio();
        // The link dispatcher takes the number as its argument, in r3.
        bsim::regs().gpr[3] = number;
        dispatch(n);
        msr_clear_ee();
        return;
    }
    if (n == 17) {
        dispatch(n);
        msr_clear_ee();
        return;
    }
    if (n == 2) {
        cfg()->__cfg_wd_int_counter += 1;
        // The second watchdog interrupt: wait for the watchdog to reset the board.
        if (cfg()->__cfg_wd_int_counter & 0x2u) {
            for (;;)
                bsim::poll();
        }
    }
    bsim::hw_write32((n >= 3 && n <= 10) ? ZUALVOR_INT_ACK_REG : ZUALVOR_INT_FLAG_REG, bit);
    bsim::sync();
    if (n == 18 && cfg()->__cfg_host_subint == 1) {
        ppc_entry::call_full_save(zualvor_isr_host_reset);
        msr_clear_ee();
        return;
    }
    dispatch(n);
    msr_clear_ee();
}

void dec_int() {
    msr_set(kEntryMsr);
    std::int32_t dec = static_cast<std::int32_t>(bsim::mfdec());
    std::uint32_t next = zualvor_dec_period_reg + 1u + static_cast<std::uint32_t>(dec);
    bsim::mtdec(next);
    if (static_cast<std::int32_t>(next) < 0) {
        // More than one period late: make the decrementer signal again at once.
        bsim::mtdec(0);
        bsim::mtdec(0xFFFF0000u);
        bsim::mtdec(next);
    }
    if (ZUALVOR_Dec_Int_Enable_Flag == 0)
        return;
    dispatch(0);
    msr_clear_ee();
}

void perf_int() {
    bsim::mtspr(bsim::SPR_SPRG0, bsim::mfspr(bsim::SPR_MMCR0) | 0x04000000u);
    bsim::mtspr(bsim::SPR_MMCR0, 0x80000000u);
    msr_set(ZUALVOR_MSR_IR | ZUALVOR_MSR_DR);
    const unsigned counters[4] = {bsim::SPR_PMC1, bsim::SPR_PMC2, bsim::SPR_PMC3, bsim::SPR_PMC4};
    int which = 3;
    for (int i = 0; i < 3; ++i) {
        if (static_cast<std::int32_t>(bsim::mfspr(counters[i])) < 0) {
            which = i;
            break;
        }
    }
    bsim::mtspr(counters[which], 0);
    if (ptPMVecTable[which] != nullptr)
        ppc_entry::call_full_save(ptPMVecTable[which]);
    msr_clear_ee();
    bsim::mtspr(bsim::SPR_MMCR0, bsim::mfspr(bsim::SPR_SPRG0));
}

void xhandler(std::uint32_t vector) {
    bsim::RegisterFile& r = bsim::regs();
    bsim::mtspr(bsim::SPR_SPRG2, r.gpr[2]);
    bsim::mtspr(bsim::SPR_SPRG1, r.gpr[1]);
    bsim::mtspr(bsim::SPR_SPRG0, r.gpr[0]);
    msr_set(bsim::MSR_FP | ZUALVOR_MSR_IR | ZUALVOR_MSR_DR);
    // The read drains the peripheral bus; a board without one has nothing to drain.
    if (bsim::hw_device_present(0x11000000))
        (void)bsim::hw_read32(0x11000000);
    ppc_entry::dump_exception(cfg(), vector);
    if (vector != 0x1300)
        end_program(vector);
    ppc_entry::breakpoint_wait(cfg());
}

void program_error() {
    bsim::mtspr(bsim::SPR_SRR0, bsim::mfspr(bsim::SPR_SRR0) + 4);
    msr_set(bsim::MSR_FP | ZUALVOR_MSR_IR | ZUALVOR_MSR_DR);
    switch (ppc_entry::fp_exception(cfg())) {
    case ppc_entry::FpOutcome::NotFloatingPoint:
        enter_xhandler(0x700); // illegal or privileged instruction, trap
        return;
    case ppc_entry::FpOutcome::End:
        end_program(ppc_entry::kFpExceptionCode);
    case ppc_entry::FpOutcome::Resume:
        return;
    }
}

void system_call_handler() {
    msr_set(ZUALVOR_MSR_IR | ZUALVOR_MSR_DR);
    std::uint32_t instruction = bsim::mfspr(bsim::SPR_SRR0) - 4;
    std::uint32_t word = bsim::hw_read32(instruction);
    if (((word >> 16) & 0x3FFu) != 0x3FFu) {
        enter_xhandler(0xC00);
        return;
    }
    ppc_entry::stack_control(word, instruction,
                             {zualvor_stack_pointer_init, zualvor_stack_bottom,
                              &zualvor_stack_ctrl_overflow, ppc_stack_overflow_fcn,
                              ppc_stack_underflow_fcn});
}

void thermal() {
    msr_set(ZUALVOR_MSR_IR | ZUALVOR_MSR_DR);
    cfg()->__cfg_sc_overtemp_flag = 1;
    zualvor_cpu_temperature();
    zualvor_startup::boot_state_set(ZUALVOR_BS_OVERTEMP);
    end_program(0x1700);
}

void zualvor_power_down() {
    bsim::mtspr(bsim::SPR_HID0, bsim::mfspr(bsim::SPR_HID0) | 0x00140000u);
    std::uint32_t msr = (bsim::mfmsr() & ~(bsim::MSR_EE | bsim::MSR_ME)) | ZUALVOR_MSR_POW;
    for (;;) {
        bsim::sync();
        bsim::mtmsr(msr);
        bsim::isync();
        bsim::poll(); // the simulated processor "sleeps" at a poll point
    }
}

void zualvor_data_cache_block_flush(std::uint32_t) {
    // No data cache on the simulated board: the barriers keep the ordering.
    bsim::sync();
    bsim::sync();
}

// The parts of the PowerPC interrupt and exception entry that the processor
// board, the prototyping unit and the controller board share: the full
// context save around an interrupt handler, the exception tables of the
// floating-point entry (handlers, counters, modes), the classification of a
// floating-point exception and the entry itself, the register dump of the
// common exception entry and its instruction-breakpoint wait, the
// instruction-breakpoint keyword and the system-call stack control. Each
// board's entry code calls these with its own configuration section, whose
// dump fields have the same names on every board. The tables are defined in
// ppc_exception_entry.cpp.
#pragma once

#include <cstdint>
#include <cstring>

#include "bigendian.h"
#include "boardmem.h"
#include "cpu.h"

inline constexpr int ZUALVOR_EXC_KINDS = 12;

// The 16-byte keyword that arms the instruction breakpoint, as four words;
// the host tool writes the same into __cfg_kw_iabr.
inline constexpr std::uint32_t ZUALVOR_KW_IABR[4] = {0x4B4F5256, 0x2D494142, 0x522D4152,
                                                     0x4D45440A};

// Floating-point user handler: (kind, SRR0, count of the kind, context block).
struct zualvor_exc_context {
    std::uint32_t gpr[32];
    double fpr[32];
    std::uint32_t srr0;
    std::uint32_t srr1;
    std::uint32_t lr;
    double fpscr;
};
using zualvor_exc_handler = void (*)(std::uint32_t kind, std::uint32_t srr0, std::uint32_t count,
                                     zualvor_exc_context* context);

// The tables of the floating-point entry, reached through the pointers the
// start-up sets (modes 5 at load), and its flags.
extern zualvor_exc_handler ExcTable[ZUALVOR_EXC_KINDS];
extern std::uint32_t ExcCounterTable[ZUALVOR_EXC_KINDS];
extern std::uint32_t ExcModeTable[ZUALVOR_EXC_KINDS];
extern zualvor_exc_handler* ptExcTable;
extern std::uint32_t* ptExcCounterTable;
extern std::uint32_t* ptExcModeTable;
extern std::uint32_t FirstExceptionFlag;
extern std::uint32_t ppc_exc_mask_register;

namespace ppc_entry {

// Full context save around an interrupt handler: the save-restore
// registers, the volatile registers, f0 to f13, the FPSCR, CR, XER, CTR and
// LR, with floating point enabled for the handler. As SRR0/SRR1 are kept
// here, the handler may enable interrupts again.
inline void call_full_save(void (*handler)()) {
    bsim::RegisterFile& r = bsim::regs();
    const std::uint32_t srr0 = bsim::mfspr(bsim::SPR_SRR0);
    const std::uint32_t srr1 = bsim::mfspr(bsim::SPR_SRR1);
    const std::uint32_t lr = bsim::mfspr(bsim::SPR_LR);
    const std::uint32_t ctr = bsim::mfspr(bsim::SPR_CTR);
    const std::uint32_t xer = bsim::mfspr(bsim::SPR_XER);
    std::uint32_t volatile_gpr[13];
    std::memcpy(volatile_gpr, r.gpr, sizeof volatile_gpr);
    double volatile_fpr[14];
    std::memcpy(volatile_fpr, r.fpr, sizeof volatile_fpr);
    const std::uint32_t fpscr = r.fpscr;
    const std::uint32_t cr = r.cr;
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_FP);
    handler();
    bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
    r.fpscr = fpscr;
    std::memcpy(r.fpr, volatile_fpr, sizeof volatile_fpr);
    std::memcpy(r.gpr, volatile_gpr, sizeof volatile_gpr);
    r.cr = cr;
    bsim::mtspr(bsim::SPR_XER, xer);
    bsim::mtspr(bsim::SPR_CTR, ctr);
    bsim::mtspr(bsim::SPR_LR, lr);
    bsim::mtspr(bsim::SPR_SRR1, srr1);
    bsim::mtspr(bsim::SPR_SRR0, srr0);
}

// Whether the host wrote the breakpoint keyword into __cfg_kw_iabr. Each
// matching word is destroyed before the next is compared, so the keyword
// arms the breakpoint once and never lingers in memory whole.
template <class Cfg> bool keyword_matches(Cfg* c) {
    for (int i = 0; i < 4; ++i) {
        if (c->__cfg_kw_iabr[i] != ZUALVOR_KW_IABR[i])
            return false;
        c->__cfg_kw_iabr[i] = 0xA5A5A5A5u;
    }
    return true;
}

// FPSCR bits.
inline constexpr std::uint32_t FEX = 0x40000000, VX = 0x20000000, OX = 0x10000000, UX = 0x08000000,
                               ZX = 0x04000000, XX = 0x02000000;
inline constexpr std::uint32_t VE = 0x80, OE = 0x40, UE = 0x20, ZE = 0x10, XE = 0x08;
// Invalid-operation causes, kinds 4 to 11 in order.
inline constexpr std::uint32_t kInvalidBits[8] = {0x01000000, 0x00800000, 0x00400000, 0x00200000,
                                                  0x00100000, 0x00080000, 0x00000200, 0x00000100};
// Exception fields 0, 1, 2, 3 and 5: exception and invalid-operation bits.
inline constexpr std::uint32_t kFpscrExceptionFields = 0xFFFF0F00;
// __cfg_except_flag and exit code of a floating-point exception.
inline constexpr std::uint32_t kFpExceptionCode = 0x701;

// Kind of a floating-point exception, -1 when none applies, -2 when an
// invalid operation of a kind the mask register suppresses.
inline int classify(std::uint32_t fpscr) {
    if ((fpscr & UX) && (fpscr & UE))
        return 2;
    if ((fpscr & OX) && (fpscr & OE))
        return 1;
    if ((fpscr & VX) && (fpscr & VE)) {
        for (int i = 0; i < 8; ++i) {
            if (fpscr & kInvalidBits[i]) {
                if (ppc_exc_mask_register & (0x010u << i))
                    return -2;
                return 4 + i;
            }
        }
        return -1;
    }
    if ((fpscr & ZX) && (fpscr & ZE))
        return 0;
    if ((fpscr & XX) && (fpscr & XE))
        return 3;
    return -1;
}

inline double fpscr_as_double(std::uint32_t fpscr) {
    std::uint64_t bits = fpscr; // mffs leaves the FPSCR in the low word
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline std::uint32_t fpscr_from_double(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return static_cast<std::uint32_t>(bits);
}

inline void store_double(bsim::be_u32* at, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    at[0] = static_cast<std::uint32_t>(bits >> 32);
    at[1] = static_cast<std::uint32_t>(bits);
}

// r0 to r31, then f0 to f31 as pairs of words, into __cfg_register_dump.
template <class Cfg>
void dump_registers(Cfg* c, const std::uint32_t gpr[32], const double fpr[32]) {
    for (int i = 0; i < 32; ++i)
        c->__cfg_register_dump[i] = gpr[i];
    for (int i = 0; i < 32; ++i)
        store_double(&c->__cfg_register_dump[32 + 2 * i], fpr[i]);
}

// The common exception entry's dump, after its prologue has put r0 to r3 of
// the interrupted program into SPRG0 to SPRG3: every register, CR, CTR, XER,
// LR, SRR0/1, DSISR and DAR, then the code in __cfg_except_flag.
template <class Cfg> void dump_exception(Cfg* c, std::uint32_t code) {
    bsim::RegisterFile& r = bsim::regs();
    std::uint32_t gpr[32];
    std::memcpy(gpr, r.gpr, sizeof gpr);
    gpr[0] = bsim::mfspr(bsim::SPR_SPRG0);
    gpr[1] = bsim::mfspr(bsim::SPR_SPRG1);
    gpr[2] = bsim::mfspr(bsim::SPR_SPRG2);
    gpr[3] = bsim::mfspr(bsim::SPR_SPRG3);
    dump_registers(c, gpr, r.fpr);
    c->__cfg_cr_register_dump = r.cr;
    c->__cfg_ctr_register_dump = bsim::mfspr(bsim::SPR_CTR);
    c->__cfg_xer_register_dump = bsim::mfspr(bsim::SPR_XER);
    c->__cfg_lr_register_dump = bsim::mfspr(bsim::SPR_LR);
    c->__cfg_exc_addr = bsim::mfspr(bsim::SPR_SRR0);
    c->__cfg_exc_srr1 = bsim::mfspr(bsim::SPR_SRR1);
    c->__cfg_exc_dsisr = bsim::mfspr(bsim::SPR_DSISR);
    c->__cfg_exc_dar = bsim::mfspr(bsim::SPR_DAR);
    c->__cfg_except_flag = code;
}

// Instruction breakpoint: wait for the host's next breakpoint address, arm
// it, give the interrupted r3 back and go on.
template <class Cfg> void breakpoint_wait(Cfg* c) {
    c->__cfg_iabr = 0;
    while (c->__cfg_iabr == 0)
        bsim::poll();
    bsim::mtspr(bsim::SPR_IABR, c->__cfg_iabr | 3u);
    bsim::regs().gpr[3] = bsim::mfspr(bsim::SPR_SPRG3);
}

// What the floating-point entry leaves its caller to do.
enum class FpOutcome {
    NotFloatingPoint, // the common exception entry takes it
    Resume,           // return from the exception
    End,              // end the program with kFpExceptionCode
};

// The floating-point entry after its prologue (SRR0 past the instruction,
// MSR FP, IR, DR set): counts the kind, records the first (or every) one in
// the section as the kind's mode asks, calls the kind's handler with the
// context block and takes the registers back from it.
template <class Cfg> FpOutcome fp_exception(Cfg* c) {
    bsim::RegisterFile& r = bsim::regs();
    std::uint32_t fpscr = r.fpscr;
    r.fpscr = fpscr & ~kFpscrExceptionFields;
    if (!(fpscr & FEX))
        return FpOutcome::NotFloatingPoint; // illegal or privileged instruction, trap
    int k = classify(fpscr);
    if (k == -2)
        return FpOutcome::Resume; // a suppressed kind of invalid operation, uncounted
    if (k < 0)
        return FpOutcome::NotFloatingPoint;
    ptExcCounterTable[k] += 1;
    std::uint32_t mode = ptExcModeTable[k];
    c->__cfg_except_flag = kFpExceptionCode;
    bool recorded = (mode & 0x8) != 0 || FirstExceptionFlag == 0;
    if (recorded) {
        FirstExceptionFlag = 1;
        if (mode & 0x4) {
            std::uint32_t gpr[32];
            std::memcpy(gpr, r.gpr, sizeof gpr);
            gpr[1] = r.gpr[1] - 32; // the entry's frame lies below the stack pointer
            dump_registers(c, gpr, r.fpr);
        }
    }
    if (mode & 0x6) {
        if (recorded) {
            c->__cfg_exc_addr = bsim::mfspr(bsim::SPR_SRR0);
            c->__cfg_exc_srr1 = bsim::mfspr(bsim::SPR_SRR1);
            c->__cfg_exc_summary = static_cast<std::uint32_t>(k);
        }
        c->__cfg_exc_counter[k] = ptExcCounterTable[k];
    }
    if (ptExcTable[k] != nullptr) {
        zualvor_exc_context block{};
        std::memcpy(block.gpr, r.gpr, sizeof block.gpr);
        std::memcpy(block.fpr, r.fpr, sizeof block.fpr);
        block.srr0 = bsim::mfspr(bsim::SPR_SRR0);
        block.srr1 = bsim::mfspr(bsim::SPR_SRR1);
        block.lr = bsim::mfspr(bsim::SPR_LR);
        block.fpscr = fpscr_as_double(r.fpscr);
        ptExcTable[k](static_cast<std::uint32_t>(k), block.srr0, ptExcCounterTable[k], &block);
        bsim::mtmsr(bsim::mfmsr() & ~bsim::MSR_EE);
        std::uint32_t sp = r.gpr[1];
        std::memcpy(r.gpr, block.gpr, sizeof r.gpr);
        r.gpr[1] = sp; // every register but r1 comes back from the block
        std::memcpy(r.fpr, block.fpr, sizeof r.fpr);
        r.fpscr = fpscr_from_double(block.fpscr);
        bsim::mtspr(bsim::SPR_LR, block.lr);
        bsim::mtspr(bsim::SPR_SRR1, block.srr1);
        bsim::mtspr(bsim::SPR_SRR0, block.srr0);
    }
    return (mode & 0x1) ? FpOutcome::End : FpOutcome::Resume;
}

// Bounds and reports of the system-call stack control.
struct StackControl {
    std::uint32_t pointer_init; // the stack's top
    std::uint32_t bottom;       // its lowest address
    std::uint32_t* ctrl_overflow;
    void (*overflow)(std::uint32_t instruction);  // does not return
    void (*underflow)(std::uint32_t instruction); // does not return
};

// A trapped stack-frame allocation (the rewritten stwu r1,d(r1) at
// `instruction`): performs it with its back chain, or resets the stack
// pointer and reports an overflow below the bottom or an underflow above the
// top.
inline void stack_control(std::uint32_t word, std::uint32_t instruction, const StackControl& s) {
    bsim::RegisterFile& r = bsim::regs();
    std::int32_t size = static_cast<std::int16_t>(static_cast<std::uint16_t>(word & 0xFFFCu));
    std::uint32_t sp = r.gpr[1];
    // The candidate is the new stack pointer less 16: the next entry pushes
    // its 16-byte frame below the stack pointer, and that frame must stay
    // above the bottom too. So a new stack pointer equal to the bottom (or
    // less than 16 above it) is an overflow, although the allocation itself
    // would fit: a frame there would also lay its back chain over the stack
    // marker at the bottom that the exit handler checks.
    std::int64_t candidate = std::int64_t{sp} - 16 + size;
    if (candidate < std::int64_t{s.bottom}) {
        *s.ctrl_overflow = 1;
        r.gpr[1] = s.pointer_init;
        s.overflow(instruction);
        return;
    }
    if (candidate > std::int64_t{s.pointer_init}) {
        r.gpr[1] = s.pointer_init;
        s.underflow(instruction);
        return;
    }
    std::uint32_t new_sp = sp + static_cast<std::uint32_t>(size);
    *bsim::board_ptr<bsim::be_u32>(new_sp) = sp; // the back chain, as stwu stores it
    r.gpr[1] = new_sp;
}

} // namespace ppc_entry

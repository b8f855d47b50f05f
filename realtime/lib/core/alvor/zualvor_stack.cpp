/*
 * Patches a defined code region word by word so that its stack-frame allocations trap, and patches
 * them back. The region must be defined first, since at size zero both passes do nothing. The
 * overflow and underflow handlers report the address, undo the patch and end the program.
 */
#include "zualvor_stack.h"

#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumsg.h"

// Set by the start-up code; read by the system-call entry and the exit handler.
std::uint32_t zualvor_stack_pointer_init = 0;
std::uint32_t zualvor_stack_bottom = 0;
std::uint32_t zualvor_stack_ctrl_overflow = 0;

namespace {
std::uint32_t text_start = 0;
std::uint32_t text_size = 0;

// The end is the last byte, not one past it: start 0x1000 with size 8 gives 0x1007, so 0x1000 and
// 0x1004 are visited. The size test matters because size 0 at start 0 wraps the end to 0xFFFFFFFF.
template <typename Rewrite> void rewrite_code(std::uint32_t form, Rewrite rewrite) {
    // The end is fetched again on every step, as the walk has always done.
    for (std::uint32_t a = ppc_text_section_start_get() & ~3u;
         text_size != 0 && a < ppc_text_section_end_get(); a += 4) {
        std::uint32_t word = bsim::hw_read32(a);
        if ((word >> 16) != form)
            continue;
        bsim::hw_write32(a, rewrite(word));
        ppc_data_and_instruct_caches_clear(a);
    }
}
} // namespace

void ppc_text_section_define(std::uint32_t start, std::uint32_t size) {
    text_start = start;
    text_size = size;
}

void ppc_data_and_instruct_caches_clear(std::uint32_t) {
    // dcbf, sync, icbi, isync: the simulated board has no caches to clear.
    bsim::sync();
    bsim::isync();
}

std::uint32_t ppc_text_section_start_get() {
    return text_start;
}

std::uint32_t ppc_text_section_end_get() {
    return text_start + text_size - 1;
}

// Keeps the displacement in the low half and sets bit 0x2 of the system-call encoding: 0x9421FFF0
// becomes 0x47FFFFF2. Disabling clears that bit, so only displacements that had it clear survive
// the round trip.
void ppc_stack_control_enable() {
    rewrite_code(PPC_STWU_R1, [](std::uint32_t w) { return (w & 0x0000FFFFu) | 0x47FF0002u; });
}

void ppc_stack_control_disable() {
    rewrite_code(PPC_STACK_TRAP, [](std::uint32_t w) { return (w & 0x0000FFFDu) | 0x94210000u; });
}

void ppc_stack_overflow_fcn(std::uint32_t address) {
    msg_error_printf(5, 21, "Stack overflow at address 0x%08lX!",
                     static_cast<unsigned long>(address));
    // Undone before the exit so that frames allocated on the way out do not trap again.
    ppc_stack_control_disable();
    brt::exit(1);
}

void ppc_stack_underflow_fcn(std::uint32_t address) {
    msg_error_printf(5, 22, "Stack underflow detected at address 0x%08lX!",
                     static_cast<unsigned long>(address));
    ppc_stack_control_disable();
    brt::exit(1);
}

std::uint32_t ppc_stack_size_get() {
    return tessal_cfg_stacksize();
}

std::uint32_t ppc_available_stack_size_get() {
    return bsim::regs().gpr[1] - tessal_stack_bottom();
}

double ppc_available_relative_stack_size_get() {
    std::uint32_t size = ppc_stack_size_get();
    if (size == 0)
        return 0.0;
    return static_cast<double>(ppc_available_stack_size_get()) / size;
}

#include "zucendra_placeholders.h"

#include "cpu.h"

__attribute__((weak)) std::uint16_t zuflrec_global_init = 0;

__attribute__((weak)) void zuflrec_erase_service() {}

__attribute__((weak)) void zuflrec_vcm_register() {}

__attribute__((weak)) void zuflrec_exit() {
    for (;;)
        bsim::poll(); // halted: only the host's reset or stop ends it
}

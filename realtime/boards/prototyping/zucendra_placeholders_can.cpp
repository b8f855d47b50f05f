// Weak placeholders of the CAN module's neighbours (see zucendra_placeholders.h),
// in an object of their own so that only programs with the CAN module pull them in.
#include "can_vexa_if.h"
#include "can_vexa_init.h"

// The buffer warning of the message transfer: nothing is drained yet.
__attribute__((weak)) void can_vexa_bufferwarn_handler(std::uint32_t) {}

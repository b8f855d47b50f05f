// Board-level initialisation of the controller board's library and its exit
// handler: the board brought into a defined state (lines masked, timers
// stopped, both slaves held in reset), the clock variables, the library's
// service modules in their fixed order, the slave processors' firmware
// revisions, and `zubremic_exit`, which keeps serving the host after the
// program ended.
#pragma once

#include <cstdint>

#include "zusint.h"

extern zusint_receiver_type* zusint_slvdsp_fw_receiver;
extern zusint_receiver_type* zusint_slvdsp_usr_receiver;
extern zusint_receiver_type* zusint_slvmc_receiver;
extern zusint_sender_type* zusint_slvdsp_sender;
extern zusint_sender_type* zusint_slvmc_sender;

inline constexpr std::int32_t VCM_ID_TESSAL_BREMIC = 4356;

void zubremic_init();
void zubremic_init_register();
int sintbremic_init();
[[noreturn]] void zubremic_exit();
void zubremic_slv_boot_finished();

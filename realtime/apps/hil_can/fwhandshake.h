// Firmware-update handshake shared by the update programs: the state word
// the program reports in and the destination word the host's update tool
// writes, the wait for the destination, the host-service pass that keeps the
// board answering the host, and the rewrite of the slave firmware's
// version-control entry after a successful update.
#pragma once

#include <cstdint>

#include "bigendian.h"
#include "symbols.h"
#include "tessal_board.h"
#include "zuvcm.h"

inline constexpr std::uint32_t FW_STATE_LOADED = 0;
inline constexpr std::uint32_t FW_STATE_WAITING = 1;
inline constexpr std::uint32_t FW_STATE_DONE = 2;
inline constexpr std::uint32_t FW_STATE_FAILED = 0x100;

// Written by the program (state) and by the host's update tool (destination).
extern bsim::BoardVariable<bsim::be_u32> hwm_fw_appl_state;
extern bsim::BoardVariable<bsim::be_u32> hwm_fw_dest_addr;

// One pass of serving the host: the command server, then the host services
// (with the trigger relay around them in a multiprocessor system).
void fw_host_service_pass();
[[noreturn]] void fw_serve_forever();

// Hook of the calling program for a missing destination: posts its message
// and does what the program adds before it serves forever.
using fw_timeout_fcn = void (*)();
std::uint32_t appl_addr_handshake(fw_timeout_fcn on_timeout);

void change_vcm_entry(std::uint32_t base, std::int32_t id, vcm_module_descriptor_type* entry,
                      const char* name, std::uint8_t mar, std::uint8_t mir, std::uint8_t mai,
                      std::uint8_t spb, std::uint16_t spn, std::uint16_t plv,
                      std::uint32_t xtra_info, std::uint32_t control, std::uint32_t burn_count);

// Initialisation and exit of a processor-board program: `zualvor_init` sets
// up the library's core services once and registers every library module in
// the version tree; `zualvor_exit`, the exit handler, reports the end and
// keeps serving the host for ever so that messages, the version tree and the
// exception dump stay readable.
#pragma once

#include <cstdint>

#include "zuflash.h"
#include "zuvcm.h"

// Fixed word that tells the host tool the host services and command server
// are ready ("CMDS" with a check byte pattern).
inline constexpr std::uint32_t ZUALVOR_CMD_SERVER_VALID = 0x434D4453;

// Library root entry and the firmware it requires.
#ifdef TESSAL_STARTUP_HIL_UPDATER
inline constexpr std::uint32_t TESSAL_VERSION_MINOR = 3;
#else
inline constexpr std::uint32_t TESSAL_VERSION_MINOR = 4;
#endif

extern std::uint32_t tessal_initialized;
extern vcm_module_descriptor_type* tessal_version_ptr;

void zualvor_init();
[[noreturn]] void zualvor_exit();
void zualvor_isr_host_reset();
void zualvor_slv_boot_finished();
std::uint32_t zualvor_cache_load(std::uint32_t start, std::uint32_t size);
void zuser_vcm_register();

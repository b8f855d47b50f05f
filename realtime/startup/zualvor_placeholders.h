// Modules that zualvor_init, the exit handler and the host-reset handler call
// but that are not built yet (the host services, command server, event log
// and ring buffers are the core library's own). Each has a placeholder with the module's
// signature that does nothing (see zualvor_placeholders.cpp); the placeholders
// are weak, so the module's real definition replaces its placeholder as soon
// as it is linked.
#pragma once

#include <cstdint>

#include "zuflash.h"
// ECU function-interface protocol.
#include "zutolmar.h"
// Multiprocessor trigger distribution.
void hsvc_remote_trigger_dispatch();
void hsvc_local_trigger_dispatch();
extern std::uint32_t tessal_num_cpus;
// Optical links.
int zualvor_gl_init();
void zualvor_gl_scanner_init(std::uint32_t vcm_id);
void zualvor_exit_loop_scan();
void zualvor_gl_background_scan();

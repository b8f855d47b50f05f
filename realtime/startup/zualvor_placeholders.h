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

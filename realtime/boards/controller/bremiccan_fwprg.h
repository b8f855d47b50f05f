// The controller board's CAN firmware update program (see bremiccan_fwprg.cpp)
// and its image blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bigendian.h"
#include "symbols.h"

extern bsim::BoardVariable<bsim::be_u32> hwm_fw_appl_state;
extern bsim::BoardVariable<bsim::be_u32> hwm_fw_dest_addr;
extern bsim::BoardVariable<bsim::be_u32> FwDbgMde;

// Formats a firmware version text; the number of characters written.
int fw_version_sprintf(std::uint32_t major, std::uint32_t minor, std::uint32_t sub,
                       std::uint32_t type, std::uint32_t build, std::uint32_t standard,
                       std::uint32_t user_major, std::uint32_t user_minor, std::uint32_t user_sub,
                       char* text_out, std::size_t size, const char* name);
[[noreturn]] void update_exit();
int bremiccan_main();

// The image blocks of SlvFwSection: `ldc164_prg` (offset 0) and `slvmc`
// (offset 0x940).
const unsigned char* bremiccan_loader_block();
const unsigned char* bremiccan_firmware_block();

// The blocks bremiccan_main flashes: those above unless set before it runs
// (a test's altered copies).
struct BremicCanBlocks {
    const unsigned char* loader = nullptr;
    const unsigned char* firmware = nullptr;
};
extern BremicCanBlocks bremiccan_blocks;

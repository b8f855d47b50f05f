// Flash programming of a CAN piggy-back module from the unit's processor:
// the module is held in reset, a flash loader is placed into its dual-port
// memory and started, and the loader is driven through a mailbox in the
// same memory (processor type, sector or bank erase, blank check, 32-word
// block writes, read-back and compare) for the three families of module
// processor: 3104 (ten sectors), 2690 (ST10, four banks and a programming
// voltage) and any other type (eight sectors).
//
// Every failure ends the program with exit(1) after its message; none of
// the operations returns an error.
#pragma once

#include <cstdint>

// Image blocks of the section SlvFwSection (32-bit big-endian length, then a
// big-endian ELF32 image; see realtime/slvfw/README.md).
extern const unsigned char* const ffwcanvexa; // the module firmware
extern const unsigned char* const fbtmc167;   // the flash loader
extern const unsigned char* const btmc167;    // the boot loader

// The loader blocks the loader starts place: fbtmc167 and btmc167 unless a
// test names others here.
extern const unsigned char* can_vexa_loader_block;
extern const unsigned char* can_vexa_boot_block;

inline constexpr std::uint32_t CAN_VEXA_IMAGE_BYTES = 0x50000;
inline constexpr std::uint32_t CAN_VEXA_COUNTER_OFFSET = 0x4FFF0;

// Mailbox words (module byte addresses).
inline constexpr std::uint32_t CAN_VEXA_MB_P0 = 0x0800;
inline constexpr std::uint32_t CAN_VEXA_MB_P1 = 0x0802;
inline constexpr std::uint32_t CAN_VEXA_MB_P2 = 0x0804;
inline constexpr std::uint32_t CAN_VEXA_MB_BUFFER = 0x0840;
inline constexpr std::uint32_t CAN_VEXA_MB_CPU_TYPE = 0x1FDE;
inline constexpr std::uint32_t CAN_VEXA_MB_REQUEST = 0x1FE0;
inline constexpr std::uint32_t CAN_VEXA_MB_STATUS = 0x1FE2;
inline constexpr std::uint32_t CAN_VEXA_MB_P3 = 0x1FE4;
inline constexpr std::uint32_t CAN_VEXA_MB_SPARE1 = 0x1FE6;
inline constexpr std::uint32_t CAN_VEXA_MB_SPARE2 = 0x1FE8;
inline constexpr std::uint32_t CAN_VEXA_MB_COMMAND = 0x1FEA;

inline constexpr std::uint16_t CAN_VEXA_CPU_ESCA = 3104; // 0x0C20, ten sectors
inline constexpr std::uint16_t CAN_VEXA_CPU_ST10 = 2690; // 0x0A82, four banks

extern const std::uint16_t can_vexa_esca_segments[10];
extern const std::uint16_t can_vexa_esca_flstaddr[10];
extern const std::uint16_t can_vexa_esca_sectors[10];
extern const std::uint16_t can_vexa_eesad_segments[8];
extern const std::uint16_t can_vexa_eesad_flstaddr[8];
extern const std::uint16_t can_vexa_eesad_sectors[8];
extern const std::uint16_t can_vexa_st10_f168_sectors[4];

// One program-data section of an image block, as the walk finds it.
struct can_vexa_image_section {
    std::uint32_t addr;
    std::uint32_t size;
    const unsigned char* data;
};
using can_vexa_section_fcn = void (*)(const can_vexa_image_section& s, void* context);
// Walks the program-data sections of a block (first header skipped, 40-byte
// steps while the header lies below image + L). A header or a section's data
// outside the image ends the program with error 113 (submodule 5) naming
// the block.
void can_vexa_walk_block(const unsigned char* block, const char* block_name,
                         can_vexa_section_fcn fcn, void* context);
// Writes a section's words byte-swapped to module byte addresses addr, addr
// + 2, ... (an odd size padded with 0).
void can_vexa_section_to_dpm(std::uint32_t A, const can_vexa_image_section& s);
// A 16-bit word of image bytes (first byte high), byte-swapped for the module.
inline std::uint16_t can_vexa_swap16(std::uint16_t w) {
    return static_cast<std::uint16_t>((w >> 8) | (w << 8));
}
// The module's type and number as "CAN_Vexo%d_M%d" prints them.
void can_vexa_type_number(std::uint32_t A, int* type, int* number);

void can_vexa_flashsvc_start(std::uint32_t A);
void can_vexa_flash_fwcopy(std::uint8_t* buffer, const unsigned char* block);
std::uint16_t can_vexa_cputype_rd(std::uint32_t A);
void can_vexa_flash_read(std::uint32_t A, std::uint16_t segment, std::uint16_t offset,
                         std::uint16_t out[32]);
std::uint16_t can_vexa_flash_strd(std::uint32_t A, std::uint16_t segment, std::uint16_t address);
void can_vexa_flash_stcl(std::uint32_t A);
void can_vexa_flash_erase(std::uint32_t A, std::uint16_t segment, std::uint16_t sector_start);
void can_vexa_flash_write(std::uint32_t A, std::uint16_t segment, std::uint16_t sector_start,
                          std::uint16_t block_offset, const std::uint16_t data[32]);
void can_vexa_flash_reset(std::uint32_t A);
void can_vexa_st10_vpp_set(std::uint32_t A);
void can_vexa_st10_vpp_reset(std::uint32_t A);
std::uint16_t can_vexa_st10_flash_strd(std::uint32_t A);
void can_vexa_st10_flash_erase_bank(std::uint32_t A, std::uint16_t bank);
void can_vexa_st10_fl_write_block(std::uint32_t A, std::uint16_t segment,
                                  std::uint16_t block_offset, const std::uint16_t data[32]);
void can_vexa_st10_fl_read_block(std::uint32_t A, std::uint16_t segment, std::uint16_t block_offset,
                                 std::uint16_t out[32]);
void can_vexa_flash_fwwrite(std::uint32_t A, std::uint8_t* buffer, std::uint32_t counter,
                            std::uint32_t counter_offset);
void can_vexa_flash_clear(std::uint32_t A);
void can_vexa_flash_testwrite(std::uint32_t A);

// The host-service pass run before each erase unit and block (service group 0).
void can_vexa_host_service_pass();

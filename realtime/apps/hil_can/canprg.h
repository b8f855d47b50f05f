// Flash programming of the HIL I/O board's CAN slave: the flash boot loader
// is written into the dual-port memory and started, then driven through a
// mailbox of DPM words (CPU type, sector erase, status read, 32-word reads
// and writes, flash reset) to erase the whole flash, check it blank, program
// the embedded firmware image, write the version block with the burn counter
// and verify.
#pragma once

#include <cstdint>

// Embedded images: (slave byte address, 16-bit value) pairs, rising
// addresses, ended by a single 0xFFFFFFFF; generated at build time.
extern const std::uint32_t fbtmc167_data[];
extern const std::uint32_t fbtmc167_no_of_data;
extern const std::uint32_t fbtmc167_lastaddr;
extern const std::uint32_t ffwcanvexa_data[];
extern const std::uint32_t ffwcanvexa_no_of_data;
extern const std::uint32_t ffwcanvexa_lastaddr;

inline constexpr std::uint32_t CANPRG_IMAGE_WORDS = 65536;
inline constexpr std::uint32_t CANPRG_BOOT_WORDS = 4096;
inline constexpr std::uint32_t CANPRG_VERSION_ADDR = 0x4FFE0;
inline constexpr std::uint32_t CANPRG_END_MARKER = 0xFFFFFFFFu;
inline constexpr std::uint32_t CANPRG_PROGRESS_AREA = 0x27FF2200;

extern const std::uint32_t can_esca_sectors[10];
extern const std::uint32_t can_esca_segments[10];
extern const std::uint32_t can_esca_flstaddr[10];
extern const std::uint32_t can_eesad_sectors[10];
extern const std::uint32_t can_eesad_segments[10];
extern const std::uint32_t can_eesad_flstaddr[10];

void zudorvel_can_state_write(std::uint32_t index, std::uint32_t area, std::uint32_t value);

void zudorvel_can_flashsvc_start(std::uint32_t base);
void zudorvel_can_flashsvc_start_list(std::uint32_t base, const std::uint32_t* list);
void zudorvel_can_flash_read(std::uint32_t base, std::uint32_t segment, std::uint32_t offset,
                             std::uint32_t out[32]);
void zudorvel_can_flash_fwwrite(std::uint32_t base, std::uint32_t burn_count,
                                std::uint32_t progress_index);
void zudorvel_can_flash_fwwrite_list(std::uint32_t base, const std::uint32_t* list,
                                     std::uint32_t burn_count, std::uint32_t progress_index);
void zudorvel_can_flash_reset(std::uint32_t base);

std::uint32_t zudorvel_can_flash_strd(std::uint32_t base, std::uint32_t segment,
                                      std::uint32_t sector_start);
void zudorvel_can_flash_stcl(std::uint32_t base);
int zudorvel_can_flash_erase_sect(std::uint32_t base, std::uint32_t segment,
                                  std::uint32_t sector_start);
int zudorvel_can_flash_write(std::uint32_t base, std::uint32_t segment, std::uint32_t sector_start,
                             std::uint32_t offset, const std::uint32_t data[32]);
std::uint32_t zudorvel_can_cputype_rd(std::uint32_t base);
void zudorvel_can_flash_boot(std::uint32_t base);
void zudorvel_can_zero_dpmem(std::uint32_t base);
void zudorvel_can_dpboot_write(std::uint32_t base, const std::uint32_t* list);
int zudorvel_can_fwcopy(std::uint32_t* buffer, const std::uint32_t* list, std::uint32_t size);
int zudorvel_can_ffwcopy(std::uint32_t* buffer, const std::uint32_t* list, std::uint32_t size);
int zudorvel_can_data_search(const std::uint32_t* list, std::uint32_t address, std::uint32_t* out);
std::uint32_t zudorvel_can_flash_get_version(std::uint32_t base);
std::uint32_t zudorvel_can_flash_get_prgcount(std::uint32_t base);
void zudorvel_can_flash_erase(std::uint32_t base);

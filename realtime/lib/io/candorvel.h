// CAN driver of the HIL I/O board's CAN slave, its base: the word accessors
// of the dual-port memory (DPM), the restart of the slave, the start-up of
// the communication and the driver's error handler. The DPM holds 4096 words
// of 16 bits, each in the lower half of a 32-bit access, from word index
// 0x40000 of the board (byte offset 0x100000).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t ZUDORVEL_CAN_DPM_INDEX = 0x40000;
inline constexpr std::uint32_t ZUDORVEL_CAN_MODE_INDEX = 0x80003;
inline constexpr std::uint32_t ZUDORVEL_CAN_RUN = 0x00400000u;
inline constexpr std::uint32_t ZUDORVEL_CAN_START_DPM = 0x00800000u;
inline constexpr std::uint32_t ZUDORVEL_CAN_GO_ON_WORD = 0xFF0;

struct zumcom_cmdtbl_header_t;
struct zusint_sender_type;
struct zusint_receiver_type;

extern std::uint32_t zudorvel_can_init_table[16];
extern std::uint32_t zudorvel_can_firmware_version[16];
extern zumcom_cmdtbl_header_t** zudorvel_can_task_list[16];
extern float zudorvel_can_timerticks;
extern const std::uint32_t zudorvel_can_len_arr[9];

void zudorvel_can_DPMEM_write(std::uint32_t base, std::uint32_t index, std::uint32_t value);
int zudorvel_can_DPMEM_read(std::uint32_t base, std::uint32_t index);
void zudorvel_can_DPMEM_write_block(std::uint32_t base, std::uint32_t index, std::uint32_t count,
                                    const std::uint32_t* words);
void zudorvel_can_DPMEM_read_block(std::uint32_t base, std::uint32_t index, std::uint32_t count,
                                   std::uint32_t* out);
// The accessor pair handed to the master-slave and sub-interrupt channels
// (the channels' accessor types: the write has no result).
void zudorvel_can_MSTCOM_DPMEM_write(std::int32_t target, std::uint32_t address,
                                     std::uint32_t index, std::uint32_t value);
std::uint32_t zudorvel_can_MSTCOM_DPMEM_read(std::int32_t target, std::uint32_t address,
                                             std::uint32_t index);

// DPM word n of a board (word index 0x40000 + n).
inline void zudorvel_can_dpm_write(std::uint32_t base, std::uint32_t n, std::uint32_t value) {
    zudorvel_can_DPMEM_write(base, ZUDORVEL_CAN_DPM_INDEX + n, value);
}
inline int zudorvel_can_dpm_read(std::uint32_t base, std::uint32_t n) {
    return zudorvel_can_DPMEM_read(base, ZUDORVEL_CAN_DPM_INDEX + n);
}
// Read-modify-write of the slave's bits in the board's mode register.
void zudorvel_can_mode_bits(std::uint32_t base, std::uint32_t set, std::uint32_t clear);

void zudorvel_can_init(std::uint32_t base);
void zudorvel_can_go_on(std::uint32_t base);
void zudorvel_can_communication_init(std::uint32_t base, int mode);
int zudorvel_can_sint_init(std::uint32_t base);
int zudorvel_can_check_version(std::uint32_t version);
void zudorvel_print_version(std::uint32_t base, const std::uint32_t info[4]);
void zudorvel_can_timecount_set(std::uint32_t base, double seconds);
void zudorvel_can_slave_timer_sync(std::uint32_t base, std::uint32_t high, std::uint32_t low);
void zudorvel_can_error_handler(std::uint32_t slot, int code, const char* function_name);

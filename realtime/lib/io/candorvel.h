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
struct zuList;

// Message kinds (the message record's type).
inline constexpr std::uint32_t ZUDORVEL_CAN_TX = 16;
inline constexpr std::uint32_t ZUDORVEL_CAN_RX = 17;
inline constexpr std::uint32_t ZUDORVEL_CAN_RM = 18;
inline constexpr std::uint32_t ZUDORVEL_CAN_RQTX = 19;
inline constexpr std::uint32_t ZUDORVEL_CAN_RQRX = 20;

// One CAN channel of a board (board heap, kept in zudorvel_can_ch_map).
struct zudorvel_canChannel {
    std::uint32_t module; // the board's slot
    std::int32_t index;   // -1: new-entry index the message registrations start from
    std::uint32_t channel;
    std::uint32_t btr0;
    std::uint32_t btr1;
    std::uint32_t frequency; // controller clock, 24 MHz
    std::uint32_t mb15_format;
    std::uint32_t busoff_int_number; // 0 to 14, or 0xFFFFFFFF for none
};

// A bus service or the processed-service of a message (board heap).
struct zudorvel_canService {
    std::uint32_t busstatus, stdmask, extmask, msg_mask15, tx_ok, rx_ok;
    std::uint32_t crc_err, ack_err, form_err, stuffbit_err, bit1_err, bit0_err;
    std::uint32_t rx_lost, data_lost, version, mailbox_err, c252_err, p2out;
    std::uint32_t data0, data1, module, queue, type;
    std::int32_t index;
};

// A registered message (board heap).
struct zudorvel_canMsg {
    double timestamp;
    float deltatime;
    float delaytime;
    int processed;
    std::uint32_t datalen;
    std::uint32_t data[8];
    std::uint32_t identifier;
    std::uint32_t format;
    std::uint32_t module;
    std::uint32_t queue;
    std::int32_t index;
    std::uint32_t msg_no;
    std::uint32_t type;
    std::uint32_t inform;
    std::uint32_t timecount;
    std::uint32_t error;
    zuList* msgQueue;
    zudorvel_canChannel* canChannel;
    zudorvel_canService* msgService;
};

extern std::uint32_t zudorvel_can_init_table[16];
extern std::uint32_t zudorvel_can_firmware_version[16];
extern zumcom_cmdtbl_header_t** zudorvel_can_task_list[16];
extern zusint_sender_type* zudorvel_can_sint_master_sender[16];
extern zusint_receiver_type* zudorvel_can_sint_master_receiver[16];
extern int zudorvel_can_subints[16][16];
extern zudorvel_canChannel* zudorvel_can_ch_map[16][2];
extern std::uint32_t zudorvel_can_glob_mask[16][2];
extern std::uint32_t zudorvel_can_glob_id[16][2];
extern std::uint32_t zudorvel_can_glob_no[16][2];
extern std::uint32_t zudorvel_can_rm_msg_no[16][2];
extern std::uint32_t* zudorvel_can_rm_id_list[16][2];
extern std::uint32_t zudorvel_can_max_idx[16][7];
extern zudorvel_canMsg** zudorvel_can_msg_map[16][7];
// Slots each map holds: the map grows with every entry that raises max_idx,
// so a walk over indices 1 to max_idx never leaves it.
extern std::uint32_t zudorvel_can_msg_map_size[16][7];
extern std::uint32_t zudorvel_can_msg_no[16];
extern float zudorvel_can_timerticks;
extern const std::uint32_t zudorvel_can_len_arr[9];

// Raises zudorvel_can_max_idx of a queue by one and grows its map to match,
// the new slot zeroed: 0, or 101 when the map cannot grow (max_idx is then
// left as it was). Every registration on a queue calls it.
int zudorvel_can_max_idx_raise(std::uint32_t slot, std::uint32_t queue);
// Grows a queue's map to at least size slots (new ones zeroed): 0 or 101.
int zudorvel_can_msg_map_reserve(std::uint32_t slot, std::uint32_t queue, std::uint32_t size);
// The message record at a command-table index of a queue, or null.
zudorvel_canMsg* zudorvel_can_msg_at(std::uint32_t slot, std::uint32_t queue, std::uint32_t index);

void zudorvel_can_DPMEM_write(std::uint32_t base, std::uint32_t index, std::uint32_t value);
int zudorvel_can_DPMEM_read(std::uint32_t base, std::uint32_t index);
void zudorvel_can_DPMEM_write_block(std::uint32_t base, std::uint32_t index, std::uint32_t count,
                                    const std::uint32_t* words);
void zudorvel_can_DPMEM_read_block(std::uint32_t base, std::uint32_t index, std::uint32_t count,
                                   std::uint32_t* out);
// The accessor pair of the master-slave and sub-interrupt channels: word
// address + index of the board at target. The write returns the word's byte
// offset, (address + index) x 4; the channels take it through an adapter,
// since their accessor type has no result.
std::uint32_t zudorvel_can_MSTCOM_DPMEM_write(std::int32_t target, std::uint32_t address,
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
int zudorvel_can_communication_init2(std::uint32_t base, int mode);
int zudorvel_can_sint_init(std::uint32_t base);
int zudorvel_can_check_version(std::uint32_t version);
void zudorvel_print_version(std::uint32_t base, const std::uint32_t info[4]);
void zudorvel_can_timecount_set(std::uint32_t base, double seconds);
void zudorvel_can_slave_timer_sync(std::uint32_t base, std::uint32_t high, std::uint32_t low);
void zudorvel_can_error_handler(std::uint32_t slot, int code, const char* function_name);

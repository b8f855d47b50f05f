// The contract between the prototyping unit and its CAN piggy-back module
// (class 64, type 1, "Vexa"): the module's control register, the map of its
// 8 KB dual-port memory in module byte addresses (processor address
// A + 4 * b, see zucendra_dpm.h), the roles of its seven master-slave
// channels, the command and registered-function numbers with their payloads,
// the firmware version word, the module's time counts and the sizes of the
// records the firmware sends back. The drivers of the module (start-up,
// channels, messages, services, serial channels, firmware update) speak to
// the module through these.
#pragma once

#include <cstdint>

#include "zumcom.h"

// --- addresses ------------------------------------------------------------

inline constexpr std::uint16_t CAN_VEXA_CLASS = 64;
inline constexpr std::uint16_t CAN_VEXA_TYPE = 1;

inline constexpr std::uint32_t can_vexa_slot_of(std::uint32_t module_address) {
    return (module_address >> 21) & 15u;
}
// Processor address of module byte address b.
inline constexpr std::uint32_t can_vexa_dpm_addr(std::uint32_t module_address, std::uint32_t b) {
    return module_address + 4u * b;
}

// Module control register (16 bits) at A + 0x60000.
inline constexpr std::uint32_t CAN_VEXA_CTRL_OFFSET = 0x60000;
inline constexpr std::uint16_t CAN_VEXA_CTRL_RUN = 0x1;        // releases the module's processor
inline constexpr std::uint16_t CAN_VEXA_CTRL_FROM_FLASH = 0x2; // start the firmware from flash
inline constexpr std::uint16_t CAN_VEXA_CTRL_FW_RUNS = 0x4;    // set by the module
inline constexpr std::uint32_t can_vexa_ctrl_addr(std::uint32_t module_address) {
    return module_address + CAN_VEXA_CTRL_OFFSET;
}

// Dual-port memory map, module byte addresses (8 KB).
inline constexpr std::uint32_t CAN_VEXA_DPM_BYTES = 0x2000;
inline constexpr std::uint32_t CAN_VEXA_MCOM_CHANNELS = 7;
inline constexpr std::uint32_t CAN_VEXA_MCOM_RING_WORDS = 256;
inline constexpr std::uint32_t CAN_VEXA_MCOM_CMD_RING = 0;       // + 512 * k
inline constexpr std::uint32_t CAN_VEXA_MCOM_REPLY_RING = 3584;  // + 512 * k
inline constexpr std::uint32_t CAN_VEXA_MCOM_MASTER_READ = 7168; // + 2 * k
inline constexpr std::uint32_t CAN_VEXA_MCOM_SLAVE_READ = 7182;  // + 2 * k
inline constexpr std::uint32_t CAN_VEXA_MCOM_SLAVE_ERROR = 7196; // + 2 * k
// Firmware data of the start-up (inside channel 0's command ring until the
// channels are created).
inline constexpr std::uint32_t CAN_VEXA_FW_VERSION = 16;
inline constexpr std::uint32_t CAN_VEXA_USER_FW_MAJOR = 18;
inline constexpr std::uint32_t CAN_VEXA_USER_FW_MINOR = 20;
inline constexpr std::uint32_t CAN_VEXA_USER_FW_SUB = 22;
inline constexpr std::uint32_t CAN_VEXA_CUSTOM_PART = 24;
inline constexpr std::uint32_t CAN_VEXA_BURN_COUNT_LOW = 26;
inline constexpr std::uint32_t CAN_VEXA_BURN_COUNT_HIGH = 28;
// Serial FIFOs (two channels, 64 entries per ring).
inline constexpr std::uint32_t CAN_VEXA_SER_TX_RING = 7296;   // + 128 * c
inline constexpr std::uint32_t CAN_VEXA_SER_RX_RING = 7552;   // + 128 * c
inline constexpr std::uint32_t CAN_VEXA_SER_M_WRITE = 7808;   // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_SER_M_READ = 7812;    // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_SER_S_WRITE = 7816;   // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_SER_S_READ = 7820;    // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_SER_S_ERROR = 7824;   // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_SER_ERR_ACK = 7828;   // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_SER_SEMAPHORE = 7832; // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_SER_MSR = 7836;       // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_SER_LSR = 7840;       // + 2 * c
inline constexpr std::uint32_t CAN_VEXA_ALIVE = 8144;
inline constexpr std::uint32_t CAN_VEXA_GO_ON = 8160; // then the time count's lower 16 bits
inline constexpr std::uint32_t CAN_VEXA_TIME_MID = 8162;
inline constexpr std::uint32_t CAN_VEXA_TIME_UPPER = 8164;
// Sub-interrupts: processor to module, module to processor (32 each, 16-bit).
inline constexpr std::uint32_t CAN_VEXA_SINT_TO_MODULE_REQUEST = 8172;
inline constexpr std::uint32_t CAN_VEXA_SINT_TO_MODULE_ACK = 8176;
inline constexpr std::uint32_t CAN_VEXA_SINT_TO_MODULE_INT = 8190;
inline constexpr std::uint32_t CAN_VEXA_SINT_FROM_MODULE_REQUEST = 8180;
inline constexpr std::uint32_t CAN_VEXA_SINT_FROM_MODULE_ACK = 8184;
inline constexpr std::uint32_t CAN_VEXA_SINT_FROM_MODULE_INT = 8188;
inline constexpr std::uint32_t CAN_VEXA_SINT_COUNT = 32;

// Master-slave channels: 0 direct commands, 0 to 5 messages and memory
// access, 5 the generic serial module's default, 6 services.
inline constexpr std::uint32_t CAN_VEXA_CH_DIRECT = 0;
inline constexpr std::uint32_t CAN_VEXA_CH_SERIAL = 5;
inline constexpr std::uint32_t CAN_VEXA_CH_SERVICE = 6;

// --- direct commands ------------------------------------------------------

enum can_vexa_command : std::uint32_t {
    CAN_VEXA_CMD_TX_SLEEP = 24,
    CAN_VEXA_CMD_TX_WAKEUP = 25,
    CAN_VEXA_CMD_RM_SLEEP = 27,
    CAN_VEXA_CMD_RM_WAKEUP = 28,
    CAN_VEXA_CMD_RX_SLEEP = 31,
    CAN_VEXA_CMD_RX_WAKEUP = 32,
    CAN_VEXA_CMD_RQTX_SLEEP = 34,
    CAN_VEXA_CMD_RQTX_WAKEUP = 35,
    CAN_VEXA_CMD_ALL_SLEEP = 36,
    CAN_VEXA_CMD_ALL_WAKEUP = 37,
    CAN_VEXA_CMD_CHANNEL_SET_38 = 38,
    CAN_VEXA_CMD_CHANNEL_SET_39 = 39,
    CAN_VEXA_CMD_TX_TRIGGER = 45,
    CAN_VEXA_CMD_BUSOFF_GO = 46,
    CAN_VEXA_CMD_BUSOFF_RETURN = 47,
    CAN_VEXA_CMD_TX_DATA = 58,
    CAN_VEXA_CMD_RM_DATA = 59,
    CAN_VEXA_CMD_CHANNEL_SETUP = 60,
    CAN_VEXA_CMD_RQTX_TRIGGER = 63,
    CAN_VEXA_CMD_RQRX_SLEEP = 65,
    CAN_VEXA_CMD_RQRX_WAKEUP = 66,
    CAN_VEXA_CMD_START = 67,
    CAN_VEXA_CMD_BUSOFF_SINT = 68,
    CAN_VEXA_CMD_CHANNEL_START = 80,
    CAN_VEXA_CMD_TX_SEND = 83,
    CAN_VEXA_CMD_SINT_REQUEST = 84,
    CAN_VEXA_CMD_MSG_SETTING = 85,
    CAN_VEXA_CMD_TX_SEND_ID = 86,
    CAN_VEXA_CMD_ALIVE_PERIOD = 88,
    CAN_VEXA_CMD_SER_FIFO_START = 96,
    CAN_VEXA_CMD_SER_CONFIG = 97,
    CAN_VEXA_CMD_SER_TX_DATA = 98,
    CAN_VEXA_CMD_SER_EVENT_ENABLE = 99,
    CAN_VEXA_CMD_SER_DISABLE = 100,
    CAN_VEXA_CMD_SER_ENABLE = 101,
    CAN_VEXA_CMD_SER_FIFO_RESET = 103,
    CAN_VEXA_CMD_SER_EVENT_DISABLE = 104,
};

// --- registered functions ---------------------------------------------------

enum can_vexa_function : std::uint32_t {
    CAN_VEXA_FN_MEM_READ = 18,
    CAN_VEXA_FN_MEM_WRITE = 21,
    CAN_VEXA_FN_TX_REGISTER = 23,
    CAN_VEXA_FN_RM_REGISTER = 26,
    CAN_VEXA_FN_RX_REGISTER = 30,
    CAN_VEXA_FN_RQTX_REGISTER = 33,
    CAN_VEXA_FN_SPECIAL_SERVICE = 42,
    CAN_VEXA_FN_PROCESSED = 43,
    CAN_VEXA_FN_RQRX_REGISTER = 61,
    CAN_VEXA_FN_RQRX_PROCESSED = 62,
    CAN_VEXA_FN_SERVICE = 87,
    CAN_VEXA_FN_SER_STATUS = 102,
};
inline constexpr std::uint32_t CAN_VEXA_PROCESSED_REPLY_WORDS = 4;
inline constexpr std::uint32_t CAN_VEXA_SERVICE_REPLY_WORDS = 32;
inline constexpr std::uint32_t CAN_VEXA_SPECIAL_REPLY_WORDS = 3;
inline constexpr std::uint32_t CAN_VEXA_SER_STATUS_REPLY_WORDS = 3;

// Inform flags of a message registration.
inline constexpr std::uint32_t CAN_VEXA_INFORM_DATA = 0x01;
inline constexpr std::uint32_t CAN_VEXA_INFORM_ID = 0x02;
inline constexpr std::uint32_t CAN_VEXA_INFORM_TIME = 0x04;
inline constexpr std::uint32_t CAN_VEXA_INFORM_DELAY = 0x10;

// Module sub-interrupts: 0 to 14 the application's, 15 the buffer warning,
// 16 + 4c + k serial channel c's event k (0 line status, 1 receive,
// 2 transmit, 3 modem status).
inline constexpr std::uint32_t CAN_VEXA_SINT_BUFFER_WARNING = 15;
inline constexpr std::uint32_t can_vexa_serial_sint(std::uint32_t channel, std::uint32_t event) {
    return 16u + 4u * channel + event;
}

// --- contract symbols -------------------------------------------------------

// The module's tick in seconds; 0 until can_vexa_init sets it.
extern double can_vexa_timerticks;
inline constexpr double CAN_VEXA_TIMERTICKS = 3.3333333333333335e-07;
// Data words of a DLC 0 to 8 (two bytes a word, the first in the lower 8 bits).
extern const std::uint32_t can_len_arr[9];
// Per slot: the module's seven master-slave channels (null while not set up).
extern zumcom_channels can_vexa_task_list[16];
// Per slot: the module's two serial FIFO channels (null while not set up).
struct ser_vexa_fifo_header_t;
extern ser_vexa_fifo_header_t** ser_vexa_fifo_list[16];

// --- conversions ---------------------------------------------------------------

// A time in seconds as the module's count: t / ticks with the quotient
// formed in single precision, truncated to a signed 32-bit integer; out[0]
// the lower, out[1] the upper 16 bits.
void can_vexa_time_to_count(double seconds, std::uint16_t out[2]);
// A time stamp from the module in seconds: (upper part * 2^31 + lower 32 bits) * ticks.
double can_vexa_stamp_seconds(std::uint32_t lower32, std::uint32_t upper_part);
// Words of a message's data record (and of its receive queue entries).
std::uint32_t can_vexa_record_words(std::uint32_t inform_flags);

// The firmware version word: bits 15-11 major, 10-7 minor, 6-3 sub number,
// (word AND 6) the kind (2 beta, 4 alpha, 0 or 6 release), bit 0 the
// maker's own firmware; 0 means no firmware.
struct can_vexa_fw_version {
    std::uint32_t major, minor, sub;
    char kind; // 'b', 'a' or 0 for a release
    bool makers_own;
};
can_vexa_fw_version can_vexa_fw_version_decode(std::uint16_t word);

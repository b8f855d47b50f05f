// The controller board's CAN driver, its base: the start of the CAN slave's
// firmware from its flash with the 0xABCD hand-shake, the firmware's
// version-control entries and version check, the master-slave channels to
// the slave (7 channels over its dual-port memory at 0x10600000, 16-bit words
// reached directly), the channel's set-up at a computed oscillator clock and
// bit timing, the channel commands, the slave's time counter and the error
// handler that turns every driver code into its message (submodule 10).
#pragma once

#include <cstdint>

#include "zumcom.h"

// The channel record; the driver has one, zubremic_canCh.
struct zubremic_canChannel {
    std::int32_t index; // -1: every message and service gets a new command-table entry
    std::uint32_t fifo;
    std::uint32_t btr0;
    std::uint32_t btr1;
    std::uint32_t frequency; // the oscillator clock the synthesizer gives, Hz
    std::uint32_t mb15_format;
    std::uint32_t busoff_subinterrupt;
};

struct zuList;
struct zubremic_canService;

// Message kinds.
inline constexpr std::uint32_t ZUBREMIC_CAN_TX = 16, ZUBREMIC_CAN_RX = 17, ZUBREMIC_CAN_RM = 18,
                               ZUBREMIC_CAN_RQTX = 19, ZUBREMIC_CAN_RQRX = 20;
// Inform bits: what the slave reports of a message.
inline constexpr std::uint32_t ZUBREMIC_CAN_INF_DATA = 0x01, ZUBREMIC_CAN_INF_ID = 0x02,
                               ZUBREMIC_CAN_INF_EXTRA = 0x04, ZUBREMIC_CAN_INF_TIME = 0x08,
                               ZUBREMIC_CAN_INF_DELAY = 0x20;
inline constexpr std::uint32_t ZUBREMIC_CAN_NO_ZUMCR = 0xFFFFFFFFu;

// A message record (registered message or ring-buffer client).
struct zubremic_canMsg {
    double timestamp;
    float deltatime;
    float delaytime;
    int processed;
    std::uint32_t datalen;
    std::uint32_t data[8];
    std::uint32_t identifier;
    std::uint32_t format;
    std::uint32_t queue;
    int index;
    std::uint32_t msg_no;
    std::uint32_t type;
    std::uint32_t inform;
    std::uint32_t timecount;
    std::uint32_t wrapcount;
    std::uint32_t error;
    std::uint32_t isTxqueued;
    zuList* msgQueue;
    zubremic_canChannel* canChannel;
    zubremic_canService* msgService;
    std::uint32_t zumcr_buffer;
    zubremic_canMsg** clientMsgs;
    std::uint32_t no_of_clients;
    std::uint32_t clientNumber;
    zubremic_canMsg* rootMsg;
};

// A service or processed-request record (channel 6).
struct zubremic_canService {
    std::uint32_t busstatus, stdmask, extmask, msg_mask15, tx_ok, rx_ok, crc_err, ack_err, form_err,
        stuffbit_err, bit1_err, bit0_err, rx_lost, data_lost, version, mailbox_err, data0, data1;
    std::uint16_t txqueue_overflowcnt_std, txqueue_overflowcnt_ext;
    std::uint32_t queue;
    std::uint32_t type;
    int index;
};

// User handler of the slave's sub-interrupts: (board index, sub-interrupt).
using zubremic_can_subint_handler_type = void (*)(int board, int subint);

extern std::uint32_t zubremic_can_init;
extern zubremic_canChannel* zubremic_canCh;
extern zumcom_channels zubremic_can_task_list;
extern double zubremic_can_timerticks;
extern std::uint32_t zubremic_can_firmware_version;
extern std::uint32_t zubremic_can_msg_no, zubremic_can_rm_msg_no;
extern std::uint32_t* zubremic_can_rm_id_list;
extern std::uint32_t zubremic_can_glob_mask, zubremic_can_glob_id, zubremic_can_glob_no;
extern int zubremic_can_subints[16];
extern std::uint32_t zubremic_can_max_idx[7];
extern zubremic_canMsg** zubremic_can_msg_map[7];
extern zubremic_can_subint_handler_type zubremic_can_subint_handler;
extern const std::uint32_t zubremic_can_len_arr[12];

inline constexpr std::uint32_t ZUBREMIC_CAN_DPM = 0x10600000;
inline constexpr std::uint32_t ZUBREMIC_CAN_CHANNELS = 7;
inline constexpr std::uint32_t ZUBREMIC_CAN_RING_WORDS = 256;

void zubremic_can_channel_init(std::uint32_t baudrate, std::uint32_t start_option,
                               std::uint32_t mb15_format, std::int32_t busoff_subint);
void zubremic_can_channel_init_advanced(std::uint32_t frequency, std::uint32_t btr0,
                                        std::uint32_t btr1, std::uint32_t start_option,
                                        std::uint32_t mb15_format, std::int32_t busoff_subint);
void zubremic_can_communication_init(std::uint32_t start_option);
int zubremic_can_baudrate_calculate_inv(std::uint32_t baudrate, std::uint32_t* btr0_out,
                                        std::uint32_t* btr1_out, std::uint32_t* frequency_out);
std::uint32_t zubremic_can_calculate_baudrate(std::uint32_t btr0, std::uint32_t btr1,
                                              std::uint32_t frequency);
int zubremic_can_check_version(std::uint32_t version);
// info: {version word, user major, user minor, user sub}.
void zubremic_can_print_version(const std::uint32_t* info);
int zubremic_can_check_format(std::uint32_t format);

void zubremic_can_channel_start(std::uint32_t mode);
int zubremic_can_channel_all_sleep();
int zubremic_can_channel_all_wakeup();
int zubremic_can_channel_BOff_go();
int zubremic_can_channel_BOff_return();
int zubremic_can_channel_set(std::uint32_t code, std::uint32_t value);

void zubremic_can_timecount_set(double seconds);
std::uint32_t zubremic_can_time2count(double seconds);
double zubremic_can_time_convert(std::uint32_t count, std::uint32_t wraps);

// What the error handler posts for a code: the message number, the text
// after the function's name and whether the program ends.
struct ZubremicCanErrorText {
    int number;
    const char* text;
    bool ends;
};
ZubremicCanErrorText zubremic_can_error_text(int code);
// Posts the code's message under the function's name; every code but 0 and
// 153 to 155 ends the program.
void zubremic_can_error_handler(int code, const char* function_name);

// ---- messages: registration and transmission (zubremic_can_msg.cpp)
zubremic_canMsg* zubremic_can_msg_tx_register(int queue, int identifier, int format, int inform,
                                              int subint, double start_time, double repetition_time,
                                              double timeout);
zubremic_canMsg* zubremic_can_msg_rm_register(int queue, int identifier, int format, int inform,
                                              int subint);
zubremic_canMsg* zubremic_can_msg_rx_register(int queue, int identifier, int format, int inform,
                                              int subint);
zubremic_canMsg* zubremic_can_msg_rqtx_register(int queue, int identifier, int format, int inform,
                                                int subint, double start_time,
                                                double repetition_time, double timeout);
zubremic_canMsg* zubremic_can_msg_rqrx_register(zubremic_canMsg* rqtx_msg, int inform, int subint);
int zubremic_can_check_subint(int subint);
int zubremic_can_check_timing(std::uint32_t type, float* timeout, float start, float repetition);
int zubremic_can_check_ident(zubremic_canMsg* msg);
int zubremic_can_check_txrm_id(zubremic_canMsg* msg);
int zubremic_can_check_all_id();
int zubremic_can_register(zubremic_canMsg* msg, int* index_inout, std::uint32_t slave_function,
                          std::uint32_t data_out_count, std::uint32_t param_count,
                          const std::uint32_t* params);
// Report words of a message's inform bits.
std::uint32_t zubremic_can_report_length(std::uint32_t inform);
// Entries the message map of a queue holds (indices beyond are unmapped).
std::uint32_t zubremic_can_msg_map_size(std::uint32_t queue);

int zubremic_can_msg_write(zubremic_canMsg* msg, std::uint32_t length, const std::uint32_t* data);
int zubremic_can_msg_send(zubremic_canMsg* msg, std::uint32_t length, const std::uint32_t* data,
                          double delay);
int zubremic_can_msg_send_id(zubremic_canMsg* msg, std::uint32_t identifier, std::uint32_t length,
                             const std::uint32_t* data, double delay);
int zubremic_can_msg_send_id_queued(zubremic_canMsg* msg, std::uint32_t identifier,
                                    std::uint32_t length, const std::uint32_t* data);
int zubremic_can_msg_txqueue_init(zubremic_canMsg* msg, std::uint32_t mode, double delay);
int zubremic_can_msg_trigger(zubremic_canMsg* msg, double delay);
int zubremic_can_msg_sleep(zubremic_canMsg* msg);
int zubremic_can_msg_wakeup(zubremic_canMsg* msg);
int zubremic_can_msg_rqtx_activate(zubremic_canMsg* msg);
int zubremic_can_msg_set(zubremic_canMsg* msg, std::uint32_t what, void* value);
void zubremic_can_pack_block_8in16(const std::uint32_t* bytes, std::uint32_t* words,
                                   std::uint32_t word_count);

// ---- reception, interrupts and ring buffers (zubremic_can_rx.cpp)
int zubremic_can_msg_update_all(std::uint32_t queue);
void zubremic_can_msg_copy_all_to_mem();
int zubremic_can_msg_read(zubremic_canMsg* msg);
int zubremic_can_msg_read_from_mem(zubremic_canMsg* msg);
int zubremic_can_msg_queue_level(zubremic_canMsg* msg);
void zubremic_can_msg_clear(zubremic_canMsg* msg);
void zubremic_can_all_data_clear();
void zubremic_can_unpack_block_16in8(std::uint32_t* words, std::uint32_t* bytes,
                                     std::uint32_t length);
// The slave's interrupt (line 11), the buffer warning and sub-interrupts.
void zubremic_can_int_handler();
void zubremic_can_bufferwarn_handler();
void zubremic_can_callback_dummy_fcn(int board, int subint);
zubremic_can_subint_handler_type
zubremic_can_subint_handler_install(zubremic_can_subint_handler_type handler);
int zubremic_can_subint_get();
void zubremic_can_subint_acknowledge();
int zubremic_can_subint_request(std::uint32_t n);
// Ring-buffer clients.
int zubremic_can_zumcr_client_create(zubremic_canMsg* msg, int overrun_policy,
                                     std::uint32_t (*overrun_callback)(std::uint32_t, std::uint32_t,
                                                                       const void*),
                                     zubremic_canMsg** client_out);
int zubremic_can_msg_read_from_zumcr(zubremic_canMsg* record);
int zubremic_can_tx_msg_write_to_zumcr(zubremic_canMsg* source, std::uint32_t length,
                                       const std::uint32_t* data, zubremic_canMsg* target);
int zubremic_can_tx_msg_read_loopback(zubremic_canMsg* msg, std::uint32_t length,
                                      const std::uint32_t* data, zubremic_canMsg* target);

// ---- services, processed requests and slave memory (zubremic_can_svc.cpp)
zubremic_canService* zubremic_can_service_register(std::uint32_t type);
int zubremic_can_service_request(zubremic_canService* service);
int zubremic_can_service_read(zubremic_canService* service);
void zubremic_can_msg_processed_register(zubremic_canMsg* msg);
int zubremic_can_msg_processed_request(zubremic_canMsg* msg);
int zubremic_can_msg_processed_read(zubremic_canMsg* msg, double* time_out,
                                    std::uint32_t* processed_out);
void zubremic_can_mem_read_register(std::uint32_t queue, int* index_inout, std::uint32_t address,
                                    std::uint32_t count);
int zubremic_can_mem_read_request(std::uint32_t queue, int index);
int zubremic_can_mem_read(std::uint32_t queue, int index, std::uint32_t* words_out);
void zubremic_can_mem_write_register(std::uint32_t queue, int* index_inout, std::uint32_t address,
                                     std::uint32_t count);
int zubremic_can_mem_write(std::uint32_t queue, int index, const std::uint32_t* words);
int zubremic_can_error_read(std::uint32_t queue);

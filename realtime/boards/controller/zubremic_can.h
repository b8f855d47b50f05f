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

struct zubremic_canMsg; // a registered message (its registration is not built yet)
using zubremic_can_subint_handler_type = void (*)(std::uint32_t subint);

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

// The slave's interrupt (line 11) and the empty sub-interrupt handler.
// Placeholders until the driver's reception is built: the interrupt only
// clears its flag.
void zubremic_can_int_handler();
void zubremic_can_callback_dummy_fcn(std::uint32_t subint);

// The piggy-back serial driver: the two UART channels that the CAN
// piggy-back module's firmware runs. It opens and configures them, moves
// bytes through the module's serial FIFOs (ser_vexa_fifo.h), reads their
// line, modem and interrupt status through the firmware's status service or
// from its event words, enables and disables channels and their
// sub-interrupt events, and reports its errors (submodule 16). Channel
// records are those of the generic serial module (zuserChannel), so the
// unit's build of that module (zuser_cendra.h) hands the same records to
// applications.
#pragma once

#include <cstdint>

#include "can_vexa_init.h"
#include "zuser.h"

// The module UART's clock.
inline constexpr std::uint32_t SER_VEXA_UART_CLOCK = 3686400;
inline constexpr std::uint32_t SER_VEXA_SUBMODULE = 16;
// How long a status read waits for the firmware's answer, in seconds.
inline constexpr double SER_VEXA_STATUS_LIMIT = 1.0;

// Result codes beyond the master-slave ones.
enum ser_vexa_result {
    SER_VEXA_OK = 0,
    SER_VEXA_NOTHING = 5,
    SER_VEXA_NO_ACK = 7,
    SER_VEXA_SEM_RELEASE = 200,
    SER_VEXA_SEM_TAKE = 201,
    SER_VEXA_TX_PARTIAL = 202,
    SER_VEXA_EVENT_MASK = 203,
    SER_VEXA_FIFO_ERR_1 = 250,
    SER_VEXA_FIFO_ERR_2 = 251,
    SER_VEXA_FIFO_ERR_3 = 252,
    SER_VEXA_FIFO_ERR_OTHER = 253,
};

// Per channel and slot (stored as [channel][slot]): the channel's record.
extern zuserChannel* ser_vexa_channel_ptr[2][16];
// Per slot and channel: 0 enabled, 1 disabled.
extern std::uint32_t ser_vexa_channel_status[16][2];
// Per slot and channel: the event words last accepted (initially 0xFF00),
// and 1 while a new event's status byte is held.
extern std::uint32_t ser_vexa_subint_lsr_reg[16][2];
extern std::uint32_t ser_vexa_subint_msr_reg[16][2];
extern std::uint32_t ser_vexa_subint_lsr_status[16][2];
extern std::uint32_t ser_vexa_subint_msr_status[16][2];

zuserChannel* ser_vexa_init(std::uint32_t A, std::uint32_t channel, std::uint32_t queue);
int ser_vexa_init_internal(std::uint32_t A, std::uint32_t channel, std::uint32_t fifo_size);
zuserChannel* zuser_vexa_serial_init(std::uint32_t A, std::uint32_t channel);
void zuser_vexa_dummy_fcn(zuserChannel* ch, int event);

void ser_vexa_config(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                     std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                     std::uint32_t uart_trigger_level, std::int32_t user_trigger_level);
int ser_vexa_config_internal(zuserChannel* ch, std::uint32_t fifo_mode, std::uint32_t baudrate,
                             std::uint32_t databits, std::uint32_t stopbits, std::uint32_t parity,
                             std::uint32_t uart_trigger_level, std::int32_t user_trigger_level);

int ser_vexa_transmit(zuserChannel* ch, std::uint32_t n, const std::uint8_t* bytes,
                      std::uint32_t* written);
int ser_vexa_transmit_internal(zuserChannel* ch, std::uint32_t n, const std::uint8_t* bytes,
                               std::uint32_t* written);
int ser_vexa_transmit_fast(zuserChannel* ch, std::uint32_t n, const std::uint8_t* bytes);
int ser_vexa_receive(zuserChannel* ch, std::uint32_t n, std::uint8_t* bytes, std::uint32_t* count);
int ser_vexa_receive_term(zuserChannel* ch, std::uint32_t n, std::uint8_t* bytes,
                          std::uint32_t* count, std::uint32_t term);
int ser_vexa_receive_fast(zuserChannel* ch, std::uint32_t n, std::uint8_t* bytes);
std::uint32_t ser_vexa_transmit_fifo_level(zuserChannel* ch);
std::uint32_t ser_vexa_receive_fifo_level(zuserChannel* ch);

int ser_vexa_enable(zuserChannel* ch);
int ser_vexa_disable(zuserChannel* ch);
int ser_vexa_fifo_reset(zuserChannel* ch);
int ser_vexa_error_read(zuserChannel* ch);

zuserService* ser_vexa_service_register(zuserChannel* ch, std::uint32_t type);
int ser_vexa_service_register_internal(zuserChannel* ch, std::uint32_t type);
int ser_vexa_service_request(zuserService* svc);
int ser_vexa_service_read(zuserService* svc);
// Requests the status service and reads its answer, for at most
// SER_VEXA_STATUS_LIMIT seconds: 0 (or 6), the request's code, or 7.
int ser_vexa_status_fetch(zuserService* svc);
int ser_vexa_status_read(zuserChannel* ch, std::uint32_t mask);
int ser_vexa_status_read_fast(zuserChannel* ch, std::uint32_t mask);

int ser_vexa_subint_enable(zuserChannel* ch, std::uint32_t mask);
int ser_vexa_subint_disable(zuserChannel* ch, std::uint32_t mask);

// Posts "<function_name>(<slot>,..) <text>" (submodule 16) and ends the
// program with exit code 1; code 0 returns at once.
void ser_vexa_error_handler(int slot, int code, const char* function_name);
// Info message of the driver (submodule 16) when bit 0 of zucendra_debug is set.
void ser_vexa_debug_info(std::uint32_t slot, int number, const char* text);

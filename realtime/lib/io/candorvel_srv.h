// Status of the HIL board's CAN slave: per-channel services (bus status,
// acceptance masks, frame and error counters, firmware version), the
// processed-service of a message (whether and when the slave last handled
// it), the slave's error word of a master-slave channel, and reads and
// writes of the slave's data memory. Services and processed-services are
// entries of master-slave channel 6; memory accesses go on a channel the
// caller chooses (a queue of their own: collecting a message queue drops
// other entries' replies). Registrations end the program on failure;
// requests and reads return the channel's result codes.
#pragma once

#include <cstdint>

#include "candorvel.h"

// Service item bits (the service's type); bit 23 selects the short kind.
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_BUSSTATUS = 1u << 0;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_STDMASK = 1u << 1;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_EXTMASK = 1u << 2;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_MSG_MASK15 = 1u << 3;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_TX_OK = 1u << 4;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_RX_OK = 1u << 5;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_CRC_ERR = 1u << 6;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_ACK_ERR = 1u << 7;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_FORM_ERR = 1u << 12;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_STUFFBIT_ERR = 1u << 13;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_BIT1_ERR = 1u << 14;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_BIT0_ERR = 1u << 15;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_RX_LOST = 1u << 16;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_DATA_LOST = 1u << 17;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_VERSION = 1u << 18;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_MAILBOX_ERR = 1u << 19;
inline constexpr std::uint32_t ZUDORVEL_CAN_SRV_SHORT = 0x800000u;

zudorvel_canService* zudorvel_can_service_register(zudorvel_canChannel* channel,
                                                   std::uint32_t type);
int zudorvel_can_service_request(zudorvel_canService* service);
int zudorvel_can_service_read(zudorvel_canService* service);
// Decodes the reply words of a service into its record (step of the read).
void zudorvel_can_service_decode(zudorvel_canService* service, const std::uint32_t* words);

void zudorvel_can_msg_proc_register(zudorvel_canMsg* message);
int zudorvel_can_msg_proc_request(zudorvel_canMsg* message);
int zudorvel_can_msg_processed_read(zudorvel_canMsg* message, double* time_out,
                                    std::uint32_t* processed_out);

int zudorvel_can_error_read(std::uint32_t base, std::uint32_t channel);

void zudorvel_can_mem_read_register(std::uint32_t base, std::uint32_t queue,
                                    std::int32_t* index_inout, std::uint32_t address,
                                    std::uint32_t count);
void zudorvel_can_mem_write_register(std::uint32_t base, std::uint32_t queue,
                                     std::int32_t* index_inout, std::uint32_t address,
                                     std::uint32_t count);
int zudorvel_can_mem_read_request(std::uint32_t base, std::uint32_t queue, std::uint32_t index);
int zudorvel_can_mem_read(std::uint32_t base, std::uint32_t queue, std::uint32_t index,
                          std::uint32_t* buffer);
int zudorvel_can_mem_write(std::uint32_t base, std::uint32_t queue, std::uint32_t index,
                           const std::uint32_t* words);

// ECU function-interface protocol, channel set-up and supervision: through a
// channel of the ECU interface board (zuesquin) the processor board finds the
// ECU-side unit ("TOLMAR") with a keyword handshake, sends it commands through
// a mailbox word with acknowledge, watches its error word, and registers the
// unit's versions in the version tree. Every dual-port access is a big-endian
// packed 16-bit word of the channel's window.
//
// Built: set-up, command handshake, supervision (with the injection and PWM
// status getters it refreshes), version query, registration and the exit
// clean-up. The engine functions and the other exchange blocks are not built.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t ZUTOLMAR_CMD_VERSION = 0x10;

// Dual-port word offsets of the protocol.
inline constexpr std::uint32_t ZUTOLMAR_ECU_KEYWORD_WORD = 0x00;
inline constexpr std::uint32_t ZUTOLMAR_HOST_KEYWORD_WORD = 0x10;
inline constexpr std::uint32_t ZUTOLMAR_ERROR_WORD = 0x20;
inline constexpr std::uint32_t ZUTOLMAR_ERROR_ACK_WORD = 0x21;
inline constexpr std::uint32_t ZUTOLMAR_HOST_MODE_WORD = 0x22;
inline constexpr std::uint32_t ZUTOLMAR_CMD_WORD = 0x28;
inline constexpr std::uint32_t ZUTOLMAR_CMD_ACK_WORD = 0x29;
inline constexpr std::uint32_t ZUTOLMAR_VERSION_REQUEST_WORD = 0x80;
inline constexpr std::uint32_t ZUTOLMAR_VERSION_RECORD_WORD = 0x81;
inline constexpr std::uint32_t ZUTOLMAR_VERSION_WORDS = 29;
// Exchange blocks the supervision reads (WrD, RdD, first and second buffer).
inline constexpr std::uint32_t ZUTOLMAR_INJ_STATUS_BLOCK = 0x1380;
inline constexpr std::uint32_t ZUTOLMAR_PWM_STATUS_BLOCK = 0x1418;

struct zutolmar_version_type {
    std::uint8_t mar, mir, mai, spb;
    std::uint16_t spn, plv;
};

struct zutolmar_handle_type {
    std::uint32_t ModuleAddr;
    std::uint16_t ModuleNumberIdx;
    std::uint32_t ChannelNo;
    std::uint16_t EngineSensorMode;
    std::uint16_t TOLMARInitFlag;
    std::uint16_t CrankInitFlag, CamInitFlag, InjModuleInitFlag, InjChnlInitFlag,
        InterruptInitFlag, ADCInitFlag, PWMInitFlag;
    double CurrentCtrlFreq;
    double EngineOffset;
    std::uint16_t CamCrankModule;
    std::uint16_t StartStopStatus;
    std::uint16_t EngParGetNoDataCnt, ADCGetNoDataCnt;
    std::uint16_t InjectionEnable, PWMEnable, RealTimeModeEnable;
    std::uint16_t InjModule[3];
    std::uint16_t IOModule;
    std::uint32_t InjStatus;
    std::uint32_t PWMErrorFlags;
    std::uint16_t PWMNoLoad;
    zutolmar_version_type VersionInfo;
};

extern zutolmar_handle_type zutolmarhandle[2][16];
extern std::uint16_t zutolmar_init_flag[16][2];

void zutolmar_init(zutolmar_handle_type* handle, std::uint32_t board_address, std::uint32_t channel);
std::uint16_t zutolmar_cmd_send(zutolmar_handle_type* handle, std::uint16_t command);
void zutolmar_background(zutolmar_handle_type* handle);
void zutolmar_version_get(zutolmar_handle_type* handle);
void zutolmar_vcm_register();
void zutolmar_keyword_clear();
void zutolmar_ecu_vexa_init();
std::uint16_t zutolmar_inj_status_get(zutolmar_handle_type* handle, std::uint32_t* status);
std::uint16_t zutolmar_pwm_status_get(zutolmar_handle_type* handle, std::uint32_t* error_flags,
                                      std::uint16_t* no_load);

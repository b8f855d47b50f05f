// ECU function-interface protocol, channel set-up and supervision: through a
// channel of the ECU interface board (zuesquin) the processor board finds the
// ECU-side unit ("TOLMAR") with a keyword handshake, sends it commands through
// a mailbox word with acknowledge, watches its error word, and registers the
// unit's versions in the version tree. Every dual-port access is a big-endian
// packed 16-bit word of the channel's window.
//
// With a channel set up, the engine functions configure the unit's features
// by init commands with parameter blocks (crankshaft, camshaft, injection
// modules and channels, angle interrupts, ADC, PWM), start and stop it, and
// exchange data through double-buffered blocks with write and read counters:
// injection patterns, PWM duties and the enable words go to the unit; engine
// parameters, crank/cam status, injection temperatures and status, PWM
// status and ADC values come back.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t ZUTOLMAR_CMD_VERSION = 0x10;
inline constexpr std::uint16_t ZUTOLMAR_CMD_CRANK_INIT = 0x30;
inline constexpr std::uint16_t ZUTOLMAR_CMD_CAM_INIT = 0x40;
inline constexpr std::uint16_t ZUTOLMAR_CMD_INJ_MODULE_INIT = 0x50;
inline constexpr std::uint16_t ZUTOLMAR_CMD_INJ_CHNL_INIT = 0x55;
inline constexpr std::uint16_t ZUTOLMAR_CMD_PWM_INIT = 0x70;
inline constexpr std::uint16_t ZUTOLMAR_CMD_ADC_ENABLE = 0x80;
inline constexpr std::uint16_t ZUTOLMAR_CMD_START = 0x100;
inline constexpr std::uint16_t ZUTOLMAR_CMD_STOP = 0x110;
inline constexpr std::uint16_t ZUTOLMAR_CMD_INTERRUPT_INIT = 0x120;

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
// First words of the command parameter blocks.
inline constexpr std::uint32_t ZUTOLMAR_CRANK_BLOCK = 0x100;
inline constexpr std::uint32_t ZUTOLMAR_CAM_BLOCK = 0x110;
inline constexpr std::uint32_t ZUTOLMAR_INJ_MODULE_BLOCK = 0x180;
inline constexpr std::uint32_t ZUTOLMAR_INJ_CHNL_BLOCK = 0x190;
inline constexpr std::uint32_t ZUTOLMAR_INTERRUPT_BLOCK = 0x1A0;
inline constexpr std::uint32_t ZUTOLMAR_PWM_BLOCK = 0x1C0;
inline constexpr std::uint32_t ZUTOLMAR_REALTIME_MODE_WORD = 0x200;
// Exchange blocks: the write counter WrD (the read counter RdD follows it)
// and the first and second buffer; the producer's parity of WrD selects one.
inline constexpr std::uint32_t ZUTOLMAR_ENGINE_ANGLE_WORD = 0x1000;
inline constexpr std::uint32_t ZUTOLMAR_ENGINE_BLOCK = 0x1004;
inline constexpr std::uint32_t ZUTOLMAR_ENGINE_BUF1 = 0x1008, ZUTOLMAR_ENGINE_BUF2 = 0x1010;
inline constexpr std::uint32_t ZUTOLMAR_CRANK_CAM_BLOCK = 0x1018;
inline constexpr std::uint32_t ZUTOLMAR_CRANK_CAM_BUF1 = 0x1020, ZUTOLMAR_CRANK_CAM_BUF2 = 0x1028;
// Injection temperatures of module m (1..3): block + 0x10 * (m - 1).
inline constexpr std::uint32_t ZUTOLMAR_INJ_TEMP_BLOCK = 0x1038;
inline constexpr std::uint32_t ZUTOLMAR_INJ_TEMP_BUF1 = 0x1040, ZUTOLMAR_INJ_TEMP_BUF2 = 0x1044;
// Injection pattern of channel c (1..12): block + 0x38 * c, RdD = WrD + 1.
inline constexpr std::uint32_t ZUTOLMAR_INJ_PATTERN_BLOCK = 0x1048;
inline constexpr std::uint32_t ZUTOLMAR_INJ_PATTERN_BUF1 = 0x1050,
                               ZUTOLMAR_INJ_PATTERN_BUF2 = 0x1068;
inline constexpr std::uint32_t ZUTOLMAR_INJ_STATUS_BLOCK = 0x1380;
inline constexpr std::uint32_t ZUTOLMAR_INJ_ENABLE_BLOCK = 0x1398;
inline constexpr std::uint32_t ZUTOLMAR_INJ_ENABLE_BUF1 = 0x13A0, ZUTOLMAR_INJ_ENABLE_BUF2 = 0x13A8;
// PWM duty cycle of channel c (1..12): block + 8 * (c - 1), RdD = WrD + 1.
inline constexpr std::uint32_t ZUTOLMAR_PWM_DUTY_BLOCK = 0x13B0;
inline constexpr std::uint32_t ZUTOLMAR_PWM_DUTY_BUF1 = 0x13B4, ZUTOLMAR_PWM_DUTY_BUF2 = 0x13B6;
inline constexpr std::uint32_t ZUTOLMAR_PWM_ENABLE_BLOCK = 0x1410;
inline constexpr std::uint32_t ZUTOLMAR_PWM_ENABLE_BUF1 = 0x1414, ZUTOLMAR_PWM_ENABLE_BUF2 = 0x1416;
inline constexpr std::uint32_t ZUTOLMAR_PWM_STATUS_BLOCK = 0x1418;
inline constexpr std::uint32_t ZUTOLMAR_ADC_BLOCK = 0x1420;
inline constexpr std::uint32_t ZUTOLMAR_ADC_BUF1 = 0x1424, ZUTOLMAR_ADC_BUF2 = 0x1430;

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
    std::uint16_t CrankInitFlag, CamInitFlag, InjModuleInitFlag, InjChnlInitFlag, InterruptInitFlag,
        ADCInitFlag, PWMInitFlag;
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

struct zutolmar_camshaft_type {
    std::uint16_t Pattern_Enable[4];
    std::uint16_t First_pulse_pin_level_state[4];
    double First_pulse_angle_width[4];
    std::uint16_t Sec_pulse_pin_level_state[4];
    double Sec_pulse_angle_width[4];
    double First_Sync_Angle[4];
};

struct zutolmar_interrupt_type {
    std::uint16_t IntNumber;
    double InterruptAngle[12];
    std::uint16_t Interrupt_6deg_enable;
};

struct zutolmar_inj_ign_pp_type {
    std::uint16_t PulseNumber;
    double Angle[12];
    double Duration[12]; // seconds
};

extern zutolmar_handle_type zutolmarhandle[2][16];
extern std::uint16_t zutolmar_init_flag[16][2];

void zutolmar_init(zutolmar_handle_type* handle, std::uint32_t board_address,
                   std::uint32_t channel);
std::uint16_t zutolmar_cmd_send(zutolmar_handle_type* handle, std::uint16_t command);
void zutolmar_background(zutolmar_handle_type* handle);
void zutolmar_version_get(zutolmar_handle_type* handle);
void zutolmar_vcm_register();
void zutolmar_keyword_clear();
void zutolmar_ecu_vexa_init();
std::uint16_t zutolmar_inj_status_get(zutolmar_handle_type* handle, std::uint32_t* status);
std::uint16_t zutolmar_pwm_status_get(zutolmar_handle_type* handle, std::uint32_t* error_flags,
                                      std::uint16_t* no_load);

// Init operations: 0 once the command was acknowledged; each runs once per
// channel (and per module, injection channel or PWM channel), a later call
// returns at once. Every fault ends the program after its message.
std::uint16_t zutolmar_crank_init(zutolmar_handle_type* handle, std::uint16_t sensor_type,
                                  std::uint16_t polarity, std::uint16_t wheel_type,
                                  std::uint16_t number_of_gaps, double tooth_pitch,
                                  double gap_width);
std::uint16_t zutolmar_cam_init(zutolmar_handle_type* handle, std::uint16_t sensor_type,
                                std::uint16_t polarity, std::uint16_t edge_sensitivity,
                                const zutolmar_camshaft_type* pattern, double tolerance_window);
std::uint16_t zutolmar_inj_module_init(zutolmar_handle_type* handle, std::uint16_t module,
                                       double upper_pickup_current, double lower_pickup_current,
                                       double upper_holding_current, double lower_holding_current,
                                       double current_control_frequency, double constant_voltage,
                                       double engine_offset);
std::uint16_t zutolmar_inj_chnl_init(zutolmar_handle_type* handle, std::uint16_t channel,
                                     double pickup_duration, double constant_voltage_duration,
                                     double angle_offset);
std::uint16_t zutolmar_interrupt_init(zutolmar_handle_type* handle,
                                      const zutolmar_interrupt_type* interrupts);
std::uint16_t zutolmar_adc_init(zutolmar_handle_type* handle);
std::uint16_t zutolmar_pwm_init(zutolmar_handle_type* handle, std::uint16_t pwm_channel,
                                double frequency);

// Run control; the enable and disable operations give 1 when the unit lags
// (the word was not written and the next call tries again).
std::uint16_t zutolmar_start(zutolmar_handle_type* handle);
std::uint16_t zutolmar_realtime_mode_enable(zutolmar_handle_type* handle);
std::uint16_t zutolmar_stop(zutolmar_handle_type* handle);
std::uint16_t zutolmar_inj_enable(zutolmar_handle_type* handle);
std::uint16_t zutolmar_inj_disable(zutolmar_handle_type* handle);
std::uint16_t zutolmar_pwm_enable(zutolmar_handle_type* handle);
std::uint16_t zutolmar_pwm_disable(zutolmar_handle_type* handle);

// Data exchange: 0, or 5 when a value was out of range and replaced (or an
// index outside its blocks left everything untouched).
std::uint16_t zutolmar_inj_set(zutolmar_handle_type* handle, std::uint16_t channel,
                               const zutolmar_inj_ign_pp_type* pattern);
std::uint16_t zutolmar_pwm_set(zutolmar_handle_type* handle, std::uint16_t channel,
                               double duty_cycle);
std::uint16_t zutolmar_adc_get(zutolmar_handle_type* handle, double* values, double* extra);
std::uint16_t zutolmar_engine_parameter_get(zutolmar_handle_type* handle, double* p_selected,
                                            std::uint16_t* p_word1, double* p_angle,
                                            double* p_word4, std::uint16_t* p_word5,
                                            std::uint16_t* p_word6, std::uint16_t index);
std::uint16_t zutolmar_crank_cam_status_get(zutolmar_handle_type* handle, std::uint16_t* s0,
                                            std::uint16_t* s1, std::uint16_t* s2);
std::uint16_t zutolmar_inj_temperature_get(zutolmar_handle_type* handle, std::uint16_t module,
                                           double* t1, double* t2);

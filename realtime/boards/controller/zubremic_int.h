// The controller board's board interface: the processor's interrupt status
// (the critical-section pair of the library), the board's hardware interrupt
// lines and their vectors, the time base and decrementer, timers A and B,
// and the clock variables every time-out of the board's library is computed
// from. The same source is also built alone as the static library
// `TmrBremic` for real-time applications.
#pragma once

#include <cstdint>

using ZUBREMIC_Int_Handler_Type = void (*)();

inline constexpr std::uint32_t ZUBREMIC_TMRA_CNT_REG = 0x10000000;
inline constexpr std::uint32_t ZUBREMIC_TMRA_PRD_REG = 0x10000004;
inline constexpr std::uint32_t ZUBREMIC_TMRB_CNT_REG = 0x10000008;
inline constexpr std::uint32_t ZUBREMIC_TMRB_CMP_REG = 0x1000000C;
inline constexpr std::uint32_t ZUBREMIC_TMR_CTRL_REG = 0x10000010;
inline constexpr std::uint32_t ZUBREMIC_INT_FLAG_REG = 0x10000020;
inline constexpr std::uint32_t ZUBREMIC_INT_MASK_REG = 0x10000024;
inline constexpr std::uint32_t ZUBREMIC_INT_NUMBER_REG = 0x10000028;
inline constexpr std::uint32_t ZUBREMIC_SLAVE_CTRL_REG = 0x10000040;
inline constexpr std::uint32_t ZUBREMIC_CAN_CLOCK_REG = 0x10000042;
inline constexpr std::uint32_t ZUBREMIC_TMRA_AUTOSTART_REG = 0x10000082;
inline constexpr std::uint32_t ZUBREMIC_IO_ADC_MUX_REG = 0x10000084;
inline constexpr std::uint32_t ZUBREMIC_IO_INC_RESET_REG = 0x10000086;
inline constexpr std::uint32_t ZUBREMIC_IO_INC_INDEX_REG = 0x10000088;
inline constexpr std::uint32_t ZUBREMIC_SLVDSP_DPM = 0x10400000;
inline constexpr std::uint32_t ZUBREMIC_SLVMC_DPM = 0x10600000;

// 0 the decrementer, 1 to 23 the interrupt lines; vectors go up to 22.
inline constexpr std::uint32_t ZUBREMIC_VECTOR_COUNT = 24;
inline constexpr std::uint32_t ZUBREMIC_MAX_VECTOR = 22;

// Vector and save tables of the interrupt entry, reached through the
// pointers the start-up sets.
extern ZUBREMIC_Int_Handler_Type VecTable[ZUBREMIC_VECTOR_COUNT];
extern std::uint32_t SaveRegTable[ZUBREMIC_VECTOR_COUNT];
extern ZUBREMIC_Int_Handler_Type* ptVecTable;
extern std::uint32_t* ptSaveRegTable;

extern std::uint32_t zubremic_interrupt_mask;
extern std::uint32_t ZUBREMIC_Dec_Int_Enable_Flag;
extern std::uint32_t zubremic_dec_period_reg;

extern double zubremic_bus_clck;
extern double zubremic_bus_prd;
extern double zubremic_tmra_frq;
extern double zubremic_tmra_prd;
extern double zubremic_decr_frq;
extern double zubremic_decr_prd;
extern double zubremic_tmrb_frq;
extern double zubremic_tmrb_prd;
extern double zubremic_timerB_sampling_period;
extern const double zubremic_tmrb_frq_mltply[8];

struct Int64 {
    std::uint32_t low;
    std::int32_t high;
};

std::uint32_t zubremic_get_interrupt_status();
// Can only enable: a saved 0 leaves interrupts as they are.
void zubremic_set_interrupt_status(std::uint32_t status);

void zubremic_enable_hardware_int(std::uint32_t n);
void zubremic_disable_hardware_int(std::uint32_t n);
ZUBREMIC_Int_Handler_Type zubremic_set_interrupt_vector(std::uint32_t n,
                                                        ZUBREMIC_Int_Handler_Type handler,
                                                        std::uint32_t save_word);
ZUBREMIC_Int_Handler_Type zubremic_get_interrupt_vector(std::uint32_t n);
void zubremic_reset_interrupt_flag(std::uint32_t n);
int zubremic_get_interrupt_flag(std::uint32_t n);

std::uint32_t zubremic_timebase_low_read();
Int64 zubremic_timebase_read();
double zubremic_timebase_fltread();
void zubremic_decrementer_set(std::uint32_t value);
void zubremic_decrementer_period_set(double period);
void zubremic_decrementer_read(double* out);

void zubremic_timerA_period_set(double period);
void zubremic_timerA_period_reload(double period);
void zubremic_timerA_read(double* out);
void zubremic_timerA_start();
void zubremic_timerA_stop();
void zubremic_timerA_autostart(std::uint16_t mode);

void zubremic_timerB_init(std::uint16_t prescaler);
void zubremic_timerB_compare_set(double delay);
void zubremic_timerB_compare_set_periodically(double period);
void zubremic_timerB_read(double* out);
void zubremic_timerB_start();
void zubremic_timerB_stop();

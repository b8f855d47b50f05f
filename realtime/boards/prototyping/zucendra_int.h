// The prototyping unit's board interface: the processor's interrupt status
// (the critical-section pair of the library), the 16 hardware interrupt
// lines of the unit's interrupt controller and their vectors, the
// system-management interrupt, the time base and decrementer, the unit's
// 32-bit timer, and the clock variables every time-out of the unit's library
// is computed from.
#pragma once

#include <cstdint>

using ZUCENDRA_Int_Handler_Type = void (*)();

inline constexpr std::uint32_t ZUCENDRA_TMR_CNT_LOW_REG = 0x03810006;
inline constexpr std::uint32_t ZUCENDRA_TMR_CNT_HIGH_REG = 0x0381000E;
inline constexpr std::uint32_t ZUCENDRA_TMR_CMP_LOW_REG = 0x03810016;
inline constexpr std::uint32_t ZUCENDRA_TMR_CMP_HIGH_REG = 0x0381001E;
inline constexpr std::uint32_t ZUCENDRA_TMR_CTRL_REG = 0x03810026;
inline constexpr std::uint32_t ZUCENDRA_INT_FLAG_REG = 0x03810406;
inline constexpr std::uint32_t ZUCENDRA_INT_MASK_REG = 0x0381040E;
inline constexpr std::uint32_t ZUCENDRA_INT_NUMBER_REG = 0x0381041E;
inline constexpr std::uint32_t ZUCENDRA_SMI_CTRL_REG = 0x03810426;
inline constexpr std::uint32_t ZUCENDRA_VECTOR_COUNT = 17; // 0 decrementer, 1 to 16 lines

// Vector and save tables of the interrupt entry, reached through the
// pointers the start-up sets; save words are 1 at load.
extern ZUCENDRA_Int_Handler_Type VecTable[ZUCENDRA_VECTOR_COUNT];
extern std::uint32_t SaveRegTable[ZUCENDRA_VECTOR_COUNT];
extern ZUCENDRA_Int_Handler_Type* ptVecTable;
extern std::uint32_t* ptSaveRegTable;
extern ZUCENDRA_Int_Handler_Type SmiTable[1];
extern std::uint32_t SmiSaveRegTable[1];
extern ZUCENDRA_Int_Handler_Type* ptSmiTable;
extern std::uint32_t* ptSmiSaveRegTable;

extern std::uint32_t zucendra_interrupt_mask;
extern std::uint32_t ZUCENDRA_Dec_Int_Enable_Flag;
extern std::uint32_t zucendra_dec_period_reg;

extern double zucendra_bus_clck;
extern double zucendra_bus_prd;
extern double zucendra_decr_frq;
extern double zucendra_decr_prd;
extern double zucendra_tmr_frq;
extern double zucendra_tmr_prd;
extern double zucendra_timer_sampling_period;
extern const double zucendra_tmr_frq_mltply[8];

extern std::uint32_t tic_start_count;
extern std::uint32_t tic_halt_count;
extern std::uint32_t tic_idle_count;

struct UInt64 {
    std::uint32_t low;
    std::uint32_t high;
};

std::uint32_t zucendra_get_interrupt_status();
// Can only enable: a saved 0 leaves interrupts as they are.
void zucendra_set_interrupt_status(std::uint32_t status);

int zucendra_enable_hardware_int(std::uint32_t n);
void zucendra_disable_hardware_int(std::uint32_t n);
ZUCENDRA_Int_Handler_Type zucendra_set_interrupt_vector(std::uint32_t n,
                                                        ZUCENDRA_Int_Handler_Type handler,
                                                        std::uint32_t save_word);
ZUCENDRA_Int_Handler_Type zucendra_get_interrupt_vector(std::uint32_t n);
void zucendra_reset_interrupt_flag(std::uint32_t n);
std::uint32_t zucendra_get_interrupt_flag(std::uint32_t n);

void zucendra_enable_smi();
void zucendra_disable_smi();
ZUCENDRA_Int_Handler_Type zucendra_set_smi_vector(std::uint32_t n,
                                                  ZUCENDRA_Int_Handler_Type handler,
                                                  std::uint32_t save_word);
ZUCENDRA_Int_Handler_Type zucendra_get_smi_vector();
std::uint32_t zucendra_get_smi_number();

std::uint32_t zucendra_timebase_low_read();
UInt64 zucendra_timebase_read();
double zucendra_timebase_fltread();
void zucendra_decrementer_set(std::uint32_t value);
void zucendra_decrementer_period_set(double period);
void zucendra_decrementer_read(double* out);

void zucendra_timer_init(std::uint16_t prescaler);
void zucendra_timer_compare_set(double delay);
void zucendra_timer_read(double* out);
void zucendra_timer_start();
void zucendra_timer_stop();

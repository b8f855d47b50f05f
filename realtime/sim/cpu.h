// The board's PowerPC as far as board code sees it, and the simulator's
// virtual clock and poll point.
//
// Modelled: the machine state register with its external-interrupt bit,
// special registers by number (time base and decrementer live on the virtual
// clock, HID1 carries the PLL setting that matches the configured clocks), a
// register file for exception dumps and stack checks, and interrupt delivery
// through the vector entries the board program installs. Left out: caches,
// the MMU, instruction execution; vector entries are C++ functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "boardstop.h"

namespace bsim {

inline constexpr std::uint32_t MSR_EE = 0x8000;
inline constexpr std::uint32_t MSR_FP = 0x2000;
inline constexpr std::uint32_t MSR_ME = 0x1000;
// HID0 bit that enables the machine-check input.
inline constexpr std::uint32_t HID0_EMCP = 0x80000000;

enum SprNumber : unsigned {
    SPR_XER = 1,
    SPR_LR = 8,
    SPR_CTR = 9,
    SPR_DSISR = 18,
    SPR_DAR = 19,
    SPR_DEC = 22,
    SPR_SRR0 = 26,
    SPR_SRR1 = 27,
    SPR_TBL_READ = 268,
    SPR_TBU_READ = 269,
    SPR_SPRG0 = 272,
    SPR_SPRG1 = 273,
    SPR_SPRG2 = 274,
    SPR_SPRG3 = 275,
    SPR_TBL_WRITE = 284,
    SPR_TBU_WRITE = 285,
    SPR_PVR = 287,
    SPR_MMCR0 = 952,
    SPR_PMC1 = 953,
    SPR_PMC2 = 954,
    SPR_PMC3 = 957,
    SPR_PMC4 = 958,
    SPR_HID0 = 1008,
    SPR_HID1 = 1009,
    SPR_IABR = 1010,
    SPR_L2CR = 1017,
    SPR_THRM1 = 1020,
    SPR_THRM2 = 1021,
    SPR_THRM3 = 1022,
};

// Processor clock multiplier per PLL configuration (HID1 bits 0 to 3) of the
// processor board's processor.
inline constexpr double kPllTable[16] = {0.0, 7.5, 7.0, 1.0, 0.0, 6.5, 0.0, 4.5,
                                         3.0, 5.5, 4.0, 5.0, 8.0, 6.0, 3.5, 0.0};

// What differs between the boards' processors as board code sees it: the
// PLL multipliers (so HID1 matches the configured clocks) and the PVR.
struct ProcessorModel {
    std::array<double, 16> pll_table;
    std::uint32_t pvr;
};
ProcessorModel alvor_processor();

struct RegisterFile {
    std::uint32_t gpr[32]; // r1 is the board program's stack pointer as start-up sets it
    double fpr[32];
    std::uint32_t cr;
    std::uint32_t fpscr;
};

struct ClockSettings {
    std::uint32_t bus_clock_hz = 66000000;
    std::uint32_t cpu_clock_hz = 396000000;
    bool paced = false;                  // follow real time (runner) or step (tests)
    std::uint64_t poll_step_cycles = 64; // bus cycles one poll point advances
    double time_limit_s = 0.0;           // virtual seconds after which the run stops; 0 = none
    // Paced: the CLOCK_MONOTONIC time (ns) the clock counts from, so that
    // the boards of a network share one time base; 0 = the reset.
    std::uint64_t epoch_ns = 0;
};

// Puts the processor into its reset state with the given clocks (the
// processor board's processor unless another model is given).
void cpu_reset(const ClockSettings& clocks);
void cpu_reset(const ClockSettings& clocks, const ProcessorModel& model);
// The PLL configuration whose multiplier gives the processor clock from the
// bus clock; 0 when none does (the start-up's clock check then stops).
std::uint32_t pll_config_for(const ClockSettings& clocks, const ProcessorModel& model);

RegisterFile& regs();
std::uint32_t mfmsr();
// Writing the MSR with EE set delivers what waited while interrupts were masked.
void mtmsr(std::uint32_t v);
std::uint32_t mfspr(unsigned n);
void mtspr(unsigned n, std::uint32_t v);
// The 16 segment registers (mtsr/mfsr): kept for the start-up that loads
// them; address translation is not modelled.
std::uint32_t mfsr(unsigned n);
void mtsr(unsigned n, std::uint32_t v);
std::uint32_t mftbl();
std::uint32_t mftbu();
void mttbl(std::uint32_t v);
void mttbu(std::uint32_t v);
std::uint32_t mfdec();
void mtdec(std::uint32_t v);

// Exception vector entries by vector offset (0x500 external, 0x900 decrementer, ...).
using VectorEntry = void (*)();
void set_vector_entry(std::uint32_t offset, VectorEntry entry);
VectorEntry get_vector_entry(std::uint32_t offset);

// Output level of the interrupt controller towards the processor.
void set_external_interrupt(bool asserted);
bool external_interrupt_asserted();
// Level of the system-management interrupt input (taken at vector 0x1400
// while MSR[EE] is set, after the decrementer and the external input).
void set_system_management_interrupt(bool asserted);
bool system_management_interrupt_asserted();
// Takes pending interrupts now if the MSR lets them in.
void deliver_interrupts();

// Virtual clock, in bus-clock cycles since reset; the time base ticks every
// four bus cycles.
std::uint64_t bus_cycles();
std::uint32_t bus_clock_hz();
void advance_clock(std::uint64_t cycles);

// The poll point: every loop of board code that waits on hardware, the host
// or time calls it. It advances the clock, runs the device models, delivers
// interrupts and lets the simulator end the program (by unwinding).
void poll();

// How a paced board behind real time moves its clock, one poll point at a
// time. The board catches up out of an allowance that grows at twice the real
// time that passes, whether the board's process ran meanwhile or not, up to a
// cap; each poll point takes at most max_step of it. So a board that needs
// little processor per board second keeps real time on average however small
// its share of a processor, it never jumps (its devices, bus and timers run
// between any two reads of the program), and over any stretch of real time
// its clock moves at most twice that stretch plus the cap: a board stopped
// for seconds does not race through them. All times are bus cycles.
class CatchUpPacer {
public:
    CatchUpPacer(std::uint64_t max_step, std::uint64_t cap) : max_step_(max_step), cap_(cap) {}
    // The clock value this poll point goes to, given real time, the clock and
    // the value the poll point would reach on its own (above the clock); the
    // allowance pays for the step beyond that.
    std::uint64_t next(std::uint64_t real, std::uint64_t now, std::uint64_t wanted);
    // A gate held the poll point below the planned value: what it did not
    // take goes back to the allowance.
    void held_back(std::uint64_t planned, std::uint64_t reached);

private:
    std::uint64_t max_step_;
    std::uint64_t cap_;
    std::uint64_t allowance_ = 0;
    std::uint64_t last_real_ = 0; // real time at the last poll point (0: the clock's epoch)
    std::uint64_t charged_ = 0;   // what the last poll point took of the allowance
};

// The pacer a paced board with these clocks uses: steps of at most 0.1 ms,
// an allowance of at most 40 ms.
CatchUpPacer paced_catch_up(const ClockSettings& clocks);

// Lets a device hold the clock back (a board in step with another): the
// poll point asks it before each advance with the clock and the value it is
// about to reach, and advances to the value returned (above now; the gate
// may wait for it).
using ClockGate = std::uint64_t (*)(std::uint64_t now, std::uint64_t wanted);
void set_clock_gate(ClockGate gate);
// Hook run by every poll point (the board directory's control block).
using PollHook = void (*)();
void set_poll_hook(PollHook hook);

// Test hook run after every read of the time base (mftbl, mftbu) and of a
// device register (hw_read*), with what was read: a test advances the clock
// or raises an interrupt there, between the two reads of a pair or in the
// middle of a loop over a device. The hook's own reads do not call it again.
enum class ReadKind { TimeBaseLower, TimeBaseUpper, Register };
using ReadHook = void (*)(ReadKind kind, std::uint32_t addr);
void set_read_hook(ReadHook hook);
// Called by the readers (addr: the register's address, 0 for the time base).
void after_read(ReadKind kind, std::uint32_t addr);

// Makes the next poll point end the program.
void request_stop(BoardStop::Reason reason, int status, const char* message);
// The same from a signal handler: only sets a flag that the poll point reads.
void request_stop_from_signal();

// Takes the exception at a vector now, as the processor does when an
// instruction traps: SRR0 gets srr0 (the address the exception reports), SRR1
// the MSR, external interrupts are masked while the entry runs and the MSR is
// restored afterwards (rfi). The entry may change SRR0/SRR1 and the register
// file. What raised it (a test, a device model) sets the cause registers
// (FPSCR, DAR, DSISR) first. Without an entry at the vector the run ends
// with reason Fault.
void raise_exception(std::uint32_t vector, std::uint32_t srr0);

// A device drives the machine-check input: the exception at 0x200 is taken
// (as raise_exception does) only while HID0_EMCP enables the input; false
// when the input is disabled and nothing happened.
bool raise_machine_check(std::uint32_t srr0);

// Thermal assist unit: the junction temperature in degrees Celsius that
// THRM1/THRM2 comparisons see (45 after reset). Writing THRM1 or THRM2 with
// the valid bit set completes the comparison at once: bit 0x40000000 (valid
// result) is set and bit 0x80000000 tells whether the temperature lies on
// the side of the threshold that bit 0x4 selects (set: below).
void set_junction_temperature(int celsius);

// Write record for tests: board code that writes a word too transient to
// poll (the boot state) also hands it here. The record is kept in the process
// and, for a published board, in the control block (README.md).
struct RecordedWrite {
    std::uint32_t addr;
    std::uint32_t value;
};
void record_write(std::uint32_t addr, std::uint32_t value);
const RecordedWrite* recorded_writes(std::size_t* count);

} // namespace bsim

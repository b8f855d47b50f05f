// Simulated peripheral bus of the processor board: the register blocks of the
// 16 slots at 0x11000000 + slot x 0x40 (16 words each, the identification
// word in word 15) and the memory windows of the boards that have one.
//
// A slot without a board reads 0xFFFFFFFF in every word, as an empty bus
// does. A board plugged into a slot answers its register block through
// BusBoard; its memory window (0x08000000 + slot x 0x800000) is a device of
// its own, attached by the board model.
//
// The board's 8259A-compatible interrupt controller sits in words 6
// (command) and 7 (data): the model follows the initialisation sequence
// (ICW1 to ICW4), the mask (OCW1), the end of interrupt (OCW2) and the
// register read selection (OCW3: request or in-service register), and keeps
// the vector base so that acknowledge() yields slot x 8 + line.
//
// Bus interrupt lines: an unmasked request of a board's controller that no
// input in service blocks drives the bus line the board routes it to (the
// controller's cascade word, ICW3, unless the board routes it otherwise),
// and bus line n is line 3 + n of the processor board's system controller,
// as an edge: a rising line sets the flag, a request withdrawn before its
// acknowledge drops it again, and a request still pending after an end of
// interrupt sets it once more. Reading the system controller's acknowledge
// register (0x1000000C) runs acknowledge_cycle.
#pragma once

#include <array>
#include <cstdint>

#include "hwaccess.h"

namespace bsim::kelb {

inline constexpr std::uint32_t kRegBase = 0x11000000;
inline constexpr std::uint32_t kRegSize = 0x400;
inline constexpr std::uint32_t kWindowBase = 0x08000000;
inline constexpr std::uint32_t kWindowSize = 0x00800000;

inline std::uint32_t register_base(std::uint32_t slot) {
    return kRegBase + slot * 0x40;
}
inline std::uint32_t window_base(std::uint32_t slot) {
    return kWindowBase + slot * kWindowSize;
}

// The 8259A-compatible controller of one board.
class Icu {
public:
    void command(std::uint8_t v);
    void data(std::uint8_t v);
    std::uint8_t read_command() const; // OCW3 selection: IRR or ISR
    std::uint8_t read_data() const { return mask_; }
    // A slave input goes active; returns true when it is unmasked.
    bool request(int line);
    // The level of a slave input as the board's device drives it: a rising
    // edge requests (edge-triggered mode); in level-triggered mode the
    // request follows the level. A falling level withdraws a request not
    // yet acknowledged.
    void set_input(int line, bool level);
    // True when the controller drives its interrupt output: an unmasked
    // request of higher priority than every input in service.
    bool output() const;
    // The acknowledge cycle: the highest-priority pending unmasked line
    // moves to in-service; returns vector base + line, or base + 7 when none
    // (the controller's spurious answer) with bit 0x80 set.
    std::uint32_t acknowledge();

    std::uint8_t mask() const { return mask_; }
    std::uint8_t vector_base() const { return base_; }
    std::uint8_t cascade() const { return cascade_; }
    bool pending() const { return (irr_ & static_cast<std::uint8_t>(~mask_)) != 0; }
    bool initialised() const { return step_ == 0 && icw1_ != 0; }
    bool level_triggered() const { return icw1_ & 0x08; }
    std::uint8_t in_service() const { return isr_; }

private:
    int step_ = 0; // 0 ready, 1..3 waiting for ICW2..ICW4
    std::uint8_t icw1_ = 0;
    std::uint8_t base_ = 0;
    std::uint8_t cascade_ = 0;
    std::uint8_t icw4_ = 0;
    std::uint8_t mask_ = 0xFF;
    std::uint8_t irr_ = 0;
    std::uint8_t isr_ = 0;
    std::uint8_t inputs_ = 0;
    bool read_isr_ = false;
};

// What a board answers in its register block (word 0 to 15).
class BusBoard {
public:
    virtual ~BusBoard() = default;
    virtual std::uint32_t id_word() = 0;
    virtual void id_written(std::uint32_t /*value*/) {}
    // Register words 0 to 14 of a board that answers them itself (the
    // serial interface board's windows and select word): true when handled.
    // Words 6 and 7 reach the controller only when these decline.
    virtual bool read_word(int /*n*/, std::uint32_t* /*value*/) { return false; }
    virtual bool write_word(int /*n*/, std::uint32_t /*value*/) { return false; }
    // Moves a board without a device of its own to the bus-cycle count.
    virtual void bus_advance(std::uint64_t /*bus_cycles*/) {}
    // The bus line (0 to 7) the controller's output drives; -1 for none.
    virtual int bus_line() { return icu_.initialised() ? (icu_.cascade() & 7) : -1; }
    Icu& icu() { return icu_; }
    std::uint32_t word(int n) const { return words_[n]; }
    void set_word(int n, std::uint32_t v) { words_[n] = v; }

private:
    friend class PeripheralBus;
    Icu icu_;
    std::array<std::uint32_t, 16> words_{};
};

class PeripheralBus final : public Device {
public:
    const char* name() const override { return "peripheral bus"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    // The bus acknowledge cycle as the processor board's acknowledge register
    // (0x1000000C) would run it: the controller of the lowest slot with a
    // pending unmasked request answers slot x 8 + line; with none pending,
    // 0x80 | 7 (the controllers' spurious answer). For the system
    // controller's model, which owns that register.
    std::uint32_t acknowledge_cycle();
    // A board's interrupt input goes active (an edge, as the CAN slave's
    // sub-interrupt pulse): the controller takes the request and the bus
    // lines follow.
    void request(std::uint32_t slot, int input);
    // The board stays owned by the caller (its window device keeps it).
    void plug(std::uint32_t slot, BusBoard* board) { slots_[slot] = board; }
    BusBoard* board(std::uint32_t slot) const { return slot < 16 ? slots_[slot] : nullptr; }
    // Recomputes the 8 bus lines after a controller changed; after an end of
    // interrupt (reassert) a line still driven raises its flag again.
    void update_lines(bool reassert = false);
    std::uint8_t lines() const { return lines_; }

private:
    std::array<BusBoard*, 16> slots_{};
    std::uint8_t lines_ = 0;
};

// Tells the running board's bus that a controller's requests changed (the
// board models call it after driving a controller input).
void icu_changed();

// The bus of the running board, attached at its first use.
PeripheralBus& peripheral_bus();

} // namespace bsim::kelb

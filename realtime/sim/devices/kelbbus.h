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
// Interrupts: a board's input request goes to its controller; while the
// controller has an unmasked request, the bus line the board was given (its
// line field, BusBoard::bus_line) raises the processor's interrupt line
// bus line + 3, and the system controller's acknowledge register runs the
// bus acknowledge cycle.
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
    bool read_isr_ = false;
};

// What a board answers in its register block (word 0 to 15).
class BusBoard {
public:
    virtual ~BusBoard() = default;
    virtual std::uint32_t id_word() = 0;
    virtual void id_written(std::uint32_t /*value*/) {}
    // The bus interrupt line (1 to 7) the board drives, 0 for none.
    virtual std::uint32_t bus_line() const { return 0; }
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

    // The bus acknowledge cycle as the processor board's acknowledge register
    // (0x1000000C) would run it: the controller of the lowest slot with a
    // pending unmasked request answers slot x 8 + line; with none pending,
    // 0x80 | 7 (the controllers' spurious answer). For the system
    // controller's model, which owns that register.
    std::uint32_t acknowledge_cycle();
    // A board's interrupt input goes active.
    void request(std::uint32_t slot, int input);
    // The board stays owned by the caller (its window device keeps it).
    void plug(std::uint32_t slot, BusBoard* board) { slots_[slot] = board; }
    BusBoard* board(std::uint32_t slot) const { return slot < 16 ? slots_[slot] : nullptr; }

private:
    // Raises the processor line of every board with a pending request.
    void update_lines();
    std::array<BusBoard*, 16> slots_{};
};

// The bus of the running board, attached at its first use.
PeripheralBus& peripheral_bus();

} // namespace bsim::kelb

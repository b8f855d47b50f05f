// Simulated serial interface board in a peripheral-bus slot: four
// 16550-compatible UART channels (1.8432 MHz clock) behind one register
// block, with an 8259A-compatible interrupt controller whose inputs 0 to 3
// are the channels' interrupt outputs.
//
// Register block (words of 0x11000000 + slot x 0x40): words 0 to 3 are the
// data windows of channels 1 to 4 (the low byte is the UART register chosen
// by the select word, the upper bits read as ones); word 13 (+0x34) the
// register select, 0 to 7; word 14 (+0x38) the interrupt-line register,
// which routes the controller's output to bus line 0 to 7; words 6 and 7 the
// controller; word 15 the identification (0xF... : the controller needs no
// line-select field). The other words are plain board registers.
//
// Each channel has an RS-232/RS-422 or an RS-485 transceiver; an RS-485
// driver is on only while the channel's modem-control RTS bit is set, so a
// frame sent with it off reaches nobody. A jumper fault fixes the
// interrupt-line register at a line of its own, whatever is written.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "devices/kelbbus.h"
#include "devices/uart16550.h"

namespace bsim::serial {

inline constexpr std::int32_t kSerialBoardType = 14;
inline constexpr std::uint32_t kSerialBoardId = 0xF1100000;
inline constexpr std::uint32_t kSerialClock = 1843200;

struct SerialBoardSettings {
    std::uint32_t slot = 5;
    std::uint32_t id_word = kSerialBoardId | (3 << 1);
    std::uint8_t rs485_channels = 0; // bit c - 1: channel c has an RS-485 transceiver
    int jumper_line = -1;            // >= 0: the interrupt-line register is stuck here
};

class SerialBoard final : public kelb::BusBoard {
public:
    explicit SerialBoard(SerialBoardSettings s);
    std::uint32_t id_word() override { return s_.id_word; }
    bool read_word(int n, std::uint32_t* value) override;
    bool write_word(int n, std::uint32_t value) override;
    int bus_line() override;
    void bus_advance(std::uint64_t bus_cycles) override;

    // Channel 1 to 4.
    uart::Uart16550& channel(int c) { return *uarts_[static_cast<std::size_t>(c - 1) & 3]; }
    bool driver_on(int c);
    std::uint32_t select() const { return select_; }
    const SerialBoardSettings& settings() const { return s_; }
    // Runs after every write of the select word, before the access that
    // follows it (tests raise another channel's interrupt there).
    void set_select_hook(std::function<void()> f) { select_hook_ = std::move(f); }

private:
    SerialBoardSettings s_;
    std::array<std::unique_ptr<uart::Uart16550>, 4> uarts_;
    std::function<void()> select_hook_;
    std::uint32_t select_ = 0;
    std::uint32_t line_reg_ = 0;
};

// Plugs a board into its slot of the running board's peripheral bus; the
// simulator keeps it for the run.
SerialBoard* attach_serial_board(const SerialBoardSettings& s);

} // namespace bsim::serial

/*
 * Puts four UART channels behind one register block of the peripheral bus. A write of the select
 * word chooses the UART register that later accesses to words 0 to 3 reach, and all four channels
 * share that selection. Interrupt levels run the other way, from a channel through the interrupt
 * controller to the bus line held in line_reg_.
 */
#include "serialboard.h"

#include <string>
#include <vector>

namespace bsim::serial {

SerialBoard::SerialBoard(SerialBoardSettings s) : s_(s) {
    for (int c = 1; c <= 4; ++c) {
        auto u = std::make_unique<uart::Uart16550>(
            "serial:" + std::to_string(s_.slot) + ":" + std::to_string(c), kSerialClock);
        u->set_interrupt_listener([this, c](bool level) {
            icu().set_input(c - 1, level);
            kelb::icu_changed();
        });
        u->set_driver_check([this, c] { return driver_on(c); });
        uarts_[static_cast<std::size_t>(c - 1)] = std::move(u);
    }
    line_reg_ = s_.jumper_line >= 0 ? static_cast<std::uint32_t>(s_.jumper_line) & 7 : 0;
}

// The UART asks this as a frame ends, so on an RS-485 channel RTS has to stay on until the stop
// bit has left.
bool SerialBoard::driver_on(int c) {
    if (!(s_.rs485_channels & (1u << (c - 1))))
        return true;
    return channel(c).mcr() & uart::MCR_RTS;
}

bool SerialBoard::read_word(int n, std::uint32_t* value) {
    if (n >= 0 && n <= 3) {
        *value = 0xFFFFFF00u | uarts_[static_cast<std::size_t>(n)]->read(static_cast<int>(select_));
        return true;
    }
    if (n == 13) {
        *value = select_;
        return true;
    }
    if (n == 14) {
        *value = line_reg_;
        return true;
    }
    return false;
}

bool SerialBoard::write_word(int n, std::uint32_t value) {
    if (n >= 0 && n <= 3) {
        uarts_[static_cast<std::size_t>(n)]->write(static_cast<int>(select_),
                                                   static_cast<std::uint8_t>(value));
        return true;
    }
    if (n == 13) {
        select_ = value & 7;
        if (select_hook_)
            select_hook_();
        return true;
    }
    if (n == 14) {
        // With a jumper fault the write is accepted but changes nothing, and a read back shows the
        // jumper's line.
        if (s_.jumper_line < 0)
            line_reg_ = value & 7;
        return true;
    }
    return false;
}

int SerialBoard::bus_line() {
    // Until the controller is initialised the board reports -1, whatever line_reg_ holds.
    return icu().initialised() ? static_cast<int>(line_reg_ & 7) : -1;
}

void SerialBoard::bus_advance(std::uint64_t bus_cycles) {
    for (auto& u : uarts_)
        u->advance(bus_cycles);
}

SerialBoard* attach_serial_board(const SerialBoardSettings& s) {
    // Each board is a heap object of its own, so the pointers handed out stay valid when the
    // vector grows.
    static std::vector<std::unique_ptr<SerialBoard>> boards;
    boards.push_back(std::make_unique<SerialBoard>(s));
    SerialBoard* b = boards.back().get();
    kelb::peripheral_bus().plug(s.slot, b);
    return b;
}

} // namespace bsim::serial

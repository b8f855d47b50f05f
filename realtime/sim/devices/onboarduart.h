// The processor board's on-board UART: a 16550-compatible device with a
// 14.7456 MHz clock whose register n (1 to 8) is the low byte of the word at
// 0x12000000 + 4 x (n - 1) (a byte access reaches it at the word's last
// byte). Its interrupt output is the level input of the system controller's
// line 17.
#pragma once

#include <cstdint>

#include "devices/uart16550.h"
#include "hwaccess.h"

namespace bsim::alvor {

inline constexpr std::uint32_t kOnboardUartBase = 0x12000000;
inline constexpr std::uint32_t kOnboardUartClock = 14745600;
inline constexpr std::uint32_t kLineUart = 17;

class OnboardUart final : public Device {
public:
    OnboardUart();
    const char* name() const override { return "on-board UART"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override { uart_.advance(bus_cycles); }
    uart::Uart16550& uart() { return uart_; }

private:
    uart::Uart16550 uart_;
};

OnboardUart* attach_onboard_uart();

} // namespace bsim::alvor

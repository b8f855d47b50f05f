/*
 * Maps bus accesses onto the registers of a 16550 model and passes its interrupt level to the
 * system controller, which is looked up at each change and skipped when absent.
 */
#include "onboarduart.h"

#include <memory>

#include "alvor/alvor_devices.h"

namespace bsim::alvor {

OnboardUart::OnboardUart() : uart_("onboard", kOnboardUartClock) {
    uart_.set_interrupt_listener([](bool level) {
        if (SystemController* sc = alvor_system_controller())
            sc->set_level(kLineUart, level);
    });
}

// Only the word's low byte carries the register; other bytes read 0 and
// ignore writes.
std::uint32_t OnboardUart::read(std::uint32_t addr, int size) {
    std::uint32_t off = addr - kOnboardUartBase;
    // Accepts only accesses that end on the word's last byte: a word at 0, a halfword at 2 or a
    // byte at 3.
    if ((off & 3) + static_cast<std::uint32_t>(size) != 4)
        return 0;
    return uart_.read(static_cast<int>(off / 4));
}

void OnboardUart::write(std::uint32_t addr, std::uint32_t value, int size) {
    std::uint32_t off = addr - kOnboardUartBase;
    if ((off & 3) + static_cast<std::uint32_t>(size) != 4)
        return;
    uart_.write(static_cast<int>(off / 4), static_cast<std::uint8_t>(value));
}

OnboardUart* attach_onboard_uart() {
    return static_cast<OnboardUart*>(
        attach_device(kOnboardUartBase, 0x20, std::make_unique<OnboardUart>()));
}

} // namespace bsim::alvor

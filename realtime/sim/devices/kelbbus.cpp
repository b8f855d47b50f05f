#include "kelbbus.h"

#include "alvor/alvor_devices.h"

#include <cstdio>
#include <memory>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::kelb {

void Icu::command(std::uint8_t v) {
    if (v & 0x10) { // ICW1 starts the initialisation sequence
        icw1_ = v;
        step_ = 1;
        mask_ = 0;
        irr_ = isr_ = 0;
        read_isr_ = false;
        return;
    }
    if ((v & 0x18) == 0x08) { // OCW3
        if (v & 0x02)
            read_isr_ = (v & 0x01) != 0;
        return;
    }
    if ((v & 0xE0) == 0x20) { // non-specific end of interrupt: highest in service
        for (int n = 0; n < 8; ++n) {
            if (isr_ & (1u << n)) {
                isr_ &= static_cast<std::uint8_t>(~(1u << n));
                return;
            }
        }
    }
}

void Icu::data(std::uint8_t v) {
    switch (step_) {
    case 1:
        base_ = v & 0xF8;
        step_ = (icw1_ & 0x02) ? ((icw1_ & 0x01) ? 3 : 0) : 2;
        return;
    case 2:
        cascade_ = v;
        step_ = (icw1_ & 0x01) ? 3 : 0;
        return;
    case 3:
        icw4_ = v;
        step_ = 0;
        return;
    default:
        mask_ = v;
    }
}

std::uint8_t Icu::read_command() const {
    return read_isr_ ? isr_ : irr_;
}

bool Icu::request(int line) {
    irr_ |= static_cast<std::uint8_t>(1u << line);
    return (mask_ & (1u << line)) == 0;
}

std::uint32_t Icu::acknowledge() {
    std::uint8_t pending = irr_ & static_cast<std::uint8_t>(~mask_);
    for (int n = 0; n < 8; ++n) {
        if (pending & (1u << n)) {
            irr_ &= static_cast<std::uint8_t>(~(1u << n));
            isr_ |= static_cast<std::uint8_t>(1u << n);
            return base_ + n;
        }
    }
    return 0x80u | (base_ + 7u);
}

std::uint32_t PeripheralBus::read(std::uint32_t addr, int size) {
    if (size != 4)
        board_fault("%d-byte read of peripheral-bus register 0x%08X (32-bit only)", size, addr);
    std::uint32_t slot = (addr - kRegBase) / 0x40;
    int word = static_cast<int>((addr - kRegBase) % 0x40) / 4;
    BusBoard* b = slots_[slot];
    if (b == nullptr)
        return 0xFFFFFFFF;
    if (word == 15)
        return b->id_word();
    if (word == 6)
        return b->icu_.read_command();
    if (word == 7)
        return b->icu_.read_data();
    return b->words_[word];
}

void PeripheralBus::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size != 4)
        board_fault("%d-byte write of peripheral-bus register 0x%08X (32-bit only)", size, addr);
    std::uint32_t slot = (addr - kRegBase) / 0x40;
    int word = static_cast<int>((addr - kRegBase) % 0x40) / 4;
    BusBoard* b = slots_[slot];
    if (b == nullptr)
        return; // nobody answers on an empty slot
    if (word == 15) {
        b->id_written(value);
        return;
    }
    if (word == 6) {
        b->icu_.command(static_cast<std::uint8_t>(value));
        update_lines(); // an end of interrupt lets a waiting request through
        return;
    }
    if (word == 7) {
        b->icu_.data(static_cast<std::uint8_t>(value));
        return;
    }
    b->words_[word] = value;
}

std::uint32_t PeripheralBus::acknowledge_cycle() {
    for (BusBoard* b : slots_) {
        if (b != nullptr && b->icu_.pending()) {
            std::uint32_t v = b->icu_.acknowledge();
            update_lines();
            return v;
        }
    }
    return 0x80u | 7u;
}

void PeripheralBus::request(std::uint32_t slot, int input) {
    BusBoard* b = board(slot);
    if (b == nullptr || input < 0 || input > 7)
        return;
    b->icu_.request(input);
    update_lines();
}

void PeripheralBus::update_lines() {
    alvor::SystemController* sc = alvor::alvor_system_controller();
    if (sc == nullptr)
        return;
    for (BusBoard* b : slots_) {
        std::uint32_t line = b != nullptr ? b->bus_line() : 0;
        if (line >= 1 && line <= 7 && b->icu_.pending() && b->icu_.in_service() == 0)
            sc->raise_line(line + 3);
    }
}

PeripheralBus& peripheral_bus() {
    static PeripheralBus* bus = nullptr;
    if (bus == nullptr || !hw_device_present(kRegBase)) {
        auto dev = std::make_unique<PeripheralBus>();
        bus = static_cast<PeripheralBus*>(attach_device(kRegBase, kRegSize, std::move(dev)));
        if (alvor::SystemController* sc = alvor::alvor_system_controller())
            sc->set_acknowledge_cycle([] { return peripheral_bus().acknowledge_cycle(); });
    }
    return *bus;
}

} // namespace bsim::kelb

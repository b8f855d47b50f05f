// Hardware accessors: the only way board code touches device registers.
//
// Device regions (interrupt controller, timers, peripheral bus, UART, optical
// links, flash) are never plain memory. Board code reads and writes them with
// these 8-, 16- and 32-bit accessors, which route the access to the device
// model that claims the address. The first 64 KB of RAM (the vector area,
// which Linux keeps unmapped) is reached the same way. Register values are
// given as the processor sees them after a big-endian load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bsim {

class Device {
public:
    virtual ~Device() = default;
    virtual const char* name() const = 0;
    // size is 1, 2 or 4; addr is the absolute board address.
    virtual std::uint32_t read(std::uint32_t addr, int size) = 0;
    virtual void write(std::uint32_t addr, std::uint32_t value, int size) = 0;
    // Moves the model to the given bus-clock cycle count (never backwards).
    virtual void advance(std::uint64_t /*bus_cycles*/) {}
};

// Claims [base, base + size) for a device; the simulator owns it afterwards.
// Returns the device for further use by the profile that made it.
Device* attach_device(std::uint32_t base, std::uint32_t size, std::unique_ptr<Device> dev);
void detach_all_devices();
void advance_devices(std::uint64_t bus_cycles);

// True when a device model answers at the address (board code that touches a
// bus only to drain it asks first, so a board without that bus keeps going).
bool hw_device_present(std::uint32_t addr);

std::uint8_t hw_read8(std::uint32_t addr);
std::uint16_t hw_read16(std::uint32_t addr);
std::uint32_t hw_read32(std::uint32_t addr);
void hw_write8(std::uint32_t addr, std::uint8_t v);
void hw_write16(std::uint32_t addr, std::uint16_t v);
void hw_write32(std::uint32_t addr, std::uint32_t v);

// Ordering barriers of the PowerPC. Accesses are performed in program order
// here; the calls keep the board code's intent visible and order the compiler.
void eieio();
void sync();
void isync();

} // namespace bsim

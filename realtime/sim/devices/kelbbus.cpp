/*
 * Simulates the peripheral bus: register accesses are routed to the board in the addressed slot,
 * and the boards' interrupt controllers are combined into the bus lines of the system controller.
 * An Icu collects requests and decides by mask, priority and in-service state whether its output
 * is active. update_lines gathers these outputs and passes changes on, so it has to run after
 * anything that alters an Icu. When the processor acknowledges, acknowledge_cycle fetches the
 * vector from a pending board, and an end-of-interrupt command later frees the lower priorities
 * again.
 */
#include "kelbbus.h"

#include <memory>

#include "alvor/alvor_devices.h"
#include "boardstop.h"

namespace bsim::kelb {

namespace {
PeripheralBus* g_bus = nullptr;

// A plain function serves as the callback, so it finds the bus through g_bus; without one it
// returns the same 0x87 as a cycle nobody answers.
std::uint32_t running_acknowledge_cycle() {
    return g_bus != nullptr ? g_bus->acknowledge_cycle() : 0x87u;
}
} // namespace

void icu_changed() {
    if (g_bus != nullptr)
        g_bus->update_lines();
}

void Icu::command(std::uint8_t v) {
    if (v & 0x10) { // ICW1 starts the initialisation sequence
        icw1_ = v;
        step_ = 1;
        mask_ = 0;
        irr_ = isr_ = 0;
        read_isr_ = false;
        return;
    }
    // Bit 1 enables the choice of register and bit 0 makes it: 0x0B selects the in-service
    // register for reading, 0x0A the request register.
    if ((v & 0x18) == 0x08) { // OCW3
        if (v & 0x02)
            read_isr_ = (v & 0x01) != 0;
        return;
    }
    if ((v & 0xE0) == 0x20) { // non-specific end of interrupt: highest in service
        for (int n = 0; n < 8; ++n) {
            if (isr_ & (1u << n)) {
                isr_ &= static_cast<std::uint8_t>(~(1u << n));
                // acknowledge() cleared the request bit, so a level input that is still high has
                // to be requested again here.
                if (level_triggered() && (inputs_ & (1u << n)))
                    irr_ |= static_cast<std::uint8_t>(1u << n);
                return;
            }
        }
    }
}

void Icu::data(std::uint8_t v) {
    switch (step_) {
    case 1:
        base_ = v & 0xF8;
        // ICW1 bit 1 (single) skips the cascade word and bit 0 asks for ICW4: after 0x13 comes
        // step 3, after 0x11 step 2 and then 3. At step 0 a data write sets the mask.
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

// A masked request is latched as well and takes effect once the mask is opened; the result tells
// whether it is unmasked now.
bool Icu::request(int line) {
    irr_ |= static_cast<std::uint8_t>(1u << line);
    return (mask_ & (1u << line)) == 0;
}

void Icu::set_input(int line, bool level) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    bool was = inputs_ & bit;
    inputs_ = level ? (inputs_ | bit) : (inputs_ & static_cast<std::uint8_t>(~bit));
    // In edge mode only a rise makes a request, in level mode every call with a high level does. A
    // fall withdraws a request not yet acknowledged.
    if (level && (!was || level_triggered()))
        irr_ |= bit;
    if (!level)
        irr_ &= static_cast<std::uint8_t>(~bit);
}

bool Icu::output() const {
    if (!initialised())
        return false;
    std::uint8_t pending = irr_ & static_cast<std::uint8_t>(~mask_);
    // Input 0 has the highest priority. With input 2 in service, a pending input 1 still gets
    // through, but input 3 has to wait.
    for (int n = 0; n < 8; ++n) {
        if (isr_ & (1u << n))
            return false; // fully nested: an input in service blocks itself and below
        if (pending & (1u << n))
            return true;
    }
    return false;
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
    // Nothing was pending, so no in-service bit is set: base 0x40 gives 0xC7, while a real request
    // on input 3 gives 0x43.
    return 0x80u | (base_ + 7u);
}

std::uint32_t PeripheralBus::read(std::uint32_t addr, int size) {
    if (size != 4)
        board_fault("%d-byte read of peripheral-bus register 0x%08X (32-bit only)", size, addr);
    // Each slot has 16 words: offset 0x9C is slot 2, word 7.
    std::uint32_t slot = (addr - kRegBase) / 0x40;
    int word = static_cast<int>((addr - kRegBase) % 0x40) / 4;
    BusBoard* b = slots_[slot];
    if (b == nullptr)
        return 0xFFFFFFFF;
    if (word == 15)
        return b->id_word();
    std::uint32_t v = 0;
    // The board may answer a word itself, even 6 and 7, before the Icu registers and the stored
    // words are tried.
    if (b->read_word(word, &v))
        return v;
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
    if (b->write_word(word, value)) {
        update_lines();
        return;
    }
    if (word == 6) {
        std::uint8_t c = static_cast<std::uint8_t>(value);
        b->icu_.command(c);
        // After an end of interrupt another request may hold the line without a new edge, so the
        // flag is raised again.
        update_lines((c & 0xE0) == 0x20);
        return;
    }
    if (word == 7) {
        b->icu_.data(static_cast<std::uint8_t>(value));
        update_lines();
        return;
    }
    b->words_[word] = value;
}

void PeripheralBus::advance(std::uint64_t bus_cycles) {
    for (BusBoard* b : slots_) {
        if (b != nullptr)
            b->bus_advance(bus_cycles);
    }
}

// Boards may share a line, so their outputs are ORed; a line number outside 0 to 7 drives nothing.
void PeripheralBus::update_lines(bool reassert) {
    std::uint8_t now = 0;
    for (BusBoard* b : slots_) {
        if (b == nullptr || !b->icu_.output())
            continue;
        int line = b->bus_line();
        if (line >= 0 && line < 8)
            now |= static_cast<std::uint8_t>(1u << line);
    }
    std::uint8_t before = lines_;
    lines_ = now;
    alvor::SystemController* sc = alvor::alvor_system_controller();
    if (sc == nullptr || g_bus != this)
        return;
    for (std::uint32_t n = 0; n < 8; ++n) {
        std::uint8_t bit = static_cast<std::uint8_t>(1u << n);
        if ((now & bit) && (!(before & bit) || reassert))
            sc->raise_line(3 + n);
        else if (!(now & bit) && (before & bit) && !reassert)
            sc->drop_line(3 + n);
    }
}

std::uint32_t PeripheralBus::acknowledge_cycle() {
    std::uint32_t v = 0x80u | 7u;
    // The first pending board in slot order answers, and the others keep their requests for a
    // later cycle.
    for (BusBoard* b : slots_) {
        if (b != nullptr && b->icu_.pending()) {
            v = b->icu_.acknowledge();
            break;
        }
    }
    // The lines follow the new in-service state; the processor's flag was
    // acknowledged before this cycle, so a falling line drops nothing.
    std::uint8_t now = 0;
    for (BusBoard* b : slots_) {
        if (b != nullptr && b->icu_.output() && b->bus_line() >= 0 && b->bus_line() < 8)
            now |= static_cast<std::uint8_t>(1u << b->bus_line());
    }
    lines_ = now;
    return v;
}

void PeripheralBus::request(std::uint32_t slot, int input) {
    BusBoard* b = board(slot);
    if (b == nullptr || input < 0 || input > 7)
        return;
    b->icu_.request(input);
    // A pulse from a slave is a new request even while the line stays
    // driven: its flag is raised again so that no request is lost behind an
    // earlier one the processor has not yet taken.
    update_lines(true);
}

PeripheralBus& peripheral_bus() {
    static PeripheralBus* bus = nullptr;
    // When the device at the base address is gone, the old pointer is stale, so a new bus is
    // attached and g_bus follows it. The acknowledge hook is set only at this moment, so the
    // system controller must exist before the first call.
    if (bus == nullptr || !hw_device_present(kRegBase)) {
        auto dev = std::make_unique<PeripheralBus>();
        bus = static_cast<PeripheralBus*>(attach_device(kRegBase, kRegSize, std::move(dev)));
        g_bus = bus;
        if (alvor::SystemController* sc = alvor::alvor_system_controller())
            sc->set_acknowledge_cycle(running_acknowledge_cycle);
    }
    return *bus;
}

} // namespace bsim::kelb

/*
 * Routes board loads and stores of 1, 2 or 4 bytes to the device model that claims the address, or
 * else to board RAM. The sized accessors go through read_any and write_any, which check alignment,
 * search the mapping table, then try RAM, and raise a data access fault when nothing answers. The
 * table is shared state and owns the devices, so a device must be attached before its registers
 * are used.
 */
#include "hwaccess.h"

#include <atomic>
#include <vector>

#include "bigendian.h"
#include "boardmem.h"
#include "boardstop.h"
#include "cpu.h"

namespace bsim {

namespace {
struct Mapping {
    std::uint32_t base;
    std::uint32_t size;
    std::unique_ptr<Device> dev;
};
std::vector<Mapping>& mappings() {
    static std::vector<Mapping> m;
    return m;
}

// The access must lie wholly inside one region; where regions overlap, the one attached first
// wins. Ends are summed in 64 bits: base 0xFFFFF000 with size 0x1000 ends at 0x100000000, which
// would wrap to 0 in 32 bits.
Device* find(std::uint32_t addr, int size) {
    for (auto& m : mappings()) {
        if (addr >= m.base && std::uint64_t{addr} + size <= std::uint64_t{m.base} + m.size)
            return m.dev.get();
    }
    return nullptr;
}

// RAM reached through an accessor, in big-endian order like a processor load.
bool ram_read(std::uint32_t addr, int size, std::uint32_t* v) {
    std::uint32_t off;
    if (!board_memory_mapped() || !ram_offset(addr, size, &off))
        return false;
    const volatile unsigned char* p = ram_at(off);
    std::uint32_t r = 0;
    for (int i = 0; i < size; ++i)
        r = (r << 8) | p[i];
    *v = r;
    return true;
}
bool ram_write(std::uint32_t addr, int size, std::uint32_t v) {
    std::uint32_t off;
    if (!board_memory_mapped() || !ram_offset(addr, size, &off))
        return false;
    volatile unsigned char* p = ram_at(off);
    // Works from the last byte back: 0x1234 with size 2 puts 0x34 at p[1], then 0x12 at p[0].
    for (int i = size - 1; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
    return true;
}

std::uint32_t read_any(std::uint32_t addr, int size) {
    if (addr % size != 0)
        data_access_fault(addr, "misaligned %d-byte read at 0x%08X", size, addr);
    if (Device* d = find(addr, size)) {
        std::uint32_t v = d->read(addr, size);
        // Reached only when a device answered; a read served from RAM returns without it.
        after_read(ReadKind::Register, addr);
        return v;
    }
    std::uint32_t v;
    if (ram_read(addr, size, &v))
        return v;
    data_access_fault(addr, "%d-byte read at 0x%08X: no device or memory answers", size, addr);
}
void write_any(std::uint32_t addr, std::uint32_t v, int size) {
    if (addr % size != 0)
        data_access_fault(addr, "misaligned %d-byte write at 0x%08X", size, addr);
    if (Device* d = find(addr, size))
        return d->write(addr, v, size);
    if (ram_write(addr, size, v))
        return;
    data_access_fault(addr, "%d-byte write of 0x%X at 0x%08X: no device or memory answers", size, v,
                      addr);
}
} // namespace

Device* attach_device(std::uint32_t base, std::uint32_t size, std::unique_ptr<Device> dev) {
    Device* raw = dev.get();
    // Growth of the table moves the owning pointers, not the devices, so raw stays valid until
    // detach_all_devices.
    mappings().push_back(Mapping{base, size, std::move(dev)});
    return raw;
}

void detach_all_devices() {
    mappings().clear();
}

void advance_devices(std::uint64_t bus_cycles) {
    for (auto& m : mappings())
        m.dev->advance(bus_cycles);
}

std::uint8_t hw_read8(std::uint32_t addr) {
    return static_cast<std::uint8_t>(read_any(addr, 1));
}
std::uint16_t hw_read16(std::uint32_t addr) {
    return static_cast<std::uint16_t>(read_any(addr, 2));
}
bool hw_device_present(std::uint32_t addr) {
    // Asks for a whole word, so the last three byte addresses of a region count as absent, and so
    // does RAM.
    return find(addr, 4) != nullptr;
}

std::uint32_t hw_read32(std::uint32_t addr) {
    return read_any(addr, 4);
}
void hw_write8(std::uint32_t addr, std::uint8_t v) {
    write_any(addr, v, 1);
}
void hw_write16(std::uint32_t addr, std::uint16_t v) {
    write_any(addr, v, 2);
}
void hw_write32(std::uint32_t addr, std::uint32_t v) {
    write_any(addr, v, 4);
}

void eieio() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
void sync() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
void isync() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace bsim

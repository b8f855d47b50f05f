// What the boot-firmware stand-ins of the boards share: the firmware's
// own bump allocator in its area of board RAM, and the version-control
// tree it leaves for the program, built as the library's registration
// builds it (each entry the last child of its parent, or the last root,
// and at the end of the linear chain), so that the program finds the
// entries in the order it searches them.
#pragma once

#include <cstdint>

#include "bigendian.h"
#include "zuvcm.h"

namespace bsim {

class BootArea {
public:
    BootArea(std::uint32_t start, std::uint32_t end) : next_(start), end_(end) {}
    // Zeroed board memory, 8-byte aligned; board_fault when the area is full.
    void* take(std::uint32_t size);

private:
    std::uint32_t next_;
    std::uint32_t end_;
};

class BootTree {
public:
    // The tree lives in the configuration section at section_addr; offsets
    // count from there. first_entry and num_modules are the section's words.
    BootTree(BootArea& area, std::uint32_t section_addr, be_i32& first_entry, be_u32& num_modules)
        : area_(area), section_(section_addr), first_entry_(first_entry),
          num_modules_(num_modules) {}

    vcm_module_descriptor_type* add(std::int32_t id, vcm_module_descriptor_type* parent,
                                    const char* name, const std::uint8_t version[4],
                                    std::uint32_t xtra, std::uint32_t control = 0,
                                    std::int32_t status = 1);
    // The same with the version as one word (major in the top byte).
    vcm_module_descriptor_type* add(std::int32_t id, vcm_module_descriptor_type* parent,
                                    const char* name, std::uint32_t version, std::uint32_t xtra);
    // Hangs an information block on an entry.
    void attach(vcm_module_descriptor_type* e, void* block, std::uint32_t size);
    // A new information block of 32-bit words hung on an entry.
    be_u32* block(vcm_module_descriptor_type* e, std::uint32_t words);
    std::uint32_t offs(const void* p) const;

private:
    vcm_module_descriptor_type* entry_at(std::uint32_t offset) const;

    BootArea& area_;
    std::uint32_t section_;
    be_i32& first_entry_;
    be_u32& num_modules_;
    vcm_module_descriptor_type* last_ = nullptr;
};

} // namespace bsim

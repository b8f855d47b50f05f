/*
 * Builds a table of module records in global memory that the host can walk by offsets from the
 * configuration section. Registration appends each record to two chains: a tree, through the next
 * and sub offsets, and one linear chain in order of registration, which the search follows.
 * Setters and registration end by raising a change counter that lives in the memory block of entry
 * 1001, so counting starts only once that entry has its block. The start-up empties the header
 * first, then registers entry 1001 through the same calls as other modules.
 */
#include "zuvcm.h"

#include <cstring>

#include "boardmem.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumem.h"

// The module's own version differs by program (header word and entry 1001).
#ifndef TESSAL_VCM_VERSION_MINOR
#define TESSAL_VCM_VERSION_MINOR 2
#endif

namespace {
constexpr std::uint32_t kOwnMajor = 1;
constexpr std::uint32_t kOwnMinor = TESSAL_VCM_VERSION_MINOR;

vcm_module_descriptor_type* entry_at(std::uint32_t offset) {
    return static_cast<vcm_module_descriptor_type*>(vcm_address_of(offset));
}

// The header word is signed, so it goes through int32 to keep its bit pattern as an unsigned
// offset. Zero, an empty table, comes back as null.
vcm_module_descriptor_type* first_entry() {
    return entry_at(
        static_cast<std::uint32_t>(static_cast<std::int32_t>(tessal_cfg_vcm_first_entry())));
}
} // namespace

// Null maps to 0, the table's mark for no link. An object 0x100 bytes below the section gives
// 0xFFFFFF00, and adding the section address back wraps to the right address again.
std::uint32_t vcm_offset_of(const volatile void* p) {
    if (p == nullptr)
        return 0;
    // Entries below the section give offsets that wrap, as the host expects.
    return bsim::board_addr(p) - TESSAL_CFG_SECTION_ADDR;
}

void* vcm_address_of(std::uint32_t offset) {
    if (offset == 0)
        return nullptr;
    return bsim::board_ptr_checked(TESSAL_CFG_SECTION_ADDR + offset, 4);
}

#ifndef TESSAL_VCM_NO_INIT
// The header and entry 1001 (builds whose boot firmware does not write them).
void vcm_init() {
    // Same layout as vcm_version_type::high(): major 1 and minor 2 give 0x0102000F, where the low
    // 15 is the release type.
    tessal_cfg_vcm_version_high() = kOwnMajor << 24 | kOwnMinor << 16 | 15;
    tessal_cfg_vcm_version_low() = 0;
    tessal_cfg_vcm_num_modules() = 0;
    tessal_cfg_vcm_max_name_length() = VCM_MAX_NAME_LENGTH;
    // Count and first entry must be zero before the registration below, which raises the count and
    // would otherwise follow a stale offset as the start of the chains.
    tessal_cfg_vcm_first_entry() = 0;
    vcm_module_descriptor_type* self = vcm_module_register(
        VCM_ID_VCM, nullptr, "Version Control Module", kOwnMajor, kOwnMinor, 0, 15, 0, 0, 0, 1);
    // Zeroed before it is attached, because attaching it already counts as a change: the counter
    // stands at 1 after vcm_memory_ptr_set and at 2 after the status below.
    auto* counter = static_cast<bsim::be_u32*>(vcm_cfg_malloc(4));
    if (counter != nullptr) {
        *counter = 0;
        vcm_memory_ptr_set(self, counter, 4);
    }
    vcm_module_status_set(self, 1);
    // The host trusts the table only once this word is there: written last.
    tessal_cfg_vcm_valid_word() = TESSAL_VCM_VALID_WORD;
}
#endif

// Returns null, with no link or count changed, when global memory is out. For A at top level, B
// and C under A, then D at top level, the links are A.sub = B, B.next = C and A.next = D, while
// the linear chain runs A, B, C, D.
vcm_module_descriptor_type* vcm_module_register(std::int32_t id, vcm_module_descriptor_type* parent,
                                                const char* name, std::uint32_t mar,
                                                std::uint32_t mir, std::uint32_t mai,
                                                std::uint32_t spb, std::uint32_t spn,
                                                std::uint32_t plv, std::uint32_t xtra_info,
                                                std::uint32_t control) {
    auto* e =
        static_cast<vcm_module_descriptor_type*>(malloc_global(sizeof(vcm_module_descriptor_type)));
    if (e == nullptr)
        return nullptr;
    e->vcm_mod_id = id;
    e->vcm_status = 0;
    // Version parts are cut to their field width without a check, so a major of 300 is stored as
    // 44.
    e->vcm_version.mar = static_cast<std::uint8_t>(mar);
    e->vcm_version.mir = static_cast<std::uint8_t>(mir);
    e->vcm_version.mai = static_cast<std::uint8_t>(mai);
    e->vcm_version.spb = static_cast<std::uint8_t>(spb);
    e->vcm_version.spn = static_cast<std::uint16_t>(spn);
    e->vcm_version.plv = static_cast<std::uint16_t>(plv);
    e->vcm_timestamp.mat = 0;
    e->vcm_timestamp.mit = 0;
    e->vcm_next_offs = 0;
    e->vcm_sub_offs = 0;
    e->vcm_lin_offs = 0;
    e->vcm_xtra_info = xtra_info;
    e->vcm_cfg_mem_offs = 0;
    e->vcm_cfg_mem_size = 0;
    e->vcm_control = control;
    e->vcm_reserved_offs = 0;
    // Clearing all 32 bytes and copying at most 31 keeps the name terminated; longer names are
    // cut.
    std::memset(e->vcm_module_name, 0, sizeof e->vcm_module_name);
    if (name != nullptr)
        std::strncpy(e->vcm_module_name, name, sizeof e->vcm_module_name - 1);
    std::uint32_t me = vcm_offset_of(e);

    // The entry is complete before any word that links it in is written.
    if (parent != nullptr) {
        // The first child hangs on the parent itself, later ones at the end of the sibling chain,
        // so children keep their order of registration.
        if (parent->vcm_sub_offs == 0) {
            parent->vcm_sub_offs = me;
        } else {
            vcm_module_descriptor_type* s = entry_at(parent->vcm_sub_offs);
            while (s->vcm_next_offs != 0)
                s = entry_at(s->vcm_next_offs);
            s->vcm_next_offs = me;
        }
    } else if (vcm_module_descriptor_type* s = first_entry()) {
        while (s->vcm_next_offs != 0)
            s = entry_at(s->vcm_next_offs);
        s->vcm_next_offs = me;
    }
    // The linear chain takes every entry, child or not. In an empty table the new entry becomes
    // its head, which also makes it the first of the top-level chain.
    if (vcm_module_descriptor_type* s = first_entry()) {
        while (s->vcm_lin_offs != 0)
            s = entry_at(s->vcm_lin_offs);
        s->vcm_lin_offs = me;
    } else {
        tessal_cfg_vcm_first_entry() = static_cast<std::int32_t>(me);
    }
    tessal_cfg_vcm_num_modules() += 1;
    vcm_entry_changed();
    return e;
}

// Null starts at the head, otherwise the search starts after the given entry. Passing the last hit
// back in therefore steps through entries that share an identifier, until null.
vcm_module_descriptor_type* vcm_module_find(std::int32_t id, vcm_module_descriptor_type* entry) {
    vcm_module_descriptor_type* e =
        entry == nullptr ? first_entry() : entry_at(entry->vcm_lin_offs);
    for (; e != nullptr; e = entry_at(e->vcm_lin_offs)) {
        if (e->vcm_mod_id == id)
            return e;
    }
    return nullptr;
}

int vcm_module_status_set(vcm_module_descriptor_type* entry, std::int32_t status) {
    if (entry == nullptr)
        return -1;
    entry->vcm_status = status;
    vcm_entry_changed();
    return 0;
}

// A null entry gives 0, the same as the status of a freshly registered module.
int vcm_module_status_get(vcm_module_descriptor_type* entry) {
    if (entry == nullptr)
        return 0;
    return entry->vcm_status;
}

int vcm_memory_ptr_set(vcm_module_descriptor_type* entry, void* address, std::uint32_t size) {
    if (entry == nullptr)
        return -1;
    // The size goes in before the offset, since a nonzero offset is what marks the block as
    // present. A null address stores offset 0 and so detaches the block.
    entry->vcm_cfg_mem_size = size;
    entry->vcm_cfg_mem_offs = vcm_offset_of(address);
    vcm_entry_changed();
    return 0;
}

void* vcm_memory_ptr_get(vcm_module_descriptor_type* entry) {
    if (entry == nullptr || entry->vcm_cfg_mem_offs == 0)
        return nullptr;
    return vcm_address_of(entry->vcm_cfg_mem_offs);
}

void* vcm_cfg_malloc(std::uint32_t size) {
    return malloc_global(size);
}

// Does nothing while entry 1001 or its block is absent, as during that entry's own registration;
// vcm_memory_ptr_get takes the null of a failed search.
void vcm_entry_changed() {
    vcm_module_descriptor_type* self = vcm_module_find(VCM_ID_VCM, nullptr);
    auto* counter = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(self));
    if (counter == nullptr)
        return;
    *counter += 1;
}

vcm_version_type vcm_version_get(vcm_module_descriptor_type* entry) {
    vcm_version_type v{};
    if (entry == nullptr)
        return v;
    return entry->vcm_version;
}

int vcm_version_print(char* text, std::uint32_t mar, std::uint32_t mir, std::uint32_t mai,
                      std::uint32_t spb, std::uint32_t spn, std::uint32_t plv) {
    // The longest text, 255.255.255a65535p65535, needs 24 bytes with its NUL.
    constexpr std::size_t kMax = 24;
    // The masks keep each number within the digits that the 24-byte bound counts on. The caller's
    // buffer must hold those 24 bytes.
    mar &= 0xFF;
    mir &= 0xFF;
    mai &= 0xFF;
    spb &= 0xFF;
    spn &= 0xFFFF;
    plv &= 0xFFFF;
    int len = brt::snprintf(text, kMax, "%u.%u", mar, mir);
    // Zero maintenance and patch levels are left out, and the build number shows only for types 10
    // and 11: 1, 2, 0, 10, 3, 4 prints 1.2a3p4, while type 15 prints 1.2p4.
    if (mai != 0)
        len += brt::snprintf(text + len, kMax - len, ".%u", mai);
    if (spb == 10)
        len += brt::snprintf(text + len, kMax - len, "a%u", spn);
    if (spb == 11)
        len += brt::snprintf(text + len, kMax - len, "b%u", spn);
    if (plv != 0)
        len += brt::snprintf(text + len, kMax - len, "p%u", plv);
    return len;
}

int vcm_module_version_print(char* text, vcm_module_descriptor_type* entry) {
    // The text buffer is left untouched here, without even a terminator.
    if (entry == nullptr)
        return 0;
    const vcm_version_type& v = entry->vcm_version;
    return vcm_version_print(text, v.mar, v.mir, v.mai, v.spb, v.spn, v.plv);
}

// Mask bits choose the accepted outcomes: 4 entry newer, 2 equal, 1 older; the result is the
// matching bit or 0. Mask 6 thus asks for at least the given version. The release type counts too:
// 1.2.0 of type 15 (0x0102000F) against type 11 (0x0102000B) gives 4.
int vcm_version_compare(vcm_module_descriptor_type* entry, std::int32_t mask, std::uint32_t mar,
                        std::uint32_t mir, std::uint32_t mai, std::uint32_t spb, std::uint32_t spn,
                        std::uint32_t plv) {
    if (entry == nullptr)
        return 0;
    std::uint32_t high = (mar & 0xFF) << 24 | (mir & 0xFF) << 16 | (mai & 0xFF) << 8 | (spb & 0xFF);
    std::uint32_t low = (spn & 0xFFFF) << 16 | (plv & 0xFFFF);
    std::uint32_t eh = entry->vcm_version.high();
    std::uint32_t el = entry->vcm_version.low();
    if (eh > high || (eh == high && el > low))
        return mask & 4;
    if (eh == high && el == low)
        return mask & 2;
    return mask & 1;
}

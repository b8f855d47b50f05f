/*
 * Builds the version-control tree that a program searches in its configuration section. BootTree
 * takes zeroed memory for an entry from the BootArea, fills it and links it twice: as the last
 * child of its parent or the last root, and at the end of the linear chain. Links are offsets from
 * the section's address with 0 for none, so a parent has to be added before its children.
 */
#include "boottree.h"

#include <cstring>

#include "boardmem.h"
#include "cpu.h"

namespace bsim {

void* BootArea::take(std::uint32_t size) {
    const std::uint32_t at = (next_ + 7) & ~7u;
    // The sum is taken in 64 bits so that a large size cannot wrap around and pass the check; end_
    // is the first address outside the area.
    if (std::uint64_t{at} + size > end_)
        board_fault("boot firmware area exhausted");
    next_ = at + size;
    void* p = board_ptr<char>(at);
    std::memset(p, 0, size);
    return p;
}

std::uint32_t BootTree::offs(const void* p) const {
    return board_addr(p) - section_;
}

vcm_module_descriptor_type* BootTree::entry_at(std::uint32_t offset) const {
    return offset == 0 ? nullptr : board_ptr<vcm_module_descriptor_type>(section_ + offset);
}

vcm_module_descriptor_type* BootTree::add(std::int32_t id, vcm_module_descriptor_type* parent,
                                          const char* name, const std::uint8_t version[4],
                                          std::uint32_t xtra, std::uint32_t control,
                                          std::int32_t status) {
    auto* e =
        static_cast<vcm_module_descriptor_type*>(area_.take(sizeof(vcm_module_descriptor_type)));
    e->vcm_mod_id = id;
    e->vcm_status = status;
    e->vcm_version.mar = version[0];
    e->vcm_version.mir = version[1];
    e->vcm_version.mai = version[2];
    e->vcm_version.spb = version[3];
    e->vcm_xtra_info = xtra;
    e->vcm_control = control;
    // The copy stops one short of VCM_MAX_NAME_LENGTH; the zeroed memory from take() ends a longer
    // name.
    std::strncpy(e->vcm_module_name, name, VCM_MAX_NAME_LENGTH - 1);
    const std::uint32_t me = offs(e);
    // A first child hangs on its parent's vcm_sub_offs, the first root on the section's word;
    // later siblings are appended through vcm_next_offs.
    const std::uint32_t first =
        parent ? std::uint32_t(parent->vcm_sub_offs) : static_cast<std::uint32_t>(first_entry_);
    if (first == 0) {
        if (parent)
            parent->vcm_sub_offs = me;
        else
            first_entry_ = static_cast<std::int32_t>(me);
    } else {
        vcm_module_descriptor_type* s = entry_at(first);
        while (s->vcm_next_offs != 0)
            s = entry_at(s->vcm_next_offs);
        s->vcm_next_offs = me;
    }
    if (last_)
        last_->vcm_lin_offs = me;
    last_ = e;
    num_modules_ = num_modules_ + 1;
    return e;
}

vcm_module_descriptor_type* BootTree::add(std::int32_t id, vcm_module_descriptor_type* parent,
                                          const char* name, std::uint32_t version,
                                          std::uint32_t xtra) {
    // 0x01020304 becomes {1, 2, 3, 4}, so vcm_version.mar gets 1.
    const std::uint8_t v[4] = {std::uint8_t(version >> 24), std::uint8_t(version >> 16),
                               std::uint8_t(version >> 8), std::uint8_t(version)};
    return add(id, parent, name, v, xtra);
}

void BootTree::attach(vcm_module_descriptor_type* e, void* block, std::uint32_t size) {
    e->vcm_cfg_mem_offs = offs(block);
    e->vcm_cfg_mem_size = size;
}

be_u32* BootTree::block(vcm_module_descriptor_type* e, std::uint32_t words) {
    auto* b = static_cast<be_u32*>(area_.take(4 * words));
    attach(e, b, 4 * words);
    return b;
}

} // namespace bsim

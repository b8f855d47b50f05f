#include "hilprofile.h"

#include "boardstop.h"
#include "devices/canbus.h"

namespace bsim::hil {

alvor::AlvorBootSettings HilProfile::with_scan(const HilSystem& s) {
    alvor::AlvorBootSettings a = s.alvor;
    auto add = [&](std::uint32_t slot, bool firmware_entry) {
        alvor::IoBoardSpec spec;
        spec.slot = slot;
        spec.board_type = kHilBoardType;
        if (!firmware_entry) {
            spec.firmware_entry_id = 13058; // some other module under the board
            spec.firmware_entry_name = "ZuDorvel DSP firmware";
        }
        a.io_boards.push_back(spec);
    };
    for (const HilBoardSettings& b : s.boards)
        add(b.slot, b.firmware_entry);
    for (std::uint32_t slot : s.phantom_slots)
        add(slot, true);
    return a;
}

HilProfile::HilProfile(HilSystem system) : system_(std::move(system)), alvor_(with_scan(system_)) {}

HilProfile::~HilProfile() {
    if (partner_ != nullptr)
        can::can_bus().leave(partner_.get());
}

void HilProfile::attach_devices() {
    alvor_.attach_devices();
    kelb::peripheral_bus(); // an empty bus answers too: every word reads 0xFFFFFFFF
    attached_.clear();
    for (const HilBoardSettings& b : system_.boards)
        attached_.push_back(attach_hil_board(b));
    std::string error;
    if (!system_.can_log.empty() && !can::can_bus().open_log(system_.can_log, &error))
        board_fault("%s", error.c_str());
    if (!system_.can_partner_script.empty() || !system_.can_partner_record.empty()) {
        partner_ = std::make_unique<can::Partner>();
        if (!partner_->load(system_.can_partner_script, system_.can_partner_record,
                            system_.can_partner_bitrate, &error))
            board_fault("%s", error.c_str());
        can::can_bus().join(partner_.get());
    }
}

} // namespace bsim::hil

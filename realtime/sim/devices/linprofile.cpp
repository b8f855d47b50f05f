/*
 * Uses each configured LIN board twice, as an entry in the boot firmware's scan list and as a
 * device attached after the processor board's own.
 */
#include "linprofile.h"

namespace bsim::lin {

alvor::AlvorBootSettings LinProfile::with_scan(const LinSystem& s) {
    alvor::AlvorBootSettings a = s.alvor;
    for (const LinBoardSettings& b : s.boards) {
        alvor::IoBoardSpec spec;
        spec.slot = b.slot;
        spec.board_type = kLinBoardType;
        spec.board_entry_id = 16414;
        spec.board_entry_name = "ZuGaldir";
        spec.firmware_entry_id = 13060;
        spec.firmware_entry_name = "ZuGaldir LIN slave firmware";
        a.io_boards.push_back(spec);
    }
    return a;
}

// system_ is declared before alvor_, so it is already filled when with_scan() reads it here;
// swapping the members would break this.
LinProfile::LinProfile(LinSystem system) : system_(std::move(system)), alvor_(with_scan(system_)) {}

void LinProfile::attach_devices() {
    alvor_.attach_devices();
    kelb::peripheral_bus();
    attached_.clear();
    for (const LinBoardSettings& b : system_.boards)
        attached_.push_back(attach_lin_board(b));
}

} // namespace bsim::lin

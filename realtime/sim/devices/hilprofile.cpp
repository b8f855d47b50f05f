/*
 * Builds the simulated processor board together with the boards on its peripheral bus. The
 * constructor turns the system's board lists into scan entries for the boot settings;
 * attach_devices later creates the matching device models, registers their UARTs by name and then
 * connects wires, ptys and the CAN partner. Both steps read the same HilSystem, which keeps the
 * scan table and the devices in agreement except for phantom slots.
 */
#include "hilprofile.h"

#include <string>

#include "boardstop.h"
#include "devices/canbus.h"
#include "devices/uartlink.h"

namespace bsim::hil {

alvor::AlvorBootSettings HilProfile::with_scan(const HilSystem& s) {
    alvor::AlvorBootSettings a = s.alvor;
    // With firmware_entry set, the spec's default firmware entry stays; otherwise a different
    // module is listed under the same board type.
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
    // Phantoms get a normal entry here, but attach_devices creates no board for them, so an
    // otherwise empty slot reads 0xFFFFFFFF.
    for (std::uint32_t slot : s.phantom_slots)
        add(slot, true);
    for (const serial::SerialBoardSettings& b : s.serial_boards) {
        alvor::IoBoardSpec spec;
        spec.slot = b.slot;
        spec.board_type = serial::kSerialBoardType;
        spec.board_entry_id = 16398;
        spec.board_entry_name = "ZuFenwar";
        spec.firmware_entry_id = 13062;
        spec.firmware_entry_name = "ZuFenwar UART channels";
        a.io_boards.push_back(spec);
    }
    for (const ecu::EcuBoardSettings& b : s.ecu_boards) {
        alvor::IoBoardSpec spec;
        spec.slot = b.slot;
        spec.board_type = ecu::kEcuBoardType;
        spec.board_entry_id = 16397;
        spec.board_entry_name = "ZuEsquin";
        spec.firmware_entry_id = 13061;
        spec.firmware_entry_name = "ZuEsquin ECU interface";
        a.io_boards.push_back(spec);
    }
    return a;
}

// system_ must be declared before alvor_: it is initialised first, and with_scan has to read it
// because the parameter has been moved from.
HilProfile::HilProfile(HilSystem system) : system_(std::move(system)), alvor_(with_scan(system_)) {}

// The bus was given a raw pointer, so the partner has to leave before its unique_ptr frees it.
HilProfile::~HilProfile() {
    if (partner_ != nullptr)
        can::can_bus().leave(partner_.get());
}

void HilProfile::attach_devices() {
    alvor_.attach_devices();
    kelb::peripheral_bus(); // an empty bus answers too: every word reads 0xFFFFFFFF
    // The lists hold plain pointers from an earlier attach and are refilled in the order of the
    // settings, so board(i) belongs to system_.boards[i].
    attached_.clear();
    serial_attached_.clear();
    uartlink::clear();
    onboard_ = alvor::attach_onboard_uart();
    uartlink::register_uart("onboard", &onboard_->uart());
    for (const HilBoardSettings& b : system_.boards) {
        attached_.push_back(attach_hil_board(b));
        uartlink::register_uart("hil:" + std::to_string(b.slot), &attached_.back()->uart());
    }
    for (const serial::SerialBoardSettings& b : system_.serial_boards) {
        serial_attached_.push_back(serial::attach_serial_board(b));
        for (int c = 1; c <= 4; ++c)
            uartlink::register_uart("serial:" + std::to_string(b.slot) + ":" + std::to_string(c),
                                    &serial_attached_.back()->channel(c));
    }
    ecu_attached_.clear();
    for (const ecu::EcuBoardSettings& b : system_.ecu_boards)
        ecu_attached_.push_back(ecu::attach_ecu_board(b));
    std::string error;
    // Wires and ptys refer to UARTs by name, such as "hil:2" or "serial:3:1", so they follow the
    // registrations above.
    for (const auto& w : system_.uart_wires) {
        if (!uartlink::wire(w.first, w.second, &error))
            board_fault("--uart-wire %s,%s: %s", w.first.c_str(), w.second.c_str(), error.c_str());
    }
    for (const auto& p : system_.uart_ptys) {
        if (!uartlink::bridge_pty(p.first, p.second, &error))
            board_fault("--uart-pty %s=%s: %s", p.first.c_str(), p.second.c_str(), error.c_str());
    }
    if (!system_.can_log.empty() && !can::can_bus().open_log(system_.can_log, &error))
        board_fault("%s", error.c_str());
    // Either file name is enough to create the partner. It joins the bus after load has succeeded.
    if (!system_.can_partner_script.empty() || !system_.can_partner_record.empty()) {
        partner_ = std::make_unique<can::Partner>();
        if (!partner_->load(system_.can_partner_script, system_.can_partner_record,
                            system_.can_partner_bitrate, &error))
            board_fault("%s", error.c_str());
        can::can_bus().join(partner_.get());
    }
}

} // namespace bsim::hil

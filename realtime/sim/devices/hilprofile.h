// The processor board with simulated bus boards in its peripheral-bus slots
// (the profile of every bus-board program): the processor-board profile and
// its on-board UART, plus for every HIL I/O board its bus scanner entry
// (board type 29, memory-window base) and for every serial interface board
// its entry (type 14, register base) in the boot firmware's version tree and
// scan table, the boards' device models, and the wires and pty bridges
// between their UARTs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "alvor/alvor_boot.h"
#include "board.h"
#include "devices/canpartner.h"
#include "devices/ecuboard.h"
#include "devices/hilboard.h"
#include "devices/onboarduart.h"
#include "devices/serialboard.h"

namespace bsim::hil {

// Scan-table type of the HIL I/O board: its base is the memory window.
inline constexpr std::int32_t kHilBoardType = 29;

struct HilSystem {
    alvor::AlvorBootSettings alvor;
    std::vector<HilBoardSettings> boards;
    // Slots the scanner lists as HIL boards although no board answers there
    // (a board that failed after the scan).
    std::vector<std::uint32_t> phantom_slots;
    // Where the simulated CAN bus logs its frames (empty: no log).
    std::string can_log;
    // A scripted partner node on the bus (script or record given: it joins).
    std::string can_partner_script;
    std::string can_partner_record;
    std::uint32_t can_partner_bitrate = 500000;
    std::vector<serial::SerialBoardSettings> serial_boards;
    std::vector<ecu::EcuBoardSettings> ecu_boards;
    // UART names (see devices/uartlink.h): wires, and pty bridges (name, path).
    std::vector<std::pair<std::string, std::string>> uart_wires;
    std::vector<std::pair<std::string, std::string>> uart_ptys;
};

class HilProfile final : public BoardProfile {
public:
    explicit HilProfile(HilSystem system);
    ~HilProfile() override;
    void attach_devices() override;
    void boot_firmware(const BoardConfig& config) override { alvor_.boot_firmware(config); }
    void minimal_start(const BoardConfig& config) override { alvor_.minimal_start(config); }
    void host_interrupt() override { alvor_.host_interrupt(); }
    std::string description() const override { return alvor_.description(); }
    void publish_symbols() override { alvor_.publish_symbols(); }
    // The boards as attached (valid during the run).
    HilBoard* board(std::size_t i) const { return i < attached_.size() ? attached_[i] : nullptr; }
    serial::SerialBoard* serial_board(std::size_t i) const {
        return i < serial_attached_.size() ? serial_attached_[i] : nullptr;
    }
    alvor::OnboardUart* onboard_uart() const { return onboard_; }
    ecu::EcuBoard* ecu_board(std::size_t i) const {
        return i < ecu_attached_.size() ? ecu_attached_[i] : nullptr;
    }

private:
    static alvor::AlvorBootSettings with_scan(const HilSystem& s);
    HilSystem system_;
    alvor::AlvorProfile alvor_;
    std::vector<HilBoard*> attached_;
    std::unique_ptr<can::Partner> partner_;
    std::vector<serial::SerialBoard*> serial_attached_;
    std::vector<ecu::EcuBoard*> ecu_attached_;
    alvor::OnboardUart* onboard_ = nullptr;
};

} // namespace bsim::hil

// The processor board with simulated HIL I/O boards in its peripheral-bus
// slots: the processor-board profile, plus for every HIL board its bus
// scanner entry (board type 29, memory-window base) in the boot firmware's
// version tree and scan table, and the board's device model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "alvor/alvor_boot.h"
#include "board.h"
#include "devices/canpartner.h"
#include "devices/hilboard.h"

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

private:
    static alvor::AlvorBootSettings with_scan(const HilSystem& s);
    HilSystem system_;
    alvor::AlvorProfile alvor_;
    std::vector<HilBoard*> attached_;
    std::unique_ptr<can::Partner> partner_;
};

} // namespace bsim::hil

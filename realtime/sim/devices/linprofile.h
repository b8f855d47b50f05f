// The processor board with simulated LIN interface boards on its peripheral
// bus: the boot firmware lists each in the bus scan (type 27) with its board
// entry 16414 (extra information: the board address) and its firmware entry
// 13060 with a 5-word block.
#pragma once

#include <memory>
#include <vector>

#include "alvor/alvor_boot.h"
#include "board.h"
#include "devices/linboard.h"

namespace bsim::lin {

struct LinSystem {
    alvor::AlvorBootSettings alvor;
    std::vector<LinBoardSettings> boards;
};

class LinProfile final : public BoardProfile {
public:
    explicit LinProfile(LinSystem system);
    void attach_devices() override;
    void boot_firmware(const BoardConfig& config) override { alvor_.boot_firmware(config); }
    void minimal_start(const BoardConfig& config) override { alvor_.minimal_start(config); }
    void host_interrupt() override { alvor_.host_interrupt(); }
    std::string description() const override { return alvor_.description(); }
    void publish_symbols() override { alvor_.publish_symbols(); }
    LinBoard* board(std::size_t i) const { return i < attached_.size() ? attached_[i] : nullptr; }

private:
    static alvor::AlvorBootSettings with_scan(const LinSystem& s);
    LinSystem system_;
    alvor::AlvorProfile alvor_;
    std::vector<LinBoard*> attached_;
};

} // namespace bsim::lin

// Simulated LIN interface board on the peripheral bus: its register block
// (identification 0xED03 with PCB and sub-version, the control register
// with the slave's run and boot-source bits, the indirect bus access), its
// window of 32768 32-bit dual-port words, and its slave processor.
//
// The slave, released from reset (run bit 0 -> 1):
// - booting from its flash, runs its firmware: after 2 ms it replaces the
//   marker 0xAAAA in dual-port word 0 with its version word and writes its
//   burn count to word 1;
// - booting from the dual-port memory, checks words 0x6000 to 0x7FFF
//   against the loader image it was given (the program's embedded flash
//   programmer), then plays that flash programmer over its flash at
//   0xF0000000 (firmware, 1 MB) and 0xF07E0000 to 0xF07FFFFF (BIOS): the
//   communication block's flag (word 0x7FF3) runs 1, 3 (word 0x7FF1 the
//   program number), on request 5 the erase and 6, then for every transfer
//   (valid word 0x7FF4 = 1: word 0x7FF6 words to word 0x7FF7's address) 7,
//   and 6 again once valid is 0; valid 2 gives 8 and saves the flash file.
//   A transfer naming the previous destination continues behind it; a new
//   destination starts there; 0 words write nothing; a transfer outside the
//   flash gives 0xFD.
// Faults (LinFault) make it fail as a real board can.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "devices/kelbbus.h"

namespace bsim::lin {

inline constexpr std::int32_t kLinBoardType = 27;
inline constexpr std::uint32_t kLinBoardId = 0xED03;
inline constexpr std::uint32_t kFirmwareFlash = 0xF0000000;
inline constexpr std::uint32_t kFirmwareFlashWords = 0x40000; // 1 MB
inline constexpr std::uint32_t kBiosFlash = 0xF07E0000;
inline constexpr std::uint32_t kBiosFlashWords = 0x8000; // 128 KB

enum class LinFault {
    None,
    NoStart,         // the slave never starts from the dual-port memory: flag stays 0
    FlagStuck,       // the flag stays at fault_value once the programmer started
    FlagError,       // the flag turns fault_value (0xFC..0xFF) at transfer fault_step
    StuckBit,        // bit 31 of dual-port word fault_value reads 1 (from the BIOS on with bios)
    MarkerKept,      // the firmware never replaces the marker
    OtherBoardId,    // the board answers with id 0xED01
    OverTemperature, // the processor overheats at transfer fault_step
};

struct LinBoardSettings {
    std::uint32_t slot = 4;
    std::uint32_t pcb_version = 2, sub_version = 1;
    std::uint16_t firmware_version = 0x0901;
    std::uint32_t burn_count = 3;
    LinFault fault = LinFault::None;
    std::uint32_t fault_value = 0;
    std::uint32_t fault_step = 1;
    bool fault_in_bios = false;
    std::string flash_file; // empty: kept in the process only
    // The flash programmer the slave accepts in words 0x6000 to 0x7FFF.
    std::vector<std::uint32_t> loader;
};

// "no-start", "flag-stuck[:V]", "flag-error:V[@STEP]", "stuck-bit:WORD[@bios]",
// "marker-kept", "other-board-id", "over-temperature[@STEP]" (hex values).
bool parse_lin_fault(const std::string& text, LinBoardSettings* s, std::string* error);

class LinBoard final : public Device, public kelb::BusBoard {
public:
    explicit LinBoard(LinBoardSettings s);
    const char* name() const override { return "LIN interface board"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;
    std::uint32_t id_word() override;
    void id_written(std::uint32_t value) override;
    bool read_word(int n, std::uint32_t* value) override;
    bool write_word(int n, std::uint32_t value) override;
    int bus_line() override { return -1; }

    // A flash word at a slave address (0xFFFFFFFF outside the flash).
    std::uint32_t flash_word(std::uint32_t address) const;
    std::uint32_t dpm(std::uint32_t n) const { return dpm_[n & 0x7FFF]; }
    std::uint32_t control() const { return control_; }
    // Transfers the flash programmer took: (destination, words).
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& transfers() const {
        return transfers_;
    }
    // The flags the programmer has shown, in order (repeats left out).
    const std::vector<std::uint32_t>& flags() const { return flags_; }
    bool save_flash(std::string* error) const;
    const LinBoardSettings& settings() const { return s_; }

private:
    enum class Slave { Held, Firmware, Programmer, Dead };
    void released();
    void set_flag(std::uint32_t v);
    void step();
    bool take_transfer();

    LinBoardSettings s_;
    std::uint32_t base_;
    std::vector<std::uint32_t> dpm_;
    std::vector<std::uint32_t> flash_fw_;
    std::vector<std::uint32_t> flash_bios_;
    std::uint32_t control_ = 0;
    bool extended_off_ = true;
    std::uint32_t bus_address_ = 0;
    std::vector<std::uint32_t> bus_words_ = std::vector<std::uint32_t>(256, 0);
    Slave slave_ = Slave::Held;
    std::uint64_t now_ = 0;
    std::uint64_t due_ = 0;
    int phase_ = 0;
    std::uint32_t previous_destination_ = 0;
    std::uint32_t next_address_ = 0;
    bool bios_started_ = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> transfers_;
    std::vector<std::uint32_t> flags_;
};

LinBoard* attach_lin_board(const LinBoardSettings& s);

} // namespace bsim::lin

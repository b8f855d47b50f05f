// The prototyping unit's CAN piggy-back module (class 64, type 1) in a
// module slot: its processor behind the control register (bit 0 runs it,
// bit 1 starts the firmware from flash, bit 2 set by the module once its
// firmware runs) and the 8 KB dual-port memory, over a 256 KB flash
// (segments 1 to 4, flash byte f = module address 0x10000 + f; kept in a
// file when asked).
//
// Started on code in the dual-port memory, the module runs
// - the flash loader, when that code equals the sections of the loader
//   block it was given (set_can_vexa_images): status 1, then the mailbox
//   commands 0x1000 to 0x100C, each answered (status 3) after its busy time
//   on the write of request 1, for processor type 3104 (ten sectors), 2690
//   (ST10: four banks, erased 0xFFFF, programming voltage) or another type
//   (eight sectors, erased 0);
// - the boot loader, when it equals the boot-loader block: status 1, chunks
//   from the window at 0x400 into the module's RAM on request 1 (status 2),
//   request 2 (status 1), start on request 3 (status 3): the booted firmware
//   says 0x1234 in word 16, then its version once the master cleared it.
// Started from flash, the firmware sets control bit 2 and writes words 16 to
// 28 (version word and user version from its header at module address
// 0x18000, the burn count from 0x4FFF0); it goes on when 0x1E1E in word
// 8160 is answered with 0 and acknowledges on channel 0's error word (and
// once more after the sub-interrupt set-up); it serves the seven
// master-slave channels (command 67 starts its CAN work, 84 raises a
// sub-interrupt, 88 sets the alive period; other commands are recorded),
// loads its time count on the processor's sub-interrupt 0 and raises its own
// sub-interrupts on the slot's interrupt line.
//
// The firmware's CAN side (channels on the simulated CAN bus, messages,
// services, module memory, the buffer warning) is devices/canvexa_can.h; a
// scripted partner node can join the bus with the module (one a process).
//
// Faults: a silent loader, an endless busy command, a sector that stays
// non-blank, a write that never completes, a verify mismatch, an ST10 bank
// status other than 0, a loader that stops answering after n commands, a
// firmware that does not start or is older than 1.2; on the CAN side a lost
// acknowledge (channel 1's transceiver is dead) and a reply ring overrun (no
// backlog, no buffer warning).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cendra/cendra_devices.h"
#include "devices/canpartner.h"
#include "devices/canvexa_can.h"
#include "devices/canvexa_serial.h"
#include "devices/mcomslave.h"

namespace bsim::cendra {

enum class CanVexaFault {
    None,
    SilentLoader, // the flash loader never says ready
    Busy,         // commands never complete
    NotBlank,     // an erased sector keeps a word
    WriteError,   // the status after a block write never clears
    VerifyError,  // one word is stored wrong
    St10Bank,     // the ST10 status after a bank erase is 1
    Stall,        // the loader stops answering after fault_at commands
    NoFirmware,   // the firmware does not start
    OldFirmware,  // the firmware reports 1.1
    NoVersion,    // the firmware never reports its version (the word stays 0)
    LostAck,      // CAN channel 1 never acknowledges a frame
    ReplyOverrun, // a full reply ring loses replies without a buffer warning
};
bool parse_can_vexa_fault(const std::string& name, CanVexaFault* fault);
extern const char* const kCanVexaFaultNames;

struct CanVexaSettings {
    std::uint16_t cpu_type = 3104;
    CanVexaFault fault = CanVexaFault::None;
    std::uint32_t fault_at = 100; // Stall: commands answered before the loader stops
    std::string flash_file;       // empty: the flash lives in memory only
    // A scripted partner on the CAN bus: its script, the file it records
    // what it receives into, and its bit rate (both empty: no partner).
    std::string partner_script, partner_record;
    std::uint32_t partner_bitrate = 500000;
};

// The loader blocks the module's code is compared with (the update
// program's SlvFwSection blocks): flash loader, boot loader.
struct CanVexaImages {
    const unsigned char* flash_loader = nullptr;
    const unsigned char* boot_loader = nullptr;
};
void set_can_vexa_images(const CanVexaImages& images);

// A fresh module's flash: erased (0) apart from a firmware header (version
// 1.3.0 of the maker, 0x0981, at module address 0x18000) and burn count 7.
std::vector<std::uint8_t> can_vexa_default_flash();

class CanVexaModule final : public ModuleModel {
public:
    CanVexaModule(ModuleSlot* slot, std::uint32_t line, CanVexaSettings settings);
    ~CanVexaModule() override;

    void dpm_written(std::uint32_t byte_addr, std::uint16_t value) override;
    void control_written(std::uint16_t value) override;
    void advance(std::uint64_t bus_cycles) override;

    enum class Mode { Reset, Idle, FlashLoader, BootLoader, Firmware };
    Mode mode() const { return mode_; }
    const std::vector<std::uint8_t>& flash() const { return flash_; }
    // What the module was sent: mailbox commands, direct commands.
    struct Record {
        std::vector<std::uint16_t> loader_commands;
        std::vector<std::pair<std::uint32_t, std::uint16_t>>
            erases; // (segment or bank | 0x100, start)
        unsigned writes = 0, reads = 0, starts = 0, boots = 0, chunks = 0;
        std::vector<std::uint32_t> direct;                    // direct command codes in order
        std::vector<std::vector<std::uint32_t>> direct_words; // and their payloads
        bool vpp = false;
        std::vector<std::uint32_t> chunk_lengths, chunk_segments, chunk_addresses;
        double time_count_loaded = -1.0; // seconds the time count was loaded with
    };
    const Record& record() const { return record_; }
    // Raises one of the module's sub-interrupts (0 to 31) on the slot's line.
    void raise_subint(std::uint32_t n);
    // The firmware's side of the master-slave channels (replies, error words).
    McomSlave& mcom() { return *mcom_; }
    // The firmware's CAN side (channels, frames seen, data memory).
    CanVexaCan& can() { return *can_; }
    const can::Partner* partner() const { return partner_.get(); }
    // The module's time count (ticks of 1/3 us) at a virtual time.
    std::uint64_t ticks_at(std::uint64_t bus_cycles) const;
    // The firmware's serial channels (commands 96 to 104, status service 102).
    CanVexaSerial& serial() { return *serial_; }

private:
    struct Handler;
    void at(std::uint64_t delay_cycles, std::function<void()> action);
    std::uint64_t us(double microseconds) const;
    void start_from_dpm();
    void start_firmware(bool from_flash);
    void loader_command();
    void firmware_words();
    void processor_subints();
    std::uint16_t dpm(std::uint32_t b) const { return slot_->dpm(b); }
    void set_dpm(std::uint32_t b, std::uint16_t v) { slot_->set_dpm(b, v); }
    std::uint32_t flash_index(std::uint16_t segment, std::uint16_t offset) const;
    void store_flash(std::uint32_t index, std::uint32_t bytes);
    bool code_matches(const unsigned char* block) const;

    ModuleSlot* slot_;
    std::uint32_t line_;
    CanVexaSettings settings_;
    Mode mode_ = Mode::Reset;
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> ram_; // booted firmware (module addresses 0 to 0x4FFFF)
    bool ram_loaded_ = false;
    int fd_ = -1;
    std::uint64_t now_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> pending_;
    std::uint32_t commands_ = 0;
    std::uint16_t st10_status_ = 0;
    // Firmware
    bool booted_handshake_ = false; // firmware from RAM: 0x1234 said, waiting for 0
    bool going_on_ = false;
    unsigned acks_left_ = 0;
    bool serve_ = false;
    std::uint16_t sint_request_[2] = {};
    std::uint64_t time_base_cycles_ = 0; // bus cycle where the time count was loaded
    std::uint64_t time_base_ticks_ = 0;
    std::unique_ptr<Handler> handler_;
    std::unique_ptr<McomSlave> mcom_;
    std::unique_ptr<CanVexaCan> can_;
    std::unique_ptr<can::Partner> partner_;
    std::unique_ptr<CanVexaSerial> serial_;
    Record record_;
};

} // namespace bsim::cendra

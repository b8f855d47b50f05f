/*
 * Simulates a HIL board in one slot. Bus reads and writes are decoded by window offset to the
 * dual-port memory, the mode register, the UART or the I/O engine, with window_ backing the rest.
 * Edges of the run bit move the slave between held, boot loader and CAN firmware. In the loader,
 * writing 1 to DPM word 0xFF0 schedules a command that advance() later runs against flash_; under
 * firmware, DPM writes and time go to the CAN slave. Due times count from now_, the clock of the
 * latest advance().
 */
#include "hilboard.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::hil {

namespace {
// Bus cycles at the board's 66 MHz: how long the slave takes.
constexpr std::uint64_t kCommand = 660;       // 10 us per mailbox command
// Charged once per erase whatever the sector's size, so 8 KB and 32 KB sectors stay busy equally
// long.
constexpr std::uint64_t kEraseBusy = 1320000; // 20 ms per sector
constexpr std::uint64_t kWriteBusy = 1320;    // 20 us per 32-word block
// Must stand in DPM word 0x2A2 for a flash read or write; otherwise the command gets no answer.
constexpr std::uint32_t kLoaderParameter = 0x580;

// start is a byte offset within the segment and kb the size in KB; sector_of() converts that to
// 16-bit words.
struct Sector {
    std::uint32_t segment, start, kb;
};
// Used for CPU type 3104. Segment 1 is split 16 + 8 + 8 + 32 KB, the others into two halves of 32
// KB.
constexpr Sector kTenSectors[10] = {
    {1, 0x0000, 16}, {1, 0x4000, 8},  {1, 0x6000, 8},  {1, 0x8000, 32}, {2, 0x0000, 32},
    {2, 0x8000, 32}, {3, 0x0000, 32}, {3, 0x8000, 32}, {4, 0x0000, 32}, {4, 0x8000, 32}};
constexpr Sector kEightSectors[8] = {{1, 0x0000, 32}, {1, 0x8000, 32}, {2, 0x0000, 32},
                                     {2, 0x8000, 32}, {3, 0x0000, 32}, {3, 0x8000, 32},
                                     {4, 0x0000, 32}, {4, 0x8000, 32}};

struct FaultName {
    SlaveFault fault;
    const char* name;
};
// Serves both directions, text to fault and fault to text; a fault without a row cannot be parsed
// and is named "?".
constexpr FaultName kFaultNames[] = {
    {SlaveFault::None, "none"},
    {SlaveFault::NoAnswer, "no-answer"},
    {SlaveFault::BusyLoader, "busy-loader"},
    {SlaveFault::EraseError, "erase-error"},
    {SlaveFault::WriteError, "write-error"},
    {SlaveFault::VerifyMismatch, "verify-mismatch"},
    {SlaveFault::StatusTimeout, "status-timeout"},
    {SlaveFault::OverTemperature, "over-temperature"},
    {SlaveFault::VersionBlockMismatch, "version-block-mismatch"},
    {SlaveFault::NoAcknowledge, "no-acknowledge"},
    {SlaveFault::CommandsStuck, "commands-stuck"},
};

// Segments count from 1 and offset is in bytes, while flash_ holds 16-bit words: segment 4, offset
// 0xFFC0 gives 3 * kSegmentWords + 0x7FE0. Segment 0 would wrap around, so callers check the range
// first.
std::size_t flash_index(std::uint32_t segment, std::uint32_t offset) {
    return (segment - 1) * kSegmentWords + offset / 2;
}
} // namespace

// The match is exact, including case; *out is left untouched when the name is unknown.
bool parse_slave_fault(const std::string& text, SlaveFault* out) {
    for (const FaultName& f : kFaultNames) {
        if (text == f.name) {
            *out = f.fault;
            return true;
        }
    }
    return false;
}

const char* slave_fault_name(SlaveFault fault) {
    for (const FaultName& f : kFaultNames) {
        if (f.fault == fault)
            return f.name;
    }
    return "?";
}

// base_ and uart_ take the slot from s_, so s_ has to be declared before them in the class.
HilBoard::HilBoard(HilBoardSettings s)
    : s_(std::move(s)), base_(kelb::window_base(s_.slot)), flash_(4 * kSegmentWords, 0),
      window_(kelb::kWindowSize / 4, 0), uart_("hil:" + std::to_string(s_.slot), kUartClock) {
    // Has to come before the start from SRAM below, which reads the firmware version out of
    // flash_.
    init_flash();
    std::uint32_t slot = s_.slot;
    can_ = std::make_unique<CanSlave>(slot, dpm_, s_.fault,
                                      [slot] { kelb::peripheral_bus().request(slot, 6); });
    can_->set_report(s_.can_report);
    io_ = std::make_unique<HilEngine>(slot, s_.io);
    for (const auto& [channel, at] : s_.can_bus_off)
        can_->inject_bus_off(channel, at);
    // Comes up as if the master had already started the slave. Setting the run bit in mode_
    // matters: a later write that clears it is then seen as a falling edge and holds the slave.
    if (s_.can_from_sram && s_.fault != SlaveFault::NoAnswer) {
        mode_ = kRunBit | kStartFromDpmBit;
        slave_ = Slave::Firmware;
        can_->start_from_sram(0, flash_[flash_index(4, 0xFFC0) + 16]);
    }
    uart_.set_interrupt_listener([this](bool level) {
        icu().set_input(kUartInput, level);
        kelb::icu_changed();
    });
}

HilBoard::~HilBoard() = default;

// An image is taken only when it can be read in full; a missing or short file falls through to the
// generated contents. Bytes are stored high byte first, so 0x12 0x34 becomes 0x1234.
void HilBoard::init_flash() {
    if (!s_.flash_file.empty()) {
        std::ifstream in(s_.flash_file, std::ios::binary);
        std::vector<unsigned char> bytes(flash_.size() * 2);
        if (in && in.read(reinterpret_cast<char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()))) {
            for (std::size_t i = 0; i < flash_.size(); ++i)
                flash_[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            return;
        }
    }
    // An older firmware: a pattern in segment 1 and its version block.
    for (std::uint32_t i = 0; i < kSegmentWords; ++i)
        flash_[i] = static_cast<std::uint16_t>(0x5A00 ^ i);
    // The version block is the last 32 words of segment 4: word 16 is the version, words 24 and 25
    // the burn count, low half first. A count of 0x00012345 is stored as 0x2345, 0x0001.
    std::size_t vb = flash_index(4, 0xFFC0);
    flash_[vb + 16] = s_.firmware_version;
    flash_[vb + 24] = static_cast<std::uint16_t>(s_.burn_count);
    flash_[vb + 25] = static_cast<std::uint16_t>(s_.burn_count >> 16);
}

bool HilBoard::save_flash(std::string* error) const {
    if (s_.flash_file.empty())
        return true;
    // The image is written beside the old one and renamed over it, not overwritten in place. The
    // inner scope closes the stream before the rename.
    std::string tmp = s_.flash_file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        std::vector<unsigned char> bytes(flash_.size() * 2);
        for (std::size_t i = 0; i < flash_.size(); ++i) {
            bytes[2 * i] = static_cast<unsigned char>(flash_[i] >> 8);
            bytes[2 * i + 1] = static_cast<unsigned char>(flash_[i]);
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            *error = "cannot write " + tmp;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), s_.flash_file.c_str()) != 0) {
        *error = "cannot rename " + tmp + " to " + s_.flash_file;
        return false;
    }
    return true;
}

// Out-of-range addresses read as 0; an odd offset yields the word that contains it.
std::uint16_t HilBoard::flash_word(std::uint32_t segment, std::uint32_t offset) const {
    if (segment < 1 || segment > 4 || offset > 0xFFFF)
        return 0;
    return flash_[flash_index(segment, offset)];
}

std::uint32_t HilBoard::window_word(std::uint32_t offset) const {
    return window_[(offset & (kelb::kWindowSize - 1)) / 4];
}

// Bit 0 stays clear: id 1, board revision 2 and PAL revision 3 give 0x00010406.
std::uint32_t HilBoard::id_word() {
    return s_.board_id << 16 | (s_.board_revision & 0x7F) << 9 | (s_.pal_revision & 0xFF) << 1;
}

std::uint32_t HilBoard::read(std::uint32_t addr, int size) {
    if (size != 4)
        board_fault("%d-byte read of HIL board word 0x%08X (32-bit only)", size, addr);
    std::uint32_t off = addr - base_;
    // Each 16-bit DPM word takes four bytes on the bus, so word 0xFF0 sits at kDpmOffset + 0x3FC0
    // and reads with its upper half zero.
    if (off >= kDpmOffset && off < kDpmOffset + 4 * kDpmWords)
        return dpm_[(off - kDpmOffset) / 4];
    if (off == kModeOffset)
        return mode_;
    if (off >= kUartOffset && off < kUartOffset + 32)
        return uart_.read(static_cast<int>((off - kUartOffset) / 4));
    std::uint32_t v = 0;
    if (io_->read(off, window_[off / 4], &v))
        return v;
    return window_[off / 4];
}

void HilBoard::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size != 4)
        board_fault("%d-byte write of HIL board word 0x%08X (32-bit only)", size, addr);
    std::uint32_t off = addr - base_;
    if (off >= kDpmOffset && off < kDpmOffset + 4 * kDpmWords) {
        // Goes through dpm_written() instead of storing directly, because a write can also ring
        // the command mailbox. The upper 16 bits are dropped.
        dpm_written((off - kDpmOffset) / 4, static_cast<std::uint16_t>(value));
        return;
    }
    if (off == kModeOffset) {
        // The old value is kept because mode_written() reacts to changes of the run bit, not to
        // its level.
        std::uint32_t old = mode_;
        mode_ = value;
        mode_written(old, value);
        io_->mode_written(old, value);
        return;
    }
    if (off >= kUartOffset && off < kUartOffset + 32) {
        uart_.write(static_cast<int>((off - kUartOffset) / 4), static_cast<std::uint8_t>(value));
        return;
    }
    if (io_->write(off, value))
        return;
    window_[off / 4] = value;
}

// Stopping also cancels a command still waiting to run. The start-from-DPM bit counts only at the
// moment the run bit rises; changing it while running does nothing here.
void HilBoard::mode_written(std::uint32_t old_mode, std::uint32_t mode) {
    bool was_running = old_mode & kRunBit;
    bool running = mode & kRunBit;
    if (was_running && !running) {
        slave_ = Slave::Held;
        command_due_ = 0;
        can_->hold();
        return;
    }
    if (was_running || !running)
        return;
    if (s_.fault == SlaveFault::NoAnswer)
        return; // a dead slave never shows a sign of life
    if (mode & kStartFromDpmBit) {
        // One non-zero word among the first 2048 counts as a loaded program. With none, the slave
        // does not start, though the run bit stays set in mode_.
        bool loaded = false;
        for (std::uint32_t i = 0; i < 2048 && !loaded; ++i)
            loaded = dpm_[i] != 0;
        if (!loaded) {
            std::fprintf(stderr, "HIL board slot %u: CAN slave started from an empty DPM\n",
                         s_.slot);
            return;
        }
        slave_ = Slave::Loader;
        return;
    }
    slave_ = Slave::Firmware;
    // Read from flash at every such start, so a version block burnt through the loader shows up at
    // the next one.
    std::size_t vb = flash_index(4, 0xFFC0);
    can_->start(now_, flash_[vb + 16],
                static_cast<std::uint32_t>(flash_[vb + 24]) | flash_[vb + 25] << 16);
}

void HilBoard::dpm_written(std::uint32_t n, std::uint16_t v) {
    dpm_[n] = v;
    if (slave_ == Slave::Firmware)
        can_->dpm_written(n, v);
    // Word 0xFF0 is the loader's doorbell. Parameters are read when the command runs, not here,
    // and writing 1 again before then postpones it by a full kCommand.
    if (n != 0xFF0)
        return;
    if (slave_ == Slave::Loader && v == 1)
        command_due_ = now_ + kCommand;
}

// now_ is set first because run_command() measures flash busy time from it. A command due at 660
// but reached by advance(1000) erases until 1321000.
void HilBoard::advance(std::uint64_t bus_cycles) {
    now_ = bus_cycles;
    uart_.advance(bus_cycles);
    io_->advance(bus_cycles);
    if (slave_ == Slave::Firmware)
        can_->advance(now_);
    if (command_due_ != 0 && now_ >= command_due_) {
        command_due_ = 0;
        run_command();
    }
    // run_command() just above may have set this, so the exception follows in the same call, after
    // the erase was answered. The flag is cleared first to raise it once.
    if (overheat_due_) {
        overheat_due_ = false;
        set_junction_temperature(130);
        raise_exception(0x1700, 0x00010100);
    }
}

// start must be the exact beginning of a sector; an address inside one is refused. 32 KB gives
// 16384 words.
bool HilBoard::sector_of(std::uint32_t segment, std::uint32_t start, std::uint32_t* words) const {
    const Sector* table = s_.cpu_type == 3104 ? kTenSectors : kEightSectors;
    int count = s_.cpu_type == 3104 ? 10 : 8;
    for (int i = 0; i < count; ++i) {
        if (table[i].segment == segment && table[i].start == start) {
            *words = table[i].kb * 512;
            return true;
        }
    }
    return false;
}

// The result shares word 0x2A0 with the segment parameter, so commands without a result leave the
// segment in place. Storing straight into dpm_ keeps the answer from being taken as a new command.
void HilBoard::complete(std::uint16_t result_word, bool has_result) {
    if (has_result)
        dpm_[0x2A0] = result_word;
    dpm_[0xFF0] = 0;
    dpm_[0xFF1] = 3; // the status word last: the master polls it
}

// Returning without complete() leaves words 0xFF0 and 0xFF1 as they were, so the master sees no
// answer; refused parameters and simulated silence both work this way. Flash contents change at
// once, and busy only affects the status command.
void HilBoard::run_command() {
    std::uint16_t code = dpm_[0xFF5];
    std::uint32_t segment = dpm_[0x2A0];
    std::uint32_t sector = dpm_[0xFF2];
    std::uint32_t offset = dpm_[0x2A1];
    bool busy = now_ < flash_busy_until_;
    switch (code) {
    case 0x1111: {
        // Silent from the first erase until the first block is written.
        if (s_.fault == SlaveFault::StatusTimeout && first_erase_done_ && writes_ == 0)
            return;
        if (s_.fault == SlaveFault::BusyLoader && erases_ > 0) {
            complete(0x0001, true);
            return;
        }
        // Busy hides a write failure, which appears once the busy time is over and stays until
        // command 0x2222 clears it.
        std::uint16_t status = busy ? 0x0001 : (write_failed_ ? 0x0010 : 0x0000);
        complete(status, true);
        return;
    }
    case 0x2222:
        write_failed_ = false;
        complete(0, false);
        return;
    case 0x3333: {
        // 0xFFC0 is the last offset at which a block of 32 words (64 bytes) still ends within the
        // 64 KB segment.
        if (segment < 1 || segment > 4 || offset > 0xFFC0 || (offset & 1) != 0 ||
            dpm_[0x2A2] != kLoaderParameter) {
            std::fprintf(stderr, "HIL board slot %u: bad flash read segment %u offset 0x%X\n",
                         s_.slot, segment, offset);
            return;
        }
        for (std::uint32_t i = 0; i < 32; ++i)
            dpm_[0x2C0 + i] = flash_[flash_index(segment, offset) + i];
        complete(0, false);
        return;
    }
    case 0x4444: {
        std::uint32_t words = 0;
        if (segment < 1 || segment > 4 || !sector_of(segment, sector, &words)) {
            std::fprintf(stderr, "HIL board slot %u: erase of no sector (segment %u, 0x%X)\n",
                         s_.slot, segment, sector);
            return;
        }
        std::size_t first = flash_index(segment, sector);
        for (std::uint32_t i = 0; i < words; ++i)
            flash_[first + i] = 0;
        // Leaves one word non-zero after the erase, at byte offset 0x4E of segment 2.
        if (s_.fault == SlaveFault::EraseError && segment == 2 && sector == 0)
            flash_[flash_index(2, 0x40) + 7] = 0x0001;
        ++erases_;
        flash_busy_until_ = now_ + kEraseBusy;
        complete(0, false);
        // Has to be tested before first_erase_done_ is set, so that only the first erase
        // overheats.
        if (!first_erase_done_ && s_.fault == SlaveFault::OverTemperature)
            overheat_due_ = true;
        first_erase_done_ = true;
        return;
    }
    case 0x5555: {
        std::uint32_t words = 0;
        if (segment < 1 || segment > 4 || !sector_of(segment, sector, &words) || offset > 0xFFC0 ||
            (offset & 1) != 0 || dpm_[0x2A2] != kLoaderParameter) {
            std::fprintf(stderr,
                         "HIL board slot %u: bad flash write segment %u sector 0x%X offset 0x%X\n",
                         s_.slot, segment, sector, offset);
            return;
        }
        std::size_t first = flash_index(segment, offset);
        for (std::uint32_t i = 0; i < 32; ++i) {
            std::uint16_t v = dpm_[0x2C0 + i];
            // Compares the word's own byte address, so the flipped bit lands at 0x100 whichever
            // block covers it.
            if (s_.fault == SlaveFault::VerifyMismatch && segment == 1 && offset + 2 * i == 0x100)
                v ^= 0x0100;
            // Word 24 is the low half of the burn count, so a count of 5 is stored as 4.
            if (s_.fault == SlaveFault::VersionBlockMismatch && segment == 4 && offset == 0xFFC0 &&
                i == 24)
                v ^= 0x0001;
            flash_[first + i] = v;
        }
        ++writes_;
        if (s_.fault == SlaveFault::WriteError)
            write_failed_ = true;
        flash_busy_until_ = now_ + kWriteBusy;
        complete(0, false);
        return;
    }
    case 0x6666: {
        std::string error;
        // A failure on the host is only printed; the master still gets a normal completion.
        if (!save_flash(&error))
            std::fprintf(stderr, "HIL board slot %u: %s\n", s_.slot, error.c_str());
        complete(0, false);
        return;
    }
    case 0x7777:
        complete(s_.cpu_type, true);
        return;
    default:
        std::fprintf(stderr, "HIL board slot %u: unknown boot-loader command 0x%04X\n", s_.slot,
                     code);
    }
}

// The device list takes ownership; the peripheral bus and the caller get a plain pointer that they
// must not delete.
HilBoard* attach_hil_board(const HilBoardSettings& s) {
    if (s.slot > 15)
        board_fault("HIL board in slot %u: slots are 0 to 15", s.slot);
    auto dev = std::make_unique<HilBoard>(s);
    HilBoard* board = dev.get();
    attach_device(kelb::window_base(s.slot), kelb::kWindowSize, std::move(dev));
    kelb::peripheral_bus().plug(s.slot, board);
    return board;
}

} // namespace bsim::hil

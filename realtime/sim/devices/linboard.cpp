/*
 * Plays the LIN board from both sides: the host works on the dual-port memory and the register
 * block, while the slave runs as a state machine on bus time. A rising run bit in the control
 * register enters released(), which picks firmware or programmer, and advance() then calls step()
 * whenever the due time has passed. The flag and valid words in dpm_ pace each transfer into the
 * two flash vectors, which the constructor loads from the flash file and save_flash() writes back.
 */
#include "linboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "boardstop.h"
#include "cpu.h"
#include "hwaccess.h"

namespace bsim::lin {

namespace {
constexpr std::uint32_t kDpmWords = 0x8000;
constexpr std::uint32_t kDpmBytes = 4 * kDpmWords;
constexpr std::uint32_t kLoaderWord = 0x6000;
constexpr std::uint32_t kBlock = 0x7FF0;
constexpr std::uint32_t kFlag = kBlock + 3;
constexpr std::uint32_t kValid = kBlock + 4;
constexpr std::uint32_t kSize = kBlock + 6;
constexpr std::uint32_t kDestination = kBlock + 7;
constexpr double kStep = 0.0005;         // the programmer looks at its block every 0.5 ms
constexpr double kFirmwareStart = 0.002; // flash firmware: marker replaced after 2 ms

// Takes the whole text as hexadecimal or fails, leaving *out alone. Empty text is refused first
// because strtoul would read it as 0 without complaint.
bool hex(const std::string& text, std::uint32_t* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0' || v > 0xFFFFFFFFul)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}
} // namespace

// Splits the text at the colon and then at the at sign, so flag-error:FD@3 becomes the name
// flag-error, the value FD and the step 3. Fields set before a failure stay changed, so *s is
// meaningful only after true.
bool parse_lin_fault(const std::string& text, LinBoardSettings* s, std::string* error) {
    std::string name = text, arg, step;
    if (auto colon = name.find(':'); colon != std::string::npos) {
        arg = name.substr(colon + 1);
        name = name.substr(0, colon);
    }
    // Without a value the at sign follows the name itself, as in over-temperature@2, so the step
    // is cut from whichever part comes last.
    std::string& tail = arg.empty() ? name : arg;
    if (auto at = tail.find('@'); at != std::string::npos) {
        step = tail.substr(at + 1);
        tail = tail.substr(0, at);
    }
    auto bad = [&](const char* why) {
        *error = "--lin-fault " + text + ": " + why;
        return false;
    };
    std::uint32_t v = 0;
    if (name == "none") {
        s->fault = LinFault::None;
    } else if (name == "no-start" || name == "marker-kept" || name == "other-board-id") {
        if (!arg.empty() || !step.empty())
            return bad("takes no value");
        s->fault = name == "no-start"      ? LinFault::NoStart
                   : name == "marker-kept" ? LinFault::MarkerKept
                                           : LinFault::OtherBoardId;
    } else if (name == "flag-stuck") {
        s->fault = LinFault::FlagStuck;
        s->fault_value = 1;
        if (!arg.empty() && (!hex(arg, &v) || v > 0xFFFF))
            return bad("the flag is a hex value up to FFFF");
        if (!arg.empty())
            s->fault_value = v;
    } else if (name == "flag-error") {
        s->fault = LinFault::FlagError;
        if (!hex(arg, &v) || v < 0xFC || v > 0xFF)
            return bad("the flag is FC, FD, FE or FF");
        s->fault_value = v;
    } else if (name == "stuck-bit") {
        s->fault = LinFault::StuckBit;
        if (!hex(arg, &v) || v >= kDpmWords)
            return bad("the word is a hex index below 8000");
        s->fault_value = v;
        if (!step.empty() && step != "bios")
            return bad("only @bios may follow the word");
        s->fault_in_bios = step == "bios";
        // The suffix here is a word, so this returns before the numeric step check, which would
        // refuse it.
        return true;
    } else if (name == "over-temperature") {
        s->fault = LinFault::OverTemperature;
    } else {
        return bad("unknown (none, no-start, flag-stuck[:V], flag-error:V[@STEP], "
                   "stuck-bit:WORD[@bios], marker-kept, other-board-id, over-temperature[@STEP])");
    }
    if (!step.empty()) {
        char* end = nullptr;
        unsigned long n = std::strtoul(step.c_str(), &end, 10);
        if (*end != '\0' || n < 1 || n > 1000)
            return bad("the step counts transfers from 1");
        s->fault_step = static_cast<std::uint32_t>(n);
    }
    return true;
}

LinBoard::LinBoard(LinBoardSettings s)
    : s_(std::move(s)), base_(kelb::window_base(s_.slot)), dpm_(kDpmWords, 0),
      flash_fw_(kFirmwareFlashWords, 0xFFFFFFFFu), flash_bios_(kBiosFlashWords, 0xFFFFFFFFu) {
    if (s_.flash_file.empty())
        return;
    // The flash is saved when the programmer ends: a file that cannot be
    // written then would lose a finished update, so it is refused at start
    // (the temporary file beside it, renamed over it, is what gets written).
    const std::string temp = s_.flash_file + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        board_fault("LIN board in slot %u: cannot write the flash file %s (%s: %s)", s_.slot,
                    s_.flash_file.c_str(), temp.c_str(), std::strerror(errno));
    ::close(fd);
    ::unlink(temp.c_str());
    std::ifstream in(s_.flash_file, std::ios::binary);
    if (!in)
        return; // a new file: an erased flash
    // The file holds the firmware words and then the BIOS words, each big-endian, so bytes F0 00
    // 12 34 give 0xF0001234 on any host. A short file leaves the remaining words erased.
    auto load = [&](std::vector<std::uint32_t>& region) {
        for (std::uint32_t& w : region) {
            unsigned char b[4];
            if (!in.read(reinterpret_cast<char*>(b), 4))
                return;
            w = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
                b[3];
        }
    };
    load(flash_fw_);
    load(flash_bios_);
}

// Writes the layout the constructor reads to a temporary file and renames it over the old one, so
// a failed write leaves the previous image in place. With no flash file it succeeds without
// writing.
bool LinBoard::save_flash(std::string* error) const {
    if (s_.flash_file.empty())
        return true;
    std::string temp = s_.flash_file + ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const auto* region : {&flash_fw_, &flash_bios_}) {
        for (std::uint32_t w : *region) {
            const char b[4] = {static_cast<char>(w >> 24), static_cast<char>(w >> 16),
                               static_cast<char>(w >> 8), static_cast<char>(w)};
            out.write(b, 4);
        }
    }
    out.close();
    if (!out || std::rename(temp.c_str(), s_.flash_file.c_str()) != 0) {
        *error = "cannot write the LIN board's flash file " + s_.flash_file;
        return false;
    }
    return true;
}

std::uint32_t LinBoard::flash_word(std::uint32_t address) const {
    if (address >= kFirmwareFlash && address < kFirmwareFlash + 4 * kFirmwareFlashWords)
        return flash_fw_[(address - kFirmwareFlash) / 4];
    if (address >= kBiosFlash && address - kBiosFlash < 4 * kBiosFlashWords)
        return flash_bios_[(address - kBiosFlash) / 4];
    return 0xFFFFFFFFu;
}

std::uint32_t LinBoard::read(std::uint32_t addr, int size) {
    if (size != 4)
        board_fault("%d-byte read of LIN board word 0x%08X (32-bit only)", size, addr);
    std::uint32_t off = addr - base_;
    if (off >= kDpmBytes)
        return 0xFFFFFFFFu; // nothing answers beyond the dual-port memory
    std::uint32_t n = off / 4;
    std::uint32_t v = dpm_[n];
    // The fault alters only what the host reads; dpm_ keeps the true word, so the slave's loader
    // check and programming do not see it. With the BIOS option it begins once two transfers have
    // been recorded.
    if (s_.fault == LinFault::StuckBit && n == s_.fault_value &&
        (!s_.fault_in_bios || transfers_.size() >= 2))
        v |= 0x80000000u;
    return v;
}

void LinBoard::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size != 4)
        board_fault("%d-byte write of LIN board word 0x%08X (32-bit only)", size, addr);
    std::uint32_t off = addr - base_;
    if (off < kDpmBytes)
        dpm_[off / 4] = value;
}

// With the default settings and bit 0 set, the parts 0xED030000, 0x400, 0x2 and 0x1 combine to
// 0xED030403.
std::uint32_t LinBoard::id_word() {
    std::uint32_t id = s_.fault == LinFault::OtherBoardId ? 0xED01u : kLinBoardId;
    return id << 16 | (s_.pcb_version & 0x7F) << 9 | (s_.sub_version & 0xFF) << 1 |
           (extended_off_ ? 1u : 0u);
}

void LinBoard::id_written(std::uint32_t value) {
    extended_off_ = (value & 1) != 0;
}

// Words 1 and 2 form an indirect access: word 2 holds the address, and word 1 the data at its low
// 8 bits, so address 0x105 reaches bus_words_[5].
bool LinBoard::read_word(int n, std::uint32_t* value) {
    switch (n) {
    case 1:
        *value = bus_words_[bus_address_ & 0xFF];
        return true;
    case 2:
        *value = bus_address_;
        return true;
    case 3:
        *value = control_;
        return true;
    default:
        return false;
    }
}

bool LinBoard::write_word(int n, std::uint32_t value) {
    switch (n) {
    case 1:
        bus_words_[bus_address_ & 0xFF] = value;
        return true;
    case 2:
        bus_address_ = value;
        return true;
    case 3: {
        std::uint32_t old = control_;
        control_ = value;
        // Only edges of bit 0x08 act: writing 0x48 twice starts the slave once, and a falling edge
        // holds it, so advance() stops stepping it. control_ is stored first because released()
        // reads the boot-source bit 0x40 from it.
        if (!(old & 0x08) && (value & 0x08))
            released();
        else if ((old & 0x08) && !(value & 0x08))
            slave_ = Slave::Held;
        return true;
    }
    default:
        return false;
    }
}

// Chooses what the slave runs. With bit 0x40 clear it is the firmware; with it set, the dual-port
// memory must match the loader image word for word, and a mismatch leaves the slave dead. An empty
// image matches anything.
void LinBoard::released() {
    phase_ = 0;
    flags_.clear();
    if (!(control_ & 0x40)) {
        slave_ = Slave::Firmware;
        due_ = now_ + static_cast<std::uint64_t>(kFirmwareStart * bus_clock_hz());
        return;
    }
    bool loader_ok = s_.fault != LinFault::NoStart;
    for (std::size_t i = 0; loader_ok && i < s_.loader.size() && i < 0x2000; ++i)
        loader_ok = dpm_[kLoaderWord + i] == s_.loader[i];
    if (!loader_ok) {
        std::fprintf(stderr,
                     "LIN board slot %u: the slave does not start from the dual-port "
                     "memory\n",
                     s_.slot);
        slave_ = Slave::Dead;
        return;
    }
    slave_ = Slave::Programmer;
    // The count restarts because the fault step and the BIOS stuck bit are measured by it.
    transfers_.clear();
    previous_destination_ = next_address_ = 0;
    due_ = now_ + static_cast<std::uint64_t>(kStep * bus_clock_hz());
}

void LinBoard::set_flag(std::uint32_t v) {
    dpm_[kFlag] = v;
    if (flags_.empty() || flags_.back() != v)
        flags_.push_back(v);
}

// Catches up on every step due by now, so a jump of 2 ms runs about four programmer steps against
// the same host data. The loop ends as soon as a step makes the slave dead.
void LinBoard::advance(std::uint64_t bus_cycles) {
    now_ = bus_cycles;
    while ((slave_ == Slave::Firmware || slave_ == Slave::Programmer) && now_ >= due_) {
        due_ += static_cast<std::uint64_t>(kStep * bus_clock_hz());
        step();
    }
}

// True when the transfer was taken into the flash.
bool LinBoard::take_transfer() {
    std::uint32_t size = dpm_[kSize];
    std::uint32_t destination = dpm_[kDestination];
    // Two transfers of 0x6000 words naming 0xF0000000 lie end to end: the first fills up to
    // 0xF0017FFF and leaves next_address_ at 0xF0018000, where the second begins.
    std::uint32_t at = destination == previous_destination_ ? next_address_ : destination;
    // Recorded before the checks, so refused transfers and those of 0 words count too.
    transfers_.emplace_back(destination, size);
    // Data occupies the dual-port words from 0 up, and a larger block would run into the loader
    // area at word 0x6000.
    if (size > 0x6000) {
        set_flag(0xFD);
        return false;
    }
    for (std::uint32_t i = 0; i < size; ++i) {
        std::uint32_t a = at + 4 * i;
        if (a >= kFirmwareFlash && a < kFirmwareFlash + 4 * kFirmwareFlashWords)
            flash_fw_[(a - kFirmwareFlash) / 4] = dpm_[i];
        else if (a >= kBiosFlash && a - kBiosFlash < 4 * kBiosFlashWords)
            flash_bios_[(a - kBiosFlash) / 4] = dpm_[i];
        else {
            set_flag(0xFD);
            return false;
        }
    }
    previous_destination_ = destination;
    next_address_ = at + 4 * size;
    return true;
}

// Runs one phase per call, so a flag normally stands for a step before the slave changes it. The
// flag and valid words are sampled on entry, before a phase writes a new flag.
void LinBoard::step() {
    if (slave_ == Slave::Firmware) {
        slave_ = Slave::Dead;
        if (s_.fault != LinFault::MarkerKept && dpm_[0] == 0xAAAA) {
            // The burn count goes in before the marker is replaced, so a host waiting on word 0
            // finds word 1 ready.
            dpm_[1] = s_.burn_count;
            dpm_[0] = s_.firmware_version;
        }
        return;
    }
    std::uint32_t flag = dpm_[kFlag] & 0xFFFF;
    std::uint32_t valid = dpm_[kValid];
    switch (phase_) {
    case 0: // started
        set_flag(1);
        phase_ = 1;
        if (s_.fault == LinFault::FlagStuck) {
            set_flag(s_.fault_value);
            slave_ = Slave::Dead;
        }
        return;
    case 1: // information updated
        dpm_[kBlock + 1] = s_.burn_count + 1;
        set_flag(3);
        phase_ = 2;
        return;
    case 2: // waits for the update request
        // The request erases both regions whole, so words that no transfer reaches stay
        // 0xFFFFFFFF.
        if (flag == 5) {
            std::fill(flash_fw_.begin(), flash_fw_.end(), 0xFFFFFFFFu);
            std::fill(flash_bios_.begin(), flash_bios_.end(), 0xFFFFFFFFu);
            set_flag(4);
            phase_ = 3;
        }
        return;
    case 3:
        set_flag(6);
        phase_ = 4;
        return;
    case 4: // waits for data
        if (flag != 6)
            return;
        if (valid == 2) {
            set_flag(8);
            std::string error;
            if (!save_flash(&error))
                std::fprintf(stderr, "LIN board slot %u: %s\n", s_.slot, error.c_str());
            slave_ = Slave::Dead;
            return;
        }
        if (valid != 1)
            return;
        if (!take_transfer()) {
            slave_ = Slave::Dead;
            return;
        }
        // The transfer is already in flash here. A flag error ends the slave in place of flag 7,
        // while over-temperature does not mark it dead.
        if (transfers_.size() == s_.fault_step) {
            if (s_.fault == LinFault::FlagError) {
                set_flag(s_.fault_value);
                slave_ = Slave::Dead;
                return;
            }
            if (s_.fault == LinFault::OverTemperature) {
                set_junction_temperature(130);
                raise_exception(0x1700, 0x00010100);
            }
        }
        set_flag(7);
        phase_ = 5;
        return;
    case 5: // programmed: waits for the valid word to go back to 0, or 2 (no more data)
        // Waiting for 0 keeps a valid word still at 1 from being taken as a second transfer.
        if (valid == 0) {
            set_flag(6);
            phase_ = 4;
        } else if (valid == 2) {
            phase_ = 4;
            // Written directly, so this 6 stays out of flags(); the nested step() then runs phase
            // 4 with valid 2 and ends with flag 8.
            dpm_[kFlag] = 6; // as if seen waiting: the end follows at once
            step();
        }
        return;
    default:
        return;
    }
}

// The slot is checked first because plug() indexes its 16 entries unchecked. The raw pointer is
// taken before the move empties dev; the bus and the caller only borrow the board.
LinBoard* attach_lin_board(const LinBoardSettings& s) {
    if (s.slot > 15)
        board_fault("LIN board in slot %u: slots are 0 to 15", s.slot);
    auto dev = std::make_unique<LinBoard>(s);
    LinBoard* board = dev.get();
    attach_device(kelb::window_base(s.slot), kelb::kWindowSize, std::move(dev));
    kelb::peripheral_bus().plug(s.slot, board);
    return board;
}

} // namespace bsim::lin

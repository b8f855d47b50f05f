/*
 * Simulates a plug-in CAN module as the processor sees it, through a control register and a
 * dual-port memory. Control writes take the module out of reset and choose between firmware in
 * flash and code placed in the memory; that code is recognised by comparison and never executed.
 * Memory writes are then read according to the current mode: flash loader, boot loader or
 * firmware. Most answers are queued as delayed actions, and advance, which must be called with
 * rising bus time, runs them when due. In firmware mode advance also serves the command rings,
 * whose entries Handler passes to the CAN and serial parts. Flash contents can be kept in a file.
 */
#include "devices/canvexa.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "slvfw_block.h"

namespace bsim::cendra {

namespace {

// One set for the whole process, shared by every module. It has to be in place before a module
// leaves reset, because start_from_dpm compares the memory with it at that moment.
CanVexaImages g_images;

// Four segments of 64 KB. The value doubles as the "no such place" result of flash_index.
constexpr std::uint32_t kFlashBytes = 0x40000;
constexpr std::uint32_t kRamBytes = 0x50000;
// Mailbox words (module byte addresses).
constexpr std::uint32_t kP0 = 0x0800, kP1 = 0x0802, kP2 = 0x0804, kRequest = 0x1FE0,
                        kStatus = 0x1FE2, kP3 = 0x1FE4, kCommand = 0x1FEA;
// The boot loader's chunk data starts here; its length comes from the two length words below.
constexpr std::uint32_t kWindow = 0x0400;
// These share cells with the flash loader's mailbox: 0x1FE4 is also kP3 and 0x1FEA is also
// kCommand. Only the mode tells which meaning holds.
constexpr std::uint32_t kBootSegment = 0x1FE4, kBootAddress = 0x1FE6, kBootLengthHigh = 0x1FE8,
                        kBootLength = 0x1FEA;
// Decimal byte addresses used in firmware mode. 8160, 8162 and 8164 are the cells 0x1FE0, 0x1FE2
// and 0x1FE4, which the loaders use as request, status and parameter.
constexpr std::uint32_t kVersion = 16, kGoOn = 8160, kTimeMid = 8162, kTimeUpper = 8164;
constexpr std::uint32_t kError0 = 7196;
// Each request and acknowledge is a pair of 16-bit words, one bit per sub-interrupt, so the second
// word lies 2 bytes further on.
constexpr std::uint32_t kSintToModuleRequest = 8172, kSintToModuleAck = 8176,
                        kSintToModuleInt = 8190;
constexpr std::uint32_t kSintFromModuleRequest = 8180;

struct FaultName {
    const char* name;
    CanVexaFault fault;
};
// The names have to agree with the list in kCanVexaFaultNames, which is a separate string and does
// not follow a change here.
constexpr FaultName kFaultNames[] = {
    {"silent-loader", CanVexaFault::SilentLoader},
    {"busy", CanVexaFault::Busy},
    {"not-blank", CanVexaFault::NotBlank},
    {"write-error", CanVexaFault::WriteError},
    {"verify-error", CanVexaFault::VerifyError},
    {"st10-bank", CanVexaFault::St10Bank},
    {"stall", CanVexaFault::Stall},
    {"no-firmware", CanVexaFault::NoFirmware},
    {"old-firmware", CanVexaFault::OldFirmware},
    {"no-version", CanVexaFault::NoVersion},
    {"lost-ack", CanVexaFault::LostAck},
    {"reply-overrun", CanVexaFault::ReplyOverrun},
};

// The ten- and eight-sector tables: (segment, start, size in KB).
struct Sector {
    std::uint16_t segment, start, kb;
};
// Consulted only for CPU type 3104; the other types erase 32 KB per sector command. The sizes add
// up to 64 KB in each segment, so the table covers the flash without gaps.
constexpr Sector kEsca[10] = {{1, 0x0000, 16}, {1, 0x4000, 8},  {1, 0x6000, 8}, {1, 0x8000, 32},
                              {2, 0, 32},      {2, 0x8000, 32}, {3, 0, 32},     {3, 0x8000, 32},
                              {4, 0, 32},      {4, 0x8000, 32}};
// Half-open byte ranges of the flash array, indexed by the bank number of command 0x100A. Together
// they cover all 0x40000 bytes.
constexpr std::uint32_t kSt10Banks[4][2] = {
    {0x00000, 0x04000}, {0x04000, 0x10000}, {0x10000, 0x28000}, {0x28000, 0x40000}};

// The module's own direct commands (the alive counter, the serial
// channels) beside the CAN ones.
int direct_words(std::uint32_t code) {
    switch (code) {
    case 88:
    case 98:
    case 100:
    case 101:
    case 103:
        return 1;
    case 99:
    case 104:
        return 2;
    case 97:
        return 8;
    case 96:
        return 0;
    default:
        return can::SlaveCore::direct_length(code);
    }
}

} // namespace

const char* const kCanVexaFaultNames =
    "silent-loader, busy, not-blank, write-error, verify-error, st10-bank, stall, no-firmware, "
    "old-firmware, no-version, lost-ack, reply-overrun";

// The match is exact, including case. For an unknown name the result is false and *fault keeps its
// value.
bool parse_can_vexa_fault(const std::string& name, CanVexaFault* fault) {
    for (const FaultName& f : kFaultNames)
        if (name == f.name) {
            *fault = f.fault;
            return true;
        }
    return false;
}

void set_can_vexa_images(const CanVexaImages& images) {
    g_images = images;
}

// Offsets here are flash array indexes: 0x8000 is segment 1, offset 0x8000, and 0x3FFF0 is segment
// 4, offset 0xFFF0. firmware_words reads the same places when the firmware starts from flash.
std::vector<std::uint8_t> can_vexa_default_flash() {
    std::vector<std::uint8_t> f(kFlashBytes, 0);
    f[0x8000] = 0x81; // version word 0x0981 (1.3.0, the maker's), little-endian
    f[0x8001] = 0x09;
    f[0x3FFF0] = 7; // burn count 7
    return f;
}

// Connects the ring protocol to the parts that do the work. It keeps a plain pointer to its
// module, which owns it, so the two share one lifetime.
struct CanVexaModule::Handler final : McomSlave::Handler {
    CanVexaModule* m;
    explicit Handler(CanVexaModule* module) : m(module) {}
    int direct_length(std::uint32_t, std::uint32_t code) override { return direct_words(code); }
    void direct(std::uint32_t k, std::uint32_t code, const std::vector<std::uint32_t>& w) override {
        // Codes and payloads go into two parallel lists, before any dispatch, so entry i of one
        // belongs to entry i of the other even for commands that have no effect.
        m->record_.direct.push_back(code);
        m->record_.direct_words.push_back(w);
        // Code 84 raises the sub-interrupt here and still goes on to the CAN part below.
        if (code == 84 && !w.empty() && w[0] < 32)
            m->raise_subint(w[0]);
        // The acknowledgement goes to error word 0 whatever channel the command came on.
        if (code == 60)
            m->mcom_->set_error(0, 12); // the channel set-up is acknowledged
        if (code >= 96 && code <= 104)
            m->serial_->command(code, w); // the serial channels
        else
            m->can_->direct(k, code, w);
    }
    void registered(const McomSlave::Entry& e) override {
        m->can_->registered(e.channel, e.index, e.function, e.params);
    }
    std::uint32_t execute_length(const McomSlave::Entry& e) override {
        return m->can_->execute_length(e.function, e.params);
    }
    void execute(const McomSlave::Entry& e, const std::vector<std::uint32_t>& data) override {
        std::vector<std::uint32_t> reply;
        // Answered here and not passed to the CAN part. Without a parameter, or when the serial
        // part reports no status, no reply is sent.
        if (e.function == 102) { // the serial status service
            if (!e.params.empty() && m->serial_->status(e.params[0], &reply))
                m->mcom_->reply(e.channel, e.index, reply);
            return;
        }
        m->can_->execute(e.channel, e.index, e.function, e.params, data);
    }
};

CanVexaModule::CanVexaModule(ModuleSlot* slot, std::uint32_t line, CanVexaSettings settings)
    : slot_(slot), line_(line), settings_(std::move(settings)), ram_(kRamBytes, 0),
      handler_(std::make_unique<Handler>(this)) {
    // The default contents must be there before the file is opened, since a new file is filled
    // from this array.
    flash_ = can_vexa_default_flash();
    if (!settings_.flash_file.empty()) {
        fd_ = ::open(settings_.flash_file.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd_ < 0)
            board_fault("CAN module in slot %u: cannot open the flash file %s",
                        slot_->module_address() >> 21 & 15, settings_.flash_file.c_str());
        // A new file starts as the module's flash leaves the factory; a file
        // of another size is someone else's and is left as it is.
        struct stat st {};
        const bool fresh = ::fstat(fd_, &st) == 0 && st.st_size == 0;
        if (fresh) {
            store_flash(0, kFlashBytes);
        } else if (st.st_size != static_cast<off_t>(kFlashBytes) ||
                   ::pread(fd_, flash_.data(), kFlashBytes, 0) !=
                       static_cast<ssize_t>(kFlashBytes)) {
            ::close(fd_);
            // A negative descriptor means "no file" to store_flash and the destructor, so the
            // foreign file is neither written nor closed twice.
            fd_ = -1;
            board_fault("CAN module in slot %u: the flash file %s has %lld bytes, the module's "
                        "flash %u",
                        slot_->module_address() >> 21 & 15, settings_.flash_file.c_str(),
                        static_cast<long long>(st.st_size), kFlashBytes);
        }
    }
    // The callbacks given to this and the following parts capture this, so the module must stay at
    // its address as long as they exist.
    mcom_ = std::make_unique<McomSlave>(
        McomLayout{}, [this](std::uint32_t b) { return dpm(b); },
        [this](std::uint32_t b, std::uint16_t v) { set_dpm(b, v); }, handler_.get());
    CanVexaCan::Io io;
    io.reply = [this](std::uint32_t k, std::uint32_t index,
                      const std::vector<std::uint32_t>& words) {
        return mcom_->reply(k, index, words);
    };
    io.get = [this](std::uint32_t b) { return dpm(b); };
    io.put = [this](std::uint32_t b, std::uint16_t v) { set_dpm(b, v); };
    io.raise_subint = [this](std::uint32_t n) { raise_subint(n); };
    io.ticks_at = [this](std::uint64_t cycles) { return ticks_at(cycles); };
    // The slot number is bits 21 to 24 of the module address, as the shift binds tighter than the
    // mask: 0x600000 gives 3.
    can_ = std::make_unique<CanVexaCan>(slot_->module_address() >> 21 & 15, std::move(io),
                                        settings_.fault == CanVexaFault::LostAck,
                                        settings_.fault == CanVexaFault::ReplyOverrun);
    // The flag stays set for the life of the process. The first module whose settings name a
    // script or a record gets the partner; later modules ignore theirs.
    static bool partner_taken = false; // one partner on the process's bus
    if (!partner_taken &&
        (!settings_.partner_script.empty() || !settings_.partner_record.empty())) {
        partner_taken = true;
        partner_ = std::make_unique<can::Partner>();
        std::string error;
        if (!partner_->load(settings_.partner_script, settings_.partner_record,
                            settings_.partner_bitrate, &error))
            board_fault("%s", error.c_str());
        can::can_bus().join(partner_.get());
    }
    serial_ = std::make_unique<CanVexaSerial>(
        CanVexaSerial::Access{[this](std::uint32_t b) { return dpm(b); },
                              [this](std::uint32_t b, std::uint16_t v) { set_dpm(b, v); },
                              [this](std::uint32_t n) { raise_subint(n); }});
}

// Adds the time since the last loaded time count, at 3 ticks per microsecond and rounded down.
// With a 30 MHz bus clock, 305 cycles after the base add 30 ticks. A time before the base counts
// as the base itself, which keeps the unsigned difference from wrapping.
std::uint64_t CanVexaModule::ticks_at(std::uint64_t cycles) const {
    const std::uint64_t since = cycles > time_base_cycles_ ? cycles - time_base_cycles_ : 0;
    return time_base_ticks_ +
           static_cast<std::uint64_t>(static_cast<double>(since) / bus_clock_hz() * 3000000.0);
}

CanVexaModule::~CanVexaModule() {
    // The bus was given a plain pointer, so the partner has to leave before partner_ is destroyed.
    if (partner_ != nullptr)
        can::can_bus().leave(partner_.get());
    if (fd_ >= 0)
        ::close(fd_);
}

// Converts to bus cycles, rounded down plus one, so a delay is at least one cycle. An action
// queued by another action therefore falls due after now_ and waits for a later advance.
std::uint64_t CanVexaModule::us(double microseconds) const {
    return static_cast<std::uint64_t>(microseconds * 1e-6 * bus_clock_hz()) + 1;
}

// The delay counts from the time of the last advance. Actions due at the same time run in the
// order they were queued.
void CanVexaModule::at(std::uint64_t delay, std::function<void()> action) {
    pending_.emplace_back(now_ + delay, std::move(action));
}

// Copies part of the flash array to the file; the caller keeps index + bytes within kFlashBytes.
// Without a file the flash lives in memory only, and after a failed write the array still holds
// the new contents.
void CanVexaModule::store_flash(std::uint32_t index, std::uint32_t bytes) {
    if (fd_ < 0)
        return;
    if (::pwrite(fd_, flash_.data() + index, bytes, index) != static_cast<ssize_t>(bytes))
        std::fprintf(stderr, "CAN module: writing the flash file %s failed\n",
                     settings_.flash_file.c_str());
}

// Maps segments 1 to 4 onto the array: segment 2, offset 0x8000 gives 0x18000. Any other segment
// gives kFlashBytes, so callers must check the result against the size before using it.
std::uint32_t CanVexaModule::flash_index(std::uint16_t segment, std::uint16_t offset) const {
    if (segment < 1 || segment > 4)
        return kFlashBytes;
    return (segment - 1u) * 0x10000u + offset;
}

bool CanVexaModule::code_matches(const unsigned char* block) const {
    if (block == nullptr)
        return false;
    // The block starts with its length as four bytes, highest first; the length does not count
    // these four bytes, hence the +4 here and in the data pointer below.
    const std::uint32_t len = std::uint32_t{block[0]} << 24 | std::uint32_t{block[1]} << 16 |
                              std::uint32_t{block[2]} << 8 | block[3];
    std::vector<slvfw::SectionRef> sections;
    std::string error;
    if (!slvfw::walk_block({block, std::size_t{len} + 4}, "loader", sections, error) ||
        sections.empty())
        return false;
    for (const slvfw::SectionRef& s : sections) {
        const unsigned char* data = block + 4 + s.offset;
        // Memory is compared in little-endian words. In a section of odd size the last high byte
        // must be 0: with 5 bytes, the third word is data[4] alone.
        for (std::uint32_t i = 0; i < s.size; i += 2) {
            std::uint16_t lo = data[i], hi = i + 1 < s.size ? data[i + 1] : 0;
            if (s.addr + i >= ModuleSlot::kDpmBytes || dpm(s.addr + i) != (lo | hi << 8))
                return false;
        }
    }
    return true;
}

// Signals by toggling the request bit, not by setting it, so two calls in a row leave the word as
// it was. Sub-interrupt 20 is bit 4 of the second word, at address 8182. The bit changes even when
// no interrupt line can be raised; numbers from 32 up are ignored.
void CanVexaModule::raise_subint(std::uint32_t n) {
    if (n >= 32)
        return;
    sint_request_[n / 16] ^= static_cast<std::uint16_t>(1u << (n % 16));
    set_dpm(kSintFromModuleRequest + 2 * (n / 16), sint_request_[n / 16]);
    if (CendraProfile* p = active_cendra_profile(); p && p->interrupt_controller() && line_ >= 1)
        p->interrupt_controller()->raise_line(line_);
}

void CanVexaModule::control_written(std::uint16_t v) {
    if ((v & 1) == 0) {
        mode_ = Mode::Reset;
        // Answers still queued belong to the run that ends here and would otherwise write into the
        // memory after the next start.
        pending_.clear();
        // Bit 2 shows that the firmware is running; start_firmware sets it, so it must go off in
        // reset.
        slot_->set_control(static_cast<std::uint16_t>(v & ~4u));
        return;
    }
    // Only the first write with bit 0 set after a reset starts anything; a new start needs bit 0
    // cleared first.
    if (mode_ != Mode::Reset)
        return; // already running
    mode_ = Mode::Idle;
    // Bit 1 selects the firmware in flash. The mode stays Idle, where memory writes are ignored,
    // until the start delay is over.
    if (v & 2)
        start_firmware(true);
    else
        start_from_dpm();
}

// The processor must have placed the code in the memory before it releases the reset. Status 1
// appears about 500 us later and tells it that the loader is ready.
void CanVexaModule::start_from_dpm() {
    if (code_matches(g_images.flash_loader)) {
        mode_ = Mode::FlashLoader;
        record_.starts += 1;
        if (settings_.fault == CanVexaFault::SilentLoader)
            return;
        at(us(500), [this] { set_dpm(kStatus, 1); });
        return;
    }
    if (code_matches(g_images.boot_loader)) {
        mode_ = Mode::BootLoader;
        record_.boots += 1;
        // Forgets that a firmware was loaded, though the RAM keeps its bytes; the version is then
        // not taken from an earlier load.
        ram_loaded_ = false;
        at(us(500), [this] { set_dpm(kStatus, 1); });
    }
    // any other code: the module runs something we do not know; it stays quiet
}

void CanVexaModule::start_firmware(bool from_flash) {
    if (settings_.fault == CanVexaFault::NoFirmware)
        return;
    // The mode changes only when this action runs, so until then a booted module still answers as
    // a boot loader.
    at(us(1000), [this, from_flash] {
        mode_ = Mode::Firmware;
        slot_->set_control(static_cast<std::uint16_t>(slot_->control() | 4));
        sint_request_[0] = sint_request_[1] = 0;
        acks_left_ = 0;
        if (from_flash) {
            firmware_words();
        } else {
            set_dpm(kVersion, 0x1234); // a booted firmware asks to be taken into service
            // The start is finished in dpm_written: the processor writes 0 to the version word and
            // the real version replaces it.
            booted_handshake_ = true;
        }
    });
}

void CanVexaModule::firmware_words() {
    const std::vector<std::uint8_t>& src = flash_;
    auto word = [&](std::uint32_t flash_byte) {
        return static_cast<std::uint16_t>(src[flash_byte] | src[flash_byte + 1] << 8);
    };
    std::uint16_t version = word(0x8000);
    if (settings_.fault == CanVexaFault::OldFirmware)
        version = 0x0881; // 1.1
    if (settings_.fault == CanVexaFault::NoVersion)
        version = 0;
    set_dpm(18, word(0x8002));
    set_dpm(20, word(0x8004));
    set_dpm(22, word(0x8006));
    set_dpm(24, word(0x8008));
    set_dpm(26, word(0x3FFF0));
    set_dpm(28, word(0x3FFF2));
    // The version goes in last, after the other identification words. Default flash contents give
    // 0x0981 here.
    set_dpm(kVersion, version);
}

// A sub-interrupt is pending where request and acknowledge differ. Request 1 against acknowledge 0
// signals bit 0, and so does request 0 against acknowledge 1 the next time. Copying the request
// into the acknowledge answers all changed bits, though only bit 0 of the first word has an
// effect.
void CanVexaModule::processor_subints() {
    for (std::uint32_t w = 0; w < 2; ++w) {
        const std::uint16_t request = dpm(kSintToModuleRequest + 2 * w);
        const std::uint16_t changed = request ^ dpm(kSintToModuleAck + 2 * w);
        if (changed == 0)
            continue;
        set_dpm(kSintToModuleAck + 2 * w, request);
        if (w == 0 && (changed & 1)) {
            // Sub-interrupt 0: the time count the processor left in 8160 to 8164.
            const std::uint64_t ticks = std::uint64_t{dpm(kGoOn)} |
                                        std::uint64_t{dpm(kTimeMid)} << 16 |
                                        std::uint64_t{dpm(kTimeUpper)} << 31;
            // Value and moment are stored together, as ticks_at counts on from this pair.
            time_base_ticks_ = ticks;
            time_base_cycles_ = now_;
            record_.time_count_loaded = static_cast<double>(ticks) / 3e6;
        }
    }
}

// Reacts to a processor write at byte address b. In Reset and Idle nothing happens, and in the
// other modes the same address can mean different things.
void CanVexaModule::dpm_written(std::uint32_t b, std::uint16_t v) {
    switch (mode_) {
    case Mode::FlashLoader:
        if (b == kRequest && v == 1)
            loader_command();
        return;
    case Mode::BootLoader:
        if (b != kRequest)
            return;
        if (v == 1) {
            const std::uint32_t length = dpm(kBootLength) | std::uint32_t{dpm(kBootLengthHigh)}
                                                                << 16;
            const std::uint32_t segment = dpm(kBootSegment);
            // Segment 0 takes the address as it is; otherwise segment 2 is the start of RAM.
            // Segment 3 with address 0x8000 gives 0x18000, where the booted firmware's version
            // word is later read.
            const std::uint32_t address =
                segment == 0 ? dpm(kBootAddress) : ((segment - 2) << 16) | dpm(kBootAddress);
            record_.chunks += 1;
            record_.chunk_lengths.push_back(length);
            record_.chunk_segments.push_back(segment);
            record_.chunk_addresses.push_back(address);
            for (std::uint32_t i = 0; i + 1 < length + 1 && i < length; i += 2) {
                const std::uint16_t w = dpm(kWindow + i);
                // A word that does not fit entirely into the RAM is dropped, while the chunk is
                // still recorded and acknowledged.
                if (address + i + 1 < kRamBytes) {
                    ram_[address + i] = static_cast<std::uint8_t>(w);
                    ram_[address + i + 1] = static_cast<std::uint8_t>(w >> 8);
                }
            }
            ram_loaded_ = true;
            // Status 2 says the chunk is taken. Request 2 brings the status back to 1 for the next
            // chunk, and request 3 starts what was loaded.
            at(us(50), [this] { set_dpm(kStatus, 2); });
        } else if (v == 2) {
            at(us(10), [this] { set_dpm(kStatus, 1); });
        } else if (v == 3) {
            at(us(10), [this] {
                set_dpm(kStatus, 3);
                start_firmware(false);
            });
        }
        return;
    case Mode::Firmware:
        if (b == kVersion && v == 0 && booted_handshake_) {
            // Cleared first, so the exchange happens once per boot; a later 0 in the version word
            // is an ordinary write.
            booted_handshake_ = false;
            std::uint16_t version =
                ram_loaded_ ? static_cast<std::uint16_t>(ram_[0x18000] | ram_[0x18001] << 8)
                            : 0x0991;
            if (version == 0)
                version = 0x0991;
            if (settings_.fault == CanVexaFault::OldFirmware)
                version = 0x0881;
            // The version word keeps the 0 the processor wrote, so it waits in vain.
            if (settings_.fault == CanVexaFault::NoVersion)
                return;
            at(us(20), [this, version] { set_dpm(kVersion, version); });
            return;
        }
        if (b == kGoOn && v == 0x1E1E) {
            // The rings and the CAN part start afresh before the 12 appears, so commands placed
            // after it are not lost to the reset.
            at(us(50), [this] {
                mcom_->reset();
                can_->reset();
                set_dpm(kGoOn, 0);
                set_dpm(kError0, 12); // the firmware goes on
                acks_left_ = 1;       // and confirms its sub-interrupt set-up once
            });
            return;
        }
        // The processor clears the error word to take the first 12 and gets one more; with the
        // count back at 0, further clearing brings nothing.
        if (b == kError0 && v == 0 && acks_left_ > 0) {
            acks_left_ -= 1;
            at(us(20), [this] { set_dpm(kError0, 12); });
            return;
        }
        if (b == kSintToModuleInt) {
            processor_subints();
            return;
        }
        // Only marks the work. The next advance serves the rings once, however many words were
        // written in between.
        if (b < 3584)
            serve_ = true;
        return;
    default:
        return;
    }
}

// The command code is read at once, but the parameters and any data only when the busy time is
// over, so the processor must leave them alone until status 3.
void CanVexaModule::loader_command() {
    const std::uint16_t code = dpm(kCommand);
    record_.loader_commands.push_back(code);
    commands_ += 1;
    // Commands up to number fault_at are still answered; with 5, the sixth is the first without an
    // answer.
    if (settings_.fault == CanVexaFault::Stall && commands_ > settings_.fault_at)
        return;
    const bool st10 = settings_.cpu_type == 2690;
    // Busy time in microseconds, longest for the erase commands.
    double busy = 2;
    switch (code) {
    case 0x1002:
    case 0x100C:
        busy = 4;
        break;
    case 0x1004:
    case 0x100B:
        busy = 12;
        break;
    case 0x1003:
        busy = 400;
        break;
    case 0x100A:
        busy = 800;
        break;
    default:
        break;
    }
    if (settings_.fault == CanVexaFault::Busy && code == 0x1003)
        return; // the erase never completes
    at(us(busy), [this, code, st10] {
        const std::uint16_t p0 = dpm(kP0), p1 = dpm(kP1), p2 = dpm(kP2), p3 = dpm(kP3);
        // Copies 32 words to the memory address in p2. Words outside the flash read 0xDEAD: from
        // segment 4, offset 0xFFE0, the first 16 are real and the rest are not.
        auto read_block = [&](std::uint16_t seg, std::uint16_t off) {
            record_.reads += 1;
            const std::uint32_t f = flash_index(seg, off);
            for (std::uint32_t i = 0; i < 32; ++i) {
                std::uint16_t w = 0xDEAD;
                if (f + 2 * i + 1 < kFlashBytes)
                    w = static_cast<std::uint16_t>(flash_[f + 2 * i] | flash_[f + 2 * i + 1] << 8);
                set_dpm(p2 + 2 * i, w);
            }
        };
        auto write_block = [&](std::uint16_t seg, std::uint16_t off) {
            record_.writes += 1;
            const std::uint32_t f = flash_index(seg, off);
            // A block that does not fit, or an invalid segment, changes nothing, yet it is counted
            // and status 3 still follows.
            if (f + 64 > kFlashBytes)
                return;
            for (std::uint32_t i = 0; i < 32; ++i) {
                // For the verify fault one bit of a single word is flipped on its way into flash,
                // so reading the block back shows a difference.
                std::uint16_t w = dpm(p2 + 2 * i);
                if (settings_.fault == CanVexaFault::VerifyError && seg == 2 && off == 0x40 &&
                    i == 0)
                    w ^= 1;
                flash_[f + 2 * i] = static_cast<std::uint8_t>(w);
                flash_[f + 2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
            }
            store_flash(f, 64);
        };
        // Fills the half-open range from..to and saves it; the callers keep the range inside the
        // flash.
        auto erase = [&](std::uint32_t from, std::uint32_t to, std::uint8_t value) {
            std::fill(flash_.begin() + from, flash_.begin() + to, value);
            if (settings_.fault == CanVexaFault::NotBlank && from + 0x42 <= to) {
                flash_[from + 0x40] = 0xFF; // a word that stays programmed
                flash_[from + 0x41] = 0xFF;
            }
            store_flash(from, to - from);
        };
        switch (code) {
        case 0x1000: // status read
            set_dpm(kP0, settings_.fault == CanVexaFault::WriteError && record_.writes > 0 ? 1 : 0);
            break;
        case 0x1002:
            read_block(p0, p1);
            break;
        case 0x1003: {
            record_.erases.emplace_back(p0, p3);
            const std::uint32_t f = flash_index(p0, p3);
            // 32 KB unless the table has a sector starting exactly here. For type 3104, segment 1
            // with start 0x4000 finds 8 KB and erases 0x4000 up to 0x6000.
            std::uint32_t kb = 32;
            if (settings_.cpu_type == 3104)
                for (const Sector& s : kEsca)
                    if (s.segment == p0 && s.start == p3)
                        kb = s.kb;
            if (f < kFlashBytes)
                erase(f, std::min<std::uint32_t>(f + kb * 1024, kFlashBytes), st10 ? 0xFF : 0);
            break;
        }
        case 0x1004:
            write_block(p0, p1);
            break;
        case 0x1006:
            set_dpm(kP0, settings_.cpu_type);
            break;
        case 0x1007:
            record_.vpp = false;
            break;
        case 0x1008:
            record_.vpp = true;
            break;
        case 0x1009:
            set_dpm(kP0, st10_status_);
            break;
        case 0x100A:
            // The added 0x100 tells bank erases from sector erases in the record: bank 2 appears
            // as 0x102.
            record_.erases.emplace_back(0x100 | p0, 0);
            if (p0 < 4)
                erase(kSt10Banks[p0][0], kSt10Banks[p0][1], 0xFF);
            if (settings_.fault == CanVexaFault::St10Bank)
                st10_status_ = 1;
            break;
        case 0x100B:
            write_block(p0, p3);
            break;
        case 0x100C:
            read_block(p0, p3);
            break;
        default: // 0x1001 clear status, 0x1005 reset: nothing to keep
            break;
        }
        // Written last, when results and flash are in place. Unknown commands get it too.
        set_dpm(kStatus, 3);
    });
}

void CanVexaModule::advance(std::uint64_t bus_cycles) {
    // Set before any action runs, since actions measure new delays from it.
    now_ = bus_cycles;
    // At most 64 actions run per call; the remainder waits for the next one.
    for (std::size_t guard = 0; guard < 64 && !pending_.empty(); ++guard) {
        auto it = std::min_element(pending_.begin(), pending_.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        if (it->first > now_)
            break;
        // Taken out of the list before it runs, because the action may queue others and so
        // invalidate the iterator.
        auto action = std::move(it->second);
        pending_.erase(it);
        action();
    }
    if (serve_ && mode_ == Mode::Firmware) {
        // Cleared before serving, so that a write made meanwhile asks for another round.
        serve_ = false;
        mcom_->serve();
    }
    // Comes after the rings, so commands just taken already count in this step. A firmware started
    // by an action above also runs from this call on.
    if (mode_ == Mode::Firmware) {
        can_->advance(bus_cycles);
        serial_->advance(now_);
    }
}

} // namespace bsim::cendra

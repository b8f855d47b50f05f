/*
 * Simulates a pair of 16-bit flash halves as two command state machines that share one image, one
 * flag byte per block and the operation counters. A bus write first completes whatever is due,
 * then gives each half its 16 bits, the low half first. A command either changes that half's mode
 * or starts an operation with a completion time on the bus clock. Programming, erasing and lock
 * changes take effect only when that time is noticed, which happens at the next read, write or
 * advance; a simulated power cut changes the array at once. The mode decides whether a read
 * returns array data, identifier words or status.
 */
#include "norflash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::flash {

namespace {
NorFlash* g_flash = nullptr;
constexpr char kMagic[8] = {'K', 'V', 'F', 'L', 'A', 'S', 'H', '1'};
// The bits that clear status removes: 5, 4, 3 and 1 (0x20 + 0x10 + 0x08 + 0x02). Ready and
// suspended are worked out at each read, so they are not stored here.
constexpr std::uint8_t kErrBits = 0x3A;
constexpr std::uint8_t kEraseErr = 0x20;
constexpr std::uint8_t kProgErr = 0x10;
constexpr std::uint8_t kLockErr = 0x02;
// Erase error and program error together report a broken command sequence.
constexpr std::uint8_t kSeqErr = 0x30;
// A completion time the clock does not reach, so an operation given it stays pending.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
constexpr double kEraseTime = 0.020;
constexpr double kWordTime = 12e-6;
constexpr double kBufferTime = 100e-6;
constexpr double kLockTime = 10e-6;
constexpr double kUnlockTime = 500e-6;

// Each half owns four bits of a block's flag byte: the lock is 0x01 for half 0 and 0x10 for half
// 1.
std::uint8_t lock_bit(int h) {
    return static_cast<std::uint8_t>(1u << (4 * h));
}
// One bit above the lock: 0x02 for half 0 and 0x20 for half 1.
std::uint8_t interrupted_bit(int h) {
    return static_cast<std::uint8_t>(2u << (4 * h));
}
// The low half (bits 0 to 15) of a big-endian word is its last two bytes.
std::uint32_t lane_offset(int h) {
    return h == 0 ? 2 : 0;
}

struct FaultName {
    const char* name;
    FlashFault::Kind kind;
};
constexpr FaultName kFaultNames[] = {
    {"none", FlashFault::None},          {"lock-low", FlashFault::LockLow},
    {"lock-high", FlashFault::LockHigh}, {"fail-low", FlashFault::FailLow},
    {"fail-high", FlashFault::FailHigh}, {"busy", FlashFault::Busy},
    {"cut-erase", FlashFault::CutErase}, {"cut-write", FlashFault::CutWrite},
};
} // namespace

// Splits at the first '@' and looks the name up in the table, so "busy@3" gives Busy with at = 3,
// and plain "busy" gives at = 1. On failure *out is left untouched.
bool parse_flash_fault(const std::string& text, FlashFault* out) {
    std::string name = text;
    std::uint32_t at = 1;
    std::size_t pos = text.find('@');
    if (pos != std::string::npos) {
        name = text.substr(0, pos);
        std::string n = text.substr(pos + 1);
        // Nine digits at most keep the number below 2^32, so the cast cannot truncate it.
        if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
            return false;
        at = static_cast<std::uint32_t>(std::strtoul(n.c_str(), nullptr, 10));
        if (at == 0)
            return false;
    }
    for (const FaultName& f : kFaultNames) {
        if (name == f.name) {
            out->kind = f.kind;
            out->at = at;
            return true;
        }
    }
    return false;
}

const char* flash_fault_name(FlashFault::Kind kind) {
    for (const FaultName& f : kFaultNames) {
        if (f.kind == kind)
            return f.name;
    }
    return "?";
}

namespace {
std::unique_ptr<FlashImage> open_image(const FlashSettings& s) {
    // The zero tests come first because the remainder by a zero block size would be undefined.
    if (s.block_size == 0 || s.size == 0 || s.size % s.block_size != 0 || s.block_size % 64 != 0)
        board_fault("flash: size 0x%X is no multiple of the block size 0x%X", s.size, s.block_size);
    char layout[80], kind[64];
    std::snprintf(layout, sizeof layout, "a flash of 0x%X bytes in blocks of 0x%X", s.size,
                  s.block_size);
    std::snprintf(kind, sizeof kind, "a flash image of 0x%X-byte blocks", s.block_size);
    return std::make_unique<FlashImage>(kMagic, s.size, s.block_size, s.file,
                                        FlashImageTexts{"flash", "flash image", layout, kind});
}
} // namespace

// Members are initialised in the order the class declares them; image_ must stay ahead of blocks_
// and flags_, which are taken from it.
NorFlash::NorFlash(const FlashSettings& s)
    : image_(open_image(s)), size_(s.size), block_size_(s.block_size), blocks_(image_->blocks()),
      flags_(image_->flags()), fault_(s.fault) {}

NorFlash::~NorFlash() {
    // Another instance may have been attached since, and its pointer must survive this destructor.
    if (g_flash == this)
        g_flash = nullptr;
}

std::uint64_t NorFlash::cycles_of(double seconds) const {
    return flash_cycles(seconds);
}

// Drops the offset within the 32-bit word, then picks the half: offset 0x106 reads bytes 0x106 and
// 0x107 for half 0, 0x104 and 0x105 for half 1.
std::uint16_t NorFlash::lane(std::uint32_t off, int h) const {
    return image_->word((off & ~3u) + lane_offset(h));
}

void NorFlash::program_lane(std::uint32_t off, int h, std::uint16_t v) {
    image_->program((off & ~3u) + lane_offset(h), v);
}

// The stride of 4 visits one half's 16 bits in each 32-bit word and leaves the other half's data
// alone.
void NorFlash::erase_lane(std::uint32_t block, int h, std::uint32_t upto) {
    image_->erase_lane(block, lane_offset(h), 4, upto);
}

std::uint32_t NorFlash::peek(std::uint32_t offset) const {
    const std::uint32_t o = offset & ~3u;
    return std::uint32_t{image_->word(o)} << 16 | image_->word(o + 2);
}

// Overwrites the four bytes directly, most significant first, with no regard to modes, locks or
// the programming path: 0x11223344 is stored as 11 22 33 44.
void NorFlash::poke(std::uint32_t offset, std::uint32_t value) {
    unsigned char* p = image_->bytes() + (offset & ~3u);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

std::uint8_t NorFlash::block_flags(std::uint32_t block) const {
    return block < blocks_ ? flags_[block] : 0;
}

void NorFlash::set_block_flags(std::uint32_t block, std::uint8_t flags) {
    if (block < blocks_)
        flags_[block] = flags;
}

// Lock faults and failure faults are asked for separately, since a lock refuses the command at
// once while a failure shows only when the operation ends. command() has already counted the
// current operation, so at = 3 spares the first two and hits the third and later ones.
bool NorFlash::fault_on(int h, bool lock) const {
    if (ops_ < fault_.at)
        return false;
    FlashFault::Kind want = lock ? (h == 0 ? FlashFault::LockLow : FlashFault::LockHigh)
                                 : (h == 0 ? FlashFault::FailLow : FlashFault::FailHigh);
    return fault_.kind == want;
}

void NorFlash::power_cut(const char* what, std::uint32_t block) {
    char message[96];
    std::snprintf(message, sizeof message, "flash: power cut during %s in block 0x%08X", what,
                  kFlashBase + block * block_size_);
    image_->power_cut(kPowerCutExit, message);
}

// Callers set s.failed beforehand. The Busy fault also holds lock and unlock operations, although
// those do not raise ops_ themselves.
void NorFlash::start(int h, Op op, std::uint32_t block, std::uint64_t cycles) {
    Half& s = half_[h];
    s.op = op;
    s.op_block = block;
    s.done_at =
        fault_.kind == FlashFault::Busy && ops_ >= fault_.at ? kNever : bus_cycles() + cycles;
    s.mode = Mode::Status;
}

// Applies the result of an operation whose time has come. Clearing op makes the status read ready.
// A failed operation leaves array and flags as they were and only adds its error bit.
void NorFlash::finish(int h) {
    Half& s = half_[h];
    Op op = s.op;
    s.op = Op::None;
    switch (op) {
    case Op::Erase:
        if (s.failed) {
            s.status |= kEraseErr;
            break;
        }
        erase_lane(s.op_block, h, block_size_);
        // The mark set at the start goes only after a complete erase, so a failed one keeps it.
        flags_[s.op_block] &= static_cast<std::uint8_t>(~interrupted_bit(h));
        break;
    case Op::Program:
        if (s.failed) {
            s.status |= kProgErr;
            break;
        }
        program_lane(s.prog_addr, h, s.prog_data);
        break;
    case Op::Buffer:
        if (s.failed) {
            s.status |= kProgErr;
            break;
        }
        for (std::uint32_t i = 0; i < s.buf_count; ++i)
            program_lane(s.buf_addr[i], h, s.buf_data[i]);
        break;
    case Op::Lock:
        flags_[s.op_block] |= lock_bit(h);
        break;
    case Op::Unlock:
        // Unlocking covers every block of this half; op_block plays no part.
        for (std::uint32_t b = 0; b < blocks_; ++b)
            flags_[b] &= static_cast<std::uint8_t>(~lock_bit(h));
        break;
    case Op::None:
        break;
    }
    s.failed = false;
}

void NorFlash::update() {
    std::uint64_t now = bus_cycles();
    for (int h = 0; h < 2; ++h) {
        if (half_[h].op != Op::None && now >= half_[h].done_at)
            finish(h);
    }
}

void NorFlash::advance(std::uint64_t) {
    update();
}

// Runs in two stages. In a set-up mode the write is the awaited data, count or confirm, whatever
// its value; otherwise it is a new command. Set-up modes are entered only when no operation is
// running, so start() cannot overwrite one.
void NorFlash::command(int h, std::uint32_t off, std::uint16_t v) {
    Half& s = half_[h];
    std::uint8_t cmd = static_cast<std::uint8_t>(v);
    std::uint32_t block = off / block_size_;
    bool locked = (flags_[block] & lock_bit(h)) != 0;
    switch (s.mode) {
    case Mode::ProgramSetup: {
        // Half 0 is served first within a 32-bit write, so counting only there counts the pair
        // once and lets both halves compare the same number with the fault's. Refused operations
        // count too.
        if (h == 0)
            ++ops_;
        s.mode = Mode::Status;
        if (locked || fault_on(h, true)) {
            s.status |= kProgErr | kLockErr;
            return;
        }
        s.prog_addr = off;
        s.prog_data = v;
        s.failed = fault_on(h, false);
        start(h, Op::Program, block, cycles_of(kWordTime));
        return;
    }
    case Mode::EraseSetup: {
        s.mode = Mode::Status;
        if (cmd != 0xD0) {
            s.status |= kSeqErr;
            return;
        }
        if (h == 0) {
            ++ops_;
            ++erases_;
        }
        if (locked || fault_on(h, true)) {
            s.status |= kEraseErr | kLockErr;
            return;
        }
        // power_cut() does not return, so this normally fires on half 0's turn and half 1 would
        // never get its own. The loop therefore handles both. A locked half has already returned
        // above.
        if (fault_.kind == FlashFault::CutErase && erases_ == fault_.at) {
            // Both halves got the confirm in this one write: half of the block
            // erased, the erase marked interrupted, then the power fails.
            for (int k = 0; k < 2; ++k) {
                erase_lane(block, k, block_size_ / 2);
                flags_[block] |= interrupted_bit(k);
            }
            power_cut("a block erase", block);
        }
        // Marked at the start rather than the end, so an erase that never completes leaves its
        // trace in the flags.
        flags_[block] |= interrupted_bit(h);
        s.failed = fault_on(h, false);
        start(h, Op::Erase, block, cycles_of(kEraseTime));
        return;
    }
    case Mode::BufferCount:
        if (cmd > 15) {
            s.status |= kSeqErr;
            s.mode = Mode::Status;
            return;
        }
        // The count word holds the number of words less one: 0 means 1 word and 15 means 16, the
        // size of the buffer arrays.
        s.buf_count = cmd + 1u;
        s.buf_filled = 0;
        s.mode = Mode::BufferData;
        return;
    case Mode::BufferData:
        // Later words are compared with the block of the first. With blocks of 0x40000, a first
        // word at 0x3FFFC followed by one at 0x40000 ends the sequence and programs nothing.
        if (off / block_size_ != (s.buf_filled == 0 ? block : s.buf_addr[0] / block_size_)) {
            s.status |= kSeqErr; // a buffer never crosses a block
            s.mode = Mode::Status;
            return;
        }
        s.buf_addr[s.buf_filled] = off;
        s.buf_data[s.buf_filled] = v;
        if (++s.buf_filled == s.buf_count)
            s.mode = Mode::BufferConfirm;
        return;
    case Mode::BufferConfirm: {
        s.mode = Mode::Status;
        if (cmd != 0xD0) {
            s.status |= kSeqErr;
            return;
        }
        // The lock test must use the block of the buffered data, as the confirm may be written to
        // a different address.
        std::uint32_t bblock = s.buf_addr[0] / block_size_;
        if (h == 0) {
            ++ops_;
            ++buffer_writes_;
        }
        if ((flags_[bblock] & lock_bit(h)) != 0 || fault_on(h, true)) {
            s.status |= kProgErr | kLockErr;
            return;
        }
        if (fault_.kind == FlashFault::CutWrite && buffer_writes_ == fault_.at) {
            // The low half has its buffer confirmed now and the high half's
            // buffer is filled too: both half programmed when the power fails.
            Half& other = half_[1 - h];
            // Rounds up, so 16 words leave 8 programmed, 5 leave 3 and 1 leaves 1.
            for (std::uint32_t i = 0; i < (s.buf_count + 1) / 2; ++i)
                program_lane(s.buf_addr[i], h, s.buf_data[i]);
            for (std::uint32_t i = 0; i < (other.buf_filled + 1) / 2; ++i)
                program_lane(other.buf_addr[i], 1 - h, other.buf_data[i]);
            power_cut("a buffered write", bblock);
        }
        s.failed = fault_on(h, false);
        start(h, Op::Buffer, bblock, cycles_of(kBufferTime));
        return;
    }
    case Mode::LockSetup:
        s.mode = Mode::Status;
        if (cmd == 0x01) {
            start(h, Op::Lock, block, cycles_of(kLockTime));
        } else if (cmd == 0xD0) {
            start(h, Op::Unlock, block, cycles_of(kUnlockTime));
        } else {
            s.status |= kSeqErr;
        }
        return;
    default:
        break;
    }
    bool busy = s.op != Op::None;
    // These commands are examined even while the half works. Read array and identifier are then
    // ignored, so reads keep returning status until the operation ends.
    switch (cmd) {
    case 0xFF:
        if (!busy)
            s.mode = Mode::ReadArray;
        return;
    case 0x70:
        s.mode = Mode::Status;
        return;
    case 0x50:
        s.status &= static_cast<std::uint8_t>(~kErrBits);
        return;
    case 0x90:
    case 0x98:
        if (!busy)
            s.mode = Mode::Identifier;
        return;
    case 0xB0:
        // Keeps the remaining time, so a 20 ms erase suspended after 5 ms has 15 ms left. Clearing
        // op makes the half ready for other commands, while the block keeps its interrupted mark.
        if (s.op == Op::Erase) {
            std::uint64_t now = bus_cycles();
            s.erase_left = s.done_at == kNever ? kNever : s.done_at - now;
            s.erase_block = s.op_block;
            s.suspended = true;
            s.op = Op::None;
        }
        s.mode = Mode::Status;
        return;
    case 0xD0:
        // Resume waits until an operation started during the suspension has finished; before that,
        // the command only selects status.
        if (s.suspended && !busy) {
            s.suspended = false;
            s.op = Op::Erase;
            s.op_block = s.erase_block;
            s.done_at = s.erase_left == kNever ? kNever : bus_cycles() + s.erase_left;
        }
        s.mode = Mode::Status;
        return;
    default:
        break;
    }
    if (busy)
        return; // the device takes nothing else while it works
    switch (cmd) {
    case 0x20:
        s.mode = Mode::EraseSetup;
        return;
    case 0x40:
    case 0x10:
        s.mode = Mode::ProgramSetup;
        return;
    case 0xE8:
        s.mode = Mode::BufferCount;
        return;
    case 0x60:
        s.mode = Mode::LockSetup;
        return;
    default:
        return;
    }
}

std::uint32_t NorFlash::read(std::uint32_t addr, int size) {
    update();
    std::uint32_t off = addr - kFlashBase;
    std::uint32_t word = 0;
    for (int h = 0; h < 2; ++h) {
        const Half& s = half_[h];
        std::uint16_t v = 0;
        switch (s.mode) {
        case Mode::ReadArray:
            v = lane(off, h);
            break;
        case Mode::Identifier: {
            // Index of the 32-bit word within the block, so block + 8 gives index 2. Other indexes
            // above 1 read 0.
            std::uint32_t index = (off % block_size_) / 4;
            std::uint8_t f = flags_[off / block_size_];
            if (index == 0)
                v = 0x0089;
            else if (index == 1)
                v = 0x0018;
            else if (index == 2)
                v = static_cast<std::uint16_t>(((f & lock_bit(h)) ? 1 : 0) |
                                               ((f & interrupted_bit(h)) ? 2 : 0));
            break;
        }
        default:
            // Set-up modes read as status too. An idle half that refused a locked program gives
            // 0x80 + 0x10 + 0x02 = 0x92; one with a suspended erase and no errors gives 0xC0.
            v = static_cast<std::uint16_t>((s.op == Op::None ? 0x80 : 0) |
                                           (s.suspended ? 0x40 : 0) | s.status);
            break;
        }
        word |= std::uint32_t(v) << (16 * h);
    }
    if (size == 4)
        return word;
    // Big-endian selection: byte address 0 takes bits 24 to 31 and address 3 takes bits 0 to 7; a
    // halfword at address 0 takes the high half.
    unsigned k = addr & 3u;
    if (size == 2)
        return (word >> (k < 2 ? 16 : 0)) & 0xFFFF;
    return (word >> (8 * (3 - k))) & 0xFF;
}

void NorFlash::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size != 4)
        board_fault("%d-byte write of 0x%X to the flash at 0x%08X (commands are 32-bit)", size,
                    value, addr);
    // Must precede the commands, or a half whose time has passed would still look busy and drop
    // them.
    update();
    std::uint32_t off = addr - kFlashBase;
    for (int h = 0; h < 2; ++h)
        command(h, off, static_cast<std::uint16_t>(h == 0 ? value : value >> 16));
}

NorFlash* attach_nor_flash(const FlashSettings& settings) {
    auto dev = std::make_unique<NorFlash>(settings);
    // Ownership passes to attach_device; g_flash only observes the device and is cleared by its
    // destructor.
    g_flash = static_cast<NorFlash*>(attach_device(kFlashBase, settings.size, std::move(dev)));
    return g_flash;
}

NorFlash* nor_flash() {
    return g_flash;
}

} // namespace bsim::flash

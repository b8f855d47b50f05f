/*
 * Simulates a flash of four 16-bit lanes side by side, where address bits 1 and 2 choose the lane.
 * Each lane runs its own command sequence, while image, block flags and counters are shared.
 * Reads, writes and advance first complete the operations that are due, and erased or buffered
 * data reaches the image only then, except at a simulated power cut. A 32-bit access is split into
 * two halfwords, so it reaches two neighbouring lanes.
 */
#include "devices/recflash.h"

#include <cstdio>
#include <limits>
#include <memory>

#include "boardstop.h"
#include "cpu.h"

namespace bsim::cendra {

namespace {
RecorderFlash* g_recorder_flash = nullptr;
constexpr char kMagic[8] = {'K', 'V', 'R', 'E', 'C', 'F', 'L', '1'};
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
} // namespace

RecorderFlash::RecorderFlash(const RecorderFlashSettings& s)
    : settings_(s),
      image_(kMagic, kRecorderFlashEnd - kRecorderFlashBase, kRecorderBlock, s.file,
             {"recorder flash", "recorder flash", "the recorder flash", "a recorder flash image"}),
      mem_(image_.bytes()), flags_(image_.flags()) {}

RecorderFlash::~RecorderFlash() {
    // Leaves the pointer alone when it already refers to another instance.
    if (g_recorder_flash == this)
        g_recorder_flash = nullptr;
}

std::uint64_t RecorderFlash::cycles_of(double seconds) const {
    return flash::flash_cycles(seconds);
}

std::uint16_t RecorderFlash::lane_word(std::uint32_t off) const {
    return image_.word(off & ~1u);
}

// A lane owns two bytes in every eight: lane 3 starts at byte 6 and steps by 8.
void RecorderFlash::erase_lane(std::uint32_t block, int lane, std::uint32_t upto) {
    image_.erase_lane(block, 2 * static_cast<std::uint32_t>(lane), 8, upto);
}

// An erase drops this lane's bit from the block flags only after the whole block is done. Buffered
// addresses are already full image offsets, so they need no lane arithmetic.
void RecorderFlash::finish(int i) {
    Lane& l = lanes_[i];
    const Op op = l.op;
    l.op = Op::None;
    if (op == Op::Erase) {
        erase_lane(l.block, i, kRecorderBlock);
        flags_[l.block] &= static_cast<unsigned char>(~(1u << i));
        return;
    }
    if (op == Op::Buffer) {
        for (std::uint32_t k = 0; k < l.count; ++k)
            image_.program(l.addr[k], l.data[k]);
    }
}

void RecorderFlash::update() {
    const std::uint64_t now = bus_cycles();
    for (int i = 0; i < 4; ++i)
        if (lanes_[i].op != Op::None && now >= lanes_[i].done_at)
            finish(i);
}

void RecorderFlash::advance(std::uint64_t) {
    update();
}

// A lane in a set-up mode takes the write as its count, data or confirm; otherwise it is a new
// command. Set-up modes are entered only when the lane is idle.
void RecorderFlash::command(int i, std::uint32_t off, std::uint16_t v) {
    Lane& l = lanes_[i];
    const std::uint8_t cmd = static_cast<std::uint8_t>(v);
    const std::uint32_t block = off / kRecorderBlock;
    const bool busy = l.op != Op::None;
    switch (l.mode) {
    case Mode::EraseSetup:
        l.mode = Mode::Status;
        // A wrong confirm just drops back to status; no error bit is kept.
        if (cmd != 0xD0)
            return;
        if (i == 0)
            ++erases_;
        // Set when the erase begins and removed by finish(), so an erase cut short stays marked.
        flags_[block] |= static_cast<unsigned char>(1u << i);
        // Lane 0 counts the erase and lane 3 tests it, by which time all four lanes have set their
        // flag bits if they are written in ascending order. A setting of 0 disables the cut.
        if (settings_.cut_erase != 0 && erases_ == settings_.cut_erase && i == 3) {
            // Every lane got its confirm: half of the block is erased when the power fails.
            for (int k = 0; k < 4; ++k)
                erase_lane(block, k, kRecorderBlock / 2);
            char message[80];
            std::snprintf(message, sizeof message,
                          "recorder flash: power cut during the erase of block 0x%08X",
                          kRecorderFlashBase + block * kRecorderBlock);
            image_.power_cut(kRecorderCutExit, message);
        }
        l.op = Op::Erase;
        l.block = block;
        l.done_at = bus_cycles() + cycles_of(settings_.erase_s);
        return;
    case Mode::BufferCount:
        l.mode = Mode::Status;
        // Tests all 16 bits, not just the low byte, so 0x0100 is refused. Accepted values 0 to 15
        // mean 1 to 16 words.
        if (v > 15)
            return;
        l.count = v + 1u;
        l.filled = 0;
        l.mode = Mode::BufferData;
        return;
    case Mode::BufferData:
        l.addr[l.filled] = off & ~1u;
        l.data[l.filled] = v;
        if (++l.filled == l.count)
            l.mode = Mode::BufferConfirm;
        return;
    case Mode::BufferConfirm:
        l.mode = Mode::Status;
        if (cmd != 0xD0)
            return;
        if (i == 0)
            ++buffers_;
        l.op = Op::Buffer;
        l.done_at = bus_cycles() + cycles_of(settings_.buffer_s);
        return;
    default:
        break;
    }
    switch (cmd) {
    case 0xFF:
        if (!busy)
            l.mode = Mode::ReadArray;
        return;
    case 0x70:
        l.mode = Mode::Status;
        return;
    case 0x98:
        if (!busy)
            l.mode = Mode::Query;
        return;
    case 0xB0:
        // Saves the time still to run and frees the lane for other commands; 0xD0 later restarts
        // the erase with just that remainder.
        if (l.op == Op::Erase) {
            const std::uint64_t now = bus_cycles();
            l.erase_left = l.done_at == kNever ? kNever : l.done_at - now;
            l.erase_block = l.block;
            l.suspended = true;
            l.op = Op::None;
        }
        l.mode = Mode::Status;
        return;
    case 0xD0:
        if (l.suspended && !busy) {
            l.suspended = false;
            l.op = Op::Erase;
            l.block = l.erase_block;
            l.done_at = bus_cycles() + l.erase_left;
        }
        l.mode = Mode::Status;
        return;
    default:
        break;
    }
    if (busy)
        return; // a lane takes nothing else while it works
    if (cmd == 0x20)
        l.mode = Mode::EraseSetup;
    else if (cmd == 0xE8)
        l.mode = Mode::BufferCount; // the buffer is free at once (status ready), then the count
}

std::uint32_t RecorderFlash::read(std::uint32_t addr, int size) {
    update();
    std::uint32_t value = 0;
    for (int b = 0; b < size; b += 2) {
        const std::uint32_t off = addr - kRecorderFlashBase + static_cast<std::uint32_t>(b);
        const int i = static_cast<int>((off >> 1) & 3);
        const Lane& l = lanes_[i];
        std::uint16_t v = 0;
        // A running operation forces status whatever the mode, so array data and query answers
        // come only from an idle lane.
        if (l.op != Op::None || l.mode == Mode::Status || l.mode == Mode::BufferCount ||
            l.mode == Mode::BufferData || l.mode == Mode::BufferConfirm ||
            l.mode == Mode::EraseSetup) {
            v = static_cast<std::uint16_t>((l.op == Op::None ? 0x80 : 0) |
                                           (l.suspended ? 0x40 : 0));
            // The status fills both bytes, so a byte read at either address sees it: ready gives
            // 0x8080, ready with a suspended erase 0xC0C0.
            v = static_cast<std::uint16_t>(v | v << 8);
        } else if (l.mode == Mode::Query) {
            const std::uint32_t in_block = off % kRecorderBlock;
            // Only block offsets 0x10 to 0x17 answer, one halfword per lane: 0x14 belongs to lane
            // 2 and gives 2 if that lane's erase was left unfinished. Other offsets read 0.
            if ((in_block & ~7u) == 0x10)
                v = (flags_[off / kRecorderBlock] >> i) & 1 ? 0x0002 : 0x0000;
        } else {
            v = lane_word(off);
        }
        // The lower address supplies the more significant part: an even byte address takes the
        // high byte, and the first halfword of a 32-bit read ends in the upper 16 bits.
        value = size == 1 ? (off & 1 ? v & 0xFF : v >> 8) : (value << 16 | v);
        if (size == 1)
            break;
    }
    return value;
}

void RecorderFlash::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size == 1)
        board_fault("byte write of 0x%X to the recorder flash at 0x%08X (commands are 16-bit)",
                    value, addr);
    update();
    for (int b = 0; b < size; b += 2) {
        const std::uint32_t off = addr - kRecorderFlashBase + static_cast<std::uint32_t>(b);
        // Big-endian split: the upper 16 bits go first, to the lane at the lower address.
        const std::uint16_t v =
            static_cast<std::uint16_t>(size == 4 ? (b == 0 ? value >> 16 : value) : value);
        command(static_cast<int>((off >> 1) & 3), off, v);
    }
}

RecorderFlash* attach_recorder_flash(const RecorderFlashSettings& settings) {
    auto dev = std::make_unique<RecorderFlash>(settings);
    // attach_device takes ownership; the global is a plain observer that the destructor resets.
    g_recorder_flash = static_cast<RecorderFlash*>(
        attach_device(kRecorderFlashBase, kRecorderFlashEnd - kRecorderFlashBase, std::move(dev)));
    return g_recorder_flash;
}

RecorderFlash* recorder_flash() {
    return g_recorder_flash;
}

} // namespace bsim::cendra

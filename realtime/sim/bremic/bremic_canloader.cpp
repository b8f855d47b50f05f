/*
 * Plays the program that erases, writes and reads the CAN slave's simulated flash for the master,
 * through handshake words in the dual-port memory. The write listener just notes which of these
 * words changed; advance(), called at poll points, takes up the notes and moves a step machine on,
 * and a command word of 0 tells the master that its command is done. released() has to accept the
 * loaded code first, otherwise writes and polls have no effect. The flash is held as 16-bit words
 * and, once keep_in_file() has succeeded, written through to that file after an erase or a block
 * write.
 */
#include "bremic_canloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cpu.h"

namespace bsim::bremic {

namespace {
constexpr std::uint32_t kCommand = 0x0BD0, kCount = 0x0BD2, kAddrLow = 0x0BD4, kAddrHigh = 0x0BD6,
                        kStage = 0x0BD8, kTrigger = 0x0BDE, kData = 0x0C00;
} // namespace

// A new flash reads as erased, 0xFFFF in each word. The listener captures this, so it is valid
// only while the loader stays at its address.
CanFlashLoader::CanFlashLoader(DualPortMemory& dpm) : dpm_(dpm), flash_(kWords, 0xFFFF) {
    dpm_.set_write_listener([this](std::uint32_t offset, int) { written(offset); });
}

namespace {
std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
int g_fd = -1; // the flash file: one loader per run
} // namespace

// The code as the board's processor places it: each word of the image's
// bytes swapped, bytes beyond the image read as 0.
bool CanFlashLoader::code_matches() const {
    // The block is a big-endian byte length followed by the image, a big-endian 32-bit ELF file;
    // its section headers give the pieces to compare.
    const unsigned char* block = expected_block_;
    std::uint32_t length = be32(block);
    const unsigned char* image = block + 4;
    std::uint32_t shoff = be32(image + 32);
    std::uint32_t shentsize = std::uint32_t{image[46]} << 8 | image[47];
    // The first section header is passed over and the walk ends when fewer than 40 bytes of image
    // remain; the file's own section count is not read. The 64-bit offset keeps a large table
    // offset from wrapping.
    for (std::uint64_t h = std::uint64_t{shoff} + shentsize; h + 40 <= length; h += 40) {
        const unsigned char* sh = image + h;
        if (be32(sh + 4) != 1)
            continue;
        std::uint32_t addr = be32(sh + 12), offset = be32(sh + 16), size = be32(sh + 20);
        if (std::uint64_t{addr} + size > kDpmSize)
            return false;
        for (std::uint32_t i = 0; i < size; i += 2) {
            std::uint64_t a = std::uint64_t{offset} + i, b = a + 1;
            // Image bytes 12 34 must stand in the memory as 0x3412.
            std::uint16_t want = static_cast<std::uint16_t>((b < length ? image[b] : 0) << 8 |
                                                            (a < length ? image[a] : 0));
            if (dpm_.word((addr + i) & ~1u) != want)
                return false;
        }
    }
    return true;
}

bool CanFlashLoader::keep_in_file(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<unsigned char> bytes(2 * kWords);
    // Two bytes per word, low byte first. A file shorter than the whole flash is emptied and not
    // loaded; the save below then fills it from the flash in memory, so it has full size
    // afterwards.
    if (::pread(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
        for (std::uint32_t w = 0; w < kWords; ++w)
            flash_[w] = static_cast<std::uint16_t>(bytes[2 * w] | bytes[2 * w + 1] << 8);
    } else if (::ftruncate(fd, 0) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = fd;
    file_ = path;
    save(0, kWords);
    return true;
}

void CanFlashLoader::save(std::uint32_t first_word, std::uint32_t words) {
    if (g_fd < 0 || file_.empty())
        return;
    // Cuts the run at the end of the flash so that the file never grows past it.
    words = std::min(words, kWords - first_word % kWords);
    std::vector<unsigned char> bytes(2 * words);
    for (std::uint32_t i = 0; i < words; ++i) {
        std::uint16_t v = flash_[(first_word + i) % kWords];
        bytes[2 * i] = static_cast<unsigned char>(v);
        bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    if (::pwrite(g_fd, bytes.data(), bytes.size(), 2 * off_t{first_word}) !=
        static_cast<ssize_t>(bytes.size()))
        std::fprintf(stderr, "CAN slave flash: cannot write %s\n", file_.c_str());
}

void CanFlashLoader::released(bool from_flash) {
    if (from_flash)
        return;
    step_ = Step::Idle;
    command_written_ = count_written_ = trigger_written_ = false;
    reads_started_ = 0;
    // Without an expected block any code is accepted.
    if (expected_block_ != nullptr && !code_matches()) {
        ++refused_starts_; // other code: it never shows its ready sign
        running_ = false;
        return;
    }
    running_ = true;
    ++starts_;
    if (!faults_.silent)
        dpm_.set_word(kCommand, 0x1111); // the ready sign
}

// Only notes the write, since the answer has to wait for the next poll. The trigger word counts
// when it holds 1, which keeps the 0 and 0x1111 that advance() puts there from passing as the
// master's trigger.
void CanFlashLoader::written(std::uint32_t offset) {
    if (!running_ || faults_.silent)
        return;
    offset &= ~1u;
    if (offset == kCommand)
        command_written_ = true;
    else if (offset == kCount)
        count_written_ = true;
    else if (offset == kTrigger && dpm_.word(kTrigger) == 1)
        trigger_written_ = true;
}

std::uint32_t CanFlashLoader::address() const {
    return std::uint32_t{dpm_.word(kAddrHigh)} << 16 | dpm_.word(kAddrLow);
}

// One step per poll point, so that the master sees each word it waits for.
void CanFlashLoader::advance(std::uint64_t now) {
    now_ = now;
    if (!running_ || faults_.silent)
        return;
    // A new command goes before the step in progress and replaces it. Values other than 1, 2 and 3
    // leave the step as it was.
    if (command_written_) {
        command_written_ = false;
        std::uint16_t c = dpm_.word(kCommand);
        if (c == 1) {
            step_ = Step::Erase;
            erase_stage_ = 0;
            next_erase_stage();
        } else if (c == 2) {
            step_ = Step::WriteWaitCount;
            dpm_.set_word(kStage, 1);
        } else if (c == 3) {
            ++reads_started_;
            step_ = Step::ReadWaitCount;
            dpm_.set_word(kStage, 1);
        }
        return;
    }
    switch (step_) {
    case Step::Erase:
        // A due time of 0 means that the stage is already shown and the master's trigger is
        // awaited. Stages 1, 2 and 3 each need one trigger; the flash is cleared on the third.
        if (erase_stage_due_ != 0) {
            if (now < erase_stage_due_)
                return;
            erase_stage_due_ = 0;
            show_erase_stage();
            return;
        }
        if (!trigger_written_)
            return;
        trigger_written_ = false;
        dpm_.set_word(kTrigger, 0);
        // The trigger is taken but stage 3 never comes, so the command word does not return to 0.
        if (erase_stage_ == 2 && faults_.erase_stuck_at_2)
            return;
        if (erase_stage_ < 3) {
            next_erase_stage();
            return;
        }
        std::fill(flash_.begin(), flash_.end(), 0xFFFF);
        save(0, kWords);
        ++erases_;
        step_ = Step::Idle;
        dpm_.set_word(kCommand, 0);
        return;
    case Step::WriteWaitCount:
    case Step::ReadWaitCount:
        if (!count_written_)
            return;
        count_written_ = false;
        dpm_.set_word(kStage, 2);
        dpm_.set_word(kTrigger, 0x1111);
        step_ = step_ == Step::WriteWaitCount ? Step::WriteWaitTrigger : Step::ReadWaitTrigger;
        return;
    case Step::WriteWaitTrigger: {
        if (!trigger_written_)
            return;
        trigger_written_ = false;
        dpm_.set_word(kTrigger, 0);
        if (faults_.write_timeout)
            return;
        std::uint32_t count = dpm_.word(kCount);
        std::uint32_t at = address();
        // Address and count are in bytes: count 4 at address 0x10 sets words 8 and 9. One command
        // moves at most 2048 bytes, and new values replace the old ones whether or not the flash
        // was erased before.
        for (std::uint32_t i = 0; i < count && i < 2048; i += 2)
            flash_[((at + i) / 2) % kWords] = dpm_.word(kData + i);
        save(at / 2 % kWords, std::min<std::uint32_t>(count, 2048) / 2);
        ++blocks_written_;
        step_ = Step::Idle;
        dpm_.set_word(kCommand, 0);
        return;
    }
    case Step::ReadWaitTrigger: {
        if (!trigger_written_)
            return;
        trigger_written_ = false;
        dpm_.set_word(kTrigger, 0);
        // Reads are counted from the last release when their command is taken: with failing_reads
        // at 2, the first two get no answer and the third does.
        if (faults_.read_timeout || reads_started_ <= faults_.failing_reads)
            return;
        // A read returns one word; the count must be written to get here, but its value is not
        // used.
        std::uint32_t at = address();
        std::uint16_t v = flash_[(at / 2) % kWords];
        // The fault is matched against the byte address as the master gave it, before the wrap to
        // the flash size.
        if (faults_.flip_word_at >= 0 && static_cast<std::int64_t>(at) == faults_.flip_word_at)
            v = static_cast<std::uint16_t>(~v);
        dpm_.set_word(kData, v);
        ++reads_;
        step_ = Step::Idle;
        dpm_.set_word(kCommand, 0);
        return;
    }
    case Step::Idle:
        return;
    }
}

// A stage is reached after its set time, at the earliest at the next poll:
// the master must see the trigger word at 0 before the next stage asks for
// another trigger.
void CanFlashLoader::next_erase_stage() {
    ++erase_stage_;
    auto cycles = static_cast<std::uint64_t>(erase_stage_seconds_ * bus_clock_hz());
    // At least 1 cycle is added even for a stage time of 0, so the due time is later than this
    // poll and cannot be the 0 that stands for no wait.
    erase_stage_due_ = now_ + std::max<std::uint64_t>(cycles, 1);
}

void CanFlashLoader::show_erase_stage() {
    dpm_.set_word(kStage, static_cast<std::uint16_t>(erase_stage_));
    dpm_.set_word(kTrigger, 0x1111);
}

} // namespace bsim::bremic

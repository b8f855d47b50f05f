// The array of a simulated flash (the processor board's program flash,
// devices/norflash.h, and the unit's recorder flash, devices/recflash.h)
// with one flag byte per block, kept in the process or in a file so that
// the flash outlives the board process (a new process is a power cycle).
//
// The file holds the bytes as the board sees them, then a trailer: an
// eight-byte magic of the flash's kind, block size and block count
// (big-endian words) and the block flags. A new or empty file starts
// erased (0xFF) with clear flags; a file of another size or trailer is
// refused with a message naming it.
//
// Also the pieces of an Intel-compatible 16-bit device that both models
// share: programming clears bits, an erase sets a lane of a block back to
// 0xFF, busy times on the virtual clock, and a power cut that keeps what
// was written and ends the process.
#pragma once

#include <cstdint>
#include <string>

namespace bsim::flash {

struct FlashImageTexts {
    std::string device; // "flash": a failed reservation
    std::string file;   // "flash image": a file that cannot be used
    std::string layout; // what the size is for: "a flash of ... bytes in blocks of ..."
    std::string kind;   // what the trailer must say: "a flash image of ...-byte blocks"
};

class FlashImage {
public:
    // Maps or creates the image; board_fault when the file cannot be used.
    FlashImage(const char (&magic)[8], std::uint32_t size, std::uint32_t block_size,
               const std::string& file, const FlashImageTexts& texts);
    ~FlashImage();
    FlashImage(const FlashImage&) = delete;
    FlashImage& operator=(const FlashImage&) = delete;

    unsigned char* bytes() const { return mem_; }
    unsigned char* flags() const { return flags_; }
    std::uint32_t size() const { return size_; }
    std::uint32_t block_size() const { return block_size_; }
    std::uint32_t blocks() const { return blocks_; }

    // A 16-bit word at a byte offset (big-endian, as the board reads it).
    std::uint16_t word(std::uint32_t offset) const {
        return static_cast<std::uint16_t>(mem_[offset] << 8 | mem_[offset + 1]);
    }
    // Programming only clears bits.
    void program(std::uint32_t offset, std::uint16_t v) {
        mem_[offset] &= static_cast<unsigned char>(v >> 8);
        mem_[offset + 1] &= static_cast<unsigned char>(v);
    }
    // Erases the 16-bit words of one device in the first `upto` bytes of a
    // block: those at `lane` bytes into every `stride` bytes.
    void erase_lane(std::uint32_t block, std::uint32_t lane, std::uint32_t stride,
                    std::uint32_t upto);
    // The power fails: what was written stays (in the file), the board
    // process ends with the exit code after the message on stderr.
    [[noreturn]] void power_cut(int exit_code, const std::string& message);

private:
    std::uint32_t size_, block_size_, blocks_;
    unsigned char* mem_ = nullptr;
    unsigned char* flags_ = nullptr;
    std::size_t map_len_ = 0;
    bool mapped_ = false;
};

// Bus cycles of a busy time, at least one.
std::uint64_t flash_cycles(double seconds);

} // namespace bsim::flash

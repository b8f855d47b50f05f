// The processor board's program flash: two 16-bit Intel-compatible NOR flash
// devices side by side behind every 32-bit word (the low half, bits 0 to 15,
// is one device, the high half the other).
//
// Each half has its own mode and status register: read array (0xFF), read
// status (0x70, bits 7 ready, 6 erase suspended, 5 erase error, 4 program
// error, 3 VPP error, 1 locked block), clear status (0x50), read identifier
// (0x90/0x98: manufacturer at word 0, device at word 1, the block lock
// configuration at block + 8 with bit 0 locked and bit 1 interrupted erase),
// word program (0x40/0x10), write to buffer (0xE8, count, up to 16 words,
// 0xD0), block erase (0x20, 0xD0) with suspend (0xB0) and resume (0xD0), set
// block lock bit (0x60, 0x01) and clear all lock bits (0x60, 0xD0). Busy
// times run on the virtual clock (erase 20 ms, word 12 us, buffer 100 us,
// lock bits 10 us and 500 us), well within the driver's limits.
//
// The image can live in a file (the flash outlives the board process: a new
// process is a power cycle): the flash bytes as the board sees them, then a
// trailer "KVFLASH1", block size and block count (big-endian words) and one
// byte per block (bit 4h lock, bit 4h+1 interrupted erase of half h, h = 0
// low, 1 high). An interrupted erase stays marked in the file until an erase
// of that block completes.
//
// Faults: a lock or a failure in one half (that half refuses with its error
// bits, a lock also with bit 1), a device that stays busy, and a power cut at
// the n-th erase or buffered write (the block half erased and marked
// interrupted, or the buffer half programmed; then the process ends with
// kPowerCutExit). Faults other than the cuts apply from the n-th erase or
// program operation on.
// Left out: protection registers, CFI query, the burst modes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/flashimage.h"
#include "hwaccess.h"

namespace bsim::flash {

inline constexpr std::uint32_t kFlashBase = 0x18000000;
inline constexpr int kPowerCutExit = 75;

struct FlashFault {
    enum Kind {
        None,
        LockLow,
        LockHigh,
        FailLow,
        FailHigh,
        Busy,
        CutErase,
        CutWrite,
    } kind = None;
    std::uint32_t at = 1; // the n-th operation (erase, or buffered write for CutWrite)
};

// "lock-low", "lock-high", "fail-low", "fail-high", "busy", "cut-erase",
// "cut-write", each optionally followed by "@N" (N >= 1).
bool parse_flash_fault(const std::string& text, FlashFault* out);
const char* flash_fault_name(FlashFault::Kind kind);

struct FlashSettings {
    std::uint32_t size = 0x01000000;
    std::uint32_t block_size = 0x00040000;
    std::string file; // empty: erased, kept in the process
    FlashFault fault;
};

class NorFlash final : public Device {
public:
    // Maps or creates the image; board_fault when the file cannot be used.
    explicit NorFlash(const FlashSettings& settings);
    ~NorFlash() override;
    NorFlash(const NorFlash&) = delete;
    NorFlash& operator=(const NorFlash&) = delete;

    const char* name() const override { return "flash"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    // Test access to the array, bypassing the command interface.
    std::uint32_t peek(std::uint32_t offset) const;
    void poke(std::uint32_t offset, std::uint32_t value);
    std::uint8_t block_flags(std::uint32_t block) const;
    void set_block_flags(std::uint32_t block, std::uint8_t flags);
    void set_fault(const FlashFault& fault) { fault_ = fault; }
    std::uint32_t erase_count() const { return erases_; }
    std::uint32_t buffer_write_count() const { return buffer_writes_; }
    std::uint32_t size() const { return size_; }
    std::uint32_t block_size() const { return block_size_; }

private:
    enum class Mode {
        ReadArray,
        Status,
        Identifier,
        EraseSetup,
        ProgramSetup,
        BufferCount,
        BufferData,
        BufferConfirm,
        LockSetup
    };
    enum class Op { None, Erase, Program, Buffer, Lock, Unlock };
    struct Half {
        Mode mode = Mode::ReadArray;
        std::uint8_t status = 0; // error bits (ready and suspended come from the state)
        Op op = Op::None;
        std::uint64_t done_at = 0;
        std::uint32_t op_block = 0;
        bool failed = false; // the operation ends with an error (fault)
        bool locked_refusal = false;
        // Erase suspended: the rest of its time.
        bool suspended = false;
        std::uint64_t erase_left = 0;
        std::uint32_t erase_block = 0;
        // Buffer being filled / programmed.
        std::uint32_t buf_count = 0;
        std::uint32_t buf_filled = 0;
        std::uint32_t buf_addr[16] = {};
        std::uint16_t buf_data[16] = {};
        // Word program.
        std::uint32_t prog_addr = 0;
        std::uint16_t prog_data = 0;
    };

    void command(int h, std::uint32_t off, std::uint16_t v);
    void start(int h, Op op, std::uint32_t block, std::uint64_t cycles);
    void finish(int h);
    void update();
    std::uint16_t lane(std::uint32_t off, int h) const;
    void program_lane(std::uint32_t off, int h, std::uint16_t v);
    void erase_lane(std::uint32_t block, int h, std::uint32_t upto);
    bool fault_on(int h, bool lock) const;
    std::uint64_t cycles_of(double seconds) const;
    [[noreturn]] void power_cut(const char* what, std::uint32_t block);

    std::unique_ptr<FlashImage> image_;
    std::uint32_t size_;
    std::uint32_t block_size_;
    std::uint32_t blocks_;
    unsigned char* flags_;
    FlashFault fault_;
    Half half_[2];
    std::uint32_t ops_ = 0;
    std::uint32_t erases_ = 0;
    std::uint32_t buffer_writes_ = 0;
};

// Attaches the flash at 0x18000000 (claims its size); the device stays
// reachable for tests through nor_flash() until the devices are detached.
NorFlash* attach_nor_flash(const FlashSettings& settings);
NorFlash* nor_flash();

} // namespace bsim::flash

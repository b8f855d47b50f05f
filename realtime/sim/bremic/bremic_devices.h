// Device models of the controller board, written from the words its board
// code reads and writes.
//
// Board registers (0x10000000, big-endian):
//   0x00 timer A counter, 0x04 timer A period (32-bit): while control bit 0
//   is set the counter counts up at half the bus clock; when it passes the
//   period it starts again at 0 and raises line kLineTimerA.
//   0x08 timer B counter, 0x0C timer B compare (32-bit): while control bit 1
//   is set the counter counts up at bus / (4 << prescaler) (control bits 2 to
//   4; prescalers 6 and 7 stop it); reaching the compare value raises line
//   kLineTimerB.
//   0x10 timer control (32-bit).
//   0x20 interrupt and index flags (32-bit, bit n-1 = line n pending; writing
//   1 clears that flag, a line still driven sets it again), 0x24 mask (bit set
//   = line masked), 0x28 the lowest pending unmasked line in bits 27 to 31
//   (0 none; writes are ignored). A pending unmasked line drives the
//   processor's external input.
//   0x40 slave and I/O control (16-bit): 0x0010 holds the slave DSP in reset,
//   0x0004 the slave microcontroller, 0x1000 makes the microcontroller start
//   from its flash. A slave released from reset reacts through its model.
//   0x42 clock-synthesizer pins (16-bit): the 24 bits clocked in while select
//   is set are latched and decoded into M and N.
//   0x82 timer A auto-start, 0x84, 0x86, 0x88 I/O registers (16-bit), kept as
//   written.
// Dual-port memories (8 KB each, 8-, 16- and 32-bit accesses) of the slave
//   DSP at 0x10400000 and of the slave microcontroller at 0x10600000.
// UART (0x11000000 + 2n, 16-bit accesses, register n in the low byte): the
//   shared 16550 model at 16 MHz; its interrupt output drives line kLineUart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/uart16550.h"
#include "hwaccess.h"

namespace bsim::bremic {

inline constexpr std::uint32_t kRegBase = 0x10000000;
inline constexpr std::uint32_t kRegSize = 0x100;
inline constexpr std::uint32_t kDspDpmBase = 0x10400000;
inline constexpr std::uint32_t kMcDpmBase = 0x10600000;
inline constexpr std::uint32_t kDpmSize = 0x2000;
inline constexpr std::uint32_t kUartBase = 0x11000000;
inline constexpr std::uint32_t kUartSize = 0x10;
inline constexpr std::uint32_t kUartClock = 16000000;

// Lines of our choice where the board code leaves them open (the CAN slave's
// line 11 is the driver's).
inline constexpr std::uint32_t kLineTimerA = 1;
inline constexpr std::uint32_t kLineTimerB = 2;
inline constexpr std::uint32_t kLineUart = 4;
inline constexpr std::uint32_t kLineDsp = 10;
inline constexpr std::uint32_t kLineCanSlave = 11;
inline constexpr std::uint32_t kLineCount = 24; // lines the flag register can carry

inline constexpr std::uint16_t kSlaveMcReset = 0x0004;
inline constexpr std::uint16_t kSlaveDspReset = 0x0010;
inline constexpr std::uint16_t kSlaveMcFromFlash = 0x1000;

// One 8 KB dual-port memory; the slave side reads and writes it directly.
class DualPortMemory final : public Device {
public:
    DualPortMemory(const char* name, std::uint32_t base) : name_(name), base_(base) {}
    const char* name() const override { return name_; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;

    // Slave-side access by byte offset (16-bit words at even offsets).
    std::uint16_t word(std::uint32_t offset) const;
    void set_word(std::uint32_t offset, std::uint16_t value);
    // Called after every processor write (a slave model's mailbox).
    void set_write_listener(std::function<void(std::uint32_t offset, int size)> f) {
        listener_ = std::move(f);
    }

private:
    const char* name_;
    std::uint32_t base_;
    std::uint8_t bytes_[kDpmSize] = {};
    std::function<void(std::uint32_t, int)> listener_;
};

// What a slave does when the board releases it from reset or puts it back.
class SlaveModel {
public:
    virtual ~SlaveModel() = default;
    // from_flash: the microcontroller starts its flash firmware (else the
    // code in its dual-port memory); the DSP always boots from its memory.
    virtual void released(bool from_flash) = 0;
    virtual void held() {}
    virtual void advance(std::uint64_t bus_cycles) { (void)bus_cycles; }
};

// The slave DSP's boot firmware: writes its four revision words at 0x1E00
// to 0x1E06 when released (unless silent).
class SlaveDsp final : public SlaveModel {
public:
    explicit SlaveDsp(DualPortMemory& dpm) : dpm_(dpm) {}
    void released(bool) override;
    void set_silent(bool s) { silent_ = s; }
    void set_revision(const std::uint16_t words[4]);
    unsigned releases() const { return releases_; }

private:
    DualPortMemory& dpm_;
    bool silent_ = false;
    std::uint16_t revision_[4] = {0x0102, 0x0001, 0x0000, 0x0003};
    unsigned releases_ = 0;
};

class CanFirmware;
class BoardRegisters;
class IoBoard;

// The CAN slave microcontroller. Started from its dual-port memory it runs
// what a plugged loader model does (none: it stays quiet). Started from its
// flash its firmware (unless silent) answers the driver's start-up
// hand-shake: its version word at offset 2 (over the 0xABCD the master
// left there; bit 0 set for the maker's firmware), a user firmware's major,
// minor and sub number at 4, 6 and 8, its 32-bit information word at 0x0C
// and 0x10, and the acknowledge 12 in channel 0's error word (0x1C1C). It
// then runs the firmware of bremic_canfw.h: the seven channels, messages on
// the simulated CAN bus, services, memory access, sub-interrupts.
class SlaveCanMc final : public SlaveModel {
public:
    struct Command {
        std::uint16_t code;
        std::vector<std::uint16_t> payload;
    };
    explicit SlaveCanMc(DualPortMemory& dpm);
    ~SlaveCanMc() override;
    void set_registers(BoardRegisters* regs) { regs_ = regs; }
    void released(bool from_flash) override;
    void held() override;
    void advance(std::uint64_t bus_cycles) override;
    void set_silent(bool s) { silent_ = s; }
    void set_version(std::uint16_t v) { version_ = v; }
    void set_user_version(std::uint16_t major, std::uint16_t minor, std::uint16_t sub) {
        user_[0] = major, user_[1] = minor, user_[2] = sub;
    }
    void set_information(std::uint32_t info) { info_ = info; }
    // A model of the code the processor placed in the dual-port memory.
    void plug_loader(SlaveModel* loader) { loader_ = loader; }
    unsigned flash_starts() const { return flash_starts_; }
    // Channel 0's commands, in the order taken.
    std::vector<Command> commands() const;
    // The running firmware (null while held or silent).
    CanFirmware* firmware() const { return fw_.get(); }

private:
    DualPortMemory& dpm_;
    BoardRegisters* regs_ = nullptr;
    std::unique_ptr<CanFirmware> fw_;
    bool silent_ = false;
    std::uint16_t version_ = 0x0210;
    std::uint16_t user_[3] = {1, 0, 0};
    std::uint32_t info_ = 0;
    SlaveModel* loader_ = nullptr;
    bool running_loader_ = false;
    bool running_firmware_ = false;
    unsigned flash_starts_ = 0;
};

class BoardRegisters final : public Device {
public:
    const char* name() const override { return "controller board registers"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    // A device drives its line (1 to 24): the flag follows the level.
    void set_line(std::uint32_t line, bool level);
    // A device's edge: sets the flag once.
    void raise_line(std::uint32_t line);
    std::uint32_t flags() const { return flags_; }
    std::uint32_t mask() const { return mask_; }
    std::uint32_t control() const { return control_; }
    std::uint16_t slave_control() const { return slave_control_; }
    std::uint16_t io_register(std::uint32_t addr) const;
    std::uint32_t timer_a() const { return timer_a_; }
    std::uint32_t timer_b() const { return timer_b_; }
    // Makes the line-number register read n << 27 (0: the pending line), so
    // a test can show what board code does with a number of five bits that
    // names no line of the board.
    void override_line_number(std::uint32_t n) { line_override_ = n; }

    // The clock synthesizer's last latched word, decoded.
    struct Synth {
        unsigned latches = 0;
        std::uint32_t word = 0;
        std::uint32_t m = 0, n = 0;
        double frequency() const { return n ? 14318180.0 * m / n : 0.0; }
    };
    const Synth& synthesizer() const { return synth_; }

    // The I/O devices serve the temperature, start, ADC control, counter
    // reset and I/O mode registers and follow the I/O control bits.
    void attach_io(IoBoard* io) { io_board_ = io; }
    void attach_slaves(SlaveModel* dsp, SlaveModel* mc) {
        dsp_ = dsp;
        mc_ = mc;
    }

private:
    void update_output();
    void slave_control_written(std::uint16_t old, std::uint16_t now);
    void synth_written(std::uint16_t old, std::uint16_t now);

    std::uint32_t timer_a_ = 0, period_a_ = 0xFFFFFFFF;
    std::uint32_t timer_b_ = 0, compare_b_ = 0xFFFFFFFF;
    std::uint32_t control_ = 0;
    std::uint32_t flags_ = 0, mask_ = 0xFFFFFFFF, levels_ = 0;
    std::uint32_t line_override_ = 0;
    std::uint16_t slave_control_ = kSlaveDspReset | kSlaveMcReset;
    std::uint16_t synth_pins_ = 0;
    std::uint32_t synth_shift_ = 0;
    unsigned synth_bits_ = 0;
    Synth synth_;
    std::uint16_t io_[4] = {}; // 0x82, 0x84, 0x86, 0x88
    std::uint64_t last_cycles_ = 0;
    SlaveModel* dsp_ = nullptr;
    SlaveModel* mc_ = nullptr;
    IoBoard* io_board_ = nullptr;
};

// The board's UART: register n at 0x11000000 + 2n, 16-bit accesses.
class BremicUart final : public Device {
public:
    explicit BremicUart(BoardRegisters* regs);
    const char* name() const override { return "controller board UART"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override { uart_.advance(bus_cycles); }
    uart::Uart16550& uart() { return uart_; }

private:
    uart::Uart16550 uart_;
};

} // namespace bsim::bremic

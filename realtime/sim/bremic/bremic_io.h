// The controller board's I/O devices on the processor's local bus, written
// from the words its board library reads and writes:
// - ADC: converters 1..8 (1..4 16-bit behind 4:1 multiplexers selected in
//   the ADC control register 0x10000084 bits 8..15, 5..8 12-bit), started
//   by bits 0..7 of the start register 0x10000080; a conversion takes 1 us,
//   then its status bit (bit n-1 of 0x10000084) reads 1 and its result
//   register (0x10800000 + 2k, converter order 2,1,4,3,6,5,8,7) holds the
//   channel's value, left-aligned (12-bit results with the low four bits 0).
//   Channel values are scripted, or a DAC output looped to the channel.
// - DAC: registers 0x10A00000 + 2k (channel order 2,1,4,3,...), offset
//   coded; outputs follow at once, or on the strobe (start register bit 8)
//   when bit 7 of the I/O mode register 0x10000088 is set; held at 0x8000
//   while bit 0 of the I/O control register 0x10000040 is set.
// - Bit I/O port 0x11200000 (32-bit): bytes whose direction bit (0x10000040
//   bits 8..11) is set drive the written value, the others read the inputs.
// - Temperature sensor 0x10000044: 0xAA0E starts phase 1, 0x002E phase 2,
//   each done after 100 us (bits 7 and 6), the temperature in bits 8..15.
// - Encoders: digital counters 1..5 at 0x10E00000 + 4 x (0, 1, 2, 3, 0x10)
//   (count in bits 8..31, latched by start register bits 10..14, reset by
//   0x10000086); the analog interface at 0x10C00000 (32- and 16-bit
//   counters latched by bit 15 with the fine count, presets, loads on the
//   strobe or the index by its control word, reset by 0x10000040 bit 3);
//   index pulses set bits 15..21 of the flag register 0x10000020.
#pragma once

#include <cstdint>
#include <vector>

namespace bsim::bremic {

class BoardRegisters;

class IoBoard {
public:
    explicit IoBoard(BoardRegisters* regs) : regs_(regs) {}
    // Registers of the board's register block this model serves.
    static bool serves(std::uint32_t offset);
    std::uint16_t read_reg(std::uint32_t offset);
    void write_reg(std::uint32_t offset, std::uint16_t value);
    void control_written(std::uint16_t old, std::uint16_t now);

    std::uint32_t adc_read(std::uint32_t offset, int size);
    std::uint32_t dac_read(std::uint32_t offset, int size);
    void dac_write(std::uint32_t offset, std::uint32_t value, int size);
    std::uint32_t port_read();
    void port_write(std::uint32_t value);
    std::uint32_t digital_read(std::uint32_t offset);
    void digital_write(std::uint32_t offset, std::uint32_t value);
    std::uint16_t analog_read(std::uint32_t offset);
    void analog_write(std::uint32_t offset, std::uint16_t value);

    // ---- scripting and inspection
    void set_adc(std::uint32_t channel, std::int16_t raw) { adc_[channel % 21] = raw; }
    void loop_dac(std::uint32_t dac_channel, std::uint32_t adc_channel) {
        loop_[adc_channel % 21] = dac_channel;
    }
    std::uint16_t dac_register(std::uint32_t k) const { return dac_reg_[k & 7]; }
    std::uint16_t dac_output(std::uint32_t channel) const; // channel 1..8
    void set_inputs(std::uint32_t v) { inputs_ = v; }
    std::uint32_t port_latch() const { return latch_; }
    void set_temperature(std::int8_t t) { temperature_ = t; }
    void set_temperature_stuck(bool s) { stuck_ = s; }
    struct Event {
        std::uint64_t at;
        int converter;
        bool start; // else a multiplexer switch
        std::uint32_t channel;
    };
    const std::vector<Event>& adc_events() const { return events_; }
    void move_digital(std::uint32_t channel, std::int32_t counts);
    void move_analog(std::int32_t counts, std::uint32_t fine);
    void index_pulse(std::uint32_t channel);
    std::int32_t digital_count(std::uint32_t channel) const { return dig_[channel % 6]; }
    std::uint32_t count32() const { return c32_; }
    std::uint16_t count16() const { return c16_; }
    std::uint16_t analog_control() const { return actrl_; }

private:
    std::uint32_t channel_of(int converter) const;
    void strobe_dac();
    void latch_analog();

    BoardRegisters* regs_;
    std::int16_t adc_[21] = {};
    std::uint32_t loop_[21] = {};
    std::uint16_t adcctrl_ = 0;
    std::uint16_t result_[9] = {};
    std::uint64_t done_at_[9] = {};
    std::vector<Event> events_;
    std::uint16_t dac_reg_[8] = {0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
    std::uint16_t dac_out_[8] = {0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000};
    std::uint16_t control_ = 0, mode_ = 0;
    std::uint32_t latch_ = 0, inputs_ = 0;
    std::int8_t temperature_ = 42;
    bool stuck_ = false;
    std::uint16_t temp_word_ = 0;
    int temp_phase_ = 0;
    std::uint64_t temp_ready_ = 0;
    std::int32_t dig_[6] = {}, dig_latched_[6] = {};
    std::uint32_t c32_ = 0, c32_latched_ = 0, preset32_ = 0;
    std::uint16_t c16_ = 0, c16_latched_ = 0, preset16_ = 0;
    std::uint32_t fine_ = 0, fine_latched_ = 0;
    std::uint16_t actrl_ = 0, reg1e_ = 0;
    bool arm32_ = false, arm16_ = false;
};

// Attaches the ADC, DAC, port and encoder ranges of the model to the bus.
void attach_io_devices(IoBoard* io);

} // namespace bsim::bremic

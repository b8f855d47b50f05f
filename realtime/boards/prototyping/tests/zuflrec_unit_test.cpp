// The unit's flight recorder on the simulated recorder flash: header and
// variable table, entries and groups, overruns, epochs (also across a carry
// between the two reads of the time base), mode mixing, the
// position search after a restart, the ring-mode erase service, the stop
// handler's flush and an erase left unfinished by a power cut.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "devices/recflash.h"
#include "hwaccess.h"
#include "korvant_test_paths.h"
#include "tessal_board.h"
#include "unit_fixture.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"
#include "zucendra_sys.h"
#include "zuflrec_unit.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

constexpr std::uint32_t kImageBytes = (0x02F80000 - 0x02200000) + 16 + 54;

std::string g_file;

RunOptions unit(const std::string& file = g_file) {
    RunOptions o;
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.settings.recorder_flash_file = file;
    o.clocks.poll_step_cycles = 660;
    o.clocks.time_limit_s = 30.0;
    return o;
}

std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}
bool has_prefix(const std::vector<std::string>& msgs, const std::string& text) {
    for (const std::string& m : msgs)
        if (text.compare(0, m.size(), m) == 0 && m.size() > 8)
            return true;
    return false;
}

class Image {
public:
    explicit Image(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool whole() const { return bytes_.size() == kImageBytes; }
    std::uint32_t word(std::uint32_t address) const {
        const std::uint32_t o = address - 0x02200000;
        if (o + 4 > bytes_.size())
            return 0xDEADDEAD;
        return std::uint32_t(std::uint8_t(bytes_[o])) << 24 |
               std::uint32_t(std::uint8_t(bytes_[o + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes_[o + 2])) << 8 | std::uint8_t(bytes_[o + 3]);
    }
    std::uint8_t unfinished(std::uint32_t block) const {
        return static_cast<std::uint8_t>(bytes_[0xD80000 + 16 + block]);
    }

private:
    std::string bytes_;
};

// The word as stored: the lanes are put back into read-array mode first
// once they have finished what they were doing.
std::uint32_t flash_word(std::uint32_t address) {
    for (int i = 0; i < 4; ++i) {
        bsim::hw_write16(0x02200000 + 2 * i, 0x7070);
        while ((bsim::hw_read16(0x02200000 + 2 * i) & 0x80) == 0 &&
               (bsim::hw_read16(0x02200000 + 2 * i) & 0x40) == 0)
            bsim::poll();
        bsim::hw_write16(0x02200000 + 2 * i, 0xFFFF);
    }
    return bsim::hw_read32(address);
}
std::uint16_t flash_half(std::uint32_t address) {
    const std::uint32_t w = flash_word(address & ~3u);
    return static_cast<std::uint16_t>(address & 2 ? w : w >> 16);
}
void settle(int polls = 200) {
    for (int i = 0; i < polls; ++i)
        bsim::poll();
}

// --- programs -------------------------------------------------------------------

int program_bad_mode() {
    zucendra_init();
    zuflrec_init(2);
    return 3;
}

// A new flash in ring mode: the header, the clock stamp as the first entry
// of the group at 0x02240000, the flush on the 15th write, the entry format.
int program_new_ring() {
    zucendra_init();
    zuflrec_init(1);
    zuflrec_init(0); // later calls do nothing
    BOARD_CHECK(zuflrec_global_init == 1 && zuflrec_next_data == 0x02240000);
    BOARD_CHECK(zuflrec_erase_base == 0x02F40000 && zuflrec_base == 0x02240000);
    BOARD_CHECK(flash_word(0x02200000) == 0x486C5263 && flash_word(0x0220001C) == 1);
    BOARD_CHECK(flash_word(0x02200008) == 0x02240000 && flash_word(0x02200014) == 0x00020000);
    BOARD_CHECK(flash_word(0x02200018) == 0x00020000 && flash_word(0x02200020) == 0xFFFFFFFF);
    BOARD_CHECK((ZuFlRecDataTemp[0][0].varindex_time >> 24) == 0xFD && zuflrec_buffer_pos == 1);
    std::uint16_t idx = 0;
    BOARD_CHECK(zuflrec_add_variable("counter", 1, &idx) == 0 && idx == 1);
    BOARD_CHECK(zuflrec_add_variable("speed", 2, &idx) == 0 && idx == 2);
    BOARD_CHECK(zuflrec_add_variable("counter", 1, &idx) == 4 && idx == 1);
    BOARD_CHECK(flash_word(0x02200080) == 0 && (flash_word(0x02200084) >> 16) == 0x0101);
    BOARD_CHECK((flash_word(0x0220018C) >> 16) == 0x0202); // slot 1: index 2, type 2
    for (std::uint32_t i = 0; i < 14; ++i)
        BOARD_CHECK(zuflrec_write_int32(1, i) == 0);
    BOARD_CHECK(zuflrec_buffer_nb == 0 && zuflrec_buffer_pos == 15);
    BOARD_CHECK(zuflrec_write_float32(2, 1.5) == 0); // the 15th: buffer 0 goes out
    BOARD_CHECK(zuflrec_buffer_nb == 1 && zuflrec_buffer_pos == 0 &&
                zuflrec_next_data == 0x02240080);
    settle();
    BOARD_CHECK((flash_word(0x02240004) >> 24) == 0xFD);
    BOARD_CHECK(flash_word(0x02240008) == 0 && (flash_word(0x0224000C) >> 24) == 1);
    BOARD_CHECK(flash_word(0x02240078) == 0x3FC00000 && (flash_word(0x0224007C) >> 24) == 2);
    // The entry of a value: index 7 at time-base lower word 0x00012345.
    zuflrec_set_timebase(0x00012345, 0);
    BOARD_CHECK(zuflrec_write_int32(7, 0xABCD) == 0);
    const zuflrec_data_struct e = ZuFlRecDataTemp[1][0];
    BOARD_CHECK(e.data == 0xABCD && e.varindex_time == 0x07000246);
    return 3;
}

// Writes faster than the flash: buffer 1 fills while buffer 0 is written,
// then a data-lost entry counts every dropped write until a flush succeeds.
int program_overrun() {
    zucendra_init();
    zuflrec_init(1);
    std::uint32_t i = 0;
    for (; i < 15; ++i)
        BOARD_CHECK(zuflrec_write_int32(1, i) == 0); // buffer 0 written, not finished
    for (; i < 31; ++i)
        BOARD_CHECK(zuflrec_write_int32(1, i) == 0); // buffer 1 full, flash busy
    BOARD_CHECK(zuflrec_buffer_overrun == 1 && zuflrec_buffer_nb == 0);
    for (; i < 46; ++i)
        BOARD_CHECK(zuflrec_write_int32(1, i) == 0);
    BOARD_CHECK(zuflrec_write_int32(1, i++) == 9); // buffer 0 full too: entry 15 is data lost
    BOARD_CHECK(zuflrec_data_lost_cnt == 1 && zuflrec_buffer_pos == 15);
    BOARD_CHECK((ZuFlRecDataTemp[0][15].varindex_time >> 24) == 0xFC);
    BOARD_CHECK(ZuFlRecDataTemp[0][15].data == 1);
    BOARD_CHECK(zuflrec_write_int32(1, i++) == 9);
    BOARD_CHECK(zuflrec_write_int32(1, i++) == 9);
    BOARD_CHECK(ZuFlRecDataTemp[0][15].data == 3);
    settle(); // the flash finishes buffer 1
    BOARD_CHECK(zuflrec_write_int32(1, i++) == 0);
    BOARD_CHECK(zuflrec_data_lost_cnt == 0 && zuflrec_buffer_nb == 1 && zuflrec_buffer_pos == 1);
    BOARD_CHECK(ZuFlRecDataTemp[1][0].data == i - 1);
    settle();
    BOARD_CHECK(zuflrec_write_int32(1, i++) == 0); // buffer 0 (with the lost entry) goes out
    BOARD_CHECK(zuflrec_buffer_overrun == 0);
    settle();
    // In flash: group 1 holds 15..30, group 2 ends with the data-lost entry.
    BOARD_CHECK(flash_word(0x02240080) == 15 && flash_word(0x022400F8) == 30);
    BOARD_CHECK(flash_word(0x02240100) == 31 && flash_word(0x02240170) == 45);
    BOARD_CHECK(flash_word(0x02240178) == 3 && (flash_word(0x0224017C) >> 24) == 0xFC);
    return 3;
}

// The time base crossing 2^31 and its upper word moving: epoch entries.
int program_epochs() {
    zucendra_init();
    zuflrec_init(0);
    zuflrec_set_timebase(0x7FFFFF00, 0);
    BOARD_CHECK(zuflrec_write_int32(1, 1) == 0 && zuflrec_buffer_pos == 2);
    zuflrec_set_timebase(0x80000100, 0);
    BOARD_CHECK(zuflrec_write_int32(1, 2) == 0 && zuflrec_buffer_pos == 4);
    BOARD_CHECK(ZuFlRecDataTemp[0][2].data == 0 &&
                ZuFlRecDataTemp[0][2].varindex_time == 0xFE800000);
    BOARD_CHECK(zuflrec_last_tb_stamp.low == 0x80000000 && zuflrec_last_tb_stamp.high == 0);
    zuflrec_set_timebase(0x00000100, 1);
    BOARD_CHECK(zuflrec_write_int32(1, 3) == 0 && zuflrec_buffer_pos == 6);
    BOARD_CHECK(ZuFlRecDataTemp[0][4].data == 1 &&
                ZuFlRecDataTemp[0][4].varindex_time == 0xFE000000);
    zuflrec_set_timebase(0x00000200, 1);
    BOARD_CHECK(zuflrec_write_int32(1, 4) == 0 && zuflrec_buffer_pos == 7);
    return 3;
}

// The lower word carries between the two reads of the time base (the
// simulator moves time on right after the first): the value is dated in
// the new epoch, not 2^32 ticks late in the old one.
int g_tb_reads = 0;
void carry_after_first_time_base_read(bsim::ReadKind kind, std::uint32_t) {
    if (kind != bsim::ReadKind::Register && ++g_tb_reads == 1)
        bsim::advance_clock(4 * 0x40); // 0x40 ticks of the time base
}
int program_epoch_carry() {
    zucendra_init();
    zuflrec_init(0);
    zuflrec_set_timebase(0x80000100, 0);
    BOARD_CHECK(zuflrec_write_int32(1, 1) == 0 && zuflrec_buffer_pos == 3);
    zuflrec_set_timebase(0xFFFFFFF0, 0);
    g_tb_reads = 0;
    bsim::set_read_hook(carry_after_first_time_base_read);
    BOARD_CHECK(zuflrec_write_int32(1, 2) == 0);
    bsim::set_read_hook(nullptr);
    BOARD_CHECK(g_tb_reads > 1 && zuflrec_buffer_pos == 5);
    BOARD_CHECK(ZuFlRecDataTemp[0][3].data == 1 &&
                ZuFlRecDataTemp[0][3].varindex_time == 0xFE000000);
    BOARD_CHECK(zuflrec_last_tb_stamp.low == 0 && zuflrec_last_tb_stamp.high == 1);
    const zuflrec_data_struct e = ZuFlRecDataTemp[0][4];
    BOARD_CHECK(e.data == 2 && (e.varindex_time >> 24) == 1 && (e.varindex_time & 0xFFFFFF) < 16);
    return 3;
}

// The 251st distinct variable: index 0 and 3; a long name is cut in the
// recorder's own copy; a name again with another type ends the program.
int program_table() {
    zucendra_init();
    zuflrec_init(0);
    char name[32];
    std::uint16_t idx = 0;
    for (int k = 1; k <= 250; ++k) {
        std::snprintf(name, sizeof name, "v%03d", k);
        BOARD_CHECK(zuflrec_add_variable(name, 1, &idx) == 0 && idx == k);
    }
    BOARD_CHECK(zuflrec_add_variable("one too many", 1, &idx) == 3 && idx == 0);
    BOARD_CHECK(zuflrec_add_variable("v250", 1, &idx) == 4 && idx == 250);
    zuflrec_add_variable("v100", 2, &idx);
    return 3;
}

int program_long_name() {
    zucendra_init();
    zuflrec_init(0);
    static const char* const kLong =
        "a name far longer than the table holds, a name far longer than the table holds, "
        "a name far longer than the table holds, a name far longer than the table holds, "
        "a name far longer than the table holds, a name far longer than the table holds, "
        "and then some more";
    std::uint16_t idx = 0;
    BOARD_CHECK(std::strlen(kLong) > 255);
    BOARD_CHECK(zuflrec_add_variable(kLong, 1, &idx) == 0 && idx == 1); // a literal: not written
    BOARD_CHECK(std::strlen(ZuFlRecInitTable[1].VarName) == 255);
    BOARD_CHECK(zuflrec_add_variable(kLong, 1, &idx) == 4 && idx == 1);
    return 3;
}

int program_linear_record() {
    zucendra_init();
    zuflrec_init(0);
    std::uint16_t a = 0, b = 0;
    zuflrec_add_variable("counter", 1, &a);
    zuflrec_add_variable("sine", 2, &b);
    for (std::uint32_t i = 0; i < 40; ++i) {
        zuflrec_write_int32(a, i);
        zuflrec_write_float32(b, i * 0.5);
        settle(5);
    }
    settle();
    return 3;
}

int program_restart_linear() {
    zucendra_init();
    zuflrec_init(0);
    // Behind the last group of the first run (the clock stamp opens the buffer).
    BOARD_CHECK(zuflrec_next_data == 0x02210880 + 5 * 128);
    std::uint16_t a = 0;
    BOARD_CHECK(zuflrec_add_variable("counter", 1, &a) == 4 && a == 1);
    return 3;
}

int program_mix_modes() {
    zucendra_init();
    zuflrec_init(1);
    return 3;
}

// The stop handler on the host's line 3 flushes the partly filled buffer.
int program_host_reset() {
    zucendra_init();
    cendra_cfg_section_type* c = zucendra_cfg_section;
    c->__cfg_host_subint = 1;
    zuflrec_init(1);
    std::uint16_t a = 0;
    zuflrec_add_variable("counter", 1, &a);
    for (std::uint32_t i = 0; i < 5; ++i)
        zuflrec_write_int32(a, 100 + i);
    bsim::cendra::active_cendra_profile()->interrupt_controller()->raise_line(3);
    settle(2000); // the handler halts the program; this never ends
    return 4;
}

// A ring filled up to its last two blocks (write_full_ring): the erase
// service starts erasing the oldest block, suspends it for each group write
// and resumes it.
int program_ring_service() {
    zucendra_init();
    zuflrec_init(1);
    BOARD_CHECK(zuflrec_next_data == 0x02F00000 && zuflrec_erase_base == 0x02F40000);
    for (int i = 0; i < 20; ++i)
        zucendra_sys_service();
    BOARD_CHECK(zuflrec_erase_base == 0x02240000 && zuflrec_erase_buffer_flag == 0xF);
    const std::uint32_t t0 = zucendra_timebase_low_read();
    std::uint32_t v = 0;
    bool suspended_seen = false;
    while (zuflrec_erase_buffer_flag != 0 &&
           static_cast<double>(zucendra_timebase_low_read() - t0) * zucendra_decr_prd < 2.0) {
        const std::uint32_t w0 = zucendra_timebase_low_read();
        BOARD_CHECK(zuflrec_write_int32(1, v++) == 0);
        // No device wait of a write lasts longer than 1 ms.
        BOARD_CHECK(static_cast<double>(zucendra_timebase_low_read() - w0) * zucendra_decr_prd <
                    1.1e-3);
        suspended_seen = suspended_seen || zuflrec_erase_suspend_flag != 0;
        zucendra_sys_service();
        bsim::poll();
    }
    BOARD_CHECK(suspended_seen && zuflrec_erase_buffer_flag == 0);
    BOARD_CHECK(flash_word(0x02240000) == 0xFFFFFFFF && flash_word(0x0227FFF8) == 0xFFFFFFFF);
    BOARD_CHECK(zuflrec_next_data > 0x02F00000);
    return 3;
}

int program_ring_cut() {
    zucendra_init();
    zuflrec_init(1);
    for (int i = 0; i < 40; ++i)
        zucendra_sys_service(); // the erase of 0x02240000 starts: the power fails
    return 4;
}

int program_ring_after_cut() {
    zucendra_init();
    // Query mode shows the erase that did not complete.
    bsim::hw_write16(0x02240000, 0x9898);
    BOARD_CHECK((bsim::hw_read16(0x02240010) & 2) != 0);
    bsim::hw_write16(0x02240000, 0xFFFF);
    zuflrec_init(1);
    BOARD_CHECK(zuflrec_erase_base == 0x02240000 && zuflrec_erase_buffer_flag == 0xF);
    BOARD_CHECK(zuflrec_next_data == 0x02F00000);
    std::uint32_t v = 0;
    const std::uint32_t t0 = zucendra_timebase_low_read();
    while (zuflrec_erase_buffer_flag != 0 &&
           static_cast<double>(zucendra_timebase_low_read() - t0) * zucendra_decr_prd < 2.0) {
        zuflrec_write_int32(1, v++);
        zucendra_sys_service();
        bsim::poll();
    }
    BOARD_CHECK(zuflrec_erase_buffer_flag == 0);
    bsim::hw_write16(0x02240000, 0x9898);
    BOARD_CHECK((bsim::hw_read16(0x02240010) & 2) == 0);
    bsim::hw_write16(0x02240000, 0xFFFF);
    return 3;
}

// Writes a ring-mode image whose blocks 0x02240000 to 0x02EFFFFF hold
// values (variable 1 'counter'), the last two blocks erased.
void write_full_ring(const std::string& file) {
    std::string img(kImageBytes, '\xFF');
    auto put = [&](std::uint32_t address, std::uint32_t v) {
        const std::uint32_t o = address - 0x02200000;
        img[o] = static_cast<char>(v >> 24);
        img[o + 1] = static_cast<char>(v >> 16);
        img[o + 2] = static_cast<char>(v >> 8);
        img[o + 3] = static_cast<char>(v);
    };
    const std::uint32_t header[8] = {0x486C5263, 0x02200080, 0x02240000, 0,
                                     0,          0x00020000, 0x00020000, 1};
    for (int i = 0; i < 8; ++i)
        put(0x02200000 + 4 * i, header[i]);
    put(0x02200080, 0);
    put(0x02200084, 0x01016363); // index 1, type 1, "cc"
    img[0x88] = 0;
    std::uint32_t n = 0;
    for (std::uint32_t a = 0x02240000; a < 0x02F00000; a += 8, ++n) {
        put(a, n);
        put(a + 4, 0x01000000 | (n & 0xFFFFFF));
    }
    const char magic[8] = {'K', 'V', 'R', 'E', 'C', 'F', 'L', '1'};
    std::memcpy(&img[0xD80000], magic, 8);
    img[0xD80008] = 0;
    img[0xD80009] = 4;
    img[0xD8000A] = 0;
    img[0xD8000B] = 0;
    img[0xD8000C] = 0;
    img[0xD8000D] = 0;
    img[0xD8000E] = 0;
    img[0xD8000F] = 54;
    std::memset(&img[0xD80010], 0, 54);
    std::ofstream(file, std::ios::binary)
        .write(img.data(), static_cast<std::streamsize>(img.size()));
}

// The flash side's edge cases: lanes and counts of a buffered write, the
// area's limits, the wrap of the ring and the search on an empty area.
int program_flash_edges() {
    zucendra_init();
    std::uint16_t data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = static_cast<std::uint16_t>(0x1100 + i);
    struct Block {
        std::uint32_t address, count, written;
    } blocks[] = {
        {0x02300000, 64, 64}, // aligned: 16 words on each lane
        {0x02300202, 10, 3},  // = 2 mod 8: lanes 1 to 3, one word each
        {0x02300404, 10, 2},  // = 4 mod 8: lanes 2 and 3
        {0x02300606, 10, 1},  // = 6 mod 8: lane 3
        {0x02300800, 3, 3},   // aligned, fewer than 4: lanes 0 to 2
        {0x0233FFE0, 64, 16}, // 32 bytes before the block end: 4 per lane
    };
    for (const Block& b : blocks) {
        std::uint32_t n = b.count;
        BOARD_CHECK(zuflrec_write_flash_block(b.address, &n, data) == 0 && n == b.written);
        for (std::uint32_t k = 0; k < n; ++k)
            BOARD_CHECK(flash_half(b.address + 2 * k) == data[k]);
        BOARD_CHECK(flash_half(b.address + 2 * n) == 0xFFFF);
    }
    BOARD_CHECK(zuflrec_write_flash(0x021FFFFE, 2, data) == 5);
    BOARD_CHECK(zuflrec_write_flash(0x02F7FFFE, 2, data) == 5);
    BOARD_CHECK(zuflrec_write_flash(0x02F7FFFC, 2, data) == 0);
    // Nothing to write is done at once, the flash untouched; below the area it is still 5.
    BOARD_CHECK(zuflrec_write_flash(0x02300A00, 0, data) == 0 && flash_half(0x02300A00) == 0xFFFF);
    BOARD_CHECK(zuflrec_write_flash(0x021FFFFE, 0, data) == 5);
    // Across a block border the write goes on in the next block.
    std::uint16_t many[100];
    for (int i = 0; i < 100; ++i)
        many[i] = static_cast<std::uint16_t>(i);
    BOARD_CHECK(zuflrec_write_flash(0x0237FFC0, 100, many) == 0);
    BOARD_CHECK(flash_word(0x0237FFC0) == 0x00000001 && flash_word(0x02380000) == 0x00200021);
    BOARD_CHECK(flash_word(0x02380084) == 0x00620063);
    // An empty area: the data start, the last block as erase base; then the ring wraps.
    zuflrec_init(1);
    BOARD_CHECK(zuflrec_next_data == 0x02240000 && zuflrec_erase_base == 0x02F40000);
    zuflrec_next_data = 0x02F7FF80;
    BOARD_CHECK(zuflrec_write_temp_buffer() == 0 && zuflrec_next_data == 0x02240000);
    return 3;
}

// What the Python reader must find: two variables, the clock stamp, an
// epoch, values of both types, then the host reset's flush.
int program_for_reader() {
    zucendra_init();
    zucendra_cfg_section->__cfg_host_subint = 1;
    zuflrec_init(0);
    std::uint16_t a = 0, b = 0;
    zuflrec_add_variable("counter", 1, &a);
    zuflrec_add_variable("level", 2, &b);
    zuflrec_set_timebase(16500000, 0); // 1 s at 16.5 MHz
    zuflrec_write_int32(a, static_cast<std::uint32_t>(-5));
    zuflrec_write_float32(b, 2.25);
    zuflrec_set_timebase(0x80000000u, 0);
    zuflrec_write_int32(a, 7);
    bsim::cendra::active_cendra_profile()->interrupt_controller()->raise_line(3);
    settle(2000);
    return 4;
}

std::string run_reader(const std::string& args, int* status) {
    const std::string cmd = "/usr/bin/python3 " + std::string(FLRECDECODE) + " " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    const int rc = p != nullptr ? ::pclose(p) : -1;
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

class ZuflrecUnit : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zuflrec_unit.XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        g_file = dir_ + "/recorder.img";
    }
    void TearDown() override {
        std::remove(g_file.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string dir_;
};

} // namespace

TEST_F(ZuflrecUnit, BufferedWritesChooseTheirLanesAndStayInTheArea) {
    Outcome out = run_program(program_flash_edges, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST_F(ZuflrecUnit, IllegalModeEndsTheProgram) {
    Outcome out = run_program(program_bad_mode, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(has_prefix(out.messages(), "3/5/501 Flight recorder init: illegal mode specified"))
        << dump(out.messages());
}

TEST_F(ZuflrecUnit, NewRingFlashGetsItsHeaderClockStampAndGroups) {
    Outcome out = run_program(program_new_ring, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
    Image img(g_file);
    ASSERT_TRUE(img.whole());
    EXPECT_EQ(img.word(0x02200000), 0x486C5263u);
}

TEST_F(ZuflrecUnit, OverrunsEndInOneGrowingDataLostEntry) {
    Outcome out = run_program(program_overrun, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST_F(ZuflrecUnit, TimeBaseEpochsAreRecorded) {
    Outcome out = run_program(program_epochs, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST_F(ZuflrecUnit, TimeBaseIsReadAsOnePairAcrossACarry) {
    Outcome out = run_program(program_epoch_carry, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST_F(ZuflrecUnit, VariableTableHolds250AndRefusesAnotherType) {
    Outcome out = run_program(program_table, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(has_prefix(out.messages(), "3/5/503 Flight recorder add variable: variable already "
                                           "exists with different data type"))
        << dump(out.messages());
}

TEST_F(ZuflrecUnit, LongNameIsCutInTheRecordersCopy) {
    Outcome out = run_program(program_long_name, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST_F(ZuflrecUnit, RestartContinuesBehindTheLastGroupAndRefusesAnotherMode) {
    Outcome first = run_program(program_linear_record, unit());
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(first.status, 3);
    Outcome again = run_program(program_restart_linear, unit());
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(again.status, 3);
    Outcome mixed = run_program(program_mix_modes, unit());
    ASSERT_EQ(mixed.error, "");
    EXPECT_EQ(mixed.status, 1);
    EXPECT_TRUE(has_prefix(mixed.messages(), "3/5/502 Flight recorder init: it is illegal to mix "
                                             "modes. First clear flash"))
        << dump(mixed.messages());
}

TEST_F(ZuflrecUnit, HostResetFlushesThePartlyFilledBuffer) {
    RunOptions o = unit();
    o.clocks.time_limit_s = 0.5;
    Outcome out = run_program(program_host_reset, o);
    ASSERT_EQ(out.error, "");
    EXPECT_NE(out.status, 4);
    Image img(g_file);
    ASSERT_TRUE(img.whole());
    EXPECT_EQ(img.word(0x02240004) >> 24, 0xFDu); // the clock stamp
    EXPECT_EQ(img.word(0x02240008), 100u);
    EXPECT_EQ(img.word(0x02240028), 104u);
    EXPECT_EQ(img.word(0x02240030), 0xFFFFFFFFu);
}

TEST_F(ZuflrecUnit, RingServiceErasesAheadWhileRecordingGoesOn) {
    write_full_ring(g_file);
    Outcome out = run_program(program_ring_service, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

TEST_F(ZuflrecUnit, PowerCutLeavesAnEraseThatTheRestartFinishes) {
    write_full_ring(g_file);
    RunOptions o = unit();
    o.settings.recorder_cut_erase = 1;
    Outcome cut = run_program(program_ring_cut, o);
    EXPECT_NE(cut.status, 4);
    Image img(g_file);
    ASSERT_TRUE(img.whole());
    EXPECT_EQ(img.unfinished(1), 0xF);
    EXPECT_EQ(img.word(0x02240000), 0xFFFFFFFFu); // the first half erased
    EXPECT_EQ(img.word(0x02260000), 0x00004000u); // the second half not
    Outcome after = run_program(program_ring_after_cut, unit());
    ASSERT_EQ(after.error, "");
    EXPECT_EQ(after.status, 3);
    Image done(g_file);
    EXPECT_EQ(done.unfinished(1), 0);
}

TEST_F(ZuflrecUnit, PythonReaderDecodesWhatTheProgramWrote) {
    RunOptions o = unit();
    o.clocks.time_limit_s = 0.5;
    Outcome out = run_program(program_for_reader, o);
    ASSERT_EQ(out.error, "");
    int status = -1;
    const std::string text = run_reader("--check " + g_file, &status);
    EXPECT_EQ(status, 0) << text;
    const char* const expected[] = {
        "recorder: linear mode, version 2.0.2, data from 0x02210880\n",
        "variable 1 'counter' type 1\nvariable 2 'level' type 2\n",
        "\nclock 26-01-01 ",
        "\nvalue 1 'counter' = -5 at 0.9999",
        "\nvalue 2 'level' = 2.25 at 0.9999",
        "\nepoch upper 0x00000000 lower 0x80000000\nvalue 1 'counter' = 7 at 130.15",
        "\n3 values\n",
    };
    for (const char* e : expected)
        EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
    // Bad input: a cut file and a file of another kind are refused with the reason.
    { std::ofstream(g_file, std::ios::binary | std::ios::trunc) << "HlRc"; }
    const std::string bad = run_reader(g_file, &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(bad.find("not a recorder flash image"), std::string::npos) << bad;
    EXPECT_NE(run_reader("", &status).find("usage"), std::string::npos);
    EXPECT_EQ(status, 2);
}

/*
 * Erases, programs and verifies the flash of a CAN module by sending commands to a loader program
 * that runs on the module itself. can_vexa_flashsvc_start puts the loader into the dual-port
 * memory and starts it, so it has to run before the command functions, which share one mailbox and
 * one board stopwatch. can_vexa_flash_fwcopy unpacks an image block into a flat buffer, and
 * can_vexa_flash_fwwrite burns such a buffer: read the CPU type, erase, blank check, write in
 * 64-byte blocks, read back and compare. The CPU type chooses between the sector tables and a
 * separate ST10 command set. Failures do not return to the caller; they post a message and end the
 * program.
 */
#include "can_vexa_flash.h"

#include "can_vexa_error.h"
#include "can_vexa_if.h"
#include "cpu.h"
#include "hostsvc.h"
#include "hwaccess.h"
#include "mastserv.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zucendra_dpm.h"
#include "zucendra_int.h"
#include "zucendra_modules.h"
#include "zumsg.h"

// While null, can_vexa_flashsvc_start loads fbtmc167. A block set here needs the layout
// can_vexa_walk_block reads: a four-byte big-endian length, then the image.
const unsigned char* can_vexa_loader_block = nullptr;
const unsigned char* can_vexa_boot_block = nullptr;

// Row i of the three ESCA arrays is one sector: segment, start offset, size in KiB. Rows must stay
// in ascending order without gaps, because write_by_table feeds them from one running image while
// verify reads the segments straight through. Row 1 is segment 1 from 0x4000, 8 KiB long, so row 2
// starts at 0x6000.
const std::uint16_t can_vexa_esca_segments[10] = {1, 1, 1, 1, 2, 2, 3, 3, 4, 4};
const std::uint16_t can_vexa_esca_flstaddr[10] = {0x0000, 0x4000, 0x6000, 0x8000, 0x0000,
                                                  0x8000, 0x0000, 0x8000, 0x0000, 0x8000};
const std::uint16_t can_vexa_esca_sectors[10] = {16, 8, 8, 32, 32, 32, 32, 32, 32, 32};
// Same layout for EESAD, two equal sectors per segment. Either table adds up to 256 KiB, the four
// 64 KiB segments that blank_check and verify read.
const std::uint16_t can_vexa_eesad_segments[8] = {1, 1, 2, 2, 3, 3, 4, 4};
const std::uint16_t can_vexa_eesad_flstaddr[8] = {0x0000, 0x8000, 0x0000, 0x8000,
                                                  0x0000, 0x8000, 0x0000, 0x8000};
const std::uint16_t can_vexa_eesad_sectors[8] = {32, 32, 32, 32, 32, 32, 32, 32};
const std::uint16_t can_vexa_st10_f168_sectors[4] = {16, 48, 96, 96};

namespace {

constexpr std::uint32_t kSubmodule = 5;

void put(std::uint32_t A, std::uint32_t b, std::uint16_t v) {
    zucendra_dpm_write_fcn(A, b, 0, v);
}
std::uint16_t get(std::uint32_t A, std::uint32_t b) {
    return static_cast<std::uint16_t>(zucendra_dpm_read_fcn(A, b, 0));
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t be16(const unsigned char* p) {
    return std::uint32_t{p[0]} << 8 | p[1];
}

// Restarts the board stopwatch, so it cannot be used inside another stopwatch measurement.
void pause(double seconds) {
    tessal_stopwatch_start();
    while (tessal_stopwatch_elapsed() <= seconds)
        bsim::poll();
}

[[noreturn]] void not_responding(std::uint32_t A, const char* name) {
    can_vexa_error_handler(static_cast<int>(can_vexa_slot_of(A)), 106, name);
    brt::exit(1); // not reached: the handler ends the program
}

// The format must hold exactly two %d, for the module type and then the module number.
[[noreturn]] void fatal(std::uint32_t A, std::int32_t number, const char* format) {
    int t = 0, n = 0;
    can_vexa_type_number(A, &t, &n);
    msg_error_printf(kSubmodule, number, format, t, n);
    brt::exit(1);
}

// Restarts the shared stopwatch on entry, so a caller with a limit over several commands has to
// measure it by other means. A timeout only returns false; the caller picks the error.
bool wait_status(std::uint32_t A, std::uint16_t value, double limit) {
    tessal_stopwatch_start();
    while (get(A, CAN_VEXA_MB_STATUS) != value) {
        if (tessal_stopwatch_elapsed() > limit)
            return false;
        bsim::poll();
    }
    return true;
}

// Steps 1 to 4 of every command: status 0, the parameters (written by the
// caller between begin and post), command, request, wait for status 3.
void begin(std::uint32_t A) {
    // A 3 left by the previous command would end the wait in post at once, so the status is
    // cleared before anything else is written.
    put(A, CAN_VEXA_MB_STATUS, 0);
    bsim::eieio();
}
void post(std::uint32_t A, std::uint16_t code, double limit, const char* name) {
    // The barriers fix the order in which the module sees the stores: parameters, command code,
    // request. With the request ahead of them, the loader could act on an old code or on
    // half-written parameters.
    bsim::eieio();
    put(A, CAN_VEXA_MB_COMMAND, code);
    bsim::eieio();
    put(A, CAN_VEXA_MB_REQUEST, 1);
    bsim::eieio();
    if (!wait_status(A, 3, limit))
        not_responding(A, name);
}
// The mailbox buffer's address as passed to the loader in P2: shifted right by two, cut to 16 bits
// and made even. For A = 0x10000 this is 0x12100 >> 2 = 0x4840.
std::uint16_t buffer_address(std::uint32_t A) {
    return static_cast<std::uint16_t>(((A + 0x2100u) >> 2) & 0xFFFEu);
}
void read_buffer(std::uint32_t A, std::uint16_t out[32]) {
    for (std::uint32_t i = 0; i < 32; ++i)
        out[i] = get(A, CAN_VEXA_MB_BUFFER + 2 * i);
}
void write_buffer(std::uint32_t A, const std::uint16_t data[32]) {
    for (std::uint32_t i = 0; i < 32; ++i)
        put(A, CAN_VEXA_MB_BUFFER + 2 * i, data[i]);
}

// The image's word order on the flash: after the block that ends at word
// 16384 (byte 0x8000) the image goes on at word 49152 (byte 0x18000).
struct ImageCursor {
    const std::uint8_t* buffer;
    std::uint32_t word = 0;
    // Returns the next 64 image bytes as 32 module words. A pass over the whole flash takes 4096
    // calls and reads the buffer up to byte 0x4FFFF, so the buffer must reach that far; bytes
    // 0x8000 to 0x17FFF are skipped.
    void next_block(std::uint16_t out[32]) {
        for (std::uint32_t i = 0; i < 32; ++i) {
            const std::uint8_t* p = buffer + 2 * (word + i);
            out[i] = can_vexa_swap16(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
        }
        word += 32;
        if (word == 16384)
            word = 49152;
    }
};

struct Family {
    const std::uint16_t* segments;
    const std::uint16_t* starts;
    const std::uint16_t* sizes;
    std::uint32_t count;
};
// Every type other than ESCA gets the EESAD table, so a further CPU type with different sectors
// needs its own branch here.
Family family_of(std::uint16_t type) {
    if (type == CAN_VEXA_CPU_ESCA)
        return {can_vexa_esca_segments, can_vexa_esca_flstaddr, can_vexa_esca_sectors, 10};
    return {can_vexa_eesad_segments, can_vexa_eesad_flstaddr, can_vexa_eesad_sectors, 8};
}

// With serve set, the host gets a service pass before each sector, since one erase may hold the
// loop for seconds.
void erase_by_table(std::uint32_t A, const Family& f, bool serve) {
    for (std::uint32_t i = 0; i < f.count; ++i) {
        if (serve)
            can_vexa_host_service_pass();
        can_vexa_flash_erase(A, f.segments[i], f.starts[i]);
    }
}

// Reads all four segments and ends the program at the first word that differs from erased, which
// is 0 for the table types and 0xFFFF for ST10. The message gives the start of the 64-byte block,
// so a bad word at 0x1234 is reported as 0x1200.
void blank_check(std::uint32_t A, bool st10, std::uint16_t erased, bool serve) {
    std::uint16_t w[32];
    for (std::uint16_t seg = 1; seg <= 4; ++seg) {
        // off must be wider than 16 bits: after 0xFFC0 it becomes 0x10000 and ends the loop, where
        // a 16-bit counter would wrap to 0 and run forever.
        for (std::uint32_t off = 0; off <= 0xFFC0; off += 64) {
            if (serve)
                can_vexa_host_service_pass();
            if (st10)
                can_vexa_st10_fl_read_block(A, seg, static_cast<std::uint16_t>(off), w);
            else
                can_vexa_flash_read(A, seg, static_cast<std::uint16_t>(off), w);
            for (std::uint16_t x : w) {
                if (x == erased)
                    continue;
                int t = 0, n = 0;
                can_vexa_type_number(A, &t, &n);
                msg_error_printf(kSubmodule, 111,
                                 "CAN_Vexo%d_M%d: Erase error at addr. 0x%X of segment %d.", t, n,
                                 static_cast<unsigned>(off), static_cast<int>(seg));
                brt::exit(1);
            }
        }
    }
}

void write_by_table(std::uint32_t A, const Family& f, const std::uint8_t* buffer, bool serve) {
    ImageCursor image{buffer};
    std::uint16_t block[32];
    for (std::uint32_t i = 0; i < f.count; ++i) {
        std::uint16_t offset = f.starts[i];
        // KiB times 16 gives the number of 64-byte blocks: an 8 KiB sector takes 128.
        for (std::uint32_t b = 0; b < f.sizes[i] * 16u; ++b) {
            if (serve)
                can_vexa_host_service_pass();
            image.next_block(block);
            can_vexa_flash_write(A, f.segments[i], f.starts[i], offset, block);
            // In a sector that starts at 0x8000 the last step wraps from 0xFFC0 to 0. That value
            // is not used, as the next sector loads its own start.
            offset = static_cast<std::uint16_t>(offset + 64);
        }
    }
}

// Starts a fresh ImageCursor, so the comparison holds only while this loop visits the flash in the
// order in which it was written. As in blank_check, the message names the block's start, not the
// differing word.
void verify(std::uint32_t A, const std::uint8_t* buffer, bool st10, bool serve) {
    ImageCursor image{buffer};
    std::uint16_t expected[32], got[32];
    for (std::uint16_t seg = 1; seg <= 4; ++seg) {
        for (std::uint32_t off = 0; off <= 0xFFC0; off += 64) {
            if (serve)
                can_vexa_host_service_pass();
            image.next_block(expected);
            if (st10)
                can_vexa_st10_fl_read_block(A, seg, static_cast<std::uint16_t>(off), got);
            else
                can_vexa_flash_read(A, seg, static_cast<std::uint16_t>(off), got);
            for (std::uint32_t i = 0; i < 32; ++i) {
                if (got[i] == expected[i])
                    continue;
                int t = 0, n = 0;
                can_vexa_type_number(A, &t, &n);
                msg_error_printf(kSubmodule, 110,
                                 "CAN_Vexo%d_M%d: Verify error at addr. 0x%X of segment %d.", t, n,
                                 static_cast<unsigned>(off), static_cast<int>(seg));
                brt::exit(1);
            }
        }
    }
}

struct CopyContext {
    std::uint8_t* buffer;
    const char* name;
};

} // namespace

// Without an I/O configuration section the type is 0, and the number is still looked up with it.
// The 16-bit cast keeps the type within 0 to 65535.
void can_vexa_type_number(std::uint32_t A, int* type, int* number) {
    std::uint32_t s = can_vexa_slot_of(A);
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    *type = io ? static_cast<int>(static_cast<std::uint16_t>(io->module_type[s])) : 0;
    *number = zucendra_get_current_module_number(CAN_VEXA_CLASS, static_cast<std::uint16_t>(*type),
                                                 static_cast<std::uint16_t>(s));
}

// Called between flash steps so that master commands and host requests are still handled during a
// long burn. A missing service record only skips the availability bit; the interpreter runs either
// way.
void can_vexa_host_service_pass() {
    master_cmd_server();
    if (t_HostServiceStruct* hs = hsvc_host_service_record())
        hs->ServiceAvailability = hs->ServiceAvailability | 1u;
    hsvc_service_interpreter(0, nullptr);
}

// Calls fcn for each loadable section of a 32-bit big-endian ELF image. The section's data pointer
// points into the block itself, so it is valid only as long as the block is. The checks rely on
// bad() not returning.
void can_vexa_walk_block(const unsigned char* block, const char* block_name,
                         can_vexa_section_fcn fcn, void* context) {
    const std::uint32_t L = be32(block);
    const unsigned char* image = block + 4;
    // The block's own checks: headers and data inside the image, so a
    // damaged block never sends bytes from outside it to the module.
    auto bad = [&](unsigned index, const char* what) {
        msg_error_printf(kSubmodule, 113, "Image block %s: section %u %s.", block_name, index,
                         what);
        brt::exit(1);
    };
    // An ELF32 file header takes 52 bytes; with fewer, the reads at 32 and 46 could leave the
    // image.
    if (L < 52)
        bad(0, "header lies outside the block");
    const std::uint64_t shoff = be32(image + 32);
    const std::uint32_t shentsize = be16(image + 46);
    if (shentsize != 40)
        bad(0, "header size is not 40");
    unsigned index = 1;
    // Entry 0 of an ELF section table is the reserved null section, so the walk starts at entry 1.
    // It runs to the end of the image instead of using a header count, so the table must come
    // last; bytes after it would be taken for headers. In 64 bits an offset of 0xFFFFFFF0 plus 40
    // stays beyond L, where 32 bits would wrap to 0x18.
    for (std::uint64_t h = shoff + shentsize; h < L; h += 40, ++index) {
        if (h + 40 > L)
            bad(index, "header lies outside the block");
        const unsigned char* sh = image + h;
        // Type 1 sections carry program bytes in the file. Others, such as symbol tables and .bss,
        // are passed over but still counted, so index stays the ELF section number.
        if (be32(sh + 4) != 1)
            continue;
        can_vexa_image_section s{be32(sh + 12), be32(sh + 20), nullptr};
        const std::uint64_t offset = be32(sh + 16);
        if (offset + s.size > L)
            bad(index, "data lie outside the block");
        s.data = image + offset;
        fcn(s, context);
    }
}

// Writes the section as 16-bit words at its own address relative to A. Bytes 0x12 0x34 are joined
// to 0x1234 and then swapped; a section of 5 bytes takes three writes, the last one padded with
// zero.
void can_vexa_section_to_dpm(std::uint32_t A, const can_vexa_image_section& s) {
    for (std::uint32_t i = 0; i < s.size; i += 2) {
        std::uint16_t hi = s.data[i];
        std::uint16_t lo = i + 1 < s.size ? s.data[i + 1] : 0; // never past the section
        put(A, s.addr + i, can_vexa_swap16(static_cast<std::uint16_t>(hi << 8 | lo)));
    }
}

// Puts each section at its own address in the buffer. Gaps between sections keep their old
// contents, so the caller has to fill the buffer first if they matter.
void can_vexa_flash_fwcopy(std::uint8_t* buffer, const unsigned char* block) {
    CopyContext c{buffer, "ffwcanvexa"};
    can_vexa_walk_block(
        block, c.name,
        [](const can_vexa_image_section& s, void* ctx) {
            auto* c = static_cast<CopyContext*>(ctx);
            // Rounded up to even, 5 to 6, because the pad byte stored below must fit as well. The
            // 64-bit sum cannot wrap past the limit.
            const std::uint64_t padded = (std::uint64_t{s.size} + 1) & ~std::uint64_t{1};
            if (std::uint64_t{s.addr} + padded > CAN_VEXA_IMAGE_BYTES) {
                msg_error_printf(
                    kSubmodule, 113,
                    "Image block %s: section at 0x%X (%u bytes) lies outside the image buffer.",
                    c->name, static_cast<unsigned>(s.addr), static_cast<unsigned>(s.size));
                brt::exit(1);
            }
            for (std::uint32_t i = 0; i < s.size; ++i)
                c->buffer[s.addr + i] = s.data[i];
            if (s.size & 1u)
                c->buffer[s.addr + s.size] = 0;
        },
        &c);
}

void can_vexa_flashsvc_start(std::uint32_t A) {
    for (std::uint32_t b : {CAN_VEXA_MB_REQUEST, CAN_VEXA_MB_STATUS, CAN_VEXA_MB_P3,
                            CAN_VEXA_MB_SPARE1, CAN_VEXA_MB_SPARE2, CAN_VEXA_MB_COMMAND})
        put(A, b, 0);
    const std::uint32_t ctrl = can_vexa_ctrl_addr(A);
    // RUN goes off first, and FROM_FLASH changes only once the module is stopped.
    bsim::hw_write16(ctrl, bsim::hw_read16(ctrl) & ~CAN_VEXA_CTRL_RUN);
    bsim::eieio();
    bsim::hw_write16(ctrl, bsim::hw_read16(ctrl) & ~CAN_VEXA_CTRL_FROM_FLASH);
    bsim::eieio();
    // Wiped after the stop, so the old program cannot write into it again, and gaps between the
    // loader's sections read as zero.
    for (std::uint32_t b = 0; b < CAN_VEXA_DPM_BYTES; b += 2)
        put(A, b, 0);
    std::uint32_t addr = A;
    can_vexa_walk_block(
        can_vexa_loader_block ? can_vexa_loader_block : fbtmc167, "fbtmc167",
        [](const can_vexa_image_section& s, void* ctx) {
            std::uint32_t A = *static_cast<std::uint32_t*>(ctx);
            // A section has to end below 0x800: address 0x7F0 with 0x10 bytes gives 0x800 and is
            // already refused.
            if (std::uint64_t{s.addr} + s.size >= 0x800)
                fatal(A, 65535, "CAN_Vexo%d_M%d: CAN flashloader is too large");
            can_vexa_section_to_dpm(A, s);
        },
        &addr);
    bsim::eieio();
    bsim::hw_write16(ctrl, bsim::hw_read16(ctrl) | CAN_VEXA_CTRL_RUN);
    bsim::eieio();
    // The loader reports its start with status 1, unlike the 3 that ends a command.
    if (!wait_status(A, 1, 2.0))
        not_responding(A, "can_vexa_flashsvc_start");
    put(A, CAN_VEXA_MB_STATUS, 0);
    pause(0.2);
}

// The answer comes back in P0, which other commands use for a parameter, so it is fetched before
// the next command is prepared.
std::uint16_t can_vexa_cputype_rd(std::uint32_t A) {
    begin(A);
    post(A, 0x1006, 2.0, "can_vexa_cputype_rd");
    put(A, CAN_VEXA_MB_REQUEST, 0);
    return get(A, CAN_VEXA_MB_P0);
}

// The loader copies the 64 bytes into the mailbox buffer at the address in P2. They are valid once
// post has seen status 3 and until the next block transfer.
void can_vexa_flash_read(std::uint32_t A, std::uint16_t segment, std::uint16_t offset,
                         std::uint16_t out[32]) {
    begin(A);
    put(A, CAN_VEXA_MB_P0, segment);
    put(A, CAN_VEXA_MB_P1, offset);
    put(A, CAN_VEXA_MB_P2, buffer_address(A));
    post(A, 0x1002, 2.0, "can_vexa_flash_read");
    read_buffer(A, out);
}

// P0 carries the segment in and the flash status out. P3 names the sector by its start address.
std::uint16_t can_vexa_flash_strd(std::uint32_t A, std::uint16_t segment, std::uint16_t address) {
    begin(A);
    put(A, CAN_VEXA_MB_P0, segment);
    put(A, CAN_VEXA_MB_P3, address);
    post(A, 0x1000, 2.0, "can_vexa_flash_strd");
    put(A, CAN_VEXA_MB_REQUEST, 0);
    return get(A, CAN_VEXA_MB_P0);
}

void can_vexa_flash_stcl(std::uint32_t A) {
    begin(A);
    post(A, 0x1001, 2.0, "can_vexa_flash_stcl");
}

// Waits in two stages: up to 10 s for the loader to acknowledge the command, then up to 2 s for
// the flash status of the sector to show the end of the erase.
void can_vexa_flash_erase(std::uint32_t A, std::uint16_t segment, std::uint16_t sector_start) {
    begin(A);
    zucendra_dpm_write_fcn(A, CAN_VEXA_MB_P0, 0, segment);
    put(A, CAN_VEXA_MB_P3, sector_start);
    post(A, 0x1003, 10.0, "can_vexa_flash_erase");
    put(A, CAN_VEXA_MB_REQUEST, 0);
    // The status reads share one 2 s stopwatch; each read restarts it for
    // its own mailbox wait, so the overall limit counts on a time base mark.
    const std::uint32_t start = zucendra_timebase_low_read();
    // Only bits 0 and 2 hold the loop; a status of 0x0002 would end it.
    while ((can_vexa_flash_strd(A, segment, sector_start) & 5u) != 0) {
        // One time base tick lasts four bus periods: with a 10 ns bus, 40 ns, so 2 s are 50000000
        // ticks. The unsigned difference stays right over a counter wrap: 0x10 - 0xFFFFFFF0 =
        // 0x20.
        if (static_cast<double>(zucendra_timebase_low_read() - start) * 4.0 * zucendra_bus_prd >
            2.0)
            not_responding(A, "can_vexa_flash_erase");
    }
}

// sector_start serves the status reads, while block_offset, counted from the segment's start, is
// the target. The data must be in the mailbox buffer before post raises the request.
void can_vexa_flash_write(std::uint32_t A, std::uint16_t segment, std::uint16_t sector_start,
                          std::uint16_t block_offset, const std::uint16_t data[32]) {
    begin(A);
    put(A, CAN_VEXA_MB_P0, segment);
    put(A, CAN_VEXA_MB_P3, sector_start);
    put(A, CAN_VEXA_MB_P1, block_offset);
    put(A, CAN_VEXA_MB_P2, buffer_address(A));
    write_buffer(A, data);
    post(A, 0x1004, 10.0, "can_vexa_flash_write");
    const std::uint32_t start = zucendra_timebase_low_read();
    for (;;) {
        std::uint16_t r = can_vexa_flash_strd(A, segment, sector_start);
        // The whole word is compared here, unlike in the erase: any value but these two keeps the
        // loop going until the 1 s limit.
        if (r == 0 || r == 0x8000)
            return;
        if (static_cast<double>(zucendra_timebase_low_read() - start) * 4.0 * zucendra_bus_prd >
            1.0)
            not_responding(A, "can_vexa_flash_write");
    }
}

void can_vexa_flash_reset(std::uint32_t A) {
    begin(A);
    post(A, 0x1005, 2.0, "can_vexa_flash_reset");
}

// The 0.1 s wait follows the acknowledge, so the first bank erase in can_vexa_flash_fwwrite cannot
// come sooner.
void can_vexa_st10_vpp_set(std::uint32_t A) {
    begin(A);
    post(A, 0x1008, 2.0, "can_vexa_st10_vpp_set");
    put(A, CAN_VEXA_MB_REQUEST, 0);
    pause(0.1);
}

void can_vexa_st10_vpp_reset(std::uint32_t A) {
    begin(A);
    post(A, 0x1007, 2.0, "can_vexa_st10_vpp_reset");
    put(A, CAN_VEXA_MB_REQUEST, 0);
    pause(0.1);
}

std::uint16_t can_vexa_st10_flash_strd(std::uint32_t A) {
    begin(A);
    post(A, 0x1009, 2.0, "can_vexa_st10_flash_strd");
    put(A, CAN_VEXA_MB_REQUEST, 0);
    return get(A, CAN_VEXA_MB_P0);
}

// Spells out the steps of post because a timeout here is reported as error 2009 with its own text,
// not as error 106.
void can_vexa_st10_flash_erase_bank(std::uint32_t A, std::uint16_t bank) {
    begin(A);
    zucendra_dpm_write_fcn(A, CAN_VEXA_MB_P0, 0, bank);
    bsim::eieio();
    put(A, CAN_VEXA_MB_COMMAND, 0x100A);
    bsim::eieio();
    put(A, CAN_VEXA_MB_REQUEST, 1);
    bsim::eieio();
    const char* text = "Timeout (CAN_Vexo%d_M%d): can_vexa_st10_flash_erase_bank.";
    if (!wait_status(A, 3, 5.0))
        fatal(A, 2009, text);
    put(A, CAN_VEXA_MB_REQUEST, 0);
    // The status is read once, without polling: a non-zero value right after the acknowledge ends
    // the program with the same text as a timeout.
    if (can_vexa_st10_flash_strd(A) != 0)
        fatal(A, 2009, text);
}

// P3 and P1 point to the two 32-byte halves of the block: for 0xFFC0 the second is 0xFFE0, so the
// last block of a segment does not wrap. ST10 status reads take no sector, and the block is done
// when the status is 0.
void can_vexa_st10_fl_write_block(std::uint32_t A, std::uint16_t segment,
                                  std::uint16_t block_offset, const std::uint16_t data[32]) {
    begin(A);
    put(A, CAN_VEXA_MB_P3, block_offset);
    put(A, CAN_VEXA_MB_P0, segment);
    put(A, CAN_VEXA_MB_P2, buffer_address(A));
    put(A, CAN_VEXA_MB_P1, static_cast<std::uint16_t>(block_offset + 32));
    write_buffer(A, data);
    post(A, 0x100B, 10.0, "can_vexa_st10_fl_write_block");
    const std::uint32_t start = zucendra_timebase_low_read();
    while (can_vexa_st10_flash_strd(A) != 0) {
        if (static_cast<double>(zucendra_timebase_low_read() - start) * 4.0 * zucendra_bus_prd >
            1.0)
            not_responding(A, "can_vexa_st10_fl_write_block");
    }
}

void can_vexa_st10_fl_read_block(std::uint32_t A, std::uint16_t segment, std::uint16_t block_offset,
                                 std::uint16_t out[32]) {
    begin(A);
    put(A, CAN_VEXA_MB_P3, block_offset);
    put(A, CAN_VEXA_MB_P0, segment);
    put(A, CAN_VEXA_MB_P2, buffer_address(A));
    put(A, CAN_VEXA_MB_P1, static_cast<std::uint16_t>(block_offset + 32));
    post(A, 0x100C, 1.0, "can_vexa_st10_fl_read_block");
    read_buffer(A, out);
}

// Burns the whole image and returns only if the read-back matches. The counter is stored first so
// that it is written and verified with the rest; 0x12345678 becomes the bytes 78 56 34 12.
// counter_offset should be even and outside 0x8000 to 0x17FFF, which ImageCursor never sends to
// the flash.
void can_vexa_flash_fwwrite(std::uint32_t A, std::uint8_t* buffer, std::uint32_t counter,
                            std::uint32_t counter_offset) {
    // The counter goes in as module words: lower half first, each byte-swapped.
    buffer[counter_offset] = static_cast<std::uint8_t>(counter);
    buffer[counter_offset + 1] = static_cast<std::uint8_t>(counter >> 8);
    buffer[counter_offset + 2] = static_cast<std::uint8_t>(counter >> 16);
    buffer[counter_offset + 3] = static_cast<std::uint8_t>(counter >> 24);
    const std::uint16_t type = can_vexa_cputype_rd(A);
    const bool st10 = type == CAN_VEXA_CPU_ST10;
    if (st10)
        can_vexa_st10_vpp_set(A);
    put(A, CAN_VEXA_MB_CPU_TYPE, type);
    if (st10) {
        for (std::uint16_t bank = 0; bank < 4; ++bank) {
            can_vexa_host_service_pass();
            can_vexa_st10_flash_erase_bank(A, bank);
        }
    } else {
        erase_by_table(A, family_of(type), true);
    }
    blank_check(A, st10, st10 ? 0xFFFF : 0, true);
    int t = 0, n = 0;
    can_vexa_type_number(A, &t, &n);
    msg_info_printf(kSubmodule, 101, "CAN_Vexo%d_M%d: Flash erased!", t, n);
    // The table types get this reset between erase and write, and again between write and verify.
    if (!st10)
        can_vexa_flash_reset(A);
    if (st10) {
        // ST10 block writes take only segment and offset, so the image runs straight through the
        // four segments without a sector table.
        ImageCursor image{buffer};
        std::uint16_t block[32];
        for (std::uint16_t seg = 1; seg <= 4; ++seg) {
            for (std::uint32_t off = 0; off <= 0xFFC0; off += 64) {
                can_vexa_host_service_pass();
                image.next_block(block);
                can_vexa_st10_fl_write_block(A, seg, static_cast<std::uint16_t>(off), block);
            }
        }
    } else {
        write_by_table(A, family_of(type), buffer, true);
        can_vexa_flash_reset(A);
    }
    verify(A, buffer, st10, true);
    msg_info_printf(kSubmodule, 102, "CAN_Vexo%d_M%d: Firmware burned, verify ok.", t, n);
}

// Makes no host service passes, so the host is not served until the erase and the blank check are
// finished.
void can_vexa_flash_clear(std::uint32_t A) {
    const std::uint16_t type = can_vexa_cputype_rd(A);
    erase_by_table(A, family_of(type), false);
    blank_check(A, false, 0, false);
    int t = 0, n = 0;
    can_vexa_type_number(A, &t, &n);
    msg_info_printf(kSubmodule, 101, "CAN_Vexo%d_M%d: Flash erased!", t, n);
}

// Overwrites the whole flash with a test pattern, so the module needs its firmware burned again
// afterwards.
void can_vexa_flash_testwrite(std::uint32_t A) {
    auto* buffer = static_cast<std::uint8_t*>(brt::malloc(CAN_VEXA_IMAGE_BYTES));
    if (buffer == nullptr)
        fatal(A, 112, "CAN_Vexo%d_M%d: Malloc-error (buffer)!");
    // Each word holds its own index, high byte first, cut to 16 bits: word 0x1234 is 12 34 and
    // word 0x12345 is 23 45. The pattern therefore repeats every 128 KiB.
    for (std::uint32_t i = 0; i < CAN_VEXA_IMAGE_BYTES / 2; ++i) {
        buffer[2 * i] = static_cast<std::uint8_t>(i >> 8);
        buffer[2 * i + 1] = static_cast<std::uint8_t>(i);
    }
    const std::uint16_t type = can_vexa_cputype_rd(A);
    const Family f = family_of(type);
    erase_by_table(A, f, false);
    blank_check(A, false, 0, false);
    int t = 0, n = 0;
    can_vexa_type_number(A, &t, &n);
    msg_info_printf(kSubmodule, 101, "CAN_Vexo%d_M%d: Flash erased!", t, n);
    can_vexa_flash_reset(A);
    write_by_table(A, f, buffer, false);
    can_vexa_flash_reset(A);
    verify(A, buffer, false, false);
    // Reached only on success; a failed check ends the program with the buffer still allocated.
    brt::free(buffer);
    msg_info_printf(kSubmodule, 100, "CAN_Vexo%d_M%d: Testpattern burned, verify ok.", t, n);
}

// Optical-link driver of the processor board: access to the four link
// windows (single words, doubles, blocks, double-buffered pages), the link
// module's start-up, the identification handshake through the mailbox words
// of page 8, the host-visible scan table, the synchronisation handshake of
// two partners and the background supervision of synchronised links.
#pragma once

#include <cstdint>

#include "bigendian.h"
#include "zuvcm.h"

inline constexpr std::uint32_t ZUALVOR_GL_NO_LINK = 0xFFF00000;
inline constexpr std::uint32_t ZUALVOR_GL_PAGE_STEP = 0x4000;
inline constexpr std::uint32_t ZUALVOR_GL_SWITCH = 0x40000;
inline constexpr std::uint32_t ZUALVOR_GL_REGS = 0x80000;
// The link module interrupts on processor lines 13 to 16, one per link
// (line 13 + link); the inter-processor interrupt module opens each.
inline constexpr std::uint32_t ZUALVOR_GL_INT_LINES = 0xF000; // line n is bit n - 1

// Handshake keywords every board of a network shares, and the link module's
// identification (bits 31..16 of its identification register).
inline constexpr std::uint32_t ZUALVOR_GL_SCAN_KEYWORD = 0x5343414E;     // "SCAN"
inline constexpr std::uint32_t ZUALVOR_GL_SYNC_REQ_KEYWORD = 0x53594E51; // "SYNQ"
inline constexpr std::uint32_t ZUALVOR_GL_SYNC_ACK_KEYWORD = 0x53594E41; // "SYNA"
inline constexpr std::uint32_t ZUALVOR_GL_MODULE_ID = 0x4F4C;
inline constexpr std::uint32_t ZUALVOR_GL_MARKER_LOBK = 0x4C4F424B; // "LOBK"
inline constexpr std::int32_t ZUALVOR_GL_NOT_CONNECTED = 127;
inline constexpr std::int32_t ZUALVOR_VCM_ID_MP_MODULES = 4376;
inline constexpr std::int32_t ZUALVOR_VCM_ID_GL_SCANNER = 4098;

// Word indices of page 8's scan and synchronisation mailbox.
enum : std::int32_t {
    GL_MB_MARKER = 2039,
    GL_MB_ALIVE = 2040,
    GL_MB_CHECK = 2041,
    GL_MB_RESERVED = 2042,
    GL_MB_CPU = 2043,
    GL_MB_KEYWORD = 2044,
    GL_MB_LINK = 2045,
    GL_MB_SERIAL = 2046,
    GL_MB_ACK = 2047,
};

struct gl_scantbl_entry_t {
    bsim::be_i32 target_board_snr;
    bsim::be_i32 target_gl_no;
    bsim::be_i32 target_cpu_id;
    bsim::be_i32 reserved;
};
static_assert(sizeof(gl_scantbl_entry_t) == 16);

struct gl_svc_type {
    std::int32_t gl_connected[4];
    gl_scantbl_entry_t* gl_scantbl_ptr;
    vcm_module_descriptor_type* gl_vcm_entry_ptr;
    std::uint32_t gl_scan_type[4];
    std::int32_t gl_bg_sync_target_gl[4];
    float bg_unsync_time;
    std::uint32_t bg_opt_chk_time[4];
    std::int32_t bg_opt_send_counter[4];
    std::int32_t bg_opt_rec_counter[4];
    int pre_bg_scan;
};

inline constexpr std::uint32_t GL_SCAN_AGAIN = 0x1;
inline constexpr std::uint32_t GL_SCAN_SYNC = 0x2;
inline constexpr std::uint32_t GL_SCAN_SCAN = 0x4;

extern gl_svc_type* zualvor_gl_svc_ptr;

// Link window base, 0xFFF00000 for a number that is no link.
inline std::uint32_t zualvor_gl_base(std::int32_t link) {
    switch (link) {
    case 0:
        return 0x14000000;
    case 1:
        return 0x14100000;
    case 2:
        return 0x15000000;
    case 3:
        return 0x15100000;
    default:
        return ZUALVOR_GL_NO_LINK;
    }
}
inline std::uint32_t zualvor_gl_ptr_get(std::int32_t link, std::int32_t page) {
    return zualvor_gl_base(link) + static_cast<std::uint32_t>(page) * ZUALVOR_GL_PAGE_STEP;
}

std::int32_t zualvor_gl_read32(std::int32_t link, std::int32_t page, std::int32_t word);
void zualvor_gl_write32(std::int32_t link, std::int32_t page, std::int32_t word,
                        std::int32_t value);
void zualvor_gl_write32_and_switch(std::int32_t link, std::int32_t page, std::int32_t word,
                                   std::int32_t value);
double zualvor_gl_read64(std::int32_t link, std::int32_t page, std::int32_t word);
void zualvor_gl_write64(std::int32_t link, std::int32_t page, std::int32_t word, double value);
void zualvor_gl_block_write(std::int32_t link, std::int32_t page, std::int32_t word, std::int32_t n,
                            const void* data, std::int32_t do_switch);
void zualvor_gl_block_read(std::int32_t link, std::int32_t page, std::int32_t word, std::int32_t n,
                           void* out, std::int32_t do_switch);
void zualvor_gl_write_buffer_switch(std::int32_t link, std::int32_t page);
void zualvor_gl_read_buffer_switch(std::int32_t link, std::int32_t page);
int zualvor_gl_read_buffer_is_updated(std::int32_t link, std::int32_t page);
int zualvor_gl_opto_signal_detect(std::int32_t link);
int zualvor_gl_module_present();
int zualvor_gl_initialized(std::uint32_t link);

int zualvor_gl_init();
vcm_module_descriptor_type* zualvor_gl_scanner_init(std::int32_t parent);
int zualvor_gl_scan(std::uint32_t link, gl_scantbl_entry_t* out);
int zualvor_gl_synchronized(std::uint32_t link, gl_scantbl_entry_t* out);
void zualvor_gl_background_scan();
void zualvor_exit_loop_scan();
void zualvor_gl_bg_unsync_time_set(float seconds);

// The check word of an identification: NOT(serial + cpu + link).
inline std::uint32_t zualvor_gl_check_word(std::uint32_t serial, std::uint32_t cpu,
                                           std::uint32_t link) {
    return ~(serial + cpu + link);
}

/*
 * Drives four optical links through memory-mapped windows and keeps a table of which board, CPU
 * and link sits at the far end. Module start-up comes first, then the scanner set-up, which
 * allocates the shared service block and table that the periodic background pass works on. That
 * pass checks each link for light, then identifies the partner, runs the two-sided handshake or
 * watches an already synchronised link for silence, depending on the link's scan type. Accesses
 * funnel through a few word helpers that ignore invalid link numbers. The connected state is 0 for
 * none, -1 for identified but not synchronised, and 1 for synchronised.
 */
#include "alvor/zualvor_gl.h"

#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_mp.h"
#include "alvor/zualvor_tmr.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuts.h"

// Null until the scanner set-up has filled the block; the background passes and the time setter do
// nothing while it is null.
gl_svc_type* zualvor_gl_svc_ptr = nullptr;

namespace {

constexpr std::uint32_t kCtrl = 0x80000;
constexpr std::uint32_t kIdent = 0x80004;
constexpr std::uint32_t kCtrlScan = 0x1C00;
constexpr std::uint32_t kCtrlIdle = 0x1E00;
constexpr std::uint32_t kCtrlReset = 0x1A00;
constexpr std::uint32_t kCtrlRun = 0x1800;

vcm_module_descriptor_type* gl_fw_entry = nullptr;
// Set once this side has taken and acknowledged the partner's sync request, and cleared when the
// handshake completes. It has to survive between calls because one handshake spans several of
// them.
int sync_received[4] = {};

bool valid_link(std::int32_t link) {
    return link >= 0 && link <= 3;
}

// Words are 4 bytes and pages lie 0x4000 bytes apart. Link 1, page 8, word 2044 gives 0x14100000 +
// 0x20000 + 0x1FF0 = 0x14121FF0. The page and word are not range-checked here.
std::uint32_t word_addr(std::int32_t link, std::int32_t page, std::int32_t word) {
    return zualvor_gl_ptr_get(link, page) + 4u * static_cast<std::uint32_t>(word);
}

// A busy loop of n counts; the simulator's clock moves on while it runs.
void busy_wait(std::uint32_t counts) {
    // One poll for each started block of 64 counts: 101 gives 2 polls, 501 gives 8 and 1001 gives
    // 16.
    for (std::uint32_t i = 0; i < counts; i += 64)
        bsim::poll();
}

void control(std::int32_t link, std::uint32_t value) {
    bsim::hw_write32(zualvor_gl_base(link) + kCtrl, value);
}

void all_links(std::uint32_t value) {
    for (std::int32_t l = 0; l < 4; ++l)
        control(l, value);
}

std::uint32_t serial_nr() {
    return zualvor_cfg_section->__cfg_serial_nr;
}

// The own identification into the mailbox of page 8, after the control
// sequence that announces it.
void identification_write(std::int32_t link, std::uint32_t keyword, bool clear_ack) {
    control(link, kCtrlScan);
    busy_wait(1001);
    control(link, kCtrlRun);
    busy_wait(1001);
    std::uint32_t cpu = static_cast<std::uint32_t>(tessal_cpu_id);
    std::uint32_t serial = serial_nr();
    // What is written to page 8 goes to the partner, and what is read from it came from the
    // partner, so these writes do not disturb the words that partner_read() fetches.
    zualvor_gl_write32(link, 8, GL_MB_CPU, static_cast<std::int32_t>(cpu));
    zualvor_gl_write32(link, 8, GL_MB_SERIAL, static_cast<std::int32_t>(serial));
    zualvor_gl_write32(link, 8, GL_MB_LINK, link);
    zualvor_gl_write32(link, 8, GL_MB_RESERVED, 0);
    zualvor_gl_write32(link, 8, GL_MB_CHECK,
                       static_cast<std::int32_t>(
                           zualvor_gl_check_word(serial, cpu, static_cast<std::uint32_t>(link))));
    // The keyword follows the fields and the check word, so a partner that sees a newly written
    // keyword finds the identification behind it already in place.
    zualvor_gl_write32(link, 8, GL_MB_KEYWORD, static_cast<std::int32_t>(keyword));
    // A scan withdraws any earlier acknowledgement. The sync request leaves it standing, because
    // the partner may not have read it yet and would otherwise miss it.
    if (clear_ack)
        zualvor_gl_write32(link, 8, GL_MB_ACK, 0);
}

struct partner_id {
    std::uint32_t keyword, serial, cpu, link, reserved, check;
    // The sender's check word is the complement of serial + cpu + link, and x + ~x is all ones in
    // wrapping 32-bit arithmetic. Serial 100, cpu 2 and link 1 sum to 0x67, the check word is
    // 0xFFFFFF98, and the total is 0xFFFFFFFF. A mailbox full of zeros sums to 0 and is rejected.
    bool valid() const { return serial + cpu + link + reserved + check == 0xFFFFFFFFu; }
};

// Braced initialisers are evaluated left to right, so the keyword is read first and the fields
// after it, the reverse of the order in which identification_write() stores them.
partner_id partner_read(std::int32_t link) {
    auto rd = [&](std::int32_t w) {
        return static_cast<std::uint32_t>(zualvor_gl_read32(link, 8, w));
    };
    return {rd(GL_MB_KEYWORD), rd(GL_MB_SERIAL),   rd(GL_MB_CPU),
            rd(GL_MB_LINK),    rd(GL_MB_RESERVED), rd(GL_MB_CHECK)};
}

void entry_set(gl_scantbl_entry_t* out, const partner_id& p) {
    if (out == nullptr)
        return;
    out->target_board_snr = static_cast<std::int32_t>(p.serial);
    out->target_gl_no = static_cast<std::int32_t>(p.link);
    out->target_cpu_id = static_cast<std::int32_t>(p.cpu);
    out->reserved = static_cast<std::int32_t>(p.reserved);
}

// Marks a table row as having no partner. The reserved word keeps its old content.
void entry_none(gl_scantbl_entry_t* out) {
    if (out == nullptr)
        return;
    out->target_board_snr = 0;
    out->target_gl_no = ZUALVOR_GL_NOT_CONNECTED;
    out->target_cpu_id = -1;
}

bool debug() {
    return (zualvor_debug & 1u) != 0;
}

[[noreturn]] void fatal(std::int32_t number, const char* text) {
    msg_error_set(5, number, text);
    brt::exit(1);
}

// The sum wraps at 32 bits, so callers may compare two values only by unsigned subtraction.
std::uint32_t now_ticks() {
    return bsim::mftbl() + static_cast<std::uint32_t>(tic_absolute_count);
}

// A host-order copy of the scan table for change detection. The reserved word is left out, so a
// change in it alone is not reported to the host.
struct entry_snapshot {
    std::int32_t v[4][3];
};
entry_snapshot snapshot(const gl_scantbl_entry_t* t) {
    entry_snapshot s{};
    for (int l = 0; l < 4; ++l) {
        s.v[l][0] = t[l].target_board_snr;
        s.v[l][1] = t[l].target_gl_no;
        s.v[l][2] = t[l].target_cpu_id;
    }
    return s;
}

// After a pass over the links: a changed table or connected state is shown
// to the host; the hardware-check counter shows the board alive.
void bookkeeping(const entry_snapshot& before) {
    gl_svc_type* s = zualvor_gl_svc_ptr;
    entry_snapshot after = snapshot(s->gl_scantbl_ptr);
    // The snapshot holds nothing but 32-bit integers, so it has no padding bytes that could make
    // equal tables compare as different.
    bool changed = std::memcmp(&before, &after, sizeof before) != 0;
    std::uint32_t any = 0;
    // Both -1 and 1 count as connected here; the host sees a single flag for the four links
    // together, not one per link.
    for (int l = 0; l < 4; ++l)
        any |= s->gl_connected[l] != 0 ? 1u : 0u;
    if (s->gl_vcm_entry_ptr != nullptr && s->gl_vcm_entry_ptr->vcm_xtra_info != any) {
        s->gl_vcm_entry_ptr->vcm_xtra_info = any;
        changed = true;
    }
    if (changed)
        vcm_entry_changed();
    zualvor_cfg_section->__cfg_bs_hw_check_counter += 1u;
}

} // namespace

std::int32_t zualvor_gl_read32(std::int32_t link, std::int32_t page, std::int32_t word) {
    if (!valid_link(link))
        return 0;
    return static_cast<std::int32_t>(bsim::hw_read32(word_addr(link, page, word)));
}

void zualvor_gl_write32(std::int32_t link, std::int32_t page, std::int32_t word,
                        std::int32_t value) {
    if (!valid_link(link))
        return;
    bsim::hw_write32(word_addr(link, page, word), static_cast<std::uint32_t>(value));
}

// Stores a word and, on pages 0 to 7, switches the buffer with the same access by going through
// the alias 0x40000 higher. Link 0, page 2, word 10 is 0x14008028 plain and 0x14048028 with the
// switch. On other pages this is an ordinary write.
void zualvor_gl_write32_and_switch(std::int32_t link, std::int32_t page, std::int32_t word,
                                   std::int32_t value) {
    if (!valid_link(link))
        return;
    std::uint32_t a = word_addr(link, page, word);
    if (page >= 0 && page <= 7)
        a += ZUALVOR_GL_SWITCH;
    bsim::hw_write32(a, static_cast<std::uint32_t>(value));
}

// The high word sits at the lower index. The double is assembled from two separate reads, so on a
// page that is not double-buffered the partner may change it in between.
double zualvor_gl_read64(std::int32_t link, std::int32_t page, std::int32_t word) {
    std::uint64_t hi = static_cast<std::uint32_t>(zualvor_gl_read32(link, page, word));
    std::uint64_t lo = static_cast<std::uint32_t>(zualvor_gl_read32(link, page, word + 1));
    std::uint64_t bits = hi << 32 | lo;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Stores the high half first: 1.0 becomes 0x3FF00000 at word and 0 at word + 1.
void zualvor_gl_write64(std::int32_t link, std::int32_t page, std::int32_t word, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    zualvor_gl_write32(link, page, word, static_cast<std::int32_t>(bits >> 32));
    zualvor_gl_write32(link, page, word + 1, static_cast<std::int32_t>(bits));
}

// The link carries words: the simulator moves 8-byte units as two words.
void zualvor_gl_block_write(std::int32_t link, std::int32_t page, std::int32_t word, std::int32_t n,
                            const void* data, std::int32_t do_switch) {
    if (!valid_link(link) || n <= 0 || data == nullptr)
        return;
    const auto* src = static_cast<const unsigned char*>(data);
    auto at = [&](std::int32_t i) {
        std::uint32_t v;
        // Copying through memcpy lets the caller's buffer have any alignment.
        std::memcpy(&v, src + 4 * i, 4);
        return static_cast<std::int32_t>(v);
    };
    bool switching = do_switch != 0 && page >= 0 && page <= 7;
    // When switching, the last word is held back and written through the switching address. With n
    // = 1 the plain loop does nothing and that single word both stores and switches.
    std::int32_t plain = switching ? n - 1 : n;
    for (std::int32_t i = 0; i < plain; ++i)
        zualvor_gl_write32(link, page, word + i, at(i));
    if (switching) {
        bsim::eieio(); // the whole block is in place before the partner's buffer switches
        zualvor_gl_write32_and_switch(link, page, word + n - 1, at(n - 1));
    }
}

void zualvor_gl_block_read(std::int32_t link, std::int32_t page, std::int32_t word, std::int32_t n,
                           void* out, std::int32_t do_switch) {
    if (!valid_link(link) || n <= 0 || out == nullptr)
        return;
    // The switch comes before the loop, so the words are taken from the newly selected buffer;
    // switching afterwards would return the previous contents.
    if (do_switch != 0)
        zualvor_gl_read_buffer_switch(link, page);
    auto* dst = static_cast<unsigned char*>(out);
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint32_t v = static_cast<std::uint32_t>(zualvor_gl_read32(link, page, word + i));
        std::memcpy(dst + 4 * i, &v, 4);
    }
}

void zualvor_gl_write_buffer_switch(std::int32_t link, std::int32_t page) {
    if (page < 0 || page > 7)
        return;
    // The switch needs a write to trigger it, so word 2047 of the page is overwritten with 0. To
    // keep data in that word, send it with the switching write or block write instead. An invalid
    // link is rejected in the callee.
    zualvor_gl_write32_and_switch(link, page, 2047, 0);
}

// Here the read access itself does the switching; the value it returns is discarded.
void zualvor_gl_read_buffer_switch(std::int32_t link, std::int32_t page) {
    if (!valid_link(link) || page < 0 || page > 7)
        return;
    (void)bsim::hw_read32(zualvor_gl_ptr_get(link, page) + ZUALVOR_GL_SWITCH);
}

int zualvor_gl_read_buffer_is_updated(std::int32_t link, std::int32_t page) {
    // Pages above 7 have no buffer to wait for and always count as updated. This test precedes the
    // link check, so it gives 1 even for an invalid link.
    if (page > 7)
        return 1;
    if (!valid_link(link) || page < 0)
        return 0;
    // Bits 0 to 7 of the control register belong to pages 0 to 7; for page 3 the register is
    // shifted right by 3 and bit 0 is kept.
    return (bsim::hw_read32(zualvor_gl_base(link) + kCtrl) >> page) & 1u;
}

int zualvor_gl_opto_signal_detect(std::int32_t link) {
    if (!valid_link(link))
        return 0;
    return (bsim::hw_read32(zualvor_gl_base(link) + kCtrl) & 0x100u) != 0 ? 1 : 0;
}

int zualvor_gl_module_present() {
    std::uint32_t a = zualvor_gl_base(0) + kIdent;
    // The address is probed before it is read, so the identification register is touched only when
    // something answers there. Link 0's window stands for the whole module.
    if (!bsim::hw_device_present(a))
        return 0;
    return (bsim::hw_read32(a) >> 16) == ZUALVOR_GL_MODULE_ID ? 1 : 0;
}

// True only for a synchronised link; one that was merely identified (-1) gives 0.
int zualvor_gl_initialized(std::uint32_t link) {
    if (zualvor_gl_svc_ptr == nullptr || link > 3)
        return 0;
    return zualvor_gl_svc_ptr->gl_connected[link] == 1 ? 1 : 0;
}

// Registers the link software, checks the version of module 1024, then takes the four links
// through their control sequence and clears their pages. Returns 0 without touching anything when
// no module is fitted; a version that does not satisfy the check ends the program.
int zualvor_gl_init() {
    if (!zualvor_gl_module_present())
        return 0;
    // No interrupt line is opened here. The link interrupts arrive on lines
    // 13 to 16, where the interrupt entry dispatches them, and each is opened
    // when the inter-processor interrupt module installs the link's first
    // handler; opened before that, a link interrupt would end the program as
    // unhandled. Lines 20 to 23 carry nothing the entry could dispatch.
    vcm_module_descriptor_type* root = vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr);
    vcm_module_descriptor_type* mp = vcm_module_find(ZUALVOR_VCM_ID_MP_MODULES, nullptr);
    // Another module may already have registered the common parent entry, so it is created only if
    // the lookup fails.
    if (mp == nullptr)
        mp = vcm_module_register(ZUALVOR_VCM_ID_MP_MODULES, root, "Multiprocessing Modules", 0, 0,
                                 0, 0, 0, 0, 0, 6);
    gl_fw_entry =
        vcm_module_register(4613, mp, "ZuAlvor Optirell Software", 1, 2, 0, 15, 0, 0, 0, 0);
    vcm_module_status_set(gl_fw_entry, 1);
    vcm_module_descriptor_type* hw = vcm_module_find(1024, nullptr);
    // A missing entry is handled like one that fails the comparison; testing for null first keeps
    // it out of the compare call.
    if (hw == nullptr || vcm_version_compare(hw, 6, 1, 3, 0, 15, 0, 0) == 0) {
        char have[32] = "";
        char need[32] = "";
        vcm_module_version_print(have, root);
        vcm_version_print(need, 1, 3, 0, 15, 0, 0);
        msg_error_printf(5, 111, "TessalAlvor %s requires at least ZuHymet version %s", have, need);
        brt::exit(1);
    }
    for (std::int32_t l = 0; l < 4; ++l) {
        bsim::hw_write32(zualvor_gl_base(l) + 0x80024, 0xFFFFFFFFu);
        bsim::hw_write32(zualvor_gl_base(l) + 0x80010, 0u);
        control(l, kCtrlScan);
    }
    // The links are stepped together, so each settling wait is spent once rather than four times.
    busy_wait(501);
    all_links(kCtrlIdle);
    busy_wait(501);
    all_links(kCtrlReset);
    busy_wait(1001);
    for (std::int32_t l = 0; l < 4; ++l) {
        for (std::int32_t page = 0; page < 16; ++page) {
            // Pages 0 to 7 are double-buffered, and a single round would clear only the buffer
            // currently facing the writer. Switching both sides and repeating reaches the ones
            // behind it. Pages 8 to 15 have no switch and need one round.
            int rounds = page <= 7 ? 3 : 1;
            for (int r = 0; r < rounds; ++r) {
                for (std::int32_t w = 0; w < 2048; ++w)
                    zualvor_gl_write32(l, page, w, 0);
                if (page > 7)
                    continue;
                zualvor_gl_write_buffer_switch(l, page);
                busy_wait(101);
                zualvor_gl_read_buffer_switch(l, page);
                busy_wait(101);
            }
        }
    }
    all_links(kCtrlIdle);
    busy_wait(501);
    all_links(kCtrlScan);
    busy_wait(501);
    all_links(kCtrlRun);
    vcm_module_status_set(gl_fw_entry, 1);
    return 1;
}

// Creates the scan table and the service block and announces the table to the host. Returns null
// when no module is fitted, which leaves the service pointer unset; a failed registration or
// allocation ends the program.
vcm_module_descriptor_type* zualvor_gl_scanner_init(std::int32_t parent) {
    if (!zualvor_gl_module_present())
        return nullptr;
    vcm_module_descriptor_type* p = vcm_module_find(parent, nullptr);
    vcm_module_descriptor_type* e = vcm_module_register(
        ZUALVOR_VCM_ID_GL_SCANNER, p, "ZuAlvor Optirell Scanner", 1, 0, 0, 15, 0, 0, 0, 0);
    if (e == nullptr)
        fatal(126, "zualvor_gl_scanner_init(): Can not register at VCM module");
    // The table comes from the configuration allocator because the module entry exposes it to the
    // host; the service block stays in ordinary program memory.
    auto* table = static_cast<gl_scantbl_entry_t*>(vcm_cfg_malloc(4 * sizeof(gl_scantbl_entry_t)));
    auto* svc = static_cast<gl_svc_type*>(brt::malloc(sizeof(gl_svc_type)));
    if (table == nullptr || svc == nullptr)
        fatal(15, "zualvor_gl_scanner_init(): Memory allocation error.");
    for (int l = 0; l < 4; ++l)
        table[l] = gl_scantbl_entry_t{0, ZUALVOR_GL_NOT_CONNECTED, -1, 0};
    std::memset(static_cast<void*>(svc), 0, sizeof *svc);
    svc->gl_scantbl_ptr = table;
    svc->gl_vcm_entry_ptr = e;
    for (int l = 0; l < 4; ++l) {
        svc->gl_scan_type[l] = GL_SCAN_SCAN;
        // No real link has number -1, so a synchronised partner is refused until a target, or the
        // accept-any value 0x7E00, is set.
        svc->gl_bg_sync_target_gl[l] = -1;
        // The partner's counter starts at 0, so this start value makes the first one received
        // count as a change.
        svc->bg_opt_rec_counter[l] = -3333;
    }
    // Silence allowed on a synchronised link before it is dropped, in seconds;
    // zualvor_gl_bg_unsync_time_set() replaces it.
    svc->bg_unsync_time = 0.1f;
    zualvor_gl_svc_ptr = svc; // published once complete
    vcm_memory_ptr_set(e, table, 4 * sizeof(gl_scantbl_entry_t));
    vcm_module_status_set(e, 1);
    return e;
}

// Sends this side's identification and reads the partner's in the same call, without waiting for
// an answer. A partner that has not written yet gives 0, and a later call finds it. Without light
// the output becomes the no-partner entry; a wrong keyword or check word leaves it unchanged.
int zualvor_gl_scan(std::uint32_t link, gl_scantbl_entry_t* out) {
    std::int32_t l = static_cast<std::int32_t>(link);
    if (!valid_link(l) || !zualvor_gl_opto_signal_detect(l)) {
        entry_none(out);
        return 0;
    }
    identification_write(l, ZUALVOR_GL_SCAN_KEYWORD, true);
    partner_id p = partner_read(l);
    // A partner already asking for synchronisation has written the same identification fields, so
    // its request serves for a scan too.
    if (p.keyword != ZUALVOR_GL_SCAN_KEYWORD && p.keyword != ZUALVOR_GL_SYNC_REQ_KEYWORD)
        return 0;
    if (!p.valid())
        return 0;
    entry_set(out, p);
    return 1;
}

// One step of the handshake, to be called repeatedly until it returns 1. Say A calls first and
// posts its request. B then posts its own, finds A's, remembers it and acknowledges. A's next call
// sees the acknowledgement, takes B's identification, clears its mailbox and returns 1. B's next
// call finds A's keyword gone and returns 1 as well.
int zualvor_gl_synchronized(std::uint32_t link, gl_scantbl_entry_t* out) {
    std::int32_t l = static_cast<std::int32_t>(link);
    if (!valid_link(l) || !zualvor_gl_opto_signal_detect(l)) {
        entry_none(out);
        return 0;
    }
    std::uint32_t ack = static_cast<std::uint32_t>(zualvor_gl_read32(l, 8, GL_MB_ACK));
    partner_id p = partner_read(l);
    // The partner clears its acknowledgement when it finishes, so this side may never see it.
    // Having taken the request earlier and now finding the keyword at 0 proves the same thing.
    bool synced = ack == ZUALVOR_GL_SYNC_ACK_KEYWORD || (sync_received[l] != 0 && p.keyword == 0);
    if (!synced) {
        identification_write(l, ZUALVOR_GL_SYNC_REQ_KEYWORD, false);
        p = partner_read(l);
        // Taken once per handshake: with the flag set, later calls repeat the request but neither
        // store the entry nor acknowledge again.
        if (sync_received[l] == 0 && p.keyword == ZUALVOR_GL_SYNC_REQ_KEYWORD && p.valid()) {
            sync_received[l] = 1;
            entry_set(out, p);
            zualvor_gl_write32(l, 8, GL_MB_ACK,
                               static_cast<std::int32_t>(ZUALVOR_GL_SYNC_ACK_KEYWORD));
        }
        return 0;
    }
    // The partner may have acknowledged before this side took its request:
    // its identification is still there and is taken now.
    if (sync_received[l] == 0 && p.keyword == ZUALVOR_GL_SYNC_REQ_KEYWORD && p.valid())
        entry_set(out, p);
    sync_received[l] = 0;
    // Zeroing the keyword also signals the partner: if it has already acknowledged, this is what
    // completes its side.
    zualvor_gl_write32(l, 8, GL_MB_KEYWORD, 0);
    zualvor_gl_write32(l, 8, GL_MB_CPU, 0);
    zualvor_gl_write32(l, 8, GL_MB_LINK, 0);
    zualvor_gl_write32(l, 8, GL_MB_SERIAL, 0);
    zualvor_gl_write32(l, 8, GL_MB_ACK, 0);
    bsim::hw_write32(zualvor_gl_base(l) + 0x80020, 0xFFFFu);
    bsim::hw_write32(zualvor_gl_base(l) + 0x80024, 0xE0007FFFu);
    return 1;
}

// One supervision pass over the links, meant to be called again and again; it waits for no
// partner, and a handshake advances by one step per pass. It does nothing until the scanner is set
// up.
void zualvor_gl_background_scan() {
    gl_svc_type* s = zualvor_gl_svc_ptr;
    if (s == nullptr)
        return;
    gl_scantbl_entry_t* table = s->gl_scantbl_ptr;
    entry_snapshot before = snapshot(table);
    char own[40], other[40], expect[40];
    for (std::int32_t l = 0; l < 4; ++l) {
        if (!zualvor_gl_opto_signal_detect(l)) {
            if (debug() && s->gl_connected[l] != 0)
                msg_info_printf(5, 0, "gl_bg_scan(): %s lost synchronization",
                                zualvor_cpu_gl_str(own, tessal_cpu_id, l));
            s->gl_connected[l] = 0;
            entry_none(&table[l]);
            // With the again flag, loss of light re-arms scanning, so whatever is plugged in next
            // gets identified.
            if (s->gl_scan_type[l] & GL_SCAN_AGAIN)
                s->gl_scan_type[l] |= GL_SCAN_SCAN;
            continue;
        }
        std::uint32_t type = s->gl_scan_type[l];
        if ((type & GL_SCAN_SCAN) && !(type & GL_SCAN_SYNC)) {
            // The scan works on a copy, so the table changes only after a valid identification.
            gl_scantbl_entry_t found = table[l];
            if (zualvor_gl_scan(static_cast<std::uint32_t>(l), &found) == 1) {
                table[l] = found;
                s->gl_connected[l] = -1;
            }
        }
        if (!(type & GL_SCAN_SYNC))
            continue;
        // While pre_bg_scan is 1, supervision is skipped and no alive counter is sent. The marker
        // written after a sync tells the partner so; the first normal pass clears it.
        if (s->pre_bg_scan != 1) {
            zualvor_gl_write32(l, 8, GL_MB_MARKER, 0);
            if (s->gl_connected[l] == 1) {
                zualvor_gl_write32(l, 8, GL_MB_ALIVE, s->bg_opt_send_counter[l]);
                s->bg_opt_send_counter[l] += 1;
                std::uint32_t now = now_ticks();
                // A partner showing the marker sends no alive counter, so its silence must not
                // count; the zeroed time restarts the measurement later.
                if (static_cast<std::uint32_t>(zualvor_gl_read32(l, 8, GL_MB_MARKER)) ==
                    ZUALVOR_GL_MARKER_LOBK) {
                    s->bg_opt_chk_time[l] = 0;
                } else {
                    // Zero means that no measurement is running, so the first pass starts the
                    // clock instead of comparing against a stale time.
                    if (s->bg_opt_chk_time[l] == 0)
                        s->bg_opt_chk_time[l] = now;
                    std::int32_t rec = zualvor_gl_read32(l, 8, GL_MB_ALIVE);
                    if (rec != s->bg_opt_rec_counter[l]) {
                        s->bg_opt_rec_counter[l] = rec;
                        // Unsigned subtraction stays right when the tick count wraps. A tick is
                        // four bus periods: with a period of 15e-9, the limit of 0.1 is passed
                        // after about 1.67 million ticks without a new counter value.
                        s->bg_opt_chk_time[l] = now;
                    } else if (double(now - s->bg_opt_chk_time[l]) * 4.0 * zualvor_bus_prd >
                               double(s->bg_unsync_time)) {
                        if (debug())
                            msg_info_printf(5, 0, "gl_bg_scan(): %s lost synchronization",
                                            zualvor_cpu_gl_str(own, tessal_cpu_id, l));
                        s->gl_connected[l] = 0;
                        s->bg_opt_chk_time[l] = 0;
                        // The host's topology drops a partner the supervision lost.
                        entry_none(&table[l]);
                    }
                }
            }
        }
        // Reached in the same pass that dropped a silent partner, so resynchronising starts at
        // once. A link in state -1 does not enter the handshake.
        if (s->gl_connected[l] == 0) {
            if (zualvor_gl_synchronized(static_cast<std::uint32_t>(l), &table[l]) == 0)
                continue;
            std::int32_t target = s->gl_bg_sync_target_gl[l];
            std::int32_t partner_link = table[l].target_gl_no;
            // A partner on the wrong link number is refused: the scan type falls back to plain
            // scanning, which ends further sync attempts, and the state stays 0. The table still
            // names the partner found, so the host can see the miswiring.
            if (target != 0x7E00 && target != partner_link) {
                s->gl_scan_type[l] = GL_SCAN_SCAN;
                if (debug())
                    msg_info_printf(5, 0, "ignored(bg): %s linked with %s instead of %s",
                                    zualvor_cpu_gl_str(own, tessal_cpu_id, l),
                                    zualvor_cpu_gl_str(other, table[l].target_cpu_id, partner_link),
                                    zualvor_cpu_gl_str(expect, 0x7F01, target));
                continue;
            }
            s->gl_connected[l] = 1;
            if (s->pre_bg_scan == 1)
                zualvor_gl_write32(l, 8, GL_MB_MARKER,
                                   static_cast<std::int32_t>(ZUALVOR_GL_MARKER_LOBK));
            if (debug())
                msg_info_printf(5, 0, "gl_bg_scan(): %s synced with %s",
                                zualvor_cpu_gl_str(own, tessal_cpu_id, l),
                                zualvor_cpu_gl_str(other, table[l].target_cpu_id, partner_link));
        }
    }
    bookkeeping(before);
}

// A reduced pass that identifies partners on every lit link whatever its scan type, with no
// handshake or supervision. A link that was synchronised drops to -1 when its partner answers the
// scan; if the scan fails, state and entry stay as they were.
void zualvor_exit_loop_scan() {
    gl_svc_type* s = zualvor_gl_svc_ptr;
    if (s == nullptr)
        return;
    gl_scantbl_entry_t* table = s->gl_scantbl_ptr;
    entry_snapshot before = snapshot(table);
    for (std::int32_t l = 0; l < 4; ++l) {
        if (!zualvor_gl_opto_signal_detect(l)) {
            s->gl_connected[l] = 0;
            entry_none(&table[l]);
            continue;
        }
        gl_scantbl_entry_t found = table[l];
        if (zualvor_gl_scan(static_cast<std::uint32_t>(l), &found) == 1) {
            table[l] = found;
            s->gl_connected[l] = -1;
        }
    }
    bookkeeping(before);
}

void zualvor_gl_bg_unsync_time_set(float seconds) {
    if (zualvor_gl_svc_ptr != nullptr)
        zualvor_gl_svc_ptr->bg_unsync_time = seconds;
}

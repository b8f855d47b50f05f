/*
 * Records timestamped 32-bit samples of named variables as pairs of words in flash. Setup runs in
 * order: `zuflrec_initialize` finds or reserves the flash blocks, checks the stored header and
 * loads the variable table into RAM; `zuflrec_add_variable` then hands out indices from that
 * table, and `zuflrec_start` brings up the command queues. From then on `zuflrec_write` turns a
 * value into a pair of value and tagged time, and adds marker pairs when a block begins or the
 * time tag would wrap. The top byte of a pair's second word tells a sample (its variable index)
 * from a marker (0xFB to 0xFE). The clock pair, the current time segment and the first-call flag
 * are shared between calls, so they are touched with interrupts masked while recording.
 */
#include "zuflrec.h"

#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_int.h"
#include "flashalvor.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumsg.h"
#include "zuvcm.h"

// Goes to 1 in `zuflrec_start`, not at the end of `zuflrec_initialize`.
std::uint32_t ZuFlRecInitDone = 0;
zuflash_state_handle zuflrec_area;
std::uint32_t zuflrec_clock[2] = {0, 0xFD000000u};

namespace {

bool g_init_done = false;
bool g_started = false;
bool g_first_call = true;
std::uint32_t g_head = ZUFLASH_UNKNOWN;
zuflrec_config_header g_header;
// RAM copy of the flash table; entry k belongs to variable index k + 1, so index 0 can mean
// "none".
zuflrec_init_table g_table[ZUFLREC_TABLE_ENTRIES];
ts_timestamp_type g_init_stamp{0, 0};
ts_timestamp_type g_reference{0, 0};
// Start of the half range of `mit` that the time tags now refer to; its `mit` is either 0 or
// 0x80000000.
ts_timestamp_type g_last_segment{0, 0};

// Between two recording steps a pending interrupt gets its turn.
void between(tessal_interrupts_masked& masked) {
    masked.open();
    masked.close();
}

[[noreturn]] void fatal(std::int32_t number, const char* text) {
    msg_error_set(5, number, text);
    brt::exit(1);
}

[[noreturn]] void flash_access_failed(int result) {
    msg_error_printf(5, 500, "Flight recorder init: error during flash access (error: %d)", result);
    brt::exit(1);
}

[[noreturn]] void administration_failed() {
    zuflash_error_handler();
    brt::exit(1);
}

// The word positions are the flash layout: `zuflrec_initialize` reads words 0, 7 and 9 back by
// number, so moving a field breaks headers already stored. Version 2 and revision 1 pack to
// 0x00020001.
void header_words(const zuflrec_config_header& h, std::uint32_t w[32]) {
    for (int i = 0; i < 32; ++i)
        w[i] = 0;
    w[0] = h.key_word;
    w[1] = h.init_table_ptr;
    w[2] = h.data_start_ptr;
    w[3] = h.dummy0_ptr;
    w[4] = h.dummy1_ptr;
    w[5] = std::uint32_t(h.version) << 16 | h.revision;
    w[6] = std::uint32_t(h.sub_version) << 16 | h.dummy0;
    w[7] = h.mode;
    w[8] = h.board_type;
    w[9] = h.flash_struct_version;
}

// Table entries as the flash holds them: 128 bytes in address order.
void entry_to_words(const zuflrec_init_table& e, std::uint32_t w[32]) {
    // Building the bytes by shifts keeps the layout independent of the processor's byte order. The
    // name starts at byte 6, in the middle of word 1, so `VarName` must fit in the 122 bytes left.
    unsigned char b[128];
    std::memset(b, 0, sizeof b);
    b[0] = static_cast<unsigned char>(e.DataNumber >> 24);
    b[1] = static_cast<unsigned char>(e.DataNumber >> 16);
    b[2] = static_cast<unsigned char>(e.DataNumber >> 8);
    b[3] = static_cast<unsigned char>(e.DataNumber);
    b[4] = static_cast<unsigned char>(e.VarIndex_DataTypeId >> 8);
    b[5] = static_cast<unsigned char>(e.VarIndex_DataTypeId);
    std::memcpy(b + 6, e.VarName, sizeof e.VarName);
    for (int i = 0; i < 32; ++i)
        w[i] = std::uint32_t(b[4 * i]) << 24 | std::uint32_t(b[4 * i + 1]) << 16 |
               std::uint32_t(b[4 * i + 2]) << 8 | b[4 * i + 3];
}

void entry_from_words(const std::uint32_t w[32], zuflrec_init_table* e) {
    unsigned char b[128];
    for (int i = 0; i < 32; ++i) {
        b[4 * i] = static_cast<unsigned char>(w[i] >> 24);
        b[4 * i + 1] = static_cast<unsigned char>(w[i] >> 16);
        b[4 * i + 2] = static_cast<unsigned char>(w[i] >> 8);
        b[4 * i + 3] = static_cast<unsigned char>(w[i]);
    }
    e->DataNumber = w[0];
    e->VarIndex_DataTypeId = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
    std::memcpy(e->VarName, b + 6, sizeof e->VarName);
    e->VarName[sizeof e->VarName - 1] = '\0'; // stored names are input
}

bool entry_free(const zuflrec_init_table& e) {
    // Erased flash reads as ones, while a used entry is written with `DataNumber` 0, so 0xFF in
    // bits 16 to 23 marks a free entry.
    return ((e.DataNumber >> 16) & 0xFFu) == 0xFFu;
}

ts_timestamp_type elapsed() {
    ts_timestamp_type now, t;
    ts_timestamp_read(&now);
    ts_timestamp_offset(&g_reference, &g_init_stamp, &now, &t);
    return t;
}

int put(zuflash_state_handle* area, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t w[2] = {a, b};
    return zuflash_flight_rec_write32(area, 2, w);
}

// A refused record: the last pair in the buffer tells the reader how much
// was lost.
int lost(zuflash_state_handle* area, std::uint32_t tt) {
    // The tag 0xFC marks the loss pair, with the time of the latest refused sample. A
    // `DataLostCnt` of 6 is stored as 4.
    const std::uint32_t w[2] = {area->DataLostCnt / 2 + 1, tt | 0xFC000000u};
    zuflash_flight_rec_overwrite32(area, 2, w);
    return 9;
}

int block_start(zuflash_state_handle* area) {
    // Acts only at the very start of a block's data with nothing buffered. The four words repeat
    // the clock pair and the current segment, so the time tags in a block can be read without the
    // block before it.
    if (area->WritePtrOffset != area->DataStartOffset || area->TempBufferCounter != 0)
        return 0;
    // Shifting by 8 moves bit 31 of `mit` to bit 23: a segment at 0x80000000 gives 0xFE800000, the
    // same word `zuflrec_write` stores at a crossing.
    const std::uint32_t w[4] = {zuflrec_clock[0], zuflrec_clock[1], g_last_segment.mat,
                                (g_last_segment.mit >> 8) | 0xFE000000u};
    return zuflash_flight_rec_write32(area, 4, w);
}

} // namespace

std::uint32_t zuflrec_time_tag(const ts_timestamp_type& t) {
    // Keeps bits 7 to 30 of `mit`. Bit 31 is dropped, so 0x00000800 and 0x80000800 both give 0x10;
    // the segment pair written before the sample tells them apart.
    return (t.mit >> 7) & 0xFFFFFFu;
}

void zuflrec_vcm_register() {
    if (vcm_module_status_get(vcm_module_find(4612, nullptr)) == 1)
        return;
    vcm_module_descriptor_type* e =
        vcm_module_register(4612, vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr), "Flight Recorder",
                            2, 1, 0, 15, 0, 0, 0, 0);
    if (e == nullptr)
        fatal(15, "Memory allocation error.");
    vcm_module_status_set(e, 1);
}

void zuflrec_initialize(std::uint32_t mode, std::uint32_t blocks) {
    if (g_init_done)
        return;
    if (mode > 1)
        fatal(501, "Flight recorder init: illegal mode specified");
    if (blocks < 4)
        fatal(506, "Flight recorder init: illegal number of blocks specified");
    g_init_done = true;
    zuflash_handle_type* h = &zualvor_flash_handle;
    std::uint32_t usable = h->usable_block_size;
    // Blocks are reserved only if the handle knows of none, so a restart goes on with the existing
    // recording, and `blocks` then has no effect on its size.
    if (h->flight_rec_start_block == ZUFLASH_UNKNOWN &&
        zuflash_chain_malloc(h, usable, ZUFLASH_HEAD, 0, 0) == 0)
        administration_failed();
    if (h->flight_rec_start_data[ZUFLASH_RECORDER_SLOT] == ZUFLASH_UNKNOWN) {
        // Computed in 64 bits because the product can pass 32: 32768 blocks of 0x20000 make 2^32,
        // which would be cut to 0.
        std::uint64_t size = std::uint64_t{blocks} * usable;
        if (size > 0xFFFFFFFFu ||
            zuflash_chain_malloc(h, static_cast<std::uint32_t>(size), ZUFLASH_DATA,
                                 ZUFLASH_RECORDER_SLOT, 0) == 0) {
            // An oversized request never reaches `zuflash_chain_malloc`, so the error state has to
            // be set here before it is reported.
            if (size > 0xFFFFFFFFu)
                zualvor_cfg_section->__cfg_zuflash_error_state = ZUFLASH_ERR_NO_SPACE;
            administration_failed();
        }
    }
    g_head = h->flight_rec_start_block;
    std::uint32_t place = g_head + ZUFLREC_HEADER_OFFSET;
    if (zualvor_cfg_section->__cfg_flash_block_size < ZUFLREC_HEADER_OFFSET + 0x8000)
        flash_access_failed(FLASHALVOR_RANGE); // a block too small for slot 4

    zuflrec_config_header& c = g_header;
    std::memset(&c, 0, sizeof c);
    c.key_word = ZUFLREC_KEY;
    c.init_table_ptr = g_head + ZUFLREC_TABLE_OFFSET;
    c.data_start_ptr = h->flight_rec_start_data[ZUFLASH_RECORDER_SLOT];
    c.version = 2;
    c.revision = 1;
    c.sub_version = 0;
    c.mode = mode;
    c.board_type = 0;
    c.flash_struct_version = 0x00010000;
    std::uint32_t stored[32];
    if (int r = flashalvor_block_read32(place, 32, stored))
        flash_access_failed(r);
    // Only an erased header place is written. A header that is already there is checked and left
    // as it is.
    if (stored[0] == 0xFFFFFFFFu) {
        std::uint32_t w[32];
        header_words(c, w);
        if (int r = zuflash_block_write32(place, 32, w))
            flash_access_failed(r);
    } else if (stored[0] == ZUFLREC_KEY) {
        if (stored[7] != mode)
            fatal(502, "Flight recorder init: it is illegal to mix modes. First clear flash");
        // The mask ignores the top and bottom bytes of the structure version: 0x000100FF is
        // accepted, 0x00010100 is refused.
        if ((stored[9] & 0x00FFFF00u) > 0x10000u)
            fatal(505, "Flight recorder init: unknown flight rec. data struct. found. First clear "
                       "flash");
    } else {
        // Not a recorder header of ours: not ours to overwrite.
        fatal(505,
              "Flight recorder init: unknown flight rec. data struct. found. First clear flash");
    }
    // The RAM copy of the variable table, as far as the flash holds it.
    for (std::uint32_t k = 0; k < ZUFLREC_TABLE_ENTRIES; ++k) {
        std::uint32_t w[32];
        if (int r = flashalvor_block_read32(c.init_table_ptr + 128 * k, 32, w))
            flash_access_failed(r);
        entry_from_words(w, &g_table[k]);
    }

    // A ring's write position is never taken from its erase position here:
    // the area's search always leaves a ring on an erased chunk (erasing the
    // block ahead when every block starts with data), while the erase
    // position names the oldest block, which still holds data until its
    // queued erase has run; writing there would AND new records into old.
    if (zuflash_flight_rec_init(h, &zuflrec_area) == nullptr)
        administration_failed();
    // A full recorder returns before the time base is set and interrupt 18 is enabled.
    // `zuflrec_write` checks the same flag before it reads the time.
    if (zuflrec_area.FlashFullFlag != 0) {
        msg_warning_set(5, 500, "Flight recorder flash buffer is full");
        return;
    }
    g_reference = {0, 0};
    ts_timestamp_read(&g_init_stamp);
    g_last_segment = {0, 0};
    zuflrec_clock[0] = 0;
    zuflrec_clock[1] = 0xFD000000u;
    g_first_call = true;
    zualvor_enable_hardware_int(18);
    if (zualvor_debug & 1u)
        msg_info_set(5, 500, "Flight recorder init: initialization completed");
}

// Returns 0 for a new variable, 4 for one already in the table and 3 if none can be added. The
// flash keeps the table, so a name gets the same index again after a restart.
int zuflrec_add_variable(const char* name, std::uint32_t type, std::uint32_t* index_out) {
    *index_out = 0;
    if (!g_init_done || g_head == ZUFLASH_UNKNOWN)
        return 3;
    // Names are cut to `ZUFLREC_NAME_LENGTH` characters before the comparison, so two names that
    // differ only beyond that are one variable.
    char cut[ZUFLREC_NAME_LENGTH + 1] = {};
    std::strncpy(cut, name, ZUFLREC_NAME_LENGTH);
    for (std::uint32_t k = 0; k < ZUFLREC_MAX_VARIABLES; ++k) {
        zuflrec_init_table& e = g_table[k];
        std::uint32_t index = k + 1;
        // Entries are filled from the front, so the first free one proves that the name is not in
        // the table.
        if (!entry_free(e)) {
            if (std::strncmp(e.VarName, cut, sizeof e.VarName) != 0)
                continue;
            if ((e.VarIndex_DataTypeId >> 8) != (type & 0xFFu))
                fatal(503, "Flight recorder add variable: variable already exists with different "
                           "data type");
            *index_out = index;
            // Counts two words per variable, since a sample is a pair. Variables have to be added
            // before `zuflrec_start`, where `zuflash_command_init` sizes the buffers.
            zuflrec_area.NumOfVariables =
                static_cast<std::uint16_t>(zuflrec_area.NumOfVariables + 2);
            return 4;
        }
        std::memset(&e, 0, sizeof e);
        e.DataNumber = 0;
        // The low byte is the index and the high byte the type: index 3 with type 2 gives 0x0203.
        e.VarIndex_DataTypeId = static_cast<std::uint16_t>(index | (type & 0xFFu) << 8);
        std::memcpy(e.VarName, cut, sizeof cut);
        std::uint32_t w[32];
        entry_to_words(e, w);
        if (int r = zuflash_block_write32(g_header.init_table_ptr + 128 * k, 32, w))
            flash_access_failed(r);
        *index_out = index;
        zuflrec_area.NumOfVariables = static_cast<std::uint16_t>(zuflrec_area.NumOfVariables + 2);
        return 0;
    }
    if (zualvor_debug & 1u)
        msg_info_set(5, 501,
                     "Flight recorder add variable: cannot add more variables (table full)");
    return 3;
}

void zuflrec_start() {
    if (!g_init_done || g_started)
        return;
    // Set before the buffers exist; the `TempBuffer` test in `zuflrec_write` covers the time in
    // between.
    g_started = true;
    zuflash_command_init();
    ZuFlRecInitDone = 1;
    if (zualvor_debug & 1u)
        msg_info_set(5, 502, "Flight recorder start: flight recorder started");
}

// `value` must point to 4 readable bytes. Returns 0 when the sample is stored, 1 when the flash is
// full, and 9 when the sample is lost or the recorder or index is not usable; other codes are
// passed on from the flash area.
int zuflrec_write(zuflash_state_handle* area, std::uint32_t index, const void* value) {
    // Before the start there are no buffers; an index outside the table
    // would read as another record's tag.
    if (!g_started || area->TempBuffer == nullptr || index == 0 || index > ZUFLREC_MAX_VARIABLES)
        return 9;
    // Each step runs masked; between the steps a pending interrupt (which may
    // record a sample of its own) gets its turn.
    tessal_interrupts_masked masked;
    if (area->FlashFullFlag != 0)
        return 1;
    // The time is read once, so a sample keeps its own time even if an interrupt records another
    // between the steps.
    ts_timestamp_type t = elapsed();
    std::uint32_t tt = zuflrec_time_tag(t);
    if (g_first_call) {
        // The clock pair opens the recording with tag 0xFB in place of 0xFD. The flag is cleared
        // only after the pair is accepted, so a refused one is tried again with the next sample.
        int r = put(area, zuflrec_clock[0], (zuflrec_clock[1] & 0xFFFFFFu) | 0xFB000000u);
        if (r == ZUFLASH_AREA_REFUSED)
            return lost(area, tt);
        if (r != 0)
            return r;
        g_first_call = false;
        between(masked);
    }
    if (int r = zuflash_flight_rec_exec_check(area))
        return r;
    between(masked);
    if (int r = block_start(area); r != 0 && r != ZUFLASH_AREA_REFUSED)
        return r;
    between(masked);
    // True when `t` lies in another half range than the last segment. From {0, 0}, a `mit` of
    // 0x80000010 crosses by the first test and {1, 5} by the second. A sample timed at 0x7FFFFFFF,
    // overtaken by an interrupt that has already moved to 0x80000000, also crosses and switches
    // the segment back.
    bool crossed = t.mit - g_last_segment.mit >= 0x80000000u ||
                   (t.mat > g_last_segment.mat && g_last_segment.mit - t.mit >= 0x80000000u);
    if (crossed) {
        ts_timestamp_type before = g_last_segment;
        g_last_segment = {t.mat, t.mit & 0x80000000u};
        int r = put(area, t.mat, t.mit < 0x80000000u ? 0xFE000000u : 0xFE800000u);
        if (r == ZUFLASH_AREA_REFUSED) {
            // With the old segment restored, the next sample finds the crossing again and retries
            // the pair; otherwise its tag would be read in the wrong half range.
            g_last_segment = before;
            return lost(area, tt);
        }
        if (r != 0)
            return r;
        between(masked);
        // The segment pair may have filled the block, so the new one needs its opening words
        // before the sample.
        if (int b = block_start(area); b != 0 && b != ZUFLASH_AREA_REFUSED)
            return b;
        between(masked);
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, value, 4);
    // Index 5 at tag 0x10 gives 0x05000010. The segment pair must already be stored, as the tag
    // has no meaning without it.
    int r = put(area, bits, index << 24 | tt);
    if (r == ZUFLASH_AREA_REFUSED)
        return lost(area, tt);
    if (r != 0)
        return r;
    // This sample was stored but used up the flash, so the call still succeeds and no further
    // block is opened.
    if (area->FlashFullFlag != 0)
        return 0;
    between(masked);
    if (int b = block_start(area); b != 0 && b != ZUFLASH_AREA_REFUSED)
        return b;
    return 0;
}

int zuflrec_write_int32(std::uint32_t index, std::int32_t value) {
    return zuflrec_write(&zuflrec_area, index, &value);
}

int zuflrec_write_float32(std::uint32_t index, double value) {
    // Narrowed first because `zuflrec_write` copies exactly 4 bytes; the first half of a double
    // would be meaningless.
    float f = static_cast<float>(value);
    return zuflrec_write(&zuflrec_area, index, &f);
}

void zuflrec_reset_state() {
    // The table, header and time stamps are left alone: `zuflrec_initialize` fills them again, and
    // the cleared flags keep them from being used before that.
    g_init_done = false;
    g_started = false;
    g_first_call = true;
    g_head = ZUFLASH_UNKNOWN;
    ZuFlRecInitDone = 0;
    zuflrec_area = zuflash_state_handle{};
    zuflrec_clock[0] = 0;
    zuflrec_clock[1] = 0xFD000000u;
}

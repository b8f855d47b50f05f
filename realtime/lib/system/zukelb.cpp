/*
 * Maps the boards on the Kelb bus to base addresses, using a scanner result found through the
 * version control list. kelb_build_basetbl has to run first: it fills kelb_basetbl and remembers
 * the scan in g_scan, which the query by slot depends on. The query by address and the bus print
 * fetch the scan again themselves, while get_peripheral_addr ignores it and reads the
 * identification words from the hardware. A slot has two possible addresses, a 0x40-byte register
 * block and an 8 MB window, and the board type or id decides which one callers get.
 */
#include "zukelb.h"

#include "bigendian.h"
#include "hwaccess.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuvcm.h"

std::uint32_t kelb_basetbl[KELB_NUM_BOARD_TYPES][KELB_NUM_SLOTS] = {};
std::uint32_t kelb_peripheral_init = 0;

namespace {

// One entry per slot, indexed by slot number and big-endian in memory. A board_type of -1 marks an
// empty slot.
struct kelb_scan_entry {
    bsim::be_i32 board_type;
    bsim::be_u32 board_info_offs;
};

// Remembered by kelb_build_basetbl for the slot queries.
const kelb_scan_entry* g_scan = nullptr;

// Names of the board types in the notices and the bus print, at most seven
// characters. They are this library's own choice: the types of the boards it
// has drivers for are named after them (14 and 15 the two variants of the
// serial interface board, 27 the LIN interface board, 29 the HIL I/O board,
// 30 the ECU interface board); the other rows are placeholders.
const char* const kBoardNames[KELB_NUM_BOARD_TYPES] = {
    "unknown", "ZuAdc", "ZuDac",  "ZuDio",  "ZuInc",  "ZuPwm",  "ZuRes",  "ZuTmr",
    "ZuSer",   "ZuCan", "ZuAdc2", "ZuDac2", "ZuDio2", "ZuInc2", "ZuFenw", "ZuFenw2",
    "ZuLvdt",  "ZuSim", "ZuRel",  "ZuFiu",  "ZuAng",  "ZuIgn",  "ZuBat",  "ZuLoad",
    "ZuVolt",  "ZuCur", "ZuFrq",  "ZuGald", "ZuAux",  "ZuDorv", "ZuEsqu"};

// Looks the scanner's block up afresh on each call; callers take null to mean that the scanner has
// not run.
const kelb_scan_entry* scan_table() {
    vcm_module_descriptor_type* e = vcm_module_find(KELB_SCANNER_VCM_ID, nullptr);
    return static_cast<const kelb_scan_entry*>(vcm_memory_ptr_get(e));
}

// Folds each type outside 0..30 into 0, so the result can index kBoardNames and kelb_basetbl. The
// empty mark -1 becomes 0 too, so callers test for it beforehand.
std::int32_t type_of(const kelb_scan_entry& s) {
    std::int32_t t = s.board_type;
    if (t > 30 || t < 0)
        return 0;
    return t;
}

// Boards of these types are addressed through their 8 MB window instead of the register block.
bool window_type(std::int32_t t) {
    return t == 27 || t == 29 || t == 30;
}

// Rows fill from the left in slot order, so kelb_basetbl[type][0] is the board in the lowest slot.
// A slot adds at most one address to a row, so 16 columns are enough.
void append(std::uint32_t counts[], std::int32_t type, std::uint32_t addr) {
    kelb_basetbl[type][counts[type]++] = addr;
}
} // namespace

void kelb_build_basetbl() {
    const kelb_scan_entry* scan = scan_table();
    if (scan == nullptr) {
        msg_error_set(5, 0, "kelb_build_basetbl(): Kelb-bus scanner not initialized.");
        brt::exit(1);
        return;
    }
    g_scan = scan;
    std::uint32_t counts[KELB_NUM_BOARD_TYPES] = {};
    // Cleared in full, so a repeated build leaves no address of an earlier scan behind; 0 marks
    // the unused rest of a row.
    for (auto& row : kelb_basetbl)
        for (auto& a : row)
            a = 0;
    for (std::uint32_t s = 0; s < KELB_NUM_SLOTS; ++s) {
        std::int32_t t = scan[s].board_type;
        if (t == -1)
            continue;
        if (t < 0 || t > 30)
            t = 0; // anything the scanner could not name counts as unknown
        // Slot 2 gives 0x08000000 + 2 * 0x00800000 = 0x09000000. The continue also passes over the
        // notice below.
        if (window_type(t)) {
            append(counts, t, KELB_WINDOW_BASE + s * KELB_WINDOW_SIZE);
            continue;
        }
        // Slot 3 gives 0x11000000 + 3 * 0x40 = 0x110000C0.
        std::uint32_t addr = KELB_REG_BASE + s * 0x40;
        append(counts, t, addr);
        // The two serial variants are entered in each other's row as well, so a driver for either
        // type finds both.
        if (t == 14)
            append(counts, 15, addr);
        if (t == 15)
            append(counts, 14, addr);
        if (kelb_peripheral_init & KELB_NOTICES)
            msg_info_printf(5, 0, "    Kelb-bus board %s at offset 0x%02X (0x%08X)", kBoardNames[t],
                            static_cast<unsigned>(s * 16), static_cast<unsigned>(addr));
    }
}

// Finds the n-th board, counted from 1 in slot order, whose identification word matches id.
// Returns 0xFFFFFFFF if there are fewer than n; n = 0 matches nothing.
std::uint32_t get_peripheral_addr(std::uint32_t id, std::uint32_t n) {
    std::uint32_t hi = id >> 24;
    bool serial_query = id == 0xF0000000u;
    std::uint32_t found = 0;
    for (std::uint32_t s = 0; s < KELB_NUM_SLOTS; ++s) {
        std::uint32_t w = bsim::hw_read32(kelb_id_register(s));
        std::uint32_t v;
        // The id itself decides how many bits of the slot's word count: 16 for 0xED, 0xEE and
        // 0xEF, 8 for other ids from 0xE0000000 up, otherwise the top 4. The id must have its
        // lower bits zero, or the comparison below can't succeed.
        if (hi == 0xED || hi == 0xEE || hi == 0xEF)
            v = w & 0xFFFF0000u;
        else if ((id >> 29) == 7)
            v = w & 0xFF000000u;
        else
            v = w & 0xF0000000u;
        std::uint32_t vh = v >> 24;
        // The query 0xF0000000 accepts any top byte from 0xF0 to 0xFE, and such slots are hidden
        // from all other queries. 0xFF is not in the range.
        bool serial_slot = vh >= 0xF0 && vh <= 0xFE;
        if (serial_query != serial_slot)
            continue;
        if (!serial_query && v != id)
            continue;
        if (++found != n)
            continue;
        std::uint32_t reg = KELB_REG_BASE + s * 0x40;
        bool notices = kelb_peripheral_init & KELB_NOTICES;
        if (serial_query) {
            if (notices)
                msg_info_printf(5, 0, "Address of ZuFenwar board nr. %d is 0x%08lX.",
                                static_cast<int>(n), static_cast<unsigned long>(reg));
            return reg;
        }
        // Only ids compared by at least 8 bits can have a non-zero nibble here: 0xED and 0xEE lead
        // to the window, while 0xEF stays with the register block.
        std::uint32_t nib = (v >> 24) & 0xF;
        std::uint32_t addr =
            (nib == 0xD || nib == 0xE) ? KELB_WINDOW_BASE + s * KELB_WINDOW_SIZE : reg;
        if (notices)
            msg_info_printf(5, 0, "Address of board nr. %d with id = 0x%08lX is 0x%08lX.",
                            static_cast<int>(n), static_cast<unsigned long>(id),
                            static_cast<unsigned long>(addr));
        return addr;
    }
    if (kelb_peripheral_init & KELB_NOTICES)
        msg_error_printf(5, -52,
                         "Unable to find Kelb-bus addr. for board nr. %02d with ID 0x%08lX.",
                         static_cast<int>(n), static_cast<unsigned long>(id));
    return 0xFFFFFFFFu;
}

// Accepts any address inside a slot's register block or window, not just its base: 0x11000085 is
// slot 0x85 / 0x40 = 2, and 0x09000000 is slot 2 as well. Returns -2 outside both ranges, -1 for
// an empty slot and 0 for an unknown type.
int kelb_board_type_get(std::uint32_t address) {
    std::uint32_t slot;
    if (address >= KELB_REG_BASE && address < KELB_REG_BASE + 0x400)
        slot = (address - KELB_REG_BASE) / 0x40;
    else if (address >= KELB_WINDOW_BASE && address <= 0x0FFFFFFFu)
        slot = (address - KELB_WINDOW_BASE) / KELB_WINDOW_SIZE;
    else
        return -2;
    const kelb_scan_entry* scan = scan_table();
    if (scan == nullptr) {
        msg_error_set(5, 200, "kelb_board_type_get(): Kelb-bus scanner not initialized.");
        brt::exit(1);
        return -2;
    }
    std::int32_t t = scan[slot].board_type;
    return t == -1 ? -1 : type_of(scan[slot]);
}

// Uses the remembered scan, so it answers -1 until kelb_build_basetbl has succeeded, the same
// value as for an empty slot or a slot number from 16 on.
int kelb_board_type_from_slot_get(std::uint32_t slot) {
    if (g_scan == nullptr || slot >= KELB_NUM_SLOTS)
        return -1;
    std::int32_t t = g_scan[slot].board_type;
    return t == -1 ? -1 : type_of(g_scan[slot]);
}

void kelb_bus_info() {
    const char* dashes = "--------------------------------------------------------------";
    char version[32];
    msg_info_set(5, 0, dashes);
    msg_info_set(5, 0, "Kelb bus Information");
    vcm_module_descriptor_type* root = vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr);
    vcm_module_descriptor_type* scanner = vcm_module_find(KELB_SCANNER_VCM_ID, nullptr);
    // Preset, so that the line still prints "none" when the module is not registered.
    brt::snprintf(version, sizeof version, "none");
    if (root)
        vcm_module_version_print(version, root);
    msg_info_printf(5, 0, "Tessal Version  : %s", version);
    brt::snprintf(version, sizeof version, "none");
    if (scanner)
        vcm_module_version_print(version, scanner);
    msg_info_printf(5, 0, "Kelb bus Scanner: %s", version);
    msg_info_set(5, 0, dashes);
    const kelb_scan_entry* scan = scan_table();
    if (scan == nullptr) {
        msg_error_set(5, 200, "kelb_bus_info(): Kelb-bus scanner not initialized.");
        brt::exit(1);
    }
    std::uint32_t taken[KELB_NUM_BOARD_TYPES] = {};
    for (std::uint32_t s = 0; s < KELB_NUM_SLOTS; ++s) {
        std::uint32_t reg = KELB_REG_BASE + s * 0x40;
        std::uint32_t window = KELB_WINDOW_BASE + s * KELB_WINDOW_SIZE;
        msg_info_printf(5, 0, "Slot# %2d, 0x%02X (0x%08X/ 0x%08X)", static_cast<int>(s),
                        static_cast<unsigned>(s * 16), static_cast<unsigned>(reg),
                        static_cast<unsigned>(window));
        std::int32_t raw = scan[s].board_type;
        // Read before the empty test, because the print shows the hardware's id word for empty
        // slots too.
        std::uint32_t id = bsim::hw_read32(kelb_id_register(s));
        if (raw == -1) {
            msg_info_printf(5, 0, "    %s, type %2d, addr: 0x%08X, id: 0x%08X", "none", -1, 0u,
                            static_cast<unsigned>(id));
            continue;
        }
        std::int32_t t = type_of(scan[s]);
        std::uint32_t addr = kelb_basetbl[t][taken[t]++ % KELB_NUM_SLOTS];
        msg_info_printf(5, 0, "    %s, type %2d, addr: 0x%08X, id: 0x%08X", kBoardNames[t],
                        static_cast<int>(t), static_cast<unsigned>(addr),
                        static_cast<unsigned>(id));
    }
    msg_info_set(5, 0, dashes);
}

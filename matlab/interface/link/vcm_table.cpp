/*
 * Copies a tree of module entries out of a board's memory into host arrays and answers lookups
 * from that copy. Read drives the work: ReadHeader checks the board and fetches six header words,
 * AllocEntries sizes the arrays from them, and ReadEntry walks the tree from the offset in header
 * word 5. The address unit, characters per word and swap flag taken from the matching places row
 * steer each later read. Attach must come before SetBoard, because it resets the object and so
 * forgets the board name.
 */
#include "vcm_table.h"

#include "board_link.h"
#include "win32/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Where one board type keeps its table and how to read it. The word at check_at must exceed
// threshold before the header is read. Table offsets are divided by address_unit to become address
// steps: with 4, offset 0x100 lies 0x40 addresses above base. A chars_per_word of 4 means each
// character fills a whole word.
struct Place {
    unsigned type;
    std::uint32_t base;
    std::uint32_t check_at;
    bool check_low16;
    std::uint32_t threshold;
    std::uint32_t header_at;
    std::uint32_t address_unit;
    std::uint32_t chars_per_word;
    int swap;
};

const Place places[] = {
    {2, 0x8000201Du, 0x8000201Du, false, 0x2FFFFFFu, 0x8000201Du + 13, 1, 4, 0},
    {3, 0x00400000u, 0x00400003u, true, 767u, 0x00400212u, 4, 1, 0},
    {8, 0x08000000u, 0x08000000u, false, 0x1FFFFu, 0x08000290u, 1, 1, 1},
    {9, 0x03000000u, 0x03000044u, false, 0x10000u, 0x0300002Cu, 1, 1, 1},
    {10, 0x27FF0000u, 0x27FF00B4u, false, 0xFFFFu, 0x27FF0458u, 1, 1, 1},
    {11, 0x03FF0000u, 0x03FF0000u, false, 0xFFFFu, 0x03FF019Cu, 1, 1, 1},
};

std::uint32_t swap32(std::uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

// Bounds the stack used by ReadEntry, since the nesting comes from board memory.
constexpr int max_depth = 64;
// Words of extra data kept per entry.
constexpr std::uint32_t max_extra_words = 16384;

} // namespace

CVcmTable::~CVcmTable() {
    FreeEntries();
}

void CVcmTable::Attach(CBoardLink* link, std::int32_t host_app_handle) {
    link_ = link;
    host_app_ = host_app_handle;
    address_unit_ = 1;
    chars_per_word_ = 1;
    swap_ = 0;
    Reset();
}

void CVcmTable::SetBoard(const std::string& name) {
    board_name_ = name;
    if (!link_)
        return;
    std::int32_t index = -1;
    std::uint32_t type = 0;
    if (link_find_board(name.c_str(), &index) != 0 || link_get_board_type(index, &type) != 0) {
        // An index of -1 makes the next ReadHeader look the name up again.
        board_index_ = -1;
        board_type_ = 0;
        return;
    }
    board_index_ = index;
    board_type_ = static_cast<std::uint16_t>(type & 0xFFFF);
    if (board_type_ == 3) {
        std::uint32_t record[16] = {};
        if (link_get_board_info(index, record) != 0) {
            board_index_ = -1;
            board_type_ = 0;
        } else {
            // Type 3 boards are addressed from here on by the low half of record word 4, not by
            // the index the name lookup gave.
            board_index_ = static_cast<std::int32_t>(record[4] & 0xFFFF);
        }
    }
    // Entries and header describe the previously selected board, so neither may outlive the
    // switch.
    FreeEntries();
    std::memset(header_, 0, sizeof header_);
}

void CVcmTable::Reset() {
    board_name_.clear();
    board_index_ = -1;
    board_type_ = 0;
    table_base_ = 0;
    std::memset(header_, 0, sizeof header_);
    FreeEntries();
}

std::int32_t CVcmTable::ReadHeader(int skip_application_check) {
    if (!link_)
        return VCM_NOT_ATTACHED;
    if (board_index_ == -1) {
        SetBoard(board_name_);
        if (board_index_ == -1)
            return VCM_BOARD_UNKNOWN;
    }
    if (!skip_application_check) {
        std::uint32_t running = 0;
        if (const std::int32_t code = link_is_appl_running(board_index_, &running))
            return code + VCM_LINK_BASE;
        if (running == 0)
            return VCM_NOT_RUNNING;
    }
    const Place* place = nullptr;
    for (const Place& p : places)
        if (p.type == board_type_)
            place = &p;
    if (!place)
        return VCM_NO_TABLE;
    table_base_ = place->base;
    if (const std::int32_t code = link_lock_board(board_index_))
        return code + VCM_LINK_BASE;
    std::uint32_t check = 0;
    if (const std::int32_t code = link_read_word(board_index_, place->check_at, &check)) {
        link_unlock_board(board_index_);
        return code + VCM_LINK_BASE;
    }
    // Only the low half counts on such a type: 0x000502FF becomes 767 and is refused against the
    // type 3 threshold of 767, although the full word is larger.
    if (place->check_low16)
        check &= 0xFFFF;
    if (check <= place->threshold) {
        link_unlock_board(board_index_);
        return VCM_CHECK_WORD;
    }
    std::uint32_t header[6] = {};
    if (const std::int32_t code = link_read_block(board_index_, place->header_at, 6, header)) {
        link_unlock_board(board_index_);
        return code + VCM_LINK_BASE;
    }
    link_unlock_board(board_index_);
    if (header[4] != vcm_valid_word) {
        std::memset(header_, 0, sizeof header_);
        return VCM_INVALID;
    }
    // A header with an absurd module count or name length is no table; it is
    // refused here, before any allocation follows from it.
    if (header[2] > vcm_max_modules || header[3] > vcm_max_name_length || header[3] % 4 != 0) {
        std::memset(header_, 0, sizeof header_);
        return VCM_INVALID;
    }
    std::memcpy(header_, header, sizeof header_);
    address_unit_ = place->address_unit;
    chars_per_word_ = place->chars_per_word;
    swap_ = place->swap;
    return VCM_OK;
}

// Each entry gets 16 words: 14 come from the board, and words 14 and 15 hold links that ReadEntry
// adds. Name slots have one spare zeroed byte, so a name that fills its slot still ends in a zero.
std::int32_t CVcmTable::AllocEntries() {
    FreeEntries();
    const std::uint32_t count = header_[2];
    if (count == 0)
        return VCM_OK;
    name_slot_ = static_cast<std::size_t>(header_[3]) * chars_per_word_;
    entries_ = static_cast<std::uint32_t*>(std::calloc(count, 16 * sizeof(std::uint32_t)));
    names_ = static_cast<unsigned char*>(std::calloc(count, name_slot_ + 1));
    extra_ = static_cast<std::uint32_t**>(std::calloc(count, sizeof(std::uint32_t*)));
    if (!entries_ || !names_ || !extra_) {
        FreeEntries();
        throw std::bad_alloc();
    }
    // Set only once all three arrays exist; until then it is 0, so the FreeEntries call above does
    // not walk a partly built set.
    entry_count_ = static_cast<int>(count);
    return VCM_OK;
}

void CVcmTable::FreeEntries() {
    if (extra_) {
        for (int i = 0; i < entry_count_; ++i)
            std::free(extra_[i]);
    }
    std::free(extra_);
    std::free(names_);
    std::free(entries_);
    extra_ = nullptr;
    names_ = nullptr;
    entries_ = nullptr;
    entry_count_ = 0;
}

// Stores entries in the order met: an entry, then its sub-entries, then its next sibling. The
// index i is shared by reference through the recursion, so every entry gets the next free slot. If
// A has sub-entry B and sibling C, they take slots 0, 1 and 2; A's word 15 becomes 1 (first
// sub-entry) and its word 14 becomes 2 (next sibling), with 0xFFFFFFFF meaning none. The caller
// holds the board lock.
std::int32_t CVcmTable::ReadEntry(int& i, std::uint32_t offset, int depth) {
    // Sub-entries recurse; siblings are followed in a loop, so a long list of
    // modules on one level costs no stack.
    if (depth > max_depth)
        return VCM_INVALID;
    for (;;) {
        // Also ends the walk when offsets on the board form a loop, because each visit uses up a
        // slot.
        if (i >= static_cast<int>(header_[2]) || i >= entry_count_)
            return VCM_TOO_MANY;
        const int self = i;
        std::uint32_t* e = entries_ + static_cast<std::size_t>(self) * 16;
        if (const std::int32_t code =
                link_read_block(board_index_, table_base_ + offset / address_unit_, 14, e))
            return code + VCM_LINK_BASE;
        unsigned char* slot = names_ + static_cast<std::size_t>(self) * (name_slot_ + 1);
        // A name length of 32 gives 8 words of packed text, or 32 words where each character has
        // its own.
        const std::uint32_t name_words = header_[3] / 4 * chars_per_word_;
        if (name_words > 0) {
            std::vector<std::uint32_t> words(name_words);
            if (const std::int32_t code = link_read_block(
                    board_index_, table_base_ + (offset + 56 / chars_per_word_) / address_unit_,
                    name_words, words.data()))
                return code + VCM_LINK_BASE;
            for (std::uint32_t& w : words)
                if (swap_)
                    w = swap32(w);
            if (chars_per_word_ == 4) {
                // One character in the low byte of each word.
                for (std::uint32_t w = 0; w < name_words && w < header_[3]; ++w) {
                    const auto c = static_cast<unsigned char>(words[w] & 0xFF);
                    if (c == 0)
                        break;
                    slot[w] = c;
                }
            } else {
                std::memcpy(slot, words.data(), static_cast<std::size_t>(name_words) * 4);
            }
        }
        // Turns the size into bytes for callers of GetEntry as well. A size of 3 at four
        // characters per word becomes 12 bytes, hence 3 words below; a size of 10 at one per word
        // also rounds up to 3.
        e[11] *= chars_per_word_;
        if (e[10] != 0) {
            const std::uint64_t n = (static_cast<std::uint64_t>(e[11]) + 3) / 4;
            // An entry with an empty or oversized block is kept, but its extra data stays null.
            if (n >= 1 && n <= max_extra_words) {
                auto* block = static_cast<std::uint32_t*>(std::calloc(n, sizeof(std::uint32_t)));
                if (!block)
                    throw std::bad_alloc();
                // Stored before the read, so that FreeEntries releases the block even if the read
                // fails.
                extra_[self] = block;
                if (const std::int32_t code =
                        link_read_block(board_index_, table_base_ + e[10] / address_unit_,
                                        static_cast<std::uint32_t>(n), block))
                    return code + VCM_LINK_BASE;
            }
        }
        if (e[7] != 0) {
            ++i;
            e[15] = static_cast<std::uint32_t>(i);
            if (const std::int32_t code = ReadEntry(i, e[7], depth + 1))
                return code;
        } else {
            e[15] = 0xFFFFFFFFu;
        }
        if (e[6] == 0) {
            e[14] = 0xFFFFFFFFu;
            return VCM_OK;
        }
        ++i;
        e[14] = static_cast<std::uint32_t>(i);
        offset = e[6];
    }
}

// Starts again from the header when the walk runs out of slots, up to six times with 50 ms between
// tries. After the sixth it reports VCM_OK with the entries that fitted; the last stored link may
// then equal the entry count, for which GetEntry returns null.
std::int32_t CVcmTable::Read(int skip_application_check) {
    for (int attempt = 1;; ++attempt) {
        std::int32_t code = ReadHeader(skip_application_check);
        if (code == VCM_OK) {
            AllocEntries();
            if (entry_count_ > 0 && header_[5] != 0) {
                if (const std::int32_t lock = link_lock_board(board_index_))
                    return lock + VCM_LINK_BASE;
                int i = 0;
                code = ReadEntry(i, header_[5], 0);
                link_unlock_board(board_index_);
            }
        }
        if (code != VCM_TOO_MANY)
            return code;
        if (attempt == 6)
            return VCM_OK;
        // The table may be growing while it is read; give the board a moment.
        Sleep(50);
    }
}

// The pointer is valid only until the entries are freed, which Read, SetBoard and Reset can all
// do.
const std::uint32_t* CVcmTable::GetEntry(int i) const {
    if (i < 0 || i >= entry_count_)
        return nullptr;
    return entries_ + static_cast<std::size_t>(i) * 16;
}

const std::uint32_t* CVcmTable::GetExtraData(int i) const {
    if (i < 0 || i >= entry_count_)
        return nullptr;
    return extra_[i];
}

std::string CVcmTable::GetName(int i) const {
    if (i < 0 || i >= entry_count_)
        return {};
    const auto* slot =
        reinterpret_cast<const char*>(names_ + static_cast<std::size_t>(i) * (name_slot_ + 1));
    return std::string(slot, strnlen(slot, name_slot_));
}

// Words 2 and 3 hold the version: 0x0203010A and 0x00050002 give "2.3.1a5p2". A zero third number
// or patch is left out, and the build number appears only for build types 10 and 11. The longest
// result, such as "255.255.255b65535p65535", fits the buffer easily.
std::string CVcmTable::GetVersionText(int i) const {
    const std::uint32_t* e = GetEntry(i);
    if (!e)
        return {};
    const std::uint32_t high = e[2];
    const std::uint32_t low = e[3];
    char text[64];
    int n = std::snprintf(text, sizeof text, "%d.%d", static_cast<int>(high >> 24),
                          static_cast<int>((high >> 16) & 0xFF));
    const int sub = static_cast<int>((high >> 8) & 0xFF);
    const int build_type = static_cast<int>(high & 0xFF);
    const int build = static_cast<int>(low >> 16);
    const int patch = static_cast<int>(low & 0xFFFF);
    if (sub != 0)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%d", sub);
    if (build_type == 10)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "a%d", build);
    else if (build_type == 11)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "b%d", build);
    if (patch != 0)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "p%d", patch);
    return text;
}

// Word 0 is the module id; with duplicates the lowest slot wins, which is the one met first in the
// walk.
int CVcmTable::FindModule(std::uint32_t id) const {
    for (int i = 0; i < entry_count_; ++i)
        if (entries_[static_cast<std::size_t>(i) * 16] == id)
            return i;
    return -1;
}

// The 64-bit result keeps high addresses such as 0x8000201D positive and distinct from the -1
// returned while no table base or board is known.
std::int64_t CVcmTable::GetBoardAddress(std::uint32_t offset) const {
    if (table_base_ == 0 || board_index_ == -1)
        return -1;
    return static_cast<std::int64_t>(table_base_) + offset / address_unit_;
}

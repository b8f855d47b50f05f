/*
 * Reads a board's memory and description through a HostBoardView and turns them into plain values
 * and text. Messages and modules start from words found by symbol name, which hold offsets from
 * the base of the configuration section. read_links builds on read_modules: it finds the scan
 * table through the module tree, then adds the state of the cables named in the description. The
 * readers fill local objects and copy them out last, so a failed call leaves *out untouched and
 * puts the reason in *error. set_link_cut goes the other way and changes a cable end.
 */
#include "boardhost.h"

#include "devices/glink.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "boarddir.h"

namespace boardhost {

namespace {
constexpr std::uint32_t kValidWord = 0xA56BDCE7;
constexpr std::uint32_t kEntrySize = 100;
constexpr std::uint32_t kMaxEntries = 4096;

std::optional<std::uint32_t> word(const bsim::HostBoardView& b, std::uint32_t addr) {
    std::uint32_t v;
    if (!b.read32(addr, &v))
        return std::nullopt;
    return v;
}

std::string hex(std::uint32_t v) {
    char t[12];
    std::snprintf(t, sizeof t, "%X", v);
    return t;
}

// Two steps: the symbol gives an address, and the word stored there is the result. Empty when
// either step fails, so a stored 0 stays distinct from a failure.
std::optional<std::uint32_t> cfg_word(const bsim::HostBoardView& b, const char* name) {
    auto a = b.symbol(name);
    if (!a)
        return std::nullopt;
    return word(b, *a);
}
} // namespace

const char* class_name(std::uint32_t c) {
    switch (c) {
    case 0:
        return "log";
    case 1:
        return "info";
    case 2:
        return "warning";
    case 3:
        return "error";
    default:
        return "?";
    }
}

// Class 3, count 7, submodule 12 and number -3 give "#7 error 12/-3: " followed by the text.
std::string format_message(const Message& m) {
    char head[96];
    std::snprintf(head, sizeof head, "#%u %s %u/%d: ", m.count, class_name(m.msg_class),
                  m.submodule, m.number);
    return head + m.text;
}

std::string version_text(std::uint8_t mar, std::uint8_t mir, std::uint8_t mai, std::uint8_t spb,
                         std::uint16_t spn, std::uint16_t plv) {
    char t[48];
    // n carries the length so far, so each optional part is appended where the previous one ended.
    int n = std::snprintf(t, sizeof t, "%u.%u", mar, mir);
    if (mai != 0)
        n += std::snprintf(t + n, sizeof t - n, ".%u", mai);
    // Only 10 and 11 produce a suffix, 'a' or 'b' with spn behind it; for other values spn is
    // dropped.
    if (spb == 10 || spb == 11)
        n += std::snprintf(t + n, sizeof t - n, "%c%u", spb == 10 ? 'a' : 'b', spn);
    if (plv != 0)
        std::snprintf(t + n, sizeof t - n, "p%u", plv);
    return t;
}

std::string board_folder(const std::string& directory, const std::string& name) {
    std::string root = directory.empty() ? bsim::default_board_directory() : directory;
    return root + "/" + name;
}

bool read_messages(const bsim::HostBoardView& b, MessageBuffer* out, std::string* error) {
    auto offs = cfg_word(b, "__cfg_msg_offs");
    if (!offs) {
        *error = "the map names no __cfg_msg_offs";
        return false;
    }
    // Tested before the base is added, since the sum would otherwise point at the start of the
    // configuration section and be read as a buffer header.
    if (*offs == 0) {
        *error = "no message buffer yet (__cfg_msg_offs is 0)";
        return false;
    }
    std::uint32_t cfg = b.cfg_base();
    if (cfg == 0) {
        *error = "board type " + std::to_string(b.board_type()) +
                 " has no configuration section the host knows";
        return false;
    }
    std::uint32_t d = cfg + *offs;
    MessageBuffer mb;
    auto mode = word(b, d), length = word(b, d + 4), counter = word(b, d + 12);
    if (!mode || !length || !counter) {
        *error = "message buffer at 0x" + hex(d) + " lies outside board memory";
        return false;
    }
    mb.mode = *mode;
    mb.length = *length;
    mb.counter = *counter;
    // The length comes from board memory, so this bounds the loop below to 1024 entries whatever
    // the board wrote there.
    if (mb.length > 1024) {
        *error = "message buffer length " + std::to_string(mb.length) + " is not believable";
        return false;
    }
    for (std::uint32_t i = 0; i < mb.length; ++i) {
        // A 16-byte header comes first, then entries of 100 bytes: four words and 84 bytes of
        // text. Entry 2 starts at d + 216.
        std::uint32_t e = d + 16 + i * kEntrySize;
        auto c1 = word(b, e), hi = word(b, e + 4), lo = word(b, e + 8), c2 = word(b, e + 12);
        if (!c1 || !hi || !lo || !c2) {
            *error = "message entry " + std::to_string(i) + " lies outside board memory";
            return false;
        }
        // The count stands both before and after the two data words. If the copies differ, the
        // entry is counted but its contents are not used.
        if (*c1 != *c2) {
            ++mb.incomplete;
            continue;
        }
        if (*c1 == 0)
            continue; // never written
        Message m;
        m.count = *c1;
        // hi packs four fields: 0x03100A05 gives class 3, dialog 1, submodule 10 and main module
        // 5.
        m.msg_class = (*hi >> 24) & 0xF;
        m.dialog = (*hi >> 20) & 0xF;
        m.submodule = (*hi >> 8) & 0xFFF;
        m.main_module = *hi & 0xFF;
        m.number = static_cast<std::int32_t>(*lo);
        m.text = b.read_string(e + 16, 84);
        mb.messages.push_back(m);
    }
    // Slot order need not be age order, so the entries are sorted by count, lowest first.
    std::sort(mb.messages.begin(), mb.messages.end(),
              [](const Message& a, const Message& c) { return a.count < c.count; });
    *out = mb;
    return true;
}

namespace {
// State shared by the whole recursive walk: seen covers every level, so an offset reached twice is
// refused even when the two paths lie in different branches.
struct Walker {
    const bsim::HostBoardView& b;
    std::vector<Module>& out;
    std::set<std::uint32_t> seen;
    std::string error;

    // Follows siblings in the loop and children by recursion; offset 0 ends a chain. On failure,
    // error is set and the false result passes up through all levels.
    bool walk(std::uint32_t offset, int depth) {
        while (offset != 0) {
            // The depth limit bounds the recursion and the size limit bounds the total work;
            // insert reports false for an offset already visited, which catches loops.
            if (depth > 32 || seen.size() > kMaxEntries || !seen.insert(offset).second) {
                error = "version-control chain loops or runs too deep";
                return false;
            }
            std::uint32_t e = b.cfg_base() + offset;
            std::uint32_t w[14];
            for (int i = 0; i < 14; ++i) {
                auto v = word(b, e + 4 * i);
                if (!v) {
                    error = "version-control entry at offset 0x" + hex(offset) +
                            " lies outside board memory";
                    return false;
                }
                w[i] = *v;
            }
            Module m;
            m.id = static_cast<std::int32_t>(w[0]);
            m.status = static_cast<std::int32_t>(w[1]);
            // With w[2] = 0x0302000B and w[3] = 0x00040001 the bytes are 3, 2, 0 and 11, then 4
            // and 1, which gives "3.2b4p1".
            m.version = version_text(w[2] >> 24, (w[2] >> 16) & 0xFF, (w[2] >> 8) & 0xFF,
                                     w[2] & 0xFF, w[3] >> 16, w[3] & 0xFFFF);
            m.xtra_info = w[9];
            m.memory_offset = w[10];
            m.memory_size = w[11];
            m.control = w[12];
            // The name follows the 14 words read above, 14 * 4 = 56 bytes into the entry.
            m.name = b.read_string(e + 56, 32);
            m.depth = depth;
            // Stored before descending into w[7], which is what puts parents ahead of their
            // children.
            out.push_back(m);
            if (w[7] != 0 && !walk(w[7], depth + 1))
                return false;
            offset = w[6];
        }
        return true;
    }
};
} // namespace

std::optional<std::uint32_t> boot_state_address(const bsim::HostBoardView& b) {
    const char* name = b.boot_state_symbol();
    if (name == nullptr)
        return std::nullopt;
    // The named symbol wins; a map without it falls back to the base of the configuration section.
    if (auto a = b.symbol(name))
        return a;
    return b.cfg_base();
}

bool read_modules(const bsim::HostBoardView& b, std::vector<Module>* out, std::string* error) {
    auto valid = cfg_word(b, "__cfg_vcm_valid_word");
    auto first = cfg_word(b, "__cfg_vcm_first_entry");
    if (!valid || !first) {
        *error = "the map names no version-control words";
        return false;
    }
    if (b.cfg_base() == 0) {
        *error = "board type " + std::to_string(b.board_type()) +
                 " has no configuration section the host knows";
        return false;
    }
    // Checked before the walk, because the first-entry offset means nothing until the valid word
    // is in place.
    if (*valid != kValidWord) {
        *error = "the version-control table is not valid yet";
        return false;
    }
    std::vector<Module> modules;
    Walker w{b, modules, {}, {}};
    if (!w.walk(*first, 0)) {
        *error = w.error;
        return false;
    }
    *out = modules;
    return true;
}

} // namespace boardhost

namespace boardhost {

namespace {
// Splits a description value of the form SIDE:FILE, so "1:x" under key "cable2" means side 1 of
// file x for link 2. The minimum of three characters guarantees a file name that is not empty. On
// false, neither output is written.
bool cable_of(const bsim::HostBoardView& board, std::uint32_t link, std::string* file, int* side) {
    auto it = board.description().find("cable" + std::to_string(link));
    if (it == board.description().end())
        return false;
    const std::string& v = it->second;
    if (v.size() < 3 || (v[0] != '0' && v[0] != '1') || v[1] != ':')
        return false;
    *side = v[0] - '0';
    *file = v.substr(2);
    return true;
}
} // namespace

bool read_links(const bsim::HostBoardView& board, LinkTable* out, std::string* error) {
    LinkTable t;
    std::vector<Module> modules;
    if (!read_modules(board, &modules, error))
        return false;
    for (const Module& m : modules) {
        if (m.id != 4098)
            continue;
        t.scanner = true;
        t.connected = m.xtra_info != 0;
        // Four links at 16 bytes each need 64 bytes; the first three words of each row are used,
        // so link 2 is read from addr + 32 to addr + 43.
        if (m.memory_size < 64) {
            *error = "scan table of entry 4098 is shorter than 64 bytes";
            return false;
        }
        std::uint32_t addr = board.cfg_base() + m.memory_offset;
        for (std::uint32_t l = 0; l < 4; ++l) {
            std::uint32_t w[3];
            for (std::uint32_t k = 0; k < 3; ++k) {
                if (!board.read32(addr + 16 * l + 4 * k, &w[k])) {
                    *error = "scan table at an address outside the board's memory";
                    return false;
                }
            }
            t.links[l].serial = static_cast<std::int32_t>(w[0]);
            t.links[l].link = static_cast<std::int32_t>(w[1]);
            t.links[l].cpu = static_cast<std::int32_t>(w[2]);
        }
    }
    // Runs whether or not a scan table was found, so cables are reported for a board without one;
    // its serial, link and cpu then keep their defaults.
    for (std::uint32_t l = 0; l < 4; ++l) {
        LinkState& s = t.links[l];
        if (!cable_of(board, l, &s.cable, &s.side))
            continue;
        bsim::glink::CableEnd end;
        std::string e;
        // A cable that cannot be opened does not fail the call: its name and side stay in the
        // result, with signal and cut still false.
        if (!end.open(s.cable, s.side, &e))
            continue;
        // A cut at either end counts.
        s.cut = end.own().cut != 0u || end.far().cut != 0u;
        s.signal = end.signal();
    }
    *out = t;
    return true;
}

bool set_link_cut(const bsim::HostBoardView& board, std::uint32_t link, bool cut,
                  std::string* error) {
    std::string file;
    int side = 0;
    // The range test comes first, so a link above 3 is refused even if the description holds a key
    // for it.
    if (link > 3 || !cable_of(board, link, &file, &side)) {
        *error = "link " + std::to_string(link) + " has no cable";
        return false;
    }
    bsim::glink::CableEnd end;
    if (!end.open(file, side, error))
        return false;
    end.set_cut(cut);
    return true;
}

} // namespace boardhost

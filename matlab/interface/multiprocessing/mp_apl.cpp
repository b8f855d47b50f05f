/*
 * Moves variables between host doubles and the processors of an attached multiprocessor system,
 * and keeps their parsed TRC data. A system call finds the processor by name, picks the one that
 * serves it and converts values to or from big-endian bytes. The serving processor moves the bytes
 * through an event channel or, where its service entry has none, with one command per element.
 * Attach has to come first, and the trees and service lists exist only after parsing. Processor
 * numbers count from 1 here but from 0 in the mpcmd calls. Service tables are loaded on first use
 * and then kept.
 */
#include "mp_apl.h"

#include "Zucoml32.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "mp_sdf.h"
#include "mpcmd.h"
#include "variables/data_types.h"
#include "win32/clock.h"
#include "zudatcon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Header words of an event channel.
enum : std::uint32_t {
    // Counted in words from the start of the channel, not in bytes.
    CH_DATA_OFFSET = 0,
    CH_CAPACITY = 1,
    // 0 means free, 0xFFFFFFFF a request waiting for the server, and a host application's index
    // that the request of this host is done. The transfers write the header from this word on.
    CH_HANDSHAKE = 2,
    CH_ZERO = 3,
    CH_BYTES = 4,
    // 0 reads and 2 writes at an address; 1 and 3 do the same through a pointer, with CH_OFFSET
    // added as a separate byte offset.
    CH_OPERATION = 5,
    CH_ADDRESS = 6,
    CH_ZERO2 = 7,
    CH_OFFSET = 8,
    CH_HOST = 9,
    CH_HEADER_WORDS = 10,
};
// A channel larger than this is taken as a header the board never set up.
constexpr std::uint32_t max_channel_words = 1u << 20;
constexpr std::int32_t channel_timeout_seconds = 5;

// Whole seconds only, so a limit tested with "greater than 5" takes effect after more than 5 and
// at most about 6 seconds: a start at 10.9 counts as 10 and runs out at 16.0.
std::int64_t clock_seconds() {
    return static_cast<std::int64_t>(GetTickCount64() / 1000);
}

void print_ostrel(std::int32_t code) {
    char text[64];
    std::snprintf(text, sizeof text, "Ostrel Error = %d\n", code);
    sarnic_print(text);
}

// The bytes 12 34 56 78 (hex) give 0x12345678 on any host. The bytes are widened to unsigned
// before the shift, as a top byte of 0x80 or more would not fit a signed int.
std::uint32_t be_word(const std::uint8_t* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void put_be_word(std::uint8_t* b, std::uint32_t w) {
    b[0] = static_cast<std::uint8_t>(w >> 24);
    b[1] = static_cast<std::uint8_t>(w >> 16);
    b[2] = static_cast<std::uint8_t>(w >> 8);
    b[3] = static_cast<std::uint8_t>(w);
}

template <typename T> T be_value(const std::uint8_t* b) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = v << 8 | b[i];
    return static_cast<T>(v);
}

// Fills from the last byte backwards, taking the lowest eight bits each time, so the highest byte
// ends up first.
template <typename T> void put_be_value(std::uint8_t* b, T value) {
    std::uint64_t v = static_cast<std::uint64_t>(value);
    for (std::size_t i = sizeof(T); i-- > 0;) {
        b[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

} // namespace

// The lowest bit of a type marks access through a pointer and is masked off, so a pointer type has
// the size of the value it points to. 0 stands for an unknown type, and callers refuse the
// transfer on it.
std::uint32_t apl_type_size(std::int32_t type) {
    switch (type & ~1) {
    case FloatDSP32:
    case FloatIeee32:
    case Int32:
    case UInt32:
        return 4;
    case FloatIeee64:
        return 8;
    case Int16:
    case UInt16:
        return 2;
    case Int8:
    case UInt8:
        return 1;
    default:
        return 0;
    }
}

// Converts in two stages: the big-endian bytes are first put together into host integers of the
// same width, which carry the bit pattern only, and the ZUDATCON routine then turns those into
// doubles. bytes must hold n times the type's size and out must have room for n values.
bool apl_bytes_to_doubles(std::int32_t type, const std::uint8_t* bytes, std::uint32_t n,
                          double* out) {
    const std::int32_t t = type & ~1;
    const std::uint32_t size = apl_type_size(t);
    if (size == 0)
        return false;
    if (size == 1) {
        // Single bytes have no byte order and are converted here directly: 0xFF becomes -1 as Int8
        // and 255 otherwise.
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = t == Int8 ? static_cast<double>(static_cast<std::int8_t>(bytes[i])) : bytes[i];
        return true;
    }
    // The routine is asked for with the destination type first, and it is called in the same
    // order, destination before source.
    ZUDATCON_ConversionRoutine convert = ZUDATCON_GetConversionRoutine(FloatIeee64, t);
    if (!convert)
        return false;
    if (size == 2) {
        std::vector<std::uint16_t> units(n);
        for (std::uint32_t i = 0; i < n; ++i)
            units[i] = be_value<std::uint16_t>(bytes + 2 * i);
        convert(out, units.data(), n);
    } else if (size == 4) {
        std::vector<std::uint32_t> units(n);
        for (std::uint32_t i = 0; i < n; ++i)
            units[i] = be_value<std::uint32_t>(bytes + 4 * i);
        convert(out, units.data(), n);
    } else {
        std::vector<std::uint64_t> units(n);
        for (std::uint32_t i = 0; i < n; ++i)
            units[i] = be_value<std::uint64_t>(bytes + 8 * i);
        convert(out, units.data(), n);
    }
    return true;
}

// The reverse of apl_bytes_to_doubles: the routine produces host integers first, and these are
// then laid out with the highest byte in front.
bool apl_doubles_to_bytes(std::int32_t type, const double* values, std::uint32_t n,
                          std::uint8_t* bytes) {
    const std::int32_t t = type & ~1;
    const std::uint32_t size = apl_type_size(t);
    if (size == 0)
        return false;
    if (size == 1) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Casting a NaN or a value outside the int32 range to an integer is undefined in C++,
            // so the first becomes 0 and the second is clamped. After that only the low eight bits
            // are kept: 300 is stored as 44 and -1 as 255.
            const double v = std::isfinite(values[i]) ? values[i] : 0.0;
            const double clamped = std::clamp(v, -2147483648.0, 2147483647.0);
            bytes[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(clamped) & 0xFF);
        }
        return true;
    }
    ZUDATCON_ConversionRoutine convert = ZUDATCON_GetConversionRoutine(t, FloatIeee64);
    if (!convert)
        return false;
    if (size == 2) {
        std::vector<std::uint16_t> units(n);
        convert(units.data(), values, n);
        for (std::uint32_t i = 0; i < n; ++i)
            put_be_value(bytes + 2 * i, units[i]);
    } else if (size == 4) {
        std::vector<std::uint32_t> units(n);
        convert(units.data(), values, n);
        for (std::uint32_t i = 0; i < n; ++i)
            put_be_value(bytes + 4 * i, units[i]);
    } else {
        std::vector<std::uint64_t> units(n);
        convert(units.data(), values, n);
        for (std::uint32_t i = 0; i < n; ++i)
            put_be_value(bytes + 8 * i, units[i]);
    }
    return true;
}

// ------------------------------------------------------------ processor

CMpAplProcessor::~CMpAplProcessor() {
    FreeParsed();
}

// Pointers are set to null after release, so the call can be repeated, as by ParseTrc and later
// the destructor. Trees and service lists handed out by the system's getters are no longer valid
// afterwards.
void CMpAplProcessor::FreeParsed() {
    std::free(application_name);
    application_name = nullptr;
    if (tree)
        trc_free_tree(tree, 1);
    tree = nullptr;
    if (services)
        trc_free_services(services);
    services = nullptr;
}

// i counts from 1, hence the i - 1 in the mpcmd calls. Init itself reports no failure; what could
// not be found is marked in the fields, such as board_index -1.
std::int32_t CMpAplProcessor::Init(std::int32_t h, std::int32_t i) {
    handle = h;
    index = i;
    mpcmd_get_processor_count(h, &processor_count);
    // If no master is delivered, serving becomes 0. No processor has that number, so a transfer
    // that needs it ends with APLX_NOT_REACHABLE.
    std::int32_t master = -1;
    mpcmd_get_master_processor(h, i - 1, &master);
    serving = master + 1;
    std::int32_t type = 0;
    mpcmd_get_processor_info(h, i - 1, &name, &type, &board_name);
    board_type = type;
    if (link_find_board(board_name.c_str(), &board_index) != 0)
        board_index = -1;
    mpcmd_get_addr_table(h, i - 1, &table);
    server_level = 201;
    if (board_type == 2) {
        // Both addresses are needed together, so failing to find either one sets both to 0.
        if (!table || VAR_get_addr("_cfg_STP", &stp_word, table) != 0 ||
            VAR_get_addr("_cfg_STRP", &strp_word, table) != 0)
            stp_word = strp_word = 0;
    } else if (board_type == 3) {
        // Only the presence of the symbol counts; its address is not used. Without it the server
        // level drops from 201 to 200.
        std::uint32_t a = 0;
        if (!table || VAR_get_addr("ZuCMD_None", &a, table) != 0)
            server_level = 200;
    }
    return 0;
}

// The TRC file and its error file share the processor's file name and differ in extension. The old
// results must be released before the parser fills the same pointers, or they would be lost.
std::int32_t CMpAplProcessor::ParseTrc() {
    std::string file;
    mpcmd_get_processor_file(handle, index - 1, &file);
    trc_file = file + ".trc";
    const std::string err = file + ".err";
    FreeParsed();
    return trc_parse_file(trc_file.c_str(), err.c_str(), &application_name, &tree, &services);
}

// Reads the route table, one word for each processor, and then as many service entries as the
// routes refer to. The caller holds the board lock, as transfer_mode does. The tables are emptied
// first, so after a failure tables_loaded is 0 and the next transfer tries again.
std::int32_t CMpAplProcessor::LoadServiceTables() {
    if (processor_count == 0)
        return APLX_NO_PROCESSORS;
    tables_loaded = 0;
    route.clear();
    entries.clear();
    route_count = entry_count = 0;
    std::uint32_t route_address = 0;
    if (link_read_word(board_index, strp_word, &route_address) != 0)
        return APLX_LINK;
    // The word read is itself an address; 0 is refused before it is followed.
    if (route_address == 0)
        return APLX_WORD_ZERO;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(processor_count));
    if (link_read_block(board_index, route_address, static_cast<std::uint32_t>(processor_count),
                        words.data()) != 0)
        return APLX_LINK;
    std::int32_t m = -1;
    for (std::uint32_t w : words) {
        const auto r = static_cast<std::int32_t>(w);
        // An index beyond any service table the board could hold is no entry.
        if (r < -1 || r > 255)
            return APLX_NO_ROUTE;
        m = std::max(m, r);
    }
    // All routes were -1, so no processor can be reached and there is no entry to read.
    if (m < 0)
        return APLX_NO_ROUTE;
    std::uint32_t table_address = 0;
    if (link_read_word(board_index, stp_word, &table_address) != 0)
        return APLX_LINK;
    if (table_address == 0)
        return APLX_WORD_ZERO;
    // The highest index decides the size: routes -1, 0, 2 give m = 2, so three entries or 24 words
    // are read, including entry 1, which no route names.
    const std::uint32_t n = static_cast<std::uint32_t>(m + 1);
    std::vector<std::uint32_t> e(n * 8);
    if (link_read_block(board_index, table_address, n * 8, e.data()) != 0)
        return APLX_LINK;
    // The members are filled only after the last board read has succeeded, so route and entries
    // belong together whenever tables_loaded is set.
    route.assign(words.begin(), words.end());
    route_count = processor_count;
    entries.resize(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t* w = &e[k * 8];
        entries[k] = MpServiceEntry{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
    }
    entry_count = static_cast<std::int32_t>(n);
    tables_loaded = 1;
    return 0;
}

namespace {

// Mode of a transfer to target t through p: 1 itself, 2 channel, 3 commands.
std::int32_t transfer_mode(CMpAplProcessor& p, std::int32_t t, const MpServiceEntry** entry,
                           int* mode) {
    // entry is left unset in this mode, so callers have to deal with mode 1 before they use it.
    if (t == p.index) {
        *mode = 1;
        return 0;
    }
    // The lock is held only while the tables load. The channel and command transfers that follow
    // take it again for themselves.
    if (!p.tables_loaded) {
        if (link_lock_board(p.board_index) != 0)
            return APLX_LOCKED;
        const std::int32_t code = p.LoadServiceTables();
        link_unlock_board(p.board_index);
        if (code)
            return code;
    }
    if (t < 1 || t > static_cast<std::int32_t>(p.route.size()))
        return APLX_NOT_REACHABLE;
    // Targets count from 1 and routes from 0; a route of -1 means that there is no way to this
    // target. The entry handed out points into p.entries and is valid until the tables are loaded
    // again. An EventBufferLen of 0 selects commands instead of the channel.
    const std::int32_t r = p.route[static_cast<std::size_t>(t - 1)];
    if (r < 0 || r >= static_cast<std::int32_t>(p.entries.size()))
        return APLX_NOT_REACHABLE;
    *entry = &p.entries[static_cast<std::size_t>(r)];
    *mode = (*entry)->EventBufferLen < 1 ? 3 : 2;
    return 0;
}

} // namespace

// Reads n values into buffer as big-endian bytes. delivered tells the caller which type the buffer
// really holds, as the command way returns 64-bit floats as 32-bit ones. offset counts elements,
// not bytes.
std::int32_t CMpAplProcessor::ReadVariable(std::int32_t type, std::vector<std::uint8_t>& buffer,
                                           std::uint32_t n, std::uint32_t address,
                                           std::uint32_t offset, std::int32_t target,
                                           std::int32_t* delivered) {
    *delivered = type;
    const MpServiceEntry* entry = nullptr;
    int mode = 0;
    if (std::int32_t code = transfer_mode(*this, target, &entry, &mode))
        return code;
    // A processor that serves itself has no road here: reported, never
    // answered with data that were not read.
    if (mode == 1)
        return APLX_NOT_REACHABLE;
    const std::uint32_t size = apl_type_size(type);
    if (size == 0)
        return APLX_TYPE;
    if (mode == 2) {
        buffer.assign(std::size_t{n} * size, 0);
        const bool pointer = (type & 1) != 0;
        // A direct access folds the offset into the address, while a pointer access sends it
        // separately because it applies to the address the pointer holds. Offset 3 of a 4-byte
        // type is 12 bytes in both cases.
        return pointer ? ChannelRead(true, entry->EventBufferPtr, buffer.data(), n * size, address,
                                     size * offset)
                       : ChannelRead(false, entry->EventBufferPtr, buffer.data(), n * size,
                                     address + size * offset, 0);
    }
    // Commands carry one 32-bit word per element, so the smaller types end with APLX_TYPE here
    // although the channel takes them. Odd kinds go through a pointer; 2 and 3 ask for a 64-bit
    // float, which arrives as a 32-bit one.
    std::int32_t kind = 0;
    switch (type) {
    case FloatIeee32:
    case Int32:
    case UInt32:
        kind = 0;
        break;
    case FloatIeee32Ptr:
    case Int32Ptr:
    case UInt32Ptr:
        kind = 1;
        break;
    case FloatIeee64:
        kind = 2;
        *delivered = FloatIeee32;
        break;
    case FloatIeee64Ptr:
        kind = 3;
        *delivered = FloatIeee32Ptr;
        break;
    default:
        return APLX_TYPE;
    }
    // Four bytes per element even for 64-bit types, to match the type in delivered.
    buffer.assign(std::size_t{n} * 4, 0);
    return CommandRead(kind, type, buffer.data(), n, address, offset, target);
}

// buffer must hold n values of the type's full size, big-endian. Unlike a read, the type is never
// changed on the way.
std::int32_t CMpAplProcessor::WriteVariable(std::int32_t type,
                                            const std::vector<std::uint8_t>& buffer,
                                            std::uint32_t n, std::uint32_t address,
                                            std::uint32_t offset, std::int32_t target) {
    const MpServiceEntry* entry = nullptr;
    int mode = 0;
    if (std::int32_t code = transfer_mode(*this, target, &entry, &mode))
        return code;
    if (mode == 1)
        return APLX_NOT_REACHABLE;
    const std::uint32_t size = apl_type_size(type);
    if (size == 0)
        return APLX_TYPE;
    if (mode == 2) {
        const bool pointer = (type & 1) != 0;
        return pointer ? ChannelWrite(true, entry->EventBufferPtr, buffer.data(), n * size, address,
                                      size * offset)
                       : ChannelWrite(false, entry->EventBufferPtr, buffer.data(), n * size,
                                      address + size * offset, 0);
    }
    // 64-bit floats need no kind of their own here, since CommandWrite chooses the 64-bit command
    // from the type's size.
    std::int32_t kind = 0;
    switch (type) {
    case FloatIeee32:
    case FloatIeee64:
    case Int32:
    case UInt32:
        kind = 0;
        break;
    case FloatIeee32Ptr:
    case FloatIeee64Ptr:
    case Int32Ptr:
    case UInt32Ptr:
        kind = 1;
        break;
    default:
        return APLX_TYPE;
    }
    return CommandWrite(kind, type, buffer.data(), n, address, offset, target);
}

// Polls the channel until its handshake word equals expected: 0 to wait for a free channel, the
// host's index to wait for a finished request. It is entered with the board locked and is locked
// again on success, with header holding the words last read.
std::int32_t CMpAplProcessor::ChannelWait(std::int32_t expected, std::uint32_t channel,
                                          std::uint32_t* header) {
    if (link_read_block(board_index, channel, CH_HEADER_WORDS, header) != 0)
        return APLX_LINK;
    const std::int64_t start = clock_seconds();
    while (static_cast<std::int32_t>(header[CH_HANDSHAKE]) != expected) {
        // The lock is given up between polls so that other host applications can reach the board,
        // for example to finish their own request and free the channel.
        link_unlock_board(board_index);
        Sleep(0);
        if (link_lock_board(board_index) != 0)
            return APLX_LOCKED;
        // Tested once the lock is back, so that a timeout returns with the board still locked, as
        // the caller's fail expects.
        if (clock_seconds() - start > channel_timeout_seconds)
            return APLX_CHANNEL_TIMEOUT;
        if (link_read_block(board_index, channel, CH_HEADER_WORDS, header) != 0)
            return APLX_LINK;
    }
    return 0;
}

namespace {

struct ChannelGeometry {
    std::uint32_t data = 0;       // board address of the data area
    std::uint32_t step_bytes = 0; // bytes of one full step
};

// The data area must lie in the board's memory; a header that says otherwise
// makes the channel useless rather than a road to wild reads.
std::int32_t channel_geometry(std::int32_t board, std::uint32_t channel, const std::uint32_t* h,
                              ChannelGeometry& g) {
    // An odd capacity is rounded down to an even number of words: 7 becomes 6, and 1 becomes 0 and
    // is refused.
    const std::uint32_t capacity = h[CH_CAPACITY] & ~1u;
    if (capacity == 0 || capacity > max_channel_words || h[CH_DATA_OFFSET] > max_channel_words)
        return APLX_CHANNEL_USELESS;
    const std::uint32_t unit = mpcmd_address_unit(board);
    // unit is the address distance between two words. A channel at 0x1000 with data offset 10 and
    // unit 4 has its data at 0x1028.
    g.data = channel + h[CH_DATA_OFFSET] * unit;
    std::uint32_t probe = 0;
    // Reading the first and the last word shows that both ends of the area can be reached; the
    // values themselves are not used.
    if (link_read_word(board, g.data, &probe) != 0 ||
        link_read_word(board, g.data + (capacity - 1) * unit, &probe) != 0)
        return APLX_CHANNEL_USELESS;
    g.step_bytes = capacity * 4;
    return 0;
}

} // namespace

// Fetches the bytes in steps no larger than the channel's data area. Each step writes a request,
// starts it, waits until the server answers with the host's index and copies the data out. With 0
// bytes the channel is only waited for and freed again.
std::int32_t CMpAplProcessor::ChannelRead(bool pointer, std::uint32_t channel, std::uint8_t* buffer,
                                          std::uint32_t bytes, std::uint32_t address,
                                          std::uint32_t offset) {
    const std::int32_t host = mpcmd_get_host_app_index();
    std::uint32_t h[CH_HEADER_WORDS] = {};
    if (link_lock_board(board_index) != 0)
        return APLX_LOCKED;
    // Once the board is locked, an error has to leave through here so that the lock is given back.
    auto fail = [&](std::int32_t code) {
        link_unlock_board(board_index);
        return code;
    };
    if (std::int32_t code = ChannelWait(0, channel, h))
        return fail(code);
    ChannelGeometry g;
    if (std::int32_t code = channel_geometry(board_index, channel, h, g))
        return fail(code);
    std::vector<std::uint32_t> words(g.step_bytes / 4);
    std::uint32_t left = bytes;
    while (left > 0) {
        const std::uint32_t step = std::min(left, g.step_bytes);
        // The board deals in whole words: a last step of 6 bytes asks for 8 and reads two words,
        // of which only 6 bytes are copied.
        const std::uint32_t board_bytes = (step + 3) & ~3u;
        // The order follows the channel header from CH_HANDSHAKE to CH_HOST, so a change to the
        // enum has to be made here and in ChannelWrite too.
        const std::uint32_t header[CH_HEADER_WORDS - 2] = {
            static_cast<std::uint32_t>(host), 0, board_bytes, pointer ? 1u : 0u, address, 0, offset,
            static_cast<std::uint32_t>(host)};
        const std::uint32_t unit = mpcmd_address_unit(board_index);
        if (link_write_block(board_index, channel + CH_HANDSHAKE * unit, CH_HEADER_WORDS - 2,
                             header) != 0)
            return fail(APLX_LINK);
        // The start word goes last: the server sees a complete request.
        if (link_write_word(board_index, channel + CH_HANDSHAKE * unit, 0xFFFFFFFFu) != 0)
            return fail(APLX_LINK);
        if (std::int32_t code = ChannelWait(host, channel, h))
            return fail(code);
        if (link_read_block(board_index, g.data, board_bytes / 4, words.data()) != 0)
            return fail(APLX_LINK);
        // The highest byte of a word comes first: 0x12345678 yields 12, 34, 56, 78 in hex. This is
        // the order apl_bytes_to_doubles expects.
        for (std::uint32_t i = 0; i < step; ++i)
            buffer[i] = static_cast<std::uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
        buffer += step;
        left -= step;
        if (pointer)
            offset += step;
        else
            address += step;
        // Other host applications may use the board between steps.
        link_unlock_board(board_index);
        // The handshake word still holds this host's index while the board is unlocked, so another
        // host waiting for 0 cannot take the channel between two steps.
        if (link_lock_board(board_index) != 0)
            return APLX_LOCKED;
    }
    // 0 frees the channel for the next host. The data are already in the buffer, so the result of
    // this write does not change the return code.
    link_write_word(board_index, channel + CH_HANDSHAKE * mpcmd_address_unit(board_index), 0);
    link_unlock_board(board_index);
    return 0;
}

// Runs the same handshake as ChannelRead, but the data go to the board ahead of the start word.
// The bytes are sent as they stand in buffer, already big-endian.
std::int32_t CMpAplProcessor::ChannelWrite(bool pointer, std::uint32_t channel,
                                           const std::uint8_t* buffer, std::uint32_t bytes,
                                           std::uint32_t address, std::uint32_t offset) {
    const std::int32_t host = mpcmd_get_host_app_index();
    std::uint32_t h[CH_HEADER_WORDS] = {};
    if (link_lock_board(board_index) != 0)
        return APLX_LOCKED;
    auto fail = [&](std::int32_t code) {
        link_unlock_board(board_index);
        return code;
    };
    if (std::int32_t code = ChannelWait(0, channel, h))
        return fail(code);
    ChannelGeometry g;
    if (std::int32_t code = channel_geometry(board_index, channel, h, g))
        return fail(code);
    std::vector<std::uint32_t> words(g.step_bytes / 4);
    std::uint32_t left = bytes;
    const std::uint32_t unit = mpcmd_address_unit(board_index);
    while (left > 0) {
        const std::uint32_t step = std::min(left, g.step_bytes);
        // The loop below only sets bits, so the words of the previous step have to be cleared
        // first. That also pads a short last word with zeros: 12 34 56 in hex becomes 0x12345600.
        std::fill(words.begin(), words.end(), 0u);
        for (std::uint32_t i = 0; i < step; ++i)
            words[i / 4] |= std::uint32_t{buffer[i]} << (24 - 8 * (i % 4));
        // Here the exact number of bytes is sent, not one rounded up, so the padding is not
        // counted as data.
        const std::uint32_t header[CH_HEADER_WORDS - 2] = {
            static_cast<std::uint32_t>(host), 0, step, pointer ? 3u : 2u, address, 0, offset,
            static_cast<std::uint32_t>(host)};
        if (link_write_block(board_index, channel + CH_HANDSHAKE * unit, CH_HEADER_WORDS - 2,
                             header) != 0)
            return fail(APLX_LINK);
        if (link_write_block(board_index, g.data, (step + 3) / 4, words.data()) != 0)
            return fail(APLX_LINK);
        // The start word has to follow both the header and the data, since it hands the request to
        // the server.
        if (link_write_word(board_index, channel + CH_HANDSHAKE * unit, 0xFFFFFFFFu) != 0)
            return fail(APLX_LINK);
        // The next step overwrites the data area, so it must not begin before the server has
        // finished with this one.
        if (std::int32_t code = ChannelWait(host, channel, h))
            return fail(code);
        buffer += step;
        left -= step;
        if (pointer)
            offset += step;
        else
            address += step;
        link_unlock_board(board_index);
        if (link_lock_board(board_index) != 0)
            return APLX_LOCKED;
    }
    link_write_word(board_index, channel + CH_HANDSHAKE * unit, 0);
    link_unlock_board(board_index);
    return 0;
}

// Fetches one 32-bit word per element with a request, a board read and a release, all under one
// lock that is dropped between elements. out needs 4 bytes per element, whatever the type's size.
std::int32_t CMpAplProcessor::CommandRead(std::int32_t kind, std::int32_t type, std::uint8_t* out,
                                          std::uint32_t n, std::uint32_t address,
                                          std::uint32_t offset, std::int32_t target) {
    // Requests go through the master selected for the handle, so this board is chosen before the
    // first one.
    mpcmd_select_master(handle, board_name.c_str());
    const std::uint32_t size = apl_type_size(type);
    const bool pointer = (type & 1) != 0;
    // From here on the position counts in bytes. It advances by the type's size, while the output
    // advances by 4: for a 64-bit float, element 2 lies 16 bytes on at the source and 8 bytes on
    // in out.
    if (pointer)
        offset *= size;
    else
        address += size * offset;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (link_lock_board(board_index) != 0)
            return APLX_LOCKED;
        MpcmdRequest request;
        request.target = target - 1;
        request.kind = kind;
        request.address = static_cast<std::int32_t>(address);
        request.offset = pointer ? static_cast<std::int32_t>(offset) : 0;
        MpcmdRequest result;
        std::int32_t code = mpcmd_request_read(handle, request, &result);
        if (code) {
            print_ostrel(code);
            link_unlock_board(board_index);
            return code;
        }
        std::uint32_t word = 0;
        // The result names the processor where the word is waiting. Its board is looked up by
        // name; if the result gives no valid processor, this processor's own board is read.
        std::int32_t serving_board = board_index;
        MpcmdSystemRecord* s = mpcmd_system(handle);
        if (s && result.target >= 0 &&
            result.target < static_cast<std::int32_t>(s->processors.size()))
            link_find_board(
                s->processors[static_cast<std::size_t>(result.target)]->board_name.c_str(),
                &serving_board);
        // The code is only kept for now, because the request has to be released even when the word
        // could not be read.
        const std::int32_t read =
            link_read_word(serving_board, static_cast<std::uint32_t>(result.address), &word);
        put_be_word(out + 4 * i, word);
        if (pointer)
            offset += size;
        else
            address += size;
        // The request may have put another processor into target, so the one originally asked for
        // is restored before the release.
        result.target = target - 1;
        code = mpcmd_release_read(handle, result);
        link_unlock_board(board_index);
        if (read != 0)
            return APLX_LINK;
        if (code) {
            print_ostrel(code);
            return code;
        }
    }
    return 0;
}

// Sends one element per command, each under its own lock. Elements written before a failure stay
// written.
std::int32_t CMpAplProcessor::CommandWrite(std::int32_t kind, std::int32_t type,
                                           const std::uint8_t* in, std::uint32_t n,
                                           std::uint32_t address, std::uint32_t offset,
                                           std::int32_t target) {
    mpcmd_select_master(handle, board_name.c_str());
    const std::uint32_t size = apl_type_size(type);
    const bool pointer = (type & 1) != 0;
    const bool wide = size == 8;
    if (pointer)
        offset *= size;
    else
        address += size * offset;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (link_lock_board(board_index) != 0)
            return APLX_LOCKED;
        MpcmdRequest request;
        request.target = target - 1;
        request.kind = kind;
        request.address = static_cast<std::int32_t>(address);
        request.offset = pointer ? static_cast<std::int32_t>(offset) : 0;
        // A 64-bit value is split with its high word first: 1.0 goes out as 0x3FF00000 in value
        // and 0 in value2.
        request.value = static_cast<std::int32_t>(be_word(in + size * i));
        if (wide)
            request.value2 = static_cast<std::int32_t>(be_word(in + size * i + 4));
        const std::int32_t code =
            wide ? mpcmd_write64(handle, request) : mpcmd_write32(handle, request);
        link_unlock_board(board_index);
        if (code) {
            print_ostrel(code);
            return code;
        }
        if (pointer)
            offset += size;
        else
            address += size;
    }
    return 0;
}

// --------------------------------------------------------------- system

CMpAplSystem::~CMpAplSystem() {
    Clear();
}

// The map owns its processors, so they are deleted here one by one; RemoveAll alone would drop
// just the pointers. Parsed trees and service lists go with them.
void CMpAplSystem::Clear() {
    POSITION pos = map_.GetStartPosition();
    while (pos) {
        int key = 0;
        CMpAplProcessor* p = nullptr;
        map_.GetNextAssoc(pos, key, p);
        delete p;
    }
    map_.RemoveAll();
}

// Replaces whatever was attached before. The count is set to 0 ahead of the call, so if none is
// delivered the system is simply empty. Returns 0 even when a processor's board was not found.
std::int32_t CMpAplSystem::Attach(std::int32_t handle) {
    Clear();
    handle_ = handle;
    count_ = 0;
    mpcmd_get_processor_count(handle, &count_);
    for (std::int32_t i = 1; i <= count_; ++i) {
        auto p = std::make_unique<CMpAplProcessor>();
        p->Init(handle, i);
        // The map takes over ownership here, under the number counted from 1.
        map_.SetAt(i, p.release());
    }
    return 0;
}

std::int32_t CMpAplSystem::LoadTrcFiles() {
    std::int32_t result = 0;
    POSITION pos = map_.GetStartPosition();
    while (pos) {
        int key = 0;
        CMpAplProcessor* p = nullptr;
        map_.GetNextAssoc(pos, key, p);
        if (!p)
            return MP_NO_OBJECT;
        const std::int32_t code = p->ParseTrc();
        // A missing TRC file does not stop the others from being parsed; it is only remembered for
        // the return value. Any other error ends the loop at once and names the file.
        if (code == TRC_ERR_MISSING) {
            result = TRC_ERR_MISSING;
            continue;
        }
        if (code != 0) {
            error_file_ = p->trc_file;
            return code;
        }
    }
    return result;
}

// Null when the number is unknown, which includes 0. The object stays owned by the system and is
// valid until the next Clear or Attach.
CMpAplProcessor* CMpAplSystem::Processor(std::int32_t index) const {
    CMpAplProcessor* p = nullptr;
    if (!map_.Lookup(index, p))
        return nullptr;
    return p;
}

// Compares without regard to case and returns the first match, counted from 1. index is 0 when
// there is none.
std::int32_t CMpAplSystem::FindProcessor(const std::string& name, std::int32_t* index) const {
    *index = 0;
    for (std::int32_t i = 1; i <= count_; ++i) {
        std::string n;
        // A processor whose name cannot be read is skipped, so the search still reaches those
        // after it.
        if (mpcmd_get_processor_info(handle_, i - 1, &n, nullptr, nullptr) != 0)
            continue;
        if (::strcasecmp(n.c_str(), name.c_str()) == 0) {
            *index = i;
            return 0;
        }
    }
    return MP_UNKNOWN_PROCESSOR;
}

std::int32_t CMpAplSystem::GetServerLevel(std::int32_t index, int* level) const {
    CMpAplProcessor* p = Processor(index);
    if (!p)
        return MP_NO_PROCESSOR_OBJECT;
    *level = p->server_level;
    return 0;
}

// The tree remains the property of the processor and must not be freed by the caller. trc is
// filled before the test for a parsed tree, so the file name is there for a message even on
// MP_NOT_PARSED.
std::int32_t CMpAplSystem::GetTrcTree(const std::string& name, TrcGroupNode** tree,
                                      std::string* trc) {
    *tree = nullptr;
    std::int32_t index = 0;
    if (std::int32_t code = FindProcessor(name, &index))
        return code;
    CMpAplProcessor* p = Processor(index);
    if (!p)
        return MP_NO_PROCESSOR_OBJECT;
    if (trc)
        *trc = p->trc_file;
    if (!p->tree) {
        error_file_ = p->trc_file;
        return MP_NOT_PARSED;
    }
    *tree = p->tree;
    return 0;
}

std::int32_t CMpAplSystem::GetTrcServices(const std::string& name, TrcServiceList** services,
                                          std::string* trc) {
    *services = nullptr;
    std::int32_t index = 0;
    if (std::int32_t code = FindProcessor(name, &index))
        return code;
    CMpAplProcessor* p = Processor(index);
    if (!p)
        return MP_NO_PROCESSOR_OBJECT;
    if (trc)
        *trc = p->trc_file;
    // The tree serves as the sign that parsing took place, so services can still be null with code
    // 0 if the parser delivered none.
    if (!p->tree) {
        error_file_ = p->trc_file;
        return MP_NOT_PARSED;
    }
    *services = p->services;
    return 0;
}

std::int32_t CMpAplSystem::GetBoardType(const std::string& name, int* type) const {
    *type = 0;
    std::int32_t index = 0;
    if (std::int32_t code = FindProcessor(name, &index))
        return code;
    CMpAplProcessor* p = Processor(index);
    if (!p)
        return MP_NO_PROCESSOR_OBJECT;
    *type = p->board_type;
    return 0;
}

// Reads n values of the named processor as doubles. It needs a running system; up_to_date is
// fetched but does not affect the outcome. out must have room for n values and is filled only
// after the whole transfer has succeeded.
std::int32_t CMpAplSystem::ReadVariable(std::int32_t type, double* out, std::uint32_t n,
                                        std::uint32_t address, std::uint32_t offset,
                                        const std::string& name) {
    std::int32_t running = 0, up_to_date = 0;
    if (mpcmd_check_system_running(handle_, &running, &up_to_date) != 0)
        return MP_NOT_RUNNING;
    std::int32_t index = 0;
    if (std::int32_t code = FindProcessor(name, &index))
        return code;
    CMpAplProcessor* p = Processor(index);
    if (!p)
        return MP_NO_PROCESSOR_OBJECT;
    // A board of type 3 is read through the processor that serves it, while index keeps naming the
    // target. With another type p is the target itself, which transfer_mode reports as mode 1, and
    // the read ends with APLX_NOT_REACHABLE.
    if (p->board_type == 3)
        p = Processor(p->serving);
    if (!p)
        return APLX_NOT_REACHABLE;
    std::vector<std::uint8_t> buffer;
    std::int32_t delivered = type;
    if (std::int32_t code = p->ReadVariable(type, buffer, n, address, offset, index, &delivered))
        return code;
    // The conversion goes by delivered, not type: for a 64-bit float read by commands the buffer
    // holds 4 bytes per value, not 8.
    if (!apl_bytes_to_doubles(delivered, buffer.data(), n, out))
        return APLX_TYPE;
    return 0;
}

std::int32_t CMpAplSystem::WriteVariable(std::int32_t type, const double* values, std::uint32_t n,
                                         std::uint32_t address, std::uint32_t offset,
                                         const std::string& name) {
    std::int32_t running = 0, up_to_date = 0;
    if (mpcmd_check_system_running(handle_, &running, &up_to_date) != 0)
        return MP_NOT_RUNNING;
    std::int32_t index = 0;
    if (std::int32_t code = FindProcessor(name, &index))
        return code;
    CMpAplProcessor* p = Processor(index);
    if (!p)
        return MP_NO_PROCESSOR_OBJECT;
    if (p->board_type == 3)
        p = Processor(p->serving);
    if (!p)
        return APLX_NOT_REACHABLE;
    const std::uint32_t size = apl_type_size(type);
    if (size == 0)
        return APLX_TYPE;
    // All values are converted before the first board access, so an unsuitable type is refused
    // without a partial write.
    std::vector<std::uint8_t> buffer(std::size_t{n} * size);
    if (!apl_doubles_to_bytes(type, values, n, buffer.data()))
        return APLX_TYPE;
    return p->WriteVariable(type, buffer, n, address, offset, index);
}

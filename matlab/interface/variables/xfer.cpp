/*
 * Moves arrays of MATLAB doubles to and from board memory, converting between double and the
 * variable's type on the host. xfer_read and xfer_write choose the road: two of them access the
 * variable itself, the third goes through a temporary board buffer that a queued command fills or
 * empties. Array data passes through move_units, which takes the board lock anew for each piece,
 * so the code here gives up its own lock before calling it. Errors are raised after the lock has
 * been released.
 */
#include "xfer.h"

#include "commands/library_state.h"
#include "commands/sarnic_errors.h"
#include "data_types.h"
#include "link/board_link.h"
#include "link/cmd_server.h"
#include "multiprocessing/mpcmd.h"
#include "zudatcon.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counted in move_units alone; the single-unit read that xfer_write makes for an odd 8-bit count
// does not show up here.
XferStats stats;

void lock_or_raise(std::int32_t board) {
    if (link_lock_board(board) != 0)
        error_raise(104);
}

// Type codes come in pairs: the even code is the value, the odd one after it a pointer to such
// values.
bool is_pointer(std::int32_t type) {
    return (type & 1) != 0;
}

bool is_8bit(std::int32_t type) {
    return type == 8 || type == 9 || type == 14 || type == 15;
}

std::string type_text(std::int32_t type) {
    for (const KeywordRow& row : data_type_display)
        if (row.id == type)
            return row.name;
    return "code " + std::to_string(type);
}

// A type pair without a conversion, or a type that moves nothing, is reported
// instead of answering zeros or silently writing nothing.
[[noreturn]] void raise_untransferable(std::int32_t type, bool reading) {
    // The strings are static because library_state keeps bare pointers to their characters, which
    // must stay valid after this function has been left through error_raise.
    static std::string type_name;
    static std::string board_name;
    type_name = type_text(type);
    std::uint32_t board_type = 0;
    link_get_board_type(library_state.board_index, &board_type);
    board_name = board_type_name(board_type & 0xFFFF);
    library_state.error_arg1 = type_name.c_str();
    library_state.error_arg2 = board_name.c_str();
    error_raise(reading ? 23 : 24);
}

std::uint32_t follow_pointer(std::int32_t board, std::uint32_t addr) {
    lock_or_raise(board);
    std::uint32_t value = 0;
    const std::int32_t code = link_read_word(board, addr, &value);
    // The lock goes back before the code is tested, since error_raise would otherwise leave the
    // board locked.
    link_unlock_board(board);
    if (code != 0)
        error_raise(202);
    return value;
}

// Moves count units of T between host and board in locked pieces.
template <typename T>
void move_units(std::int32_t board, std::uint32_t address, std::uint32_t count, T* buffer,
                bool reading, std::uint32_t address_step) {
    // A count of 20000 makes three block calls of 8000, 8000 and 4000 units. The lock is free
    // between them, so a long transfer is not one snapshot of the board.
    while (count > 0) {
        const std::uint32_t piece = count < xfer_piece_units ? count : xfer_piece_units;
        lock_or_raise(board);
        std::int32_t code = 0;
        ++stats.block_calls;
        if constexpr (sizeof(T) == 2) {
            code = reading ? link_read_block16(board, address, piece, buffer)
                           : link_write_block16(board, address, piece, buffer);
        } else if constexpr (sizeof(T) == 4) {
            code = reading ? link_read_block(board, address, piece, buffer)
                           : link_write_block(board, address, piece, buffer);
        } else {
            code = reading ? link_read_block64(board, address, piece, buffer)
                           : link_write_block64(board, address, piece, buffer);
        }
        link_unlock_board(board);
        if (code != 0)
            error_raise(202);
        // The address advances by address_step for each unit: 1 on the Dsp road, where addresses
        // count words, and the unit size in bytes on the others.
        address += piece * address_step;
        buffer += piece;
        count -= piece;
    }
}

// The board data of n elements, in the type's transfer units.
struct HostBuffer {
    // Only the vector that matches unit_bytes is filled. A unit size of 0 would fall through to
    // u64, so the public functions refuse such types before a buffer is sized.
    std::vector<std::uint16_t> u16;
    std::vector<std::uint32_t> u32;
    std::vector<std::uint64_t> u64;
    std::uint32_t units = 0;
    unsigned unit_bytes = 0;
    void size_for(std::int32_t type, std::uint32_t n) {
        unit_bytes = xfer_unit_bytes(type);
        // Two 8-bit elements share one 16-bit unit, rounded up: 5 elements take 3 units.
        units = is_8bit(type) ? (n + 1) / 2 : n;
        if (unit_bytes == 2)
            u16.assign(units, 0);
        else if (unit_bytes == 4)
            u32.assign(units, 0);
        else
            u64.assign(units, 0);
    }
    void move(std::int32_t board, std::uint32_t address, bool reading) {
        if (unit_bytes == 2)
            move_units(board, address, units, u16.data(), reading, 2);
        else if (unit_bytes == 4)
            move_units(board, address, units, u32.data(), reading, 4);
        else
            move_units(board, address, units, u64.data(), reading, 8);
    }
    void* data() {
        if (unit_bytes == 2)
            return u16.data();
        if (unit_bytes == 4)
            return u32.data();
        return u64.data();
    }
};

// Expects b to be sized for the same type and n, and already filled from the board.
void to_doubles(std::int32_t type, HostBuffer& b, std::uint32_t n, double* out) {
    if (is_8bit(type)) {
        const bool is_signed = type == 8 || type == 9;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint16_t unit = b.u16[i / 2];
            // The first element of a unit is its high byte.
            const std::uint8_t byte = (i % 2 == 0) ? static_cast<std::uint8_t>(unit >> 8)
                                                   : static_cast<std::uint8_t>(unit & 0xFF);
            out[i] = is_signed ? static_cast<double>(static_cast<std::int8_t>(byte)) : byte;
        }
        return;
    }
    ZUDATCON_ConversionRoutine convert = ZUDATCON_GetConversionRoutine(FloatIeee64, type);
    if (!convert)
        raise_untransferable(type, true);
    convert(out, b.data(), n);
}

void from_doubles(std::int32_t type, const double* data, std::uint32_t n, HostBuffer& b) {
    if (is_8bit(type)) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // 300.7 is cut to 300 and stored as 44, and -1 is stored as 0xFF. NaN, infinities and
            // magnitudes of 9.2e18 or more become 0, because converting them to a 64-bit integer
            // is undefined.
            const double t = std::trunc(data[i]);
            // Packing keeps the low 8 bits of the truncated value.
            const auto whole =
                std::isfinite(t) && std::fabs(t) < 9.2e18 ? static_cast<std::int64_t>(t) : 0;
            const auto byte = static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole) & 0xFFu);
            std::uint16_t& unit = b.u16[i / 2];
            // Only the addressed half of the unit changes. xfer_write relies on this when it loads
            // the last unit from the board before packing an odd count.
            unit = (i % 2 == 0) ? static_cast<std::uint16_t>((unit & 0x00FF) | (byte << 8))
                                : static_cast<std::uint16_t>((unit & 0xFF00) | byte);
        }
        return;
    }
    ZUDATCON_ConversionRoutine convert = ZUDATCON_GetConversionRoutine(type, FloatIeee64);
    if (!convert)
        raise_untransferable(type, false);
    convert(b.data(), data, n);
}

// Reads units of T piece by piece into one piece-sized scratch buffer and
// hands each piece to convert while it is still in cache, so a large variable
// is neither copied whole to the host nor zero-filled before it is read.
template <typename T, typename Convert>
void read_pieces(std::int32_t board, std::uint32_t address, std::uint32_t count,
                 std::uint32_t address_step, Convert convert) {
    const std::uint32_t scratch_units = count < xfer_piece_units ? count : xfer_piece_units;
    std::unique_ptr<T[]> scratch(new T[scratch_units]);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t remaining = count - done;
        const std::uint32_t piece = remaining < xfer_piece_units ? remaining : xfer_piece_units;
        // A piece never exceeds xfer_piece_units, so move_units makes exactly one locked block
        // call here, and the conversion after it runs with the lock released.
        move_units(board, address + done * address_step, piece, scratch.get(), true, address_step);
        convert(scratch.get(), done, piece);
        done += piece;
    }
}

// Reads n elements of type straight into out, converting piece by piece.
// word_code is the conversion used on units (the type itself, or the word
// type on the signal-processor boards). False, with the board untouched,
// when no conversion exists.
bool read_converted(std::int32_t board, std::int32_t word_code, unsigned unit_bytes,
                    std::uint32_t address, std::uint32_t address_step, std::uint32_t n,
                    double* out) {
    // The mask lets the pointer code take this path too; by now address is that of the data, not
    // of the pointer.
    if (unit_bytes == 8 && (word_code & ~1) == FloatIeee64) {
        // The board-access library hands 64-bit units over in host order:
        // they are the doubles themselves, read straight into the output.
        static_assert(sizeof(double) == sizeof(std::uint64_t));
        move_units(board, address, n, reinterpret_cast<std::uint64_t*>(out), true, address_step);
        return true;
    }
    if (is_8bit(word_code)) {
        const bool is_signed = word_code == 8 || word_code == 9;
        read_pieces<std::uint16_t>(
            board, address, (n + 1) / 2, address_step,
            [&](const std::uint16_t* units, std::uint32_t first, std::uint32_t count) {
                for (std::uint32_t j = 0; j < count; ++j) {
                    // first counts units, not elements. The second piece starts at unit 8000, so
                    // its first element is number 16000.
                    const std::uint32_t i = (first + j) * 2;
                    // The first element of a unit is its high byte.
                    const auto high = static_cast<std::uint8_t>(units[j] >> 8);
                    const auto low = static_cast<std::uint8_t>(units[j] & 0xFF);
                    out[i] = is_signed ? static_cast<std::int8_t>(high) : high;
                    // An odd count leaves the last unit's low byte without an element.
                    if (i + 1 < n)
                        out[i + 1] = is_signed ? static_cast<std::int8_t>(low) : low;
                }
            });
        return true;
    }
    ZUDATCON_ConversionRoutine convert = ZUDATCON_GetConversionRoutine(FloatIeee64, word_code);
    if (!convert)
        return false;
    // In these types one unit is one element, so the unit index serves directly as the index into
    // out.
    auto convert_piece = [&](const void* units, std::uint32_t first, std::uint32_t count) {
        convert(out + first, units, count);
    };
    if (unit_bytes == 2)
        read_pieces<std::uint16_t>(board, address, n, address_step, convert_piece);
    else if (unit_bytes == 4)
        read_pieces<std::uint32_t>(board, address, n, address_step, convert_piece);
    else
        read_pieces<std::uint64_t>(board, address, n, address_step, convert_piece);
    return true;
}

// On the older signal-processor boards every element is one 32-bit word.
std::int32_t dsp_word_code(std::int32_t type) {
    // Dropping the low bit makes a pointer type use the code of its value type. 64-bit floats
    // travel as 32-bit IEEE words, and the signed integers end up in the default case.
    const std::int32_t base = type & ~1;
    switch (base) {
    case FloatDSP32:
        return FloatDSP32;
    case FloatIeee32:
    case FloatIeee64:
        return FloatIeee32;
    case UInt32:
    case UInt16:
    case UInt8:
        return UInt32;
    default:
        return Int32;
    }
}

// Owns a block of board memory until the scope ends; address 0 means that nothing is held. The
// destructor takes the board lock itself, so the owner has to release its own before leaving the
// scope.
struct BoardBuffer {
    std::int32_t board;
    std::uint32_t address = 0;
    ~BoardBuffer() {
        if (address == 0)
            return;
        if (link_lock_board(board) == 0) {
            link_free_board_mem(board, address);
            link_unlock_board(board);
        }
    }
};

struct CopyCommand {
    std::int32_t command;
    std::uint32_t board_address; // variable side
    std::int32_t offset_field;
    std::int32_t value;
};

// Works out the command for one copy between the variable and the board buffer. A value type gets
// its final address here: a FloatIeee64 at offset 3 starts at addr + 24. A pointer type keeps addr
// as it is and passes the offset separately in bytes, because the host has not read the pointer.
// Value types use one command number for both directions, pointer types a different one for each.
CopyCommand copy_command(std::int32_t type, std::uint32_t addr, std::uint32_t offset,
                         std::uint32_t n, bool reading) {
    const auto s = static_cast<std::uint32_t>(ZUDATCON_GetSizeOf(type));
    if (type == FloatIeee64)
        return {27, addr + offset * 8u, 0, static_cast<std::int32_t>(n)};
    if (type == FloatIeee64Ptr)
        return {reading ? 28 : 29, addr, static_cast<std::int32_t>(offset * 8u),
                static_cast<std::int32_t>(n)};
    if (is_pointer(type))
        return {reading ? 25 : 26, addr, static_cast<std::int32_t>(offset * s),
                static_cast<std::int32_t>(n * s)};
    return {24, addr + offset * s, static_cast<std::int32_t>(offset),
            static_cast<std::int32_t>(n * s)};
}

// Must be called with the board locked. On success the lock is still held and the buffer still
// belongs to guard; on failure both are released here before the error is raised.
void send_copy(std::int32_t board, const CopyCommand& c, std::uint32_t board_buffer, bool reading,
               BoardBuffer& guard) {
    const std::int32_t index = mpcmd_get_host_app_index();
    // Direction is expressed by swapping the ends: a read copies from the variable to the buffer,
    // a write from the buffer to the variable.
    const auto source = static_cast<std::int32_t>(reading ? c.board_address : board_buffer);
    const auto destination = static_cast<std::int32_t>(reading ? board_buffer : c.board_address);
    std::int32_t result = 0;
    std::int32_t code = link_queue_command(c.command, source, c.offset_field, destination, c.value);
    if (code == 0)
        code = link_queue_command(ZuCMD_ENDSEQ, index, 0, 0, 0);
    if (code == 0)
        code = link_send_commands(board, &result);
    else
        code = CMDQ_FULL;
    if (code == 0)
        return;
    link_free_board_mem(board, board_buffer);
    // The buffer has just been freed under the lock already held, so guard must forget it or its
    // destructor would free it a second time.
    guard.address = 0;
    link_unlock_board(board);
    error_raise_cmdqueue(code, 117);
}

// The command copies the variable into a board buffer first, and the pieces are then read from
// that buffer. They therefore belong to one copy even though the lock is released between them.
void cmd_read(const XferTarget& t, std::uint32_t n, double* out) {
    const unsigned unit_bytes = xfer_unit_bytes(t.type);
    const std::uint32_t units = is_8bit(t.type) ? (n + 1) / 2 : n;
    const std::uint32_t bytes = units * unit_bytes;
    const CopyCommand c = copy_command(t.type, t.addr, t.offset, n, true);
    lock_or_raise(t.board);
    BoardBuffer guard{t.board};
    // An address of 0 counts as a failure even when the call reports success, because guard uses 0
    // to mean empty.
    if (link_alloc_board_mem(t.board, bytes, &guard.address) != 0 || guard.address == 0) {
        guard.address = 0;
        link_unlock_board(t.board);
        error_raise(201);
    }
    send_copy(t.board, c, guard.address, true, guard);
    link_unlock_board(t.board);
    if (read_converted(t.board, t.type, unit_bytes, guard.address, unit_bytes, n, out))
        return;
    HostBuffer b;
    b.size_for(t.type, n);
    b.move(t.board, guard.address, true);
    to_doubles(t.type, b, n, out);
}

void cmd_write(const XferTarget& t, std::uint32_t n, const double* data) {
    HostBuffer b;
    b.size_for(t.type, n);
    // Converting before the allocation means that a type without a conversion is refused before
    // the board is touched.
    from_doubles(t.type, data, n, b);
    const std::uint32_t bytes = b.units * b.unit_bytes;
    const CopyCommand c = copy_command(t.type, t.addr, t.offset, n, false);
    lock_or_raise(t.board);
    BoardBuffer guard{t.board};
    if (link_alloc_board_mem(t.board, bytes, &guard.address) != 0 || guard.address == 0) {
        guard.address = 0;
        link_unlock_board(t.board);
        error_raise(201);
    }
    // move_units locks for each piece, so the lock is given up here and taken again for the copy
    // command. The variable itself is not written until the whole buffer has arrived.
    link_unlock_board(t.board);
    b.move(t.board, guard.address, false);
    lock_or_raise(t.board);
    send_copy(t.board, c, guard.address, false, guard);
    link_unlock_board(t.board);
}

// base is the address of element 0, with any pointer already followed. An offset of 3 with 2-byte
// elements adds 6.
std::uint32_t element_address(const XferTarget& t, std::uint32_t base) {
    return base + t.offset * static_cast<std::uint32_t>(ZUDATCON_GetSizeOf(t.type));
}

} // namespace

// A value code and its pointer code share one size. The 8-bit types answer 2 because they travel
// in pairs, and codes not listed, such as 12 and 13, answer 0.
unsigned xfer_unit_bytes(std::int32_t type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 18:
    case 19:
        return 4;
    case 4:
    case 5:
        return 8;
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 17:
        return 2;
    default:
        return 0;
    }
}

XferStats& xfer_stats() {
    return stats;
}

void xfer_read(XferRoad road, const XferTarget& t, std::uint32_t n, double* out) {
    // Leaves before the type is checked, so an empty transfer raises no error even for a type that
    // cannot be moved.
    if (n == 0)
        return;
    if (road == XferRoad::Dsp) {
        std::uint32_t addr = is_pointer(t.type) ? follow_pointer(t.board, t.addr) : t.addr;
        // Every element is one word here and addresses count words, so the offset is added
        // unscaled: offset 3 is addr + 3 for any type.
        if (read_converted(t.board, dsp_word_code(t.type), 4, addr + t.offset, 1, n, out))
            return;
        HostBuffer b;
        b.unit_bytes = 4;
        b.units = n;
        b.u32.assign(n, 0);
        move_units(t.board, addr + t.offset, n, b.u32.data(), true, 1);
        const std::int32_t code = dsp_word_code(t.type);
        ZUDATCON_ConversionRoutine convert = ZUDATCON_GetConversionRoutine(FloatIeee64, code);
        if (!convert)
            raise_untransferable(t.type, true);
        convert(out, b.u32.data(), n);
        return;
    }
    if (xfer_unit_bytes(t.type) == 0)
        raise_untransferable(t.type, true);
    // t.addr goes on unresolved; for pointer types the command is given the address of the
    // pointer, so follow_pointer is not called on this road.
    if (road == XferRoad::CommandServer) {
        cmd_read(t, n, out);
        return;
    }
    const std::uint32_t base = is_pointer(t.type) ? follow_pointer(t.board, t.addr) : t.addr;
    const std::uint32_t address = element_address(t, base);
    const unsigned unit_bytes = xfer_unit_bytes(t.type);
    if (read_converted(t.board, t.type, unit_bytes, address, unit_bytes, n, out))
        return;
    HostBuffer b;
    b.size_for(t.type, n);
    b.move(t.board, address, true);
    to_doubles(t.type, b, n, out);
}

void xfer_write(XferRoad road, const XferTarget& t, std::uint32_t n, const double* data) {
    if (n == 0)
        return;
    if (road == XferRoad::Dsp) {
        const std::int32_t code = dsp_word_code(t.type);
        ZUDATCON_ConversionRoutine convert = ZUDATCON_GetConversionRoutine(code, FloatIeee64);
        if (!convert)
            raise_untransferable(t.type, false);
        std::vector<std::uint32_t> words(n);
        convert(words.data(), data, n);
        const std::uint32_t addr = is_pointer(t.type) ? follow_pointer(t.board, t.addr) : t.addr;
        move_units(t.board, addr + t.offset, n, words.data(), false, 1);
        return;
    }
    if (xfer_unit_bytes(t.type) == 0)
        raise_untransferable(t.type, false);
    if (road == XferRoad::CommandServer) {
        cmd_write(t, n, data);
        return;
    }
    const std::uint32_t base = is_pointer(t.type) ? follow_pointer(t.board, t.addr) : t.addr;
    HostBuffer b;
    // Sizing clears the units, so it has to come before the last unit is loaded from the board,
    // and packing has to come after both.
    b.size_for(t.type, n);
    const std::uint32_t address = element_address(t, base);
    if (is_8bit(t.type) && n % 2 == 1) {
        // The spare byte of the last unit keeps what the board holds there.
        std::uint16_t last = 0;
        lock_or_raise(t.board);
        // With n = 3 there are two units and the last begins at address + 2. Packing then replaces
        // its high byte with the third element and leaves the low byte as read.
        const std::int32_t code = link_read_block16(t.board, address + (n - 1), 1, &last);
        link_unlock_board(t.board);
        if (code != 0)
            error_raise(202);
        b.u16[b.units - 1] = last;
    }
    from_doubles(t.type, data, n, b);
    b.move(t.board, address, false);
}

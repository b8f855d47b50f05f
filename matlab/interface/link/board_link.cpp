/*
 * Loads one of two board-access libraries, chosen by a connection setting, and wraps its
 * functions, which are found by ordinal number, as plain calls that return a status code. Every
 * wrapper goes through one shared link object holding the library module, the host application
 * handle and the lock state; when the library or an entry is absent, the wrappers that need it
 * return link_missing_entry. The library has to be loaded first, then the host application
 * registered, since its handle is passed with the board calls; unregistering must come before the
 * library is freed. Large block transfers are cut into pieces, and two helpers convert between
 * IEEE and DSP float words.
 */
#include "board_link.h"

#include "../commands/sarnic_print.h"
#include "module_loader.h"
#include "win32/registry.h"

#include <array>
#include <cstring>
#include <strings.h>

namespace {

// Created by link_load_library and deleted by link_free_library, so it is null outside that span.
// Pointers obtained from link_object end with it.
CBoardLink* the_link = nullptr;
void* the_module = nullptr;

// "LastConnection" under HKEY_CURRENT_USER; a missing key or value, or one of
// another kind than a DWORD, counts as unknown.
std::optional<std::uint32_t> registry_setting() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvant\\Drayne\\Settings", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD value = 0;
    // In and out parameter: it goes in as the room available and comes back as the bytes stored,
    // which is why it is checked again below.
    DWORD size = sizeof value;
    LONG result = RegQueryValueExA(key, "LastConnection", nullptr, &type,
                                   reinterpret_cast<BYTE*>(&value), &size);
    // Closed before the result is judged, so that no return path leaves the key open.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}
ConnectionReader connection_reader = registry_setting;

// Finding an entry point walks the loader's tables, and a block transfer makes
// a lock, a read and an unlock call for every piece; so the entry points of the
// loaded library are kept once found, until another library takes its place.
struct EntryCache {
    // The module the entries were taken from; a pointer is only valid for that module.
    void* module = nullptr;
    // Indexed directly by ordinal. The highest ordinal used here is 107, so 128 slots cover them
    // all.
    std::array<void*, 128> entries{};
};
EntryCache entry_cache;

// Returns the library function with this ordinal cast to Fn, or null without a loaded library.
// Nothing checks that Fn matches the real signature, so each caller must state it correctly. A
// non-null result also proves that the_link exists, which link_lock_board relies on.
template <typename Fn> Fn entry(int ordinal) {
    if (!the_link || !the_link->module)
        return nullptr;
    // Ordinals outside the table are still looked up, just not cached.
    if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= entry_cache.entries.size())
        return reinterpret_cast<Fn>(module_ordinal(the_link->module, ordinal));
    if (entry_cache.module != the_link->module)
        entry_cache = EntryCache{the_link->module, {}};
    void*& found = entry_cache.entries[static_cast<std::size_t>(ordinal)];
    // A missing entry is asked for again each time: that is the rare case.
    if (!found)
        found = module_ordinal(the_link->module, ordinal);
    return reinterpret_cast<Fn>(found);
}

// Gives 0 until a host application has been registered.
std::int32_t handle() {
    return the_link ? the_link->host_app_handle : 0;
}

using BoardOp = int (*)(std::int32_t, std::int32_t);
using BoardOut = int (*)(std::int32_t, std::int32_t, std::uint32_t*);

std::int32_t call_board(int ordinal, std::int32_t board) {
    auto fn = entry<BoardOp>(ordinal);
    return fn ? fn(handle(), board) : link_missing_entry;
}

// When the entry is missing, *out is left untouched, so callers must test the code before using
// the value.
std::int32_t call_out(int ordinal, std::int32_t board, std::uint32_t* out) {
    auto fn = entry<BoardOut>(ordinal);
    return fn ? fn(handle(), board, out) : link_missing_entry;
}

template <typename T>
using BlockFn = int (*)(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, T*);

// Cuts a transfer into pieces of at most 65536 bytes: `piece` units per call,
// the board address advancing by `step` and the buffer by `piece` units.
template <typename T>
std::int32_t chunked(int ordinal, std::int32_t board, std::uint32_t address, std::uint32_t count,
                     T* buffer, std::uint32_t piece, std::uint32_t step) {
    auto fn = entry<BlockFn<T>>(ordinal);
    if (!fn)
        return link_missing_entry;
    // A transfer that fits goes out in one call and never uses step. A count of 0 also takes this
    // path and still reaches the library.
    if (count <= piece)
        return fn(handle(), board, address, count, buffer);
    std::int32_t code = 0;
    // The test is > and not >=, so the final call below always has between 1 and piece units left.
    // With 40000 units and a piece of 16384, the loop sends 16384 twice and the last call sends
    // 7232.
    while (count > piece) {
        code = fn(handle(), board, address, piece, buffer);
        // Stops at the first error; pieces already moved stay moved.
        if (code != 0)
            return code;
        address += step;
        buffer += piece;
        count -= piece;
    }
    return fn(handle(), board, address, count, buffer);
}

} // namespace

// Gives an empty string, not null, for 0 and for codes of 12 and above. The code is used unmasked,
// so bits above the low 16 have to be removed beforehand.
const char* board_type_name(unsigned code) {
    static const char* const names[] = {"",         "ZuIskel",  "ZuJorvan", "ZuKestrin",
                                        "ZuLomeda", "ZuNostig", "ZuOpalen", "ZuPrantle",
                                        "ZuBremic", "ZuCendra", "ZuAlvor",  "ZuMurrel"};
    return code < 12 ? names[code] : "";
}

// The match is exact and case-sensitive. The numbers agree with the indexes in board_type_name,
// and 0 stands for null or a model not listed.
unsigned board_type_from_model(const char* model) {
    struct Row {
        const char* model;
        unsigned type;
    };
    static const Row rows[] = {{"Jorvan", 2}, {"Kestrin", 3}, {"Alvor", 10}, {"Lomeda", 4},
                               {"Bremic", 8}, {"Murrel", 11}, {"Cendra", 9}};
    if (!model)
        return 0;
    for (const auto& r : rows)
        if (std::strcmp(r.model, model) == 0)
            return r.type;
    return 0;
}

// Address advance for a full piece of 16384 words of 32 bits. Word-addressed types move on by
// 16384, byte-addressed ones by 16384 * 4 = 65536. Only the low 16 bits of the type count.
std::uint32_t board_block_step(unsigned type) {
    switch (type & 0xFFFF) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return 16384;
    default:
        return 65536;
    }
}

// Passing null restores the registry reader. The choice takes effect at the next
// link_load_library.
void link_set_connection_reader(ConnectionReader reader) {
    connection_reader = reader ? reader : registry_setting;
}

int link_load_library() {
    std::optional<std::uint32_t> setting = connection_reader();
    const char* name = "Pollux.dll";
    if (setting && *setting == 0) {
        sarnic_print("     Current connection = 'BUS'.\n");
    } else if (setting && *setting == 1) {
        sarnic_print("     Current connection = 'NET'.\n");
        name = "PolluxN.dll";
    } else {
        sarnic_print(
            "     The connection type cannot be specified !\nDefault connection = 'BUS'.\n");
    }
    // An existing object is kept on a repeated load, so its host application handle survives.
    if (!the_link)
        the_link = new CBoardLink;
    // A library loaded again may come back at the same handle with other entries.
    entry_cache = EntryCache{};
    void* module = module_load(name);
    // On failure the link object remains with the module it had before, which is null after a
    // first attempt; entry then returns null and the wrappers report link_missing_entry.
    if (!module)
        return 0;
    the_module = module;
    the_link->module = module;
    return 1;
}

void link_free_library() {
    if (the_module)
        module_free(the_module);
    the_module = nullptr;
    // Cleared because the cached pointers lead into the library just freed.
    entry_cache = EntryCache{};
    delete the_link;
    the_link = nullptr;
}

CBoardLink* link_object() {
    return the_link;
}

// Returns 1 when there is neither a library nor a handle to work with.
std::int32_t link_register_host_app(const char* name) {
    if (!the_link || (!the_link->module && !the_link->host_app_handle))
        return 1;
    using Fn = int (*)(std::int32_t*, const char*, std::uint32_t*);
    auto fn = entry<Fn>(1);
    if (!fn)
        return link_missing_entry;
    // At most 8 characters are copied, so the ninth byte stays zero and ends the string:
    // "Simulation" is passed as "Simulati".
    char cut[9] = {};
    std::strncpy(cut, name ? name : "", 8);
    std::int32_t h = 0;
    std::uint32_t word = 0;
    std::int32_t code = fn(&h, cut, &word);
    // Stored whatever the code says; it is 0 if the library did not set it.
    the_link->host_app_handle = h;
    return code;
}

// Having nothing registered counts as success. The library receives the address of the stored
// handle and can therefore change it in place.
std::int32_t link_unregister_host_app() {
    if (!the_link || !the_link->host_app_handle)
        return 0;
    using Fn = int (*)(std::int32_t*);
    auto fn = entry<Fn>(2);
    if (!fn)
        return link_missing_entry;
    return fn(&the_link->host_app_handle);
}

std::int32_t link_get_host_app_handle() {
    return handle();
}

std::int32_t link_lock_board(std::int32_t board) {
    // Looked up before the section is entered, so a missing entry returns with nothing held.
    auto fn = entry<BoardOp>(4);
    if (!fn)
        return link_missing_entry;
    // The section comes before the board lock, so threads of this process queue here instead of
    // inside the library. If the library refuses, both the count and the section are put back.
    the_link->board_section.lock();
    ++the_link->lock_nesting;
    std::int32_t code = fn(handle(), board);
    if (code != 0) {
        --the_link->lock_nesting;
        the_link->board_section.unlock();
    }
    return code;
}

std::int32_t link_unlock_board(std::int32_t board) {
    // Called while the section is still held, so no other thread can lock the board in between and
    // lose that lock to this call. The section is released below even if this call fails.
    std::int32_t code = call_board(5, board);
    if (!the_link)
        return code;
    // The board-access library's unlock ends every nesting level at once, so
    // the section is left once per level too; leaving it only once would keep
    // it held and stall every other thread of the process at its next lock.
    while (the_link->lock_nesting > 0) {
        --the_link->lock_nesting;
        the_link->board_section.unlock();
    }
    the_link->lock_nesting = 0;
    return code;
}

std::int32_t link_lock_program(std::int32_t board) {
    return call_board(6, board);
}
std::int32_t link_unlock_program(std::int32_t board) {
    return call_board(7, board);
}

// The caller's buffer must hold 12 bytes, as all of them are copied. It is written only on
// success, and the last byte is forced to zero in case the library filled the whole field.
std::int32_t link_get_board_name(std::int32_t board, char* name) {
    using Fn = int (*)(std::int32_t, std::int32_t, char*);
    auto fn = entry<Fn>(8);
    if (!fn)
        return link_missing_entry;
    char buf[12] = {};
    std::int32_t code = fn(handle(), board, buf);
    if (code == 0) {
        buf[11] = '\0';
        std::memcpy(name, buf, sizeof buf);
    }
    return code;
}

std::int32_t link_get_board_type(std::int32_t board, std::uint32_t* type) {
    return call_out(12, board, type);
}
std::int32_t link_reset_board(std::int32_t board) {
    return call_board(14, board);
}
std::int32_t link_start_board(std::int32_t board) {
    return call_board(16, board);
}
std::int32_t link_is_board_reset(std::int32_t board, std::uint32_t* state) {
    return call_out(15, board, state);
}
std::int32_t link_interrupt_board(std::int32_t board) {
    return call_board(27, board);
}
std::int32_t link_get_interrupt_state(std::int32_t board, std::uint32_t* state) {
    return call_out(28, board, state);
}
std::int32_t link_get_board_info(std::int32_t board, std::uint32_t* record) {
    return call_out(25, board, record);
}

std::int32_t link_write_word(std::int32_t board, std::uint32_t address, std::uint32_t value) {
    using Fn = int (*)(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t);
    auto fn = entry<Fn>(41);
    return fn ? fn(handle(), board, address, value) : link_missing_entry;
}

std::int32_t link_read_word(std::int32_t board, std::uint32_t address, std::uint32_t* value) {
    using Fn = int (*)(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t*);
    auto fn = entry<Fn>(43);
    return fn ? fn(handle(), board, address, value) : link_missing_entry;
}

namespace {
std::uint32_t step_for(std::int32_t board) {
    std::uint32_t type = 0;
    // A board whose type cannot be read counts as byte-addressed.
    if (link_get_board_type(board, &type) != 0)
        return 65536;
    return board_block_step(type);
}
} // namespace

std::int32_t link_write_block(std::int32_t board, std::uint32_t address, std::uint32_t count,
                              const std::uint32_t* buffer) {
    // The type query costs an extra library call, so it is made only when the transfer will be
    // split; otherwise step is 0 and unused.
    std::uint32_t step = count > 16384 ? step_for(board) : 0;
    return chunked<const std::uint32_t>(42, board, address, count, buffer, 16384, step);
}

std::int32_t link_read_block(std::int32_t board, std::uint32_t address, std::uint32_t count,
                             std::uint32_t* buffer) {
    std::uint32_t step = count > 16384 ? step_for(board) : 0;
    return chunked<std::uint32_t>(44, board, address, count, buffer, 16384, step);
}

// Counts 16-bit units: 32768 * 2 bytes make one piece of 65536 bytes. The address step is fixed
// here and does not depend on the board type.
std::int32_t link_write_block16(std::int32_t board, std::uint32_t address, std::uint32_t count,
                                const std::uint16_t* buffer) {
    return chunked<const std::uint16_t>(101, board, address, count, buffer, 32768, 65536);
}

std::int32_t link_read_block16(std::int32_t board, std::uint32_t address, std::uint32_t count,
                               std::uint16_t* buffer) {
    return chunked<std::uint16_t>(103, board, address, count, buffer, 32768, 65536);
}

// Counts 64-bit units, so 8192 * 8 bytes again make 65536 bytes per piece.
std::int32_t link_write_block64(std::int32_t board, std::uint32_t address, std::uint32_t count,
                                const std::uint64_t* buffer) {
    return chunked<const std::uint64_t>(105, board, address, count, buffer, 8192, 65536);
}

std::int32_t link_read_block64(std::int32_t board, std::uint32_t address, std::uint32_t count,
                               std::uint64_t* buffer) {
    return chunked<std::uint64_t>(107, board, address, count, buffer, 8192, 65536);
}

std::int32_t link_alloc_board_mem(std::int32_t board, std::uint32_t bytes, std::uint32_t* address) {
    using Fn = int (*)(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t*);
    auto fn = entry<Fn>(45);
    return fn ? fn(handle(), board, bytes, address) : link_missing_entry;
}

std::int32_t link_free_board_mem(std::int32_t board, std::uint32_t address) {
    using Fn = int (*)(std::int32_t, std::int32_t, std::uint32_t);
    auto fn = entry<Fn>(46);
    return fn ? fn(handle(), board, address) : link_missing_entry;
}

// Needs 256 bytes at path and 16 at stamp; both are copied whole, and only on success.
std::int32_t link_get_appl_info(std::int32_t board, char* path, char* stamp) {
    using Fn = int (*)(std::int32_t, std::int32_t, char*, char*);
    auto fn = entry<Fn>(91);
    if (!fn)
        return link_missing_entry;
    char p[256] = {};
    char s[16] = {};
    std::int32_t code = fn(handle(), board, p, s);
    if (code == 0) {
        p[255] = '\0';
        s[15] = '\0';
        std::memcpy(path, p, sizeof p);
        std::memcpy(stamp, s, sizeof s);
    }
    return code;
}

std::int32_t link_is_appl_running(std::int32_t board, std::uint32_t* running) {
    std::uint32_t type = 0;
    if (std::int32_t code = link_get_board_type(board, &type))
        return code;
    // The upper half of the type word is dropped before comparing, as in board_block_step.
    type &= 0xFFFF;
    if (type != 10 && type != 11)
        return call_out(17, board, running);
    // Types 10 and 11 are judged by a word in board memory, each at its own address; other types
    // ask the library.
    const std::uint32_t boot_state = type == 10 ? 0x27FF0000u : 0x03FF003Cu;
    std::int32_t code = link_lock_board(board);
    if (code == 0) {
        std::uint32_t word = 0;
        code = link_read_word(board, boot_state, &word);
        // Set only after a successful read: a word of 40 gives 0, a word of 41 gives 1.
        if (code == 0)
            *running = word >= 41 ? 1 : 0;
    }
    std::int32_t unlock = link_unlock_board(board);
    // An error from locking or reading takes precedence over one from unlocking.
    return code != 0 ? code : unlock;
}

std::int32_t link_find_board(const char* name, std::int32_t* index) {
    using Fn = int (*)(std::int32_t, const char*, std::int32_t*);
    auto fn = entry<Fn>(85);
    if (!fn)
        return link_missing_entry;
    // Eleven characters plus the terminator, the same 12-byte size that link_get_board_name uses.
    char cut[12] = {};
    std::strncpy(cut, name ? name : "", 11);
    return fn(handle(), cut, index);
}

// The DSP word has a two's complement exponent in the top 8 bits, the sign in bit 23 and a 23-bit
// fraction. Both IEEE zeros become 0x80000000, whose exponent of -128 marks zero.
std::uint32_t link_ieee_to_dsp_float(std::uint32_t x) {
    if ((x & 0x7FFFFFFFu) == 0)
        return 0x80000000u;
    std::uint32_t m = x & 0x007FFFFFu;
    // Doubling moves the IEEE exponent into the top byte, and the subtraction removes the bias of
    // 127, wrapping for negative exponents. For 1.0 (0x3F800000) this gives 0; for 0.5 it gives
    // 0xFF000000, an exponent of -1.
    std::uint32_t e = (x & 0x7F800000u) * 2u - 0x7F000000u;
    if ((x & 0x80000000u) == 0)
        return e | m;
    // A negative fraction is stored in two's complement. If it is zero, the value is an exact
    // power of two and is written as -2 times the next lower power: -1.0 becomes 0xFF800000, while
    // -1.5 becomes 0x00C00000.
    std::uint32_t mn = (0u - m) & 0x007FFFFFu;
    if (mn == 0)
        e -= 0x01000000u;
    return mn | e | 0x00800000u;
}

float link_dsp_to_ieee_float(std::uint32_t w) {
    std::uint32_t bits;
    // An exponent of -128 means zero, whatever the other bits hold.
    if ((w & 0xFF000000u) == 0x80000000u) {
        bits = 0;
    } else {
        std::uint32_t m = w & 0x007FFFFFu;
        // Adds the bias back in the top byte, dropping the carry, then shifts to the IEEE
        // position, which leaves the sign bit clear.
        std::uint32_t e = ((w & 0xFF000000u) + 0x7F000000u) >> 1;
        if ((w & 0x00800000u) == 0) {
            bits = e | m;
        } else {
            std::uint32_t mn = (0u - m) & 0x007FFFFFu;
            // Undoes the borrowed exponent step: 0xFF800000 first gives 0x3F000000, then
            // 0x3F800000, and with the sign bit 0xBF800000, which is -1.0.
            if (mn == 0)
                e += 0x00800000u;
            bits = mn | e | 0x80000000u;
        }
    }
    float f;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

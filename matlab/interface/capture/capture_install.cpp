/*
 * Puts a prepared capture into service on the board and takes it out again, by one of two routes.
 * On the first, hostsvc_install sends the staged table's address and size as a command and keeps
 * the answered handle in hsvc_download, from which hostsvc_remove takes it. On the second,
 * svctable_locate finds the service structure through the application's map file, and the other
 * svctable functions edit its linked entries under the board lock. The structure address and
 * counts that svctable_install hands out must be passed back to svctable_deactivate and
 * svctable_remove, which do not look them up again.
 */
#include "capture_install.h"

#include "Zucoml32.h"
#include "capture_gen.h"
#include "link/board_link.h"
#include "link/cmd_server.h"
#include "multiprocessing/mpcmd.h"

#include <cstring>
#include <vector>

namespace {
// First word of an unused entry: svctable_install searches for it and svctable_remove writes it
// back.
constexpr std::uint32_t kFreeEntry = 0x78800000u;
} // namespace

std::int32_t hostsvc_install(std::int32_t board, int i) {
    HsvcDownload& d = hsvc_download[i];
    if (d.table_address == 0)
        return 1;
    link_queue_command(17, static_cast<std::int32_t>(d.table_address),
                       static_cast<std::int32_t>(d.table_words * 4), mpcmd_get_host_app_index(), i);
    std::int32_t v = 0;
    // A failed exchange also leaves no handle, although the board may still answer later;
    // hostsvc_settle_late_install deals with that answer.
    if (link_send_commands(board, &v) != 0) {
        d.handle = -1;
        return 2;
    }
    if (v >= 0) {
        d.handle = v;
        return 0;
    }
    // A negative answer is a refusal. -2 shares result 1 with the case of nothing staged, and
    // values not listed become 4.
    d.handle = -1;
    switch (v) {
    case -4:
        return 3;
    case -3:
        return 5;
    case -2:
        return 1;
    default:
        return 4;
    }
}

bool hostsvc_settle_late_install(std::int32_t board, int i) {
    std::int32_t v = 0;
    if (link_wait_acknowledge(board, &v) != 0)
        return false;
    if (v < 0)
        return true;
    // Installed after all: take it out before its buffer goes.
    hsvc_download[i].handle = v;
    // The handle has to be stored first, because hostsvc_remove reads it from the record and sends
    // nothing while it is -1.
    return hostsvc_remove(board, i) == 1;
}

std::int32_t hostsvc_remove(std::int32_t board, int i) {
    HsvcDownload& d = hsvc_download[i];
    if (d.handle == -1)
        return 0;
    link_queue_command(18, d.handle, 0, mpcmd_get_host_app_index(), i);
    std::int32_t v = 0;
    // The handle is kept on failure, so the removal can be tried again.
    if (link_send_commands(board, &v) != 0 || v != 0)
        return 0;
    d.handle = -1;
    return 1;
}

std::string svctable_map_path(const std::string& application) {
    // "model.obj" and "model" both give "model.map", while ".obj" has its dot at position 0 and
    // gives ".obj.map".
    const std::size_t dot = application.rfind('.');
    if (dot == std::string::npos || dot < 1)
        return application + ".map";
    return application.substr(0, dot) + ".map";
}

namespace {

constexpr std::uint32_t kMaxTraceEntries = 256;
constexpr std::uint32_t kMaxTraceServices = 32;

// Word addresses of the trace-service structure.
struct SvcLayout {
    // Structure address, entries per service and number of services. With ni = 4 and ns = 2 the
    // heads lie at s + 10 and s + 11, the tables at s + 12 and s + 52, and the counts at s + 92
    // and s + 93.
    std::uint32_t s, ni, ns;
    std::uint32_t head(int i) const { return s + 8 + ns + i; }
    std::uint32_t table(int i) const { return s + 8 + 2 * ns + 10 * ni * i; }
    std::uint32_t entry(int i, int k) const { return table(i) + 10 * k; }
    std::uint32_t count(int i) const { return s + 8 + 2 * ns + 10 * ni * ns + i; }
};

// The board lock held for one read-modify-write sequence.
struct BoardLock {
    std::int32_t board;
    bool held;
    // Construction can fail to get the lock, so users test held before they touch the board.
    explicit BoardLock(std::int32_t b) : board(b), held(link_lock_board(b) == 0) {}
    ~BoardLock() {
        if (held)
            link_unlock_board(board);
    }
};

} // namespace

std::int32_t svctable_locate(std::int32_t board, std::uint32_t* s, std::uint32_t* ni,
                             std::uint32_t* ns) {
    char path[256] = {};
    char stamp[16] = {};
    {
        // The inner scope gives the lock back before the map file is parsed; it is taken again for
        // the reads below.
        BoardLock lock(board);
        if (!lock.held)
            return 3;
        if (link_get_appl_info(board, path, stamp) != 0)
            return 4;
    }
    VAR_AddrTable* table = nullptr;
    const int code = VAR_init_addr_table(svctable_map_path(path).c_str(), &table);
    if (code != 0)
        return code == 1 ? 5 : 4;
    std::uint32_t symbol = 0;
    const int found = VAR_get_addr("__TraceServiceStruct", &symbol, table);
    VAR_dispose_addr_table(table);
    if (found != 0)
        return 6;
    BoardLock lock(board);
    if (!lock.held)
        return 3;
    // The symbol's word holds the structure's address, so s must be read before the two counts
    // that lie relative to it.
    if (link_read_word(board, symbol, s) != 0 || link_read_word(board, *s + 3, ni) != 0 ||
        link_read_word(board, *s + 4, ns) != 0)
        return 4;
    // The counts size the host's walks over the structure: counts no
    // application registers are a structure the host cannot use.
    if (*ni > kMaxTraceEntries || *ns > kMaxTraceServices)
        return 4;
    return 0;
}

std::int32_t svctable_install(int i, std::uint32_t code, std::int32_t* slot, std::uint32_t* s,
                              std::int32_t board, std::uint32_t* ni, std::uint32_t* ns) {
    *slot = -1;
    // svctable_locate takes and releases the board lock itself, so it runs before the lock is
    // taken here.
    if (std::int32_t r = svctable_locate(board, s, ni, ns))
        return r;
    BoardLock lock(board);
    if (!lock.held)
        return 3;
    const SvcLayout l{*s, *ni, *ns};
    // The cast turns a negative service number into a huge one, so this test refuses it too.
    if (static_cast<std::uint32_t>(i) >= *ns)
        return 2;
    std::uint32_t h = 0, mask = 0;
    if (link_read_word(board, l.head(i), &h) != 0 || link_read_word(board, *s + 5, &mask) != 0)
        return 4;
    // One enable bit per service; i is below 32 here because svctable_locate limits ns.
    if (((mask >> i) & 1u) == 0)
        return 2;
    int k = -1;
    for (std::uint32_t e = 0; e < *ni && k < 0; ++e) {
        std::uint32_t w0 = 0;
        if (link_read_word(board, l.entry(i, static_cast<int>(e)), &w0) != 0)
            return 4;
        if (w0 == kFreeEntry)
            k = static_cast<int>(e);
    }
    if (k < 0)
        return 1;
    const std::uint32_t e = l.entry(i, k);
    // The constant moves on by the entry size of 10 words: k = 3 gives 0x08400024.
    link_write_word(board, e + 2, 0x08400006u + 10u * k);
    link_write_word(board, e + 5, code);
    // The old head is kept in the entry so that svctable_remove can restore it. Word 7 names the
    // next newer entry and word 8 the next older one, with 0xFFFFFFFF for none.
    link_write_word(board, e + 6, h);
    link_write_word(board, e + 7, 0xFFFFFFFFu);
    std::uint32_t c = 0;
    link_read_word(board, l.count(i), &c);
    // The chain head must name an entry of this service's table before the
    // new entry is linked behind it.
    const std::uint64_t offset = std::uint64_t{h} - l.table(i);
    if (c != 0 && (h < l.table(i) || offset % 10 != 0 || offset / 10 >= *ni || c > *ni))
        return 4;
    if (c == 0) {
        link_write_word(board, e + 8, 0xFFFFFFFFu);
    } else {
        // A head 20 words into the table is entry 2. That entry becomes the older neighbour of the
        // new one.
        const std::uint32_t p = static_cast<std::uint32_t>(offset / 10);
        link_write_word(board, e + 8, p);
        link_write_word(board, l.entry(i, static_cast<int>(p)) + 7, static_cast<std::uint32_t>(k));
    }
    link_write_word(board, l.count(i), c + 1);
    // Up to here the entry still reads as free, so an early return leaves the slot usable. The
    // head is switched last, once the entry's links are written.
    link_write_word(board, e, 0x08400005u + 10u * k);
    link_write_word(board, l.head(i), e);
    *slot = k;
    return 0;
}

std::int32_t svctable_deactivate(int i, int k, std::uint32_t s, std::int32_t board,
                                 std::uint32_t ni, std::uint32_t ns) {
    if (s == 0)
        return 7;
    if (static_cast<std::uint32_t>(i) >= ns)
        return 2;
    BoardLock lock(board);
    if (!lock.held)
        return 3;
    const SvcLayout l{s, ni, ns};
    // Replaces the code word from svctable_install but leaves the entry linked and its slot taken
    // until svctable_remove.
    link_write_word(board, l.entry(i, k) + 5, s + 6);
    return 0;
}

std::int32_t svctable_remove(int i, int k, std::uint32_t s, std::int32_t board, std::uint32_t ni,
                             std::uint32_t ns) {
    if (s == 0)
        return 7;
    if (static_cast<std::uint32_t>(i) >= ns)
        return 2;
    BoardLock lock(board);
    if (!lock.held)
        return 3;
    const SvcLayout l{s, ni, ns};
    const std::uint32_t e = l.entry(i, k);
    std::uint32_t w0 = 0, c = 0, next = 0, prev = 0, link = 0;
    link_read_word(board, e, &w0);
    if (w0 == kFreeEntry)
        return 7;
    link_read_word(board, l.count(i), &c);
    link_read_word(board, e + 7, &next);
    link_read_word(board, e + 8, &prev);
    // Links that name no entry of the table are not followed.
    if ((prev != 0xFFFFFFFFu && prev >= ni) || (next != 0xFFFFFFFFu && next >= ni))
        return 4;
    if (prev != 0xFFFFFFFFu)
        link_write_word(board, l.entry(i, static_cast<int>(prev)) + 7, next);
    link_read_word(board, e + 6, &link);
    // Without a newer neighbour this entry is the head, and the head falls back to the saved
    // address. Otherwise the newer entry inherits both links: with 0, 1 and 2 installed in that
    // order, removing 1 makes entry 2 point at entry 0.
    if (next == 0xFFFFFFFFu) {
        link_write_word(board, l.head(i), link);
    } else {
        link_write_word(board, l.entry(i, static_cast<int>(next)) + 6, link);
        link_write_word(board, l.entry(i, static_cast<int>(next)) + 8, prev);
    }
    link_write_word(board, e, kFreeEntry);
    link_write_word(board, l.count(i), c - 1);
    return 0;
}

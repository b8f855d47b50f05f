/*
 * Keeps the opened APL systems in a table of handles and carries reads and writes to their
 * processors through command queues in board memory. A request first gets a route: the processor
 * whose queue takes it, that processor's board and, for a slave, its entry in the master's service
 * table. The records are collected in one pending list shared by all systems, copied into the ring
 * on the board, and the call then waits for an acknowledge word. Routes start from the current
 * master, which mpcmd_select_master sets. Sending always empties the pending list.
 */
#include "mpcmd.h"

#include "Zucoml32.h"
#include "link/board_link.h"
#include "win32/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <strings.h>

namespace {

// The handle is the index in this array, and a null entry is a free slot. The records are owned
// here and deleted by mpcmd_close_system.
MpcmdSystemRecord* systems[mpcmd_max_systems] = {};
std::string error_file;
std::string ini_path;
bool ini_path_built = false;
// One list for all systems and boards, so a request clears it, fills it and sends it before
// another one may begin.
std::vector<ZuCmdRec> pending;

// The host index is an offset into the acknowledge words on the board, so a larger one is refused
// before an address is formed from it.
constexpr std::int32_t max_host_index = 49;
constexpr std::uint32_t max_queue_length = 64;
// A route index or result-slot count beyond these cannot describe a real
// service table: the words are taken as missing instead of sizing a copy.
constexpr std::int32_t max_route_index = 255;
constexpr std::uint32_t max_result_slots = 4096;

// Whole seconds since the system started, so a change of the wall clock does not disturb a
// timeout.
std::int64_t clock_seconds() {
    return static_cast<std::int64_t>(GetTickCount64() / 1000);
}

// Null for a null system or an index out of range, which lets find_route pass a negative
// current_master without a check of its own.
MpcmdProcessor* processor(MpcmdSystemRecord* s, std::int32_t i) {
    if (!s || i < 0 || i >= static_cast<std::int32_t>(s->processors.size()))
        return nullptr;
    return s->processors[static_cast<std::size_t>(i)].get();
}

// The address is written only when the symbol exists; a processor without a table simply has no
// symbols.
bool has_symbol(VAR_AddrTable* table, const std::string& name, std::uint32_t* address = nullptr) {
    std::uint32_t a = 0;
    if (!table || VAR_get_addr(name.c_str(), &a, table) != 0)
        return false;
    if (address)
        *address = a;
    return true;
}

// The number is part of the symbol's name, and its value is not read: with 3 processors the names
// end in 0, 1 and 2, and "__ZuSlaveNo1" gives slave_no 1. If several exist the highest wins, and
// -1 means none.
void search_numbers(MpcmdProcessor& p, std::size_t count) {
    p.master_no = -1;
    p.slave_no = -1;
    for (std::size_t i = 0; i < count; ++i) {
        if (has_symbol(p.table, "__ZuMasterNo" + std::to_string(i)))
            p.master_no = static_cast<int>(i);
        if (has_symbol(p.table, "__ZuSlaveNo" + std::to_string(i)))
            p.slave_no = static_cast<int>(i);
    }
}

// Stops at the first missing symbol and may leave earlier words filled, so callers clear all four
// after a failure.
bool find_config_words(MpcmdProcessor& p) {
    return has_symbol(p.table, "_cfg_STP", &p.stp_word) &&
           has_symbol(p.table, "_cfg_STRP", &p.strp_word) &&
           has_symbol(p.table, "_cfg_CQP", &p.cqp_word) &&
           has_symbol(p.table, "_cfg_AQP", &p.aqp_word);
}

void clear_config_words(MpcmdProcessor& p) {
    p.stp_word = p.strp_word = p.cqp_word = p.aqp_word = 0;
}

// Role 1 is a slave server, 2 a master server, 3 both and 0 neither. The master part counts only
// with all four configuration words: a processor with both init symbols but without "_cfg_AQP"
// gets role 1 and zeroed words.
void find_command_servers(MpcmdProcessor& p, std::size_t count) {
    const bool slave = has_symbol(p.table, "slave_cmd_server_init");
    const bool master = has_symbol(p.table, "master_cmd_server_init");
    if (slave) {
        p.role = 1;
        if (master && find_config_words(p))
            p.role = 3;
        else
            clear_config_words(p);
        search_numbers(p, count);
        return;
    }
    if (master && find_config_words(p)) {
        p.role = 2;
        search_numbers(p, count);
        return;
    }
    p.role = 0;
    clear_config_words(p);
    p.master_no = p.slave_no = -1;
}

std::int32_t board_of(const MpcmdProcessor& p, std::int32_t* board) {
    if (p.board_name.empty() || link_find_board(p.board_name.c_str(), board) != 0)
        return MPCMD_NOT_REGISTERED;
    return MPCMD_OK;
}

// The board of p must run p's application.
std::int32_t check_running(const MpcmdProcessor& p, std::int32_t board) {
    std::uint32_t running = 0;
    if (link_is_appl_running(board, &running) != 0)
        return MPCMD_LINK;
    if (!running)
        return MPCMD_NOT_RUNNING;
    char path[256] = {};
    char stamp[16] = {};
    if (link_get_appl_info(board, path, stamp) != 0)
        return MPCMD_NOT_RUNNING;
    // A board that runs some other application is treated like one that runs nothing, because its
    // memory would not match this processor's symbols.
    if (::strcasecmp(path, p.ObjectFile().c_str()) != 0)
        return MPCMD_NOT_RUNNING;
    return MPCMD_OK;
}

// Turns the record back into its handle for functions that take one; -1 is refused there as a bad
// handle.
std::int32_t system_index(MpcmdSystemRecord* s) {
    for (std::int32_t i = 0; i < mpcmd_max_systems; ++i)
        if (systems[i] == s)
            return i;
    return -1;
}

// served means that the target is a slave reached through its master's queue, and only then is
// entry set. entry points into the taker's entries and is valid until that table is loaded again.
struct Route {
    MpcmdProcessor* taker = nullptr; // processor whose queue takes the records
    std::int32_t taker_index = -1;
    std::int32_t board = -1;
    bool served = false;
    const MpServiceEntry* entry = nullptr;
};

// The current master itself is reached directly, and a slave that bears its number through the
// master's queue; everything else has no path. With current master 0 and master_no 0, a target 2
// with role 1 and slave_no 0 is served by processor 0.
std::int32_t find_route(MpcmdSystemRecord* s, std::int32_t t, Route& r) {
    MpcmdProcessor* target = processor(s, t);
    MpcmdProcessor* m = processor(s, s->current_master);
    if (!target)
        return MPCMD_BAD_INDEX;
    if (!m)
        return MPCMD_NO_PATH_TO;
    // Without the test for a negative number, a target with no slave number would match a master
    // with no master number, as both hold -1.
    const bool slave_of_m = target->slave_no >= 0 && target->slave_no == m->master_no;
    if (target->role == 0)
        return MPCMD_NO_PATH_TO;
    if ((target->role == 2 || target->role == 3) && t == s->current_master) {
        r.taker = target;
        r.taker_index = t;
    } else if ((target->role == 1 || target->role == 3) && slave_of_m) {
        std::int32_t master = -1;
        if (mpcmd_get_master_processor(system_index(s), t, &master) != MPCMD_OK)
            return MPCMD_NO_PATH_TO;
        r.taker = processor(s, master);
        r.taker_index = master;
        r.served = true;
    } else {
        return MPCMD_NO_PATH_TO;
    }
    if (std::int32_t code = board_of(*r.taker, &r.board))
        return code;
    // Must come before the table is loaded: the configuration words are addresses in this
    // application and mean nothing while another one runs.
    if (std::int32_t code = check_running(*r.taker, r.board))
        return code;
    if (!r.served)
        return MPCMD_OK;
    const std::int32_t count = static_cast<std::int32_t>(s->processors.size());
    // The service table is read once, on the first served request, and then reused from the copy.
    if (!r.taker->tables_copied) {
        if (std::int32_t code = mpcmd_load_route_table(*r.taker, r.board, count))
            return code;
        s->tables_flag = 1;
    }
    // The copy has one word per processor and t was checked above, so the index fits. An entry of
    // -1 marks a processor without service.
    const std::int32_t entry = r.taker->route[static_cast<std::size_t>(t)];
    if (entry < 0 || entry >= static_cast<std::int32_t>(r.taker->entries.size()))
        return MPCMD_NO_ENTRY;
    r.entry = &r.taker->entries[static_cast<std::size_t>(entry)];
    return MPCMD_OK;
}

// One slot always stays empty, so that equal indices can only mean an empty ring. With length 16,
// equal indices leave 15 free, read 10 and write 4 leave 5, and read 4 and write 10 leave 9.
std::uint32_t free_slots(std::uint32_t length, std::uint32_t read, std::uint32_t write) {
    if (read == write)
        return length - 1;
    if (write < read)
        return read - write - 1;
    return length + read - write - 1;
}

// Copy of the three header words on the board: length, read index and write index. The ring of
// six-word records follows them.
struct Queue {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::uint32_t read = 0;
    std::uint32_t write = 0;
};

std::int32_t read_queue_header(std::int32_t board, std::uint32_t unit, Queue& q) {
    std::uint32_t words[3] = {};
    for (std::uint32_t i = 0; i < 3; ++i)
        if (link_read_word(board, q.address + i * unit, &words[i]) != 0)
            return MPCMD_LINK;
    q.length = words[0];
    q.read = words[1];
    q.write = words[2];
    // A header the server did not set up: its indices would place records
    // outside the ring, so nothing is written through them.
    if (q.length == 0 || q.length > max_queue_length || q.read >= q.length || q.write >= q.length)
        return MPCMD_WORD_ZERO;
    return MPCMD_OK;
}

// The caller makes sure that n records fit, since only the end of the ring is checked here. With
// length 16, write 14 and n = 5, two records go to slots 14 and 15, three to slots 0 to 2, and
// write becomes 3.
std::int32_t write_records(std::int32_t board, std::uint32_t unit, Queue& q,
                           const ZuCmdRec* records, std::uint32_t n) {
    const std::uint32_t first = std::min(n, q.length - q.write);
    // Records are sent as raw memory, so ZuCmdRec must stay exactly six 32-bit words without
    // padding.
    auto words = [](const ZuCmdRec* r) { return reinterpret_cast<const std::uint32_t*>(r); };
    const std::uint32_t ring = q.address + 3 * unit;
    if (link_write_block(board, ring + 6 * unit * q.write, first * 6, words(records)) != 0)
        return MPCMD_LINK;
    if (n > first && link_write_block(board, ring, (n - first) * 6, words(records + first)) != 0)
        return MPCMD_LINK;
    q.write = (q.write + n) % q.length;
    // Write moves last: the board never sees a slot before its record.
    if (link_write_word(board, q.address + 2 * unit, q.write) != 0)
        return MPCMD_LINK;
    return MPCMD_OK;
}

std::int32_t send_pending(std::int32_t board, std::uint32_t cq_word, std::uint32_t aq_word,
                          std::int32_t host) {
    const std::uint32_t unit = mpcmd_address_unit(board);
    Queue q;
    // The configuration word holds the address of the queue and not the queue itself; zero means
    // that none has been set up.
    if (link_read_word(board, cq_word, &q.address) != 0)
        return MPCMD_LINK;
    if (q.address == 0)
        return MPCMD_WORD_ZERO;
    if (std::int32_t code = read_queue_header(board, unit, q))
        return code;
    std::uint32_t f = free_slots(q.length, q.read, q.write);
    // Fewer than 5 free slots count as full, so each piece below carries at least 4 records
    // besides its acknowledge.
    if (f < 5)
        return MPCMD_QUEUE_FULL;
    const std::uint32_t n = static_cast<std::uint32_t>(pending.size());
    if (n <= f) {
        if (std::int32_t code = write_records(board, unit, q, pending.data(), n))
            return code;
        return mpcmd_wait_acknowledge(board, aq_word, host);
    }
    // More records than room: pieces of F - 1 records, each closed by a copy
    // of the last record (the acknowledge) and awaited.
    const ZuCmdRec last = pending.back();
    std::vector<ZuCmdRec> piece;
    std::uint32_t sent = 0;
    // With f staying at 5 and n = 12, two pieces of 4 records go out and the last 4 follow after
    // the loop. With n = 9, two pieces leave a single record, the acknowledge already sent as a
    // copy. The loop always leaves at least one record.
    while (n - sent > f - 1) {
        piece.assign(pending.begin() + sent, pending.begin() + sent + (f - 1));
        piece.push_back(last);
        if (std::int32_t code = write_records(board, unit, q, piece.data(), f))
            return code;
        if (std::int32_t code = mpcmd_wait_acknowledge(board, aq_word, host))
            return code;
        sent += f - 1;
        // The board has moved its read index meanwhile, so the free room is worked out again and
        // the next piece may differ in size.
        if (std::int32_t code = read_queue_header(board, unit, q))
            return code;
        f = free_slots(q.length, q.read, q.write);
        if (f < 5)
            return MPCMD_QUEUE_FULL;
    }
    // Only the acknowledge left: its copy closed the last piece.
    if (n - sent == 1)
        return MPCMD_OK;
    // At most f - 1 records remain here, so they fit, and their own last record is the
    // acknowledge.
    if (std::int32_t code = write_records(board, unit, q, pending.data() + sent, n - sent))
        return code;
    return mpcmd_wait_acknowledge(board, aq_word, host);
}

// The end record must be the last one queued, because send_pending repeats the last record to
// close each piece. It carries the host index, which also selects the word that
// mpcmd_wait_acknowledge polls.
void queue_closing(std::int32_t target, std::int32_t ack_to, std::int32_t host) {
    mpcmd_queue(ZuCmdRec{ZuCMD_DELAY, target, 0, 0, 0, 0});
    mpcmd_queue(ZuCmdRec{ZuCMD_DELAY, target, 0, 0, 0, 0});
    mpcmd_queue(ZuCmdRec{ZuCMD_ENDSEQ, ack_to, host, 0, 0, 0});
}

std::int32_t host_index_checked(std::int32_t& host) {
    host = mpcmd_get_host_app_index();
    if (host < 0 || host > max_host_index)
        return MPCMD_LINK;
    return MPCMD_OK;
}

std::int32_t write_common(std::int32_t h, const MpcmdRequest& request, bool wide) {
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    Route r;
    if (std::int32_t code = find_route(s, request.target, r))
        return code;
    // A master without a command buffer for this slave cannot pass the write on, so nothing is
    // queued.
    if (r.served && r.entry->CmdBufferLen == 0)
        return MPCMD_NO_ENTRY;
    std::int32_t host = 0;
    if (std::int32_t code = host_index_checked(host))
        return code;
    // A kind other than 0 (address) or 1 (pointer) goes out as a no-operation and is still
    // acknowledged.
    std::int32_t command = ZuCMD_NOP;
    if (request.kind == 0)
        command = wide ? ZuCMD_WRITEADR64 : ZuCMD_WRITEADR;
    else if (request.kind == 1)
        command = wide ? ZuCMD_WRITEPTR64 : ZuCMD_WRITEPTR;
    pending.clear();
    mpcmd_queue(ZuCmdRec{command, request.target, request.address, request.offset, request.value,
                         wide ? request.value2 : 0});
    queue_closing(request.target, r.served ? r.taker_index : request.target, host);
    const std::int32_t code = mpcmd_send_queue(r.board, r.taker->cqp_word, r.taker->aqp_word, host);
    return code;
}

} // namespace

// Step between two neighbouring 32-bit words in board addresses: 1 where each address names a
// word, 4 where it names a byte. The third header word of a queue thus lies at +2 or at +8. Only
// the low 16 bits of the type count, and an unreadable type is taken as byte-addressed.
std::uint32_t mpcmd_address_unit(std::int32_t board) {
    std::uint32_t type = 0;
    if (link_get_board_type(board, &type) != 0)
        return 4;
    switch (type & 0xFFFF) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return 1;
    default:
        return 4;
    }
}

// Makes the next open read the environment again; until then the first path found is kept.
void mpcmd_forget_ini_path() {
    ini_path.clear();
    ini_path_built = false;
}

// The one check of handles: null for an index out of range and for a slot that is free or closed.
MpcmdSystemRecord* mpcmd_system(std::int32_t h) {
    if (h < 0 || h >= mpcmd_max_systems)
        return nullptr;
    return systems[h];
}

std::int32_t mpcmd_open_system(const char* apl_path, std::int32_t* handle) {
    *handle = -1;
    if (!apl_path) {
        error_file.clear();
        return MPCMD_NO_PATH;
    }
    if (!ini_path_built) {
        const char* root = std::getenv("JARNBOK");
        // A missing variable is not remembered, so a later open tries again.
        if (!root)
            return MPCMD_NO_JARNBOK;
        ini_path = std::string(root) + "\\korvant.ini";
        ini_path_built = true;
    }
    // The search ends at the first free slot, so the lowest free handle is given out.
    std::int32_t slot = -1;
    for (std::int32_t i = 0; i < mpcmd_max_systems && slot < 0; ++i)
        if (!systems[i])
            slot = i;
    if (slot < 0)
        return MPCMD_NO_SLOT;
    std::unique_ptr<MpcmdSystemRecord> record;
    try {
        // The record belongs to a local pointer until it is complete, so a failed read frees it
        // and leaves the slot empty.
        if (std::int32_t code = apl_read_file(apl_path, ini_path, record, error_file))
            return code;
    } catch (const std::bad_alloc&) {
        return MPCMD_MEMORY;
    }
    const std::size_t count = record->processors.size();
    // Board tables are not read at open, since the boards need not be running yet. The roles come
    // from the symbol tables alone, and count limits the numbers tried.
    for (auto& p : record->processors) {
        p->tables_copied = 0;
        p->route.clear();
        p->entries.clear();
        p->slots.clear();
        find_command_servers(*p, count);
    }
    systems[slot] = record.release();
    *handle = slot;
    return MPCMD_OK;
}

std::int32_t mpcmd_close_system(std::int32_t h) {
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    // The record's processors go with it, and the handle may be given out again by the next open.
    delete s;
    systems[h] = nullptr;
    return MPCMD_OK;
}

std::int32_t mpcmd_get_processor_count(std::int32_t h, std::int32_t* count) {
    *count = 0;
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    *count = static_cast<std::int32_t>(s->processors.size());
    return MPCMD_OK;
}

// Each output may be null when the caller does not need it.
std::int32_t mpcmd_get_processor_info(std::int32_t h, std::int32_t i, std::string* name,
                                      std::int32_t* board_type, std::string* board_name) {
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    MpcmdProcessor* p = processor(s, i);
    if (!p)
        return MPCMD_BAD_INDEX;
    if (name)
        *name = p->name;
    if (board_type)
        *board_type = p->board_type;
    if (board_name)
        *board_name = p->board_name;
    return MPCMD_OK;
}

std::int32_t mpcmd_get_processor_file(std::int32_t h, std::int32_t i, std::string* path) {
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    MpcmdProcessor* p = processor(s, i);
    if (!p)
        return MPCMD_BAD_INDEX;
    if (!path)
        return MPCMD_MEMORY;
    *path = p->app_path;
    return MPCMD_OK;
}

// MPCMD_OK can come with a null table, so the caller must test the pointer as well.
std::int32_t mpcmd_get_addr_table(std::int32_t h, std::int32_t i, VAR_AddrTable** table) {
    *table = nullptr;
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    MpcmdProcessor* p = processor(s, i);
    if (!p)
        return MPCMD_BAD_INDEX;
    *table = p->table;
    return MPCMD_OK;
}

std::int32_t mpcmd_get_cmd_server_role(std::int32_t h, std::int32_t i, std::int32_t* role) {
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    MpcmdProcessor* p = processor(s, i);
    if (!p)
        return MPCMD_BAD_INDEX;
    *role = p->role;
    return MPCMD_OK;
}

// The slave number decides first, so a processor that is both goes up one level. If 0 is master 0,
// 1 is slave 0 and master 1, and 2 is slave 1, then 2 leads to 1, 1 leads to 0, and 0 is its own
// master.
std::int32_t mpcmd_get_master_processor(std::int32_t h, std::int32_t i, std::int32_t* master) {
    *master = -1;
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    MpcmdProcessor* p = processor(s, i);
    if (!p)
        return MPCMD_BAD_INDEX;
    if (p->slave_no < 0) {
        if (p->master_no < 0)
            return MPCMD_NO_PATH_TO;
        *master = i;
        return MPCMD_OK;
    }
    for (std::size_t k = 0; k < s->processors.size(); ++k)
        if (s->processors[k]->master_no == p->slave_no) {
            *master = static_cast<std::int32_t>(k);
            return MPCMD_OK;
        }
    return MPCMD_NO_PATH_TO;
}

// Only a board of type 2 can be selected, by its name in any case. Without a match the previous
// master stays current.
std::int32_t mpcmd_select_master(std::int32_t h, const char* board_name) {
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    for (std::size_t k = 0; k < s->processors.size(); ++k) {
        const MpcmdProcessor& p = *s->processors[k];
        if (p.board_type == 2 && board_name &&
            ::strcasecmp(p.board_name.c_str(), board_name) == 0) {
            s->current_master = static_cast<std::int32_t>(k);
            return MPCMD_OK;
        }
    }
    return MPCMD_NO_MASTER_BOARD;
}

std::int32_t mpcmd_load_route_table(MpcmdProcessor& master, std::int32_t board,
                                    std::int32_t count) {
    // The flag goes down first and up only at the end, so a load that breaks off is repeated by
    // the next request.
    master.tables_copied = 0;
    master.route.clear();
    master.entries.clear();
    std::uint32_t route_address = 0;
    if (link_read_word(board, master.strp_word, &route_address) != 0)
        return MPCMD_LINK;
    if (route_address == 0)
        return MPCMD_WORD_ZERO;
    if (count < 1)
        return MPCMD_NO_ENTRY;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(count));
    if (link_read_block(board, route_address, static_cast<std::uint32_t>(count), words.data()) != 0)
        return MPCMD_LINK;
    std::int32_t max_route = -1;
    for (std::uint32_t w : words) {
        // Read as signed, so a word with all bits set is -1, a processor without a route. Anything
        // lower or above the limit makes the whole table unusable.
        const auto r = static_cast<std::int32_t>(w);
        if (r < -1 || r > max_route_index)
            return MPCMD_NO_ENTRY;
        max_route = std::max(max_route, r);
    }
    if (max_route < 0)
        return MPCMD_NO_ENTRY;
    std::uint32_t table_address = 0;
    if (link_read_word(board, master.stp_word, &table_address) != 0)
        return MPCMD_LINK;
    if (table_address == 0)
        return MPCMD_WORD_ZERO;
    // The length of the entry table is not read from the board but follows from the highest route:
    // routes -1, 0 and 2 need 3 entries, or 24 words. The route limit keeps this at 256 entries.
    const std::uint32_t n = static_cast<std::uint32_t>(max_route + 1);
    std::vector<std::uint32_t> entry_words(n * 8);
    if (link_read_block(board, table_address, n * 8, entry_words.data()) != 0)
        return MPCMD_LINK;
    try {
        master.route.assign(words.begin(), words.end());
        master.entries.resize(n);
    } catch (const std::bad_alloc&) {
        return MPCMD_MEMORY;
    }
    for (std::uint32_t e = 0; e < n; ++e) {
        const std::uint32_t* w = &entry_words[e * 8];
        // The fields are filled by position, so their order in MpServiceEntry must follow the
        // eight words on the board.
        master.entries[e] = MpServiceEntry{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]};
    }
    master.tables_copied = 1;
    return MPCMD_OK;
}

std::int32_t mpcmd_request_read(std::int32_t h, const MpcmdRequest& request, MpcmdRequest* result) {
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    if (!result)
        return MPCMD_BAD_INDEX;
    Route r;
    if (std::int32_t code = find_route(s, request.target, r))
        return code;
    // A processor reached directly needs no result slot: the request itself already says where the
    // value lies.
    if (!r.served) {
        *result = request;
        return MPCMD_OK;
    }
    const MpServiceEntry& e = *r.entry;
    if (e.CmdBufferLen == 0 || e.ResultBufferLen == 0 || e.PosManagementLen == 0 ||
        e.PosManagementLen > max_result_slots)
        return MPCMD_NO_ENTRY;
    std::int32_t host = 0;
    if (std::int32_t code = host_index_checked(host))
        return code;
    const std::uint32_t unit = mpcmd_address_unit(r.board);
    std::vector<std::uint32_t>& slots = r.taker->slots;
    // Read anew on each request, so that slots claimed by other hosts since the last one are seen.
    // A zero word is a free slot.
    slots.assign(e.PosManagementLen, 0);
    if (link_read_block(r.board, e.PosManagementPtr, e.PosManagementLen, slots.data()) != 0)
        return MPCMD_LINK;
    const auto free = std::find(slots.begin(), slots.end(), 0u);
    // A slot beyond the result buffer would have the board write elsewhere.
    if (free == slots.end() ||
        static_cast<std::uint32_t>(free - slots.begin()) >= e.ResultBufferLen)
        return MPCMD_NO_RESULT_SLOT;
    const auto i = static_cast<std::uint32_t>(free - slots.begin());
    // The kind sits in the upper 16 bits and the host index in the lower: kind 2 from host 5 gives
    // 131077.
    const std::uint32_t claim =
        static_cast<std::uint32_t>(request.kind) * 65536u + static_cast<std::uint32_t>(host);
    // The slot is marked on the board before the command that fills it is sent, so another host
    // reading the table meanwhile finds it taken.
    if (link_write_word(r.board, e.PosManagementPtr + i * unit, claim) != 0)
        return MPCMD_LINK;
    slots[i] = claim;
    // Indexed by the kind of the request, so the order is fixed: address, pointer, then the same
    // two with 64-bit floats reduced to 32.
    static const std::int32_t add_codes[4] = {ZuCMD_ADDADR, ZuCMD_ADDPTR, ZuCMD_ADDFLTADR64TO32,
                                              ZuCMD_ADDFLTPTR64TO32};
    const std::int32_t command =
        request.kind >= 0 && request.kind < 4 ? add_codes[request.kind] : ZuCMD_NOP;
    pending.clear();
    mpcmd_queue(ZuCmdRec{command, request.target, request.address, request.offset,
                         static_cast<std::int32_t>(i), 0});
    queue_closing(request.target, r.taker_index, host);
    if (std::int32_t code = mpcmd_send_queue(r.board, r.taker->cqp_word, r.taker->aqp_word, host))
        return code;
    *result = request;
    // From here the result describes the slot in the master's buffer and no longer the slave's
    // variable. Slot 3 on a byte-addressed board lies 12 above the start of the buffer.
    result->target = r.taker_index;
    result->value = static_cast<std::int32_t>(i);
    result->address = static_cast<std::int32_t>(e.ResultBufferPtr + i * unit);
    return MPCMD_OK;
}

std::int32_t mpcmd_release_read(std::int32_t h, const MpcmdRequest& result) {
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    Route r;
    if (std::int32_t code = find_route(s, result.target, r))
        return code;
    if (!r.served)
        return MPCMD_OK;
    const MpServiceEntry& e = *r.entry;
    if (e.CmdBufferLen == 0 || e.ResultBufferLen == 0 || e.PosManagementLen == 0 ||
        e.PosManagementLen > max_result_slots)
        return MPCMD_NO_ENTRY;
    std::int32_t host = 0;
    if (std::int32_t code = host_index_checked(host))
        return code;
    const std::uint32_t unit = mpcmd_address_unit(r.board);
    const std::int32_t i = result.value;
    std::vector<std::uint32_t>& slots = r.taker->slots;
    // The copy from an earlier request is reused when its size fits; otherwise the words are
    // fetched from the board.
    if (slots.size() != e.PosManagementLen) {
        slots.assign(e.PosManagementLen, 0);
        if (link_read_block(r.board, e.PosManagementPtr, e.PosManagementLen, slots.data()) != 0)
            return MPCMD_LINK;
    }
    if (i < 0 || static_cast<std::uint32_t>(i) >= e.PosManagementLen)
        return MPCMD_BAD_RESULT_SLOT;
    const std::uint32_t claim =
        static_cast<std::uint32_t>(result.kind) * 65536u + static_cast<std::uint32_t>(host);
    // The word must hold exactly this kind and host, so a slot that belongs to another claim is
    // not freed.
    if (slots[static_cast<std::size_t>(i)] != claim)
        return MPCMD_BAD_RESULT_SLOT;
    // The board is changed first; if that fails the copy still shows the slot as claimed.
    if (link_write_word(r.board, e.PosManagementPtr + static_cast<std::uint32_t>(i) * unit, 0) != 0)
        return MPCMD_LINK;
    slots[static_cast<std::size_t>(i)] = 0;
    // Must keep the same order of kinds as add_codes in mpcmd_request_read.
    static const std::int32_t remove_codes[4] = {
        ZuCMD_REMOVEADR, ZuCMD_REMOVEPTR, ZuCMD_REMOVEFLTADR64TO32, ZuCMD_REMOVEFLTPTR64TO32};
    const std::int32_t command =
        result.kind >= 0 && result.kind < 4 ? remove_codes[result.kind] : ZuCMD_NOP;
    pending.clear();
    mpcmd_queue(ZuCmdRec{command, result.target, 0, 0, i, 0});
    queue_closing(result.target, r.taker_index, host);
    return mpcmd_send_queue(r.board, r.taker->cqp_word, r.taker->aqp_word, host);
}

std::int32_t mpcmd_write32(std::int32_t h, const MpcmdRequest& request) {
    return write_common(h, request, false);
}

// Differs from the 32-bit write in its command code and in sending value2 as the sixth word, which
// is zero there.
std::int32_t mpcmd_write64(std::int32_t h, const MpcmdRequest& request) {
    return write_common(h, request, true);
}

// Stops at the first processor that fails. Both outputs may be null, and up_to_date starts at 1,
// so it means something only together with MPCMD_OK.
std::int32_t mpcmd_check_system_running(std::int32_t h, std::int32_t* running,
                                        std::int32_t* up_to_date) {
    if (running)
        *running = 0;
    if (up_to_date)
        *up_to_date = 1;
    MpcmdSystemRecord* s = mpcmd_system(h);
    if (!s)
        return MPCMD_BAD_HANDLE;
    for (auto& p : s->processors) {
        std::int32_t board = -1;
        if (std::int32_t code = board_of(*p, &board))
            return code;
        // A board of type 5 only has to be registered; neither its application nor its time stamp
        // is checked.
        if (p->board_type == 5)
            continue;
        if (std::int32_t code = check_running(*p, board))
            return code;
        char path[256] = {};
        char stamp[16] = {};
        link_get_appl_info(board, path, stamp);
        std::tm tm{};
        localtime_r(&p->object_time, &tm);
        char expected[32];
        // Builds 14 digits from year to second in local time, the form in which the stamp is
        // compared. tm counts years from 1900 and months from 0, hence the additions.
        std::snprintf(expected, sizeof expected, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        // A stamp that differs from the object file's time only clears up_to_date; the system
        // still counts as running.
        if (std::string(stamp) != expected && up_to_date)
            *up_to_date = 0;
    }
    if (running)
        *running = 1;
    return MPCMD_OK;
}

std::int32_t mpcmd_get_host_app_index() {
    return link_get_host_app_handle();
}

// The pointer refers to the stored text and may become invalid with the next open, so callers
// should copy it.
const char* mpcmd_get_error_file() {
    return error_file.c_str();
}

void mpcmd_queue(const ZuCmdRec& record) {
    // Room grows in steps of 16 records. This may move the list, so record must not refer to an
    // element of pending.
    if (pending.size() % 16 == 0)
        pending.reserve(pending.size() + 16);
    pending.push_back(record);
}

std::uint32_t mpcmd_pending_count() {
    return static_cast<std::uint32_t>(pending.size());
}

// The list is emptied after success and failure alike, so records that failed are not sent again
// with the next request. An empty list returns MPCMD_OK without touching the board.
std::int32_t mpcmd_send_queue(std::int32_t board, std::uint32_t cq_word, std::uint32_t aq_word,
                              std::int32_t host) {
    std::int32_t code = MPCMD_OK;
    try {
        code = pending.empty() ? MPCMD_OK : send_pending(board, cq_word, aq_word, host);
    } catch (const std::bad_alloc&) {
        code = MPCMD_MEMORY;
    }
    pending.clear();
    return code;
}

// The configuration word holds the address of a table with one word per host, and the board
// answers by writing the host index into this host's word. The loop unlocks before it locks, so
// the caller must hold the board's lock on entry.
std::int32_t mpcmd_wait_acknowledge(std::int32_t board, std::uint32_t aq_word, std::int32_t host) {
    if (host < 0 || host > max_host_index)
        return MPCMD_LINK;
    std::uint32_t a = 0, v = 0;
    if (link_read_word(board, aq_word, &a) != 0)
        return MPCMD_LINK;
    const std::uint32_t word = a + mpcmd_address_unit(board) * static_cast<std::uint32_t>(host);
    if (link_read_word(board, word, &v) != 0)
        return MPCMD_LINK;
    const std::int64_t start = clock_seconds();
    std::uint32_t polls = 0;
    while (v != static_cast<std::uint32_t>(host)) {
        // The lock is given up between polls so that others can reach the board meanwhile.
        link_unlock_board(board);
        Sleep(0);
        ++polls;
        const bool locked = link_lock_board(board) == 0;
        // Both limits must be passed: over 10 on the seconds counter and more than 2500 polls. A
        // process that got little time to run therefore does not give up after a few looks.
        if (clock_seconds() - start > 10 && polls > 2500)
            return MPCMD_ACK_TIMEOUT;
        // Without the lock the word is not read; the old value stays and the loop tries again.
        if (locked && link_read_word(board, word, &v) != 0)
            return MPCMD_LINK;
    }
    // Cleared after use, so the next wait does not take this acknowledge for its own.
    if (link_write_word(board, word, 0) != 0)
        return MPCMD_LINK;
    return MPCMD_OK;
}

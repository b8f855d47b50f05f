/*
 * Gives the service code one replaceable object for board access. The default SvcBoardIo methods
 * forward to the link layer, and svc_io returns that default unless svc_set_io has installed
 * another object. Commands are first queued and then sent as a batch, while version data is
 * gathered from a board's module table into one structure. Most calls pass the link layer's result
 * code straight back.
 */
#include "svc_io.h"

#include "link/board_link.h"
#include "link/vcm_table.h"
#include "multiprocessing/mpcmd.h"

namespace {

SvcBoardIo link_io;
SvcBoardIo* current = nullptr;

} // namespace

SvcBoardIo& svc_io() {
    return current ? *current : link_io;
}

// Returns the previously installed object, or null for the default, so a caller can put it back
// later. Null selects link_io again. Ownership is not taken: the object must live as long as it is
// installed.
SvcBoardIo* svc_set_io(SvcBoardIo* io) {
    SvcBoardIo* old = current;
    current = io;
    return old;
}

std::int32_t SvcBoardIo::FindBoard(const std::string& name, std::int32_t* index) {
    return link_find_board(name.c_str(), index);
}
std::int32_t SvcBoardIo::Lock(std::int32_t board) {
    return link_lock_board(board);
}
std::int32_t SvcBoardIo::Unlock(std::int32_t board) {
    return link_unlock_board(board);
}
std::int32_t SvcBoardIo::Read(std::int32_t board, std::uint32_t address, std::uint32_t words,
                              std::uint32_t* out) {
    return link_read_block(board, address, words, out);
}
std::int32_t SvcBoardIo::Write(std::int32_t board, std::uint32_t address, std::uint32_t words,
                               const std::uint32_t* in) {
    return link_write_block(board, address, words, in);
}
std::int32_t SvcBoardIo::Alloc(std::int32_t board, std::uint32_t bytes, std::uint32_t* address) {
    return link_alloc_board_mem(board, bytes, address);
}
std::int32_t SvcBoardIo::Free(std::int32_t board, std::uint32_t address) {
    return link_free_board_mem(board, address);
}
std::int32_t SvcBoardIo::Send(std::int32_t board, VAR_AddrTable* table,
                              const std::vector<ZuCmdRec>& records, std::int32_t* result) {
    // Stays in scope until the return, covering the server lookup, the queueing and the sending
    // alike.
    const CmdServerScope selected_board_queues;
    if (link_find_cmd_server(table) != 0)
        return CMDQ_MISSING;
    // All records are queued before anything is sent; the first one that cannot be queued ends the
    // call without sending.
    for (const ZuCmdRec& r : records) {
        if (link_queue_command(r.Command, r.Adr, r.Ofs, r.OutpPos, r.Val) != 0)
            return CMDQ_COMM_ERROR;
    }
    return link_send_commands(board, result);
}
std::int32_t SvcBoardIo::WaitAcknowledge(std::int32_t board, VAR_AddrTable* table,
                                         std::int32_t* result) {
    const CmdServerScope selected_board_queues;
    if (link_find_cmd_server(table) != 0)
        return CMDQ_MISSING;
    return link_wait_acknowledge(board, result);
}
std::int32_t SvcBoardIo::HostHandle() {
    return mpcmd_get_host_app_index();
}
std::int32_t SvcBoardIo::ReadVersions(const std::string& board_name, SvcVersionInfo* out) {
    CVcmTable table;
    table.Attach(link_object(), link_get_host_app_handle());
    table.SetBoard(board_name);
    const std::int32_t code = table.Read(0);
    // Code 0x3EC becomes error 104 and any other failure 202. The caller's structure is not
    // touched in either case.
    if (code != 0)
        return code == 0x3EC ? 104 : 202;
    *out = SvcVersionInfo{};
    // A module that is not found leaves its fields at their defaults and is not an error.
    if (int k = table.FindModule(4371); k >= 0) {
        const std::uint32_t* e = table.GetEntry(k);
        out->has_hostsvc = true;
        out->hostsvc_version = e[2];
        // e[11] is a length in bytes, so at least 4 are needed before x[0] may be read.
        if (const std::uint32_t* x = table.GetExtraData(k); x && e[10] != 0 && e[11] >= 4) {
            out->hostsvc_has_extra = true;
            out->hostsvc_extra0 = x[0];
            out->hostsvc_data_address = table.GetBoardAddress(e[10]);
        }
    }
    if (int k = table.FindModule(4368); k >= 0) {
        const std::uint32_t* e = table.GetEntry(k);
        out->has_timestamps = true;
        out->timestamp_version_text = table.GetVersionText(k);
        // The byte length is rounded up to whole words: 10 bytes give (10 + 3) / 4 = 3 words.
        if (const std::uint32_t* x = table.GetExtraData(k); x && e[10] != 0)
            out->timestamp_extra.assign(x, x + (e[11] + 3) / 4);
    }
    return 0;
}
// The path is written only on success; on failure the caller's string keeps its value.
bool SvcBoardIo::ApplicationPath(std::int32_t board, std::string* path) {
    char p[256] = {};
    char stamp[16] = {};
    if (link_get_appl_info(board, p, stamp) != 0)
        return false;
    *path = p;
    return true;
}

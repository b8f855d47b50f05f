#include "cmd_server.h"

#include "Zucoml32.h"
#include "board_link.h"
#include "win32/clock.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

namespace {

std::uint32_t cq_word = 0;
std::uint32_t aq_word = 0;
std::vector<ZuCmdRec> command_list;

// The board's ring never holds more records than this.
constexpr std::uint32_t max_queue_length = 64;
constexpr std::int32_t max_host_index = 49;

// Whole seconds of the process clock.
std::int64_t clock_seconds() {
    return static_cast<std::int64_t>(GetTickCount64() / 1000);
}

struct QueueHeader {
    std::uint32_t length = 0;
    std::uint32_t read = 0;
    std::uint32_t write = 0;
};

std::uint32_t free_slots(const QueueHeader& h) {
    if (h.write == h.read)
        return h.length - 1;
    if (h.write < h.read)
        return h.read - h.write - 1;
    return h.read - h.write - 1 + h.length;
}

// Reads the header at q; an out-of-range header means the queue is not what
// the server set up, and nothing may be written through its indices.
std::int32_t read_header(std::int32_t board, std::uint32_t q, QueueHeader& h) {
    std::uint32_t words[3] = {};
    if (link_read_block(board, q, 3, words) != 0)
        return CMDQ_COMM_ERROR;
    h = QueueHeader{words[0], words[1], words[2]};
    if (h.length == 0 || h.length > max_queue_length || h.read >= h.length || h.write >= h.length)
        return CMDQ_MISSING;
    return CMDQ_OK;
}

// Writes records into the ring from slot h.write, in two runs when they pass
// the end, then publishes them by the new Write index (written last, so the
// board never sees a slot before its record).
std::int32_t write_records(std::int32_t board, std::uint32_t q, QueueHeader& h,
                           const ZuCmdRec* records, std::uint32_t n) {
    std::uint32_t first = std::min(n, h.length - h.write);
    static_assert(sizeof(ZuCmdRec) == 24);
    auto words = [](const ZuCmdRec* r) { return reinterpret_cast<const std::uint32_t*>(r); };
    if (link_write_block(board, q + 12 + 24 * h.write, first * 6, words(records)) != 0)
        return CMDQ_COMM_ERROR;
    if (n > first && link_write_block(board, q + 12, (n - first) * 6, words(records + first)) != 0)
        return CMDQ_COMM_ERROR;
    h.write = (h.write + n) % h.length;
    if (link_write_word(board, q + 8, h.write) != 0)
        return CMDQ_COMM_ERROR;
    return CMDQ_OK;
}

std::int32_t send(std::int32_t board, std::int32_t* result) {
    if (cq_word == 0 || aq_word == 0) {
        std::uint32_t type = 0;
        if (link_get_board_type(board, &type) != 0 || (type & 0xFFFF) != 32767)
            return CMDQ_NOT_FOUND;
        cq_word = 72;
        aq_word = 76;
    }
    std::uint32_t q = 0;
    if (link_read_word(board, cq_word, &q) != 0)
        return CMDQ_COMM_ERROR;
    if (q == 0)
        return CMDQ_MISSING;
    QueueHeader h;
    if (std::int32_t code = read_header(board, q, h))
        return code;
    std::uint32_t f = free_slots(h);
    if (f <= 2)
        return CMDQ_FULL;

    const std::uint32_t n = static_cast<std::uint32_t>(command_list.size());
    if (n <= f) {
        if (std::int32_t code = write_records(board, q, h, command_list.data(), n))
            return code;
        return link_wait_acknowledge(board, result);
    }

    // More records than free slots: pieces of F - 1 records, each closed by a
    // copy of the last record so that the board acknowledges every piece.
    const ZuCmdRec last = command_list.back();
    std::vector<ZuCmdRec> piece;
    std::uint32_t sent = 0;
    while (n - sent > f - 1) {
        piece.assign(command_list.begin() + sent, command_list.begin() + sent + (f - 1));
        piece.push_back(last);
        if (std::int32_t code = write_records(board, q, h, piece.data(), f))
            return code;
        if (std::int32_t code = link_wait_acknowledge(board, result))
            return code;
        sent += f - 1;
        std::int32_t code = read_header(board, q, h);
        if (code == CMDQ_MISSING)
            return code;
        if (code)
            return CMDQ_COMM_ERROR;
        f = free_slots(h);
        if (f <= 4)
            return CMDQ_FULL;
    }
    if (n - sent == 1)
        return CMDQ_OK;
    if (std::int32_t code = write_records(board, q, h, command_list.data() + sent, n - sent))
        return code;
    return link_wait_acknowledge(board, result);
}

} // namespace

std::int32_t link_find_cmd_server(VAR_AddrTable* table) {
    std::uint32_t init = 0, cq = 0, aq = 0;
    if (VAR_get_addr("master_cmd_server_init", &init, table) != 0 ||
        VAR_get_addr("__cfg_CQP", &cq, table) != 0 || VAR_get_addr("__cfg_AQP", &aq, table) != 0) {
        link_clear_cmd_server();
        return -1;
    }
    cq_word = cq;
    aq_word = aq;
    return 0;
}

void link_clear_cmd_server() {
    cq_word = 0;
    aq_word = 0;
}

CmdServerScope::CmdServerScope() : cq_(cq_word), aq_(aq_word) {}

CmdServerScope::~CmdServerScope() {
    cq_word = cq_;
    aq_word = aq_;
}

std::uint32_t link_cmd_queue_word() {
    return cq_word;
}
std::uint32_t link_ack_queue_word() {
    return aq_word;
}

std::int32_t link_queue_command(std::int32_t command, std::int32_t address, std::int32_t offset,
                                std::int32_t output_position, std::int32_t value) {
    try {
        if (command_list.size() % 16 == 0)
            command_list.reserve(command_list.size() + 16);
        command_list.push_back(ZuCmdRec{command, 0, address, offset, output_position, value});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

std::uint32_t link_queued_count() {
    return static_cast<std::uint32_t>(command_list.size());
}

std::int32_t link_get_host_app_index() {
    return link_get_host_app_handle();
}

std::int32_t link_send_commands(std::int32_t board, std::int32_t* result) {
    if (command_list.empty())
        return CMDQ_OK;
    std::int32_t index = link_get_host_app_index();
    if (index < 0 || index > max_host_index)
        return CMDQ_COMM_ERROR;
    std::int32_t code = send(board, result);
    command_list.clear();
    return code;
}

std::int32_t link_wait_acknowledge(std::int32_t board, std::int32_t* result) {
    const std::int32_t index = link_get_host_app_index();
    if (index < 0 || index > max_host_index)
        return CMDQ_COMM_ERROR;
    std::uint32_t a = 0, v = 0;
    if (link_read_word(board, aq_word, &a) != 0)
        return CMDQ_COMM_ERROR;
    const std::uint32_t word = a + 4 * static_cast<std::uint32_t>(index);
    if (link_read_word(board, word, &v) != 0)
        return CMDQ_COMM_ERROR;
    // A board serves a short list within microseconds of its Write index: the
    // word is watched for a moment (the lock released between reads, as in the
    // polls) before the polls give up time slices, which on a loaded machine
    // may cost milliseconds each.
    const auto spin_end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (v == 0 && std::chrono::steady_clock::now() < spin_end) {
        link_unlock_board(board);
        if (link_lock_board(board) == 0 && link_read_word(board, word, &v) != 0)
            return CMDQ_COMM_ERROR;
    }
    const std::int64_t start = clock_seconds();
    std::uint32_t polls = 0;
    bool timed_out = false;
    while (v == 0) {
        link_unlock_board(board);
        Sleep(0);
        ++polls;
        if (clock_seconds() - start > 10 && polls > 2500)
            timed_out = true;
        if (link_lock_board(board) == 0 && link_read_word(board, word, &v) != 0)
            return CMDQ_COMM_ERROR;
        if (timed_out)
            break;
    }
    if (timed_out)
        return CMDQ_TIMEOUT;
    if (link_write_word(board, word, 0) != 0)
        return CMDQ_COMM_ERROR;
    if (result)
        *result = static_cast<std::int16_t>(v >> 16);
    return CMDQ_OK;
}

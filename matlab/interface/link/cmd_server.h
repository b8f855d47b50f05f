// Host side of the board's command server: finds the command and acknowledge
// queues through the application's map file, collects command records, copies
// them into the board's ring and waits for this host application's answer.
#pragma once

#include <cstdint>

struct VAR_AddrTable;

// Command record, host copy and board layout alike (six 32-bit words).
struct ZuCmdRec {
    std::int32_t Command;
    std::int32_t DestProcId;
    std::int32_t Adr;
    std::int32_t Ofs;
    std::int32_t OutpPos;
    std::int32_t Val;
};

// Result codes of sending and waiting.
enum : std::int32_t {
    CMDQ_OK = 0,
    CMDQ_COMM_ERROR = 16,
    CMDQ_FULL = 17,
    CMDQ_MISSING = 19,
    CMDQ_TIMEOUT = 26,
    CMDQ_NOT_FOUND = -1,
};

// The acknowledge command: the board writes its address into the acknowledge
// word of the host application whose index the address carries.
constexpr std::int32_t ZuCMD_ENDSEQ = 2;

std::int32_t link_find_cmd_server(VAR_AddrTable* table);
void link_clear_cmd_server();
// Addresses of the words holding the queue addresses; 0 when unknown.
std::uint32_t link_cmd_queue_word();
std::uint32_t link_ack_queue_word();

// Keeps the queue words of the selected board across a transfer that points
// them at another processor's command server: they are put back when the
// scope ends, also when the transfer raises an error, so that no later
// command of the selected board writes its records into another program's
// memory.
class CmdServerScope {
public:
    CmdServerScope();
    ~CmdServerScope();
    CmdServerScope(const CmdServerScope&) = delete;
    CmdServerScope& operator=(const CmdServerScope&) = delete;

private:
    std::uint32_t cq_;
    std::uint32_t aq_;
};

// Appends one record with destination 0; -1 (list unchanged) when no memory.
std::int32_t link_queue_command(std::int32_t command, std::int32_t address, std::int32_t offset,
                                std::int32_t output_position, std::int32_t value);
std::uint32_t link_queued_count();
std::int32_t link_send_commands(std::int32_t board, std::int32_t* result);
// Waits for this host application's word of the acknowledge queue, polling
// with zero-length sleeps on the Win32 stand-in's clock (which tests replace).
std::int32_t link_wait_acknowledge(std::int32_t board, std::int32_t* result);
std::int32_t link_get_host_app_index();

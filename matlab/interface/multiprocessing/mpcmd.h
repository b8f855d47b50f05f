// The command library: reaches the processors of an APL system (Jorvan and
// Kestrin boards) through the command servers their applications run.
//
// Up to 16 systems are open at once; a handle is the slot number. A master
// command server takes command records in its queue and acknowledges them;
// a processor that only runs a slave server is reached through the master
// that serves it, which keeps a requested value copied into a result slot
// of its service-table entry. Every word read from a board (queue header,
// route entries, position-management counts) is checked before it is used.
#pragma once

#include "apl_file.h"
#include "link/cmd_server.h"

#include <cstdint>
#include <string>

enum : std::int32_t {
    MPCMD_OK = 0,
    MPCMD_MEMORY = 1,
    MPCMD_NO_JARNBOK = 2,
    MPCMD_NO_PATH = 3,
    MPCMD_NO_SLOT = 10,
    MPCMD_BAD_HANDLE = 11,
    MPCMD_NOT_REGISTERED = 12,
    MPCMD_NO_RESULT_SLOT = 13,
    MPCMD_BAD_RESULT_SLOT = 14,
    MPCMD_NOT_RUNNING = 15,
    MPCMD_LINK = 16,
    MPCMD_QUEUE_FULL = 17,
    MPCMD_NO_PATH_TO = 18,
    MPCMD_WORD_ZERO = 19,
    MPCMD_NO_ENTRY = 20,
    MPCMD_BAD_INDEX = 21,
    MPCMD_NO_MASTER_BOARD = 25,
    MPCMD_ACK_TIMEOUT = 26,
};

constexpr int mpcmd_max_systems = 16;

// Command codes of the records the library sends.
enum : std::int32_t {
    ZuCMD_NOP = 0,
    ZuCMD_DELAY = 1,
    ZuCMD_ADDADR = 3,
    ZuCMD_ADDPTR = 4,
    ZuCMD_REMOVEADR = 5,
    ZuCMD_REMOVEPTR = 6,
    ZuCMD_WRITEADR = 7,
    ZuCMD_WRITEPTR = 8,
    ZuCMD_WRITEADR64 = 9,
    ZuCMD_WRITEPTR64 = 10,
    ZuCMD_ADDFLTADR64TO32 = 11,
    ZuCMD_ADDFLTPTR64TO32 = 12,
    ZuCMD_REMOVEFLTADR64TO32 = 13,
    ZuCMD_REMOVEFLTPTR64TO32 = 14,
};

// Request and result record: target (0-based), kind (0 address, 1 pointer,
// 2 double at an address read as single, 3 the same through a pointer),
// address, offset, value word or result slot, second value word.
struct MpcmdRequest {
    std::int32_t target = 0;
    std::int32_t kind = 0;
    std::int32_t address = 0;
    std::int32_t offset = 0;
    std::int32_t value = 0;
    std::int32_t value2 = 0;
};

std::int32_t mpcmd_open_system(const char* apl_path, std::int32_t* handle);
std::int32_t mpcmd_close_system(std::int32_t h);
std::int32_t mpcmd_get_processor_count(std::int32_t h, std::int32_t* count);
std::int32_t mpcmd_get_processor_info(std::int32_t h, std::int32_t i, std::string* name,
                                      std::int32_t* board_type, std::string* board_name);
std::int32_t mpcmd_get_processor_file(std::int32_t h, std::int32_t i, std::string* path);
std::int32_t mpcmd_get_addr_table(std::int32_t h, std::int32_t i, VAR_AddrTable** table);
std::int32_t mpcmd_get_cmd_server_role(std::int32_t h, std::int32_t i, std::int32_t* role);
std::int32_t mpcmd_get_master_processor(std::int32_t h, std::int32_t i, std::int32_t* master);
std::int32_t mpcmd_select_master(std::int32_t h, const char* board_name);
std::int32_t mpcmd_request_read(std::int32_t h, const MpcmdRequest& request, MpcmdRequest* result);
std::int32_t mpcmd_release_read(std::int32_t h, const MpcmdRequest& result);
std::int32_t mpcmd_write32(std::int32_t h, const MpcmdRequest& request);
std::int32_t mpcmd_write64(std::int32_t h, const MpcmdRequest& request);
std::int32_t mpcmd_check_system_running(std::int32_t h, std::int32_t* running,
                                        std::int32_t* up_to_date);
std::int32_t mpcmd_get_host_app_index();
const char* mpcmd_get_error_file();
// The record of an open system, null for a bad handle.
MpcmdSystemRecord* mpcmd_system(std::int32_t h);

// The pending command list and its send: records go into the queue whose
// address the word cq_word holds; the answer is awaited in the acknowledge
// queue of aq_word. The list is empty afterwards, whatever the result.
void mpcmd_queue(const ZuCmdRec& record);
std::uint32_t mpcmd_pending_count();
std::int32_t mpcmd_send_queue(std::int32_t board, std::uint32_t cq_word, std::uint32_t aq_word,
                              std::int32_t host);
std::int32_t mpcmd_wait_acknowledge(std::int32_t board, std::uint32_t aq_word, std::int32_t host);
// Copies the route table (count words) and the service-table entries of a
// master processor once; 19, 20, 16 or 1.
std::int32_t mpcmd_load_route_table(MpcmdProcessor& master, std::int32_t board, std::int32_t count);

// Words of a board address: 1 on word-addressed boards, 4 on the others.
std::uint32_t mpcmd_address_unit(std::int32_t board);

// For tests: the board ini path is built once per process from JARNBOK.
void mpcmd_forget_ini_path();

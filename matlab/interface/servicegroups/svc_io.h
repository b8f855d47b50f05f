// The board operations of the service-group captures, behind one seam: the
// board link and command server on a real system, a scripted board in the
// unit tests (buffer headers, acknowledges and version tables as a test
// wants them).
#pragma once

#include "link/cmd_server.h"

#include <cstdint>
#include <string>
#include <vector>

struct VAR_AddrTable;

// What the capture needs of a board's version-control table.
struct SvcVersionInfo {
    bool has_hostsvc = false;
    std::uint32_t hostsvc_version = 0; // major, minor, sub-version, type from bit 31 down
    bool hostsvc_has_extra = false;
    std::uint32_t hostsvc_extra0 = 0;       // processor id - 1
    std::int64_t hostsvc_data_address = -1; // board address of the module's data field
    bool has_timestamps = false;
    std::string timestamp_version_text;
    std::vector<std::uint32_t> timestamp_extra; // extra-data words
};

class SvcBoardIo {
public:
    virtual ~SvcBoardIo() = default;
    virtual std::int32_t FindBoard(const std::string& name, std::int32_t* index);
    virtual std::int32_t Lock(std::int32_t board);
    virtual std::int32_t Unlock(std::int32_t board);
    virtual std::int32_t Read(std::int32_t board, std::uint32_t address, std::uint32_t words,
                              std::uint32_t* out);
    virtual std::int32_t Write(std::int32_t board, std::uint32_t address, std::uint32_t words,
                               const std::uint32_t* in);
    virtual std::int32_t Alloc(std::int32_t board, std::uint32_t bytes, std::uint32_t* address);
    virtual std::int32_t Free(std::int32_t board, std::uint32_t address);
    // Sends the records through the processor's command server (found in its
    // address table) and waits for this host's acknowledge; result is its
    // upper 16 bits, signed. 0 or a queue code (cmd_server.h).
    virtual std::int32_t Send(std::int32_t board, VAR_AddrTable* table,
                              const std::vector<ZuCmdRec>& records, std::int32_t* result);
    // Waits once more for an acknowledge that came late.
    virtual std::int32_t WaitAcknowledge(std::int32_t board, VAR_AddrTable* table,
                                         std::int32_t* result);
    virtual std::int32_t HostHandle();
    // 0, 104 (board held by another host application) or 202.
    virtual std::int32_t ReadVersions(const std::string& board_name, SvcVersionInfo* out);
    // The application file loaded on the board; false when unknown.
    virtual bool ApplicationPath(std::int32_t board, std::string* path);
};

SvcBoardIo& svc_io();
// Installs another implementation (null: the board link again); returns the old one.
SvcBoardIo* svc_set_io(SvcBoardIo* io);

// Application files (".apl") of multiprocessor systems of Jorvan and Kestrin
// boards, and the command library's system record built from one.
//
// An APL file is binary: header bytes up to the first 0x1E, one byte more,
// then per processor its name, its application file (both NUL-terminated)
// and two bytes, until the text "NET_CONN" or the end of the data. A file
// without 0x1E, or one that ends inside a record, is refused (code 4) rather
// than read beyond its data. Application files are resolved against the APL
// file's directory by path arithmetic; the current directory never changes.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

struct VAR_AddrTable;

// Codes of apl_read_file.
enum : std::int32_t {
    APL_OK = 0,
    APL_NO_DIRECTORY = 1,
    APL_CANNOT_OPEN = 3,
    APL_SHORT = 4,
    APL_BOARD_INI = 5,
    APL_NOTHING_LOADED = 6,
    APL_NO_OBJECT = 7,
    APL_NO_MAP = 9,
};

// One service-table entry as the board keeps it (eight words).
struct MpServiceEntry {
    std::uint32_t CmdBufferLen = 0;
    std::uint32_t CmdBufferPtr = 0;
    std::uint32_t ResultBufferLen = 0;
    std::uint32_t ResultBufferPtr = 0;
    std::uint32_t EventBufferLen = 0;
    std::uint32_t EventBufferPtr = 0;
    std::uint32_t PosManagementLen = 0;
    std::uint32_t PosManagementPtr = 0;
};

struct MpcmdProcessor {
    std::string name;       // at most 9 characters
    std::string board_name; // board ini section, at most 9 characters
    int board_type = 0;     // 2 Jorvan, 3 Kestrin, 5 Nostig, 0 none
    std::string file_as_written;
    std::string app_path; // absolute, without extension
    std::time_t object_time = 0;
    VAR_AddrTable* table = nullptr;
    std::uint32_t hostmem_size = 0;

    // Filled by the command library.
    int role = 0; // 0 none, 1 slave, 2 master, 3 master and slave
    std::uint32_t stp_word = 0;
    std::uint32_t strp_word = 0;
    std::uint32_t cqp_word = 0;
    std::uint32_t aqp_word = 0;
    int master_no = -1;
    int slave_no = -1;
    int tables_copied = 0;
    std::vector<std::int32_t> route;
    std::vector<MpServiceEntry> entries;
    std::vector<std::uint32_t> slots; // last read position-management words

    MpcmdProcessor() = default;
    MpcmdProcessor(const MpcmdProcessor&) = delete;
    MpcmdProcessor& operator=(const MpcmdProcessor&) = delete;
    ~MpcmdProcessor();

    // The object file: ".axp" on a Kestrin, ".obj" on the others.
    std::string ObjectFile() const;
};

struct MpcmdSystemRecord {
    std::string apl_path;
    std::string ini_path;
    std::vector<std::unique_ptr<MpcmdProcessor>> processors;
    int current_master = -1;
    int tables_flag = 0;
};

// Reads the APL file and matches its processors against the board ini. On a
// code, error_file names the offending file (APL, board ini, object or map).
std::int32_t apl_read_file(const std::string& apl_path, const std::string& ini_path,
                           std::unique_ptr<MpcmdSystemRecord>& system, std::string& error_file);

// The absolute form of name against directory (both "/" and "\" separate):
// names starting with "/" or "X:" stay as they are; "." and ".." are
// resolved. False when the directory part does not exist.
bool apl_resolve_path(const std::string& directory, const std::string& name, std::string& path);

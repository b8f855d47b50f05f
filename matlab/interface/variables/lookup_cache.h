// The look-up caches: at most one open map table and one parsed TRC tree,
// kept between MEX calls while their file stays the same.
//
// A record is valid while the path (compared without regard to case), the
// file's size and its modification time to the nanosecond match the file now,
// so a map or TRC file rebuilt within the same second is never served stale.
#pragma once

#include "trc/trc_tree.h"

#include <cstdint>
#include <string>

struct VAR_AddrTable;

struct FileStamp {
    bool exists = false;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::string& path);

// The cached table when it is valid for path; an outdated record is disposed.
VAR_AddrTable* map_cache_lookup(const std::string& path);
// Keeps the table (replacing and disposing an older record).
void map_cache_store(const std::string& path, VAR_AddrTable* table);
// Hands the cached table over to the caller and empties the cache.
VAR_AddrTable* map_cache_release();
void map_cache_clear();

struct TrcParsed {
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    char* map_name = nullptr;
};
void trc_parsed_free(TrcParsed& parsed);

// True and the cached tree when it is valid for path.
bool trc_cache_lookup(const std::string& path, TrcParsed& parsed);
void trc_cache_store(const std::string& path, const TrcParsed& parsed);
TrcParsed trc_cache_release();
void trc_cache_clear();

// Both caches emptied (board change, loadvarfile, unload).
void lookup_caches_clear();

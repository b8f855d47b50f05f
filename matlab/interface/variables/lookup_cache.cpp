/*
 * Keeps one address table and one TRC parse result, so that an unchanged file need not be read
 * again. A lookup hits when the path matches and the file's current stamp equals the stored one; a
 * miss empties the occupied slot, which ends the life of pointers handed out earlier. Storing
 * gives the slot ownership, releasing hands it back, and clearing frees the contents. The counts
 * in library_state follow the slots.
 */
#include "lookup_cache.h"

#include "Zucoml32.h"
#include "commands/library_state.h"

#include <cstdlib>
#include <strings.h>
#include <sys/stat.h>

namespace {

struct MapRecord {
    bool used = false;
    std::string path;
    FileStamp stamp;
    VAR_AddrTable* table = nullptr;
};

struct TrcRecord {
    bool used = false;
    std::string path;
    FileStamp stamp;
    TrcParsed parsed;
};

MapRecord map_record;
TrcRecord trc_record;

bool same_file(const std::string& cached_path, const FileStamp& cached, const std::string& path) {
    if (::strcasecmp(cached_path.c_str(), path.c_str()) != 0)
        return false;
    const FileStamp now = file_stamp(path);
    // Requiring the file to exist keeps two stamps of a missing file from passing as a match.
    return now.exists && now == cached;
}

} // namespace

FileStamp file_stamp(const std::string& path) {
    struct stat info {};
    FileStamp s;
    if (::stat(path.c_str(), &info) != 0)
        return s;
    s.exists = true;
    s.size = static_cast<std::int64_t>(info.st_size);
    s.seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    // Nanoseconds reveal a rewrite of equal size within the same second, where the file system
    // records them.
    s.nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return s;
}

VAR_AddrTable* map_cache_lookup(const std::string& path) {
    if (!map_record.used)
        return nullptr;
    if (same_file(map_record.path, map_record.stamp, path))
        return map_record.table;
    map_cache_clear();
    return nullptr;
}

void map_cache_store(const std::string& path, VAR_AddrTable* table) {
    // Storing the table already held must stop here, or the clear below would dispose of it and
    // the slot would keep a dead pointer.
    if (map_record.used && map_record.table == table)
        return;
    map_cache_clear();
    map_record.used = true;
    map_record.path = path;
    map_record.stamp = file_stamp(path);
    map_record.table = table;
    library_state.map_cache_count = 1;
}

// Empties the slot without disposing of the table, which the caller now owns; null if nothing was
// stored.
VAR_AddrTable* map_cache_release() {
    VAR_AddrTable* table = map_record.table;
    map_record = MapRecord{};
    library_state.map_cache_count = 0;
    return table;
}

void map_cache_clear() {
    if (VAR_AddrTable* table = map_cache_release())
        VAR_dispose_addr_table(table);
}

void trc_parsed_free(TrcParsed& parsed) {
    std::free(parsed.map_name);
    trc_free_services(parsed.services);
    trc_free_tree(parsed.tree, 1);
    parsed = TrcParsed{};
}

bool trc_cache_lookup(const std::string& path, TrcParsed& parsed) {
    if (!trc_record.used)
        return false;
    if (same_file(trc_record.path, trc_record.stamp, path)) {
        parsed = trc_record.parsed;
        return true;
    }
    trc_cache_clear();
    return false;
}

void trc_cache_store(const std::string& path, const TrcParsed& parsed) {
    // The tree pointer identifies the whole result; clearing first would free the very tree about
    // to be stored.
    if (trc_record.used && trc_record.parsed.tree == parsed.tree)
        return;
    trc_cache_clear();
    trc_record.used = true;
    trc_record.path = path;
    trc_record.stamp = file_stamp(path);
    trc_record.parsed = parsed;
    library_state.trc_cache_count = 1;
}

TrcParsed trc_cache_release() {
    TrcParsed parsed = trc_record.parsed;
    trc_record = TrcRecord{};
    library_state.trc_cache_count = 0;
    return parsed;
}

void trc_cache_clear() {
    TrcParsed parsed = trc_cache_release();
    trc_parsed_free(parsed);
}

// Results taken out earlier through a release function are unaffected, since their slot no longer
// refers to them.
void lookup_caches_clear() {
    map_cache_clear();
    trc_cache_clear();
}

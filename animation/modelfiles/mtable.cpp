// Material-table files (".mat"): the "valid" property list, then entries
// opened by "matdef" with an optional name and their property values; the
// naming of tables and entries.
#include "modelfiles_internal.h"

#include "wtk_internal.h"

#include <cstring>
#include <new>

using namespace korvant::modelfiles;

namespace {

// One row serves both directions: the reader looks a keyword up to learn its bit and number of
// values, and the writer walks the rows to print them.
struct PropertyInfo {
    const char* keyword;
    int bit;
    // Either 1 or 3; the readers and writers hold values in arrays of three.
    int count;
    const char* what;
};

// In the order the writer lists them.
const PropertyInfo kProperties[] = {
    {"ambient", WTMAT_AMBIENT, 3, "ambient value"},
    {"diffuse", WTMAT_DIFFUSE, 3, "diffuse value"},
    {"specular", WTMAT_SPECULAR, 3, "specular value"},
    {"shininess", WTMAT_SHININESS, 1, "shininess value"},
    {"emission", WTMAT_EMISSION, 3, "emission value"},
    {"ambientdiffuse", WTMAT_AMBIENTDIFFUSE, 3, "ambientdiffuse value"},
    {"opacity", WTMAT_OPACITY, 1, "Alpha value"},
};

// "alpha" is accepted as another spelling of "opacity" and written back as "opacity". The index 6
// must stay on the opacity row if rows are added or moved.
const PropertyInfo* FindProperty(const char* keyword) {
    if (std::strcmp(keyword, "alpha") == 0)
        return &kProperties[6];
    for (const PropertyInfo& p : kProperties)
        if (std::strcmp(keyword, p.keyword) == 0)
            return &p;
    return nullptr;
}

// The base of a load name: after the last ":", "/" or "\", without the part
// from its last ".".
std::string BaseName(const std::string& name) {
    // The folder part goes first, so a dot in a folder name is not taken for an extension:
    // "tables.v2/wood.old.mat" gives "wood.old". A name such as ".mat" ends up empty, which
    // ValidTableName refuses.
    const size_t slash = name.find_last_of(":/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos)
        base.erase(dot);
    return base;
}

// A model file refers to its table by a single token after "mtable", so a name with a space could
// not be read back.
bool ValidTableName(const std::string& name) {
    return !name.empty() && name.find(' ') == std::string::npos;
}

// Fills the table from the rest of the stream. Unknown words are passed over one at a time, and so
// are the numbers after them, since a number is not a keyword either.
void ReadEntries(TokenStream* ts, WTmtable* table) {
    // Stays -1 until the first "matdef"; values before it have no entry to go to.
    int current = -1;
    while (char* token = tokstream_getany(ts)) {
        if (std::strcmp(token, "matdef") == 0) {
            current = WTmtable_newentry(table);
            // The name is taken from the same statement only, so an unnamed "matdef" does not
            // swallow the property keyword on the next line.
            if (char* name = tokstream_get(ts))
                mat_setentryname(table, current, name);
            continue;
        }
        const PropertyInfo* p = FindProperty(token);
        if (!p)
            continue;
        if (current < 0)
            WTwarning("%s precedes expected 'matdef' token: it will be ignored.\n", token);
        // The values are read even when no entry is open, so that the stream moves past them. If
        // reading fails, the entry keeps the value it had.
        float values[3] = {0, 0, 0};
        const bool ok = p->count == 3 ? tokstream_float3(ts, values, p->what)
                                      : tokstream_float(ts, values, p->what);
        if (ok && current >= 0)
            WTmtable_setvalue(table, current, values, p->bit);
    }
}

} // namespace

namespace korvant::modelfiles {

// Writes through a temporary file and a rename, so a failed write leaves an earlier table file as
// it was.
bool WriteTable(WTmtable* table, const std::string& path) {
    if (!table)
        return false;
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fputs("mat\nversion 3.00\nvalid", f) >= 0;
    // The "valid" line and the entries below use the same mask, so each entry lists exactly the
    // properties announced here.
    for (const PropertyInfo& p : kProperties)
        if (table->properties & p.bit)
            ok = ok && std::fprintf(f, " %s", p.keyword) >= 0;
    ok = ok && std::fputs("\n", f) >= 0;
    const int n = WTmtable_numentries(table);
    for (int id = 0; ok && id < n; ++id) {
        const char* name = mat_getentryname(table, id);
        // Entry 0 named "red" gives "matdef red // id 0", an unnamed one "matdef // id 0".
        // mat_load opens the file with "//" as its comment mark, so the id is for human readers
        // and does not become a name.
        ok = std::fprintf(f, "\nmatdef %s%s// id %d\n", name ? name : "", name ? " " : "", id) >= 0;
        for (const PropertyInfo& p : kProperties) {
            if (!ok || !(table->properties & p.bit))
                continue;
            float v[3] = {0, 0, 0};
            WTmtable_getvalue(table, id, v, p.bit);
            ok = p.count == 3 ? std::fprintf(f, "%s %f %f %f\n", p.keyword, v[0], v[1], v[2]) >= 0
                              : std::fprintf(f, "%s %f\n", p.keyword, v[0]) >= 0;
        }
    }
    // The close comes first in the expression so that it happens even after a failed write, and
    // its own failure also discards the temporary file.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace korvant::modelfiles

// Returns a new table with at least one entry, or null. Many format errors only give a warning,
// and reading goes on with what can still be understood.
WTmtable* mat_load(const char* name) {
    if (!name || !*name)
        return nullptr;
    std::string path = _WTfile_findpath((std::string(name) + ".mat").c_str(), "WTMODELS");
    // The name without the added ".mat" may still lead to a model, since _WTfile_findpath also
    // tries ".nff"; the type check below turns such a file away.
    if (path.empty())
        path = _WTfile_findpath(name, "WTMODELS");
    if (path.empty())
        return nullptr;
    if (WTfile_typeofpath(path.c_str()) != WTFILE_MAT) {
        WTwarning("File %s is not a material table\n", path.c_str());
        return nullptr;
    }
    TokenStream* ts = tokstream_open(path.c_str(), nullptr, "//");
    if (!ts)
        return nullptr;
    char* token = tokstream_getany(ts);
    if (!token) {
        WTwarning("File %s has no data\n", path.c_str());
        tokstream_close(ts);
        return nullptr;
    }
    // The type check compares only the first three bytes, so a longer word beginning with "mat"
    // gets this far. It is put back and read as content.
    if (std::strcmp(token, "mat") != 0) {
        WTwarning("File %s. '%s' is not the magic string ('%s')\n", path.c_str(), token, "mat");
        tokstream_unget(ts);
    }
    token = tokstream_getany(ts);
    if (!token) {
        WTwarning("File %s has no data\n", path.c_str());
        tokstream_close(ts);
        return nullptr;
    }
    // The version statement is optional. Its number is read only to step past it; any other token
    // goes back for the search for "valid".
    if (std::strcmp(token, "version") == 0) {
        float version = 0;
        tokstream_float(ts, &version, "Version number");
    } else {
        tokstream_unget(ts);
    }
    int properties = 0;
    bool found = false;
    // Skips everything up to "valid". If it never comes, the stream is used up, no entries are
    // read, and the table is dropped below.
    while ((token = tokstream_getany(ts)) != nullptr) {
        if (std::strcmp(token, "valid") == 0) {
            found = true;
            break;
        }
    }
    if (!found)
        WTwarning("no 'valid' token found in .mat file\n");
    // tokstream_get stops at the end of the statement, which ends the property list. Unknown words
    // are ignored, and repeated ones set the same bit again.
    while (found && (token = tokstream_get(ts)) != nullptr)
        if (const PropertyInfo* p = FindProperty(token))
            properties |= p->bit;
    if (properties == 0)
        WTwarning("no valid properties defined for material table\n");
    WTmtable* table = WTmtable_new(properties, 0, nullptr);
    // Also sets the number of name slots: WTmtable_allocnames sizes its list by this capacity.
    table->entries.reserve(10);
    ReadEntries(ts, table);
    tokstream_close(ts);
    if (WTmtable_numentries(table) == 0) {
        WTwarning("File %s has no material entries\n", path.c_str());
        WTmtable_delete(table);
        return nullptr;
    }
    // The table is named after the name asked for, not the path found, so "tables/wood.mat"
    // becomes "wood".
    const std::string given = BaseName(name);
    if (ValidTableName(given)) {
        table->name = given;
        return table;
    }
    WTwarning("invalid mtable name %s: no spaces allowed in name\n", given.c_str());
    table->name = GeneratedTableName();
    WTwarning("generated table name %s used instead of given name %s\n", table->name.c_str(),
              given.c_str());
    return table;
}

// The file is named after the table and lands in the working directory unless the name itself
// holds a folder. An unnamed table is refused rather than given a name.
bool mat_write(WTmtable* table) {
    if (!table || table->name.empty())
        return false;
    return WriteTable(table, table->name + ".mat");
}

// Gives every entry slot an empty name and so wipes names already set. hasNames is raised only
// after the allocation succeeded.
FLAG WTmtable_allocnames(WTmtable* table) {
    if (!table)
        return FALSE;
    try {
        table->names.assign(std::max(table->entries.capacity(), table->entries.size()),
                            std::string());
    } catch (const std::bad_alloc&) {
        // The program goes on without entry names.
        WTwarning("Out of memory in WTmtable_allocnames\n");
        return FALSE;
    }
    table->hasNames = true;
    return TRUE;
}

// Stores a copy of the name, which matters because ReadEntries passes a token from the stream. The
// name list is made on first use; false means a bad argument or no memory.
bool mat_setentryname(WTmtable* table, int index, const char* name) {
    if (!table || !name || index < 0 || index >= WTmtable_numentries(table))
        return false;
    if (!table->hasNames && !WTmtable_allocnames(table))
        return false;
    try {
        // Entries may have outgrown the name list: with 10 slots, index 12 enlarges it to 13 and
        // keeps the names already there.
        if (table->names.size() <= static_cast<size_t>(index))
            table->names.resize(static_cast<size_t>(index) + 1);
        table->names[static_cast<size_t>(index)] = name;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// An empty name is reported as null, the same as no name. The pointer refers to the table's own
// string and holds only until that name or the list changes.
const char* mat_getentryname(WTmtable* table, int index) {
    if (!table || !table->hasNames || index < 0 || index >= WTmtable_numentries(table) ||
        static_cast<size_t>(index) >= table->names.size() ||
        table->names[static_cast<size_t>(index)].empty())
        return nullptr;
    return table->names[static_cast<size_t>(index)].c_str();
}

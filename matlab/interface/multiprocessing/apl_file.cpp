/*
 * Builds the record of a multiprocessor system from its application file. The file is read whole
 * and cut into processor records, application names are resolved against the file's directory, and
 * the board ini then supplies board types and names. Object and map files come last, because the
 * object's extension depends on the board type. The ini reader holds a single file at a time, so
 * it is closed again before the object files are looked up. The caller receives the record only
 * when all steps have succeeded.
 */
#include "apl_file.h"

#include "Zucoml32.h"
#include "cl_ini.h"
#include "win32/paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <strings.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_file_name = 512;
constexpr std::size_t max_name = 9;

bool equal_no_case(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

std::string cut(const std::string& s, std::size_t n) {
    return s.size() > n ? s.substr(0, n) : s;
}

bool is_absolute(const std::string& name) {
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
           (name.size() > 1 && name[1] == ':');
}

// Board type and board name of one processor from the loaded board ini.
void match_board(const std::vector<ClIniSection>& sections, MpcmdProcessor& p) {
    for (const ClIniSection& s : sections) {
        std::string type;
        // A section without Type leaves an empty string, which fits none of the branches, so the
        // section is passed over.
        cl_ini_section_value(s, "Type", 1, type);
        std::string value;
        int code = 0;
        if (equal_no_case(type, "ZuJorvan")) {
            if (cl_ini_section_value(s, "ProcessorName", 1, value) != CL_INI_OK)
                cl_ini_section_value(s, "DSPName", 1, value);
            if (equal_no_case(value, p.name.c_str()))
                code = 2;
        } else if (equal_no_case(type, "ZuKestrin")) {
            // The key that names the processor decides the type: a match on ProcessorName gives 3,
            // one on DSPName gives 2. DSPName is tried only when ProcessorName is absent, not when
            // it merely differs.
            if (cl_ini_section_value(s, "ProcessorName", 1, value) == CL_INI_OK) {
                if (equal_no_case(value, p.name.c_str()))
                    code = 3;
            } else if (cl_ini_section_value(s, "DSPName", 1, value) == CL_INI_OK &&
                       equal_no_case(value, p.name.c_str())) {
                code = 2;
            }
        } else if (equal_no_case(type, "ZuNostig")) {
            // One section can name up to four processors, numbered 1 to 4, with DSPName as the
            // fallback for each number.
            for (int j = 1; j <= 4 && code == 0; ++j) {
                const std::string n = std::to_string(j);
                if (cl_ini_section_value(s, "ProcessorName" + n, 1, value) != CL_INI_OK)
                    cl_ini_section_value(s, "DSPName" + n, 1, value);
                if (!value.empty() && equal_no_case(value, p.name.c_str()))
                    code = 5;
            }
        }
        if (code == 0)
            continue;
        // The first matching section wins; without one, board_type stays 0 and board_name stays
        // empty.
        p.board_type = code;
        p.board_name = cut(s.name, max_name);
        return;
    }
}

// Name and file of one record at pos; false when the data end inside it.
bool read_record(const std::vector<char>& data, std::size_t& pos, std::string& name,
                 std::string& file) {
    // pos must lie inside the data on entry. For the bytes cpu1, NUL, app, NUL and two more, read
    // from 0, the NULs are found at 4 and 8 and pos ends at 11.
    const char* begin = data.data();
    const std::size_t size = data.size();
    const void* nul = std::memchr(begin + pos, '\0', size - pos);
    if (!nul)
        return false;
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
    name.assign(begin + pos, std::min(end - pos, max_name));
    pos = end + 1;
    if (pos >= size)
        return false;
    nul = std::memchr(begin + pos, '\0', size - pos);
    if (!nul)
        return false;
    end = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
    file.assign(begin + pos, end - pos);
    pos = end + 1;
    if (size - pos < 2)
        return false;
    pos += 2;
    return true;
}

// True when the closing text stands at pos as a whole, ended by a NUL or by the data; a processor
// called NET_CONN2 is therefore still read as a record.
bool at_net_conn(const std::vector<char>& data, std::size_t pos) {
    static const char text[] = "NET_CONN";
    const std::size_t n = sizeof text - 1;
    if (data.size() - pos < n || std::memcmp(data.data() + pos, text, n) != 0)
        return false;
    return data.size() - pos == n || data[pos + n] == '\0';
}

} // namespace

MpcmdProcessor::~MpcmdProcessor() {
    if (table)
        VAR_dispose_addr_table(table);
}

std::string MpcmdProcessor::ObjectFile() const {
    return app_path + (board_type == 3 ? ".axp" : ".obj");
}

// Only the directory part has to exist, as canonical is applied to it alone and the file name is
// joined on afterwards. Without links, directory /a/b and name ../c/app give /a/c/app. On false,
// path keeps its old value.
bool apl_resolve_path(const std::string& directory, const std::string& name, std::string& path) {
    const std::string native = korvant::ToNativePath(name);
    fs::path full = is_absolute(native) ? fs::path(native)
                                        : fs::path(korvant::ToNativePath(directory)) / native;
    std::error_code ec;
    const fs::path dir = fs::canonical(full.parent_path(), ec);
    if (ec || !fs::is_directory(dir, ec))
        return false;
    path = (dir / full.filename()).string();
    return true;
}

std::int32_t apl_read_file(const std::string& apl_path, const std::string& ini_path,
                           std::unique_ptr<MpcmdSystemRecord>& system, std::string& error_file) {
    system.reset();
    error_file.clear();
    const std::string native = korvant::ToNativePath(apl_path);
    std::FILE* f = std::fopen(native.c_str(), "rb");
    // fopen can succeed on a directory, so only a regular file goes on to the size and the read.
    struct stat st {};
    if (!f || ::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (f)
            std::fclose(f);
        error_file = cut(apl_path, max_file_name);
        return APL_CANNOT_OPEN;
    }
    std::vector<char> data(static_cast<std::size_t>(st.st_size));
    const std::size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    if (got != data.size()) {
        error_file = cut(apl_path, max_file_name);
        return APL_SHORT;
    }

    auto record = std::make_unique<MpcmdSystemRecord>();
    record->apl_path = apl_path;
    record->ini_path = ini_path;
    const void* mark = data.empty() ? nullptr : std::memchr(data.data(), 0x1E, data.size());
    if (!mark) {
        error_file = cut(apl_path, max_file_name);
        return APL_SHORT;
    }
    // Skips the 0x1E and the byte after it: a mark at 5 puts the first record at 7. A mark on the
    // last byte puts pos beyond the end, and the loop's size test then stops before anything is
    // read.
    std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(mark) - data.data()) + 2;
    const std::string directory = fs::path(native).parent_path().string();
    while (pos < data.size() && !at_net_conn(data, pos)) {
        auto p = std::make_unique<MpcmdProcessor>();
        if (!read_record(data, pos, p->name, p->file_as_written)) {
            error_file = cut(apl_path, max_file_name);
            return APL_SHORT;
        }
        if (!apl_resolve_path(directory.empty() ? "." : directory, p->file_as_written, p->app_path))
            return APL_NO_DIRECTORY;
        record->processors.push_back(std::move(p));
    }

    if (cl_ini_load(ini_path) != CL_INI_OK) {
        error_file = cut(ini_path, max_file_name);
        return APL_BOARD_INI;
    }
    const std::vector<ClIniSection>* sections = nullptr;
    if (cl_ini_first_section(&sections) != CL_INI_OK) {
        cl_ini_close();
        error_file = cut(ini_path, max_file_name);
        return APL_NOTHING_LOADED;
    }
    // sections points into the ini reader's own storage, so matching has to finish before
    // cl_ini_close; match_board copies the strings it keeps.
    for (auto& p : record->processors)
        match_board(*sections, *p);
    cl_ini_close();

    for (auto& p : record->processors) {
        const std::string object = p->ObjectFile();
        struct stat os {};
        if (::stat(object.c_str(), &os) != 0) {
            error_file = cut(object, max_file_name);
            return APL_NO_OBJECT;
        }
        p->object_time = os.st_mtime;
        const std::string map = p->app_path + ".map";
        if (VAR_init_addr_table(map.c_str(), &p->table) != 0 || !p->table) {
            // The destructor disposes of a non-null table, so a failed one must not be left here.
            p->table = nullptr;
            error_file = cut(map, max_file_name);
            return APL_NO_MAP;
        }
        VAR_get_hostmem_size(p->table, &p->hostmem_size);
    }
    system = std::move(record);
    return APL_OK;
}

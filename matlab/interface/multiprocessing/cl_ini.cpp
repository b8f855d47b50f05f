/*
 * Reads one ini file into a global store and answers lookups from it. A load parses into a local
 * list first and moves it into the store only on success; section lookups then hand out pointers
 * into that store. No second file is accepted until cl_ini_close has emptied the store, which also
 * ends the life of those pointers.
 */
#include "cl_ini.h"

#include "win32/paths.h"

#include <cstdio>
#include <memory>
#include <new>
#include <strings.h>

namespace {

struct LoadedFile {
    bool loaded = false;
    std::string path;
    std::uint32_t line = 0;
    std::vector<ClIniSection> sections;
};
LoadedFile file;

constexpr std::size_t max_line = 511;
constexpr std::size_t max_path = 512;

bool equal_no_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Reads one line without its line end; false at the end of the file. A
// line longer than max_line sets too_long.
bool read_line(std::FILE* f, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // One character more than max_line is let in, to leave room for a carriage return: 511
        // characters plus CR pass, while 512 without CR are caught after the loop. The rest of a
        // longer line is read and dropped.
        if (line.size() > max_line) {
            too_long = true;
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > max_line)
        too_long = true;
    // True for an empty line and for a last line without a line end; false only when no character
    // was left.
    return any;
}

enum class Place { BeforeFirst, Keys, Ignored };

std::int32_t parse(std::FILE* f, std::vector<ClIniSection>& sections, std::uint32_t& line_no) {
    Place place = Place::BeforeFirst;
    std::string line;
    bool too_long = false;
    line_no = 0;
    while (read_line(f, line, too_long)) {
        ++line_no;
        if (too_long)
            return CL_INI_LINE_TOO_LONG;
        // Inside a section even a line starting with '[' is stored as a key line. A line of blanks
        // is not empty and does not end the section.
        if (place == Place::Keys) {
            if (line.empty())
                place = Place::Ignored;
            else
                sections.back().lines.push_back(line);
            continue;
        }
        if (line.empty() || line[0] != '[')
            continue;
        const std::size_t close = line.find(']');
        if (close == std::string::npos)
            return CL_INI_NO_BRACKET;
        // For [jor1] the bracket is found at 5 and the name is the 4 characters from 1; a find at
        // 1 means []. Text after the bracket is ignored.
        if (close == 1)
            return CL_INI_EMPTY_NAME;
        sections.push_back(ClIniSection{line.substr(1, close - 1), {}});
        place = Place::Keys;
    }
    return std::ferror(f) ? CL_INI_READ : CL_INI_OK;
}

} // namespace

std::int32_t cl_ini_load(const std::string& path) {
    if (file.loaded)
        return CL_INI_ALREADY_LOADED;
    if (path.size() > max_path)
        return CL_INI_CANNOT_OPEN;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(
        std::fopen(korvant::ToNativePath(path).c_str(), "rb"), std::fclose);
    if (!f)
        return CL_INI_CANNOT_OPEN;
    std::vector<ClIniSection> sections;
    std::uint32_t line_no = 0;
    std::int32_t code = CL_INI_OK;
    try {
        code = parse(f.get(), sections, line_no);
    } catch (const std::bad_alloc&) {
        code = CL_INI_MEMORY;
    }
    // Reached only when parsing ran, so a file that cannot be opened leaves the earlier line
    // number in place.
    file.line = code == CL_INI_OK ? 0 : line_no;
    if (code != CL_INI_OK)
        return code;
    file.sections = std::move(sections);
    file.path = path;
    file.loaded = true;
    return CL_INI_OK;
}

std::uint32_t cl_ini_failed_line() {
    return file.line;
}

std::int32_t cl_ini_first_section(const std::vector<ClIniSection>** sections) {
    *sections = nullptr;
    if (!file.loaded)
        return CL_INI_NOT_LOADED;
    *sections = &file.sections;
    return CL_INI_OK;
}

std::int32_t cl_ini_find_section(const std::string& name, const ClIniSection** section) {
    *section = nullptr;
    if (!file.loaded)
        return CL_INI_NOT_LOADED;
    // Of several sections with the same name the first is returned.
    for (const ClIniSection& s : file.sections)
        if (equal_no_case(s.name, name)) {
            *section = &s;
            return CL_INI_OK;
        }
    return CL_INI_NO_SECTION;
}

std::int32_t cl_ini_section_value(const ClIniSection& section, const std::string& key, int n,
                                  std::string& value) {
    value.clear();
    int seen = 0;
    for (const std::string& line : section.lines) {
        // The length test comes first so that line[key.size()] is in range. Key Type fits
        // "Type=ZuJorvan", with the value from position 5, but not "Type =ZuJorvan"; "Type="
        // counts as found with an empty value.
        if (line.size() <= key.size() || line[key.size()] != '=' ||
            ::strncasecmp(line.c_str(), key.c_str(), key.size()) != 0)
            continue;
        if (++seen < n)
            continue;
        value = line.substr(key.size() + 1, cl_ini_max_value);
        return CL_INI_OK;
    }
    return CL_INI_NO_KEY;
}

std::int32_t cl_ini_get_value(const std::string& section, const std::string& key, int n,
                              std::string& value) {
    value.clear();
    const ClIniSection* s = nullptr;
    if (const std::int32_t code = cl_ini_find_section(section, &s))
        return code;
    return cl_ini_section_value(*s, key, n, value);
}

void cl_ini_close() {
    file = LoadedFile{};
}

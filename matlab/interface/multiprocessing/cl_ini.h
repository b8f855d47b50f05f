// The command library's own ini reader, for the APL systems' board
// configuration file (<JARNBOK>/korvant.ini).
//
// One file is loaded at a time. Its rules differ from CIniFile's: a line holds
// at most 511 characters; a section's key lines run from its header to the
// first empty line, so a header is only recognised after an empty line (or
// after lines ignored there); a key matches a line that starts with the key
// (any case) directly followed by '='; values are not trimmed and are cut at
// 255 characters, the size of the buffers they are read into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : std::int32_t {
    CL_INI_OK = 0,
    CL_INI_READ = 1,
    CL_INI_LINE_TOO_LONG = 3,
    CL_INI_EMPTY_NAME = 4,
    CL_INI_NO_BRACKET = 5,
    CL_INI_MEMORY = 16,
    CL_INI_CANNOT_OPEN = 17,
    CL_INI_ALREADY_LOADED = 20,
    CL_INI_NOT_LOADED = 22,
    CL_INI_NO_KEY = 23,
    CL_INI_NO_SECTION = 24,
};

constexpr std::size_t cl_ini_max_value = 255;

struct ClIniSection {
    std::string name;
    std::vector<std::string> lines; // key lines as read
};

// Loads the file; on a parse code nothing stays loaded. The line of a parse
// failure is kept for messages.
std::int32_t cl_ini_load(const std::string& path);
// 1-based line of the last parse failure, 0 when none.
std::uint32_t cl_ini_failed_line();
// The sections of the loaded file in file order; CL_INI_NOT_LOADED when none.
std::int32_t cl_ini_first_section(const std::vector<ClIniSection>** sections);
std::int32_t cl_ini_find_section(const std::string& name, const ClIniSection** section);
// Occurrence n (from 1) of key in the section; value "" when absent.
std::int32_t cl_ini_get_value(const std::string& section, const std::string& key, int n,
                              std::string& value);
std::int32_t cl_ini_section_value(const ClIniSection& section, const std::string& key, int n,
                                  std::string& value);
void cl_ini_close();

/*
 * Turns a user's file name into a capture-file name and asks before a large file is read.
 * Extension search, the ".mat" rule and the size question keep no state between calls.
 */
#include "capture_files.h"

#include "win32/messagebox.h"

#include <strings.h>

#include <cstdio>

std::size_t capture_extension_dot(const std::string& name) {
    // Only the last path component has an extension: a folder such as
    // "/tmp/run.1/" must not make "data" look like it had one.
    const std::size_t sep = name.find_last_of("/\\");
    const std::size_t base = sep == std::string::npos ? 0 : sep + 1;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < base + 1)
        return std::string::npos;
    // In "/tmp/run.1/data" the dot is at 8 and the base at 11, so there is no extension. A leading
    // dot does not count either: ".mat" later becomes ".mat.mat".
    return dot;
}

bool capture_file_name(const std::string& given, std::string& out) {
    std::string name = given;
    const std::size_t dot = capture_extension_dot(name);
    if (dot != std::string::npos) {
        // On refusal out keeps its old value. "run.MAT" gives "run.mat"; "run." is refused.
        if (::strcasecmp(name.c_str() + dot, ".mat") != 0)
            return false;
        name.resize(dot);
    }
    out = name + ".mat";
    return true;
}

bool loadfile_confirm_size(const std::string& file, std::uint64_t rows, std::uint64_t columns) {
    if (rows * columns * 8 <= 0xA00000u)
        return true;
    MessageBeep(MB_OK);
    char text[400];
    std::snprintf(text, sizeof text,
                  "The size of the '%s' file  exceeds 10MB.\n Do you want to continue ?",
                  file.c_str());
    return MessageBoxA(nullptr, text, "Sarnic", MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

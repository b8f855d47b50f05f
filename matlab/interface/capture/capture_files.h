// Rules of capture files shared by the MEX commands and their tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The capture-file name rule: the last '.' from the second character on
// starts the extension; ".mat" (any case) is cut, anything else is refused
// (false); ".mat" is appended.
// Where the extension of a capture-file name starts (npos: none).
std::size_t capture_extension_dot(const std::string& name);
bool capture_file_name(const std::string& given, std::string& out);

// Whole-file reads above 10 MB ask first (beep, then a Yes/No box with No as
// the default). True when the read goes on.
bool loadfile_confirm_size(const std::string& file, std::uint64_t rows, std::uint64_t columns);

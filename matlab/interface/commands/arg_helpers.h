// File-name helpers shared by the commands.
//
// Paths hold at most 255 characters. On Linux a name that starts with "/" is
// absolute, as is one with a drive letter and colon in front (kept as given).
#pragma once

#include <string>

// The current directory with a trailing separator; empty when it cannot be
// read or does not fit 255 characters.
std::string get_current_dir();

// The full path of a name: absolute names as they are, others behind the
// current directory. False (path too long) when the result would exceed 255
// characters; path is then empty.
bool make_full_path(const std::string& name, std::string& path);

// 1 when a file matching the path exists, else 0.
int file_exists(const std::string& path);

// Cuts a path at the first ".PPC" (failing that, ".ppc") and appends ".map";
// a path with neither stays as it is.
std::string map_path_from_application(const std::string& application);

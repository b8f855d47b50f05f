// A file written under a temporary name in the target's folder and renamed
// over the target only when complete, so a failed save leaves the previous
// file as it was.
#pragma once

#include <cstdio>
#include <string>

namespace zufiletypes {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile(); // an uncommitted file is removed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False when the temporary file cannot be created.
    bool Open(const std::string& target);
    // False once any write failed.
    bool Write(const std::string& text);
    // Closes and renames over the target; false on any failure (the
    // temporary file is then removed).
    bool Commit();

private:
    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

} // namespace zufiletypes

/*
 * Writes text to a temporary file and puts it in the target's place on commit. Open must succeed
 * before writes count, and a failed write is remembered, so Commit refuses the file. An open
 * handle marks work not yet committed, which the destructor discards.
 */
#include "replacingfile.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zufiletypes {

ReplacingFile::~ReplacingFile() {
    if (file_ == nullptr)
        return;
    std::fclose(file_);
    ::unlink(temporary_.c_str());
}

bool ReplacingFile::Open(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    target_ = target;
    temporary_ = target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    // Exclusive creation fails on an existing name and never overwrites another save's file.
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        return false;
    }
    return true;
}

bool ReplacingFile::Write(const std::string& text) {
    if (file_ == nullptr || failed_)
        return false;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        failed_ = true;
    return !failed_;
}

bool ReplacingFile::Commit() {
    if (file_ == nullptr)
        return false;
    // The data is forced to disk before the rename exposes it.
    bool ok = !failed_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    // The close comes first in the expression so that it runs even after a failure.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) == 0)
        return true;
    ::unlink(temporary_.c_str());
    return false;
}

} // namespace zufiletypes

/*
 * Loads ini files into memory as a list of sections, answers look-ups from that list and can write
 * it back on close. CIniFile does the work and takes no lock; CSharedIniFile puts a mutex around
 * the same steps and keeps it from a successful Open to Close; CBoardIniFile points such a shared
 * file at the board configuration below KORVANT_ROOT. Look-ups hand out pointers into the list, so
 * these are valid only until Close clears it.
 */
#include "ini_file.h"

#include "win32/paths.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ini = korvant::ini;

namespace {

// A missing file is created empty, so that it opens with no sections. Only a
// file that does not exist is created: one that exists but cannot be read is
// never truncated.
bool create_empty(const std::string& native) {
    // O_EXCL makes the call fail if the file has appeared since the caller's fopen failed, so the
    // check and the creation are one step.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

std::int32_t CIniFile::OpenUnlocked(const std::string& path, IniMissing missing) {
    // A refused second open leaves the sections already loaded as they are.
    if (open_)
        return ini::kAlreadyOpen;
    if (path.size() > ini::kMaxPathLength)
        return ini::kCannotOpen;
    const std::string native = korvant::ToNativePath(path);
    std::FILE* file = std::fopen(native.c_str(), "r");
    if (!file && missing == IniMissing::Create && create_empty(native))
        file = std::fopen(native.c_str(), "r");
    if (!file)
        return ini::kCannotOpen;
    struct stat info {};
    // On Linux fopen can open a directory for reading, so without this check a directory would
    // pass as an ini file.
    if (::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return ini::kCannotOpen;
    }
    // A malformed line does not fail the open: the sections read so far are kept, the result is
    // still kOk, and problem_ tells where reading stopped.
    ini::ReadSections(file, ini::ReadPolicy::KeepReadSections, sections_, &problem_);
    std::fclose(file);
    path_ = path;
    open_ = true;
    return ini::kOk;
}

std::int32_t CIniFile::Open(const std::string& path, IniMissing missing) {
    return OpenUnlocked(path, missing);
}

std::int32_t CIniFile::Close(int write_back) {
    std::int32_t code = ini::kOk;
    // The write needs path_ and sections_, so it comes before they are cleared. They are cleared
    // even when it fails, which leaves the returned code as the only sign of the failure.
    if (open_ && write_back == 1)
        code = ini::ReplaceFile(path_, ini::Format(sections_));
    sections_.clear();
    path_.clear();
    problem_ = {};
    open_ = false;
    return code;
}

std::int32_t CIniFile::FindSection(const IniSection** section, const std::string& name) const {
    for (const IniSection& s : sections_) {
        if (ini::EqualNoCase(s.name, name)) {
            *section = &s;
            return ini::kOk;
        }
    }
    *section = nullptr;
    return ini::kSectionNotFound;
}

std::int32_t CIniFile::GetValue(const IniSection& section, const std::string& key, int n,
                                std::string& value) {
    // Repeated keys are told apart by n. With the lines a=1, b=2, a=3, key a and n = 2, wanted
    // drops to 1 at the first a, b is skipped, and it reaches 0 at the second a, which gives "3".
    int wanted = n <= 0 ? 1 : n;
    for (const auto& line : section.lines) {
        if (!ini::KeyMatches(line.text, key))
            continue;
        if (--wanted > 0)
            continue;
        value = std::string(ini::ValueOf(line.text, key));
        return ini::kOk;
    }
    value.clear();
    return ini::kKeyNotFound;
}

std::int32_t CSharedIniFile::Open(const std::string& path) {
    // Taken before open_ is looked at. When the holder opens again, the recursive count goes from
    // 1 to 2, and the unlock after "already open" brings it back to 1.
    mutex_.lock();
    const std::int32_t code = OpenUnlocked(path, IniMissing::Create);
    // The mutex stays taken while the file is open; a failed open releases
    // it. "Already open" reaches only the holder (any other thread waits
    // above), whose own hold stays.
    if (code != ini::kOk)
        mutex_.unlock();
    return code;
}

std::int32_t CSharedIniFile::Close(int write_back) {
    // A file that is not open holds no mutex, and unlocking one that is not held is undefined
    // behaviour.
    if (!open_)
        return ini::kOk;
    const std::int32_t code = CIniFile::Close(write_back);
    mutex_.unlock();
    return code;
}

std::int32_t CSharedIniFile::FirstSection(const IniSection** section) const {
    *section = nullptr;
    if (!open_)
        return ini::kNotOpen;
    if (sections_.empty())
        return ini::kSectionNotFound;
    *section = &sections_.front();
    return ini::kOk;
}

std::int32_t CSharedIniFile::FindSection(const IniSection** section,
                                         const std::string& name) const {
    if (!open_) {
        *section = nullptr;
        return ini::kNotOpen;
    }
    return CIniFile::FindSection(section, name);
}

std::int32_t CSharedIniFile::GetValue(const std::string& section, const std::string& key, int n,
                                      std::string& value) const {
    value.clear();
    const IniSection* s = nullptr;
    if (const std::int32_t code = FindSection(&s, section); code != ini::kOk)
        return code;
    return CIniFile::GetValue(*s, key, n, value);
}

std::int32_t CBoardIniFile::Open() {
    const char* root = std::getenv("KORVANT_ROOT");
    if (!root)
        return ini::kRootNotSet;
    // The path is written in Windows form; OpenUnlocked passes it through ToNativePath before it
    // reaches the file system.
    const std::string path = std::string(root) + "\\Config\\Korvant.ini";
    // The composed path had room for 255 characters; a longer one is refused
    // rather than cut into the name of some other file.
    if (path.size() > 255)
        return ini::kCannotOpen;
    file_.Open(path);
    return ini::kOk;
}

std::int32_t CBoardIniFile::Close() {
    return file_.Close(0);
}

// Takes the first section, in file order, whose first ProcessorName value equals the processor
// regardless of case; that section's name is the board. When nothing matches, board keeps its old
// value.
bool CBoardIniFile::FindBoardByProcessor(const std::string& processor, std::string& board) const {
    if (!file_.IsOpen())
        return false;
    for (const IniSection& s : file_.Sections()) {
        std::string value;
        if (CIniFile::GetValue(s, "ProcessorName", 1, value) != ini::kOk)
            continue;
        if (!ini::EqualNoCase(value, processor))
            continue;
        board = s.name;
        return true;
    }
    return false;
}

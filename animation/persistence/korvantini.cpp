/*
 * Turns ini text into sections and back, and swaps finished text in for an old file. ReadFile
 * opens a path and hands the stream to ReadSections, which takes lines from ReadOneLine and is at
 * each moment either inside or outside a section. Going the other way, Format builds the text and
 * ReplaceFile puts it on disk through a temporary file. Reading and replacing report failure by
 * result code, which CodeText turns into words. The only state shared between calls is the
 * injected write fault, which ReplaceFile loads once per call.
 */
#include "korvantini.h"

#include "win32/paths.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace korvant::ini {
namespace {

std::atomic<WriteFault> injectedFault{WriteFault::None};

// Folds only ASCII letters and ignores the locale, so non-ASCII letters must match byte for byte.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class LineStatus { Ok, EndOfFile, TooLong, ReadError };

// One line without its end; CR LF and a CR at the very end count as a line
// end, as they do in the text mode of the Windows runtime.
LineStatus ReadOneLine(std::FILE* file, std::string& line) {
    line.clear();
    bool sawAny = false;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            // fgetc returns EOF both at the end and on a failure; only the stream's error flag
            // tells them apart.
            if (std::ferror(file))
                return LineStatus::ReadError;
            // A last line without a line feed still counts: for "a" this call returns the text and
            // the next one reports EndOfFile.
            if (!sawAny)
                return LineStatus::EndOfFile;
            break;
        }
        sawAny = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
        // Past the limit plus a possible CR, the line is too long whatever
        // follows; stop before reading a huge line into memory.
        if (line.size() > kMaxLineLength + 1)
            return LineStatus::TooLong;
    }
    // Only one carriage return goes, so "a\r\r" keeps its first. This has to come before the
    // spaces are stripped, or "v \r" would keep its space.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The loop lets 359 bytes through to leave room for a carriage return: 358 characters plus CR
    // pass, 359 without one fail here. Trailing spaces are still present, so they count towards
    // the limit.
    if (line.size() > kMaxLineLength)
        return LineStatus::TooLong;
    // A line of nothing but spaces becomes empty here and therefore ends a section.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return LineStatus::Ok;
}

std::string Describe(std::int32_t code, int line) {
    return std::string(CodeText(code)) + " in line " + std::to_string(line);
}

} // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool KeyMatches(std::string_view line, std::string_view key) {
    // The length test also keeps line[key.size()] in range when the line is no longer than the
    // key.
    if (line.size() <= key.size() || line[key.size()] != '=')
        return false;
    return EqualNoCase(line.substr(0, key.size()), key);
}

// An empty result means either no match or an empty value, as in "g="; use KeyMatches to tell them
// apart. The view points into `line` and lives no longer than its text.
std::string_view ValueOf(std::string_view line, std::string_view key) {
    if (!KeyMatches(line, key))
        return {};
    return line.substr(key.size() + 1);
}

std::int32_t ReadSections(std::FILE* file, ReadPolicy policy, std::vector<Section>& sections,
                          ReadProblem* problem) {
    sections.clear();
    ReadProblem local;
    ReadProblem& found = problem ? *problem : local;
    found = ReadProblem{};
    std::int32_t code = kOk;
    int number = 0;
    try {
        std::string text;
        bool inSection = false;
        for (;;) {
            const LineStatus status = ReadOneLine(file, text);
            if (status == LineStatus::EndOfFile)
                break;
            // Counted before the status is examined, so a line that fails is reported under its
            // own number.
            ++number;
            if (status == LineStatus::ReadError) {
                code = kReadError;
                break;
            }
            if (status == LineStatus::TooLong) {
                code = kLineTooLong;
                break;
            }
            if (text.empty()) {
                inSection = false;
                continue;
            }
            // Tested before the bracket, so "[x]" directly below a header is stored as an entry.
            // back() is valid because inSection becomes true only after a section was added.
            if (inSection) {
                sections.back().lines.push_back(Line{text, number});
                continue;
            }
            if (text.front() != '[')
                continue;
            const std::size_t close = text.find(']');
            if (close == std::string::npos) {
                code = kMissingBracket;
                break;
            }
            if (close == 1) {
                code = kEmptySectionName;
                break;
            }
            // For "[ab]" the bracket is at 3, so two characters from position 1 give "ab";
            // anything behind the bracket is ignored.
            sections.push_back(Section{text.substr(1, close - 1), number, {}});
            inSection = true;
        }
    } catch (const std::bad_alloc&) {
        code = kOutOfMemory;
        ++number;
    }
    if (code == kOk)
        return kOk;
    found.code = code;
    found.line = number;
    found.message = Describe(code, number);
    if (policy == ReadPolicy::KeepReadSections)
        return kOk;
    sections.clear();
    return code;
}

std::int32_t ReadFile(const std::string& path, ReadPolicy policy, std::vector<Section>& sections,
                      ReadProblem* problem) {
    // The kCannotOpen returns below never reach ReadSections, so the outputs are reset here;
    // *problem then stays at its defaults and only the returned code tells of the failure.
    sections.clear();
    if (problem)
        *problem = ReadProblem{};
    if (path.size() > kMaxPathLength)
        return kCannotOpen;
    const std::string native = korvant::ToNativePath(path);
    std::FILE* file = std::fopen(native.c_str(), "r");
    if (!file) {
        // The original creates a missing file empty, then reads it.
        if (std::FILE* created = std::fopen(native.c_str(), "w"))
            std::fclose(created);
        file = std::fopen(native.c_str(), "r");
    }
    if (!file)
        return kCannotOpen;
    struct stat info {};
    // On Linux fopen can open a directory for reading and only the reads fail, which would give
    // kReadError instead of kCannotOpen.
    if (::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return kCannotOpen;
    }
    const std::int32_t code = ReadSections(file, policy, sections, problem);
    std::fclose(file);
    return code;
}

std::string Format(const std::vector<Section>& sections) {
    std::string out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The empty line is what ends the previous section on the next read; without it this
        // header would become an entry there.
        if (i > 0)
            out += '\n';
        out += '[' + sections[i].name + "]\n";
        for (const Line& line : sections[i].lines)
            out += line.text + '\n';
    }
    return out;
}

std::int32_t ReplaceFile(const std::string& path, std::string_view content) {
    if (path.empty() || path.size() > kMaxPathLength)
        return kCannotWrite;
    std::string target = korvant::ToNativePath(path);
    // Through a link the file it names is replaced, not the link.
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved) != nullptr)
        target = resolved;
    struct stat info {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &info) == 0) {
        // rename needs write permission on the folder only, so without the access check a
        // read-only file would be replaced.
        if (!S_ISREG(info.st_mode) || ::access(target.c_str(), W_OK) != 0)
            return kCannotWrite;
        mode = info.st_mode & 07777;
    } else {
        // umask can be read only by setting it, hence the second call to put it back. A mask of
        // 022 gives a new file 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::string directory = korvant::DirectoryOf(target);
    if (directory.empty())
        directory = "./";
    // It lies beside the target because rename cannot cross file systems. mkstemp fills in the X's
    // in place, so this string then holds the real name for rename and unlink.
    std::string temporary = directory + "." + korvant::FileNameOf(target) + ".XXXXXX";
    const WriteFault fault = injectedFault.load();
    const int fd = fault == WriteFault::CreateTemporary ? -1 : ::mkstemp(temporary.data());
    if (fd < 0)
        return kCannotWrite;
    // mkstemp creates the file readable and writable by its owner alone, so the mode has to be set
    // explicitly.
    bool ok = ::fchmod(fd, mode) == 0;
    const char* data = content.data();
    std::size_t left = content.size();
    if (fault == WriteFault::WriteContent) {
        // Half the content reaches the disk before the failure.
        left /= 2;
        ok = false;
    }
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The calls stand left of && so that an earlier failure cannot skip them and leave the
    // descriptor open. Syncing before the rename keeps the target's name from pointing at content
    // not yet on disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && fault != WriteFault::Rename && ::rename(temporary.c_str(), target.c_str()) == 0)
        return kOk;
    ::unlink(temporary.c_str());
    return kCannotWrite;
}

const char* CodeText(std::int32_t code) {
    switch (code) {
    case kOk:
        return "no error";
    case kReadError:
        return "read error";
    case kEndOfFile:
        return "end of file";
    case kLineTooLong:
        // The limit is spelled out here and must change together with kMaxLineLength.
        return "line longer than 358 characters";
    case kEmptySectionName:
        return "section header with an empty name";
    case kMissingBracket:
        return "section header without \"]\"";
    case kOutOfMemory:
        return "out of memory";
    case kCannotOpen:
        return "path too long, or the file can be neither opened nor created";
    case kAlreadyOpen:
        return "already open";
    case kCannotWrite:
        return "the file cannot be opened for writing";
    case kNotOpen:
        return "not open";
    case kKeyNotFound:
        return "key not found";
    case kSectionNotFound:
        return "section not found";
    case kRootNotSet:
        return "the environment variable KORVANT_ROOT is not set";
    default:
        return "unknown result code";
    }
}

// The fault applies to every later ReplaceFile call in the process until None is set again.
void SetWriteFaultForTesting(WriteFault fault) {
    injectedFault.store(fault);
}

} // namespace korvant::ini

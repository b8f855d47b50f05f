// The ini-style settings syntax shared by the animation component and the
// MATLAB interface library.
//
// Both read whole files into sections of raw entry lines and write them back
// in one fixed form. They differ only in what a malformed line means: the
// animation's settings object fails the whole read and keeps nothing, the
// MATLAB library's reader stops quietly and keeps what it read so far. One
// reader serves both through ReadPolicy.
//
// Syntax: a line ends at a line feed (a carriage return before it, or a lone
// one at the very end of the file, is dropped, so files from Windows read the
// same). A line holds at most 358 characters; trailing spaces (not tabs) are
// stripped. A header is a line starting with "[" while no section is being
// read; its name is everything up to the first "]". The lines after a header
// up to the first empty line belong to the section verbatim. Lines outside
// sections are skipped. Keys match the start of a line case-insensitively and
// must be followed directly by "=".
//
// Writing replaces the file through a temporary file in the same folder that
// takes the old file's permissions and is renamed over it, so a failed write
// never leaves a truncated file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace korvant::ini {

constexpr std::int32_t Code(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kReadError = Code(0x80044031u);
constexpr std::int32_t kEndOfFile = Code(0x80044032u);
constexpr std::int32_t kLineTooLong = Code(0x80044033u);
constexpr std::int32_t kEmptySectionName = Code(0x80044034u);
constexpr std::int32_t kMissingBracket = Code(0x80044035u);
constexpr std::int32_t kOutOfMemory = Code(0x80044036u);
constexpr std::int32_t kCannotOpen = Code(0x80044037u);
constexpr std::int32_t kAlreadyOpen = Code(0x80044038u);
constexpr std::int32_t kCannotWrite = Code(0x80044039u);
constexpr std::int32_t kNotOpen = Code(0x8004403Au);
constexpr std::int32_t kKeyNotFound = Code(0x8004403Bu);
constexpr std::int32_t kSectionNotFound = Code(0x8004403Cu);
constexpr std::int32_t kRootNotSet = Code(0x80045402u);

// The longest line, without its line end, and the longest path.
constexpr std::size_t kMaxLineLength = 358;
constexpr std::size_t kMaxPathLength = 260;

enum class ReadPolicy {
    FailOnError,      // a malformed line fails the read; nothing is kept
    KeepReadSections, // a malformed line ends the read; what was read stays
};

struct Line {
    std::string text;
    int number = 0; // 1-based line number in the file
};

struct Section {
    std::string name;
    int number = 0; // line number of the header
    std::vector<Line> lines;
};

// Where and why a read stopped, for messages that name the file and line.
struct ReadProblem {
    std::int32_t code = kOk;
    int line = 0;
    std::string message; // empty when the read was clean
};

// Reads all sections of an open file. FailOnError returns the code of the
// first problem and clears `sections`; KeepReadSections returns 0 and leaves
// the sections read before the problem. Either way *problem tells what
// happened, when given.
std::int32_t ReadSections(std::FILE* file, ReadPolicy policy, std::vector<Section>& sections,
                          ReadProblem* problem = nullptr);

// Opens a file the way both readers do: a path of more than 260 characters
// or a file that can be neither read nor created gives kCannotOpen; a missing
// file is created empty. `path` may use "\" or "/".
std::int32_t ReadFile(const std::string& path, ReadPolicy policy, std::vector<Section>& sections,
                      ReadProblem* problem = nullptr);

// The written form: "[name]\n", each line and "\n", one empty line between
// sections, none after the last.
std::string Format(const std::vector<Section>& sections);

// Replaces the file at `path` ("\" or "/") with `content`: kCannotWrite when
// the file cannot be written; the old file then stays as it was.
std::int32_t ReplaceFile(const std::string& path, std::string_view content);

// True when the line starts with the key (any letter case) directly followed
// by "="; the value is then everything after that "=".
bool KeyMatches(std::string_view line, std::string_view key);
std::string_view ValueOf(std::string_view line, std::string_view key);

bool EqualNoCase(std::string_view a, std::string_view b);

// A short English text for a result code, for messages.
const char* CodeText(std::int32_t code);

// Where a write can be made to fail in tests (running as root, permissions
// alone never stop a write).
enum class WriteFault { None, CreateTemporary, WriteContent, Rename };
void SetWriteFaultForTesting(WriteFault fault);

} // namespace korvant::ini

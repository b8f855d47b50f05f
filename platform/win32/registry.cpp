/*
 * Implements the Win32 registry calls on top of one UTF-8 text file, which is parsed into a tree
 * of keys and written back whole. The exported A and W calls share templates that turn names and
 * data into UTF-8. Reads then go through WithTree, which refreshes the cached tree first; changes
 * go through WithChange, which also holds a lock file across read, edit and store. Handles hold a
 * root index and a path, not a node, and are resolved again in each operation. One process-wide
 * mutex guards the cache and the set of live handles, and it is not recursive.
 */
#include "win32/registry.h"

#include "win32/textconv.h"
#include "win32/textfile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The tree of keys and values

struct Value {
    std::string name; // empty for the default value
    DWORD type = REG_NONE;
    // For REG_DWORD and REG_QWORD the raw bytes are the number in the machine's own byte order, as
    // memcpy leaves it. The inner terminators of a multi-string are kept, so the text may contain
    // zero bytes and its length must come from size().
    std::string data; // UTF-8 text without terminator for the string kinds, raw bytes otherwise
};

// Keys own their children through unique_ptr, so a Key pointer stays valid while siblings are
// inserted around it. It also makes the tree move-only. Pointers into the values vector have no
// such stability and must not be held across a push_back.
struct Key {
    std::string name;
    // Kept in order of insertion, which is the order written to the file and the order that
    // EnumValue counts in.
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys; // sorted by folded name
    std::vector<std::string> unparsed;         // malformed lines kept for writing back
};

struct RootInfo {
    const char* name;
    ULONG_PTR handle;
};

// The position in this table is the root index used in Tree::roots, OpenKeyRecord and the parser.
// The name is what a section header must start with, and the number is what a caller passes as a
// predefined handle.
constexpr RootInfo kRoots[] = {
    {"HKEY_CLASSES_ROOT", 0x80000000u},   {"HKEY_CURRENT_USER", 0x80000001u},
    {"HKEY_LOCAL_MACHINE", 0x80000002u},  {"HKEY_USERS", 0x80000003u},
    {"HKEY_CURRENT_CONFIG", 0x80000005u},
};
constexpr size_t kRootCount = std::size(kRoots);

// The roots are members, not allocated nodes, so a root exists even when the file is empty or
// missing, and looking one up with an empty path cannot fail.
struct Tree {
    Key roots[kRootCount];
    std::vector<std::string> orphanLines; // lines that belong to no valid key
};

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Folds ASCII letters only and ignores the locale, so the order of keys is the same in every
// process. Bytes of multi-byte UTF-8 characters pass unchanged, which means accented letters that
// differ in case count as different names.
char FoldChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i]))
            return false;
    return true;
}

// Must fold exactly as EqualNoCase does, or the binary search would stop beside a key it should
// find. Folding is to upper case, so "ab" sorts before "a_": 'B' is 0x42 and '_' is 0x5F. The
// unsigned comparison puts non-ASCII bytes after ASCII ones.
bool LessNoCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(FoldChar(x)) < static_cast<unsigned char>(FoldChar(y));
    });
}

// Subkeys stay sorted by folded name, so a key with many subkeys is searched,
// not scanned (a registry file of many keys would otherwise load in quadratic time).
Key* FindSubkey(Key& key, std::string_view name) {
    auto at = std::lower_bound(
        key.subkeys.begin(), key.subkeys.end(), name,
        [](const std::unique_ptr<Key>& k, std::string_view n) { return LessNoCase(k->name, n); });
    // lower_bound gives the first name not less than the wanted one, which may be a different,
    // larger name, so equality still has to be tested.
    if (at != key.subkeys.end() && EqualNoCase((*at)->name, name))
        return at->get();
    return nullptr;
}

// Returns the existing key when the name differs only in case, so the spelling that came first is
// kept. Inserting at the lower bound is what preserves the order FindSubkey searches by; appending
// at the end would break it.
Key* AddSubkey(Key& key, std::string_view name) {
    if (Key* existing = FindSubkey(key, name))
        return existing;
    auto sub = std::make_unique<Key>();
    sub->name = std::string(name);
    auto at = std::lower_bound(
        key.subkeys.begin(), key.subkeys.end(), name,
        [](const std::unique_ptr<Key>& k, std::string_view n) { return LessNoCase(k->name, n); });
    return key.subkeys.insert(at, std::move(sub))->get();
}

// A linear scan, because values are in insertion order. An empty name finds the default value. The
// pointer is good only until the values vector changes.
Value* FindValue(Key& key, std::string_view name) {
    for (auto& value : key.values)
        if (EqualNoCase(value.name, name))
            return &value;
    return nullptr;
}

using Path = std::vector<std::string>;

// Walks down from a root one path part at a time and gives null as soon as one is missing. An
// empty path yields the root itself.
Key* FindKey(Tree& tree, size_t root, const Path& path) {
    Key* key = &tree.roots[root];
    for (const auto& part : path) {
        key = FindSubkey(*key, part);
        if (!key)
            return nullptr;
    }
    return key;
}

// ---------------------------------------------------------------------------
// The file format

void AppendEscaped(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            // Remaining control characters become two hex digits: 0x1B gives hex[1] and hex[11],
            // written as \x1b. Bytes from 0x80 up are copied as they are, so UTF-8 text remains
            // readable in the file.
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void AppendHexBytes(std::string& out, std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (i)
            out += ',';
        out += hex[u >> 4];
        out += hex[u & 15];
    }
}

// Writes one line in a form that ParseValueLine reads back to the same type and data. A number
// whose data does not have its usual size has to keep its exact bytes, so it takes the generic hex
// form instead.
void AppendValue(std::string& out, const Value& value) {
    if (value.name.empty())
        out += '@';
    else
        AppendEscaped(out, value.name);
    out += '=';
    char number[32];
    switch (value.type) {
    case REG_SZ:
        AppendEscaped(out, value.data);
        break;
    case REG_EXPAND_SZ:
        out += "expand:";
        AppendEscaped(out, value.data);
        break;
    case REG_MULTI_SZ:
        out += "multi:";
        AppendEscaped(out, value.data);
        break;
    case REG_BINARY:
        out += "hex:";
        AppendHexBytes(out, value.data);
        break;
    case REG_DWORD:
        if (value.data.size() == 4) {
            DWORD v = 0;
            // Copied rather than cast, since the string's buffer need not be aligned for a number.
            // Four bytes holding the value 31 come out as dword:0000001f.
            std::memcpy(&v, value.data.data(), 4);
            std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(v));
            out += number;
            break;
        }
        // A REG_DWORD of, say, three bytes lands here. The next case tests the type again and
        // refuses it, so it falls on to the default form, which records the type number and the
        // bytes.
        [[fallthrough]];
    case REG_QWORD:
        if (value.type == REG_QWORD && value.data.size() == 8) {
            ULONGLONG v = 0;
            std::memcpy(&v, value.data.data(), 8);
            std::snprintf(number, sizeof number, "qword:%016llx",
                          static_cast<unsigned long long>(v));
            out += number;
            break;
        }
        [[fallthrough]];
    default:
        // The type number is written in hex, and ParseValueLine reads it as hex: type 11 becomes
        // hex(b):.
        std::snprintf(number, sizeof number, "hex(%x):", static_cast<unsigned>(value.type));
        out += number;
        AppendHexBytes(out, value.data);
    }
    out += '\n';
}

// Writes a key and then its subtree. Its own values and unparsed lines must come before the
// subkeys, because a section in the file runs until the next header and later lines would be read
// as belonging to a child.
void AppendKey(std::string& out, const Key& key, const std::string& path, bool header) {
    if (header) {
        out += '[';
        out += path;
        out += "]\n";
    }
    for (const auto& value : key.values)
        AppendValue(out, value);
    for (const auto& line : key.unparsed) {
        out += line;
        out += '\n';
    }
    // Subkeys get a header even when they hold nothing, since the header is the sole record that
    // an empty key exists.
    for (const auto& sub : key.subkeys)
        AppendKey(out, *sub, path + '\\' + sub->name, true);
}

std::string Serialize(const Tree& tree) {
    std::string out = "; Korvant registry. One [key] section per key, then its values.\n";
    // These go before the first header, so that on the next load they again belong to no key.
    // Placed after a section they would be taken as values of that section's key.
    for (const auto& line : tree.orphanLines) {
        out += line;
        out += '\n';
    }
    for (size_t r = 0; r < kRootCount; ++r) {
        const Key& root = tree.roots[r];
        // A root needs no header to exist, so one is written only when lines have to follow it.
        const bool header = !root.values.empty() || !root.unparsed.empty();
        AppendKey(out, root, kRoots[r].name, header);
    }
    return out;
}

// Parses a quoted string at text[pos]; pos ends after the closing quote.
std::optional<std::string> ParseQuoted(std::string_view text, size_t& pos) {
    if (pos >= text.size() || text[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= text.size())
            return std::nullopt;
        switch (text[pos]) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '0':
            // The zero byte is added as a character, so the string can hold the inner terminators
            // of a multi-string.
            out += '\0';
            break;
        case 'x': {
            // pos is at the 'x', so the two digits are at pos + 1 and pos + 2 and both must lie
            // inside the text.
            if (pos + 2 >= text.size())
                return std::nullopt;
            const std::string digits(text.substr(pos + 1, 2));
            if (digits.size() != 2 || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
                !std::isxdigit(static_cast<unsigned char>(digits[1])))
                return std::nullopt;
            out += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
            // Moves to the second digit; the loop's own increment then steps past it.
            pos += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Reads pairs of hex digits separated by single commas, with no spaces. "0a,ff" gives two bytes,
// while "0a," fails because a pair must follow the comma.
std::optional<std::string> ParseHexBytes(std::string_view text) {
    std::string out;
    // Empty text is a valid value of zero bytes, which is how AppendHexBytes writes one.
    if (text.empty())
        return out;
    size_t pos = 0;
    while (true) {
        if (pos + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[pos])) ||
            !std::isxdigit(static_cast<unsigned char>(text[pos + 1])))
            return std::nullopt;
        out +=
            static_cast<char>(std::strtoul(std::string(text.substr(pos, 2)).c_str(), nullptr, 16));
        pos += 2;
        if (pos == text.size())
            return out;
        if (text[pos] != ',')
            return std::nullopt;
        ++pos;
    }
}

// The caller's digit limit is also the overflow guard: 16 hex digits just fill 64 bits, and 8 fit
// a DWORD without loss in the cast. Signs and prefixes such as 0x are refused.
std::optional<ULONGLONG> ParseHexNumber(std::string_view text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    ULONGLONG v = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        // For "1f" v goes from 0 to 1 and then to 1 * 16 + 15 = 31. Folding first lets one formula
        // serve both letter cases.
        v = v * 16 + static_cast<ULONGLONG>(std::isdigit(static_cast<unsigned char>(c))
                                                ? c - '0'
                                                : FoldChar(c) - 'A' + 10);
    }
    return v;
}

// Parses `"name"=data` or `@=data`; returns a reason when the line is malformed.
const char* ParseValueLine(std::string_view line, Value& value) {
    size_t pos = 0;
    if (line.substr(0, 1) == "@") {
        value.name.clear();
        pos = 1;
    } else {
        auto name = ParseQuoted(line, pos);
        if (!name)
            return "expected a quoted value name or @";
        value.name = *name;
    }
    if (pos >= line.size() || line[pos] != '=')
        return "expected '=' after the value name";
    // No blanks are allowed around '=', but blanks at the end of the line are ignored. Blanks
    // inside the quotes are not affected, because the closing quote comes after them.
    std::string_view data = line.substr(pos + 1);
    while (!data.empty() && (data.back() == ' ' || data.back() == '\t'))
        data.remove_suffix(1);
    auto quoted = [&](std::string_view rest, DWORD type) -> const char* {
        size_t at = 0;
        auto text = ParseQuoted(rest, at);
        // The closing quote must be the last character, so text after it makes the line malformed
        // instead of being lost without notice.
        if (!text || at != rest.size())
            return "malformed quoted string";
        value.type = type;
        value.data = *text;
        return nullptr;
    };
    if (!data.empty() && data[0] == '"')
        return quoted(data, REG_SZ);
    if (data.starts_with("expand:"))
        return quoted(data.substr(7), REG_EXPAND_SZ);
    if (data.starts_with("multi:"))
        return quoted(data.substr(6), REG_MULTI_SZ);
    if (data.starts_with("dword:")) {
        auto v = ParseHexNumber(data.substr(6), 8);
        if (!v)
            return "malformed dword (expected up to 8 hex digits)";
        // The number may have fewer than 8 digits: dword:1f and dword:0000001f give the same four
        // bytes. They are stored in the machine's order, matching the memcpy in AppendValue.
        const DWORD d = static_cast<DWORD>(*v);
        value.type = REG_DWORD;
        value.data.assign(reinterpret_cast<const char*>(&d), 4);
        return nullptr;
    }
    if (data.starts_with("qword:")) {
        auto v = ParseHexNumber(data.substr(6), 16);
        if (!v)
            return "malformed qword (expected up to 16 hex digits)";
        const ULONGLONG q = *v;
        value.type = REG_QWORD;
        value.data.assign(reinterpret_cast<const char*>(&q), 8);
        return nullptr;
    }
    DWORD type = REG_BINARY;
    std::string_view bytes;
    if (data.starts_with("hex:")) {
        bytes = data.substr(4);
    } else if (data.starts_with("hex(")) {
        const size_t close = data.find("):");
        // With "hex(b):01,02" close is 5, so one character from position 4 is the type, 11, and
        // the bytes start at position 7. An empty type such as "hex():" is refused by
        // ParseHexNumber.
        auto t = close == std::string_view::npos ? std::nullopt
                                                 : ParseHexNumber(data.substr(4, close - 4), 8);
        if (!t)
            return "malformed hex(<type>): prefix";
        type = static_cast<DWORD>(*t);
        bytes = data.substr(close + 2);
    } else {
        return "unknown data form (expected \"text\", expand:, multi:, dword:, qword:, hex:)";
    }
    auto raw = ParseHexBytes(bytes);
    if (!raw)
        return "malformed hex bytes (expected xx,xx,...)";
    value.type = type;
    value.data = *raw;
    return nullptr;
}

std::optional<size_t> RootIndexByName(std::string_view name) {
    for (size_t r = 0; r < kRootCount; ++r)
        if (EqualNoCase(kRoots[r].name, name))
            return r;
    return std::nullopt;
}

// Returns one part more than there are backslashes, empty ones included, so that callers can
// detect doubled separators. The result has at least one part, which lets Parse use front()
// without a check.
Path SplitKeyPath(std::string_view text) {
    Path parts;
    while (true) {
        const size_t end = text.find('\\');
        parts.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

// Keys nest at most this deep, as on Windows; a deeper header in the file is
// reported and kept as an unparsed line.
constexpr size_t kMaxKeyDepth = 512;

// Headers are written without escapes, so a line break in a name would split the header in two.
// Parse and AppendSubkey both apply this test, which keeps such names out of the tree from either
// side.
bool ValidKeyName(std::string_view name) {
    if (name.empty())
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

void Report(const std::string& file, size_t line, const char* what) {
    std::fprintf(stderr, "korvant registry: %s:%zu: %s; line ignored\n", file.c_str(), line, what);
}

// Builds a tree from the whole file and does not give up on bad lines: they are reported and kept
// so that the next store writes them back. Sections that name the same key twice are merged, since
// AddSubkey returns the key already there.
Tree Parse(std::string_view content, const std::string& file) {
    Tree tree;
    Key* current = nullptr;
    bool inBadSection = false;
    size_t number = 0;
    for (std::string_view line : korvant::SplitLines(content)) {
        // Counted before any line is skipped, so that reported numbers match the file, starting at
        // 1.
        ++number;
        const size_t first = line.find_first_not_of(" \t");
        // Blank lines and comment lines leave nothing in the tree, so they are absent from the
        // file after the next store.
        if (first == std::string_view::npos || line[first] == ';' || line[first] == '#')
            continue;
        if (line[first] == '[') {
            std::string_view header = line.substr(first + 1);
            while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
                header.remove_suffix(1);
            // Cleared before the header is checked. If it proves bad, the lines below it must not
            // be added to the previous section's key.
            current = nullptr;
            inBadSection = true;
            // Only the last character is tested, so a key name may itself contain a closing
            // bracket.
            if (header.empty() || header.back() != ']') {
                Report(file, number, "key header without closing ']'");
                tree.orphanLines.emplace_back(line);
                continue;
            }
            header.remove_suffix(1);
            Path parts = SplitKeyPath(header);
            auto root = RootIndexByName(parts.front());
            if (!root) {
                Report(file, number, "key header does not start with a known root key");
                tree.orphanLines.emplace_back(line);
                continue;
            }
            // Drops the root's name, leaving the path below it. A header naming just a root leaves
            // no parts, and the section then belongs to the root key itself.
            parts.erase(parts.begin());
            if (parts.size() > kMaxKeyDepth) {
                Report(file, number, "key header nests deeper than 512 keys");
                tree.orphanLines.emplace_back(line);
                continue;
            }
            // Checked in full before the first AddSubkey, so a bad header does not leave half of
            // its path behind in the tree.
            if (!std::all_of(parts.begin(), parts.end(), ValidKeyName)) {
                Report(file, number, "key header has an empty or invalid key name");
                tree.orphanLines.emplace_back(line);
                continue;
            }
            current = &tree.roots[*root];
            for (const auto& part : parts)
                current = AddSubkey(*current, part);
            inBadSection = false;
            continue;
        }
        if (!current) {
            // Lines below a header that was already reported are kept silently.
            if (!inBadSection)
                Report(file, number, "value outside any [key] section");
            tree.orphanLines.emplace_back(line);
            continue;
        }
        Value value;
        // Leading blanks are skipped for parsing, but the line is kept whole when it is malformed.
        if (const char* reason = ParseValueLine(line.substr(first), value)) {
            Report(file, number, reason);
            current->unparsed.emplace_back(line);
            continue;
        }
        // With a repeated name the later line wins, including its spelling of the name, but it
        // keeps the earlier position in the enumeration order.
        if (Value* existing = FindValue(*current, value.name))
            *existing = std::move(value);
        else
            current->values.push_back(std::move(value));
    }
    return tree;
}

// ---------------------------------------------------------------------------
// The file and its lock

std::string RegistryPath() {
    if (const char* path = std::getenv("KORVANT_REGISTRY"); path && *path)
        return path;
    std::string home;
    if (const char* fromEnvironment = std::getenv("HOME"); fromEnvironment && *fromEnvironment)
        home = fromEnvironment;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        home = user->pw_dir; // never a shared directory, where anyone could plant a registry
    return home + "/.config/korvant/registry";
}

enum class ReadResult { ok, missing, failed };

// A missing file is told apart from a failed read because Refresh treats the first as an empty
// registry. Confusing the two would let a later store replace a file that merely could not be
// read.
ReadResult ReadWhole(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::failed;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadResult::ok;
}

// write may accept just part of the data, so the loop goes on with the rest until nothing is left.
// An interrupted call is repeated, and a result of zero counts as failure so the loop cannot spin.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void EnsureParentDirectory(const std::string& path) {
    // A failure is not reported here, as opening the lock file in that directory then fails and is
    // reported there.
    std::error_code ignored;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
}

// The parsed registry of one file, reused while the file's content is the same.
struct Cache {
    std::string path;
    std::string content;
    bool loaded = false;
    Tree tree;
};

std::mutex& StateMutex() {
    static std::mutex mutex;
    return mutex;
}

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// Brings the cache up to date with the file; the caller holds StateMutex.
LONG Refresh(Cache& cache) {
    const std::string path = RegistryPath();
    std::string content;
    // The file is read at each operation and compared by content, not by time stamp, so a change
    // by another process is seen even when it comes within the same clock tick. Only the parsing
    // is saved.
    const ReadResult result = ReadWhole(path, content);
    if (result == ReadResult::failed) {
        std::fprintf(stderr, "korvant registry: cannot read %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return ERROR_CANTREAD;
    }
    // The path is compared too, since the environment may point to another file than last time. A
    // missing file has empty content here and parses to an empty tree.
    if (cache.loaded && cache.path == path && cache.content == content)
        return ERROR_SUCCESS;
    cache.tree = Parse(content, path);
    cache.path = path;
    cache.content = std::move(content);
    cache.loaded = true;
    return ERROR_SUCCESS;
}

// Holds the registry's lock file for one read-modify-write.
class FileLock {
public:
    explicit FileLock(const std::string& registryPath) {
        EnsureParentDirectory(registryPath);
        // A separate file is locked because Store replaces the registry by renaming. A lock on the
        // registry file itself would stay with the old file, and a second process opening the new
        // one would not be stopped. The lock file is left in place.
        const std::string lockPath = registryPath + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            std::fprintf(stderr, "korvant registry: cannot open lock file %s: %s\n",
                         lockPath.c_str(), std::strerror(errno));
            return;
        }
        // A signal can interrupt the wait, in which case the lock is simply requested again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "korvant registry: cannot lock %s: %s\n", lockPath.c_str(),
                         std::strerror(errno));
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing the descriptor releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Writes the tree to a temporary file beside the registry and renames it over
// the registry, so readers see either the old or the new file, never a part.
LONG Store(Cache& cache) {
    std::string content = Serialize(cache.tree);
    // In the same directory, because a rename is atomic only within one file system. The process
    // id separates processes, and the mutex separates threads.
    const std::string temp = cache.path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "korvant registry: cannot write %s: %s\n", temp.c_str(),
                     std::strerror(errno));
        return ERROR_CANTWRITE;
    }
    // The data is forced to disk before the rename. Otherwise a crash could leave the new name
    // pointing to a file whose content was not yet written.
    const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
    // Saved at once, since close may overwrite errno. If writing succeeded and the rename failed,
    // the current errno is the right one to report instead.
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), cache.path.c_str()) != 0) {
        std::fprintf(stderr, "korvant registry: cannot write %s: %s\n", cache.path.c_str(),
                     std::strerror(written ? errno : savedErrno));
        ::unlink(temp.c_str());
        cache.loaded = false; // the tree holds a change the file does not
        return ERROR_CANTWRITE;
    }
    // Records what is now in the file, so the next Refresh finds equal content and keeps the tree
    // without parsing it again.
    cache.content = std::move(content);
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Handles

struct OpenKeyRecord {
    size_t root;
    Path path;
    REGSAM access;
};

} // namespace

struct KorvantRegKey {
    OpenKeyRecord record;
};

namespace {

// The handles given out and not yet closed. Reading or changing the set requires StateMutex.
std::set<KorvantRegKey*>& LiveHandles() {
    static std::set<KorvantRegKey*> handles;
    return handles;
}

// Predefined handles are plain numbers, not pointers, and must be recognised here before anything
// dereferences a handle. It reads constant data only and needs no lock.
std::optional<size_t> PredefinedRoot(HKEY key) {
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    for (size_t r = 0; r < kRootCount; ++r)
        if (kRoots[r].handle == value)
            return r;
    return std::nullopt;
}

// Resolves a handle; the caller holds StateMutex.
LONG Resolve(HKEY key, OpenKeyRecord& out) {
    if (auto root = PredefinedRoot(key)) {
        out = OpenKeyRecord{*root, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    // Membership is tested by address before the handle is dereferenced, so a handle already
    // closed gives an error instead of a read of freed memory.
    if (!key || !LiveHandles().count(key))
        return ERROR_INVALID_HANDLE;
    out = key->record;
    return ERROR_SUCCESS;
}

// Every wanted bit must be granted, not just one of them. MAXIMUM_ALLOWED is not reduced to
// particular rights when a key is opened; it stays in the record and passes this test for whatever
// is wanted.
bool Allows(REGSAM granted, REGSAM wanted) {
    return (granted & MAXIMUM_ALLOWED) || (granted & wanted) == wanted;
}

// Splits a subkey argument below a key; empty components are rejected, a
// trailing backslash is allowed (the system's key texts end with one).
LONG AppendSubkey(Path& path, std::string_view subKey) {
    if (subKey.empty())
        return ERROR_SUCCESS;
    if (subKey.front() == '\\')
        return ERROR_BAD_PATHNAME;
    // Exactly one is removed: `a\` means `a`, while a second one leaves an empty part and is
    // refused below. The text cannot become empty here, because a lone backslash was turned away
    // as a leading one.
    if (subKey.back() == '\\')
        subKey.remove_suffix(1);
    for (auto& part : SplitKeyPath(subKey)) {
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        if (!ValidKeyName(part))
            return ERROR_INVALID_PARAMETER;
        path.push_back(std::move(part));
    }
    return ERROR_SUCCESS;
}

// The caller holds StateMutex and passes a path that exists. The handle lives until RegCloseKey
// deletes it.
HKEY NewHandle(size_t root, Path path, REGSAM access) {
    auto* handle = new KorvantRegKey{OpenKeyRecord{root, std::move(path), access}};
    LiveHandles().insert(handle);
    return handle;
}

// Runs a read-only operation on the current content of the file.
template <typename F> LONG WithTree(F&& body) {
    std::lock_guard guard(StateMutex());
    Cache& cache = TheCache();
    if (LONG rc = Refresh(cache); rc != ERROR_SUCCESS)
        return rc;
    return body(cache.tree);
}

// Runs a change under the file lock on freshly read content and stores the
// result when the body reports that it changed something.
template <typename F> LONG WithChange(F&& body) {
    std::lock_guard guard(StateMutex());
    Cache& cache = TheCache();
    // Taken after the mutex and, being destroyed in reverse order, released before it. It has to
    // come before Refresh, so that the content read is still current when the result is stored.
    FileLock lock(RegistryPath());
    if (!lock.Held())
        return ERROR_CANTWRITE;
    if (LONG rc = Refresh(cache); rc != ERROR_SUCCESS)
        return rc;
    bool changed = false;
    const LONG rc = body(cache.tree, changed);
    // Without a change the file is not touched. A body that leaves changed false must also have
    // left the tree as it was, because the cache goes on serving that tree as the file's content.
    if (!changed)
        return rc;
    const LONG stored = Store(cache);
    // A failed write outranks the body's own result, so a caller is not told of success for a
    // change that did not reach the file.
    return stored != ERROR_SUCCESS ? stored : rc;
}

// ---------------------------------------------------------------------------
// The operations, on UTF-8 names

using OptionalText = std::optional<std::string>;

// Keeps a null pointer distinct from an empty string. Most callers turn null into "", but
// DeleteKey treats the two differently.
template <typename C> OptionalText Utf8Of(const C* text) {
    if (!text)
        return std::nullopt;
    return korvant::ToUtf8(std::basic_string_view<C>(text));
}

LONG OpenKey(HKEY key, const OptionalText& subKey, REGSAM access, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return WithTree([&](Tree& tree) -> LONG {
        OpenKeyRecord base;
        if (LONG rc = Resolve(key, base); rc != ERROR_SUCCESS)
            return rc;
        Path path = base.path;
        if (LONG rc = AppendSubkey(path, subKey.value_or("")); rc != ERROR_SUCCESS)
            return rc;
        // When the path is missing, a second lookup tells why: either the handle's own key is
        // gone, or it exists and only the subkey does not. A root has an empty path and cannot be
        // deleted.
        if (!FindKey(tree, base.root, path))
            return base.path.empty() || FindKey(tree, base.root, base.path) ? ERROR_FILE_NOT_FOUND
                                                                            : ERROR_KEY_DELETED;
        *result = NewHandle(base.root, std::move(path), access);
        return ERROR_SUCCESS;
    });
}

// Opens a key, creating whichever parts of the path are missing. It runs as a change even when the
// key exists, because the lookup and the creation must happen under one file lock.
LONG CreateKey(HKEY key, const OptionalText& subKey, REGSAM access, PHKEY result,
               LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return WithChange([&](Tree& tree, bool& changed) -> LONG {
        OpenKeyRecord base;
        if (LONG rc = Resolve(key, base); rc != ERROR_SUCCESS)
            return rc;
        // The handle's own key is not created again: if it has been deleted the call fails, even
        // though its path is known.
        Key* at = FindKey(tree, base.root, base.path);
        if (!at)
            return ERROR_KEY_DELETED;
        Path relative;
        if (LONG rc = AppendSubkey(relative, subKey.value_or("")); rc != ERROR_SUCCESS)
            return rc;
        bool created = false;
        for (const auto& part : relative) {
            Key* next = FindSubkey(*at, part);
            if (!next) {
                // The right to create is needed only once a part is found missing, so an existing
                // key can be opened without it. Checking before the first insertion also means
                // that a refusal leaves the tree unchanged.
                if (!created && !Allows(base.access, KEY_CREATE_SUB_KEY))
                    return ERROR_ACCESS_DENIED;
                next = AddSubkey(*at, part);
                created = true;
            }
            at = next;
        }
        changed = created;
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        Path path = base.path;
        path.insert(path.end(), relative.begin(), relative.end());
        *result = NewHandle(base.root, std::move(path), access);
        return ERROR_SUCCESS;
    });
}

// Finds the key of a handle for an operation that needs `wanted` access.
LONG KeyOf(Tree& tree, HKEY key, REGSAM wanted, Key*& out) {
    OpenKeyRecord record;
    if (LONG rc = Resolve(key, record); rc != ERROR_SUCCESS)
        return rc;
    if (!Allows(record.access, wanted))
        return ERROR_ACCESS_DENIED;
    out = FindKey(tree, record.root, record.path);
    return out ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG QueryValue(HKEY key, const std::string& name, DWORD& type, std::string& data) {
    return WithTree([&](Tree& tree) -> LONG {
        Key* at = nullptr;
        if (LONG rc = KeyOf(tree, key, KEY_QUERY_VALUE, at); rc != ERROR_SUCCESS)
            return rc;
        const Value* value = FindValue(*at, name);
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        type = value->type;
        data = value->data;
        return ERROR_SUCCESS;
    });
}

LONG SetValue(HKEY key, const std::string& name, DWORD type, std::string data) {
    return WithChange([&](Tree& tree, bool& changed) -> LONG {
        Key* at = nullptr;
        if (LONG rc = KeyOf(tree, key, KEY_SET_VALUE, at); rc != ERROR_SUCCESS)
            return rc;
        Value* value = FindValue(*at, name);
        // Setting what is already there leaves changed false and so avoids rewriting the file.
        if (value && value->type == type && value->data == data)
            return ERROR_SUCCESS;
        if (!value) {
            at->values.push_back(Value{name, type, {}});
            // Taken after the push_back, which may have moved the whole vector. When the value
            // existed already, its name keeps the earlier spelling.
            value = &at->values.back();
        }
        value->type = type;
        value->data = std::move(data);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG DeleteValue(HKEY key, const std::string& name) {
    return WithChange([&](Tree& tree, bool& changed) -> LONG {
        Key* at = nullptr;
        if (LONG rc = KeyOf(tree, key, KEY_SET_VALUE, at); rc != ERROR_SUCCESS)
            return rc;
        auto it = std::find_if(at->values.begin(), at->values.end(),
                               [&](const Value& v) { return EqualNoCase(v.name, name); });
        if (it == at->values.end())
            return ERROR_FILE_NOT_FOUND;
        at->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

// Without wholeTree a key that has subkeys is refused. With it the subtree goes too, since the
// parent's unique_ptr owns it. Handles open on deleted keys stay valid as handles but report
// ERROR_KEY_DELETED when used.
LONG DeleteKey(HKEY key, const OptionalText& subKey, bool wholeTree) {
    return WithChange([&](Tree& tree, bool& changed) -> LONG {
        OpenKeyRecord base;
        if (LONG rc = Resolve(key, base); rc != ERROR_SUCCESS)
            return rc;
        if (!FindKey(tree, base.root, base.path))
            return ERROR_KEY_DELETED;
        if (wholeTree && !subKey) {
            // A null subkey empties the key but keeps it.
            Key* at = FindKey(tree, base.root, base.path);
            // Worked out before clearing, so emptying a key that has neither values nor subkeys
            // does not write the file.
            changed = !at->values.empty() || !at->subkeys.empty();
            at->values.clear();
            at->subkeys.clear();
            return ERROR_SUCCESS;
        }
        Path path = base.path;
        // An empty, non-null subkey names the handle's own key, which is then deleted rather than
        // just emptied.
        if (LONG rc = AppendSubkey(path, subKey.value_or("")); rc != ERROR_SUCCESS)
            return rc;
        if (path.empty())
            return ERROR_ACCESS_DENIED; // a root key cannot be deleted
        Key* target = FindKey(tree, base.root, path);
        if (!target)
            return ERROR_FILE_NOT_FOUND;
        if (!wholeTree && !target->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        // The path is not empty here, so it has a last part to drop. The parent must exist,
        // because the target was just found below it.
        Path parentPath(path.begin(), path.end() - 1);
        Key* parent = FindKey(tree, base.root, parentPath);
        // Compares addresses, so exactly the node found is removed. This frees the target and its
        // subtree, and target must not be used afterwards; the remaining siblings keep their
        // order.
        std::erase_if(parent->subkeys,
                      [&](const std::unique_ptr<Key>& k) { return k.get() == target; });
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG EnumKey(HKEY key, DWORD index, std::string& name) {
    return WithTree([&](Tree& tree) -> LONG {
        Key* at = nullptr;
        if (LONG rc = KeyOf(tree, key, KEY_ENUMERATE_SUB_KEYS, at); rc != ERROR_SUCCESS)
            return rc;
        // Indexes follow the sorted order at the time of the call. Deleting the key at index 0
        // moves the next one to index 0, so a caller that deletes while counting upwards skips
        // keys.
        if (index >= at->subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        name = at->subkeys[index]->name;
        return ERROR_SUCCESS;
    });
}

LONG EnumValue(HKEY key, DWORD index, Value& out) {
    return WithTree([&](Tree& tree) -> LONG {
        Key* at = nullptr;
        if (LONG rc = KeyOf(tree, key, KEY_QUERY_VALUE, at); rc != ERROR_SUCCESS)
            return rc;
        if (index >= at->values.size())
            return ERROR_NO_MORE_ITEMS;
        out = at->values[index];
        return ERROR_SUCCESS;
    });
}

// ---------------------------------------------------------------------------
// Character-type glue between the A and W calls and the operations

template <typename C> size_t CharCount(const std::string& utf8) {
    if constexpr (sizeof(C) == 1)
        return utf8.size();
    else
        return korvant::ToWide(utf8).size();
}

// Data as the caller sees it: strings in the caller's character type with
// their terminators, everything else raw.
template <typename C> std::string ExternalData(DWORD type, const std::string& data) {
    if (!IsStringType(type))
        return data;
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 1)
        text = data;
    else
        text = korvant::ToWide(data);
    // Stored text has no terminator, so it is added here and counts in the size. In char form "ab"
    // becomes 3 bytes, and a multi-string of a and b becomes a, 0, b, 0, 0, which is 5 bytes.
    text.push_back(C(0));
    if (type == REG_MULTI_SZ)
        text.push_back(C(0));
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(C));
}

// Data as it is stored: strings as UTF-8 without terminators (a single string
// ends at its first terminator; a multi-string keeps its inner ones).
template <typename C> std::string InternalData(DWORD type, const BYTE* data, DWORD size) {
    if (!data)
        return {};
    if (!IsStringType(type))
        return std::string(reinterpret_cast<const char*>(data), size);
    // The size is in bytes, and a trailing part of a character is dropped by the division. The
    // bytes are copied because the caller's buffer need not be aligned for C.
    std::basic_string<C> text(size / sizeof(C), C(0));
    std::memcpy(text.data(), data, text.size() * sizeof(C));
    // Trailing terminators are removed however many there are, so a, 0, b, 0, 0 is stored as a, 0,
    // b. For the other kinds "ab", 0, "cd" is stored as "ab", and text without a terminator is
    // taken whole.
    if (type == REG_MULTI_SZ) {
        while (!text.empty() && text.back() == C(0))
            text.pop_back();
    } else if (auto end = text.find(C(0)); end != std::basic_string<C>::npos) {
        text.resize(end);
    }
    if constexpr (sizeof(C) == 1)
        return text;
    else
        return korvant::ToUtf8(text);
}

// The ERROR_MORE_DATA protocol of every call that returns value data.
LONG CopyData(const std::string& bytes, LPBYTE data, LPDWORD size) {
    if (!size)
        return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(bytes.size());
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data)
        std::memcpy(data, bytes.data(), bytes.size());
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name into a buffer of *count characters; on success *count is the
// length without the terminator.
template <typename C> LONG CopyName(const std::string& utf8, C* buffer, LPDWORD count) {
    if (!buffer || !count)
        return ERROR_INVALID_PARAMETER;
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 1)
        text = utf8;
    else
        text = korvant::ToWide(utf8);
    // Room for the terminator is required though it is not counted in the result: "abc" needs
    // *count of at least 4 and sets it to 3. When the buffer is too short *count stays as it was,
    // unlike in CopyData.
    if (text.size() + 1 > *count)
        return ERROR_MORE_DATA;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = C(0);
    *count = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

template <typename C>
LONG QueryValueEx(HKEY key, const C* name, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    DWORD storedType = REG_NONE;
    std::string stored;
    // A null name means the default value, which is stored under the empty name. Each call reads
    // the file anew, so a size asked for earlier may no longer be enough when the data is fetched.
    if (LONG rc = QueryValue(key, Utf8Of(name).value_or(""), storedType, stored);
        rc != ERROR_SUCCESS)
        return rc;
    // Set before the data is copied, so the caller learns the type even when the answer is
    // ERROR_MORE_DATA.
    if (type)
        *type = storedType;
    return CopyData(ExternalData<C>(storedType, stored), data, size);
}

template <typename C>
LONG SetValueEx(HKEY key, const C* name, DWORD type, const BYTE* data, DWORD size) {
    // Null data with size 0 is accepted and stores an empty value.
    if (!data && size)
        return ERROR_NOACCESS;
    return SetValue(key, Utf8Of(name).value_or(""), type, InternalData<C>(type, data, size));
}

// Opens the subkey for a moment, reads its default value and closes it. Each of these steps takes
// StateMutex by itself, so this must be called without it.
template <typename C> LONG QueryDefault(HKEY key, const C* subKey, C* data, PLONG size) {
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    HKEY sub = nullptr;
    if (LONG rc = OpenKey(key, Utf8Of(subKey), KEY_QUERY_VALUE, &sub); rc != ERROR_SUCCESS)
        return rc;
    DWORD type = REG_NONE;
    std::string stored;
    LONG rc = QueryValue(sub, "", type, stored);
    // Closed before the result is examined, so that the early returns below do not leak the
    // handle.
    RegCloseKey(sub);
    // The old call reports a key without default value as an empty string.
    if (rc == ERROR_FILE_NOT_FOUND)
        type = REG_SZ, stored.clear(), rc = ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!size)
        return ERROR_SUCCESS;
    // The size is signed in this old interface. A negative one counts as 0, since converting it
    // directly would look like a huge buffer.
    DWORD bytes = static_cast<DWORD>(std::max<LONG>(*size, 0));
    rc = CopyData(ExternalData<C>(type, stored), reinterpret_cast<LPBYTE>(data), &bytes);
    *size = static_cast<LONG>(bytes);
    return rc;
}

template <typename C> LONG SetDefault(HKEY key, const C* subKey, DWORD type, const C* data) {
    if (type != REG_SZ)
        return ERROR_INVALID_PARAMETER;
    HKEY sub = nullptr;
    // Creates the subkey if it is missing. Creating it and setting the value are two separate
    // changes, so if the second fails a newly created key remains.
    if (LONG rc = CreateKey(key, Utf8Of(subKey), KEY_SET_VALUE, &sub, nullptr); rc != ERROR_SUCCESS)
        return rc;
    const LONG rc = SetValue(sub, "", REG_SZ, Utf8Of(data).value_or(""));
    RegCloseKey(sub);
    return rc;
}

template <typename C>
LONG EnumKeyEx(HKEY key, DWORD index, C* name, LPDWORD count, C* className, LPDWORD classCount,
               PFILETIME lastWrite) {
    std::string found;
    if (LONG rc = EnumKey(key, index, found); rc != ERROR_SUCCESS)
        return rc;
    // The tree records no class names, so an empty one is returned. The room in the buffer has to
    // be checked before the next step sets the count to 0.
    if (className && classCount && *classCount > 0)
        className[0] = C(0);
    if (classCount)
        *classCount = 0;
    // Times of change are not recorded, and zero is reported for them.
    if (lastWrite)
        *lastWrite = FILETIME{0, 0};
    return CopyName(found, name, count);
}

template <typename C>
LONG EnumValueImpl(HKEY key, DWORD index, C* name, LPDWORD nameCount, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    Value value;
    if (LONG rc = EnumValue(key, index, value); rc != ERROR_SUCCESS)
        return rc;
    // The name comes first: if its buffer is too short, the type, data and size are left alone.
    // ERROR_MORE_DATA can therefore come from either buffer.
    if (LONG rc = CopyName(value.name, name, nameCount); rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = value.type;
    return CopyData(ExternalData<C>(value.type, value.data), data, size);
}

template <typename C>
LONG QueryInfoKey(HKEY key, C* className, LPDWORD classCount, LPDWORD subKeys,
                  LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                  LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securitySize,
                  PFILETIME lastWrite) {
    // Gathers all the figures within one body, so they describe the same state of the key. The
    // name lengths are in characters without terminator, so a buffer for CopyName needs one more.
    return WithTree([&](Tree& tree) -> LONG {
        Key* at = nullptr;
        if (LONG rc = KeyOf(tree, key, KEY_QUERY_VALUE, at); rc != ERROR_SUCCESS)
            return rc;
        if (className && classCount && *classCount > 0)
            className[0] = C(0);
        if (classCount)
            *classCount = 0;
        if (subKeys)
            *subKeys = static_cast<DWORD>(at->subkeys.size());
        if (maxSubKeyLength) {
            size_t longest = 0;
            for (const auto& sub : at->subkeys)
                longest = std::max(longest, CharCount<C>(sub->name));
            *maxSubKeyLength = static_cast<DWORD>(longest);
        }
        if (maxClassLength)
            *maxClassLength = 0;
        if (values)
            *values = static_cast<DWORD>(at->values.size());
        if (maxValueNameLength) {
            size_t longest = 0;
            for (const auto& value : at->values)
                longest = std::max(longest, CharCount<C>(value.name));
            *maxValueNameLength = static_cast<DWORD>(longest);
        }
        if (maxValueLength) {
            size_t longest = 0;
            // Measured on the converted data, in bytes and including terminators, so a buffer of
            // this size fits what QueryValueEx returns for the same character type.
            for (const auto& value : at->values)
                longest = std::max(longest, ExternalData<C>(value.type, value.data).size());
            *maxValueLength = static_cast<DWORD>(longest);
        }
        if (securitySize)
            *securitySize = 0;
        if (lastWrite)
            *lastWrite = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

// Only the local machine is served, named by a null or empty string. The result is a real handle
// on the root with full access, to be closed with RegCloseKey.
template <typename C> LONG ConnectRegistry(const C* machine, HKEY key, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (machine && machine[0])
        return ERROR_BAD_NETPATH;
    auto root = PredefinedRoot(key);
    if (!root)
        return ERROR_INVALID_HANDLE;
    // NewHandle changes the shared set of handles. The registry file itself is not read here.
    std::lock_guard guard(StateMutex());
    *result = NewHandle(*root, {}, KEY_ALL_ACCESS);
    return ERROR_SUCCESS;
}

} // namespace

extern "C" {

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenKey(hKey, Utf8Of(lpSubKey), samDesired, phkResult);
}
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenKey(hKey, Utf8Of(lpSubKey), samDesired, phkResult);
}
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    // This older call has no access argument, so the handle is given MAXIMUM_ALLOWED, which Allows
    // accepts for any right.
    return OpenKey(hKey, Utf8Of(lpSubKey), MAXIMUM_ALLOWED, phkResult);
}
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return OpenKey(hKey, Utf8Of(lpSubKey), MAXIMUM_ALLOWED, phkResult);
}
// The class, the options and the security attributes are accepted but have no effect; the key is
// stored in the file like any other.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired,
                     const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return CreateKey(hKey, Utf8Of(lpSubKey), samDesired, phkResult, lpdwDisposition);
}
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                     const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
    return CreateKey(hKey, Utf8Of(lpSubKey), samDesired, phkResult, lpdwDisposition);
}
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    return CreateKey(hKey, Utf8Of(lpSubKey), MAXIMUM_ALLOWED, phkResult, nullptr);
}
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return CreateKey(hKey, Utf8Of(lpSubKey), MAXIMUM_ALLOWED, phkResult, nullptr);
}
LONG RegConnectRegistryA(LPCSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
    return ConnectRegistry(lpMachineName, hKey, phkResult);
}
LONG RegConnectRegistryW(LPCWSTR lpMachineName, HKEY hKey, PHKEY phkResult) {
    return ConnectRegistry(lpMachineName, hKey, phkResult);
}

LONG RegCloseKey(HKEY hKey) {
    // Predefined handles are not in the set and own no memory, so closing one does nothing and it
    // stays usable.
    if (PredefinedRoot(hKey))
        return ERROR_SUCCESS;
    std::lock_guard guard(StateMutex());
    // Removing it from the set first means a second close of the same handle finds nothing and
    // reports an error instead of deleting twice. The key in the file plays no part, so a handle
    // to a deleted key can still be closed.
    if (!hKey || LiveHandles().erase(hKey) == 0)
        return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY hKey) {
    std::lock_guard guard(StateMutex());
    OpenKeyRecord record;
    return Resolve(hKey, record); // every change is already on disk
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return QueryValueEx(hKey, lpValueName, lpType, lpData, lpcbData);
}
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    return QueryValueEx(hKey, lpValueName, lpType, lpData, lpcbData);
}
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    return SetValueEx(hKey, lpValueName, dwType, lpData, cbData);
}
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    return SetValueEx(hKey, lpValueName, dwType, lpData, cbData);
}
LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData) {
    return QueryDefault(hKey, lpSubKey, lpData, lpcbData);
}
LONG RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
    return QueryDefault(hKey, lpSubKey, lpData, lpcbData);
}
// The length argument is ignored; the text is taken up to its terminator. A null text stores an
// empty string.
LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD) {
    return SetDefault(hKey, lpSubKey, dwType, lpData);
}
LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
    return SetDefault(hKey, lpSubKey, dwType, lpData);
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    // Refused here because DeleteKey would treat null like an empty subkey and delete the key of
    // the handle itself.
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKey(hKey, Utf8Of(lpSubKey), false);
}
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKey(hKey, Utf8Of(lpSubKey), false);
}
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
    // Null is passed on deliberately: it empties the key, whereas an empty string deletes it.
    return DeleteKey(hKey, Utf8Of(lpSubKey), true);
}
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
    return DeleteKey(hKey, Utf8Of(lpSubKey), true);
}
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    return DeleteValue(hKey, Utf8Of(lpValueName).value_or(""));
}
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    return DeleteValue(hKey, Utf8Of(lpValueName).value_or(""));
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return EnumKeyEx(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime);
}
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return EnumKeyEx(hKey, dwIndex, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime);
}
LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    // The character type is given explicitly, since the compiler cannot deduce C from the null
    // class name. cchName is this function's own copy, so the resulting length does not reach the
    // caller.
    return EnumKeyEx<char>(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr);
}
LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
    return EnumKeyEx<wchar_t>(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr);
}
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValueImpl(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return EnumValueImpl(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return QueryInfoKey(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                        lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                        lpftLastWriteTime);
}
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    return QueryInfoKey(hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                        lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor,
                        lpftLastWriteTime);
}

} // extern "C"

namespace korvant {

std::string RegistryFilePath() {
    return RegistryPath();
}

// Returns the text in the file's own format. A null key gives the whole registry; otherwise the
// key and its subtree are written. The code of a failed lookup or read is not passed on, and the
// result is then an empty string.
std::string DumpRegistry(HKEY key, const char* subKey) {
    std::string out;
    WithTree([&](Tree& tree) -> LONG {
        if (!key) {
            out = Serialize(tree);
            return ERROR_SUCCESS;
        }
        OpenKeyRecord base;
        if (LONG rc = Resolve(key, base); rc != ERROR_SUCCESS)
            return rc;
        Path path = base.path;
        if (LONG rc = AppendSubkey(path, TextOf(subKey)); rc != ERROR_SUCCESS)
            return rc;
        // Tested first so that the walk below, which repeats the same lookups to collect names,
        // cannot meet a missing part.
        if (!FindKey(tree, base.root, path))
            return ERROR_FILE_NOT_FOUND;
        // The header shows the names as stored, whatever case the caller used.
        Key* at = &tree.roots[base.root];
        std::string name = kRoots[base.root].name;
        for (const auto& part : path) {
            at = FindSubkey(*at, part);
            name += '\\' + at->name;
        }
        // The header is forced, so a key without values still shows up, even when it is a root.
        AppendKey(out, *at, name, true);
        return ERROR_SUCCESS;
    });
    return out;
}

} // namespace korvant

// Test helper: callbacks that write every record they receive as one line of
// text, so a test can compare what a parse reported with what it expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbcparser.h"
#include "dbcscanner.h"
#include "netlex.h"

namespace netlex_test {

// Callbacks to register, by bit.
enum : std::uint32_t {
    kError = 1u << 0,
    kProgress = 1u << 1,
    kVersion = 1u << 2,
    kNs = 1u << 3,
    kBs = 1u << 4,
    kBu = 1u << 5,
    kBo = 1u << 6,
    kSg = 1u << 7,
    kEv = 1u << 8,
    kEnvVarData = 1u << 9,
    kCm = 1u << 10,
    kBa = 1u << 11,
    kBaDef = 1u << 12,
    kBaDefDef = 1u << 13,
    kCat = 1u << 14,
    kCatDef = 1u << 15,
    kVal = 1u << 16,
    kValTable = 1u << 17,
    kFilter = 1u << 18,
    kSigValType = 1u << 19,
    kSigGroup = 1u << 20,
    kAll = (1u << 21) - 1,
};

struct Recorded {
    std::vector<std::string> events;
    // Answer 0 from the n-th callback call (1-based); 0 never stops.
    int stop_at_call = 0;
    int calls = 0;
};

// The one recorder the callbacks write to.
Recorded& recorded();

DBCCallbackTable MakeTable(std::uint32_t mask);
// Registers the table through the SetCallbacks export.
void Register(std::uint32_t mask);

// Keeps diagnostics and echoed characters for inspection.
class CapturedOutput : public netlex::ScannerOutput {
public:
    void Diagnostic(std::int64_t line, std::string_view text) override;
    void Echo(char c) override { echoed.push_back(c); }
    std::vector<std::string> diagnostics;
    std::string echoed;
};

struct ParseResult {
    std::int32_t result;
    std::vector<std::string> events;
    std::vector<std::string> diagnostics;
    std::string echoed;
};

// Parses `text` from memory with the given callbacks, the way Netlex parses
// a file (line count first, then the parse), through the read window.
ParseResult ParseText(std::string_view text, std::uint32_t mask = kAll,
                      std::size_t window = netlex::Scanner::kDefaultWindow, int stop_at_call = 0,
                      netlex::Shortcuts shortcuts = netlex::Shortcuts::On);
// The same, scanned in place as Netlex does with a file that fits in memory.
ParseResult ParseInPlace(std::string_view text, std::uint32_t mask = kAll, int stop_at_call = 0,
                         netlex::Shortcuts shortcuts = netlex::Shortcuts::On);

inline bool operator==(const ParseResult& a, const ParseResult& b) {
    return a.result == b.result && a.events == b.events && a.diagnostics == b.diagnostics &&
           a.echoed == b.echoed;
}

// A temporary folder of its own for one test, removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string Write(const std::string& name, std::string_view content) const;

private:
    std::string path_;
};

} // namespace netlex_test

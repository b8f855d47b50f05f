// The DBC grammar: recognises the statements of a DBC file line by line and
// hands each one as a flat record to its callback.
//
// Every line is an optional statement and a line end. A line that starts a
// statement and then does not fit reports that statement's error; a line that
// cannot start one (a keyword the grammar does not know, a missing final line
// end) reports the unknown-keyword warning. Either way the rest of the line
// is skipped and the parse goes on with the next line.
//
// A statement is delivered as soon as its last token has been read; node and
// signal lists end only where the next token is no part of them, so those
// two statements arrive after their line end has been read (and reported to
// the progress callback).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbcscanner.h"
#include "dbcsource.h"
#include "netlex.h"

namespace netlex {

// Most tokens one statement may hold: the original parser kept every token
// of a statement on a stack of 1000 entries, two of which the file level
// holds.
constexpr int kMaxStatementTokens = 998;

// How the parser reads its tokens. With shortcuts, common statement lines
// are read straight from the buffer in one go; without, every token goes
// through the general scanner. Both read every input the same way (the
// tests and the fuzzer hold them to it); the second is the reference.
enum class Shortcuts : bool { Off, On };

// Parses the whole source with the given callbacks and returns the
// NetlexResult: 0 clean, 1 errors or a failed parse, 2 only warnings, 3 out
// of memory, 4 the input could not be read, 5 a callback answered zero.
// `total_rows` is the line count the progress percentages refer to.
std::int32_t ParseDbc(ByteSource& source, std::int32_t total_rows,
                      const DBCCallbackTable& callbacks, ScannerOutput& output,
                      std::size_t window = Scanner::kDefaultWindow,
                      Shortcuts shortcuts = Shortcuts::On);

// The same for a whole file already in memory, parsed in place: `text[size]`
// must be a NUL.
std::int32_t ParseDbcText(char* text, std::size_t size, std::int32_t total_rows,
                          const DBCCallbackTable& callbacks, ScannerOutput& output,
                          Shortcuts shortcuts = Shortcuts::On);

} // namespace netlex

// Numbered error messages of the MATLAB interface library.
//
// Every failure shown to MATLAB is one slot of a fixed message table, led by its
// number in a four-character field. The raising functions never return: they
// throw SarnicError, which the MEX entry turns into MATLAB's error exit after
// every destructor on the way has run.
#pragma once

#include <exception>
#include <string>

struct SarnicError : std::exception {
    explicit SarnicError(std::string t) : text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
    std::string text; // exactly what MATLAB's error exit receives
};

// The printf format of a message code, or null when the code has no slot.
const char* error_slot_format(int code);

// The number MATLAB shows: the code plus one below 100, the code itself above.
int error_display_number(int code);

// The full text for a code: "  Sarnic " followed by the formatted slot, with
// the two arguments inserted (null counts as empty). Bounded to 511 characters.
std::string error_message(int code, const char* arg1, const char* arg2);

// Raise message `code` with the error arguments of library_state.
[[noreturn]] void error_raise(int code);

// Raise a fixed text (one that is no numbered message) exactly as given.
[[noreturn]] void error_raise_text(const std::string& text);

// Translators of other components' result codes into message arguments.
[[noreturn]] void error_raise_trc(int code, const char* file);
[[noreturn]] void error_raise_sdf(int code, const char* file);
[[noreturn]] void error_raise_mpcmd(int code, int message_code, const char* processor_name);
[[noreturn]] void error_raise_cmdqueue(int code, int message_code);
// A failed transfer to a Kestrin processor, raised as message 302.
[[noreturn]] void error_raise_mpvar(int code, const char* processor_name);

// The translators' texts, for tests and for callers that only print them.
std::string error_text_trc(int code);
std::string error_text_sdf(int code);
std::string error_text_mpcmd(int code, const char* processor_name);
std::string error_text_cmdqueue(int code);
std::string error_text_mpvar(int code, const char* processor_name);

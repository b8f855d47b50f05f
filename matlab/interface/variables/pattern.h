// Variable-name patterns: the regular expressions of the name searches.
//
// One fixed syntax: '(' ')' '|' '{' '}' are ordinary, "\(" "\)" group and
// "\|" separates alternatives; '*' '+' '?' repeat the atom before them and are
// ordinary at the start of the pattern or of a group or alternative; '^' and
// '$' anchor only at those places; a set's backslash is a plain member; "\1"
// to "\9" refer back, "\w" "\W" "\<" "\>" "\b" "\B" "\`" "\'" are the word and
// text tests; a backslash before any other character makes it ordinary.
// Matching is case-sensitive, byte by byte (the C locale).
//
// The engine is glibc's GNU regex with its syntax word 0, which reads
// patterns this way; the few escapes GNU gives a meaning of its own ("\s",
// "\S") are made ordinary first and "\0" is refused.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class NamePattern {
public:
    NamePattern();
    ~NamePattern();
    NamePattern(const NamePattern&) = delete;
    NamePattern& operator=(const NamePattern&) = delete;

    // Null on success, else the compiler's text.
    const char* Compile(std::string_view pattern);
    // True when the pattern matches anywhere in the name.
    bool Finds(std::string_view name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text of the MATLAB error an empty or illegal pattern raises.
extern const char* const pattern_illegal_text;

/*
 * Compiles a variable-name pattern with glibc's GNU regex and searches names with it. Compile
 * passes the text through translate, which rewrites or refuses some escapes, and then builds the
 * buffer held by Impl. Finds searches with that buffer and answers false until a Compile has
 * succeeded. Both run inside a CLocaleScope, so compiling and matching agree on what a byte means.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "pattern.h"

#include <clocale>
#include <cstring>
#include <locale.h>
#include <regex.h>

const char* const pattern_illegal_text =
    "Regular expression does not matches any variable or is illegal !";

namespace {

constexpr int max_nesting = 100;

// Runs the engine in the C locale whatever the host application set, so that
// bytes above 127 are plain characters and never parts of multibyte ones.
class CLocaleScope {
public:
    // uselocale changes the calling thread alone. If newlocale fails, c_ stays null, the thread
    // keeps its locale and the destructor has nothing to restore.
    CLocaleScope() {
        c_ = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (c_)
            old_ = ::uselocale(c_);
    }
    ~CLocaleScope() {
        if (!c_)
            return;
        ::uselocale(old_);
        ::freelocale(c_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t c_ = static_cast<locale_t>(0);
    locale_t old_ = static_cast<locale_t>(0);
};

// Rewrites the escapes whose GNU meaning differs from ours; returns the
// compiler text when the pattern is refused.
const char* translate(std::string_view in, std::string& out) {
    out.clear();
    int depth = 0;
    bool in_set = false;
    bool set_first = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (in_set) {
            out.push_back(c);
            // A ']' right after "[" or "[^" is a member and does not close the set: in "[^]a]" the
            // '^' keeps set_first on, the first ']' turns it off, and the last one closes.
            if (set_first) {
                set_first = (c == '^' && out.size() >= 2 && out[out.size() - 2] == '[');
                continue;
            }
            if (c == ']')
                in_set = false;
            continue;
        }
        if (c == '[') {
            in_set = true;
            set_first = true;
            out.push_back(c);
            continue;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= in.size())
            return "Regular expression ends prematurely";
        const char e = in[++i];
        switch (e) {
        case '0':
            return "Bad match register number";
        case 's':
        case 'S':
            // The continue skips the pushes below the switch, so the backslash is dropped and "\s"
            // becomes a plain "s".
            out.push_back(e);
            continue;
        case '(':
            if (++depth > max_nesting)
                return "Regular expression too complex";
            break;
        case ')':
            if (--depth < 0)
                return "Badly placed parenthesis";
            break;
        default:
            break;
        }
        out.push_back('\\');
        out.push_back(e);
    }
    if (in_set)
        return "Regular expression ends prematurely";
    if (depth != 0)
        return "Badly placed parenthesis";
    return nullptr;
}

} // namespace

struct NamePattern::Impl {
    re_pattern_buffer buffer{};
    bool compiled = false;
    ~Impl() {
        if (compiled)
            ::regfree(&buffer);
    }
};

NamePattern::NamePattern() : impl_(std::make_unique<Impl>()) {}
NamePattern::~NamePattern() = default;

const char* NamePattern::Compile(std::string_view pattern) {
    // Dropping the old pattern first means that a refused new one leaves the object without a
    // pattern, not with the earlier one.
    if (impl_->compiled) {
        ::regfree(&impl_->buffer);
        impl_->compiled = false;
    }
    if (pattern.empty())
        return pattern_illegal_text;
    std::string translated;
    if (const char* problem = translate(pattern, translated))
        return problem;
    CLocaleScope c_locale;
    impl_->buffer = re_pattern_buffer{};
    // The fastmap is the first-character map that lets the search skip start
    // positions.
    impl_->buffer.fastmap = static_cast<char*>(std::malloc(256));
    if (!impl_->buffer.fastmap)
        return "Out of memory";
    impl_->buffer.translate = nullptr;
    impl_->buffer.no_sub = 1;
    ::re_syntax_options = 0;
    const char* problem =
        ::re_compile_pattern(translated.data(), translated.size(), &impl_->buffer);
    // regfree releases the fastmap too; compiled is still false, so Impl's destructor does not
    // free the buffer again.
    if (problem) {
        ::regfree(&impl_->buffer);
        return problem;
    }
    impl_->compiled = true;
    return nullptr;
}

bool NamePattern::Finds(std::string_view name) const {
    if (!impl_->compiled)
        return false;
    CLocaleScope c_locale;
    const auto length = static_cast<regoff_t>(name.size());
    // A range equal to the length allows a start at any position up to the end of the name. A
    // negative result, whether no match or an engine error, counts as not found.
    return ::re_search(&impl_->buffer, name.data(), length, 0, length, nullptr) >= 0;
}

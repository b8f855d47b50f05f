// "{}" placeholders for messages, as std::format writes them; g++ 12 has no
// <format>. Supports "{}" and "{:0Nx}" (zero-padded hexadecimal).
#ifndef KORVANT_MATLAB_TEXTFORMAT_H
#define KORVANT_MATLAB_TEXTFORMAT_H

#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>

namespace korvant::mat {

namespace detail {

// Ends the recursion once the arguments are used up; placeholders still in the text are written as
// they stand.
inline void formatRest(std::ostringstream& out, std::string_view f) {
    out << f;
}

template <class First, class... Rest>
void formatRest(std::ostringstream& out, std::string_view f, const First& first,
                const Rest&... rest) {
    // Each step fills one placeholder and passes the rest on. Without a complete placeholder the
    // text is written unchanged and the remaining arguments are dropped.
    const size_t open = f.find('{');
    const size_t close = open == std::string_view::npos ? open : f.find('}', open);
    if (close == std::string_view::npos) {
        out << f;
        return;
    }
    out << f.substr(0, open);
    const std::string_view placeholder = f.substr(open + 1, close - open - 1);
    if (placeholder.size() > 2 && placeholder[0] == ':' && placeholder.back() == 'x') {
        // For "{:08x}" the placeholder is ":08x", and the part between colon and x, "08", gives
        // width 8.
        const int width = std::stoi(std::string(placeholder.substr(1, placeholder.size() - 2)));
        // The width lapses after one output, but base and fill persist and must be put back.
        out << std::hex << std::setw(width) << std::setfill('0') << first << std::dec
            << std::setfill(' ');
    } else {
        out << first;
    }
    // Only the text after the brace is scanned, so braces inside a value are never taken for
    // placeholders.
    formatRest(out, f.substr(close + 1), rest...);
}

} // namespace detail

template <class... Args> std::string formatText(std::string_view f, const Args&... args) {
    std::ostringstream out;
    detail::formatRest(out, f, args...);
    return out.str();
}

} // namespace korvant::mat

#endif

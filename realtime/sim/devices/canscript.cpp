/*
 * Converts CAN frames to and from the ID#DATA text of candump logs and reads timed scripts of
 * them. parse_script cuts the text into lines and gives the first word to parse_seconds and the
 * rest to parse_frame. The number of identifier digits carries the frame format in both
 * directions.
 */
#include "canscript.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bsim::can {

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Counting the carriage return as space lets scripts with CRLF line ends through.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A time in seconds: digits with an optional fraction, at most a day.
bool parse_seconds(std::string_view text, double* out) {
    if (text.empty() || text.size() > 20)
        return false;
    double v = 0, scale = 1;
    bool dot = false, digits = false;
    for (char c : text) {
        // A second dot falls through to the digit test and fails there. "5." and ".5" pass, while
        // a lone "." has no digits and is refused.
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        digits = true;
        if (dot) {
            scale /= 10;
            v += (c - '0') * scale;
        } else {
            v = v * 10 + (c - '0');
        }
    }
    if (!digits || v > 86400.0)
        return false;
    *out = v;
    return true;
}
} // namespace

std::string frame_text(const Frame& f) {
    // The longest text is 8 + 1 + 16 characters and the terminator, 26 bytes.
    char text[40];
    int n = std::snprintf(text, sizeof text, f.ext ? "%08X#" : "%03X#", f.id);
    if (f.rtr) {
        std::snprintf(text + n, sizeof text - n, "R");
        return text;
    }
    for (int i = 0; i < f.dlc && i < 8; ++i)
        n += std::snprintf(text + n, sizeof text - n, "%02X", f.data[i]);
    return text;
}

// "123#DEAD" is a standard frame with two bytes; "00000123#" is an extended one with none. out is
// untouched on failure.
bool parse_frame(std::string_view text, Frame* out) {
    std::size_t hash = text.find('#');
    if (hash == std::string_view::npos || (hash != 3 && hash != 8))
        return false;
    Frame f;
    f.ext = hash == 8;
    for (std::size_t i = 0; i < hash; ++i) {
        int d = hex_digit(text[i]);
        if (d < 0)
            return false;
        f.id = f.id << 4 | static_cast<std::uint32_t>(d);
    }
    // Eight digits can hold 32 bits but an extended identifier has 29, and three digits hold 12
    // where a standard one has 11.
    if (f.id >= (f.ext ? 0x20000000u : 0x800u))
        return false;
    std::string_view data = text.substr(hash + 1);
    if (data == "R") {
        f.rtr = true;
        *out = f;
        return true;
    }
    // The even length makes data[i + 1] valid below, and 16 digits keep the index within 8 bytes.
    if (data.size() % 2 != 0 || data.size() > 16)
        return false;
    for (std::size_t i = 0; i < data.size(); i += 2) {
        int hi = hex_digit(data[i]), lo = hex_digit(data[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        f.data[f.dlc++] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    *out = f;
    return true;
}

// Frames come out in file order, unsorted. After an error, out still holds the frames from the
// lines before it.
bool parse_script(std::string_view text, std::vector<ScriptedFrame>* out, std::string* error) {
    out->clear();
    std::size_t line_no = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Blank and comment lines count too, so the number in a message matches an editor's.
        ++line_no;
        std::size_t b = 0;
        while (b < line.size() && is_space(line[b]))
            ++b;
        line = line.substr(b);
        while (!line.empty() && is_space(line.back()))
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t gap = 0;
        while (gap < line.size() && !is_space(line[gap]))
            ++gap;
        std::size_t next = gap;
        while (next < line.size() && is_space(line[next]))
            ++next;
        ScriptedFrame s;
        if (!parse_seconds(line.substr(0, gap), &s.seconds)) {
            *error = "line " + std::to_string(line_no) + ": a time in seconds (0 to 86400) first";
            return false;
        }
        // The whole rest of the line has to be the frame, so a comment after it is an error.
        if (next >= line.size() || !parse_frame(line.substr(next), &s.frame)) {
            *error =
                "line " + std::to_string(line_no) +
                ": a frame ID#DATA after the time (3 or 8 hex digits, up to 8 data bytes, or R)";
            return false;
        }
        out->push_back(s);
    }
    return true;
}

} // namespace bsim::can

#include "win32/textfile.h"

namespace korvant {

namespace {

// Called with the line read up to its LF or up to the end of the input: a CR
// last in it is either half of a CR LF or the lone CR ending the file.
void StripLineEnd(std::string& line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

} // namespace

bool ReadLine(std::istream& in, std::string& line) {
    line.clear();
    if (!std::getline(in, line)) {
        return false;
    }
    StripLineEnd(line);
    return true;
}

bool ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') {
            StripLineEnd(line);
            return true;
        }
        line += static_cast<char>(c);
    }
    if (!any)
        return false;
    StripLineEnd(line);
    return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace korvant

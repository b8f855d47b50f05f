// Reads the quoted-text tables of the resource libraries from the system's
// reference description, when it is present beside the repository, so the
// libraries are compared with it byte for byte.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace resourcetest {

inline std::string ReferencePath() {
#ifdef KORVANT_SPEC_DIR
    return std::string(KORVANT_SPEC_DIR) + "/piece-01.md";
#else
    return {};
#endif
}

// Turns the written escapes "\n" and "\t" into the characters.
inline std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't')) {
            out += text[i + 1] == 'n' ? '\n' : '\t';
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The rows `| number | "text" |` of the section whose heading starts with
// `heading`; empty when the file is missing.
inline std::map<unsigned, std::string> QuotedTable(const std::string& heading) {
    std::map<unsigned, std::string> rows;
    std::ifstream in(ReferencePath());
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            if (inside)
                break;
            inside = line.rfind(heading, 0) == 0;
            continue;
        }
        if (!inside || line.rfind("| ", 0) != 0)
            continue;
        std::size_t digits = 2;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        const std::string open = " | \"", close = "\" |";
        if (digits == 2 || line.compare(digits, open.size(), open) != 0 ||
            line.size() < digits + open.size() + close.size() ||
            line.compare(line.size() - close.size(), close.size(), close) != 0)
            continue;
        const std::size_t from = digits + open.size();
        rows[static_cast<unsigned>(std::stoul(line.substr(2, digits - 2)))] =
            Unescape(line.substr(from, line.size() - close.size() - from));
    }
    return rows;
}

} // namespace resourcetest

// Reads the tables of expected texts kept beside the resource libraries'
// tests, so the libraries are compared with them byte for byte.
#pragma once

#include <cctype>
#include <fstream>
#include <map>
#include <string>

namespace resourcetest {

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

// The lines `number "text"` of the file (lines starting with '#' are
// comments); empty when the file cannot be read.
inline std::map<unsigned, std::string> ExpectedTexts(const std::string& path) {
    std::map<unsigned, std::string> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        if (digits == 0 || line.size() < digits + 3 || line.compare(digits, 2, " \"") != 0 ||
            line.back() != '"')
            continue;
        const std::size_t from = digits + 2;
        rows[static_cast<unsigned>(std::stoul(line.substr(0, digits)))] =
            Unescape(line.substr(from, line.size() - 1 - from));
    }
    return rows;
}

} // namespace resourcetest

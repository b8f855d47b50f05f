// Reads the quoted-text tables of the resource libraries from the system's
// reference description, when it is present in the shared folder beside the
// repository, so the libraries are compared with it byte for byte.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "korvant_test_paths.h"

namespace resourcetest {

// The shared folder beside the repository that holds the description.
inline std::string ReferencePath() {
#ifdef KORVANT_REFERENCE_DIR
    return KORVANT_REFERENCE_DIR;
#else
    return {};
#endif
}

// Every text file of the description, in a stable order.
inline std::vector<std::filesystem::path> ReferenceFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (!std::filesystem::is_directory(ReferencePath(), error))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ReferencePath(), error))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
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

inline void AddRow(std::map<unsigned, std::string>& rows, bool inside, const std::string& line) {
    if (!inside || line.rfind("| ", 0) != 0)
        return;
    std::size_t digits = 2;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
        ++digits;
    const std::string open = " | \"", close = "\" |";
    if (digits == 2 || line.compare(digits, open.size(), open) != 0 ||
        line.size() < digits + open.size() + close.size() ||
        line.compare(line.size() - close.size(), close.size(), close) != 0)
        return;
    const std::size_t from = digits + open.size();
    rows[static_cast<unsigned>(std::stoul(line.substr(2, digits - 2)))] =
        Unescape(line.substr(from, line.size() - close.size() - from));
}

// The rows `| number | "text" |` of the section whose heading ends with
// `title`; empty when the description is missing.
inline std::map<unsigned, std::string> QuotedTable(const std::string& title) {
    std::map<unsigned, std::string> rows;
    for (const auto& file : ReferenceFiles()) {
        std::ifstream in(file);
        std::string line;
        bool inside = false;
        while (std::getline(in, line)) {
            if (line.rfind("# ", 0) == 0) {
                if (inside)
                    return rows;
                inside = line.size() >= title.size() &&
                         line.compare(line.size() - title.size(), title.size(), title) == 0;
                continue;
            }
            AddRow(rows, inside, line);
        }
    }
    return rows;
}

} // namespace resourcetest

// Reading text files written on Windows.
//
// Stands in for the text mode of the Windows C runtime, in which a carriage
// return before a line feed is not part of the line. The readers here take
// CR LF and LF as one line end, and a lone CR at the very end of the file as
// well (editors on Windows leave files ending that way); a CR anywhere else
// stays in the line, as it would on Windows.
#pragma once

#include <cstdio>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace korvant {

// Reads the next line without its line end; false at the end of the input
// when nothing was left to read.
bool ReadLine(std::istream& in, std::string& line);
bool ReadLine(std::FILE* file, std::string& line);

// The lines of a text already in memory, by the same rule.
std::vector<std::string_view> SplitLines(std::string_view text);

} // namespace korvant

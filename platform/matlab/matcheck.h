// Structural check of level-5 MAT-files, done before libmatio reads anything:
// libmatio trusts the byte counts and dimensions it finds and can read out of
// bounds or allocate without limit on a damaged file. Internal to the MAT-file
// stand-in.
#ifndef KORVANT_MATLAB_MATCHECK_H
#define KORVANT_MATLAB_MATCHECK_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvant::mat {

constexpr size_t kHeaderSize = 128;

struct CheckedVariable {
    std::string name;
    int classId = 0;        // MAT-file class number of the top-level array
    bool supported = false; // every array inside has a class the MX layer holds
    uint64_t offset = 0;    // of the element's tag in the file
    uint64_t length = 0;    // tag and contents
};

struct CheckedFile {
    bool headerValid = false;
    bool bigEndian = false;
    std::vector<uint8_t> header; // the 128 header bytes as found
    // Variables in file order, up to (not including) the first broken element.
    std::vector<CheckedVariable> variables;
    // Empty when the whole file is sound; otherwise what is wrong and where.
    std::string error;
};

// Checks the file at path. A file that cannot be read or has no level-5
// header comes back with headerValid false and the reason in error.
CheckedFile checkMatFile(const std::string& path);

// Checks a file image held in memory; where names the file in messages.
CheckedFile checkMatImage(std::span<const uint8_t> image, const std::string& where);

// Checks one top-level element (tag included) against the byte order of a
// header; error says why it is not sound. With matrix given, it receives the
// variable as one uncompressed array element whose byte count matches its
// contents: the form handed to the MAT-file library.
bool checkElement(std::span<const uint8_t> element, bool bigEndian, CheckedVariable& variable,
                  std::string& error, std::vector<uint8_t>* matrix = nullptr);

} // namespace korvant::mat

#endif

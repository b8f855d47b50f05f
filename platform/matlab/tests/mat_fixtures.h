// Helpers shared by the MAT-file tests: a private temporary folder, arrays
// of every class, a deep comparison and running outside tools.
#ifndef KORVANT_MATLAB_TESTS_MAT_FIXTURES_H
#define KORVANT_MATLAB_TESTS_MAT_FIXTURES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "matlab/mat.h"

namespace korvant::mattest {

// Owns a newly made folder and removes it with its contents on destruction, which keeps the files
// of different tests apart. Copying is deleted because two owners would remove the same folder.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/korvant-mat-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // copy. If it fails, path_ stays empty and the destructor removes nothing.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr)
            path_ = buffer.data();
    }
    ~TempDir() {
        // The error_code overload returns failures instead of throwing them, since an exception
        // must not leave a destructor.
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Stream buffer iterators take the bytes as they are, without skipping whitespace. A file that
// cannot be opened gives an empty vector.
inline std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command; output goes to text. Returns the exit status.
inline int run(const std::string& command, std::string& text, const TempDir& dir) {
    // The log lies in the test's folder and is overwritten by the next run. The redirection is
    // added at the end, so in "cd x && tool" it applies to tool alone.
    const std::string log = dir.file("command.log");
    const int status = std::system((command + " > '" + log + "' 2>&1").c_str());
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
    // -1 marks a shell that did not end by a normal exit; it cannot be mistaken for an exit
    // status, which lies between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs octave-cli; a passing run prints no "error:" line of Octave's own
// (such a line means Octave failed somewhere, e.g. while exiting).
inline int runOctaveCommand(const std::string& command, std::string& text, const TempDir& dir) {
    const int status = run(command, text, dir);
    // The newline put in front lets an error on the very first line match as well, while "error: "
    // in the middle of a line does not count.
    if (status == 0 && ("\n" + text).find("\nerror: ") != std::string::npos)
        return 1;
    return status;
}

// Builds a numeric array from values in column-major order: dims {2, 3} with 1, 2, 3, 4, 5, 6 puts
// 1 and 2 in the first column. T must have the element size of id, and real, like imag when given,
// must hold exactly as many values as dims multiplies out to, because the copy length comes from
// the vectors. An empty imag makes a real array.
template <class T>
mxArray* numbers(mxClassID id, std::vector<mwSize> dims, std::vector<T> real,
                 std::vector<T> imag = {}) {
    mxArray* a =
        mxCreateNumericArray(dims.size(), dims.data(), id, imag.empty() ? mxREAL : mxCOMPLEX);
    if (a == nullptr)
        return nullptr;
    if (!real.empty())
        std::memcpy(mxGetData(a), real.data(), real.size() * sizeof(T));
    if (!imag.empty())
        std::memcpy(mxGetImagData(a), imag.data(), imag.size() * sizeof(T));
    return a;
}

inline mxArray* named(mxArray* a, const char* name) {
    mxSetName(a, name);
    return a;
}

// One named array of every class and shape the stand-in stores.
inline std::vector<mxArray*> arraysOfEveryClass() {
    // The caller owns the arrays and must destroy each one. The interoperability scripts count 21
    // variables and check these names and values, so a change here needs the same change there.
    std::vector<mxArray*> out;
    out.push_back(named(numbers<double>(mxDOUBLE_CLASS, {2, 3}, {1, 2, 3, 4, 5, -6.25}), "d"));
    out.push_back(named(numbers<double>(mxDOUBLE_CLASS, {1, 2}, {1, -2}, {0.5, 3}), "dc"));
    out.push_back(named(numbers<float>(mxSINGLE_CLASS, {1, 3}, {1.5f, -2.5f, 1e30f}), "s"));
    out.push_back(named(numbers<float>(mxSINGLE_CLASS, {1, 1}, {2}, {-1}), "sc"));
    out.push_back(named(numbers<int8_t>(mxINT8_CLASS, {1, 3}, {-128, 0, 127}), "i8"));
    out.push_back(named(numbers<uint8_t>(mxUINT8_CLASS, {3, 1}, {0, 1, 255}), "u8"));
    out.push_back(named(numbers<int16_t>(mxINT16_CLASS, {1, 2}, {-32768, 32767}), "i16"));
    out.push_back(named(numbers<uint16_t>(mxUINT16_CLASS, {1, 2}, {0, 65535}), "u16"));
    out.push_back(named(numbers<int32_t>(mxINT32_CLASS, {1, 2}, {-2147483647 - 1, 7}), "i32"));
    // 4000000000 is above the signed 32-bit maximum, and the 64-bit values below need more than 32
    // bits, so a wrong sign or a lost upper half shows up.
    out.push_back(named(numbers<uint32_t>(mxUINT32_CLASS, {1, 2}, {4000000000u, 3}), "u32"));
    out.push_back(named(numbers<int64_t>(mxINT64_CLASS, {1, 2}, {-9000000000000LL, 5}), "i64"));
    out.push_back(named(numbers<uint64_t>(mxUINT64_CLASS, {1, 2}, {9000000000000ULL, 6}), "u64"));
    out.push_back(named(numbers<int32_t>(mxINT32_CLASS, {1, 1}, {3}, {-4}), "i32c"));
    out.push_back(
        named(numbers<double>(mxDOUBLE_CLASS, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), "nd"));
    out.push_back(named(mxCreateDoubleMatrix(0, 0, mxREAL), "empty"));
    out.push_back(named(mxCreateString("hello"), "str"));
    const char* rows[2] = {"ab", "cde"};
    // Rows of unequal length are padded with blanks to the longest, so "ab" becomes "ab " in a
    // 2-by-3 matrix.
    out.push_back(named(mxCreateCharMatrixFromStrings(2, rows), "chm"));
    out.push_back(named(mxCreateString(""), "emptystr"));
    mxArray* logical = mxCreateLogicalMatrix(1, 3);
    static_cast<mxLogical*>(mxGetData(logical))[1] = 1;
    out.push_back(named(logical, "lg"));

    const char* fields[3] = {"Name", "Data", "Inner"};
    mxArray* st = mxCreateStructMatrix(1, 2, 3, fields);
    mxSetField(st, 0, "Name", mxCreateString("first"));
    mxSetField(st, 0, "Data", numbers<int32_t>(mxINT32_CLASS, {1, 1}, {4}));
    mxSetField(st, 1, "Name", mxCreateString("second"));
    mxSetField(st, 1, "Data", mxCreateDoubleScalar(2.5));
    const char* innerFields[1] = {"v"};
    mxArray* inner = mxCreateStructMatrix(1, 1, 1, innerFields);
    mxSetField(inner, 0, "v", numbers<uint8_t>(mxUINT8_CLASS, {1, 2}, {7, 8}));
    mxSetField(st, 1, "Inner", inner);
    mxSetField(st, 0, "Inner", mxCreateDoubleMatrix(0, 0, mxREAL));
    out.push_back(named(st, "st"));

    mxArray* cell = mxCreateCellMatrix(2, 2);
    // Linear indices run down the columns: 0 is {1,1}, 1 is {2,1}, 2 is {1,2} and 3 is {2,2}.
    mxSetCell(cell, 0, mxCreateString("x"));
    mxSetCell(cell, 1, mxCreateDoubleScalar(1));
    mxArray* nested = mxCreateCellMatrix(1, 1);
    mxSetCell(nested, 0, numbers<int16_t>(mxINT16_CLASS, {1, 1}, {-3}));
    mxSetCell(cell, 2, nested);
    mxSetCell(cell, 3, mxCreateDoubleMatrix(0, 0, mxREAL));
    out.push_back(named(cell, "ce"));
    return out;
}

// Compares class, shape and contents, going down into fields and cells, but not names. where grows
// into a path such as st(2).Inner(1).v, with indices counted from 1. An ASSERT ends the current
// call only, so after a mismatch in one field or cell its siblings are still compared.
inline void expectSameArray(const mxArray* a, const mxArray* b, const std::string& where) {
    ASSERT_NE(a, nullptr) << where;
    ASSERT_NE(b, nullptr) << where;
    ASSERT_EQ(mxGetClassID(a), mxGetClassID(b)) << where;
    ASSERT_EQ(mxGetNumberOfDimensions(a), mxGetNumberOfDimensions(b)) << where;
    for (mwSize i = 0; i < mxGetNumberOfDimensions(a); ++i)
        EXPECT_EQ(mxGetDimensions(a)[i], mxGetDimensions(b)[i]) << where << " dimension " << i;
    EXPECT_EQ(mxIsComplex(a), mxIsComplex(b)) << where;
    const size_t count = mxGetNumberOfElements(a);
    if (mxIsStruct(a)) {
        ASSERT_EQ(mxGetNumberOfFields(a), mxGetNumberOfFields(b)) << where;
        for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
            ASSERT_STREQ(mxGetFieldNameByNumber(a, f), mxGetFieldNameByNumber(b, f)) << where;
            for (size_t i = 0; i < count; ++i) {
                // The original belongs in a and the array read back in b, because an unset field
                // is accepted in a alone.
                const mxArray* fa = mxGetFieldByNumber(a, i, f);
                const mxArray* fb = mxGetFieldByNumber(b, i, f);
                const std::string inner =
                    where + "(" + std::to_string(i + 1) + ")." + mxGetFieldNameByNumber(a, f);
                // An unset field is stored as [].
                if (fa == nullptr) {
                    EXPECT_TRUE(mxIsEmpty(fb)) << inner;
                    continue;
                }
                expectSameArray(fa, fb, inner);
            }
        }
        return;
    }
    if (mxIsCell(a)) {
        for (size_t i = 0; i < count; ++i)
            expectSameArray(mxGetCell(a, i), mxGetCell(b, i),
                            where + "{" + std::to_string(i + 1) + "}");
        return;
    }
    const size_t bytes = count * mxGetElementSize(a);
    ASSERT_EQ(mxGetElementSize(a), mxGetElementSize(b)) << where;
    if (bytes == 0)
        return;
    // Bytes are compared, not numbers, so NaNs with equal bits match and 0.0 differs from -0.0.
    EXPECT_EQ(std::memcmp(mxGetData(a), mxGetData(b), bytes), 0) << where << ": values differ";
    if (mxIsComplex(a)) {
        EXPECT_EQ(std::memcmp(mxGetImagData(a), mxGetImagData(b), bytes), 0)
            << where << ": imaginary parts differ";
    }
}

} // namespace korvant::mattest

#endif

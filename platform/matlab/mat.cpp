// MAT-file stand-in over libmatio. Arrays are built and taken apart through
// MX functions only, so this file compiles against our MX stand-in and
// against Octave's mex.h alike.
#include "matlab/mat.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <matio.h>

#include "textformat.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "matcheck.h"
#include "mxnames.h"

using korvant::mat::formatText;

namespace {

using korvant::mat::CheckedFile;
using korvant::mat::CheckedVariable;

// Limits the recursion of both converters. The variable itself is depth 0, so depth 64 is still
// converted and depth 65 is refused.
constexpr int kMaxDepth = 64;

// Kept per thread, so calls on different threads do not overwrite each other's error text.
thread_local std::string lastError;
thread_local std::string lastLibraryMessage;

void setError(std::string message) {
    lastError = std::move(message);
}

// libmatio reports through a process-wide log function; keep its words for
// our own error text instead of letting it print.
void libraryLog(int level, char* message) {
    // Messages with none of these level bits are dropped, so they cannot overwrite a stored error
    // or warning.
    if ((level & (MATIO_LOG_LEVEL_ERROR | MATIO_LOG_LEVEL_CRITICAL | MATIO_LOG_LEVEL_WARNING)) == 0)
        return;
    // Only the latest message of a call is kept.
    lastLibraryMessage = message != nullptr ? message : "";
}

// Has to run at the start of an API call, before anything can fail: it installs the log hook once
// per process and clears what the thread's previous call left. matGetErrorMessage must not call
// it, since that would erase the text it returns.
void startCall() {
    static std::once_flag once;
    std::call_once(once, [] { Mat_LogInitFunc("korvant", libraryLog); });
    lastError.clear();
    lastLibraryMessage.clear();
}

// Comes with its own leading space and parentheses, or empty, so callers can append it to a
// message without a test.
std::string libraryWords() {
    return lastLibraryMessage.empty() ? std::string() : " (" + lastLibraryMessage + ")";
}

} // namespace

// The mode decides which members matter. With "r" the index and next are used, and writer stays
// null. With "w" there is no index, and writer, writePath and written carry the work. With "u" the
// handle alternates: writes go through writer, and a read closes it and builds the index anew.
struct MATFile_tag {
    std::string path;
    char mode = 'r';
    // "w": the file is written under a temporary name and renamed at close.
    std::string writePath;
    // Open from matOpen to matClose with "w". With "u" it is opened by the first change and closed
    // again by the next read.
    mat_t* writer = nullptr;
    // Once set it stays set, and matClose then throws the temporary file of "w" away instead of
    // renaming it.
    bool writeFailed = false;
    CheckedFile index;
    // Position in index.variables for the functions that read in order; reading by name does not
    // move it.
    size_t next = 0;
    // Names in file order of what "w" has written.
    std::vector<std::string> written;
};

namespace {
// ---------------------------------------------------------------- classes

bool numericClass(mxClassID id) {
    // Relies on the numeric class ids forming one unbroken range from double to uint64.
    return id >= mxDOUBLE_CLASS && id <= mxUINT64_CLASS;
}

// Called after numericClass has accepted the id, so the default is not reached from ToMat.
matio_types dataTypeOf(mxClassID id) {
    switch (id) {
    case mxDOUBLE_CLASS:
        return MAT_T_DOUBLE;
    case mxSINGLE_CLASS:
        return MAT_T_SINGLE;
    case mxINT8_CLASS:
        return MAT_T_INT8;
    case mxUINT8_CLASS:
        return MAT_T_UINT8;
    case mxINT16_CLASS:
        return MAT_T_INT16;
    case mxUINT16_CLASS:
        return MAT_T_UINT16;
    case mxINT32_CLASS:
        return MAT_T_INT32;
    case mxUINT32_CLASS:
        return MAT_T_UINT32;
    case mxINT64_CLASS:
        return MAT_T_INT64;
    case mxUINT64_CLASS:
        return MAT_T_UINT64;
    default:
        return MAT_T_UNKNOWN;
    }
}

// The result has at least two dimensions, as MX arrays do: no usable shape becomes 0x0, and a
// single dimension of 5 becomes 5x1.
std::vector<mwSize> dimsOf(const matvar_t* v) {
    if (v->rank <= 0 || v->dims == nullptr)
        return {0, 0};
    std::vector<mwSize> dims;
    for (int i = 0; i < v->rank; ++i)
        dims.push_back(static_cast<mwSize>(v->dims[i]));
    if (dims.size() == 1)
        dims.push_back(1);
    return dims;
}

// One zero dimension makes the count 0, so a 0x5 array has no elements to copy.
size_t countOf(const std::vector<mwSize>& dims) {
    size_t n = 1;
    for (mwSize d : dims)
        n *= static_cast<size_t>(d);
    return n;
}

// Accepts 1 to 63 characters, a letter first and then letters, digits or underscores: "x_1"
// passes, "_x" and "1x" do not.
bool validVariableName(const char* name) {
    if (name == nullptr || *name == '\0' || std::strlen(name) > 63)
        return false;
    // Compares ASCII ranges directly, so the result does not depend on the locale.
    const auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!alpha(name[0]))
        return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (!alpha(*p) && !(*p >= '0' && *p <= '9') && *p != '_')
            return false;
    return true;
}

// ------------------------------------------------------ matvar to mxArray

struct ToMx {
    std::string error;

    // The first message wins. The innermost conversion reports first, so the field or cell text
    // that the enclosing levels offer is used only when the inner one left no text.
    bool fail(std::string message) {
        if (error.empty())
            error = std::move(message);
        return false;
    }

    // Returns a new array that the caller owns, or null on failure with the reason in error. The
    // matvar_t stays the caller's. A null v, which stands for an unset field or cell, becomes [].
    mxArray* convert(matvar_t* v, bool headerOnly, int depth) {
        if (v == nullptr)
            return mxCreateDoubleMatrix(0, 0, mxREAL);
        // Tested before any work at this level, so deep nesting in a file cannot exhaust the
        // stack.
        if (depth > kMaxDepth) {
            fail("arrays nested too deeply");
            return nullptr;
        }
        const std::vector<mwSize> dims = dimsOf(v);
        const size_t count = countOf(dims);
        switch (v->class_type) {
        case MAT_C_EMPTY:
            return mxCreateDoubleMatrix(0, 0, mxREAL);
        case MAT_C_CHAR:
            return chars(v, dims, count, headerOnly);
        case MAT_C_STRUCT:
            return structs(v, dims, count, headerOnly, depth);
        case MAT_C_CELL:
            return cells(v, dims, count, headerOnly, depth);
        default:
            break;
        }
        // The cast depends on libmatio and MX giving the numeric classes the same numbers. Ids
        // outside that range end in the error below.
        const auto id = static_cast<mxClassID>(v->class_type);
        if (!numericClass(id)) {
            fail(formatText("arrays of MAT class {} are not supported",
                            static_cast<int>(v->class_type)));
            return nullptr;
        }
        // Logical is a flag on a numeric class, so it must be looked at before numbers, or the
        // array would come back as plain integers.
        if (v->isLogical)
            return logicals(v, dims, count, headerOnly);
        return numbers(v, id, dims, count, headerOnly);
    }

    // A header carries class and shape; its data block is left out, as in the
    // MAT-file library's header functions.
    mxArray* headerOf(mxArray* empty, const std::vector<mwSize>& dims) {
        if (empty == nullptr)
            return nullptr;
        // From here on the shape may say 3x4 although no storage stands behind it, so the data of
        // a header must not be read.
        mxSetDimensions(empty, dims.data(), dims.size());
        return empty;
    }

    // Copies the values into a new array; nothing in the result points into v, so v can be freed
    // afterwards.
    mxArray* numbers(matvar_t* v, mxClassID id, const std::vector<mwSize>& dims, size_t count,
                     bool headerOnly) {
        const mxComplexity complexity = v->isComplex ? mxCOMPLEX : mxREAL;
        if (headerOnly)
            return headerOf(mxCreateNumericMatrix(0, 0, id, complexity), dims);
        mxArray* a = mxCreateNumericArray(dims.size(), dims.data(), id, complexity);
        if (a == nullptr) {
            fail("cannot create the array");
            return nullptr;
        }
        const size_t unit = mxGetElementSize(a);
        const size_t bytes = count * unit;
        // An array without elements may have no data pointer, so it returns before the checks that
        // would refuse it.
        if (bytes == 0)
            return a;
        // The copies below trust bytes, so element width, presence and length are compared first.
        // A 3x4 double array needs 12 * 8 = 96 bytes, and with 80 stored it is refused.
        if (static_cast<size_t>(v->data_size) != unit || v->data == nullptr || v->nbytes < bytes) {
            mxDestroyArray(a);
            fail("stored data does not match the array's class and size");
            return nullptr;
        }
        if (v->isComplex) {
            // For complex variables data points to a pair of pointers, one block for each part,
            // rather than to the numbers themselves.
            const auto* split = static_cast<const mat_complex_split_t*>(v->data);
            if (split->Re == nullptr || split->Im == nullptr) {
                mxDestroyArray(a);
                fail("complex array without both parts");
                return nullptr;
            }
            std::memcpy(mxGetData(a), split->Re, bytes);
            std::memcpy(mxGetImagData(a), split->Im, bytes);
            return a;
        }
        std::memcpy(mxGetData(a), v->data, bytes);
        return a;
    }

    mxArray* logicals(matvar_t* v, const std::vector<mwSize>& dims, size_t count, bool headerOnly) {
        if (headerOnly)
            return headerOf(mxCreateLogicalMatrix(0, 0), dims);
        mxArray* a = mxCreateLogicalArray(dims.size(), dims.data());
        if (a == nullptr) {
            fail("cannot create the array");
            return nullptr;
        }
        if (count == 0)
            return a;
        // The loop reads one byte per element, so wider elements or fewer bytes than elements are
        // refused.
        if (v->data_size != 1 || v->data == nullptr || v->nbytes < count) {
            mxDestroyArray(a);
            fail("logical data is not stored as bytes");
            return nullptr;
        }
        // Any nonzero byte is true; a logical must hold exactly 0 or 1.
        const auto* in = static_cast<const uint8_t*>(v->data);
        auto* out = static_cast<mxLogical*>(mxGetData(a));
        for (size_t i = 0; i < count; ++i)
            out[i] = in[i] != 0;
        return a;
    }

    mxArray* chars(matvar_t* v, const std::vector<mwSize>& dims, size_t count, bool headerOnly) {
        if (headerOnly) {
            // The header starts as 0x0 and gets its shape in headerOf, so no character storage is
            // allocated for the claimed size.
            const mwSize none[2] = {0, 0};
            return headerOf(mxCreateCharArray(2, none), dims);
        }
        mxArray* a = mxCreateCharArray(dims.size(), dims.data());
        if (a == nullptr) {
            fail("cannot create the array");
            return nullptr;
        }
        if (count == 0)
            return a;
        const size_t unit = static_cast<size_t>(v->data_size);
        // One or two bytes per character are understood; a 2x3 text of two-byte units needs at
        // least 12 bytes.
        if ((unit != 1 && unit != 2) || v->data == nullptr || v->nbytes < count * unit) {
            mxDestroyArray(a);
            fail("characters of an unsupported encoding");
            return nullptr;
        }
        auto* out = static_cast<mxChar*>(mxGetData(a));
        for (size_t i = 0; i < count; ++i) {
            // Reading through unsigned types keeps a byte such as 0xE9 at 233 instead of a
            // negative number.
            unsigned code = unit == 1 ? static_cast<const uint8_t*>(v->data)[i]
                                      : static_cast<const uint16_t*>(v->data)[i];
            // Octave's characters are bytes: what does not fit becomes '?'.
            if constexpr (sizeof(mxChar) == 1) {
                // With one-byte characters, 0xE9 is kept and 0x20AC becomes '?'.
                if (code > 0xFF)
                    code = '?';
            }
            out[i] = static_cast<mxChar>(code);
        }
        return a;
    }

    mxArray* structs(matvar_t* v, const std::vector<mwSize>& dims, size_t count, bool headerOnly,
                     int depth) {
        const unsigned fields = Mat_VarGetNumberOfFields(v);
        char* const* names = Mat_VarGetStructFieldnames(v);
        if (fields > 0 && names == nullptr) {
            fail("struct without field names");
            return nullptr;
        }
        // The dimensions are the file's claim; the elements are what it holds.
        if (!headerOnly && fields > 0 && count > storedElements(v) / fields) {
            // Dividing the stored count avoids a product of count and fields that could overflow.
            // Six stored pointers and two fields allow three elements; a larger claim stops here,
            // before an array of that size is created.
            fail("struct dimensions larger than the fields the file holds");
            return nullptr;
        }
        // With no fields names may be null, and the range is then empty.
        std::vector<const char*> fieldNames(names, names + fields);
        mxArray* a = mxCreateStructArray(dims.size(), dims.data(), static_cast<int>(fields),
                                         fieldNames.data());
        if (a == nullptr) {
            fail("cannot create the struct (field names invalid or repeated)");
            return nullptr;
        }
        // A header keeps its field names and shape while its fields stay unset.
        if (headerOnly || fields == 0)
            return a;
        for (size_t i = 0; i < count; ++i) {
            for (unsigned f = 0; f < fields; ++f) {
                // libmatio takes the field number before the element number, while
                // mxSetFieldByNumber below takes the element first.
                matvar_t* field = Mat_VarGetStructFieldByIndex(v, f, i);
                mxArray* value = convert(field, false, depth + 1);
                if (value == nullptr) {
                    fail(formatText("field {}", fieldNames[f]));
                    // Destroying the struct also releases the fields already placed in it.
                    mxDestroyArray(a);
                    return nullptr;
                }
                // The struct takes over value, so it must not be destroyed separately after this.
                mxSetFieldByNumber(a, static_cast<mwIndex>(i), static_cast<int>(f), value);
            }
        }
        return a;
    }

    // Elements of a struct or cell array the reader holds (pointers to
    // matvar_t), whatever the dimensions claim.
    static size_t storedElements(const matvar_t* v) {
        // Without data the answer is 0, so a claim of one or more elements is refused by the
        // callers.
        return v->data == nullptr ? 0 : v->nbytes / sizeof(matvar_t*);
    }

    mxArray* cells(matvar_t* v, const std::vector<mwSize>& dims, size_t count, bool headerOnly,
                   int depth) {
        // Compared before the array is created, so an inflated dimension in the file does not lead
        // to a huge allocation.
        if (!headerOnly && count > storedElements(v)) {
            fail("cell array dimensions larger than the cells the file holds");
            return nullptr;
        }
        mxArray* a = mxCreateCellArray(dims.size(), dims.data());
        if (a == nullptr) {
            fail("cannot create the cell array");
            return nullptr;
        }
        if (headerOnly)
            return a;
        for (size_t i = 0; i < count; ++i) {
            // A cell that comes back null is stored as [], since convert accepts null.
            mxArray* value = convert(Mat_VarGetCell(v, static_cast<int>(i)), false, depth + 1);
            if (value == nullptr) {
                // Counts from 1, as MATLAB indexes do.
                fail(formatText("cell {}", i + 1));
                mxDestroyArray(a);
                return nullptr;
            }
            mxSetCell(a, static_cast<mwIndex>(i), value);
        }
        return a;
    }
};

// ------------------------------------------------------ mxArray to matvar

struct ToMat {
    std::string error;

    // Keeps the first message, like its counterpart in ToMx.
    bool fail(std::string message) {
        if (error.empty())
            error = std::move(message);
        return false;
    }

    // Returns a variable that the caller must free with Mat_VarFree or hand to a containing
    // variable; null means failure, with the reason in error. The array itself is not changed.
    // Cells pass a null name because their elements have none.
    matvar_t* convert(const mxArray* a, const char* name, int depth) {
        // This also ends the recursion for an array that contains itself; each level above then
        // frees what it has built.
        if (depth > kMaxDepth) {
            fail("arrays nested too deeply (or an array holds itself)");
            return nullptr;
        }
        std::vector<size_t> dims;
        // libmatio wants size_t dimensions, so they are copied rather than passed on as mwSize.
        if (a != nullptr) {
            const mwSize rank = mxGetNumberOfDimensions(a);
            const mwSize* d = mxGetDimensions(a);
            for (mwSize i = 0; i < rank; ++i)
                dims.push_back(static_cast<size_t>(d[i]));
        }
        if (a == nullptr || dims.size() < 2) {
            // An unset field or cell is stored as MATLAB shows it: [].
            size_t empty[2] = {0, 0};
            return Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, empty, nullptr, 0);
        }
        const size_t count = mxGetNumberOfElements(a);
        const mxClassID id = mxGetClassID(a);
        matvar_t* v = nullptr;
        // Structs and cells leave here because they recurse; the remaining classes are built by a
        // single Mat_VarCreate.
        if (id == mxSTRUCT_CLASS)
            return structs(a, name, dims, count, depth);
        if (id == mxCELL_CLASS)
            return cells(a, name, dims, count, depth);
        if (id == mxCHAR_CLASS) {
            std::vector<uint16_t> text(count);
            const auto* chars = static_cast<const mxChar*>(mxGetData(a));
            // Going through the unsigned type prevents sign extension: with a signed one-byte
            // mxChar, 0xE9 would otherwise become 0xFFE9 rather than 0x00E9.
            for (size_t i = 0; i < count && chars != nullptr; ++i)
                text[i] =
                    static_cast<uint16_t>(static_cast<std::make_unsigned_t<mxChar>>(chars[i]));
            // libmatio copies the data unless told not to, so text may go out of scope after this
            // call.
            v = Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT16, static_cast<int>(dims.size()),
                              dims.data(), count == 0 ? nullptr : text.data(), 0);
        } else if (id == mxLOGICAL_CLASS) {
            // Stored as bytes of exactly 0 or 1. The MAT_F_LOGICAL flag is what distinguishes them
            // from uint8 numbers when they are read back.
            std::vector<uint8_t> bits(count);
            const auto* in = static_cast<const uint8_t*>(mxGetData(a));
            for (size_t i = 0; i < count && in != nullptr; ++i)
                bits[i] = in[i] != 0;
            v = Mat_VarCreate(name, MAT_C_UINT8, MAT_T_UINT8, static_cast<int>(dims.size()),
                              dims.data(), count == 0 ? nullptr : bits.data(), MAT_F_LOGICAL);
        } else if (numericClass(id)) {
            void* real = mxGetData(a);
            // A missing data pointer is accepted for an empty array only, since libmatio would
            // otherwise have nothing to copy.
            if (count > 0 && real == nullptr) {
                fail("numeric array without data");
                return nullptr;
            }
            if (mxIsComplex(a)) {
                // Holds just the two pointers; split is a local, and the parts are copied while
                // the variable is created.
                mat_complex_split_t split{real, mxGetImagData(a)};
                if (count > 0 && split.Im == nullptr) {
                    fail("complex array without imaginary part");
                    return nullptr;
                }
                v = Mat_VarCreate(name, static_cast<matio_classes>(id), dataTypeOf(id),
                                  static_cast<int>(dims.size()), dims.data(),
                                  count == 0 ? nullptr : &split, MAT_F_COMPLEX);
            } else {
                v = Mat_VarCreate(name, static_cast<matio_classes>(id), dataTypeOf(id),
                                  static_cast<int>(dims.size()), dims.data(),
                                  count == 0 ? nullptr : real, 0);
            }
        } else {
            // Reached by classes outside the numeric range that are not handled above, such as
            // function handles.
            fail(formatText("arrays of class {} cannot be stored", mxGetClassName(a)));
            return nullptr;
        }
        if (v == nullptr)
            fail("cannot build the variable" + libraryWords());
        return v;
    }

    matvar_t* structs(const mxArray* a, const char* name, std::vector<size_t>& dims, size_t count,
                      int depth) {
        const int fields = mxGetNumberOfFields(a);
        std::vector<const char*> names;
        for (int f = 0; f < fields; ++f) {
            const char* field = mxGetFieldNameByNumber(a, f);
            // Checked before the struct is created, so a bad name leaves nothing to free.
            if (field == nullptr || std::strlen(field) > 63) {
                fail(formatText("field {} has no name of at most 63 characters", f + 1));
                return nullptr;
            }
            names.push_back(field);
        }
        matvar_t* v = Mat_VarCreateStruct(name, static_cast<int>(dims.size()), dims.data(),
                                          fields == 0 ? nullptr : names.data(),
                                          static_cast<unsigned>(fields));
        if (v == nullptr) {
            fail("cannot build the struct" + libraryWords());
            return nullptr;
        }
        for (size_t i = 0; i < count; ++i) {
            for (int f = 0; f < fields; ++f) {
                // An unset field gives a null array here, which convert stores as [].
                matvar_t* field =
                    convert(mxGetFieldByNumber(a, static_cast<mwIndex>(i), f), names[f], depth + 1);
                if (field == nullptr) {
                    fail(formatText("field {}", names[f]));
                    // Freeing the struct also frees the fields attached so far.
                    Mat_VarFree(v);
                    return nullptr;
                }
                // The struct now owns field. The field number comes before the element number here
                // too.
                Mat_VarSetStructFieldByIndex(v, static_cast<size_t>(f), i, field);
            }
        }
        return v;
    }

    matvar_t* cells(const mxArray* a, const char* name, std::vector<size_t>& dims, size_t count,
                    int depth) {
        // Creates the cell array with its shape but no contents; the loop below attaches one
        // variable per element.
        matvar_t* v = Mat_VarCreate(name, MAT_C_CELL, MAT_T_CELL, static_cast<int>(dims.size()),
                                    dims.data(), nullptr, 0);
        if (v == nullptr) {
            fail("cannot build the cell array" + libraryWords());
            return nullptr;
        }
        for (size_t i = 0; i < count; ++i) {
            matvar_t* cell = convert(mxGetCell(a, static_cast<mwIndex>(i)), nullptr, depth + 1);
            if (cell == nullptr) {
                fail(formatText("cell {}", i + 1));
                Mat_VarFree(v);
                return nullptr;
            }
            // Ownership of cell passes to v, so a later Mat_VarFree(v) covers it.
            Mat_VarSetCell(v, static_cast<int>(i), cell);
        }
        return v;
    }
};

// ------------------------------------------------------------ file access

bool closeWriter(MATFile* mfp) {
    // Having nothing open counts as success, which lets matClose and refreshIndex call this in any
    // mode.
    if (mfp->writer == nullptr)
        return true;
    // Closing can still fail while buffered data is written, so its status has to reach the
    // caller.
    const int status = Mat_Close(mfp->writer);
    // Cleared even when closing failed, so the same handle is never closed twice.
    mfp->writer = nullptr;
    return status == MATIO_E_NO_ERROR;
}

// Used for "u" alone: it opens the target file itself, so changes happen in place and not in a
// temporary copy.
bool openWriter(MATFile* mfp) {
    // Consecutive changes share one open writer until a read closes it.
    if (mfp->writer != nullptr)
        return true;
    mfp->writer = Mat_Open(mfp->path.c_str(), MAT_ACC_RDWR);
    if (mfp->writer != nullptr)
        return true;
    setError(formatText("{}: cannot open for update{}", mfp->path, libraryWords()));
    return false;
}

// In update mode libmatio holds written data in its buffers: flush them and
// look at the file again before reading.
bool refreshIndex(MATFile* mfp) {
    // With "r" the index made by matOpen stays in use, and with "w" there is none to refresh.
    if (mfp->mode != 'u')
        return true;
    // The order matters: checking the file before the writer is closed could miss data still held
    // in its buffers.
    if (!closeWriter(mfp)) {
        setError(formatText("{}: cannot complete the pending writes{}", mfp->path, libraryWords()));
        return false;
    }
    // Also replaces the entries that matPutVariable added by name alone with ones that carry a
    // real offset and length.
    mfp->index = korvant::mat::checkMatFile(mfp->path);
    return true;
}

// Gate for the functions that read variables: on true the handle is usable and its index matches
// the completed writes. matGetDir does not use it, because listing names is allowed with "w" too.
bool readable(MATFile* mfp, const char* what) {
    if (mfp == nullptr) {
        setError(formatText("{}: no MAT-file", what));
        return false;
    }
    if (mfp->mode == 'w') {
        setError(formatText("{}: {} is open for writing only", what, mfp->path));
        return false;
    }
    return refreshIndex(mfp);
}

// Fills out completely or returns false; the caller sets its size to the number of bytes wanted.
bool readBytes(const std::string& path, uint64_t offset, std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < out.size()) {
        // pread may return fewer bytes than asked for, so the loop goes on from done. Zero means
        // the file ended early, a negative value an error.
        const ssize_t n =
            ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == out.size();
}

// A file that libmatio can open by name: a memory file where the system has
// them, else a file in the temporary folder, removed once read.
class ScratchFile {
public:
    ScratchFile() = default;
    // The destructor closes the descriptor and removes the file, so a copy would do both twice.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // A memory file disappears with its last descriptor, but a file on disk has to be unlinked by
    // name. The object must therefore outlive the reader that opens path().
    ~ScratchFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!unlinkPath_.empty())
            ::unlink(unlinkPath_.c_str());
    }

    // Meant for one call per object, since a second one would overwrite fd_ and leak the first
    // descriptor.
    bool fill(const std::vector<uint8_t>& head, const std::vector<uint8_t>& body) {
        fd_ = ::memfd_create("korvant-mat", MFD_CLOEXEC);
        if (fd_ >= 0) {
            // Opening this name gives libmatio its own file position at the start, so it does not
            // matter that writing leaves fd_ at the end.
            path_ = formatText("/proc/self/fd/{}", fd_);
            // Without a usable /proc the memory file has no name to open, so it is dropped in
            // favour of a file on disk.
            if (::access(path_.c_str(), R_OK) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
        if (fd_ < 0) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern =
                std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvant-mat-XXXXXX";
            // mkstemp replaces the X characters in place, so it needs a writable buffer with a
            // terminating zero.
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            fd_ = ::mkstemp(name.data());
            if (fd_ < 0)
                return false;
            // unlinkPath_ is set on this branch only, so the destructor does not try to unlink a
            // /proc name.
            path_ = unlinkPath_ = name.data();
        }
        // The header has to come first, since the file must read as a MAT-file with one variable
        // behind it.
        return writeAll(head) && writeAll(body);
    }

    const std::string& path() const { return path_; }

private:
    bool writeAll(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // A write may take only part of the bytes, so the rest is offered again from done.
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Negative means that no file is open; 0 is a valid descriptor.
    int fd_ = -1;
    std::string path_;
    std::string unlinkPath_;
};

// libmatio gets one checked variable at a time, uncompressed, in a file of
// its own made of the original header and that variable: whatever else the
// file holds, and whatever changed since it was checked, never reaches the
// library.
mxArray* readVariable(MATFile* mfp, const CheckedVariable& variable, bool headerOnly) {
    // Offset and length come from the index and describe the file as it was when it was last
    // checked.
    std::vector<uint8_t> element(variable.length);
    if (!readBytes(mfp->path, variable.offset, element)) {
        setError(formatText("{}: cannot read variable {}: {}", mfp->path, variable.name,
                            std::strerror(errno)));
        return nullptr;
    }
    CheckedVariable again;
    std::string problem;
    std::vector<uint8_t> matrix;
    // The bytes just read are checked again, because the file may have changed since the index was
    // made. A different name or class means that the offset no longer leads to the expected
    // variable. matrix receives the form that goes into the scratch file.
    if (!korvant::mat::checkElement(element, mfp->index.bigEndian, again, problem, &matrix) ||
        again.name != variable.name || !again.supported) {
        setError(formatText("{}: variable {} changed since the file was opened", mfp->path,
                            variable.name));
        return nullptr;
    }

    // Changed on a copy, so the index keeps its header for the next variable. The fill clears
    // bytes 116 to 123, so the header must be at least 124 bytes long.
    std::vector<uint8_t> header = mfp->index.header;
    // The subsystem offset points into the original file; this copy has none.
    std::fill(header.begin() + 116, header.begin() + 124, 0);
    ScratchFile scratch;
    if (!scratch.fill(header, matrix)) {
        setError(formatText("{}: no scratch file for reading variable {}: {}", mfp->path,
                            variable.name, std::strerror(errno)));
        return nullptr;
    }
    mat_t* mat = Mat_Open(scratch.path().c_str(), MAT_ACC_RDONLY);
    if (mat == nullptr) {
        setError(
            formatText("{}: cannot read variable {}{}", mfp->path, variable.name, libraryWords()));
        return nullptr;
    }
    // The info call reads the description without the values, which is why headerOnly must reach
    // convert as well: it must not ask for data.
    matvar_t* v = headerOnly ? Mat_VarReadNextInfo(mat) : Mat_VarReadNext(mat);
    mxArray* array = nullptr;
    if (v == nullptr) {
        setError(
            formatText("{}: cannot read variable {}{}", mfp->path, variable.name, libraryWords()));
    } else {
        ToMx toMx;
        array = toMx.convert(v, headerOnly, 0);
        if (array == nullptr)
            setError(formatText("{}: variable {}: {}", mfp->path, variable.name, toMx.error));
        else
            mxSetName(array, variable.name.c_str());
        // The new array holds copies, so the variable can go before the array is returned.
        Mat_VarFree(v);
    }
    // Must come before the return, where scratch is destroyed and its file disappears.
    Mat_Close(mat);
    return array;
}

mxArray* nextArray(MATFile* mfp, bool headerOnly, const char* what) {
    startCall();
    if (!readable(mfp, what))
        return nullptr;
    std::string skipped;
    while (mfp->next < mfp->index.variables.size()) {
        // The position moves on before the read, so a variable that fails is not tried again and
        // the next call continues behind it.
        const CheckedVariable& variable = mfp->index.variables[mfp->next++];
        if (!variable.supported) {
            // Sparse arrays, objects and function handles have no MX form here.
            skipped += formatText("{}: variable {} skipped: its class is not supported\n",
                                  mfp->path, variable.name);
            continue;
        }
        mxArray* array = readVariable(mfp, variable, headerOnly);
        // A successful call can therefore leave error text too: the notes on variables passed over
        // on the way.
        if (array != nullptr)
            lastError = skipped;
        return array;
    }
    // The end of the list and a damaged tail both return null. Empty text means a plain end;
    // otherwise it holds the skip notes and what the check found wrong.
    setError(skipped + mfp->index.error);
    return nullptr;
}

// Searches from the first variable each time and does not move next, so it can be mixed with
// reading in order.
mxArray* namedArray(MATFile* mfp, const char* name, bool headerOnly, const char* what) {
    startCall();
    if (!readable(mfp, what))
        return nullptr;
    if (name == nullptr) {
        setError(formatText("{}: no variable name", what));
        return nullptr;
    }
    for (const CheckedVariable& variable : mfp->index.variables) {
        if (variable.name != name)
            continue;
        // The search stops at the first variable of that name, even when its class cannot be
        // converted.
        if (!variable.supported) {
            setError(formatText("{}: variable {}: its class is not supported", mfp->path, name));
            return nullptr;
        }
        return readVariable(mfp, variable, headerOnly);
    }
    // The check's own error is added because the wanted variable may lie behind the damaged place.
    setError(formatText("{}: no variable {}{}", mfp->path, name,
                        mfp->index.error.empty() ? "" : " (" + mfp->index.error + ")"));
    return nullptr;
}

// With "w" the names come from written, as no index exists; otherwise they come from the index and
// include variables of unsupported classes.
std::vector<std::string> variableNames(MATFile* mfp) {
    std::vector<std::string> names;
    if (mfp->mode == 'w')
        return mfp->written;
    for (const CheckedVariable& variable : mfp->index.variables)
        names.push_back(variable.name);
    return names;
}

// The process id separates processes and the atomic counter separates calls within one: "a.mat" in
// process 1234 first gives "a.mat.tmp1234.0". Staying in the target's folder keeps the later
// rename within one file system.
std::string temporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return formatText("{}.tmp{}.{}", path, ::getpid(), counter++);
}

} // namespace

extern "C" {

// Returns a handle that matClose must release, or null with the reason in the error text.
MATFile* matOpen(const char* filename, const char* mode) {
    startCall();
    if (filename == nullptr || *filename == '\0' || mode == nullptr) {
        setError("matOpen: no file name or mode");
        return nullptr;
    }
    const std::string m = mode;
    // The three modes must match exactly; longer forms such as "wz" are refused.
    if (m != "r" && m != "w" && m != "u") {
        setError(
            formatText("matOpen: {}: mode \"{}\" is not one of \"r\", \"w\", \"u\"", filename, m));
        return nullptr;
    }
    auto* mfp = new MATFile_tag;
    mfp->path = filename;
    mfp->mode = m[0];

    if (mfp->mode == 'w') {
        // Written under a temporary name beside the target and renamed at close:
        // a failed write leaves the previous file as it was.
        mfp->writePath = temporaryNameFor(mfp->path);
        // O_EXCL refuses a name that already exists, so no other file is overwritten. Creating it
        // here also gives a system error text before libmatio opens the file by name.
        const int fd =
            ::open(mfp->writePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            setError(formatText("{}: cannot create: {}", mfp->path, std::strerror(errno)));
            delete mfp;
            return nullptr;
        }
        ::close(fd);
        mfp->writer = Mat_CreateVer(mfp->writePath.c_str(), nullptr, MAT_FT_MAT5);
        if (mfp->writer == nullptr) {
            setError(formatText("{}: cannot create{}", mfp->path, libraryWords()));
            ::unlink(mfp->writePath.c_str());
            delete mfp;
            return nullptr;
        }
        return mfp;
    }

    mfp->index = korvant::mat::checkMatFile(mfp->path);
    // A valid header is enough for "r": index.error may be set for a damaged tail while the
    // variables before it remain readable.
    if (!mfp->index.headerValid) {
        setError(mfp->index.error);
        delete mfp;
        return nullptr;
    }
    // Updating appends behind the last variable: a damaged tail would bury
    // everything written after it.
    if (mfp->mode == 'u' && !mfp->index.error.empty()) {
        setError(mfp->index.error);
        delete mfp;
        return nullptr;
    }
    return mfp;
}

// Releases the handle whatever the outcome, so it must not be used again even after EOF.
int matClose(MATFile* mfp) {
    startCall();
    if (mfp == nullptr)
        return EOF;
    // The writer is closed before the rename, so the data is complete when the file takes the
    // target's name.
    bool ok = closeWriter(mfp);
    if (mfp->mode == 'w') {
        if (ok && !mfp->writeFailed && ::rename(mfp->writePath.c_str(), mfp->path.c_str()) != 0) {
            setError(formatText("{}: cannot put the file in place: {}", mfp->path,
                                std::strerror(errno)));
            ok = false;
        }
        if (!ok || mfp->writeFailed) {
            // startCall cleared the text, so it is filled here only if the rename failed, and that
            // more exact message is kept.
            if (lastError.empty())
                setError(formatText("{}: not written: a variable failed to write", mfp->path));
            ::unlink(mfp->writePath.c_str());
            ok = false;
        }
    } else if (!ok) {
        setError(formatText("{}: cannot complete the writes{}", mfp->path, libraryWords()));
    }
    delete mfp;
    return ok ? 0 : EOF;
}

mxArray* matGetNextArray(MATFile* mfp) {
    return nextArray(mfp, false, "matGetNextArray");
}

mxArray* matGetNextArrayHeader(MATFile* mfp) {
    return nextArray(mfp, true, "matGetNextArrayHeader");
}

mxArray* matGetNextVariable(MATFile* mfp, const char** name) {
    mxArray* array = nextArray(mfp, false, "matGetNextVariable");
    // On failure or at the end the name is set to null, so the caller does not keep the one from
    // the previous variable.
    if (name != nullptr)
        *name = array != nullptr ? mxGetName(array) : nullptr;
    return array;
}

mxArray* matGetNextVariableInfo(MATFile* mfp, const char** name) {
    mxArray* array = nextArray(mfp, true, "matGetNextVariableInfo");
    if (name != nullptr)
        *name = array != nullptr ? mxGetName(array) : nullptr;
    return array;
}

mxArray* matGetArray(MATFile* mfp, const char* name) {
    return namedArray(mfp, name, false, "matGetArray");
}

mxArray* matGetVariable(MATFile* mfp, const char* name) {
    return namedArray(mfp, name, false, "matGetVariable");
}

mxArray* matGetArrayHeader(MATFile* mfp, const char* name) {
    return namedArray(mfp, name, true, "matGetArrayHeader");
}

mxArray* matGetVariableInfo(MATFile* mfp, const char* name) {
    return namedArray(mfp, name, true, "matGetVariableInfo");
}

// Returns 0 on success and 1 on failure. The array is checked and converted before the file is
// touched, so one that cannot be stored leaves an existing variable of that name in place.
int matPutVariable(MATFile* mfp, const char* name, const mxArray* pm) {
    startCall();
    if (mfp == nullptr || pm == nullptr) {
        setError("matPutVariable: no MAT-file or no array");
        return 1;
    }
    if (mfp->mode == 'r') {
        setError(formatText("matPutVariable: {} is open for reading only", mfp->path));
        return 1;
    }
    if (!validVariableName(name)) {
        setError(formatText("{}: \"{}\" is not a valid variable name", mfp->path,
                            name == nullptr ? "" : name));
        return 1;
    }
    ToMat toMat;
    matvar_t* v = toMat.convert(pm, name, 0);
    if (v == nullptr) {
        setError(formatText("{}: variable {}: {}", mfp->path, name, toMat.error));
        return 1;
    }
    // With "w" the writer has been open since matOpen; with "u" it may have been closed by a read.
    if (mfp->mode == 'u' && !openWriter(mfp)) {
        Mat_VarFree(v);
        return 1;
    }
    std::vector<std::string> present = variableNames(mfp);
    if (std::find(present.begin(), present.end(), name) != present.end()) {
        // A variable of the same name is replaced, as MATLAB does.
        if (Mat_VarDelete(mfp->writer, name) != MATIO_E_NO_ERROR) {
            setError(
                formatText("{}: cannot replace variable {}{}", mfp->path, name, libraryWords()));
            Mat_VarFree(v);
            return 1;
        }
        // Removed here and appended again after the write, so written follows the order in the
        // file.
        std::erase(mfp->written, name);
    }
    const int status = Mat_VarWrite(mfp->writer, v, MAT_COMPRESSION_NONE);
    // Freed before the status is looked at, so both outcomes release it.
    Mat_VarFree(v);
    if (status != MATIO_E_NO_ERROR) {
        // The file may now end in half a variable.
        mfp->writeFailed = true;
        setError(formatText("{}: cannot write variable {}{}", mfp->path, name, libraryWords()));
        return 1;
    }
    if (mfp->mode == 'w')
        mfp->written.emplace_back(name);
    if (mfp->mode == 'u') {
        // Carries the name and nothing else, which is enough for finding duplicates and deleting.
        // A read rebuilds the index first, so this entry's missing offset is not used.
        CheckedVariable added;
        added.name = name;
        mfp->index.variables.push_back(added);
    }
    return 0;
}

int matPutArray(MATFile* mfp, const mxArray* mp) {
    // Tested here because mxGetName is called on the array before matPutVariable can check it.
    if (mp == nullptr) {
        startCall();
        setError("matPutArray: no array");
        return 1;
    }
    // An array without a name is refused by the name check there.
    return matPutVariable(mfp, mxGetName(mp), mp);
}

int matDeleteVariable(MATFile* mfp, const char* name) {
    startCall();
    if (mfp == nullptr || name == nullptr) {
        setError("matDeleteVariable: no MAT-file or no name");
        return 1;
    }
    if (mfp->mode == 'r') {
        setError(formatText("matDeleteVariable: {} is open for reading only", mfp->path));
        return 1;
    }
    // Looked up first, so an unknown name with "u" fails without opening the file for update.
    std::vector<std::string> present = variableNames(mfp);
    if (std::find(present.begin(), present.end(), name) == present.end()) {
        setError(formatText("{}: no variable {}", mfp->path, name));
        return 1;
    }
    if (mfp->mode == 'u' && !openWriter(mfp))
        return 1;
    if (Mat_VarDelete(mfp->writer, name) != MATIO_E_NO_ERROR) {
        setError(formatText("{}: cannot delete variable {}{}", mfp->path, name, libraryWords()));
        return 1;
    }
    // Both lists follow the file: written matters with "w", and the index entry goes with "u", so
    // a later put does not try to delete the name again.
    std::erase(mfp->written, name);
    if (mfp->mode == 'u')
        std::erase_if(mfp->index.variables,
                      [&](const CheckedVariable& v) { return v.name == name; });
    return 0;
}

char** matGetDir(MATFile* mfp, int* num) {
    startCall();
    // Set before anything can fail: null with -1 is an error, while null with 0 is a file without
    // variables.
    if (num != nullptr)
        *num = -1;
    if (mfp == nullptr) {
        setError("matGetDir: no MAT-file");
        return nullptr;
    }
    // With "u" pending writes are completed first; with "w" this does nothing and the names
    // written so far are listed.
    if (!refreshIndex(mfp))
        return nullptr;
    const std::vector<std::string> names = variableNames(mfp);
    if (num != nullptr)
        *num = static_cast<int>(names.size());
    if (names.empty())
        return nullptr;
    // One block: the pointer table followed by the texts, so one mxFree
    // releases everything.
    size_t bytes = names.size() * sizeof(char*);
    for (const std::string& name : names)
        bytes += name.size() + 1;
    // For the names "a" and "bc" with 8-byte pointers this is 2 * 8 + 2 + 3 = 21 bytes.
    auto** table = static_cast<char**>(mxCalloc(bytes, 1));
    if (table == nullptr) {
        if (num != nullptr)
            *num = -1;
        setError(formatText("{}: out of memory", mfp->path));
        return nullptr;
    }
    // The texts start right behind the last pointer of the table.
    char* text = reinterpret_cast<char*>(table + names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        table[i] = text;
        // The extra byte copies the terminating zero.
        std::memcpy(text, names[i].c_str(), names[i].size() + 1);
        text += names[i].size() + 1;
    }
    return table;
}

const char* matGetErrorMessage(void) {
    // The pointer refers to this thread's own string, so the text must be copied if it is needed
    // after the thread's next MAT-file call.
    return lastError.c_str();
}

} // extern "C"

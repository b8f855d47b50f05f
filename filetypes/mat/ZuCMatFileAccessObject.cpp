/*
 * Moves trace trees and lookup tables to and from MAT-files. Loading reads all arrays of a file
 * into memory, lets the presence of trace_y choose between two layouts, and builds a tree of value
 * stores followed by the property objects. Saving collects the traces and their x-axes, builds
 * arrays in the layout the user setting asks for, adds the property structs, and writes everything
 * at the end. Helpers return a bare error code, which LoadFile and SaveFile report. Until the end
 * of an operation an ArrayList owns the arrays, while the other lists merely borrow them. Tables
 * take a separate, shorter path.
 */
#include "ZuCMatFileAccessObject.h"

#include "ZuCFileTypeApp.h"
#include "ZuTableVariant.h"
#include "datatypes.h"
#include "formattext.h"

#include "win32/paths.h"
#include "win32/registry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>

namespace {

const wchar_t* const kRevision2 = L"Pandrel MATLAB File Format Revision 2.0";
const wchar_t* const kRevision1 = L"Pandrel MATLAB File Format Revision 1.0";
// Type code of 8-byte floating-point items. Revision 1 holds x-axis and samples as doubles, so
// whatever is loaded from it gets this type.
constexpr long kFloatIeee64 = 4;

// The rows of trace_headlines in a revision 1 file. They send a reader on to the property structs,
// which carry the prefix Pandrel_ in that layout.
const char* const kHeadlines[] = {
    "DSP Program Name: please see Pandrel_RTProgram.ObjectFile",
    "Date & Time of DSP Program: please see Pandrel_RTProgram.DateTime",
    "Interval: please see Pandrel_Capture.Length",
    "Delay: please see Pandrel_Capture.TriggerDelay",
    "Downsampling: please see Pandrel_Capture.Downsamping",
    "Time Base: please see Pandrel_Capture.SamplingPeriod",
    "Trigger Signal: please see Pandrel_Capture.TriggerSignal",
    "Trigger Edge: please see Pandrel_Capture.TriggerEdge",
    "Trigger Level: please see Pandrel_Capture.TriggerLevel",
    "please see Pandrel_Description.Description for description text",
};

// Destroys the arrays it holds when the operation ends, on every path.
struct ArrayList {
    // An array belongs in this list from its creation until a struct takes it as a field. Leaving
    // it in both places would destroy it twice; leaving it in neither would leak it.
    std::vector<mxArray*> arrays;
    ~ArrayList() {
        for (mxArray* array : arrays)
            mxDestroyArray(array);
    }
};

// Hands on whatever ReportError returns. The loading and saving entry points call it with the code
// of a helper, so the helpers should return their codes unreported.
int Report(int number, const std::wstring& path) {
    return ZuGetFileTypeApp().ReportError(number, path, std::wstring());
}

// The first element of a numeric or logical array, whatever its class, so
// that files whose scalars were written as doubles (Octave, SciPy) load.
bool FirstAsDouble(const mxArray* array, double& value) {
    // Empty and complex arrays are refused, and value is then left untouched, so callers can
    // preset a default.
    if (array == nullptr || mxGetNumberOfElements(array) == 0 || mxIsComplex(array))
        return false;
    const void* data = mxGetData(array);
    if (data == nullptr)
        return false;
    switch (mxGetClassID(array)) {
    case mxDOUBLE_CLASS:
        value = *static_cast<const double*>(data);
        return true;
    case mxSINGLE_CLASS:
        value = *static_cast<const float*>(data);
        return true;
    case mxINT8_CLASS:
        value = *static_cast<const int8_t*>(data);
        return true;
    case mxUINT8_CLASS:
        value = *static_cast<const uint8_t*>(data);
        return true;
    case mxINT16_CLASS:
        value = *static_cast<const int16_t*>(data);
        return true;
    case mxUINT16_CLASS:
        value = *static_cast<const uint16_t*>(data);
        return true;
    case mxINT32_CLASS:
        value = *static_cast<const int32_t*>(data);
        return true;
    case mxUINT32_CLASS:
        value = *static_cast<const uint32_t*>(data);
        return true;
    case mxINT64_CLASS:
        // A double holds whole numbers exactly only up to 2 to the power 53; larger 64-bit
        // integers may be rounded here.
        value = static_cast<double>(*static_cast<const int64_t*>(data));
        return true;
    case mxUINT64_CLASS:
        value = static_cast<double>(*static_cast<const uint64_t*>(data));
        return true;
    case mxLOGICAL_CLASS:
        value = *static_cast<const mxLogical*>(data) ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// Drops the fraction towards zero, so 4.9 becomes 4 and -4.9 becomes -4. Values outside the 32-bit
// range fail instead of wrapping round.
bool FirstAsInt32(const mxArray* array, LONG& value) {
    double number = 0;
    // NaN has to be caught here: both range comparisons below are false for it, so it would reach
    // the cast.
    if (!FirstAsDouble(array, number) || !std::isfinite(number))
        return false;
    number = std::trunc(number);
    if (number < std::numeric_limits<LONG>::min() || number > std::numeric_limits<LONG>::max())
        return false;
    value = static_cast<LONG>(number);
    return true;
}

// A whole char array as one text (rows times columns characters); false
// for an array that is not char.
bool ReadString(const mxArray* array, std::string& text) {
    if (array == nullptr || !mxIsChar(array))
        return false;
    // One character more for the terminator and four bytes per character for multi-byte text: 10
    // characters give a buffer of 45 bytes. mxGetString fails if the text does not fit.
    const size_t length = mxGetM(array) * mxGetN(array) + 1;
    std::vector<char> buffer(length * 4 + 1, '\0');
    if (mxGetString(array, buffer.data(), buffer.size()) != 0)
        return false;
    text = buffer.data();
    return true;
}

// Row i of a char matrix without trailing white space.
std::vector<std::string> ReadRows(const mxArray* array) {
    // The caller checks that the array is char. Characters lie column by column, so row i is
    // gathered with a stride of m: in a matrix of 2 rows and 3 columns, row 1 consists of elements
    // 1, 3 and 5.
    std::vector<std::string> rows;
    const size_t m = mxGetM(array);
    const size_t n = mxGetN(array);
    const mxChar* chars = mxGetChars(array);
    for (size_t i = 0; i < m; ++i) {
        std::wstring row;
        for (size_t j = 0; j < n && chars != nullptr; ++j)
            row += static_cast<wchar_t>(chars[i + j * m]);
        // The rows of a char matrix are padded to equal width, so "V" stored beside "m/s" arrives
        // with two blanks behind it. Blanks that really ended a name are lost as well.
        while (!row.empty() && std::iswspace(row.back()))
            row.pop_back();
        rows.push_back(zufiletypes::Narrow(row));
    }
    return rows;
}

// Takes the first match when a name occurs twice and returns null when there is none. The array
// stays with its owner.
const mxArray* Find(const std::vector<std::pair<std::string, mxArray*>>& variables,
                    const char* name) {
    for (const auto& [variableName, array] : variables) {
        if (variableName == name)
            return array;
    }
    return nullptr;
}

// The length is passed explicitly, so a zero character inside the text does not cut it short. The
// caller has to clear the variant.
VARIANT TextVariant(const std::wstring& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

mxArray* NewString(const std::wstring& text) {
    return mxCreateString(zufiletypes::Narrow(text).c_str());
}

mxArray* NewInt32(LONG value) {
    mxArray* array = mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL);
    if (array)
        *static_cast<int32_t*>(mxGetData(array)) = value;
    return array;
}

// Non-zero selects revision 1. An absent key, an absent value or one that is not a DWORD gives 0
// and thereby revision 2. The registry is read at each save, so a changed setting applies from the
// next one.
DWORD UseTraceFormat() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvant\\Pandrel\\Settings", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(key, "UseTraceFormat", nullptr, &type,
                                     reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? value : 0;
}

// A read that ended at a damaged variable rather than at the end of the
// file; skipped unsupported classes do not count.
bool ReadFailed() {
    // matGetNextArray returns null both at the end of the file and on an error, so only the
    // message tells them apart. It can hold several lines; one that is neither empty nor a note
    // about a skipped class makes the read a failure.
    std::istringstream lines(matGetErrorMessage());
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.find("skipped: its class is not supported") == std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// Maps the type of a trace to the type and array class used in the file. Codes 0 and 1 are stored
// as 2, codes 12 and 13 as 6, codes 20 and 21 as 18; the others keep their own code. Where the two
// differ, BuildDataField converts the samples.
bool ZuCMatFileAccessObject::StoredTypeOf(long type, long& storedType, mxClassID& classId) {
    static const struct {
        long stored;
        mxClassID classId;
    } table[22] = {
        {2, mxSINGLE_CLASS},  {2, mxSINGLE_CLASS},  {2, mxSINGLE_CLASS},  {3, mxSINGLE_CLASS},
        {4, mxDOUBLE_CLASS},  {5, mxDOUBLE_CLASS},  {6, mxINT32_CLASS},   {7, mxINT32_CLASS},
        {8, mxINT8_CLASS},    {9, mxINT8_CLASS},    {10, mxINT16_CLASS},  {11, mxINT16_CLASS},
        {6, mxINT32_CLASS},   {6, mxINT32_CLASS},   {14, mxUINT8_CLASS},  {15, mxUINT8_CLASS},
        {16, mxUINT16_CLASS}, {17, mxUINT16_CLASS}, {18, mxUINT32_CLASS}, {19, mxUINT32_CLASS},
        {18, mxUINT32_CLASS}, {18, mxUINT32_CLASS},
    };
    // The table is indexed by the code itself and has 22 entries, so the range is checked first.
    // On failure the outputs stay as they were.
    if (type < 0 || type > 21)
        return false;
    storedType = table[type].stored;
    classId = table[type].classId;
    return true;
}

// Drops everything before the first letter and turns later characters other than letters and
// digits into underscores: "2nd run-3" becomes "nd_run_3". Only the first 31 characters of the
// input are looked at. Without a letter among them, as in "123", the fallback is used.
bool ZuCMatFileAccessObject::MakeValidVariableName(std::wstring& text,
                                                   const std::wstring& fallback) {
    std::wstring result;
    bool letterSeen = false;
    for (size_t i = 0; i < text.size() && i < 31; ++i) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned>(text[i]) & 0xFF);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter) {
            letterSeen = true;
            result += static_cast<wchar_t>(c);
        } else if (letterSeen) {
            result += (c >= '0' && c <= '9') ? static_cast<wchar_t>(c) : L'_';
        }
    }
    text = result.empty() ? fallback : result;
    return !text.empty();
}

// ---------------------------------------------------------------- loading

int ZuCMatFileAccessObject::LoadFile(const std::wstring& path, LPDISPATCH* tree) {
    // Once the pointer is known to be usable the result is set to null, so a failed load does not
    // leave an old value with the caller.
    if (tree == nullptr)
        return Report(ZuFTERR_NO_TREE, path);
    *tree = nullptr;
    MATFile* file = matOpen(zufiletypes::Narrow(path).c_str(), "r");
    if (file == nullptr)
        return Report(ZuFTERR_OPEN_READ, path);
    // Owns the arrays until the function returns, while variables only pairs their names with the
    // same pointers. That suffices because the samples are copied into the value stores.
    ArrayList owned;
    NamedArrays variables;
    while (mxArray* array = matGetNextArray(file)) {
        owned.arrays.push_back(array);
        const char* name = mxGetName(array);
        variables.emplace_back(name ? name : "", array);
    }
    // Asked before the file is closed, so an error from closing cannot be taken for a damaged
    // variable.
    const bool damaged = ReadFailed();
    matClose(file);
    if (damaged)
        return Report(ZuFTERR_OPEN_READ, path);

    // The tree is built in a local wrapper and detached only on success, so a half-filled tree is
    // not handed out.
    ZuITrcTree newTree;
    // trace_y alone decides: a file that has it is read as revision 1, even if it also holds a
    // struct with X and Y.
    const int rc = Find(variables, "trace_y") != nullptr ? ReadRevision1(path, variables, newTree)
                                                         : ReadRevision2(path, variables, newTree);
    if (rc != 0)
        return Report(rc, path);
    *tree = newTree.DetachDispatch();
    return 0;
}

// Reads the layout with one matrix for all traces: row i of trace_y belongs to row i of trace_y_n
// and of trace_y_u, and all rows share trace_x. The shapes are checked before the tree is created.
int ZuCMatFileAccessObject::ReadRevision1(const std::wstring& path, const NamedArrays& variables,
                                          ZuITrcTree& tree) {
    const mxArray* x = Find(variables, "trace_x");
    const mxArray* y = Find(variables, "trace_y");
    const mxArray* xNames = Find(variables, "trace_x_n");
    const mxArray* yNames = Find(variables, "trace_y_n");
    const mxArray* xUnits = Find(variables, "trace_x_u");
    const mxArray* yUnits = Find(variables, "trace_y_u");
    // Names are required but units are not. The number of name rows must equal that of sample
    // rows, because the loop over the names uses the same index to address the samples.
    if (!x || !y || !xNames || !yNames || !mxIsDouble(x) || !mxIsDouble(y) || mxIsComplex(x) ||
        mxIsComplex(y) || !mxIsChar(xNames) || !mxIsChar(yNames) || mxGetM(yNames) != mxGetM(y))
        return ZuFTERR_MISSING;
    std::string xName;
    // Read only to establish that the text is readable; the name of the x-axis is not used
    // further.
    if (!ReadString(xNames, xName))
        return ZuFTERR_MX;
    std::vector<std::wstring> names;
    for (const std::string& row : ReadRows(yNames)) {
        std::wstring name = zufiletypes::Widen(row);
        // Names without an opening quote are quoted first, so both spellings reach
        // AddElementByPath in the same form. An empty name stays empty.
        if (!name.empty() && name[0] != L'"')
            name = QuotePathName(name);
        names.push_back(name);
    }
    std::vector<std::wstring> units;
    // Units count only when both arrays are present; with just one of them the traces are loaded
    // without units.
    const bool haveUnits = xUnits != nullptr && yUnits != nullptr;
    if (haveUnits) {
        std::string xUnit;
        if (!ReadString(xUnits, xUnit) || !mxIsChar(yUnits))
            return ZuFTERR_MX;
        for (const std::string& row : ReadRows(yUnits))
            units.push_back(zufiletypes::Widen(row));
    }
    if (const int rc = CreateTrcTree(tree, path); rc != 0)
        return rc;

    const LONG n = static_cast<LONG>(mxGetNumberOfElements(x));
    ZuIValueStoreInterface xStore;
    if (!xStore.CreateDispatch(L"ZuPandrel.ValueStore"))
        return ZuFTERR_CREATE_OBJECT;
    // Count and type come before GetBuffer, since the samples are then copied straight to pData.
    // The header assigned below keeps the two pointers the store supplied and records n both as
    // item count and as capacity, with 8 bytes per item.
    xStore.SetAbsoluteNoOfItems(n);
    xStore.SetDataType(kFloatIeee64);
    ZuTValueStoreBuffer* xBuffer = xStore.GetBuffer();
    if (xBuffer == nullptr)
        return ZuFTERR_CREATE_OBJECT;
    *xBuffer = {xBuffer->pData, xBuffer->pExtraBuffer, -1, n, n, 8, kFloatIeee64, 0};
    if (n > 0)
        std::memcpy(xBuffer->pData, mxGetPr(x), static_cast<size_t>(n) * sizeof(double));

    // The matrix is stored column by column, so neighbouring samples of one trace lie rows
    // elements apart: with 3 traces, sample 2 of trace 1 is element 1 + 2 * 3 = 7.
    const size_t rows = mxGetM(y);
    const LONG columns = static_cast<LONG>(mxGetN(y));
    const double* samples = mxGetPr(y);
    for (size_t i = 0; i < names.size(); ++i) {
        ZuITrcElement element(AddElementByPath(names[i], tree));
        if (element.m_lpDispatch == nullptr)
            return ZuFTERR_CREATE_OBJECT;
        ZuIValueStoreInterface store;
        if (!store.CreateDispatch(L"ZuPandrel.ValueStore"))
            continue;
        store.SetAbsoluteNoOfItems(columns);
        store.SetDataType(kFloatIeee64);
        ZuTValueStoreBuffer* buffer = store.GetBuffer();
        if (buffer == nullptr)
            continue;
        *buffer = {buffer->pData, buffer->pExtraBuffer, -1, columns, columns, 8, kFloatIeee64, 0};
        auto* data = static_cast<double*>(buffer->pData);
        for (LONG j = 0; j < columns; ++j)
            data[j] = samples[i + static_cast<size_t>(j) * rows];
        VARIANT axis;
        VariantInit(&axis);
        axis.vt = VT_DISPATCH;
        // The same store object becomes the axis of each trace, so they share one x-axis instead
        // of owning equal copies.
        axis.pdispVal = xStore.m_lpDispatch;
        store.SetSafeExtraBuffer(axis);
        element.SetObjectType(kFloatIeee64);
        element.SetClientData(store.DetachDispatch());
        // The unit matrix may have fewer rows than there are names; traces beyond its end get no
        // unit.
        if (haveUnits && i < units.size())
            element.SetPhysicalUnit(units[i]);
    }
    if (const int rc = ReadPropertyObjects(variables, tree); rc != 0)
        return rc;
    return SetFileProperties(path, tree);
}

// Reads the layout with one struct whose fields X and Y are struct arrays, one element per x-axis
// or trace. The remaining fields are offered to ReadPropertyObjects.
int ZuCMatFileAccessObject::ReadRevision2(const std::wstring& path, const NamedArrays& variables,
                                          ZuITrcTree& tree) {
    const mxArray* top = nullptr;
    int found = 0;
    // The struct is recognised by its fields X and Y and not by its name, which SaveFile derives
    // from the file name and which therefore differs from file to file. Two such structs are
    // refused, as nothing tells which one is meant.
    for (const auto& [name, array] : variables) {
        if (!mxIsStruct(array) || mxGetNumberOfElements(array) == 0)
            continue;
        if (mxGetFieldNumber(array, "X") < 0 || mxGetFieldNumber(array, "Y") < 0)
            continue;
        top = array;
        ++found;
    }
    if (found == 0)
        return ZuFTERR_MISSING;
    if (found > 1)
        return ZuFTERR_SEVERAL_STRUCTS;

    // Lists the fields in the form that variables have in revision 1, so Find and
    // ReadPropertyObjects serve both layouts. Fields that were never set are null and are left
    // out.
    NamedArrays fields;
    for (int f = 0; f < mxGetNumberOfFields(top); ++f) {
        mxArray* value = mxGetFieldByNumber(top, 0, f);
        const char* name = mxGetFieldNameByNumber(top, f);
        if (value != nullptr && name != nullptr)
            fields.emplace_back(name, value);
    }
    const mxArray* x = Find(fields, "X");
    const mxArray* y = Find(fields, "Y");
    // At least one x-axis is needed, because traces fall back on the first. An empty Y is accepted
    // and gives a tree without traces.
    if (!x || !y || !mxIsStruct(x) || !mxIsStruct(y) || mxGetNumberOfElements(x) == 0)
        return ZuFTERR_MISSING;
    const mxArray* xName = mxGetField(x, 0, "Name");
    const mxArray* xUnit = mxGetField(x, 0, "Unit");
    if (xName == nullptr || xUnit == nullptr)
        return ZuFTERR_MISSING;
    // Name and Unit of the first x-axis must exist and be text, but their contents are dropped.
    std::string ignored;
    if (!ReadString(xName, ignored) || !ReadString(xUnit, ignored))
        return ZuFTERR_MX;
    if (const int rc = CreateTrcTree(tree, path); rc != 0)
        return rc;

    const size_t xCount = mxGetNumberOfElements(x);
    // All x-axes are built before the first trace, so an XIndex can refer to whichever of them it
    // needs.
    std::vector<std::unique_ptr<ZuIValueStoreInterface>> xStores;
    for (size_t k = 0; k < xCount; ++k) {
        auto store = std::make_unique<ZuIValueStoreInterface>();
        if (const int rc = ValueStoreFromEntry(x, k, *store); rc != 0)
            return rc;
        xStores.push_back(std::move(store));
    }
    for (size_t k = 0; k < mxGetNumberOfElements(y); ++k) {
        const mxArray* nameArray = mxGetField(y, k, "Name");
        const mxArray* unitArray = mxGetField(y, k, "Unit");
        if (nameArray == nullptr || unitArray == nullptr)
            return ZuFTERR_MISSING;
        std::string name, unit;
        if (!ReadString(nameArray, name) || !ReadString(unitArray, unit))
            return ZuFTERR_MX;
        ZuITrcElement element(AddElementByPath(zufiletypes::Widen(name), tree));
        if (element.m_lpDispatch == nullptr)
            return ZuFTERR_CREATE_OBJECT;
        ZuIValueStoreInterface store;
        if (const int rc = ValueStoreFromEntry(y, k, store); rc != 0)
            return rc;
        LONG xIndex = 0;
        // The file counts x-axes from 1, so XIndex 2 means element 1 here; an absent field means
        // the first axis. With a single axis the field is not read at all, which lets a trace
        // saved without an axis, whose XIndex is 0, load on that one.
        if (xCount >= 2) {
            const mxArray* index = mxGetField(y, k, "XIndex");
            LONG oneBased = 1;
            if (index != nullptr && !FirstAsInt32(index, oneBased))
                return ZuFTERR_CREATE_OBJECT;
            xIndex = oneBased - 1;
        }
        // With several axes an XIndex of 0 becomes -1 and is refused, as is one beyond the last
        // axis.
        if (xIndex < 0 || static_cast<size_t>(xIndex) >= xCount)
            return ZuFTERR_CREATE_OBJECT;
        VARIANT axis;
        VariantInit(&axis);
        axis.vt = VT_DISPATCH;
        axis.pdispVal = xStores[static_cast<size_t>(xIndex)]->m_lpDispatch;
        store.SetSafeExtraBuffer(axis);
        // The type is asked for before the next statement detaches the store, after which the
        // wrapper no longer holds an object.
        element.SetObjectType(store.GetDataType());
        element.SetClientData(store.DetachDispatch());
        element.SetPhysicalUnit(zufiletypes::Widen(unit));
    }
    if (const int rc = ReadPropertyObjects(fields, tree); rc != 0)
        return rc;
    return SetFileProperties(path, tree);
}

// Builds a value store from the fields Type and Data of one element; x-axes and traces have the
// same form, so both come through here. On failure the store may already exist, and the caller's
// wrapper keeps it.
int ZuCMatFileAccessObject::ValueStoreFromEntry(const mxArray* entries, size_t index,
                                                ZuIValueStoreInterface& store) {
    const mxArray* typeArray = mxGetField(entries, index, "Type");
    const mxArray* data = mxGetField(entries, index, "Data");
    LONG type = 0;
    if (typeArray == nullptr || data == nullptr || !FirstAsInt32(typeArray, type))
        return ZuFTERR_MISSING;
    // The type decides the item size below; a code out of range would
    // size the store wrongly.
    const int itemSize = zufiletypes::ItemSizeOf(type);
    if (itemSize == 0)
        return ZuFTERR_MISSING;
    const size_t count = mxGetNumberOfElements(data);
    // The value store counts items in a LONG, so a larger array is refused before the cast could
    // cut its count.
    if (count > static_cast<size_t>(std::numeric_limits<LONG>::max()))
        return ZuFTERR_MISSING;
    const LONG n = static_cast<LONG>(count);
    // The store has room for at least two items while the header keeps the true count: one item
    // gives a count of 1 and a capacity of 2.
    const LONG capacity = std::max<LONG>(n, 2);
    if (!store.CreateDispatch(L"ZuPandrel.ValueStore"))
        return ZuFTERR_CREATE_OBJECT;
    store.SetAbsoluteNoOfItems(capacity);
    store.SetDataType(type);
    ZuTValueStoreBuffer* buffer = store.GetBuffer();
    if (buffer == nullptr)
        return ZuFTERR_CREATE_OBJECT;
    *buffer = {buffer->pData, buffer->pExtraBuffer, -1, n, capacity, itemSize, type, 0};
    // Returns before the class is checked, because an empty matrix may have another class than
    // Type suggests and there is nothing to copy.
    if (n == 0)
        return 0;
    // The bytes are copied without conversion, so the element size must equal that of the type.
    // Doubles under a type with 4-byte items, for example, would overrun the store and are
    // refused.
    if (!mxIsNumeric(data) || mxIsComplex(data) ||
        mxGetElementSize(data) != static_cast<size_t>(itemSize) || mxGetData(data) == nullptr)
        return ZuFTERR_MISSING;
    std::memcpy(buffer->pData, mxGetData(data), count * static_cast<size_t>(itemSize));
    return 0;
}

// Looks up a property object for each variable by name and fills it from the first element of the
// struct. The object itself says which properties it has and of which type; struct fields it does
// not list are ignored.
int ZuCMatFileAccessObject::ReadPropertyObjects(const NamedArrays& variables, ZuITrcTree& tree) {
    ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
    if (manager.m_lpDispatch == nullptr)
        return ZuFTERR_MISSING;
    for (const auto& [variableName, array] : variables) {
        std::string name = variableName;
        // Revision 1 writes "Pandrel_Capture" where revision 2 writes "Capture". Removing the 8
        // characters leads both to the same object.
        if (name.rfind("Pandrel_", 0) == 0)
            name.erase(0, 8);
        // Passed over here just as BuildPropertyStructs leaves the data-file object out when
        // saving; both loaders finish with SetFileProperties instead.
        if (name == "DataFile")
            continue;
        ZuCEstraneDriver object(CreatePropertyObject(manager, zufiletypes::Widen(name)));
        if (object.m_lpDispatch == nullptr || !mxIsStruct(array) ||
            mxGetNumberOfElements(array) == 0)
            continue;
        void* out = nullptr;
        if (FAILED(object.m_lpDispatch->QueryInterface(IID_ZuIPropertyDescription, &out)))
            continue;
        auto* description = static_cast<ZuIPropertyDescription*>(out);
        for (LONG i = 0; i < description->GetPropertyCount(); ++i) {
            BSTR propertyName = description->GetPropertyName(i);
            const std::wstring wideName(korvant::ViewOf(propertyName));
            SysFreeString(propertyName);
            const mxArray* field = mxGetField(array, 0, zufiletypes::Narrow(wideName).c_str());
            if (field == nullptr)
                continue;
            VARIANT value;
            VariantInit(&value);
            // The declared type of the property decides how the field is read, not the class of
            // the array. A field that cannot be read that way hits continue, which goes on to the
            // next property and leaves this one as it is; nothing has been allocated in value by
            // then.
            switch (description->GetPropertyType(i)) {
            case VT_I4: {
                LONG number = 0;
                if (!FirstAsInt32(field, number))
                    continue;
                value.vt = VT_I4;
                value.lVal = number;
                break;
            }
            case VT_R8: {
                double number = 0;
                if (!FirstAsDouble(field, number))
                    continue;
                value.vt = VT_R8;
                value.dblVal = number;
                break;
            }
            case VT_DATE: {
                std::string text;
                DATE date = 0;
                if (!ReadString(field, text) || !zufiletypes::ParseDate(text, date))
                    continue;
                value.vt = VT_DATE;
                value.date = date;
                break;
            }
            case VT_BSTR: {
                std::string text;
                if (!ReadString(field, text))
                    continue;
                value = TextVariant(zufiletypes::Widen(text));
                break;
            }
            default:
                continue;
            }
            SetDispatchProperty(object.m_lpDispatch, wideName, value);
            // Frees the string a text property was given, once per round, before value goes out of
            // scope.
            VariantClear(&value);
        }
        description->Release();
    }
    return 0;
}

// ----------------------------------------------------------------- saving

int ZuCMatFileAccessObject::SaveFile(const std::wstring& path, LPDISPATCH treeDispatch) {
    if (treeDispatch == nullptr)
        return Report(ZuFTERR_NO_TREE, path);
    // FALSE because the tree belongs to the caller; the wrapper must not release it at the end.
    ZuITrcTree tree(treeDispatch, FALSE);
    ZuITrcNode root(tree.GetRootNode());
    if (root.m_lpDispatch == nullptr)
        return Report(ZuFTERR_NO_TREE, path);
    ZuTTraceList traces;
    ZuTXAxisTable xAxes;
    // Fills both lists together: the xAxisIndex of a trace is a position in xAxes. Sorting
    // afterwards reorders only the traces, so these positions stay valid.
    CollectElements(root.m_lpDispatch, traces, xAxes);
    SortByPathName(traces);
    if (traces.empty())
        return Report(ZuFTERR_NO_TREE, path);

    const bool revision1 = UseTraceFormat() != 0;
    ArrayList arrays;
    const int built = revision1 ? BuildRevision1(traces, xAxes, arrays.arrays)
                                : BuildRevision2(path, traces, xAxes, arrays.arrays);
    if (built != 0)
        return Report(built, path);
    // Has to come before BuildPropertyStructs, which reads the properties of this same tree and
    // would otherwise still see the previous revision text.
    SetGeneratorVersion(revision1 ? kRevision1 : kRevision2, tree);
    if (const int rc = BuildPropertyStructs(tree, revision1, arrays.arrays); rc != 0)
        return Report(rc, path);

    if (!revision1) {
        // The names given to the arrays become the field names: X and Y first, then one per
        // property object. The pointers belong to the arrays, which are still in the list when the
        // struct is created.
        std::vector<const char*> names;
        for (mxArray* array : arrays.arrays)
            names.push_back(mxGetName(array));
        mxArray* single = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
        if (single == nullptr)
            return Report(ZuFTERR_MX, path);
        // The fields own the arrays from now on.
        for (size_t i = 0; i < arrays.arrays.size(); ++i)
            mxSetFieldByNumber(single, 0, static_cast<int>(i), arrays.arrays[i]);
        // Only the outer struct remains in the list. If the fields stayed there too, they would be
        // destroyed once with the struct and once more by the list.
        arrays.arrays.assign(1, single);
        std::wstring name = korvant::WithoutExtension(korvant::FileNameOf(path));
        // For "Run 5.mat" the variable is called "run_5"; a file name without letters, such as
        // "123.mat", leads to "zucapture". Loading does not depend on this name.
        MakeValidVariableName(name, L"ZuCapture");
        std::transform(name.begin(), name.end(), name.begin(),
                       [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
        mxSetName(single, zufiletypes::Narrow(name).c_str());
    }
    if (const int rc = WriteArrays(path, arrays.arrays); rc != 0)
        return Report(rc, path);
    // Runs only after the file has been written, and its result does not change that of the save.
    SetFileProperties(path, tree);
    return 0;
}

// Creates the Data and Type arrays for one trace or x-axis. Either may already exist when an error
// is returned, so the caller has to put both into their struct before it looks at the code, or
// they would leak.
int ZuCMatFileAccessObject::BuildDataField(const ZuTStructSignalInfo& trace, mxArray** data,
                                           mxArray** type) {
    *data = nullptr;
    *type = nullptr;
    const long traceType = trace.buffer->lDataType;
    long storedType = 0;
    mxClassID classId = mxUNKNOWN_CLASS;
    if (!StoredTypeOf(traceType, storedType, classId))
        return ZuFTERR_NO_TREE;
    const long count = ReadableItems(trace.buffer);
    *type = NewInt32(static_cast<LONG>(storedType));
    *data = count == 0 ? mxCreateNumericMatrix(0, 0, classId, mxREAL)
                       : mxCreateNumericMatrix(1, static_cast<size_t>(count), classId, mxREAL);
    if (*data == nullptr || *type == nullptr)
        return ZuFTERR_MX;
    // No items give a 0 by 0 matrix of the right class, the case for which ValueStoreFromEntry
    // returns early.
    if (count == 0)
        return 0;
    // Measured with the stored class and not with the type of the trace: 100 items of type 12 are
    // stored as 32-bit integers and take 400 bytes.
    const size_t bytes = static_cast<size_t>(count) * mxGetElementSize(*data);
    // Most codes are stored unchanged and can be copied directly. Only the codes that StoredTypeOf
    // replaces, such as 12 by 6, need the detour through a converted buffer, which has to be freed
    // here.
    if (storedType == traceType) {
        std::memcpy(mxGetData(*data), trace.buffer->pData, bytes);
        return 0;
    }
    void* converted = AllocateConvertedBuffer(count, traceType, storedType, trace.buffer->pData);
    if (converted == nullptr)
        return ZuFTERR_NO_TREE;
    std::memcpy(mxGetData(*data), converted, bytes);
    std::free(converted);
    return 0;
}

// Appends the struct arrays X and Y that ReadRevision2 expects. Each goes into the list right
// after its creation, so the caller's list frees it if a later step fails.
int ZuCMatFileAccessObject::BuildRevision2(const std::wstring& path, const ZuTTraceList& traces,
                                           const ZuTXAxisTable& xAxes,
                                           std::vector<mxArray*>& arrays) {
    // With several x-axes, a trace without one would make the file
    // unreadable: it is left out and reported. Without any x-axis no trace
    // can be read back, so nothing is written.
    if (xAxes.empty())
        return ZuFTERR_NO_TREE;
    // Points into traces, which must not change meanwhile. The elements of Y follow this list, so
    // a trace left out leaves no gap in the file.
    std::vector<const ZuTStructSignalInfo*> written;
    for (const ZuTStructSignalInfo& trace : traces) {
        if (trace.xAxisIndex < 0 && xAxes.size() >= 2) {
            ZuGetFileTypeApp().ReportError(ZuFTERR_CREATE_OBJECT, path, trace.pathName);
            continue;
        }
        written.push_back(&trace);
    }
    const char* xFields[] = {"Name", "Type", "Data", "Unit"};
    const char* yFields[] = {"Name", "Type", "Data", "Unit", "XIndex"};
    mxArray* x = mxCreateStructMatrix(1, xAxes.size(), 4, xFields);
    if (x == nullptr)
        return ZuFTERR_MX;
    arrays.push_back(x);
    mxSetName(x, "X");
    mxArray* y = mxCreateStructMatrix(1, written.size(), 5, yFields);
    if (y == nullptr)
        return ZuFTERR_MX;
    arrays.push_back(y);
    mxSetName(y, "Y");

    for (size_t k = 0; k < xAxes.size(); ++k) {
        mxArray* data = nullptr;
        mxArray* type = nullptr;
        // The code is kept but examined only after the fields are set, because from then on the
        // struct frees whatever was created.
        const int rc = BuildDataField(xAxes[k], &data, &type);
        mxSetField(x, k, "Data", data);
        mxSetField(x, k, "Type", type);
        // The x-axes get no name or unit, yet the fields must hold text: ReadRevision2 refuses a
        // file whose first x-axis lacks either.
        mxArray* name = NewString(L"");
        mxArray* unit = NewString(L"");
        mxSetField(x, k, "Name", name);
        mxSetField(x, k, "Unit", unit);
        if (rc != 0)
            return rc;
        if (!name || !unit)
            return ZuFTERR_MX;
    }
    for (size_t k = 0; k < written.size(); ++k) {
        const ZuTStructSignalInfo& trace = *written[k];
        mxArray* data = nullptr;
        mxArray* type = nullptr;
        const int rc = BuildDataField(trace, &data, &type);
        mxSetField(y, k, "Data", data);
        mxSetField(y, k, "Type", type);
        mxArray* name = NewString(trace.pathName);
        mxArray* unit = NewString(trace.unit);
        // Converts the position to the one-based count of the file: axis 0 is written as 1. A
        // trace without an axis, -1, becomes 0; that can only occur when there is a single axis.
        mxArray* xIndex = NewInt32(trace.xAxisIndex + 1);
        mxSetField(y, k, "Name", name);
        mxSetField(y, k, "Unit", unit);
        mxSetField(y, k, "XIndex", xIndex);
        if (rc != 0)
            return rc;
        if (!name || !unit || !xIndex)
            return ZuFTERR_MX;
    }
    return 0;
}

// Writes all traces into one matrix of doubles, one row per trace. Their own types are not stored,
// so a trace of integers comes back as type 4.
int ZuCMatFileAccessObject::BuildRevision1(const ZuTTraceList& traces, const ZuTXAxisTable& xAxes,
                                           std::vector<mxArray*>& arrays) {
    // Every trace must sit on the one x-axis written as trace_x.
    if (xAxes.size() != 1)
        return ZuFTERR_REVISION1_XAXES;
    for (const ZuTStructSignalInfo& trace : traces) {
        if (trace.xAxisIndex != 0)
            return ZuFTERR_REVISION1_XAXES;
    }
    const ZuTValueStoreBuffer* xBuffer = xAxes[0].buffer;
    const long xCount = ReadableItems(xBuffer);
    mxArray* x = mxCreateDoubleMatrix(1, static_cast<size_t>(xCount), mxREAL);
    if (x == nullptr)
        return ZuFTERR_MX;
    arrays.push_back(x);
    mxSetName(x, "trace_x");
    if (xCount > 0 && !zufiletypes::ConvertItems(mxGetPr(x), kFloatIeee64, xBuffer->pData,
                                                 xBuffer->lDataType, static_cast<size_t>(xCount)))
        return ZuFTERR_NO_TREE;

    const size_t rows = traces.size();
    // The first trace in path order sets the width for all. If it has 100 items, a trace of 60
    // gets 40 zeros behind it and one of 150 loses its last 50.
    const long n = ReadableItems(traces[0].buffer);
    mxArray* y = mxCreateDoubleMatrix(rows, static_cast<size_t>(n), mxREAL);
    if (y == nullptr)
        return ZuFTERR_MX;
    arrays.push_back(y);
    mxSetName(y, "trace_y");
    double* samples = mxGetPr(y);
    for (size_t i = 0; i < rows; ++i) {
        // A shorter trace leaves the rest of its row zero; a longer one is cut.
        const long count = std::min(n, ReadableItems(traces[i].buffer));
        std::vector<double> row(static_cast<size_t>(count));
        // A trace that is empty or cannot be converted keeps a row of zeros, so the rows still
        // line up with the names and units below.
        if (count == 0 ||
            !zufiletypes::ConvertItems(row.data(), kFloatIeee64, traces[i].buffer->pData,
                                       traces[i].buffer->lDataType, static_cast<size_t>(count)))
            continue;
        // The converted samples lie side by side, whereas the matrix wants those of one trace a
        // whole column apart, so they are spread one by one.
        for (long j = 0; j < count; ++j)
            samples[i + static_cast<size_t>(j) * rows] = row[static_cast<size_t>(j)];
    }

    // Collected in the order of the matrix rows, because position is all that connects a name or
    // unit with its samples when the file is read.
    std::vector<std::string> names, units;
    for (const ZuTStructSignalInfo& trace : traces) {
        names.push_back(zufiletypes::Narrow(trace.pathName));
        units.push_back(zufiletypes::Narrow(trace.unit));
    }
    // The matrix pads shorter texts to the longest one; ReadRows removes that padding again. The
    // pointers refer to the caller's strings and are needed for this one call only.
    auto charMatrix = [](const std::vector<std::string>& rowsOfText) {
        std::vector<const char*> pointers;
        for (const std::string& text : rowsOfText)
            pointers.push_back(text.c_str());
        return mxCreateCharMatrixFromStrings(pointers.size(), pointers.data());
    };
    std::vector<std::string> headlines(std::begin(kHeadlines), std::end(kHeadlines));
    const std::pair<const char*, mxArray*> rest[] = {
        {"trace_x_n", NewString(L"")},
        {"trace_y_n", charMatrix(names)},
        {"trace_x_u", NewString(L"")},
        {"trace_y_u", charMatrix(units)},
        {"trace_headlines", charMatrix(headlines)},
        {"trace_date",
         mxCreateString("Date & Time of Capture: please see Pandrel_Capture.DateTime")},
    };
    // All six arrays exist by now, so a null one is noted and the loop goes on: the others must
    // still enter the list to be freed.
    int rc = 0;
    for (const auto& [name, array] : rest) {
        if (array == nullptr) {
            rc = ZuFTERR_MX;
            continue;
        }
        mxSetName(array, name);
        arrays.push_back(array);
    }
    return rc;
}

// Adds one struct per property object with a field per property. A tree without a property manager
// is not an error and is saved with its traces alone.
int ZuCMatFileAccessObject::BuildPropertyStructs(ZuITrcTree& tree, bool revision1,
                                                 std::vector<mxArray*>& arrays) {
    ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
    if (manager.m_lpDispatch == nullptr)
        return 0;
    const long count = manager.GetCount();
    for (long index = 0; index < count; ++index) {
        ZuCEstraneDriver object(manager.Item(index));
        if (object.m_lpDispatch == nullptr)
            continue;
        void* out = nullptr;
        if (FAILED(object.m_lpDispatch->QueryInterface(IID_ZuIPropertyDescription, &out)))
            continue;
        auto* description = static_cast<ZuIPropertyDescription*>(out);
        const GUID* id = description->GetObjectId();
        const LONG properties = description->GetPropertyCount();
        BSTR objectName = description->GetObjectName();
        const std::string name = zufiletypes::Narrow(std::wstring(korvant::ViewOf(objectName)));
        SysFreeString(objectName);
        // An object without properties would give a struct without fields, so it is left out like
        // the data-file object. The id is compared before the description that supplied it is
        // released.
        if ((id && *id == ZuID_DataFilePropertyObject) || properties <= 0) {
            description->Release();
            continue;
        }
        std::vector<std::string> fieldNames;
        std::vector<VARTYPE> types;
        for (LONG i = 0; i < properties; ++i) {
            BSTR propertyName = description->GetPropertyName(i);
            fieldNames.push_back(zufiletypes::Narrow(std::wstring(korvant::ViewOf(propertyName))));
            SysFreeString(propertyName);
            types.push_back(description->GetPropertyType(i));
        }
        // Names and types have been copied, so the description can go now; the values are read
        // through the IDispatch of the object itself.
        description->Release();
        std::vector<const char*> pointers;
        for (const std::string& field : fieldNames)
            pointers.push_back(field.c_str());
        mxArray* properties1 =
            mxCreateStructMatrix(1, 1, static_cast<int>(pointers.size()), pointers.data());
        if (properties1 == nullptr)
            return ZuFTERR_MX;
        // Entered before it has a name, so the list owns it at once. The search for duplicates
        // below therefore stops one short of the end.
        arrays.push_back(properties1);
        const std::string variableName = revision1 ? "Pandrel_" + name : name;
        // Two fields of one name would make the struct unreadable.
        const bool duplicate = std::any_of(arrays.begin(), arrays.end() - 1, [&](mxArray* a) {
            return mxGetName(a) && variableName == mxGetName(a);
        });
        // In revision 2 the list already holds X and Y, so an object of one of these names is
        // dropped too. The struct is destroyed and taken off the list together, or the list would
        // destroy it again.
        if (duplicate || variableName.empty()) {
            mxDestroyArray(properties1);
            arrays.pop_back();
            continue;
        }
        mxSetName(properties1, variableName.c_str());
        for (size_t i = 0; i < fieldNames.size(); ++i) {
            VARIANT value;
            VariantInit(&value);
            GetDispatchProperty(object.m_lpDispatch, zufiletypes::Widen(fieldNames[i]), &value);
            mxArray* field = nullptr;
            VARIANT converted;
            VariantInit(&converted);
            // A value that does not convert, or a type other than these four, leaves the field
            // unset. When the file is loaded, such a field cannot be read and the property keeps
            // the value it has.
            switch (types[i]) {
            case VT_I4:
                if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4)))
                    field = NewInt32(converted.lVal);
                break;
            case VT_R8:
                if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8)))
                    field = mxCreateDoubleScalar(converted.dblVal);
                break;
            case VT_DATE:
                if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_DATE)))
                    field = mxCreateString(zufiletypes::FormatDate(converted.date).c_str());
                break;
            case VT_BSTR:
                if (value.vt == VT_EMPTY)
                    field = mxCreateString("");
                else if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BSTR)))
                    field = NewString(std::wstring(korvant::ViewOf(converted.bstrVal)));
                break;
            default:
                break;
            }
            VariantClear(&converted);
            VariantClear(&value);
            // From here the struct owns the field, which is why it is not added to the list.
            if (field)
                mxSetFieldByNumber(properties1, 0, static_cast<int>(i), field);
        }
    }
    return 0;
}

// Creates the target folder if necessary and writes the arrays in list order. The arrays stay with
// the caller, whatever the outcome.
int ZuCMatFileAccessObject::WriteArrays(const std::wstring& path,
                                        const std::vector<mxArray*>& arrays) {
    const std::string file = zufiletypes::Narrow(path);
    const std::string directory = korvant::DirectoryOf(file);
    std::error_code error;
    // The folder is tested first because create_directories also returns false when it had nothing
    // to create, which must not count as a failure.
    if (!directory.empty() && !std::filesystem::is_directory(directory, error) &&
        !std::filesystem::create_directories(directory, error))
        return ZuFTERR_CREATE;
    // The stand-in writes beside the target and renames at close, so a
    // failed save leaves the previous file as it was.
    MATFile* out = matOpen(file.c_str(), "w");
    if (out == nullptr)
        return ZuFTERR_CREATE;
    for (const mxArray* array : arrays) {
        // The file is closed on this path too, since a plain return would leave it open.
        if (matPutArray(out, array) != 0) {
            matClose(out);
            return ZuFTERR_WRITE;
        }
    }
    // The close counts as part of the writing, so an error that appears only then is still
    // returned.
    return matClose(out) == 0 ? 0 : ZuFTERR_WRITE;
}

// ----------------------------------------------------------------- tables

int ZuCMatFileAccessObject::LoadTable(const std::wstring& path, VARIANT* table) {
    // The table methods answer with 0 or 1 and do not go through ReportError, so telling the user
    // is up to the caller.
    if (table == nullptr)
        return 1;
    MATFile* file = matOpen(zufiletypes::Narrow(path).c_str(), "r");
    if (file == nullptr)
        return 1;
    ArrayList arrays;
    // The order matters: the arrays are matched by position with x, y and values below. An absent
    // one shortens the list, and the check for three entries ends the load before positions could
    // be mixed up.
    for (const char* name : {"data_xindex", "data_yindex", "data_table"}) {
        mxArray* array = matGetArray(file, name);
        if (array)
            arrays.arrays.push_back(array);
    }
    matClose(file);
    if (arrays.arrays.size() != 3)
        return 1;
    zufiletypes::Table values;
    std::vector<double>* parts[] = {&values.x, &values.y, &values.values};
    for (size_t i = 0; i < 3; ++i) {
        const mxArray* array = arrays.arrays[i];
        if (!mxIsDouble(array) || mxIsComplex(array))
            return 1;
        const double* data = mxGetPr(array);
        const size_t count = mxGetNumberOfElements(array);
        // The elements are taken over in storage order, so x runs fastest: with 3 x values, the
        // entry for x index 1 and y index 1 is number 1 + 1 * 3 = 4. An empty array may have a
        // null pointer, for which both ends of the range are equal.
        parts[i]->assign(data, data + (data ? count : 0));
    }
    // A table of another size than its index vectors has no defined layout.
    if (values.values.size() != values.x.size() * values.y.size())
        return 1;
    return zufiletypes::MakeTableVariant(values, table) ? 0 : 1;
}

int ZuCMatFileAccessObject::SaveTable(const std::wstring& path, const VARIANT& table) {
    zufiletypes::Table values;
    // A table with fewer (or more) values than nx times ny is refused rather than padded
    // with zeros the user never entered: nothing is written and the result is 1.
    if (zufiletypes::ReadTableVariant(table, values) != zufiletypes::TableCheck::Ok)
        return 1;
    ArrayList arrays;
    const size_t nx = values.x.size();
    const size_t ny = values.y.size();
    // Both index vectors are written as single rows and the table as nx rows by ny columns. Stored
    // by columns, that is the order the values already have, so a plain copy is enough.
    const struct {
        const char* name;
        size_t m, n;
        const std::vector<double>* data;
    } parts[] = {{"data_xindex", 1, nx, &values.x},
                 {"data_yindex", 1, ny, &values.y},
                 {"data_table", nx, ny, &values.values}};
    for (const auto& part : parts) {
        mxArray* array = mxCreateDoubleMatrix(part.m, part.n, mxREAL);
        if (array == nullptr)
            return 1;
        arrays.arrays.push_back(array);
        mxSetName(array, part.name);
        // The byte count comes from the vector and not from the matrix; the two agree because
        // ReadTableVariant has refused a table whose size is not nx times ny.
        if (!part.data->empty())
            std::memcpy(mxGetPr(array), part.data->data(), part.data->size() * sizeof(double));
    }
    MATFile* file = matOpen(zufiletypes::Narrow(path).c_str(), "w");
    if (file == nullptr)
        return 1;
    bool ok = true;
    // After the first failure ok stays false and the remaining arrays are no longer written.
    for (const mxArray* array : arrays.arrays)
        ok = ok && matPutArray(file, array) == 0;
    // matClose stands first in the condition so that it runs even when an array could not be
    // written.
    return matClose(file) == 0 && ok ? 0 : 1;
}

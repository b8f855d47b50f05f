/*
 * Reads and writes trace trees and tables as separated text. Loading joins physical lines into
 * logical ones and walks them once; LoadState carries names, units, types and row count to the
 * first value row, where the stores are created and then filled cell by cell. Property lines are
 * gathered until their block ends. Saving builds the whole text in memory, with one value block
 * per x-axis, and then replaces the file. Tables have a simpler path of their own, but both
 * loaders split cells with ReadCsvCellAt.
 */
#include "ZuCCsvFileAccessObject.h"

#include "ZuCFileTypeApp.h"
#include "ZuTableVariant.h"
#include "datatypes.h"
#include "formattext.h"
#include "replacingfile.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

const wchar_t* const kRevision = L"Pandrel CSV File Format Revision 1.0";
constexpr long kFloatIeee64 = 4;

// Three cells per row, written at the top of each saved trace file. LoadFile has no branch for
// these first cells, so the rows are passed over when the file is read back.
const char* const kHeader[10][3] = {
    {"trace_date", "Date & Time of Capture:", "please see Pandrel_Capture.DateTime"},
    {"trace_headlines", "DSP Program Name:", "please see Pandrel_RTProgram.ObjectFile"},
    {"", "Date & Time of DSP Program:", "please see Pandrel_RTProgram.DateTime"},
    {"", "Interval:", "please see Pandrel_Capture.Length"},
    {"", "Delay:", "please see Pandrel_Capture.TriggerDelay"},
    {"", "Downsampling:", "please see Pandrel_Capture.Downsamping"},
    {"", "Time Base:", "please see Pandrel_Capture.SamplingPeriod"},
    {"", "Trigger Signal:", "please see Pandrel_Capture.TriggerSignal"},
    {"", "Trigger Edge:", "please see Pandrel_Capture.TriggerEdge"},
    {"", "Trigger Level:", "please see Pandrel_Capture.TriggerLevel"},
};

// The helpers return bare error numbers, and the load and save methods pass them through here, so
// a failure is reported once and the caller gets the matching result.
int Report(int number, const std::wstring& path) {
    return ZuGetFileTypeApp().ReportError(number, path, std::wstring());
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    // The cast matters for bytes above 127, as in UTF-8 text: isspace is undefined for negative
    // values.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Covers the types that are written with a computed precision. Types 0 and 1 occur only on the
// saving side, since loading turns them into 2.
bool IsFloatType(long type) {
    return type >= 0 && type <= 5;
}

// The leading sign and digits of a cell, as a 64-bit pattern; what follows
// is ignored, so a value with a trailing letter still reads.
std::uint64_t LeadingInteger(const std::string& cell) {
    const char* text = cell.c_str();
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    // Negative numbers go through the signed conversion and others through the unsigned one, so
    // both -1 and 18446744073709551615 are read without clamping. Both give the pattern with all
    // 64 bits set, which the caller cuts to its item width.
    if (*text == '-')
        return static_cast<std::uint64_t>(std::strtoll(text, nullptr, 10));
    return std::strtoull(text, nullptr, 10);
}

// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts off what does not fit. The longest use is a double with 30 significant
    // digits, which stays far below 128 characters even with sign, point and exponent.
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The string is allocated here and belongs to the variant, so the caller has to clear it.
VARIANT TextVariant(const std::wstring& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

} // namespace

// One column of the value rows of a block: the value store it fills.
struct ZuCCsvFileAccessObject::Column {
    ZuTValueStoreBuffer* buffer = nullptr; // null: the column is skipped
    long type = kFloatIeee64;
};

// What one line leaves for the following ones. An empty line resets the row count and the block
// flags, while names, units and types stay until a new line of their kind replaces them.
struct ZuCCsvFileAccessObject::LoadState {
    // Entry 0 belongs to the x column, whose cell TraceBlock leaves empty; the traces start at 1.
    // units, types and columns are counted in the same way.
    std::vector<std::wstring> names;
    std::vector<std::wstring> units;
    std::vector<long> types;
    long rowCount = 0;
    bool rowCountGiven = false;
    long rowsRead = 0;
    bool valueRows = false;
    std::vector<Column> columns;
    std::vector<std::unique_ptr<ZuIValueStoreInterface>> stores; // keep the block's stores
    bool propertyBlock = false;
    std::string section;
    // The lines of the current section without their first cell, so each starts with the property
    // name.
    std::vector<std::string> propertyLines;
};

ZuCCsvFileAccessObject::ZuCCsvFileAccessObject() {
    std::strcpy(m_DecimalPoint, ".");
    // The separator may be longer than one character but must not be empty: ReadCsvCellAt would
    // then find a match at once and not move forward.
    std::strcpy(m_ListSeparator, ",");
}

// Removes the cell from the front of the line. Erasing moves the rest of the text for each cell,
// so the loops over long lines use ReadCsvCellAt with a position instead.
WORD ZuCCsvFileAccessObject::ReadCsvCell(std::string& line, std::string& cell) const {
    size_t pos = 0;
    const WORD status = ReadCsvCellAt(line, pos, cell);
    line.erase(0, pos);
    return status;
}

// Reads one cell and moves pos behind its separator. For "a,b",2 the first call gives a,b with pos
// 6, and the second gives 2 with the last-cell flag. Callers loop until that flag appears.
WORD ZuCCsvFileAccessObject::ReadCsvCellAt(const std::string& line, size_t& pos,
                                           std::string& cell) const {
    const std::string separator = m_ListSeparator;
    pos = std::min(pos, line.size());
    size_t stop = line.size();
    // A separator inside double quotes belongs to the cell.
    bool quoted = false;
    for (size_t i = pos; i < line.size(); ++i) {
        if (!quoted && line.compare(i, separator.size(), separator) == 0) {
            stop = i;
            break;
        }
        // A doubled quote inside a cell flips the state twice and so leaves it as it was.
        if (line[i] == '"')
            quoted = !quoted;
    }
    std::string raw = line.substr(pos, stop - pos);
    pos = stop;
    WORD status = 0;
    // Tested before the separator is skipped: a line that ends in a separator therefore has one
    // more, empty cell, as in 1, which yields 1 and then an empty last cell.
    if (pos == line.size())
        status |= ZuCSV_CELL_LAST;
    else
        pos += separator.size();
    // Decided on the raw text, before trimming. A cell of blanks or a pair of quotes thus counts
    // as not empty although cell ends up empty; ReadValueRow tests for that separately.
    if (!raw.empty())
        status |= ZuCSV_CELL_NOT_EMPTY;
    raw = Trim(raw);
    if (!raw.empty() && raw.front() == '"')
        raw.erase(0, 1);
    if (!raw.empty() && raw.back() == '"')
        raw.pop_back();
    cell.clear();
    // Turns each doubled quote back into one, undoing QuoteCell: a""b becomes a"b.
    for (size_t i = 0; i < raw.size(); ++i) {
        cell += raw[i];
        if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"')
            ++i;
    }
    return status;
}

// An empty cell leaves value untouched, so the caller can put a default there first. Text that is
// no number gives 0.
WORD ZuCCsvFileAccessObject::ReadCsvDouble(std::string& line, double& value) const {
    std::string cell;
    const WORD status = ReadCsvCell(line, cell);
    if (status & ZuCSV_CELL_NOT_EMPTY)
        value = std::strtod(cell.c_str(), nullptr);
    return status;
}

// Works like ReadCsvDouble: an empty cell keeps the caller's value.
WORD ZuCCsvFileAccessObject::ReadCsvLong(std::string& line, LONG& value) const {
    std::string cell;
    const WORD status = ReadCsvCell(line, cell);
    if (status & ZuCSV_CELL_NOT_EMPTY)
        value = static_cast<LONG>(std::strtol(cell.c_str(), nullptr, 10));
    return status;
}

std::string ZuCCsvFileAccessObject::QuoteCell(const std::string& text) {
    // Wraps the text in quotes and doubles those inside, so that 5" pipe becomes "5"" pipe" and
    // separators or line breaks in the text survive reading.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// ---------------------------------------------------------------- loading

int ZuCCsvFileAccessObject::ReadLines(const std::string& path, std::vector<std::string>& lines,
                                      bool logical) {
    // A folder opens as a stream on Linux and would read as an empty file.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return ZuFTERR_OPEN_READ;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ZuFTERR_OPEN_READ;
    std::string physical;
    std::string pending;
    bool havePending = false;
    bool oddQuotes = false; // of the pending line, counted as it grows
    while (std::getline(in, physical)) {
        // getline removes the line feed only, so the carriage return of a Windows line ending is
        // dropped here.
        if (!physical.empty() && physical.back() == '\r')
            physical.pop_back();
        if (!havePending) {
            pending = physical;
            havePending = true;
            oddQuotes = false;
        } else {
            // A break inside a quoted cell is put back as carriage return and line feed, whichever
            // ending the file used.
            pending += "\r\n" + physical;
        }
        // A quoted cell may hold line breaks: an odd number of quotes so far
        // means the line goes on.
        if (std::count(physical.begin(), physical.end(), '"') % 2 != 0)
            oddQuotes = !oddQuotes;
        // Traces are read with logical lines. LoadTable passes false and gets physical lines,
        // where a stray quote cannot swallow the rows that follow.
        if (logical && oddQuotes)
            continue;
        lines.push_back(pending);
        havePending = false;
    }
    if (in.bad())
        return ZuFTERR_OPEN_READ;
    // A quote that is not closed before the end of the file leaves the rest pending; it is handed
    // on as one line and not lost.
    if (havePending)
        lines.push_back(pending);
    return 0;
}

int ZuCCsvFileAccessObject::LoadFile(const std::wstring& path, LPDISPATCH* tree) {
    if (tree == nullptr)
        return Report(ZuFTERR_NO_TREE, path);
    *tree = nullptr;
    std::vector<std::string> lines;
    if (const int rc = ReadLines(zufiletypes::Narrow(path), lines, true); rc != 0)
        return Report(rc, path);
    ZuITrcTree newTree;
    CreateTrcTree(newTree, path);

    // Bytes from each line to the end of the file, to size value blocks against.
    std::vector<size_t> bytesFrom(lines.size() + 1, 0);
    // The loop runs backwards through index 0, and the added 1 stands for the line break. The
    // lines ab and c give 2 for the second and 5 for the first.
    for (size_t i = lines.size(); i-- > 0;)
        bytesFrom[i] = bytesFrom[i + 1] + lines[i].size() + 1;

    LoadState state;
    // The order of the tests is the grammar: an empty line ends any block, then an open property
    // or value block claims the line, and only outside a block is the first cell read as a
    // keyword. A data row that looks like a keyword is therefore still data.
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        size_t pos = 0;
        std::string first;
        const WORD status = ReadCsvCellAt(line, pos, first);
        // Only a line without any character is empty. A line made of separators has further cells
        // and counts as content.
        const bool emptyLine = !(status & ZuCSV_CELL_NOT_EMPTY) && (status & ZuCSV_CELL_LAST);
        if (emptyLine) {
            // A Pandrel_DataFile section is read over and dropped; PropertyBlocks leaves it out on
            // saving as well.
            if (state.propertyBlock && state.section != "Pandrel_DataFile")
                ApplyPropertyBlock(state, newTree);
            state.propertyBlock = false;
            state.propertyLines.clear();
            // Forgotten with the block, so that the count of one block is not applied to a later
            // one that gives none.
            state.rowCount = 0;
            state.rowCountGiven = false;
            state.valueRows = false;
            continue;
        }
        if (state.propertyBlock) {
            state.propertyLines.push_back(line.substr(pos));
            continue;
        }
        if (state.valueRows) {
            // pos already stands behind the first cell, which is trace_values in the first row and
            // empty in the rows TraceBlock writes after it.
            if (const int rc = ReadValueRow(state, line, pos); rc != 0)
                return Report(rc, path);
            continue;
        }
        const bool more = !(status & ZuCSV_CELL_LAST);
        if (first.rfind("Pandrel_", 0) == 0) {
            state.propertyBlock = true;
            state.section = first;
            // The first property stands on the same line as the section name, so it opens the
            // list.
            state.propertyLines.assign(1, line.substr(pos));
        } else if (first == "trace_names") {
            state.names.clear();
            // A keyword alone on its line has no further cells, and the loop is then not entered.
            for (bool go = more; go;) {
                std::string cell;
                go = !(ReadCsvCellAt(line, pos, cell) & ZuCSV_CELL_LAST);
                std::wstring name = zufiletypes::Widen(cell);
                // AddElementByPath is given the quoted path syntax, so a plain name is turned into
                // it. Names written by TraceBlock already start with a quote, and the empty x cell
                // stays empty.
                if (!name.empty() && name[0] != L'"')
                    name = QuotePathName(name);
                state.names.push_back(name);
            }
            // One column is the x-axis, so a block needs two entries before it has a trace.
            if (state.names.size() < 2)
                return Report(ZuFTERR_CSV_TOO_FEW_NAMES, path);
        } else if (first == "trace_units") {
            state.units.clear();
            for (bool go = more; go;) {
                std::string cell;
                go = !(ReadCsvCellAt(line, pos, cell) & ZuCSV_CELL_LAST);
                state.units.push_back(zufiletypes::Widen(cell));
            }
        } else if (first == "trace_types") {
            state.types.clear();
            for (bool go = more; go;) {
                LONG type = 4;
                std::string cell;
                const WORD cellStatus = ReadCsvCellAt(line, pos, cell);
                if (cellStatus & ZuCSV_CELL_NOT_EMPTY)
                    type = static_cast<LONG>(std::strtol(cell.c_str(), nullptr, 10));
                go = !(cellStatus & ZuCSV_CELL_LAST);
                // An empty cell keeps the default 4. Types 0 and 1 are stored as 2, just as
                // TraceBlock writes them, and ReadValueRow has no case for either.
                state.types.push_back(type == 0 || type == 1 ? 2 : type);
            }
        } else if (first == "trace_size") {
            // A size line without a number leaves -1, which is refused once trace_values is
            // reached; it does not fall back to counting rows.
            LONG count = -1;
            std::string cell;
            if (more && (ReadCsvCellAt(line, pos, cell) & ZuCSV_CELL_NOT_EMPTY))
                count = static_cast<LONG>(std::strtol(cell.c_str(), nullptr, 10));
            state.rowCount = count;
            state.rowCountGiven = true;
        } else if (first == "trace_values") {
            // Without a row count the rows run up to the next empty line.
            const size_t remaining = lines.size() - index;
            // Counting starts at the current line, because trace_values carries the first row
            // itself: with two more lines before the gap the count is 3.
            if (!state.rowCountGiven) {
                size_t count = 0;
                while (index + count < lines.size() && !Trim(lines[index + count]).empty())
                    ++count;
                state.rowCount = static_cast<long>(count);
            }
            // A count beyond the end of the file can never be filled; it is
            // refused before the stores are sized for it.
            if (state.rowCount < 0 || static_cast<size_t>(state.rowCount) > remaining)
                return Report(ZuFTERR_CSV_ROWS, path);
            // Every full row spells its cells with at least one separator each;
            // a count whose cells the rest of the file could not spell is
            // refused too (beyond a margin for blocks that end early), so a
            // short file cannot make the stores take gigabytes.
            const std::uint64_t cells =
                static_cast<std::uint64_t>(state.rowCount) * (state.names.size() - 1);
            // With 1001 names, 20000 rows mean 20000000 cells; if 60000 bytes remain, the limit is
            // 1108576 and the block is refused. The number of names is tested first, since with no
            // names the subtraction above wraps around.
            if (state.names.size() >= 2 && cells > bytesFrom[index] + (1u << 20))
                return Report(ZuFTERR_CSV_ROWS, path);
            if (const int rc = CreateBlockTraces(state, newTree); rc != 0)
                return Report(rc, path);
            state.valueRows = true;
            state.rowsRead = 0;
            // The rest of this line is the first row, so it is read now and not by the next pass
            // of the loop.
            if (const int rc = ReadValueRow(state, line, pos); rc != 0)
                return Report(rc, path);
        }
    }
    // Reached with valueRows set only if the file ends inside a block. An empty line has cleared
    // the flag by then, so a block that it ended early is accepted.
    if (state.valueRows && state.rowsRead < state.rowCount)
        return Report(ZuFTERR_CSV_ROWS, path);
    // The last section may end with the file and not with an empty line, so it is applied here.
    if (state.propertyBlock && state.section != "Pandrel_DataFile")
        ApplyPropertyBlock(state, newTree);
    // Set last, after the property blocks of the file. The tree is handed out only now, so a load
    // that failed earlier leaves the caller with null.
    SetFileProperties(path, newTree);
    *tree = newTree.DetachDispatch();
    return 0;
}

int ZuCCsvFileAccessObject::CreateBlockTraces(LoadState& state, ZuITrcTree& tree) {
    const size_t n = state.names.size();
    if (n < 2)
        return ZuFTERR_NO_TREE;
    // Short unit and type lines are padded, with no unit and with type 4, so that both can be
    // indexed by column. The maximum keeps resize from cutting a longer list.
    state.units.resize(std::max(state.units.size(), n));
    state.types.resize(std::max(state.types.size(), n), 4);
    state.columns.assign(n, Column{});
    state.stores.clear();
    // Stores get room for at least two items even when the block has one row or none; the real
    // count goes into lNoOfItems.
    const LONG capacity = static_cast<LONG>(std::max<long>(state.rowCount, 2));
    const LONG rows = static_cast<LONG>(state.rowCount);

    auto makeStore = [&](long type) -> std::unique_ptr<ZuIValueStoreInterface> {
        auto store = std::make_unique<ZuIValueStoreInterface>();
        if (!store->CreateDispatch(L"ZuPandrel.ValueStore"))
            return nullptr;
        store->SetAbsoluteNoOfItems(capacity);
        store->SetDataType(type);
        ZuTValueStoreBuffer* buffer = store->GetBuffer();
        if (buffer == nullptr)
            return nullptr;
        buffer->lReserved = -1;
        // The count is final before any value is read. ReadValueRow writes by row index and does
        // not change it.
        buffer->lNoOfItems = rows;
        buffer->lFlags = 0;
        return store;
    };

    // The x store comes first, because each trace store below is linked to it. Without it the
    // whole block fails.
    auto xStore = makeStore(state.types[0]);
    if (!xStore)
        return ZuFTERR_CREATE_OBJECT;
    state.columns[0] = {xStore->GetBuffer(), state.types[0]};
    for (size_t i = 1; i < n; ++i) {
        ZuITrcElement element(AddElementByPath(state.names[i], tree));
        if (element.m_lpDispatch == nullptr)
            return ZuFTERR_CREATE_OBJECT;
        auto store = makeStore(state.types[i]);
        // A trace whose store cannot be made keeps its element but no data. Its column stays null,
        // so its cells are skipped without shifting the others.
        if (!store)
            continue;
        VARIANT axis;
        VariantInit(&axis);
        axis.vt = VT_DISPATCH;
        // The variant borrows the pointer from xStore and is therefore not cleared.
        axis.pdispVal = xStore->m_lpDispatch;
        store->SetSafeExtraBuffer(axis);
        element.SetObjectType(state.types[i]);
        // The element is given a reference of its own, because the wrapper keeps its reference
        // while the rows are read.
        store->m_lpDispatch->AddRef();
        element.SetClientData(store->m_lpDispatch);
        element.SetPhysicalUnit(state.units[i]);
        state.columns[i] = {store->GetBuffer(), state.types[i]};
        state.stores.push_back(std::move(store));
    }
    // Keeping the stores in the state keeps the buffers behind state.columns valid until the next
    // block replaces both.
    state.stores.push_back(std::move(xStore));
    return 0;
}

// Fills one row across all columns, starting at pos. Cells beyond the last column are ignored, and
// a row beyond the announced count is an error.
int ZuCCsvFileAccessObject::ReadValueRow(LoadState& state, const std::string& line, size_t pos) {
    if (state.rowsRead >= state.rowCount)
        return ZuFTERR_CSV_ROWS;
    const size_t row = static_cast<size_t>(state.rowsRead);
    size_t cells = 0;
    for (bool go = true; go && cells < state.columns.size();) {
        std::string cell;
        const WORD status = ReadCsvCellAt(line, pos, cell);
        go = !(status & ZuCSV_CELL_LAST);
        // The cell is counted before any skipping, so an empty cell or a column without a store
        // still takes its place in the row.
        const Column& column = state.columns[cells++];
        // An empty cell leaves the item as it is; TraceBlock writes such cells for traces shorter
        // than the x-axis.
        if (column.buffer == nullptr || !(status & ZuCSV_CELL_NOT_EMPTY) || Trim(cell).empty())
            continue;
        char* item = static_cast<char*>(column.buffer->pData) + row * column.buffer->lItemSize;
        switch (column.type) {
        case 2:
        case 3: {
            const float value = static_cast<float>(std::strtod(cell.c_str(), nullptr));
            std::memcpy(item, &value, 4);
            break;
        }
        case 4:
        case 5: {
            const double value = std::strtod(cell.c_str(), nullptr);
            std::memcpy(item, &value, 8);
            break;
        }
        case 6:
        case 7:
        case 18:
        case 19: {
            // Signed and unsigned types of one width share a case, since only the low bits are
            // kept: in a one-byte item -1 is stored as 255 and 300 as 44.
            const auto value = static_cast<std::uint32_t>(LeadingInteger(cell));
            std::memcpy(item, &value, 4);
            break;
        }
        case 8:
        case 9:
        case 14:
        case 15: {
            const auto value = static_cast<std::uint8_t>(LeadingInteger(cell));
            std::memcpy(item, &value, 1);
            break;
        }
        case 10:
        case 11:
        case 16:
        case 17: {
            const auto value = static_cast<std::uint16_t>(LeadingInteger(cell));
            std::memcpy(item, &value, 2);
            break;
        }
        case 12:
        case 13:
        case 20:
        case 21: {
            // The 64-bit types do not go through double, which would round values beyond 2^53.
            const std::uint64_t value = LeadingInteger(cell);
            std::memcpy(item, &value, 8);
            break;
        }
        default:
            break;
        }
    }
    ++state.rowsRead;
    // A row must have a cell for each column, even if it is empty. A block with a single row is
    // excused from this.
    if (state.rowCount > 1 && cells < state.names.size())
        return ZuFTERR_CSV_ROWS;
    return 0;
}

void ZuCCsvFileAccessObject::ApplyPropertyBlock(LoadState& state, ZuITrcTree& tree) {
    ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
    if (manager.m_lpDispatch == nullptr)
        return;
    std::string name = state.section;
    // Takes the prefix off wherever it occurs: Pandrel_Capture asks for the object Capture. If no
    // object can be created for the name, the section is skipped without an error.
    for (size_t at; (at = name.find("Pandrel_")) != std::string::npos;)
        name.erase(at, 8);
    ZuCEstraneDriver object(CreatePropertyObject(manager, zufiletypes::Widen(name)));
    if (object.m_lpDispatch == nullptr)
        return;
    void* out = nullptr;
    if (FAILED(object.m_lpDispatch->QueryInterface(IID_ZuIPropertyDescription, &out)))
        return;
    auto* description = static_cast<ZuIPropertyDescription*>(out);
    for (const std::string& line : state.propertyLines) {
        std::string propertyName;
        size_t pos = 0;
        WORD status = 0;
        // Passes over empty cells before the property name and stops at the end of the line, so a
        // line without a name cannot loop on.
        do {
            status = ReadCsvCellAt(line, pos, propertyName);
        } while (propertyName.empty() && !(status & ZuCSV_CELL_LAST));
        std::string text;
        if (!(status & ZuCSV_CELL_LAST))
            ReadCsvCellAt(line, pos, text);
        const std::wstring wideName = zufiletypes::Widen(propertyName);
        // Looks for the name among the properties the object describes. A name it does not know
        // matches nothing, and the line has no effect.
        for (LONG i = 0; i < description->GetPropertyCount(); ++i) {
            BSTR candidate = description->GetPropertyName(i);
            const bool match = wideName == korvant::ViewOf(candidate);
            SysFreeString(candidate);
            if (!match)
                continue;
            VARIANT value;
            VariantInit(&value);
            // The type comes from the object's description and not from the text, so the file need
            // not say how a value is to be read.
            switch (description->GetPropertyType(i)) {
            case VT_I4:
                value.vt = VT_I4;
                value.lVal = static_cast<LONG>(std::strtol(text.c_str(), nullptr, 10));
                break;
            case VT_R8:
                value.vt = VT_R8;
                value.dblVal = std::strtod(text.c_str(), nullptr);
                break;
            case VT_DATE:
                // A date that cannot be parsed leaves the property as it was. The variant is still
                // empty at this point, so nothing needs clearing.
                if (!zufiletypes::ParseDate(text, value.date))
                    continue;
                value.vt = VT_DATE;
                break;
            case VT_BSTR:
                value = TextVariant(zufiletypes::Widen(text));
                break;
            default:
                continue;
            }
            SetDispatchProperty(object.m_lpDispatch, wideName, value);
            VariantClear(&value);
        }
    }
    description->Release();
}

// ----------------------------------------------------------------- saving

std::string ZuCCsvFileAccessObject::PropertyBlocks(ZuITrcTree& tree) {
    // Writes each property object as a block of rows with section, name and value, and ends it
    // with an empty line. A tree without a property manager gives an empty text, and the save goes
    // on.
    std::string out;
    ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
    if (manager.m_lpDispatch == nullptr)
        return out;
    const std::string separator = m_ListSeparator;
    for (long index = 0; index < manager.GetCount(); ++index) {
        ZuCEstraneDriver object(manager.Item(index));
        void* described = nullptr;
        if (object.m_lpDispatch == nullptr ||
            FAILED(object.m_lpDispatch->QueryInterface(IID_ZuIPropertyDescription, &described)))
            continue;
        auto* description = static_cast<ZuIPropertyDescription*>(described);
        BSTR objectName = description->GetObjectName();
        const std::string section =
            "Pandrel_" + zufiletypes::Narrow(std::wstring(korvant::ViewOf(objectName)));
        SysFreeString(objectName);
        const LONG count = description->GetPropertyCount();
        // An object without properties would leave nothing but an empty line, so it is skipped.
        // The description is released on this path too.
        if (section == "Pandrel_DataFile" || count <= 0) {
            description->Release();
            continue;
        }
        for (LONG i = 0; i < count; ++i) {
            BSTR propertyName = description->GetPropertyName(i);
            const std::wstring wideName(korvant::ViewOf(propertyName));
            SysFreeString(propertyName);
            VARIANT value;
            VariantInit(&value);
            GetDispatchProperty(object.m_lpDispatch, wideName, &value);
            // The value is converted to the type the object declares. If that fails, text stays
            // empty and the row is written with an empty value cell.
            VARIANT converted;
            VariantInit(&converted);
            std::string text;
            switch (description->GetPropertyType(i)) {
            case VT_I4:
                if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4)))
                    text = Format("%li", static_cast<long>(converted.lVal));
                break;
            case VT_R8:
                // Written so that it reads back as the same double.
                if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_R8)))
                    text = zufiletypes::FormatRoundTrip(converted.dblVal);
                break;
            case VT_DATE:
                if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_DATE)))
                    text = zufiletypes::FormatDate(converted.date);
                break;
            case VT_BSTR:
                if (value.vt != VT_EMPTY &&
                    SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BSTR)))
                    text = zufiletypes::Narrow(std::wstring(korvant::ViewOf(converted.bstrVal)));
                break;
            default:
                break;
            }
            VariantClear(&converted);
            VariantClear(&value);
            // The section name stands in the first row only; later rows start with an empty cell,
            // which LoadFile cuts off.
            out += i == 0 ? section : std::string();
            out += separator + QuoteCell(zufiletypes::Narrow(wideName));
            out += separator + (text.empty() ? std::string() : QuoteCell(text));
            out += "\n";
        }
        description->Release();
        // This line closes the block. Without it LoadFile would take the next section for more
        // properties of this one.
        out += "\n";
    }
    return out;
}

int ZuCCsvFileAccessObject::TraceBlock(const ZuTStructSignalInfo& xAxis,
                                       const std::vector<const ZuTStructSignalInfo*>& traces,
                                       std::string& out) {
    const std::string separator = m_ListSeparator;
    // The x-axis decides the number of rows: longer traces are cut to it and shorter ones padded
    // with empty cells.
    const long n = ReadableItems(xAxis.buffer);
    std::vector<const ZuTValueStoreBuffer*> columns = {xAxis.buffer};
    for (const ZuTStructSignalInfo* trace : traces)
        columns.push_back(trace->buffer);

    auto writtenType = [](long type) { return type == 0 || type == 1 ? 2L : type; };
    // The empty line ends whatever block came before, so that LoadFile reads the next line as a
    // keyword again.
    out += "\n";
    out += "trace_size" + separator + Format("%ld", n) + "\n";
    out += "trace_types";
    for (const ZuTValueStoreBuffer* column : columns)
        out += separator + Format("%ld", writtenType(column->lDataType));
    out += "\n";
    // The extra separator leaves the cell of the x column empty, which keeps names and units in
    // line with the types and values.
    out += "trace_names" + separator;
    for (const ZuTStructSignalInfo* trace : traces)
        out += separator + QuoteCell(zufiletypes::Narrow(trace->pathName));
    out += "\n";
    out += "trace_units" + separator;
    for (const ZuTStructSignalInfo* trace : traces)
        out += separator +
               (trace->unit.empty() ? std::string() : QuoteCell(zufiletypes::Narrow(trace->unit)));
    out += "\n";

    // Per column: how many values it has for the rows, and its precision.
    std::vector<long> lengths;
    std::vector<int> precisions;
    for (const ZuTValueStoreBuffer* column : columns) {
        const long length = std::min(n, ReadableItems(column));
        lengths.push_back(length);
        // -1 selects the plain %g form. It stays for integer columns, constant columns and those
        // with an infinite extreme, where the logarithms below make no sense.
        int precision = -1;
        if (IsFloatType(column->lDataType) && length > 0) {
            double low = std::numeric_limits<double>::infinity();
            double high = -low;
            for (long r = 0; r < length; ++r) {
                const double v = zufiletypes::ItemAsDouble(column->pData, column->lDataType,
                                                           static_cast<size_t>(r));
                // A NaN fails both comparisons inside min and max and leaves the range alone. If a
                // column holds nothing else, high stays below low and the precision stays -1.
                low = std::min(low, v);
                high = std::max(high, v);
            }
            if (high > low && std::isfinite(high) && std::isfinite(low)) {
                // Enough digits to tell neighbouring values apart, measured by the mean step and
                // with some to spare. Values from 1000 to 1001 in 100 rows give about 3.0 + 2.0 +
                // 4.5 = 9.5, so 9 digits; a fixed %g would show six.
                const double digits = std::log10(std::max(std::fabs(low), std::fabs(high))) -
                                      std::log10((high - low) / static_cast<double>(n)) + 4.5;
                precision = std::min(30, static_cast<int>(digits));
            }
        }
        precisions.push_back(precision);
    }

    for (long r = 0; r < n; ++r) {
        out += r == 0 ? "trace_values" : "";
        for (size_t c = 0; c < columns.size(); ++c) {
            // The separator is written before the length is tested, so a missing value still
            // leaves its cell and the row keeps its full width.
            out += separator;
            const ZuTValueStoreBuffer* column = columns[c];
            if (r >= lengths[c])
                continue;
            const long type = column->lDataType;
            const void* data = column->pData;
            const size_t i = static_cast<size_t>(r);
            if (IsFloatType(type)) {
                const double v = zufiletypes::ItemAsDouble(data, type, i);
                out += precisions[c] == -1 ? Format("%g", v) : Format("%.*g", precisions[c], v);
                continue;
            }
            switch (type) {
            case 6:
            case 7:
            case 8:
            case 9:
            case 10:
            case 11:
                // Integers of up to 32 bits fit into a double exactly, so the detour through
                // ItemAsDouble loses nothing.
                out += Format("%ld", static_cast<long>(zufiletypes::ItemAsDouble(data, type, i)));
                break;
            case 12:
            case 13: {
                std::int64_t v;
                // Copied as raw bytes, since a double carries only 53 bits and would change large
                // 64-bit values.
                std::memcpy(&v, static_cast<const char*>(data) + i * 8, 8);
                out += Format("%" PRId64, v);
                break;
            }
            case 20:
            case 21: {
                std::uint64_t v;
                std::memcpy(&v, static_cast<const char*>(data) + i * 8, 8);
                out += Format("%" PRIu64, v);
                break;
            }
            case 14:
            case 15:
            case 16:
            case 17:
            case 18:
            case 19:
                out += Format("%lu",
                              static_cast<unsigned long>(zufiletypes::ItemAsDouble(data, type, i)));
                break;
            default:
                break;
            }
        }
        out += "\n";
    }
    return 0;
}

int ZuCCsvFileAccessObject::SaveFile(const std::wstring& path, LPDISPATCH treeDispatch) {
    if (treeDispatch == nullptr)
        return Report(ZuFTERR_NO_TREE, path);
    // The wrapper borrows the tree; the reference stays with the caller.
    ZuITrcTree tree(treeDispatch, FALSE);
    ZuITrcNode root(tree.GetRootNode());
    if (root.m_lpDispatch == nullptr)
        return Report(ZuFTERR_NO_TREE, path);
    ZuTTraceList traces;
    ZuTXAxisTable xAxes;
    CollectElements(root.m_lpDispatch, traces, xAxes);
    // Sorting fixes the order of the columns by path, whatever order the tree holds its elements
    // in.
    SortByPathName(traces);
    if (traces.empty() || xAxes.empty())
        return Report(ZuFTERR_CSV_TOO_FEW_NAMES, path);
    // Checked before anything is written, so a refused save changes nothing.
    for (const ZuTStructSignalInfo& x : xAxes) {
        if (x.buffer == nullptr || x.buffer->pData == nullptr)
            return Report(ZuFTERR_CSV_XAXIS_WITHOUT_DATA, path);
    }

    zufiletypes::ReplacingFile file;
    if (!file.Open(zufiletypes::Narrow(path)))
        return Report(ZuFTERR_CREATE, path);
    // This changes the caller's tree, so it waits until the checks have passed and the file could
    // be opened.
    SetGeneratorVersion(kRevision, tree);

    const std::string separator = m_ListSeparator;
    std::string text;
    for (const auto& row : kHeader)
        text += std::string(row[0]) + separator + row[1] + separator + row[2] + "\n";
    // Closes the header, so that the first property section starts after an empty line.
    text += "\n";
    text += PropertyBlocks(tree);
    for (size_t k = 0; k < xAxes.size(); ++k) {
        // Gathers the traces on this x-axis as pointers into traces, which must not be changed or
        // sorted again while the block is written.
        std::vector<const ZuTStructSignalInfo*> block;
        for (const ZuTStructSignalInfo& trace : traces) {
            if (trace.xAxisIndex == static_cast<LONG>(k))
                block.push_back(&trace);
        }
        TraceBlock(xAxes[k], block, text);
    }
    if (!file.Write(text) || !file.Commit())
        return Report(ZuFTERR_WRITE, path);
    // Taken now, so that they describe the file as written.
    SetFileProperties(path, tree);
    return 0;
}

// ----------------------------------------------------------------- tables

int ZuCCsvFileAccessObject::LoadTable(const std::wstring& path, VARIANT* table) {
    if (table == nullptr)
        return Report(ZuFTERR_NO_TREE, path);
    std::vector<std::string> lines;
    if (const int rc = ReadLines(zufiletypes::Narrow(path), lines, false); rc != 0)
        return Report(rc, path);
    std::vector<std::vector<double>> cells;
    // An empty cell repeats the value read just before it, also across the end of a line: the row
    // 2, reads as 2 and 2. An empty cell at the very start reads as 0.
    double previous = 0;
    for (const std::string& line : lines) {
        std::vector<double> row;
        size_t pos = 0;
        for (bool go = true; go;) {
            double value = previous;
            std::string cell;
            const WORD status = ReadCsvCellAt(line, pos, cell);
            if (status & ZuCSV_CELL_NOT_EMPTY)
                value = std::strtod(cell.c_str(), nullptr);
            go = !(status & ZuCSV_CELL_LAST);
            row.push_back(value);
            previous = value;
        }
        // The rows must form a rectangle. An empty line counts as a row with one cell, so it is
        // refused in any wider table.
        if (!cells.empty() && row.size() != cells[0].size())
            return Report(ZuFTERR_MISSING, path);
        cells.push_back(std::move(row));
    }
    if (cells.empty())
        return Report(ZuFTERR_CREATE_OBJECT, path);
    zufiletypes::Table values;
    // The first row holds the y values and the first column the x values; the corner cell is
    // ignored. A row has at least one cell, so neither subtraction can wrap around.
    const size_t nx = cells.size() - 1;
    const size_t ny = cells[0].size() - 1;
    values.y.assign(cells[0].begin() + 1, cells[0].end());
    values.values.resize(nx * ny);
    for (size_t i = 0; i < nx; ++i) {
        values.x.push_back(cells[i + 1][0]);
        // x runs fastest in the value array: with nx = 2 and ny = 3, row 1 and column 2 land at 1
        // + 2 * 2 = 5, the last of six. SaveTable uses the same formula.
        for (size_t d = 0; d < ny; ++d)
            values.values[i + nx * d] = cells[i + 1][d + 1];
    }
    if (!zufiletypes::MakeTableVariant(values, table))
        return Report(ZuFTERR_CREATE_OBJECT, path);
    return 0;
}

int ZuCCsvFileAccessObject::SaveTable(const std::wstring& path, const VARIANT& table) {
    zufiletypes::Table values;
    // The table is checked before the file is opened, so a variant that does not hold a proper
    // table leaves the file alone.
    if (zufiletypes::ReadTableVariant(table, values) != zufiletypes::TableCheck::Ok)
        return Report(ZuFTERR_NO_TREE, path);
    const std::string separator = m_ListSeparator;
    const size_t nx = values.x.size();
    // Table files carry "%g" numbers (six significant digits): the table editor and the
    // tools that exchange these files with it read and write exactly this form.
    std::string text = "0";
    for (double y : values.y)
        text += separator + Format("%g", y);
    text += "\n";
    for (size_t i = 0; i < nx; ++i) {
        text += Format("%g", values.x[i]);
        for (size_t d = 0; d < values.y.size(); ++d)
            text += separator + Format("%g", values.values[i + nx * d]);
        text += "\n";
    }
    zufiletypes::ReplacingFile file;
    if (!file.Open(zufiletypes::Narrow(path)))
        return Report(ZuFTERR_CREATE, path);
    // The text is complete before the file is opened, so one write and one commit are enough, and
    // either failing is reported as a write error.
    if (!file.Write(text) || !file.Commit())
        return Report(ZuFTERR_WRITE, path);
    return 0;
}

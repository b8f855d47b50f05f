// Reference data and 2-D tables as comma-separated text. A reference-data
// file holds a fixed header, one block per property object and one block
// per x-axis with the traces that use it; the reader is driven by keywords
// in the first cell of a line ("Pandrel_...", "trace_names", "trace_units",
// "trace_types", "trace_size", "trace_values") and ignores the rest.
#pragma once

#include "ZuCAbstractDataFileAccessObject.h"

#include <string>
#include <vector>

// Status bits of ReadCsvCell.
constexpr WORD ZuCSV_CELL_NOT_EMPTY = 0x0001;
constexpr WORD ZuCSV_CELL_LAST = 0x0080;

class ZuCCsvFileAccessObject : public ZuCAbstractDataFileAccessObject {
public:
    ZuCCsvFileAccessObject();

    int LoadFile(const std::wstring& path, LPDISPATCH* tree) override;
    int SaveFile(const std::wstring& path, LPDISPATCH tree) override;
    int LoadTable(const std::wstring& path, VARIANT* table) override;
    int SaveTable(const std::wstring& path, const VARIANT& table) override;

    // Takes the first cell off the line (8-bit text) into cell, unquoted.
    WORD ReadCsvCell(std::string& line, std::string& cell) const;
    // The same for the cell that starts at pos, which moves past it and its
    // separator: a line of many cells is read in one pass.
    WORD ReadCsvCellAt(const std::string& line, size_t& pos, std::string& cell) const;
    // The cell as a number, stored only when the cell is not empty.
    WORD ReadCsvDouble(std::string& line, double& value) const;
    WORD ReadCsvLong(std::string& line, LONG& value) const;

    // A text cell as written: quoted, inner quotes doubled.
    static std::string QuoteCell(const std::string& text);

private:
    struct Column;
    struct LoadState;

    int ReadLines(const std::string& path, std::vector<std::string>& lines, bool logical);
    int CreateBlockTraces(LoadState& state, ZuITrcTree& tree);
    int ReadValueRow(LoadState& state, const std::string& line, size_t pos);
    void ApplyPropertyBlock(LoadState& state, ZuITrcTree& tree);
    std::string PropertyBlocks(ZuITrcTree& tree);
    int TraceBlock(const ZuTStructSignalInfo& xAxis,
                   const std::vector<const ZuTStructSignalInfo*>& traces, std::string& out);

    char m_DecimalPoint[4];
    char m_ListSeparator[4];
};

// Reference data and 2-D tables as MATLAB MAT-files (level 5), through the
// MAT and MX interfaces. Revision 2.0 (the default) stores one struct with
// the x-axes "X", the traces "Y" and one struct per property object;
// revision 1.0 stores flat trace_... matrices for traces on one x-axis. The
// writer takes the revision from the user's "UseTraceFormat" setting; the
// reader recognises it by the variables present.
#pragma once

#include "ZuCAbstractDataFileAccessObject.h"

#include "matlab/mat.h"

#include <string>
#include <utility>
#include <vector>

class ZuCMatFileAccessObject : public ZuCAbstractDataFileAccessObject {
public:
    int LoadFile(const std::wstring& path, LPDISPATCH* tree) override;
    int SaveFile(const std::wstring& path, LPDISPATCH tree) override;
    // 0, or 1 on any failure (tables report nothing).
    int LoadTable(const std::wstring& path, VARIANT* table) override;
    int SaveTable(const std::wstring& path, const VARIANT& table) override;

    // Turns the text into a MATLAB variable name: at most 31 characters,
    // beginning with a letter; the fallback when nothing usable is left.
    static bool MakeValidVariableName(std::wstring& text, const std::wstring& fallback);

    // The stored type code and MX class of a data type code; false for an
    // unsupported code.
    static bool StoredTypeOf(long type, long& storedType, mxClassID& classId);

private:
    using NamedArrays = std::vector<std::pair<std::string, mxArray*>>;

    int ReadRevision1(const std::wstring& path, const NamedArrays& variables, ZuITrcTree& tree);
    int ReadRevision2(const std::wstring& path, const NamedArrays& variables, ZuITrcTree& tree);
    int ValueStoreFromEntry(const mxArray* entries, size_t index, ZuIValueStoreInterface& store);
    int ReadPropertyObjects(const NamedArrays& variables, ZuITrcTree& tree);

    int BuildDataField(const ZuTStructSignalInfo& trace, mxArray** data, mxArray** type);
    int BuildRevision2(const std::wstring& path, const ZuTTraceList& traces,
                       const ZuTXAxisTable& xAxes, std::vector<mxArray*>& arrays);
    int BuildRevision1(const ZuTTraceList& traces, const ZuTXAxisTable& xAxes,
                       std::vector<mxArray*>& arrays);
    int BuildPropertyStructs(ZuITrcTree& tree, bool revision1, std::vector<mxArray*>& arrays);
    int WriteArrays(const std::wstring& path, const std::vector<mxArray*>& arrays);
};

// The base of the MAT and CSV access objects: building and walking the
// desk's trace tree, automation helpers and the file properties both
// formats share. One access object exists for one call of the file-type
// object; it holds no data of its own.
#pragma once

#include "Estrane.h"

#include <string>
#include <vector>

// Error numbers of the formats (reported under main module 30).
enum ZuFileTypeError {
    ZuFTERR_CSV_TOO_FEW_NAMES = 8,
    ZuFTERR_CSV_XAXIS_WITHOUT_DATA = 10,
    ZuFTERR_CSV_ROWS = 11,
    ZuFTERR_OPEN_READ = 13,
    ZuFTERR_CREATE = 14,
    ZuFTERR_WRITE = 16,
    ZuFTERR_MISSING = 17,
    ZuFTERR_CREATE_OBJECT = 18,
    ZuFTERR_NO_TREE = 19,
    ZuFTERR_MX = 20,
    ZuFTERR_REVISION1_XAXES = 24,
    ZuFTERR_SEVERAL_STRUCTS = 30,
};

// One collected trace, or one collected x-axis (then only buffer is set).
struct ZuTStructSignalInfo {
    ZuTValueStoreBuffer* buffer = nullptr;
    std::wstring pathName;
    std::wstring unit;
    LONG xAxisIndex = 0; // -1: the x-axis store has no buffer record
};
using ZuTTraceList = std::vector<ZuTStructSignalInfo>;
using ZuTXAxisTable = std::vector<ZuTStructSignalInfo>;

class ZuCAbstractDataFileAccessObject {
public:
    ZuCAbstractDataFileAccessObject() = default;
    virtual ~ZuCAbstractDataFileAccessObject() = default;
    ZuCAbstractDataFileAccessObject(const ZuCAbstractDataFileAccessObject&) = delete;
    ZuCAbstractDataFileAccessObject& operator=(const ZuCAbstractDataFileAccessObject&) = delete;

    // 0 and a new tree (one reference for the caller), or the error report's
    // result and no tree.
    virtual int LoadFile(const std::wstring& path, LPDISPATCH* tree) = 0;
    // 0 or the error report's result. Sets the tree's generator version and
    // file properties.
    virtual int SaveFile(const std::wstring& path, LPDISPATCH tree) = 0;

    virtual std::wstring QuotePathName(const std::wstring& name);
    virtual std::wstring UnquotePathName(const std::wstring& name);
    // The child node of that group name, added when missing (one reference),
    // or null.
    virtual LPDISPATCH GetOrAddChildNode(LPDISPATCH node, const std::wstring& groupName);
    // A new element at the path (nodes made as needed; one reference), or null.
    virtual LPDISPATCH AddElementByPath(const std::wstring& path, ZuITrcTree& tree);
    virtual void CollectElements(LPDISPATCH node, ZuTTraceList& traces, ZuTXAxisTable& xAxes);
    // count items of dstType from data of srcType, in malloc'ed memory the
    // caller frees; null when there is no conversion.
    virtual void* AllocateConvertedBuffer(long count, long srcType, long dstType, const void* data);
    virtual void GetDispatchProperty(LPDISPATCH object, const std::wstring& name, VARIANT* value);
    virtual void SetDispatchProperty(LPDISPATCH object, const std::wstring& name,
                                     const VARIANT& value);
    virtual int SetFileProperties(const std::wstring& path, ZuITrcTree& tree);
    virtual int SetGeneratorVersion(const std::wstring& version, ZuITrcTree& tree);
    virtual int CreateTrcTree(ZuITrcTree& tree, const std::wstring& path);
    virtual LPDISPATCH FindPropertyObject(ZuIPropertyManager& manager, REFGUID id);
    virtual LPDISPATCH CreatePropertyObject(ZuIPropertyManager& manager, const std::wstring& name);

    // 2-D tables for the table editor (see ZuCReferenceDataFileType).
    virtual int LoadTable(const std::wstring& path, VARIANT* table) = 0;
    virtual int SaveTable(const std::wstring& path, const VARIANT& table) = 0;

protected:
    // Sorts by path name (UTF-16 order, stable) when there is more than one.
    static void SortByPathName(ZuTTraceList& traces);
    // How many items of a buffer record can be read: the valid items within
    // the capacity, 0 without data or with an item size that does not match
    // the type.
    static long ReadableItems(const ZuTValueStoreBuffer* buffer);
};

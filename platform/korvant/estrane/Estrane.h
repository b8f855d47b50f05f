// The experiment desk's common data classes (trace trees and value stores).
//
// Stands in for the maker's closed library that the file-type plug-ins build
// and walk reference data with: a trace tree of nodes (groups) holding
// elements (traces); each element's client data is a value store with the
// samples, whose extra buffer is the value store of the trace's x-axis; the
// tree owns a property manager with property objects (capture settings,
// file information, keywords), each listing its typed properties through
// ZuIPropertyDescription and reachable by name through IDispatch.
//
// Two parts live here:
//  - the automation objects, an in-process COM server with the ProgIDs
//    "Vantrix.TrcTree", "Vantrix.TrcNode", "ZuPandrel.ValueStore" and one
//    "Vantrix.<Name>PropertyObject" per property object; DllRegisterServer
//    also lists the property objects under the desk's reference-data
//    component key, as the desk's installation does;
//  - the wrapper classes callers use (ZuITrcTree, ZuITrcNode, ...), each
//    attaching one automation pointer and releasing it when done.
// The wrappers reach the tree objects through the vtable interfaces below;
// property objects are reached by name through IDispatch.
//
// Left out: the desk's remote interface and components, events, persistence
// of trees, and every property object the reference-data formats do not use.
#pragma once

#include "com/com.h"

#include <string>

// The buffer record a value store hands out. The plug-ins read and write it
// directly; the two pointers are pointer-sized here, never truncated.
struct ZuTValueStoreBuffer {
    void* pData;             // items back to back
    IDispatch* pExtraBuffer; // the x-axis value store, or null
    LONG lReserved;          // -1 once a plug-in filled the store
    LONG lNoOfItems;         // valid items
    LONG lAbsoluteNoOfItems; // capacity in items
    LONG lItemSize;          // bytes of one item
    LONG lDataType;          // data type code
    LONG lFlags;             // 0 once a plug-in filled the store
};

// {5129C1E3-5544-11D3-BA2C-0060977727D8}: the property manager of a tree,
// asked for through ZuITrcTree::GetInterface.
DEFINE_GUID(IID_ZuIPropertyManager, 0x5129C1E3, 0x5544, 0x11D3, 0xBA, 0x2C, 0x00, 0x60, 0x97, 0x77,
            0x27, 0xD8);
// {D5A43D60-64FC-11D3-BA41-0060977727D8}
DEFINE_GUID(IID_ZuIPropertyDescription, 0xD5A43D60, 0x64FC, 0x11D3, 0xBA, 0x41, 0x00, 0x60, 0x97,
            0x77, 0x27, 0xD8);
// Ids of the property objects the formats look for.
// {20B4EF7B-560E-11D3-BA2D-0060977727D8}
DEFINE_GUID(ZuID_DataFilePropertyObject, 0x20B4EF7B, 0x560E, 0x11D3, 0xBA, 0x2D, 0x00, 0x60, 0x97,
            0x77, 0x27, 0xD8);
// {522D69B4-5A66-11D1-9808-00609777269C}
DEFINE_GUID(ZuID_KeywordsPropertyObject, 0x522D69B4, 0x5A66, 0x11D1, 0x98, 0x08, 0x00, 0x60, 0x97,
            0x77, 0x26, 0x9C);

// Lists the typed properties of a property object.
struct ZuIPropertyDescription : IUnknown {
    virtual LONG GetPropertyCount() = 0;
    // A new automation string; the caller frees it.
    virtual BSTR GetPropertyName(LONG index) = 0;
    virtual VARTYPE GetPropertyType(LONG index) = 0;
    virtual BSTR GetObjectName() = 0;
    virtual const GUID* GetObjectId() = 0;
};

// The vtable interfaces of the tree objects (ids of our own). Out pointers
// carry one reference for the caller; null answers mean "none".
// {7D3A1C01-9E52-4B8A-A1F0-3C5E2B7D4A01}
DEFINE_GUID(IID_IEstraneTrcTree, 0x7D3A1C01, 0x9E52, 0x4B8A, 0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D,
            0x4A, 0x01);
// {7D3A1C02-9E52-4B8A-A1F0-3C5E2B7D4A01}
DEFINE_GUID(IID_IEstraneTrcNode, 0x7D3A1C02, 0x9E52, 0x4B8A, 0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D,
            0x4A, 0x01);
// {7D3A1C03-9E52-4B8A-A1F0-3C5E2B7D4A01}
DEFINE_GUID(IID_IEstraneCollection, 0x7D3A1C03, 0x9E52, 0x4B8A, 0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D,
            0x4A, 0x01);
// {7D3A1C04-9E52-4B8A-A1F0-3C5E2B7D4A01}
DEFINE_GUID(IID_IEstraneTrcElement, 0x7D3A1C04, 0x9E52, 0x4B8A, 0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D,
            0x4A, 0x01);
// {7D3A1C05-9E52-4B8A-A1F0-3C5E2B7D4A01}
DEFINE_GUID(IID_IEstranePropertyManager, 0x7D3A1C05, 0x9E52, 0x4B8A, 0xA1, 0xF0, 0x3C, 0x5E, 0x2B,
            0x7D, 0x4A, 0x01);
// {7D3A1C06-9E52-4B8A-A1F0-3C5E2B7D4A01}
DEFINE_GUID(IID_IEstraneValueStore, 0x7D3A1C06, 0x9E52, 0x4B8A, 0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D,
            0x4A, 0x01);

struct IEstraneTrcTree : IDispatch {
    STDMETHOD(GetRootNode)(IDispatch** node) PURE;
    STDMETHOD(SetRootNode)(IDispatch* node) PURE;
    STDMETHOD(GetSourceFileName)(BSTR* name) PURE;
    STDMETHOD(SetSourceFileName)(BSTR name) PURE;
    STDMETHOD(GetInterface)(REFIID iid, IDispatch** object) PURE;
};

struct IEstraneTrcNode : IDispatch {
    STDMETHOD(GetGroupName)(BSTR* name) PURE;
    STDMETHOD(SetGroupName)(BSTR name) PURE;
    STDMETHOD(GetChildNodes)(IDispatch** nodes) PURE;
    STDMETHOD(GetElements)(IDispatch** elements) PURE;
};

// Child nodes of a node, or elements of a node.
struct IEstraneCollection : IDispatch {
    STDMETHOD(GetCount)(LONG* count) PURE;
    STDMETHOD(Item)(VARIANT index, IDispatch** item) PURE;
    STDMETHOD(Add)(VARIANT name, IDispatch** item) PURE;
};

struct IEstraneTrcElement : IDispatch {
    STDMETHOD(GetName)(BSTR* name) PURE;
    // The names from below the root node to the element, each enclosed in
    // double quotes (inner quotes doubled), separated by slashes.
    STDMETHOD(GetPathName)(BSTR* path) PURE;
    STDMETHOD(GetPhysicalUnit)(BSTR* unit) PURE;
    STDMETHOD(SetPhysicalUnit)(BSTR unit) PURE;
    STDMETHOD(GetClientData)(IDispatch** store) PURE;
    // Takes over the caller's reference.
    STDMETHOD(SetClientData)(IDispatch* store) PURE;
    STDMETHOD(GetObjectType)(LONG* type) PURE;
    STDMETHOD(SetObjectType)(LONG type) PURE;
};

struct IEstranePropertyManager : IDispatch {
    STDMETHOD(GetCount)(LONG* count) PURE;
    STDMETHOD(Item)(LONG index, IDispatch** object) PURE;
    STDMETHOD(Find)(REFGUID id, LONG* index) PURE;
    // An object whose id is already held replaces the one held.
    STDMETHOD(Add)(VARIANT object) PURE;
};

struct IEstraneValueStore : IDispatch {
    STDMETHOD_(ZuTValueStoreBuffer*, GetBuffer)() PURE;
    STDMETHOD(SetDataType)(LONG type) PURE;
    STDMETHOD(GetDataType)(LONG* type) PURE;
    STDMETHOD(SetAbsoluteNoOfItems)(LONG count) PURE;
    STDMETHOD(SetSafeExtraBuffer)(VARIANT store) PURE;
};

// Base of the wrappers: one automation pointer, released when done.
class ZuCEstraneDriver {
public:
    ZuCEstraneDriver() = default;
    explicit ZuCEstraneDriver(IDispatch* dispatch, BOOL autoRelease = TRUE);
    ZuCEstraneDriver(const ZuCEstraneDriver&) = delete;
    ZuCEstraneDriver& operator=(const ZuCEstraneDriver&) = delete;
    virtual ~ZuCEstraneDriver();

    // Creates the object by ProgID; FALSE when it cannot be created.
    BOOL CreateDispatch(LPCWSTR progId);
    void AttachDispatch(IDispatch* dispatch, BOOL autoRelease = TRUE);
    IDispatch* DetachDispatch();
    void ReleaseDispatch();

    IDispatch* m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = TRUE;

protected:
    // The object's vtable interface (one reference for the caller) or null.
    template <typename T> T* Query(REFIID iid) const {
        if (m_lpDispatch == nullptr)
            return nullptr;
        void* out = nullptr;
        if (FAILED(m_lpDispatch->QueryInterface(iid, &out)))
            return nullptr;
        return static_cast<T*>(out);
    }
};

class ZuITrcTree : public ZuCEstraneDriver {
public:
    using ZuCEstraneDriver::ZuCEstraneDriver;
    LPDISPATCH GetRootNode();
    void SetRootNode(LPDISPATCH node);
    std::wstring GetSourceFileName();
    void SetSourceFileName(const std::wstring& name);
    // The interface the tree answers for the id (one reference), or null.
    LPDISPATCH GetInterface(REFIID iid);
    // Splits the first group name off a path in the quoted path syntax:
    // returns it as a new automation string (still quoted; null when the
    // path holds no group) and leaves the rest in path.
    BSTR ExtractFirstGroupName(std::wstring& path);
};

class ZuITrcNode : public ZuCEstraneDriver {
public:
    using ZuCEstraneDriver::ZuCEstraneDriver;
    std::wstring GetGroupName();
    void SetGroupName(const std::wstring& name);
    LPDISPATCH GetChildNodes();
    LPDISPATCH GetElements();
};

class ZuITrcCollection : public ZuCEstraneDriver {
public:
    using ZuCEstraneDriver::ZuCEstraneDriver;
    long GetCount();
    LPDISPATCH Item(const VARIANT& index);
    LPDISPATCH Add(const VARIANT& name);
};
class ZuITrcNodes : public ZuITrcCollection {
public:
    using ZuITrcCollection::ZuITrcCollection;
};
class ZuITrcElements : public ZuITrcCollection {
public:
    using ZuITrcCollection::ZuITrcCollection;
};

class ZuITrcElement : public ZuCEstraneDriver {
public:
    using ZuCEstraneDriver::ZuCEstraneDriver;
    std::wstring GetName();
    std::wstring GetPathName();
    std::wstring GetPhysicalUnit();
    void SetPhysicalUnit(const std::wstring& unit);
    // The value store (one reference for the caller), or null.
    LPDISPATCH GetClientData();
    // Hands one reference of the store over to the element.
    void SetClientData(LPDISPATCH store);
    long GetObjectType();
    void SetObjectType(long type);
};

class ZuIPropertyManager : public ZuCEstraneDriver {
public:
    using ZuCEstraneDriver::ZuCEstraneDriver;
    long GetCount();
    LPDISPATCH Item(long index);
    // The index of the object with that id, or -1.
    long Find(REFGUID id);
    void Add(const VARIANT& object);
};

class ZuITrcKeywords : public ZuCEstraneDriver {
public:
    using ZuCEstraneDriver::ZuCEstraneDriver;
    void SetGeneratorVersion(const std::wstring& version);
    std::wstring GetGeneratorVersion();
};

class ZuIValueStoreInterface : public ZuCEstraneDriver {
public:
    using ZuCEstraneDriver::ZuCEstraneDriver;
    ZuTValueStoreBuffer* GetBuffer();
    void SetDataType(long type);
    long GetDataType();
    void SetAbsoluteNoOfItems(long count);
    void SetSafeExtraBuffer(const VARIANT& store);
};

namespace korvant::estrane {

// Bytes of one item of a data type code (pointer codes as their base), 0
// for an unknown code.
int ItemSizeOf(long dataType);

// Reads a property of an automation object by name into *value (cleared
// first); false when the object has no such property.
bool GetProperty(IDispatch* object, const std::wstring& name, VARIANT* value);
bool SetProperty(IDispatch* object, const std::wstring& name, const VARIANT& value);

} // namespace korvant::estrane

// The automation objects of the trace-tree library, as an in-process COM
// server (see Estrane.h): trees, nodes, their collections, elements, value
// stores, the property manager and the property objects.
#include "Estrane.h"

#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/textconv.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// Counts the tree objects and property objects now alive. Their constructors and destructors keep
// it in step, and DllCanUnloadNow reads it, so a new object class that does not go through
// ComObject must do its own counting as PropertyObject does.
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

// Passes the length explicitly, so a text with embedded nulls is copied whole. An empty text gives
// an empty string rather than a null pointer. The receiver owns the result and frees it.
BSTR NewBstr(const std::wstring& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// IUnknown and an IDispatch without members for the tree objects, which the
// wrappers reach through their vtable interface.
template <typename Interface> class ComObject : public Interface {
public:
    // iid is the one vtable interface the object answers besides IUnknown and IDispatch. The
    // reference count starts at 1, so whoever calls new owns that first reference and must release
    // it or hand it on.
    explicit ComObject(REFIID iid) : iid_(iid) { ++liveObjects; }
    // Must stay virtual: Release deletes through this base class, and the derived destructors are
    // what release the children, stores and buffers.
    virtual ~ComObject() { --liveObjects; }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid_) {
            *ppv = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the member no longer exists after the delete.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Reports every name as unknown. Late-bound callers can therefore do nothing with tree
    // objects; only PropertyObject resolves names.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::atomic<ULONG> references_{1};
    GUID iid_;
};

// Encloses a name in double quotes and doubles the quotes inside it, so a slash or quote within a
// name cannot be taken for path syntax. For example, the name a"b/c becomes "a""b/c".
std::wstring QuotedName(const std::wstring& name) {
    std::wstring quoted = L"\"";
    for (wchar_t c : name) {
        if (c == L'"')
            quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

// The parent is already quoted and is used as it is; only the new name gets quoted. An empty
// parent means the root, which adds no leading slash: Engine under the root gives "Engine", and
// Speed under that gives "Engine"/"Speed".
std::wstring JoinPath(const std::wstring& parent, const std::wstring& name) {
    return parent.empty() ? QuotedName(name) : parent + L"/" + QuotedName(name);
}

// Owns one block of items and one reference to the x-axis store, both described by the buffer
// record that callers read and write directly. Capacity and data type may be set in either order:
// memory is allocated once a type is known, and a later capacity change allocates again through
// SetDataType.
class ValueStore final : public ComObject<IEstraneValueStore> {
public:
    ValueStore() : ComObject(IID_IEstraneValueStore) {}
    ~ValueStore() override {
        if (buffer_.pExtraBuffer)
            buffer_.pExtraBuffer->Release();
        std::free(buffer_.pData);
    }
    // Null until a SetDataType call has succeeded. The record lives inside this object, so the
    // pointer carries no reference and is valid only while the store is alive. Its address stays
    // the same, but pData changes on each new allocation and has to be read again.
    STDMETHODIMP_(ZuTValueStoreBuffer*) GetBuffer() override { return typed_ ? &buffer_ : nullptr; }
    // Sizes the data for the capacity set before; the items start as zeros.
    STDMETHODIMP SetDataType(LONG type) override {
        const int size = korvant::estrane::ItemSizeOf(type);
        if (size == 0)
            return E_INVALIDARG;
        // For instance, a capacity of 1000 and an item size of 8 give 8000 bytes. A capacity of 0
        // still asks calloc for one byte, because calloc may answer null for zero bytes and that
        // would look like a lack of memory.
        const size_t bytes = static_cast<size_t>(buffer_.lAbsoluteNoOfItems) * size;
        void* data = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (data == nullptr)
            return E_OUTOFMEMORY;
        std::free(buffer_.pData);
        buffer_.pData = data;
        buffer_.lItemSize = size;
        buffer_.lDataType = type;
        // The valid count may not exceed the capacity: with 500 valid items and a new capacity of
        // 200, it drops to 200.
        if (buffer_.lNoOfItems > buffer_.lAbsoluteNoOfItems)
            buffer_.lNoOfItems = buffer_.lAbsoluteNoOfItems;
        typed_ = true;
        return S_OK;
    }
    STDMETHODIMP GetDataType(LONG* type) override {
        *type = typed_ ? buffer_.lDataType : -1;
        return S_OK;
    }
    STDMETHODIMP SetAbsoluteNoOfItems(LONG count) override {
        if (count < 0)
            return E_INVALIDARG;
        buffer_.lAbsoluteNoOfItems = count;
        // Before a type is known there is no item size to allocate with, so the count is only
        // remembered for SetDataType. Afterwards the block is allocated anew at once and its
        // former contents are dropped.
        if (typed_)
            return SetDataType(buffer_.lDataType);
        return S_OK;
    }
    // Accepts a store by value or by reference; an empty or null variant removes the x-axis. The
    // caller keeps its own reference, unlike with TrcElement::SetClientData.
    STDMETHODIMP SetSafeExtraBuffer(VARIANT store) override {
        IDispatch* next = nullptr;
        if (store.vt == VT_DISPATCH)
            next = store.pdispVal;
        else if (store.vt == (VT_DISPATCH | VT_BYREF) && store.ppdispVal)
            next = *store.ppdispVal;
        else if (store.vt != VT_EMPTY && store.vt != VT_NULL)
            return DISP_E_TYPEMISMATCH;
        // The new store gains its reference before the old one is released. If both are the same
        // object and this was its last reference, the opposite order would destroy it before it is
        // stored again.
        if (next)
            next->AddRef();
        if (buffer_.pExtraBuffer)
            buffer_.pExtraBuffer->Release();
        buffer_.pExtraBuffer = next;
        return S_OK;
    }

private:
    ZuTValueStoreBuffer buffer_{};
    bool typed_ = false;
};

class TrcElement final : public ComObject<IEstraneTrcElement> {
public:
    // The path is worked out by Collection::Add and fixed here, since an element holds no pointer
    // to its parent. It can therefore still answer GetPathName after its node is gone.
    TrcElement(std::wstring name, std::wstring path)
        : ComObject(IID_IEstraneTrcElement), name_(std::move(name)), path_(std::move(path)) {}
    ~TrcElement() override {
        if (clientData_)
            clientData_->Release();
    }
    STDMETHODIMP GetName(BSTR* name) override {
        *name = NewBstr(name_);
        return S_OK;
    }
    STDMETHODIMP GetPathName(BSTR* path) override {
        *path = NewBstr(path_);
        return S_OK;
    }
    STDMETHODIMP GetPhysicalUnit(BSTR* unit) override {
        *unit = NewBstr(unit_);
        return S_OK;
    }
    STDMETHODIMP SetPhysicalUnit(BSTR unit) override {
        unit_ = korvant::ViewOf(unit);
        return S_OK;
    }
    STDMETHODIMP GetClientData(IDispatch** store) override {
        *store = clientData_;
        if (clientData_)
            clientData_->AddRef();
        return S_OK;
    }
    // No AddRef here, because the caller's reference becomes the element's. A caller that goes on
    // using the store must take a reference of its own first. Passing the store already held works
    // under the same rule: the count goes from 2 to 1 and the store stays alive. Null clears the
    // client data.
    STDMETHODIMP SetClientData(IDispatch* store) override {
        if (clientData_)
            clientData_->Release();
        clientData_ = store;
        return S_OK;
    }
    STDMETHODIMP GetObjectType(LONG* type) override {
        *type = objectType_;
        return S_OK;
    }
    STDMETHODIMP SetObjectType(LONG type) override {
        objectType_ = type;
        return S_OK;
    }

private:
    std::wstring name_;
    std::wstring path_;
    std::wstring unit_;
    IDispatch* clientData_ = nullptr;
    LONG objectType_ = 0;
};

class TrcNode;

// The child nodes or the elements of one node.
class Collection final : public ComObject<IEstraneCollection> {
public:
    // ofNodes decides whether Add makes nodes or elements. path is the quoted path of the owning
    // node, put in front of the name of each item made here.
    Collection(bool ofNodes, std::wstring path)
        : ComObject(IID_IEstraneCollection), ofNodes_(ofNodes), path_(std::move(path)) {}
    ~Collection() override {
        for (IDispatch* item : items_)
            item->Release();
    }
    STDMETHODIMP GetCount(LONG* count) override {
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }
    // The index counts from 0 and may be any variant that converts to a whole number, so the text
    // "2" finds the third item. Items cannot be looked up by name: text that is not a number gives
    // a type mismatch. The converted number owns no memory and needs no clearing.
    STDMETHODIMP Item(VARIANT index, IDispatch** item) override {
        *item = nullptr;
        VARIANT number;
        VariantInit(&number);
        if (FAILED(VariantChangeType(&number, &index, 0, VT_I4)))
            return DISP_E_TYPEMISMATCH;
        if (number.lVal < 0 || static_cast<size_t>(number.lVal) >= items_.size())
            return DISP_E_BADINDEX;
        *item = items_[static_cast<size_t>(number.lVal)];
        (*item)->AddRef();
        return S_OK;
    }
    STDMETHODIMP Add(VARIANT name, IDispatch** item) override;

private:
    bool ofNodes_;
    std::wstring path_;
    // Holds one reference per item, in the order of the Add calls.
    std::vector<IDispatch*> items_;
};

class TrcNode final : public ComObject<IEstraneTrcNode> {
public:
    // path: the quoted path of the node below the root ("" for a root).
    explicit TrcNode(std::wstring name = L"", std::wstring path = L"")
        : ComObject(IID_IEstraneTrcNode), name_(std::move(name)), path_(std::move(path)),
          children_(new Collection(true, path_)), elements_(new Collection(false, path_)) {}
    // Releasing the collections releases their items in turn, so a whole subtree goes with its top
    // node. A collection, node or element that somebody else still references lives on by itself.
    ~TrcNode() override {
        children_->Release();
        elements_->Release();
    }
    STDMETHODIMP GetGroupName(BSTR* name) override {
        *name = NewBstr(name_);
        return S_OK;
    }
    // Naming a root node does not affect any path, as its path stays empty and the children start
    // from that.
    STDMETHODIMP SetGroupName(BSTR name) override {
        name_ = korvant::ViewOf(name);
        return S_OK;
    }
    STDMETHODIMP GetChildNodes(IDispatch** nodes) override {
        children_->AddRef();
        *nodes = children_;
        return S_OK;
    }
    STDMETHODIMP GetElements(IDispatch** elements) override {
        elements_->AddRef();
        *elements = elements_;
        return S_OK;
    }

private:
    std::wstring name_;
    // Must stay declared ahead of the two collections. Members are initialised in declaration
    // order, and both collections copy this path while they are being constructed.
    std::wstring path_;
    Collection* children_;
    Collection* elements_;
};

// Defined down here because it creates a TrcNode, which must be a complete type by then. The new
// item goes at the end, and names are not checked for duplicates, so two items may share a name
// and a path.
STDMETHODIMP Collection::Add(VARIANT name, IDispatch** item) {
    *item = nullptr;
    VARIANT text;
    VariantInit(&text);
    if (FAILED(VariantChangeType(&text, &name, 0, VT_BSTR)))
        return DISP_E_TYPEMISMATCH;
    // Copies the characters, so the converted string can be freed before the item is made.
    const std::wstring itemName(korvant::ViewOf(text.bstrVal));
    VariantClear(&text);
    IDispatch* created = nullptr;
    if (ofNodes_)
        created = new TrcNode(itemName, JoinPath(path_, itemName));
    else
        created = new TrcElement(itemName, JoinPath(path_, itemName));
    items_.push_back(created);
    // The first reference, from new, belongs to items_; this second one is for the caller. A
    // caller that drops its reference leaves the item alive in the collection.
    created->AddRef();
    *item = created;
    return S_OK;
}

struct PropertyDefinition {
    const wchar_t* name;
    VARTYPE type;
};

// One kind of property object. id tells kinds apart inside a property manager, while clsid is what
// COM creates the object by; the two are separate values. The position of a property in the list
// also sets its dispatch id.
struct PropertyObjectKind {
    const wchar_t* name;
    GUID id;
    GUID clsid;
    std::vector<PropertyDefinition> properties;
};

// The table is built once and never changes afterwards. That matters because property objects keep
// references into it, the class table keeps pointers to its entries, and GetObjectId hands out
// addresses inside it.
const std::vector<PropertyObjectKind>& PropertyObjectKinds() {
    static const std::vector<PropertyObjectKind> kinds = {
        {L"Capture",
         {0x7D3A1C21, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
         {0x7D3A1C31, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
         {{L"DateTime", VT_DATE},
          {L"Length", VT_R8},
          {L"TriggerDelay", VT_R8},
          {L"Downsamping", VT_I4},
          {L"SamplingPeriod", VT_R8},
          {L"TriggerSignal", VT_BSTR},
          {L"TriggerEdge", VT_BSTR},
          {L"TriggerLevel", VT_R8}}},
        {L"RTProgram",
         {0x7D3A1C22, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
         {0x7D3A1C32, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
         {{L"ObjectFile", VT_BSTR}, {L"DateTime", VT_DATE}}},
        {L"Description",
         {0x7D3A1C23, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
         {0x7D3A1C33, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
         {{L"Description", VT_BSTR}}},
        {L"DataFile",
         ZuID_DataFilePropertyObject,
         {0x7D3A1C34, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
         {{L"DataFile", VT_BSTR}, {L"DateTime", VT_DATE}, {L"Size", VT_I4}}},
        {L"Keywords",
         ZuID_KeywordsPropertyObject,
         {0x7D3A1C35, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
         {{L"GeneratorVersion", VT_BSTR}, {L"Comment", VT_BSTR}}},
    };
    return kinds;
}

// A property object: typed properties by name through IDispatch, listed
// through ZuIPropertyDescription. Values start empty.
class PropertyObject final : public IDispatch, public ZuIPropertyDescription {
public:
    // The kind must outlive the object, as only a reference is kept. values_ runs parallel to the
    // kind's property list, with each slot starting as an empty variant that the destructor
    // clears.
    explicit PropertyObject(const PropertyObjectKind& kind) : kind_(kind) {
        ++liveObjects;
        values_.resize(kind.properties.size());
        for (VARIANT& value : values_)
            VariantInit(&value);
    }
    virtual ~PropertyObject() {
        for (VARIANT& value : values_)
            VariantClear(&value);
        --liveObjects;
    }
    PropertyObject(const PropertyObject&) = delete;
    PropertyObject& operator=(const PropertyObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        // Both base interfaces derive from IUnknown, so the cast has to name one of them. IUnknown
        // is always answered through the IDispatch side, because COM compares that pointer to tell
        // whether two interfaces belong to the same object.
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
        } else if (riid == IID_ZuIPropertyDescription) {
            *ppv = static_cast<ZuIPropertyDescription*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names compare without regard to case, as automation names do.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (size_t p = 0; p < kind_.properties.size(); ++p) {
                if (SameName(names[i], kind_.properties[p].name))
                    ids[i] = static_cast<DISPID>(p + 1);
            }
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        // Turns away 0 and the negative ids, DISPID_UNKNOWN among them, before the id becomes an
        // index. Id 2 reads values_[1].
        if (id < 1 || static_cast<size_t>(id) > values_.size())
            return DISP_E_MEMBERNOTFOUND;
        VARIANT& value = values_[static_cast<size_t>(id - 1)];
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (params == nullptr || params->cArgs != 1)
                return DISP_E_BADPARAMCOUNT;
            // The value is converted to the property's declared type in a temporary, so a failed
            // conversion leaves the stored value untouched. An integer 5 put into Length, for
            // example, is stored as the double 5.0.
            VARIANT converted;
            VariantInit(&converted);
            const HRESULT hr =
                VariantChangeType(&converted, &params->rgvarg[0], 0,
                                  kind_.properties[static_cast<size_t>(id - 1)].type);
            if (FAILED(hr))
                return DISP_E_TYPEMISMATCH;
            VariantClear(&value);
            // A plain copy that moves ownership: any string in the temporary now belongs to the
            // slot, so the temporary must not be cleared.
            value = converted;
            return S_OK;
        }
        // Tests the bit rather than the whole value, because callers may combine a property read
        // with a method call. A property never set reads as an empty variant. The result must be
        // an initialised variant, since VariantCopy clears it first.
        if (flags & DISPATCH_PROPERTYGET) {
            if (result)
                VariantCopy(result, &value);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    LONG GetPropertyCount() override { return static_cast<LONG>(kind_.properties.size()); }
    BSTR GetPropertyName(LONG index) override {
        if (index < 0 || static_cast<size_t>(index) >= kind_.properties.size())
            return nullptr;
        return SysAllocString(kind_.properties[static_cast<size_t>(index)].name);
    }
    VARTYPE GetPropertyType(LONG index) override {
        if (index < 0 || static_cast<size_t>(index) >= kind_.properties.size())
            return VT_EMPTY;
        return kind_.properties[static_cast<size_t>(index)].type;
    }
    BSTR GetObjectName() override { return SysAllocString(kind_.name); }
    const GUID* GetObjectId() override { return &kind_.id; }

private:
    static bool SameName(const wchar_t* a, const wchar_t* b) {
        if (a == nullptr)
            return false;
        // The loop ends when either name does, and the names match only if both ended together.
        // Date against DateTime stops at the T and is therefore different.
        for (; *a && *b; ++a, ++b) {
            if (std::towlower(*a) != std::towlower(*b))
                return false;
        }
        return *a == *b;
    }

    const PropertyObjectKind& kind_;
    std::vector<VARIANT> values_;
    std::atomic<ULONG> references_{1};
};

// Returns the id of a property object, or null for a null object or one without
// ZuIPropertyDescription. The pointer is used after the description is released; for
// PropertyObject it points into the static kind table and stays valid.
const GUID* IdOf(IDispatch* object) {
    void* out = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_ZuIPropertyDescription, &out)))
        return nullptr;
    auto* description = static_cast<ZuIPropertyDescription*>(out);
    const GUID* id = description->GetObjectId();
    description->Release();
    return id;
}

class PropertyManager final : public ComObject<IEstranePropertyManager> {
public:
    PropertyManager() : ComObject(IID_IEstranePropertyManager) {}
    ~PropertyManager() override {
        for (IDispatch* object : objects_)
            object->Release();
    }
    STDMETHODIMP GetCount(LONG* count) override {
        *count = static_cast<LONG>(objects_.size());
        return S_OK;
    }
    STDMETHODIMP Item(LONG index, IDispatch** object) override {
        *object = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= objects_.size())
            return DISP_E_BADINDEX;
        *object = objects_[static_cast<size_t>(index)];
        (*object)->AddRef();
        return S_OK;
    }
    // An id that is not held is no error: the call succeeds and the index is -1, so callers must
    // test the index and not the result code.
    STDMETHODIMP Find(REFGUID id, LONG* index) override {
        *index = -1;
        for (size_t i = 0; i < objects_.size(); ++i) {
            const GUID* held = IdOf(objects_[i]);
            if (held && *held == id) {
                *index = static_cast<LONG>(i);
                return S_OK;
            }
        }
        return S_OK;
    }
    // Holds at most one object per id. A replacement takes over the index of the old object, so
    // adding another Keywords object to a new tree leaves the count at 1. Unlike
    // SetSafeExtraBuffer, it takes no variant by reference.
    STDMETHODIMP Add(VARIANT value) override {
        if (value.vt != VT_DISPATCH || value.pdispVal == nullptr)
            return DISP_E_TYPEMISMATCH;
        const GUID* id = IdOf(value.pdispVal);
        if (id == nullptr)
            return E_NOINTERFACE;
        // Taken before the held object is released below, so that adding the very object already
        // held cannot destroy it. This reference is the one objects_ keeps on either path.
        value.pdispVal->AddRef();
        LONG index = -1;
        Find(*id, &index);
        if (index >= 0) {
            objects_[static_cast<size_t>(index)]->Release();
            objects_[static_cast<size_t>(index)] = value.pdispVal;
            return S_OK;
        }
        objects_.push_back(value.pdispVal);
        return S_OK;
    }

private:
    std::vector<IDispatch*> objects_;
};

class TrcTree final : public ComObject<IEstraneTrcTree> {
public:
    // A new tree carries its keywords, as the desk's trees always do.
    TrcTree() : ComObject(IID_IEstraneTrcTree), manager_(new PropertyManager) {
        for (const PropertyObjectKind& kind : PropertyObjectKinds()) {
            if (kind.id != ZuID_KeywordsPropertyObject)
                continue;
            VARIANT keywords;
            VariantInit(&keywords);
            keywords.vt = VT_DISPATCH;
            keywords.pdispVal = new PropertyObject(kind);
            manager_->Add(keywords);
            // Gives up the reference from new; the manager took its own in Add and is now the sole
            // owner.
            keywords.pdispVal->Release();
        }
    }
    ~TrcTree() override {
        if (root_)
            root_->Release();
        manager_->Release();
    }
    STDMETHODIMP GetRootNode(IDispatch** node) override {
        *node = root_;
        if (root_)
            root_->AddRef();
        return S_OK;
    }
    // Takes its own reference and leaves the caller's alone. It does so before releasing the old
    // root, so setting the same node again is harmless. Null removes the root.
    STDMETHODIMP SetRootNode(IDispatch* node) override {
        if (node)
            node->AddRef();
        if (root_)
            root_->Release();
        root_ = node;
        return S_OK;
    }
    STDMETHODIMP GetSourceFileName(BSTR* name) override {
        *name = NewBstr(source_);
        return S_OK;
    }
    STDMETHODIMP SetSourceFileName(BSTR name) override {
        source_ = korvant::ViewOf(name);
        return S_OK;
    }
    // IID_ZuIPropertyManager is answered only here; the manager's own QueryInterface knows it as
    // IID_IEstranePropertyManager. The manager is counted separately, so a caller may hold it
    // longer than the tree.
    STDMETHODIMP GetInterface(REFIID iid, IDispatch** object) override {
        *object = nullptr;
        if (iid != IID_ZuIPropertyManager)
            return E_NOINTERFACE;
        manager_->AddRef();
        *object = manager_;
        return S_OK;
    }

private:
    IDispatch* root_ = nullptr;
    std::wstring source_;
    PropertyManager* manager_;
};

// Classes of the server: ProgID, class id and how to make one.
struct ServerClass {
    std::string progId;
    GUID clsid;
    // Returns a new object with one reference for the caller. Only property objects use the kind
    // argument.
    IDispatch* (*create)(const PropertyObjectKind* kind);
    // Null for the tree, node and value store classes. DllRegisterServer relies on this to pick
    // out the classes it lists under the reference-data component.
    const PropertyObjectKind* kind;
};

// The single list behind class lookup, registration and removal, so a kind added to
// PropertyObjectKinds gets all three without further work. The kind named Capture, for instance,
// yields the ProgID Vantrix.CapturePropertyObject.
const std::vector<ServerClass>& ServerClasses() {
    static const std::vector<ServerClass> classes = [] {
        std::vector<ServerClass> list = {
            {"Vantrix.TrcTree",
             {0x7D3A1C11, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
             [](const PropertyObjectKind*) -> IDispatch* { return new TrcTree; },
             nullptr},
            {"Vantrix.TrcNode",
             {0x7D3A1C12, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
             [](const PropertyObjectKind*) -> IDispatch* { return new TrcNode; },
             nullptr},
            {"ZuPandrel.ValueStore",
             {0x7D3A1C13, 0x9E52, 0x4B8A, {0xA1, 0xF0, 0x3C, 0x5E, 0x2B, 0x7D, 0x4A, 0x01}},
             [](const PropertyObjectKind*) -> IDispatch* { return new ValueStore; },
             nullptr},
        };
        for (const PropertyObjectKind& kind : PropertyObjectKinds())
            list.push_back({"Vantrix." + korvant::ToUtf8(kind.name) + "PropertyObject", kind.clsid,
                            [](const PropertyObjectKind* k) -> IDispatch* {
                                return static_cast<IDispatch*>(new PropertyObject(*k));
                            },
                            &kind});
        return list;
    }();
    return classes;
}

class Factory final : public IClassFactory {
public:
    explicit Factory(const ServerClass& serverClass) : class_(serverClass) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    // The object starts with one reference and a successful QueryInterface adds the caller's.
    // Releasing the first leaves the caller as sole owner, or destroys the object when the
    // interface is not supported.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        IDispatch* object = class_.create(class_.kind);
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }

private:
    const ServerClass& class_;
    std::atomic<ULONG> references_{1};
};

// Creates the key if needed and writes one string value; a null name writes the key's default
// value. The stored size includes the terminating null, as REG_SZ requires. Returns 0 on success,
// which is what lets DllRegisterServer chain calls with ||.
LONG SetString(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    LONG rc =
        RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
}

const char* const kPropertyObjectProgIds =
    "SOFTWARE\\Korvant\\Pandrel\\Components\\ReferenceData.Component\\PropertyObjectProgIDs";

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    for (const ServerClass& serverClass : ServerClasses()) {
        if (serverClass.clsid != rclsid)
            continue;
        auto* factory = new Factory(serverClass);
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        // Leaves the caller holding the only reference, or deletes the factory if riid was not one
        // it answers.
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    // Unloading is allowed only when no counted object lives and every LockServer(TRUE) has been
    // matched by a LockServer(FALSE).
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

// Registers the classes and, as the desk's installation does, lists the
// property objects under the reference-data component.
STDAPI DllRegisterServer() {
    char path[4096];
    if (GetModuleFileNameA(KorvantThisModule(), path, sizeof path) == 0)
        return SELFREG_E_CLASS;
    for (const ServerClass& serverClass : ServerClasses()) {
        const std::string clsid = korvant::GuidToString(serverClass.clsid);
        if (SetString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", nullptr, path) ||
            SetString(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\ProgID", nullptr,
                      serverClass.progId) ||
            SetString(HKEY_CLASSES_ROOT, serverClass.progId + "\\CLSID", nullptr, clsid))
            return SELFREG_E_CLASS;
        // Here the value name is the kind's plain name and the data its ProgID: Capture maps to
        // Vantrix.CapturePropertyObject.
        if (serverClass.kind &&
            SetString(HKEY_LOCAL_MACHINE, kPropertyObjectProgIds,
                      korvant::ToUtf8(serverClass.kind->name).c_str(), serverClass.progId))
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    for (const ServerClass& serverClass : ServerClasses()) {
        // The class key has subkeys, so the whole tree is deleted. Results are ignored, so entries
        // already missing do not stop the rest from being removed.
        RegDeleteTreeA(HKEY_CLASSES_ROOT,
                       ("CLSID\\" + korvant::GuidToString(serverClass.clsid)).c_str());
        RegDeleteTreeA(HKEY_CLASSES_ROOT, serverClass.progId.c_str());
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kPropertyObjectProgIds);
    return S_OK;
}

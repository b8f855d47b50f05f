// The wrapper classes of the trace-tree library: each call goes to the
// object's vtable interface or, for property objects, through IDispatch.
#include "Estrane.h"

#include "win32/textconv.h"

namespace {

// Takes ownership of the BSTR: the text is copied out before the string is freed, so callers must
// not use or free it afterwards.
std::wstring TakeBstr(BSTR text) {
    std::wstring result(korvant::ViewOf(text));
    SysFreeString(text);
    return result;
}

// Releases an interface at the end of a scope.
template <typename T> struct Held {
    // The pointer comes with a reference that is already counted; Held adds none and gives up
    // exactly that one. Copying is deleted because two holders would release it twice.
    T* p = nullptr;
    explicit Held(T* pointer) : p(pointer) {}
    ~Held() {
        if (p)
            p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

} // namespace

// AttachDispatch first releases what the wrapper holds, so m_lpDispatch must already be null when
// this body runs.
ZuCEstraneDriver::ZuCEstraneDriver(IDispatch* dispatch, BOOL autoRelease) {
    AttachDispatch(dispatch, autoRelease);
}

ZuCEstraneDriver::~ZuCEstraneDriver() {
    ReleaseDispatch();
}

// The old object is let go before the lookup, so after a failure the wrapper is empty and does not
// hold its former object. Only servers that run in this process are accepted.
BOOL ZuCEstraneDriver::CreateDispatch(LPCWSTR progId) {
    ReleaseDispatch();
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progId, &clsid)))
        return FALSE;
    void* out = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &out)))
        return FALSE;
    // CoCreateInstance hands over a counted reference, hence the TRUE: the wrapper has to release
    // it.
    AttachDispatch(static_cast<IDispatch*>(out), TRUE);
    return TRUE;
}

// Adds no reference. With autoRelease the caller's reference passes to the wrapper; without it the
// caller must keep the object alive for as long as the wrapper uses it.
void ZuCEstraneDriver::AttachDispatch(IDispatch* dispatch, BOOL autoRelease) {
    ReleaseDispatch();
    m_lpDispatch = dispatch;
    m_bAutoRelease = autoRelease;
}

// Nothing is released here: a reference the wrapper owned is now the caller's to release.
IDispatch* ZuCEstraneDriver::DetachDispatch() {
    IDispatch* dispatch = m_lpDispatch;
    m_lpDispatch = nullptr;
    return dispatch;
}

// The pointer is cleared even when it is not released, so a second call, such as the destructor's
// after an explicit one, does nothing.
void ZuCEstraneDriver::ReleaseDispatch() {
    if (m_lpDispatch && m_bAutoRelease)
        m_lpDispatch->Release();
    m_lpDispatch = nullptr;
}

// Follows the pattern of the getters below: query the interface, call it, and let Held release it
// on return. The result keeps its starting value, here null, when the object lacks the interface.
// Held releases only the queried interface, not the node that is returned.
LPDISPATCH ZuITrcTree::GetRootNode() {
    Held tree(Query<IEstraneTrcTree>(IID_IEstraneTrcTree));
    IDispatch* node = nullptr;
    if (tree)
        tree->GetRootNode(&node);
    return node;
}

void ZuITrcTree::SetRootNode(LPDISPATCH node) {
    Held tree(Query<IEstraneTrcTree>(IID_IEstraneTrcTree));
    if (tree)
        tree->SetRootNode(node);
}

std::wstring ZuITrcTree::GetSourceFileName() {
    Held tree(Query<IEstraneTrcTree>(IID_IEstraneTrcTree));
    BSTR name = nullptr;
    if (tree)
        tree->GetSourceFileName(&name);
    return TakeBstr(name);
}

void ZuITrcTree::SetSourceFileName(const std::wstring& name) {
    Held tree(Query<IEstraneTrcTree>(IID_IEstraneTrcTree));
    if (!tree)
        return;
    // Allocated by length, so a null character inside the name does not cut it short. An input
    // BSTR stays the caller's under COM rules, so it is freed after the call.
    BSTR text = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    tree->SetSourceFileName(text);
    SysFreeString(text);
}

LPDISPATCH ZuITrcTree::GetInterface(REFIID iid) {
    Held tree(Query<IEstraneTrcTree>(IID_IEstraneTrcTree));
    IDispatch* object = nullptr;
    if (tree)
        tree->GetInterface(iid, &object);
    return object;
}

// Cuts the first name off the path and returns it; the caller frees it. "a/b/c" returns "a" and
// leaves "b/c"; a quoted "x/y" followed by /z returns the name with its quotes and leaves z.
// Without a slash outside quotes the result is null and the path stays whole. A leading slash
// gives an empty name, which is not null.
BSTR ZuITrcTree::ExtractFirstGroupName(std::wstring& path) {
    // A slash inside double quotes belongs to the name.
    bool quoted = false;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == L'"') {
            quoted = !quoted;
            continue;
        }
        if (path[i] != L'/' || quoted)
            continue;
        // Copied before the erase, which shifts the characters in the buffer; i + 1 removes the
        // slash as well.
        BSTR group = SysAllocStringLen(path.data(), static_cast<UINT>(i));
        path.erase(0, i + 1);
        return group;
    }
    return nullptr;
}

std::wstring ZuITrcNode::GetGroupName() {
    Held node(Query<IEstraneTrcNode>(IID_IEstraneTrcNode));
    BSTR name = nullptr;
    if (node)
        node->GetGroupName(&name);
    return TakeBstr(name);
}

void ZuITrcNode::SetGroupName(const std::wstring& name) {
    Held node(Query<IEstraneTrcNode>(IID_IEstraneTrcNode));
    if (!node)
        return;
    BSTR text = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    node->SetGroupName(text);
    SysFreeString(text);
}

LPDISPATCH ZuITrcNode::GetChildNodes() {
    Held node(Query<IEstraneTrcNode>(IID_IEstraneTrcNode));
    IDispatch* nodes = nullptr;
    if (node)
        node->GetChildNodes(&nodes);
    return nodes;
}

LPDISPATCH ZuITrcNode::GetElements() {
    Held node(Query<IEstraneTrcNode>(IID_IEstraneTrcNode));
    IDispatch* elements = nullptr;
    if (node)
        node->GetElements(&elements);
    return elements;
}

// Reads as an empty collection when the object has no collection interface.
long ZuITrcCollection::GetCount() {
    Held collection(Query<IEstraneCollection>(IID_IEstraneCollection));
    LONG count = 0;
    if (collection)
        collection->GetCount(&count);
    return count;
}

LPDISPATCH ZuITrcCollection::Item(const VARIANT& index) {
    Held collection(Query<IEstraneCollection>(IID_IEstraneCollection));
    IDispatch* item = nullptr;
    if (collection)
        collection->Item(index, &item);
    return item;
}

LPDISPATCH ZuITrcCollection::Add(const VARIANT& name) {
    Held collection(Query<IEstraneCollection>(IID_IEstraneCollection));
    IDispatch* item = nullptr;
    if (collection)
        collection->Add(name, &item);
    return item;
}

std::wstring ZuITrcElement::GetName() {
    Held element(Query<IEstraneTrcElement>(IID_IEstraneTrcElement));
    BSTR name = nullptr;
    if (element)
        element->GetName(&name);
    return TakeBstr(name);
}

std::wstring ZuITrcElement::GetPathName() {
    Held element(Query<IEstraneTrcElement>(IID_IEstraneTrcElement));
    BSTR path = nullptr;
    if (element)
        element->GetPathName(&path);
    return TakeBstr(path);
}

std::wstring ZuITrcElement::GetPhysicalUnit() {
    Held element(Query<IEstraneTrcElement>(IID_IEstraneTrcElement));
    BSTR unit = nullptr;
    if (element)
        element->GetPhysicalUnit(&unit);
    return TakeBstr(unit);
}

void ZuITrcElement::SetPhysicalUnit(const std::wstring& unit) {
    Held element(Query<IEstraneTrcElement>(IID_IEstraneTrcElement));
    if (!element)
        return;
    BSTR text = SysAllocStringLen(unit.data(), static_cast<UINT>(unit.size()));
    element->SetPhysicalUnit(text);
    SysFreeString(text);
}

LPDISPATCH ZuITrcElement::GetClientData() {
    Held element(Query<IEstraneTrcElement>(IID_IEstraneTrcElement));
    IDispatch* store = nullptr;
    if (element)
        element->GetClientData(&store);
    return store;
}

// The caller gives up its reference to the store. With an element it is left to the element;
// without one it is released here, or it would leak.
void ZuITrcElement::SetClientData(LPDISPATCH store) {
    Held element(Query<IEstraneTrcElement>(IID_IEstraneTrcElement));
    if (element) {
        element->SetClientData(store);
        return;
    }
    if (store)
        store->Release();
}

long ZuITrcElement::GetObjectType() {
    Held element(Query<IEstraneTrcElement>(IID_IEstraneTrcElement));
    LONG type = 0;
    if (element)
        element->GetObjectType(&type);
    return type;
}

void ZuITrcElement::SetObjectType(long type) {
    Held element(Query<IEstraneTrcElement>(IID_IEstraneTrcElement));
    if (element)
        element->SetObjectType(static_cast<LONG>(type));
}

long ZuIPropertyManager::GetCount() {
    Held manager(Query<IEstranePropertyManager>(IID_IEstranePropertyManager));
    LONG count = 0;
    if (manager)
        manager->GetCount(&count);
    return count;
}

LPDISPATCH ZuIPropertyManager::Item(long index) {
    Held manager(Query<IEstranePropertyManager>(IID_IEstranePropertyManager));
    IDispatch* object = nullptr;
    if (manager)
        manager->Item(static_cast<LONG>(index), &object);
    return object;
}

// Starts at -1 so that an object without the manager interface reads as not found, not as index 0.
long ZuIPropertyManager::Find(REFGUID id) {
    Held manager(Query<IEstranePropertyManager>(IID_IEstranePropertyManager));
    LONG index = -1;
    if (manager)
        manager->Find(id, &index);
    return index;
}

void ZuIPropertyManager::Add(const VARIANT& object) {
    Held manager(Query<IEstranePropertyManager>(IID_IEstranePropertyManager));
    if (manager)
        manager->Add(object);
}

// SetProperty works on its own copy, so the string allocated here still belongs to this method and
// VariantClear frees it.
void ZuITrcKeywords::SetGeneratorVersion(const std::wstring& version) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(version.data(), static_cast<UINT>(version.size()));
    korvant::estrane::SetProperty(m_lpDispatch, L"GeneratorVersion", value);
    VariantClear(&value);
}

std::wstring ZuITrcKeywords::GetGeneratorVersion() {
    VARIANT value;
    // GetProperty clears the variant before it fills it, so it must be initialised first; clearing
    // random bytes could free a stray pointer.
    VariantInit(&value);
    std::wstring text;
    // A value of another type is not converted and gives an empty text. The string is copied
    // before VariantClear frees it.
    if (korvant::estrane::GetProperty(m_lpDispatch, L"GeneratorVersion", &value) &&
        value.vt == VT_BSTR)
        text = korvant::ViewOf(value.bstrVal);
    VariantClear(&value);
    return text;
}

// The queried reference is released on return, so it does not keep the store alive while the
// caller uses the buffer.
ZuTValueStoreBuffer* ZuIValueStoreInterface::GetBuffer() {
    Held store(Query<IEstraneValueStore>(IID_IEstraneValueStore));
    return store ? store->GetBuffer() : nullptr;
}

void ZuIValueStoreInterface::SetDataType(long type) {
    Held store(Query<IEstraneValueStore>(IID_IEstraneValueStore));
    if (store)
        store->SetDataType(static_cast<LONG>(type));
}

long ZuIValueStoreInterface::GetDataType() {
    Held store(Query<IEstraneValueStore>(IID_IEstraneValueStore));
    // 0 is a type ItemSizeOf knows, so a missing store is told apart by -1, for which ItemSizeOf
    // gives 0 bytes.
    LONG type = -1;
    if (store)
        store->GetDataType(&type);
    return type;
}

void ZuIValueStoreInterface::SetAbsoluteNoOfItems(long count) {
    Held store(Query<IEstraneValueStore>(IID_IEstraneValueStore));
    if (store)
        store->SetAbsoluteNoOfItems(static_cast<LONG>(count));
}

void ZuIValueStoreInterface::SetSafeExtraBuffer(const VARIANT& value) {
    Held store(Query<IEstraneValueStore>(IID_IEstraneValueStore));
    if (store)
        store->SetSafeExtraBuffer(value);
}

namespace korvant::estrane {

// Clearing the lowest bit lets an even type and the odd one after it share a size: 5 becomes 4 and
// gives 8 bytes, 15 becomes 14 and gives 1. Unknown types give 0, so check the result before
// dividing by it.
int ItemSizeOf(long dataType) {
    switch (dataType & ~1L) {
    case 0:
    case 2:
    case 6:
    case 18:
        return 4;
    case 4:
    case 12:
    case 20:
        return 8;
    case 8:
    case 14:
        return 1;
    case 10:
    case 16:
        return 2;
    default:
        return 0;
    }
}

namespace {

bool DispatchIdOf(IDispatch* object, const std::wstring& name, DISPID& id) {
    if (object == nullptr)
        return false;
    // GetIDsOfNames takes pointers to writable text, so the constant name is copied first.
    std::wstring copy = name;
    LPOLESTR names[] = {copy.data()};
    return SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id));
}

} // namespace

// The variant must be initialised by the caller, as its old content is cleared first. If the name
// is not found it is left empty.
bool GetProperty(IDispatch* object, const std::wstring& name, VARIANT* value) {
    VariantClear(value);
    DISPID id = 0;
    if (!DispatchIdOf(object, name, id))
        return false;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return SUCCEEDED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                    value, nullptr, nullptr));
}

bool SetProperty(IDispatch* object, const std::wstring& name, const VARIANT& value) {
    DISPID id = 0;
    if (!DispatchIdOf(object, name, id))
        return false;
    // The call's argument list needs a writable variant, so the caller's value is copied and stays
    // untouched.
    VARIANT argument;
    VariantInit(&argument);
    VariantCopy(&argument, &value);
    // Automation requires the new value of a property put to be passed as a named argument with
    // this id, hence one argument and one name in the parameters.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&argument, &named, 1, 1};
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                      &params, nullptr, nullptr, nullptr);
    // Frees the copy whether or not the call succeeded; the outcome is already held in hr.
    VariantClear(&argument);
    return SUCCEEDED(hr);
}

} // namespace korvant::estrane

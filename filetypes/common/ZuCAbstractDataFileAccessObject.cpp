/*
 * Builds, walks and labels a trace tree for the concrete file formats. CreateTrcTree supplies the
 * root node without which AddElementByPath can place nothing, and AddElementByPath then descends
 * through GetOrAddChildNode. In the other direction CollectElements flattens a tree into a trace
 * list and a table of distinct x-axes, while ReadableItems and AllocateConvertedBuffer bound and
 * convert the samples. Nothing is kept between calls: shared data travels in the arguments, and
 * the dispatch pointers handed back carry a reference that the caller must release.
 */
#include "ZuCAbstractDataFileAccessObject.h"

#include "datatypes.h"
#include "formattext.h"
#include "win32/paths.h"
#include "win32/registry.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace {

const char* const kPropertyObjectProgIds = "SOFTWARE\\Korvant\\Pandrel\\Components\\"
                                           "ReferenceData.Component\\PropertyObjectProgIDs\\";

// SortByPathName compares these units rather than wchar_t values, because a 32-bit wchar_t orders
// differently: U+1F600 is above U+FF5E as a number, but its first unit 0xD83D sorts below 0xFF5E.
std::u16string Utf16Of(const std::wstring& text) {
    std::u16string units;
    units.reserve(text.size());
    for (wchar_t c : text) {
        const auto point = static_cast<char32_t>(c);
        if (point < 0x10000) {
            units.push_back(static_cast<char16_t>(point));
            continue;
        }
        // For U+1F600 the offset is 0xF600: its upper bits give 0xD83D and its low ten bits give
        // 0xDE00.
        units.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    }
    return units;
}

// The string belongs to the returned variant, so the caller has to VariantClear it. The explicit
// length keeps embedded null characters.
VARIANT TextVariant(const std::wstring& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

} // namespace

// A slash is moved outside the quotes and a quote is doubled, so a/b becomes "a"/"b" and a"b
// becomes "a""b".
std::wstring ZuCAbstractDataFileAccessObject::QuotePathName(const std::wstring& name) {
    std::wstring quoted = L"\"";
    for (wchar_t c : name) {
        if (c == L'/')
            quoted += L"\"/\"";
        else if (c == L'"')
            quoted += L"\"\"";
        else
            quoted += c;
    }
    return quoted + L"\"";
}

// Each quote met is skipped and the character after it is taken as it stands, which turns a
// doubled quote into one. For "a"/"b" the loop takes a, the slash and b, and the closing quote is
// left for the check after the loop.
std::wstring ZuCAbstractDataFileAccessObject::UnquotePathName(const std::wstring& name) {
    // An empty text has no last character to look at.
    if (name.empty())
        return std::wstring();
    std::wstring plain;
    size_t i = 0;
    while (i + 1 < name.size()) {
        if (name[i] == L'"')
            ++i;
        plain += name[i];
        ++i;
    }
    // The loop stops one short so that skipping a quote can't run past the end; a last character
    // is still pending here unless a skip consumed it.
    if (i + 1 == name.size() && name[i] != L'"')
        plain += name[i];
    return plain;
}

LPDISPATCH ZuCAbstractDataFileAccessObject::GetOrAddChildNode(LPDISPATCH node,
                                                              const std::wstring& groupName) {
    // FALSE leaves the reference to node with the caller; the wrapper only borrows it.
    ZuITrcNode parent(node, FALSE);
    ZuITrcNodes children(parent.GetChildNodes());
    if (children.m_lpDispatch == nullptr)
        return nullptr;
    for (long i = 0; i < children.GetCount(); ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = static_cast<LONG>(i);
        ZuITrcNode child(children.Item(index));
        // Detaching passes the child's reference to the caller instead of letting the wrapper
        // release it. With duplicate group names the first child wins.
        if (child.m_lpDispatch && child.GetGroupName() == groupName)
            return child.DetachDispatch();
    }
    VARIANT name = TextVariant(groupName);
    LPDISPATCH added = children.Add(name);
    VariantClear(&name);
    return added;
}

LPDISPATCH ZuCAbstractDataFileAccessObject::AddElementByPath(const std::wstring& path,
                                                             ZuITrcTree& tree) {
    ZuITrcNode node(tree.GetRootNode());
    if (node.m_lpDispatch == nullptr)
        return nullptr;
    // ExtractFirstGroupName has to shorten rest on each call, since the loop ends only when no
    // group is left; what then remains is the element's name. On a failure halfway, the nodes
    // already added stay in the tree.
    std::wstring rest = path;
    for (;;) {
        BSTR group = tree.ExtractFirstGroupName(rest);
        if (group == nullptr)
            break;
        const std::wstring groupName = UnquotePathName(std::wstring(korvant::ViewOf(group)));
        SysFreeString(group);
        LPDISPATCH child = GetOrAddChildNode(node.m_lpDispatch, groupName);
        if (child == nullptr)
            return nullptr;
        // The wrapper takes over the reference from GetOrAddChildNode, so child must not be
        // released separately.
        node.AttachDispatch(child);
    }
    ZuITrcElements elements(node.GetElements());
    if (elements.m_lpDispatch == nullptr)
        return nullptr;
    VARIANT name = TextVariant(UnquotePathName(rest));
    LPDISPATCH element = elements.Add(name);
    VariantClear(&name);
    return element;
}

// Goes depth first, a node's own elements before those of its children. The same two lists are
// passed down the recursion, so x-axis indexes count over the whole walk. The lists hold bare
// buffer pointers, so the tree must outlive them.
void ZuCAbstractDataFileAccessObject::CollectElements(LPDISPATCH node, ZuTTraceList& traces,
                                                      ZuTXAxisTable& xAxes) {
    ZuITrcNode current(node, FALSE);
    ZuITrcElements elements(current.GetElements());
    const long elementCount = elements.m_lpDispatch ? elements.GetCount() : 0;
    for (long i = 0; i < elementCount; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = static_cast<LONG>(i);
        ZuITrcElement element(elements.Item(index));
        if (element.m_lpDispatch == nullptr)
            continue;
        ZuIValueStoreInterface store(element.GetClientData());
        if (store.m_lpDispatch == nullptr)
            continue;
        ZuTValueStoreBuffer* buffer = store.GetBuffer();
        // An element without data or without an x-axis store is left out of the list altogether.
        if (buffer == nullptr || buffer->pExtraBuffer == nullptr)
            continue;
        ZuIValueStoreInterface xStore(buffer->pExtraBuffer, FALSE);
        ZuTValueStoreBuffer* xBuffer = xStore.GetBuffer();
        LONG xIndex = -1;
        if (xBuffer != nullptr) {
            // Axes are the same only when they share one buffer record; equal values in two
            // records make two axes. Traces using records A, A and B get the indexes 0, 0 and 1.
            auto found =
                std::find_if(xAxes.begin(), xAxes.end(),
                             [&](const ZuTStructSignalInfo& x) { return x.buffer == xBuffer; });
            if (found == xAxes.end()) {
                ZuTStructSignalInfo axis;
                axis.buffer = xBuffer;
                xAxes.push_back(axis);
                // push_back may move the vector's storage, so the iterator has to be taken anew.
                found = xAxes.end() - 1;
            }
            xIndex = static_cast<LONG>(found - xAxes.begin());
        }
        ZuTStructSignalInfo trace;
        trace.buffer = buffer;
        trace.pathName = element.GetPathName();
        trace.unit = element.GetPhysicalUnit();
        trace.xAxisIndex = xIndex;
        traces.push_back(trace);
    }
    ZuITrcNodes children(current.GetChildNodes());
    const long childCount = children.m_lpDispatch ? children.GetCount() : 0;
    for (long i = 0; i < childCount; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = static_cast<LONG>(i);
        ZuITrcNode child(children.Item(index));
        if (child.m_lpDispatch)
            CollectElements(child.m_lpDispatch, traces, xAxes);
    }
}

void* ZuCAbstractDataFileAccessObject::AllocateConvertedBuffer(long count, long srcType,
                                                               long dstType, const void* data) {
    // Size 0 marks a type that can't be converted, so both types are checked before any memory is
    // taken.
    const int size = zufiletypes::ItemSizeOf(dstType);
    if (size == 0 || count < 0 || zufiletypes::ItemSizeOf(srcType) == 0)
        return nullptr;
    // malloc(0) may return null, which the caller would read as a failure; an empty buffer
    // therefore gets one byte. Three items of an eight-byte type take 24.
    void* converted = std::malloc(count == 0 ? 1 : static_cast<size_t>(count) * size);
    if (converted == nullptr)
        return nullptr;
    if (!zufiletypes::ConvertItems(converted, dstType, data, srcType, static_cast<size_t>(count))) {
        std::free(converted);
        return nullptr;
    }
    return converted;
}

// With a null object the value is left untouched, so the caller must initialise it beforehand.
void ZuCAbstractDataFileAccessObject::GetDispatchProperty(LPDISPATCH object,
                                                          const std::wstring& name,
                                                          VARIANT* value) {
    if (object == nullptr)
        return;
    korvant::estrane::GetProperty(object, name, value);
}

void ZuCAbstractDataFileAccessObject::SetDispatchProperty(LPDISPATCH object,
                                                          const std::wstring& name,
                                                          const VARIANT& value) {
    if (object == nullptr)
        return;
    korvant::estrane::SetProperty(object, name, value);
}

// Size and time are read from disk here, so a writer must have closed its file first or buffered
// data is not counted. A missing property object is tolerated and gives 0; only a missing property
// manager is an error.
int ZuCAbstractDataFileAccessObject::SetFileProperties(const std::wstring& path, ZuITrcTree& tree) {
    ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
    if (manager.m_lpDispatch == nullptr)
        return ZuFTERR_NO_TREE;
    LPDISPATCH found = FindPropertyObject(manager, ZuID_DataFilePropertyObject);
    if (found == nullptr)
        found = CreatePropertyObject(manager, L"DataFile");
    if (found == nullptr)
        return 0;
    // Owns the reference from either lookup and releases it on return; found stays usable until
    // then.
    ZuCEstraneDriver object(found);

    struct stat status {};
    const bool known = ::stat(zufiletypes::Narrow(path).c_str(), &status) == 0;
    VARIANT value = TextVariant(path);
    SetDispatchProperty(found, L"DataFile", value);
    VariantClear(&value);
    // When the file can't be queried, DateTime is not set at all, while Size is still written as
    // 0.
    if (known) {
        value.vt = VT_DATE;
        value.date = zufiletypes::DateFromTime(status.st_mtime);
        SetDispatchProperty(found, L"DateTime", value);
    }
    value.vt = VT_I4;
    value.lVal = known ? static_cast<LONG>(status.st_size) : 0;
    SetDispatchProperty(found, L"Size", value);
    return 0;
}

int ZuCAbstractDataFileAccessObject::SetGeneratorVersion(const std::wstring& version,
                                                         ZuITrcTree& tree) {
    ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
    if (manager.m_lpDispatch == nullptr)
        return ZuFTERR_NO_TREE;
    // Unlike the file properties, a missing keywords object is reported as an error and none is
    // created.
    ZuITrcKeywords keywords(FindPropertyObject(manager, ZuID_KeywordsPropertyObject));
    if (keywords.m_lpDispatch == nullptr)
        return ZuFTERR_NO_TREE;
    keywords.SetGeneratorVersion(version);
    return 0;
}

// The root's group is named after the file without its folder. If creating the root fails, the
// tree object already exists but has no root, so the result must be checked before the tree is
// used.
int ZuCAbstractDataFileAccessObject::CreateTrcTree(ZuITrcTree& tree, const std::wstring& path) {
    if (!tree.CreateDispatch(L"Vantrix.TrcTree"))
        return ZuFTERR_CREATE_OBJECT;
    tree.SetSourceFileName(path);
    ZuITrcNode root;
    if (!root.CreateDispatch(L"Vantrix.TrcNode"))
        return ZuFTERR_CREATE_OBJECT;
    root.SetGroupName(korvant::FileNameOf(path));
    tree.SetRootNode(root.m_lpDispatch);
    return 0;
}

LPDISPATCH ZuCAbstractDataFileAccessObject::FindPropertyObject(ZuIPropertyManager& manager,
                                                               REFGUID id) {
    if (manager.m_lpDispatch == nullptr)
        return nullptr;
    const long index = manager.Find(id);
    if (index < 0)
        return nullptr;
    return manager.Item(index);
}

// The class to create is looked up in the registry, where the value called name holds its program
// id. A missing key, a value of another type or an empty text gives null.
LPDISPATCH ZuCAbstractDataFileAccessObject::CreatePropertyObject(ZuIPropertyManager& manager,
                                                                 const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPropertyObjectProgIds, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    wchar_t progId[256] = L"";
    // The registry counts this size in bytes, not characters.
    DWORD size = sizeof progId;
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                     reinterpret_cast<LPBYTE>(progId), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || progId[0] == L'\0')
        return nullptr;
    ZuCEstraneDriver object;
    if (!object.CreateDispatch(progId))
        return nullptr;
    // The variant only borrows the pointer. Clearing it would release the reference that is
    // detached for the caller below.
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = object.m_lpDispatch;
    manager.Add(value);
    return object.DetachDispatch();
}

void ZuCAbstractDataFileAccessObject::SortByPathName(ZuTTraceList& traces) {
    if (traces.size() < 2)
        return;
    // Stability keeps traces of equal path name in the order they were collected. Reordering
    // traces does not disturb xAxisIndex, which points into the separate axis table.
    std::stable_sort(traces.begin(), traces.end(),
                     [](const ZuTStructSignalInfo& a, const ZuTStructSignalInfo& b) {
                         return Utf16Of(a.pathName) < Utf16Of(b.pathName);
                     });
}

long ZuCAbstractDataFileAccessObject::ReadableItems(const ZuTValueStoreBuffer* buffer) {
    if (buffer == nullptr || buffer->pData == nullptr)
        return 0;
    if (buffer->lItemSize != zufiletypes::ItemSizeOf(buffer->lDataType))
        return 0;
    // 100 items in a record with room for 80 give 80, and a negative count gives 0. Raising a
    // negative capacity to 0 also keeps the clamp's bounds in order, without which its behaviour
    // is undefined.
    return std::clamp<long>(buffer->lNoOfItems, 0, std::max<LONG>(buffer->lAbsoluteNoOfItems, 0));
}

/*
 * Keeps component categories as registry keys under HKEY_CLASSES_ROOT and answers queries by
 * reading them back. CategoriesFactory creates a CategoriesManager, which writes through
 * ICatRegister and reads through ICatInformation. The manager holds no state but its reference
 * count, so separate managers see the same data. Class marks are empty subkeys named by GUID: Mark
 * creates them, Unmark deletes them, and GuidSubkeysOf turns the names back into GUIDs. Lists go
 * out through GuidEnumerator, which walks its own copy and does not follow later registry changes.
 */
#include "com/categories.h"

#include "com/runtime.h"
#include "win32/registry.h"
#include "win32/textconv.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

// Callers pass this in place of an array size, so it must be tested before a count is used to
// index or to check an array pointer.
constexpr ULONG kAny = static_cast<ULONG>(-1);

std::wstring TextOf(const GUID& guid) {
    return korvant::ToWide(korvant::GuidToString(guid));
}

std::wstring CategoryKey(REFCATID catid) {
    return L"Component Categories\\" + TextOf(catid);
}

std::wstring ClassCategoriesKey(REFCLSID clsid, bool implemented) {
    return L"CLSID\\" + TextOf(clsid) +
           (implemented ? L"\\Implemented Categories" : L"\\Required Categories");
}

// Copies the terminator as well, hence the size plus one. The caller owns the block and frees it
// with CoTaskMemFree; null means the allocation failed.
LPWSTR CoTaskText(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Wraps a registry error code as a failure HRESULT: ERROR_ACCESS_DENIED (5) becomes 0x80070005.
HRESULT FromRegistry(LONG rc) {
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

// Creates the key and closes it at once, since for a class mark the key's existence is the whole
// record. A key that already exists is simply opened, so repeating the call succeeds.
LONG CreateKey(const std::wstring& path) {
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS)
        RegCloseKey(key);
    return rc;
}

// A key that cannot be opened gives an empty list, so a class without a category list reads the
// same as one whose list is empty.
std::vector<std::wstring> SubkeysOf(const std::wstring& path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The length is both input and output: the call replaces the buffer size with the length
        // of the name found, so it must be set again on each pass.
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// Subkeys whose names are not braced GUIDs are skipped, so foreign keys below CLSID or a category
// list do no harm.
std::vector<GUID> GuidSubkeysOf(const std::wstring& path) {
    std::vector<GUID> guids;
    for (const auto& name : SubkeysOf(path)) {
        GUID guid{};
        if (korvant::GuidFromString(std::wstring_view(name), guid))
            guids.push_back(guid);
    }
    return guids;
}

bool Contains(const CATID* list, ULONG count, const GUID& guid) {
    return list && std::find(list, list + count, guid) != list + count;
}

// Tests the two sides in opposite directions: the given implemented list must be contained in the
// class's list, while the class's required list must be contained in the given one. With a count
// of 0, the implemented side lets every class through, but the required side turns away a class
// that requires anything at all.
bool IsOfCategories(REFCLSID clsid, ULONG cImplemented, const CATID* implemented, ULONG cRequired,
                    const CATID* required) {
    if (cImplemented != kAny) {
        const std::vector<GUID> has = GuidSubkeysOf(ClassCategoriesKey(clsid, true));
        for (ULONG i = 0; i < cImplemented; ++i)
            if (std::find(has.begin(), has.end(), implemented[i]) == has.end())
                return false;
    }
    if (cRequired != kAny) {
        for (const GUID& needs : GuidSubkeysOf(ClassCategoriesKey(clsid, false)))
            if (!Contains(required, cRequired, needs))
                return false;
    }
    return true;
}

// Enumerates a fixed list of GUIDs. The position stays between 0 and the list size, and the object
// starts with one reference that belongs to whoever created it.
class GuidEnumerator final : public IEnumGUID {
public:
    explicit GuidEnumerator(std::vector<GUID> items, size_t position = 0)
        : items_(std::move(items)), position_(position) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumGUID) {
            *ppv = static_cast<IEnumGUID*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local because the object may be gone by the time it is
        // returned.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Next(ULONG celt, GUID* rgelt, ULONG* pceltFetched) override {
        // The fetched count may be left out when at most one element is asked for, because the
        // result code then tells whether it was delivered.
        if (!rgelt || (celt > 1 && !pceltFetched))
            return E_POINTER;
        ULONG fetched = 0;
        while (fetched < celt && position_ < items_.size())
            rgelt[fetched++] = items_[position_++];
        if (pceltFetched)
            *pceltFetched = fetched;
        // A short read is S_FALSE, not an error. With 3 items and the position at 2, Next(5)
        // copies one GUID, reports 1 fetched and returns S_FALSE.
        return fetched == celt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG celt) override {
        // Skipping past the end stops at the end, which keeps this subtraction from wrapping on a
        // later call.
        const size_t left = items_.size() - position_;
        position_ += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    // The clone gets its own copy of the list and starts at the current position; from then on the
    // two move independently.
    STDMETHODIMP Clone(IEnumGUID** ppenum) override {
        if (!ppenum)
            return E_POINTER;
        *ppenum = new GuidEnumerator(items_, position_);
        return S_OK;
    }

private:
    std::atomic<ULONG> references_{1};
    std::vector<GUID> items_;
    size_t position_;
};

// Hands the enumerator's first reference to the caller. An empty list still gives S_OK and an
// enumerator, whose first Next for one element returns S_FALSE.
HRESULT Enumerate(std::vector<GUID> items, IEnumGUID** result) {
    if (!result)
        return E_POINTER;
    *result = new GuidEnumerator(std::move(items));
    return S_OK;
}

class CategoriesManager final : public ICatRegister, public ICatInformation {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        // Both bases carry their own IUnknown, so IUnknown is answered through the same base each
        // time; COM callers compare that pointer to tell whether two interfaces belong to one
        // object.
        if (riid == IID_IUnknown || riid == IID_ICatRegister)
            *ppv = static_cast<ICatRegister*>(this);
        else if (riid == IID_ICatInformation)
            *ppv = static_cast<ICatInformation*>(this);
        else
            *ppv = nullptr;
        if (!*ppv)
            return E_NOINTERFACE;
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

    // ICatRegister
    STDMETHODIMP RegisterCategories(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) override {
        if (cCategories && !rgCategoryInfo)
            return E_POINTER;
        // Stops at the first failure; categories written before it stay registered.
        for (ULONG i = 0; i < cCategories; ++i) {
            const CATEGORYINFO& info = rgCategoryInfo[i];
            HKEY key = nullptr;
            LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, CategoryKey(info.catid).c_str(), 0,
                                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            if (rc != ERROR_SUCCESS)
                return FromRegistry(rc);
            // The value name is the locale in lower-case hex without padding, so 0x0409 becomes
            // "409". GetCategoryDesc must build it the same way to find the text. At most 8 digits
            // and a terminator are needed.
            wchar_t name[16];
            std::swprintf(name, 16, L"%x", static_cast<unsigned>(info.lcid));
            // The description field holds at most 127 characters and a terminator.
            const size_t length = wcsnlen(info.szDescription, 127);
            const std::wstring text(info.szDescription, length);
            // The size is in bytes and includes the terminator: with a 4-byte wchar_t, a
            // 4-character text is stored as (4 + 1) * 4 = 20 bytes.
            rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
            if (rc != ERROR_SUCCESS)
                return FromRegistry(rc);
        }
        return S_OK;
    }
    STDMETHODIMP UnRegisterCategories(ULONG cCategories, CATID rgcatid[]) override {
        if (cCategories && !rgcatid)
            return E_POINTER;
        // Deletes the category's key together with its descriptions. Marks under the classes are
        // separate keys and stay. A category that was not registered is no error.
        for (ULONG i = 0; i < cCategories; ++i)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, CategoryKey(rgcatid[i]).c_str());
        return S_OK;
    }
    STDMETHODIMP RegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories,
                                             CATID rgcatid[]) override {
        return Mark(rclsid, cCategories, rgcatid, true);
    }
    STDMETHODIMP UnRegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories,
                                               CATID rgcatid[]) override {
        return Unmark(rclsid, cCategories, rgcatid, true);
    }
    STDMETHODIMP RegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories,
                                            CATID rgcatid[]) override {
        return Mark(rclsid, cCategories, rgcatid, false);
    }
    STDMETHODIMP UnRegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories,
                                              CATID rgcatid[]) override {
        return Unmark(rclsid, cCategories, rgcatid, false);
    }

    // ICatInformation
    STDMETHODIMP EnumCategories(LCID, IEnumCATEGORYINFO** ppenumCategoryInfo) override {
        if (ppenumCategoryInfo)
            *ppenumCategoryInfo = nullptr;
        return E_NOTIMPL;
    }
    // Looks for the exact locale first, then falls back to the value at index 0. A missing
    // category key and a category without readable text give different error codes.
    STDMETHODIMP GetCategoryDesc(REFCATID rcatid, LCID lcid, LPWSTR* pszDesc) override {
        if (!pszDesc)
            return E_POINTER;
        *pszDesc = nullptr;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, CategoryKey(rcatid).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return CAT_E_CATIDNOEXIST;
        wchar_t name[16];
        std::swprintf(name, 16, L"%x", static_cast<unsigned>(lcid));
        std::optional<std::wstring> text = ReadText(key, name);
        if (!text) {
            // No text for this locale: the first one registered.
            wchar_t first[256];
            DWORD length = 256;
            if (RegEnumValueW(key, 0, first, &length, nullptr, nullptr, nullptr, nullptr) ==
                ERROR_SUCCESS)
                text = ReadText(key, first);
        }
        RegCloseKey(key);
        if (!text)
            return CAT_E_NODESCRIPTION;
        LPWSTR copy = CoTaskText(*text);
        if (!copy)
            return E_OUTOFMEMORY;
        *pszDesc = copy;
        return S_OK;
    }
    STDMETHODIMP EnumClassesOfCategories(ULONG cImplemented, const CATID rgcatidImpl[],
                                         ULONG cRequired, const CATID rgcatidReq[],
                                         IEnumGUID** ppenumClsid) override {
        // The "any" count is not a real array size, so a null array is accepted with it, as it is
        // with a count of 0.
        if ((cImplemented != kAny && cImplemented && !rgcatidImpl) ||
            (cRequired != kAny && cRequired && !rgcatidReq))
            return E_POINTER;
        std::vector<GUID> classes;
        // Walks every class registered under CLSID and reads its category lists from the registry,
        // so the cost grows with the number of classes.
        for (const GUID& clsid : GuidSubkeysOf(L"CLSID"))
            if (IsOfCategories(clsid, cImplemented, rgcatidImpl, cRequired, rgcatidReq))
                classes.push_back(clsid);
        return Enumerate(std::move(classes), ppenumClsid);
    }
    STDMETHODIMP IsClassOfCategories(REFCLSID rclsid, ULONG cImplemented, const CATID rgcatidImpl[],
                                     ULONG cRequired, const CATID rgcatidReq[]) override {
        if ((cImplemented != kAny && cImplemented && !rgcatidImpl) ||
            (cRequired != kAny && cRequired && !rgcatidReq))
            return E_POINTER;
        return IsOfCategories(rclsid, cImplemented, rgcatidImpl, cRequired, rgcatidReq) ? S_OK
                                                                                        : S_FALSE;
    }
    STDMETHODIMP EnumImplCategoriesOfClass(REFCLSID rclsid, IEnumGUID** ppenumCatid) override {
        return Enumerate(GuidSubkeysOf(ClassCategoriesKey(rclsid, true)), ppenumCatid);
    }
    STDMETHODIMP EnumReqCategoriesOfClass(REFCLSID rclsid, IEnumGUID** ppenumCatid) override {
        return Enumerate(GuidSubkeysOf(ClassCategoriesKey(rclsid, false)), ppenumCatid);
    }

private:
    // Asks for type and size first, then reads the data. Values that are not REG_SZ count as
    // absent.
    static std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name) {
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        // One extra zeroed character ends the text even if the value was stored without a
        // terminator: 20 bytes give 20 / 4 + 1 = 6 characters.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()),
                             &size) != ERROR_SUCCESS)
            return std::nullopt;
        // Building from the pointer stops at the first zero, which drops the stored terminator
        // from the length.
        return std::wstring(buffer.data());
    }

    // Shared by the implemented and required sides; the flag picks the parent key. A failure ends
    // the loop and leaves earlier marks in place.
    static HRESULT Mark(REFCLSID clsid, ULONG count, const CATID* catids, bool implemented) {
        if (count && !catids)
            return E_POINTER;
        for (ULONG i = 0; i < count; ++i) {
            const LONG rc =
                CreateKey(ClassCategoriesKey(clsid, implemented) + L"\\" + TextOf(catids[i]));
            if (rc != ERROR_SUCCESS)
                return FromRegistry(rc);
        }
        return S_OK;
    }

    static HRESULT Unmark(REFCLSID clsid, ULONG count, const CATID* catids, bool implemented) {
        if (count && !catids)
            return E_POINTER;
        const std::wstring parent = ClassCategoriesKey(clsid, implemented);
        for (ULONG i = 0; i < count; ++i)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, (parent + L"\\" + TextOf(catids[i])).c_str());
        // The list key goes once it is empty; with other marks left it stays.
        RegDeleteKeyW(HKEY_CLASSES_ROOT, parent.c_str());
        return S_OK;
    }

    std::atomic<ULONG> references_{1};
};

class CategoriesFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        // No AddRef is needed here, because the factory's count is fixed.
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory for the process: references need no count.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        auto* manager = new CategoriesManager;
        const HRESULT hr = manager->QueryInterface(riid, ppvObject);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1 and
        // the caller owns the manager; after a failed one it goes from 1 to 0 and the manager
        // deletes itself.
        manager->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

} // namespace

namespace korvant {

// The factory is built on the first call and lives as long as the process's statics; callers must
// not delete it.
IClassFactory* ComponentCategoriesFactory() {
    static CategoriesFactory factory;
    return &factory;
}

} // namespace korvant

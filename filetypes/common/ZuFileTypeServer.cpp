// The in-process server entry points of a file-type plug-in: the class
// factory of ZuCReferenceDataFileType and the registration of the class, its
// component categories and its file filter, extension and capability flags.
#include "ZuCComponentCategoryHelper.h"
#include "ZuCFileTypeApp.h"
#include "ZuCReferenceDataFileType.h"

#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/textconv.h"

#include <string>

namespace {

// The category ids are kept as text because both the registration and the removal below hand them
// to the category helper in this form. The same constants must serve both directions, or a removed
// plug-in would stay listed under a category.
const wchar_t* const kReferenceDataCategory = L"{A9940380-3C2D-11d2-9578-00609777269C}";
const wchar_t* const kReferenceDataDescription = L"Reference Data File Types ";
const wchar_t* const kTableEditorCategory = L"{39085851-73CD-11d2-8805-0060977D84B5}";
const wchar_t* const kTableEditorDescription = L"Table Editor File Types ";

class ZuCFileTypeFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory per plug-in: counting would only guard a delete.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new ZuCReferenceDataFileType;
        // The new object starts with one reference. The query adds the caller's, and the release
        // gives up the first, so a failed query leaves no reference behind and the object goes
        // away without a branch of its own.
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        // References to the factory are not counted, so a client that keeps just the factory
        // pointer holds the module in memory through this lock. DllCanUnloadNow sees it through
        // ZuPluginInUse.
        ZuLockPlugin(lock != FALSE);
        return S_OK;
    }
};

ZuCFileTypeFactory theFactory;

// A key that cannot be written is counted: registration must not report
// success for a class the desk would not find.
bool SetString(const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    // Creating also opens an existing key and makes missing parents, so registering again
    // overwrites the old values. A null name sets the key's default value.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size of a REG_SZ value includes the terminating null, hence the added one.
    const LONG rc =
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// An absent key counts as removed, so a second removal or one after a partial registration still
// succeeds.
bool IsMissing(LONG rc) {
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

// The server-class registration of the class factory.
bool UpdateFactoryRegistry(bool registering) {
    const ZuTFileTypePluginInfo& info = ZuGetFileTypeApp().Info();
    const std::string clsid = korvant::GuidToString(info.clsid);
    const std::string classKey = "CLSID\\" + clsid;
    if (!registering) {
        // The class key itself stays here, because the filter, extension, flags and category keys
        // still hang below it; DllUnregisterServer takes those away first. Deleting the ProgID
        // tree also removes its CLSID subkey.
        for (const std::string& key :
             {classKey + "\\InprocServer32", classKey + "\\ProgID", std::string(info.progId)}) {
            const LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
            if (rc != ERROR_SUCCESS && !IsMissing(rc))
                return false;
        }
        return true;
    }
    char path[4096];
    if (GetModuleFileNameA(KorvantThisModule(), path, sizeof path) == 0)
        return false;
    // The chain stops at the first key that fails and leaves the earlier ones written. The
    // Apartment model makes COM deliver the calls to an object on the thread that created it.
    return SetString(classKey, nullptr, info.progId) &&
           SetString(classKey + "\\InprocServer32", nullptr, path) &&
           SetString(classKey + "\\InprocServer32", "ThreadingModel", "Apartment") &&
           SetString(classKey + "\\ProgID", nullptr, info.progId) &&
           SetString(info.progId, nullptr, info.progId) &&
           SetString(std::string(info.progId) + "\\CLSID", nullptr, clsid);
}

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // The class id comes from the plug-in's own info, so this shared code answers for one class in
    // each plug-in.
    if (rclsid != ZuGetFileTypeApp().Info().clsid)
        return CLASS_E_CLASSNOTAVAILABLE;
    return theFactory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() {
    return ZuPluginInUse() ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer() {
    const ZuTFileTypePluginInfo& info = ZuGetFileTypeApp().Info();
    if (!UpdateFactoryRegistry(true))
        return SELFREG_E_CLASS;
    ZuCComponentCategoryHelper categories;
    if (FAILED(categories.RegisterCategory(kReferenceDataCategory, kReferenceDataDescription)) ||
        FAILED(categories.RegisterClassImplementedCategory(kReferenceDataCategory, info.clsid)))
        return SELFREG_E_CLASS;
    const std::string clsid = korvant::GuidToString(info.clsid);
    if (clsid.empty())
        return 1;
    const std::string classKey = "CLSID\\" + clsid + "\\";
    // These subkeys must match the list that DllUnregisterServer deletes. The flags are stored as
    // the words true and false, not as numbers.
    if (!SetString(classKey + "File Filter", "Filter", info.fileFilter) ||
        !SetString(classKey + "Extension", "Ext", info.extension) ||
        !SetString(classKey + "Flags", "LoadSupport", "true") ||
        !SetString(classKey + "Flags", "SaveSupport", "true") ||
        !SetString(classKey + "Flags", "StreamSupport", "false"))
        return SELFREG_E_CLASS;
    if (FAILED(categories.RegisterCategory(kTableEditorCategory, kTableEditorDescription)) ||
        FAILED(categories.RegisterClassImplementedCategory(kTableEditorCategory, info.clsid)))
        return SELFREG_E_CLASS;
    return 0;
}

STDAPI DllUnregisterServer() {
    const ZuTFileTypePluginInfo& info = ZuGetFileTypeApp().Info();
    // The result is ignored on purpose: the class has to go even if the type library step below
    // returns early.
    UpdateFactoryRegistry(false);
    // The plug-in registers no type library; one left by an older
    // installation goes, and its absence must not keep the class registered.
    const std::string typeLibrary =
        "TypeLib\\" + korvant::GuidToString(info.typeLibraryId) + "\\1.0";
    const LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, typeLibrary.c_str());
    if (rc != ERROR_SUCCESS && !IsMissing(rc))
        return SELFREG_E_TYPELIB;
    // The second pass supplies the status. Keys removed by the first pass now count as missing, so
    // it fails only when a key is still there and cannot be deleted.
    if (!UpdateFactoryRegistry(false))
        return SELFREG_E_CLASS;
    const std::string clsid = korvant::GuidToString(info.clsid);
    if (clsid.empty())
        return 1;
    const std::string classKey = "CLSID\\" + clsid;
    for (const char* part : {"\\File Filter", "\\Extension", "\\Flags"})
        RegDeleteTreeA(HKEY_CLASSES_ROOT, (classKey + part).c_str());
    ZuCComponentCategoryHelper categories;
    // The category entries go before the key that contains them, since RegDeleteKeyA refuses a key
    // that still has subkeys.
    categories.UnregisterClassImplementedCategory(kReferenceDataCategory, info.clsid);
    categories.UnregisterClassImplementedCategory(kTableEditorCategory, info.clsid);
    // What is left of the class key goes when nothing else hangs below it.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey + "\\Implemented Categories").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey.c_str());
    return 0;
}

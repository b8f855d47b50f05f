#include "ZuCOrbaneRegistration.h"

#include "OrbaneRc.h"
#include "ZuCOrbaneApp.h"
#include "ZuCSimulationPropertyPage.h"

#include "com/bstr.h"
#include "com/hresult.h"
#include "mfc/olefactory.h"
#include "win32/modules.h"
#include "win32/paths.h"
#include "win32/registry.h"
#include "win32/version.h"

namespace {

constexpr const char* kFablorKey = "SOFTWARE\\Korvant\\Drayne\\Fablor\\";

// A connection to one root key, and the writes of one registration; the
// first failure is kept while the writes go on.
class ZuCRegistryHelper {
public:
    ZuCRegistryHelper() {
        if (RegConnectRegistryA(nullptr, HKEY_LOCAL_MACHINE, &m_hRoot) != ERROR_SUCCESS) {
            m_hRoot = nullptr;
            Fail(ERROR_ACCESS_DENIED);
        }
    }
    ~ZuCRegistryHelper() {
        if (m_hRoot)
            RegCloseKey(m_hRoot);
    }
    ZuCRegistryHelper(const ZuCRegistryHelper&) = delete;
    ZuCRegistryHelper& operator=(const ZuCRegistryHelper&) = delete;

    bool Connected() const { return m_hRoot != nullptr; }

    // Opens for writing, or creates; null when neither works.
    HKEY OpenOrCreate(const char* path) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(m_hRoot, path, 0, KEY_WRITE | KEY_READ, &key) == ERROR_SUCCESS)
            return key;
        const LONG result =
            RegCreateKeyExA(m_hRoot, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (result == ERROR_SUCCESS)
            return key;
        Fail(result);
        return nullptr;
    }
    void SetString(HKEY key, const char* name, const std::string& value) {
        Check(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)));
    }
    void SetNumber(HKEY key, const char* name, DWORD value) {
        Check(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value));
    }
    // A value the user may have changed since: written only when absent.
    void SetNumberIfAbsent(HKEY key, const char* name, DWORD value) {
        if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            return;
        SetNumber(key, name, value);
    }
    void Fail(LONG error) {
        if (m_hrFirst == S_OK)
            m_hrFirst = HRESULT_FROM_WIN32(static_cast<DWORD>(error));
    }
    HRESULT Result() const { return m_hrFirst; }
    HKEY Root() const { return m_hRoot; }

private:
    void Check(LONG result) {
        if (result != ERROR_SUCCESS)
            Fail(result);
    }

    HKEY m_hRoot = nullptr;
    HRESULT m_hrFirst = S_OK;
};

std::string Text(const CString& text) {
    return std::string(CStringA(text).GetString());
}

} // namespace

HRESULT ZuRegisterComponentKeys(const std::string& strComponentPath,
                                const std::string& strResourcePath) {
    ZuCRegistryHelper registry;
    if (!registry.Connected())
        return registry.Result();
    if (HKEY key = registry.OpenOrCreate(kOrbaneComponentKey)) {
        registry.SetString(key, "Has Navigator Tab", "true");
        registry.SetString(key, "Has Tool Window", "false");
        registry.SetString(key, "Has Documents", "true");
        registry.SetString(key, "Has ToolBar", "true");
        registry.SetString(key, "ProgID", "Orbane.Component");
        registry.SetString(key, "InProcServer32", strComponentPath);
        registry.SetString(key, "Resources", strResourcePath);
        registry.SetNumber(key, "StartupPriority", 100);
        registry.SetNumber(key, "ComponentID", 11);
        // Mended: re-registering keeps what the component wrote at its last
        // termination instead of putting the defaults back.
        registry.SetNumberIfAbsent(key, "MouseSensitivity", 5);
        registry.SetNumberIfAbsent(key, "InitialStreaming", 1);
        registry.SetString(key, "3DLibPath", Text(ZuCOrbaneApp::GetGalleryPath()));
        RegCloseKey(key);
    }
    if (HKEY key = registry.OpenOrCreate(kFablorKey)) {
        // The error texts lie beside the resource library; the directory is
        // split at "\" and "/" alike.
        const std::string directory = korvant::DirectoryOf(std::string_view(strResourcePath));
        registry.SetString(key, "ErrStringDll31", directory + "Trelmist.Dll");
        RegCloseKey(key);
    }
    return registry.Result();
}

HRESULT ZuUnregisterComponentKeys() {
    ZuCRegistryHelper registry;
    if (!registry.Connected())
        return S_OK;
    HKEY key = nullptr;
    if (RegOpenKeyExA(registry.Root(), kOrbaneComponentKey, 0, KEY_READ | KEY_WRITE, &key) ==
        ERROR_SUCCESS) {
        RegCloseKey(key);
        RegDeleteKeyA(registry.Root(), kOrbaneComponentKey);
    }
    if (RegOpenKeyExA(registry.Root(), kFablorKey, 0, KEY_READ | KEY_WRITE, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key, "ErrStringDll31");
        RegCloseKey(key);
    }
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT
DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The page's factory lives with the data path; naming it here keeps it in
    // the library, among the module's factories.
    ZuGetSimulationPropertyPageFactory();
    return AfxDllGetClassObject(rclsid, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllCanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ZuGetSimulationPropertyPageFactory();
    const BOOL factories = COleObjectFactory::UpdateRegistryAll(TRUE);
    char path[1000] = {};
    const DWORD length = GetModuleFileNameA(AfxGetInstanceHandle(), path, sizeof path);
    std::string resources;
    if (BSTR location = ZuGetComponentResourceLocation()) {
        resources = korvant::Utf8FromBstr(location);
        SysFreeString(location);
    }
    const HRESULT hr =
        ZuRegisterComponentKeys(length ? std::string(path, length) : std::string(), resources);
    // Mended: a failure is reported instead of 0 whatever failed.
    if (FAILED(hr))
        return hr;
    return factories ? S_OK : SELFREG_E_CLASS;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    COleObjectFactory::UpdateRegistryAll(FALSE);
    return ZuUnregisterComponentKeys();
}

// The component's version record, which the host reads through "Versions"
// (its values are this build's own).
KORVANT_VERSION_INFO({{1, 0, 0, 1}, {1, 1, 0, 0}, "1.1", "Orbane DLL", "Orbane"});

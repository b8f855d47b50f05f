// Entry points of the file data-point plug-in: the factory the router looks
// up by name, self-registration under the animation desk's data-point key,
// and the standard in-process server exports.
#include "ZuCKesrana.h"

#include "com/hresult.h"
#include "com/unknown.h"
#include "mfc/olefactory.h"
#include "win32/registry.h"

#include <new>

namespace {

const char kDataPointKey[] =
    "SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints\\File.SimulationDataPoint";
const char kTypeLibraryKey[] = "TypeLib\\{CA3106E4-A84F-47C7-82F6-4FB5B20628C7}\\1.0";

class ZuCKesranaApp : public CWinApp {
public:
    ZuCKesranaApp() : CWinApp(_T("Kesrana")) {}
    BOOL InitInstance() override {
        COleObjectFactory::RegisterAll();
        return TRUE;
    }
};

ZuCKesranaApp theApp;

bool SetString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

} // namespace

extern "C" __attribute__((visibility("default"))) ZuCSimulationDataPoint*
DllCreateSimulationDataPointFactory(IDispatch* pOwner) {
    return new (std::nothrow) ZuCKesrana(pOwner, CString(_T("MDF")));
}

STDAPI DllRegisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    COleObjectFactory::UpdateRegistryAll(TRUE);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDataPointKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS &&
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDataPointKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    char path[1000] = {};
    const DWORD length = GetModuleFileNameA(KorvantThisModule(), path, sizeof path);
    const DWORD mode = 5;
    // A registration that could not be written must not pass for one the
    // router will find.
    const bool ok = length > 0 && length < sizeof path && SetString(key, "ProgID", "File") &&
                    SetString(key, "Path", path) &&
                    RegSetValueExA(key, "Mode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode),
                                   sizeof mode) == ERROR_SUCCESS &&
                    SetString(key, "Type", "MDF");
    RegCloseKey(key);
    return ok ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // No type library is ever registered; its absence must not keep the
    // data-point key in place.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kTypeLibraryKey);
    HRESULT hr = S_OK;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE))
        hr = SELFREG_E_CLASS;
    const LONG result = RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDataPointKey);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
        return SELFREG_E_CLASS;
    return hr;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return AfxDllGetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow() {
    return AfxDllCanUnloadNow();
}

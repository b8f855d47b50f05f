// libFuzzer target: any bytes as a CSV file, loaded as reference data (the
// trace tree the experiment desk gets, with its property objects) and as a
// 2-D table. The trace-tree server is compiled in and its classes are
// registered in the process, so no library is loaded at run time.
#include "ZuCCsvFileAccessObject.h"
#include "korvant_fuzz.h"

#include "com/com.h"
#include "win32/registry.h"

#include <cstdlib>
#include <string>
#include <vector>

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
STDAPI DllRegisterServer();

namespace {

korvant::fuzz::InputFile g_csv(".csv");
korvant::fuzz::InputFile g_registry(".registry");
std::vector<DWORD> g_cookies;

// The registrations hold the factories; they go at exit, before the leak
// check.
void RevokeClasses() {
    for (DWORD cookie : g_cookies)
        CoRevokeClassObject(cookie);
    g_cookies.clear();
}

void RegisterClass(const std::string& progId) {
    CLSID clsid;
    const std::wstring wide(progId.begin(), progId.end());
    if (FAILED(CLSIDFromProgID(wide.c_str(), &clsid)))
        std::abort();
    IUnknown* factory = nullptr;
    if (FAILED(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        std::abort();
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                     &cookie)))
        std::abort();
    factory->Release();
    g_cookies.push_back(cookie);
}

// The server's classes, registered once: the tree, its nodes, value stores
// and every property object the registration lists.
bool SetUp() {
    ::setenv("KORVANT_REGISTRY", g_registry.Path().c_str(), 1);
    ::setenv("KORVANT_FABLOR_LOG", "/dev/null", 1);
    if (FAILED(CoInitialize(nullptr)) || DllRegisterServer() != S_OK)
        std::abort();
    std::vector<std::string> progIds = {"Vantrix.TrcTree", "Vantrix.TrcNode",
                                        "ZuPandrel.ValueStore"};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Korvant\\Pandrel\\Components\\ReferenceData.Component\\"
                      "PropertyObjectProgIDs",
                      0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            char name[256];
            char value[256];
            DWORD nameSize = sizeof name;
            DWORD valueSize = sizeof value;
            DWORD type = 0;
            if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type,
                              reinterpret_cast<LPBYTE>(value), &valueSize) != ERROR_SUCCESS)
                break;
            if (type == REG_SZ)
                progIds.emplace_back(value);
        }
        RegCloseKey(key);
    }
    for (const std::string& progId : progIds)
        RegisterClass(progId);
    std::atexit(RevokeClasses);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = SetUp();
    (void)ready;
    const std::string& path = g_csv.Write(data, size);
    const std::wstring widePath(path.begin(), path.end());
    ZuCCsvFileAccessObject access;
    LPDISPATCH tree = nullptr;
    if (access.LoadFile(widePath, &tree) == 0 && tree)
        tree->Release();
    VARIANT table;
    VariantInit(&table);
    if (access.LoadTable(widePath, &table) == 0)
        VariantClear(&table);
    return 0;
}

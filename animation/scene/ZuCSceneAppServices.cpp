// The application object's services to the scene model, kept with the scene
// so that the scene model runs without the component around it.
#include "ZuCOrbaneApp.h"

#include "win32/messagebox.h"
#include "win32/paths.h"
#include "win32/registry.h"

#include <cstring>
#include <string>

#include <dlfcn.h>

namespace {

CString g_strModuleDirectory;
bool g_bModuleDirectorySet = false;
CString g_strDataPointName;
CString g_strDataPointBodies;
CString (*g_pDataPointName)() = nullptr;
CString (*g_pDataPointBodies)() = nullptr;

} // namespace

// The application's services to the scene model live here, with the scene,
// so that the scene model runs without the component around it.
CString ZuCOrbaneApp::DirectoryOfModulePath(const CString& strPath) {
    // Split at "\" and "/" alike: module paths here are Linux paths.
    return CString(korvant::DirectoryOf<char>(std::string_view(CStringA(strPath))).c_str());
}

CString ZuCOrbaneApp::GetModuleDirectory() {
    if (g_bModuleDirectorySet)
        return g_strModuleDirectory;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ZuCOrbaneApp::GetModuleDirectory), &info) ||
        !info.dli_fname)
        return CString();
    return DirectoryOfModulePath(CString(info.dli_fname));
}

void ZuCOrbaneApp::SetModuleDirectory(const CString& strDirectory) {
    g_strModuleDirectory = strDirectory;
    g_bModuleDirectorySet = !strDirectory.IsEmpty();
}

CString ZuCOrbaneApp::GetCurrentDataPointName() {
    return g_pDataPointName ? g_pDataPointName() : g_strDataPointName;
}

CString ZuCOrbaneApp::GetCurrentDataPointBodies() {
    return g_pDataPointBodies ? g_pDataPointBodies() : g_strDataPointBodies;
}

void ZuCOrbaneApp::SetCurrentDataPoint(const CString& strName, const CString& strBodies) {
    g_strDataPointName = strName;
    g_strDataPointBodies = strBodies;
}

CString ZuCOrbaneApp::Get3DLibPath() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOrbaneMainOptionsKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return CString();
    char buffer[1000] = {};
    DWORD type = 0, size = sizeof buffer - 1;
    CString value;
    if (RegQueryValueExA(key, "3DLibPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        value = CString(std::string(buffer, strnlen(buffer, size)).c_str());
    RegCloseKey(key);
    return value;
}

void ZuCOrbaneApp::SetCurrentDataPointSource(CString (*name)(), CString (*bodies)()) {
    g_pDataPointName = name;
    g_pDataPointBodies = bodies;
}

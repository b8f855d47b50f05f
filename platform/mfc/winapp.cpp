/*
 * Keeps one state record per loaded module and lets each thread choose which one the Afx functions
 * work on. A CWinApp enters itself in its module's record when constructed, and EnsureAppStarted
 * later runs its InitInstance under that record. The file also holds the reference counting of
 * CCmdTarget and the integer settings that CWinApp keeps in the registry.
 */
#include "mfc/winapp.h"

#include "mfc/olefactory.h"
#include "win32/registry.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct ModuleStates {
    std::mutex lock;
    std::map<HMODULE, std::unique_ptr<AFX_MODULE_STATE>> byModule;
};

// Never destroyed: application objects and factories of libraries reach their
// module state from static destructors that may run after ours would.
ModuleStates& States() {
    static auto* states = new ModuleStates;
    return *states;
}

// Null means that the thread has chosen no module, and AfxGetModuleState then falls back to the
// state of the process's executable.
thread_local AFX_MODULE_STATE* currentState = nullptr;

std::string Utf8(const CString& text) {
    return std::string(CStringA(text).GetString());
}

} // namespace

// The state owns the libraries in its list, so code that takes one out must delete it itself, as
// KorvantUnlinkLibrary does.
AFX_MODULE_STATE::~AFX_MODULE_STATE() {
    for (CDynLinkLibrary* library : m_libraryList)
        delete library;
}

// The state is made on first request, and its address stays the same as the map grows, so callers
// may keep the pointer. The lock covers only the lookup, not the fields of the state.
AFX_MODULE_STATE* KorvantModuleStateOf(HMODULE module) {
    ModuleStates& states = States();
    std::lock_guard<std::mutex> guard(states.lock);
    std::unique_ptr<AFX_MODULE_STATE>& state = states.byModule[module];
    if (!state)
        state = std::make_unique<AFX_MODULE_STATE>(module);
    return state.get();
}

void KorvantUnlinkLibrary(HMODULE module) {
    // Entries are collected under the lock and deleted after it is released: the mutex is not
    // recursive, so a destructor that asked for a module state while it was held would deadlock.
    std::vector<CDynLinkLibrary*> removed;
    {
        ModuleStates& states = States();
        std::lock_guard<std::mutex> guard(states.lock);
        for (auto& [handle, state] : states.byModule) {
            std::vector<CDynLinkLibrary*>& chain = state->m_libraryList;
            for (auto at = chain.begin(); at != chain.end();) {
                if ((*at)->m_hModule == module || (*at)->m_hResource == module) {
                    removed.push_back(*at);
                    at = chain.erase(at);
                } else {
                    ++at;
                }
            }
        }
    }
    for (CDynLinkLibrary* library : removed)
        delete library;
}

AFX_MODULE_STATE* AfxGetAppModuleState() {
    return KorvantModuleStateOf(GetModuleHandleA(nullptr));
}

AFX_MODULE_STATE* AfxGetModuleState() {
    return currentState ? currentState : AfxGetAppModuleState();
}

// The previous state is never null, as the fallback is already resolved in it, so passing it back
// restores what the thread saw before. Passing null returns the thread to the fallback.
AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* pNewState) {
    AFX_MODULE_STATE* previous = AfxGetModuleState();
    currentState = pNewState;
    return previous;
}

CWinApp* AfxGetApp() {
    return AfxGetModuleState()->m_pCurrentWinApp;
}
HMODULE AfxGetInstanceHandle() {
    return AfxGetModuleState()->m_hCurrentInstanceHandle;
}
HMODULE AfxGetResourceHandle() {
    return AfxGetModuleState()->m_hCurrentResourceHandle;
}
void AfxSetResourceHandle(HMODULE hResource) {
    // The handle is stored in the module's state, not per thread, so other threads working under
    // the same module see the change.
    AfxGetModuleState()->m_hCurrentResourceHandle = hResource;
}
// The count belongs to the current module state, so the matching AfxOleUnlockApp must run under
// the same one.
void AfxOleLockApp() {
    ++AfxGetModuleState()->m_nObjectCount;
}
void AfxOleUnlockApp() {
    --AfxGetModuleState()->m_nObjectCount;
}

void AfxThrowNotSupportedException() {
    // The exception is thrown as a pointer to a heap object; the handler must catch a pointer and
    // delete it.
    throw new CNotSupportedException;
}
void AfxThrowMemoryException() {
    throw new CMemoryException;
}

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

void CCmdTarget::OnFinalRelease() {
    // An object whose count can reach 0 must therefore come from new, unless its class overrides
    // this.
    delete this;
}

HRESULT CCmdTarget::ExternalQueryInterface(REFIID, void** ppvObj) {
    if (ppvObj)
        *ppvObj = nullptr;
    return E_NOINTERFACE;
}

ULONG CCmdTarget::ExternalAddRef() {
    return static_cast<ULONG>(++m_dwRef);
}

ULONG CCmdTarget::ExternalRelease() {
    // A surplus release answers 0 without running OnFinalRelease a second time.
    if (m_dwRef <= 0)
        return 0;
    // The new count is kept in a local because OnFinalRelease may delete this object, after which
    // m_dwRef must not be read.
    const long left = --m_dwRef;
    if (left == 0)
        OnFinalRelease();
    return static_cast<ULONG>(left);
}

CWinApp::CWinApp(LPCTSTR lpszAppName, HMODULE module)
    : m_hInstance(module), m_pModuleState(KorvantModuleStateOf(module)) {
    if (lpszAppName)
        m_strAppName = lpszAppName;
    // From here on AfxGetApp finds the object under this module's state, before InitInstance has
    // run. A second application object for the same module takes the first one's place.
    m_pModuleState->m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    // An object that has been replaced leaves its successor's registration and start mark alone.
    if (m_pModuleState->m_pCurrentWinApp != this)
        return;
    m_pModuleState->m_pCurrentWinApp = nullptr;
    // The library is going: loaded again, it starts again.
    m_pModuleState->m_nStarted = 0;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}
int CWinApp::ExitInstance() {
    return 0;
}
void CWinApp::DoWaitCursor(int nCode) {
    m_nWaitCursorCount = nCode == 0 ? m_nWaitCursorCount : m_nWaitCursorCount + nCode;
}
void CWinApp::WinHelp(DWORD_PTR, UINT) {}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    const KorvantResource* icon = KorvantFindResource(KORVANT_RT_GROUP_ICON, nIDResource);
    // No icon is created: the handle is the address of the resource record itself.
    return reinterpret_cast<HICON>(const_cast<KorvantResource*>(icon));
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
    m_strRegistryKey = lpszRegistryKey ? lpszRegistryKey : _T("");
}

// With registry key "Vendor", application "Tool" and section "View" the value is read from
// Software\Vendor\Tool\View under the current user. A missing key or entry, or a value that is no
// REG_DWORD, gives the default, and reading creates nothing.
UINT CWinApp::GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault) {
    const std::string key =
        "Software\\" +
        (m_strRegistryKey.IsEmpty() ? std::string("Korvant") : Utf8(m_strRegistryKey)) + "\\" +
        Utf8(m_strAppName) + "\\" + Utf8(CString(lpszSection));
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return static_cast<UINT>(nDefault);
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG result = RegQueryValueExA(hKey, Utf8(CString(lpszEntry)).c_str(), nullptr, &type,
                                         reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(hKey);
    if (result != ERROR_SUCCESS || type != REG_DWORD)
        return static_cast<UINT>(nDefault);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue) {
    const std::string key =
        "Software\\" +
        (m_strRegistryKey.IsEmpty() ? std::string("Korvant") : Utf8(m_strRegistryKey)) + "\\" +
        Utf8(m_strAppName) + "\\" + Utf8(CString(lpszSection));
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS)
        return FALSE;
    // A negative number survives the round trip as bits: -1 is stored as 0xFFFFFFFF, and the UINT
    // from GetProfileInt is -1 again once cast to int.
    const DWORD value = static_cast<DWORD>(nValue);
    const LONG result = RegSetValueExA(hKey, Utf8(CString(lpszEntry)).c_str(), 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(hKey);
    return result == ERROR_SUCCESS;
}

namespace korvant {

// The mark m_nStarted is 0 before the start, 1 after success and -1 after failure. A failure is
// remembered, so InitInstance is not tried again until the destruction of the application object
// resets the mark.
BOOL EnsureAppStarted(HMODULE module) {
    AFX_MODULE_STATE* state = KorvantModuleStateOf(module);
    if (state->m_nStarted != 0)
        return state->m_nStarted > 0;
    if (state->m_pCurrentWinApp == nullptr) {
        state->m_nStarted = 1;
        return TRUE;
    }
    // For the rest of this function the thread works under the module's own state, so AfxGetApp
    // and the resource handle inside InitInstance are those of this module and not of the caller.
    AFX_MANAGE_STATE(state);
    // Marked first, so a factory used inside InitInstance does not start it again.
    state->m_nStarted = 1;
    state->m_nStarted = state->m_pCurrentWinApp->InitInstance() ? 1 : -1;
    return state->m_nStarted > 0;
}

} // namespace korvant

// The class library's application object, module states and the command
// target base, for libraries that run inside a host process.
//
// Stands in for CWinApp, AFX_MODULE_STATE with AFX_MANAGE_STATE, CCmdTarget
// with its external reference counting, a window object with state but no
// drawing (CWnd, wnd.h), and the not-supported and memory exceptions. Each library
// (and the program) has one module state, found by its module handle; the
// current one is per thread and switched for the duration of a scope by
// AFX_MANAGE_STATE(AfxGetStaticModuleState()). A library's application object
// belongs to the library's module state; its InitInstance runs once, when the
// class library first starts the library (korvant::EnsureAppStarted, called
// by the COM entry points in olefactory.h). Left out: message pumps, window
// classes, document templates, the Windows help, threads of the class library.
#pragma once

#include "com/unknown.h"
#include "mfc/mfcobject.h"
#include "mfc/mfcstring.h"
#include "mfc/resources.h"
#include "win32/modules.h"

#include <vector>

class CWinApp;
class COleObjectFactory;

struct AFX_MODULE_STATE {
    explicit AFX_MODULE_STATE(HMODULE module)
        : m_hCurrentInstanceHandle(module), m_hCurrentResourceHandle(module) {}
    ~AFX_MODULE_STATE();
    AFX_MODULE_STATE(const AFX_MODULE_STATE&) = delete;
    AFX_MODULE_STATE& operator=(const AFX_MODULE_STATE&) = delete;

    HMODULE m_hCurrentInstanceHandle;
    HMODULE m_hCurrentResourceHandle;
    CWinApp* m_pCurrentWinApp = nullptr;
    std::vector<CDynLinkLibrary*> m_libraryList; // owned, in chain order
    std::vector<COleObjectFactory*> m_factoryList;
    long m_nObjectCount = 0; // AfxOleLockApp
    int m_nStarted = 0;      // 0 not yet, 1 InitInstance succeeded, -1 it failed
};

// The module state of a module (created on first request, kept while the
// process runs), the one current on this thread, and switching it.
AFX_MODULE_STATE* KorvantModuleStateOf(HMODULE module);
AFX_MODULE_STATE* AfxGetModuleState();
AFX_MODULE_STATE* AfxGetAppModuleState();
AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* pNewState);
// Removes and deletes, from the chain of every module state, the entries of
// an extension library (by its module or resource handle); called when the
// library ends (AfxTermExtensionModule).
void KorvantUnlinkLibrary(HMODULE module);

// The module state of the library this is compiled into.
static inline AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return KorvantModuleStateOf(KorvantThisModule());
}

class AFX_MAINTAIN_STATE {
public:
    explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* pNewState)
        : m_pPrevModuleState(AfxSetModuleState(pNewState)) {}
    ~AFX_MAINTAIN_STATE() { AfxSetModuleState(m_pPrevModuleState); }
    AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
    AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevModuleState;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE _ctlState(p)

CWinApp* AfxGetApp();
HMODULE AfxGetInstanceHandle();
HMODULE AfxGetResourceHandle();
void AfxSetResourceHandle(HMODULE hResource);
void AfxOleLockApp();
void AfxOleUnlockApp();

// Exceptions of the class library, thrown by pointer as it does.
class CException : public CObject {
public:
    void Delete() { delete this; }
};
class CNotSupportedException : public CException {};
class CMemoryException : public CException {};
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowMemoryException();

class CCmdTarget;
class CCmdUI;

// One entry of a message map: a message (with a notification code and a
// range of control ids for WM_COMMAND and WM_NOTIFY) and the handler, which
// casts the object to the class that declared the map (wnd.h has the macros).
struct KorvantMsgMapEntry {
    UINT message;
    UINT code;
    UINT firstId;
    UINT lastId;
    LRESULT (*handler)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, BOOL& handled);
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const KorvantMsgMapEntry* lpEntries;
};

// Command codes of OnCmdMsg: a command (or a control's notification code)
// and the update request of a user-interface element (pExtra the CCmdUI*).
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (static_cast<int>(static_cast<UINT>(-1)))

// Base of everything that takes commands; carries the external reference
// count that COM clients of the object see.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Looks the command up in the message map (ON_COMMAND, ON_COMMAND_RANGE,
    // ON_CONTROL with nCode the notification code; ON_UPDATE_COMMAND_UI and
    // its range with CN_UPDATE_COMMAND_UI and pExtra the CCmdUI*). With
    // pHandlerInfo given it only tells whether a handler exists.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
    // Called when the last external reference goes; deletes the object.
    virtual void OnFinalRelease();
    // The object's interfaces for COM clients; E_NOINTERFACE by default.
    virtual HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj);
    ULONG ExternalAddRef();
    ULONG ExternalRelease();
    long m_dwRef = 1;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CWnd;

// An icon handle: the icon resource it was loaded from.
using HICON = struct KorvantIcon*;
using HCURSOR = HICON;

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // The module argument is taken where the application object is defined,
    // so the object joins that library's module state.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr, HMODULE module = KorvantThisModule());
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual void DoWaitCursor(int nCode);
    virtual void WinHelp(DWORD_PTR dwData, UINT nCmd);
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
    // An icon of the resource chain; null when there is none of that id.
    HICON LoadIcon(UINT nIDResource) const;

    // Profile values under HKEY_CURRENT_USER "Software\<registry key>\<app>\<section>".
    void SetRegistryKey(LPCTSTR lpszRegistryKey);
    UINT GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault);
    BOOL WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue);

    CString m_strAppName;
    CString m_strRegistryKey;
    HMODULE m_hInstance;
    CWnd* m_pMainWnd = nullptr;
    int m_nWaitCursorCount = 0;

private:
    AFX_MODULE_STATE* m_pModuleState;
};

namespace korvant {

// Runs the InitInstance of the module's application object once (under its
// module state); TRUE when it succeeded now or before, or when the module has
// no application object.
BOOL EnsureAppStarted(HMODULE module);

} // namespace korvant

// Windows (a registered window per CWnd) come with the application object.
#include "mfc/wnd.h"

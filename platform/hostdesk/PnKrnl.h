// The host desk's kernel library, as far as the animation component uses it.
//
// Stands in for the maker's closed GUI framework kernel: the framework object
// base, the dispatch drivers of the host's interfaces (remote interface,
// components, menu bar, status bar, document), the interface manager base,
// the idle-processing base, the notification record and its priorities, and
// the file and string helpers. The drivers call the host's dispatch
// interface by member name (see HostDesk.h for the host's side), the toolbar
// manager base and the multi-document template base. The menu wrapper
// ZuCMenu fills context menus; the version collector is in ZuCDLLVersion.h.
// The kernel's value and enumerator classes are not repeated here; the
// class library's types stand in for them: ZuCString is CString (the
// component's ZuCSplitString derives from it), ZuCVariant is the COM
// stand-in's VARIANT with VariantInit and VariantClear, and
// ZuCXEnumVariantImpl is the CCmdTarget-based automation target of the
// component's collections with its nested IEnumVARIANT
// (ZuCVistrelAbstractObject.h), which keeps the enumeration position.
#pragma once

#include "Fablor.h"

#include <vector>

#include "com/dispatch.h"
#include "mfc/cmdui.h"
#include "mfc/dockkit.h"
#include "mfc/docview.h"
#include "mfc/mfccoll.h"
#include "mfc/winapp.h"

DEFINE_GUID(IID_ZuIComponentTerminationInterface, 0x08E4F1C1, 0xF4BF, 0x11D3, 0xA3, 0x54, 0x00,
            0x10, 0x4B, 0x6A, 0xCC, 0xF9);
// The host's idle callback interface (the kernel's own, not named by the host).
DEFINE_GUID(IID_IKorvantIdleProcessing, 0x5E0A7C11, 0x2B44, 0x4C1E, 0x9A, 0x61, 0x3F, 0x8D, 0x0B,
            0x72, 0x4E, 0x15);

constexpr const char* kStatusBarInterfaceId = "{60AFA8F4-1BB6-11D2-B2F4-0060084CC18C}";
constexpr const char* kDocumentInterfaceId = "{53282413-1181-11D2-B2E7-0060084CC18C}";

// Position 3: the ProgID of a component the host shall unload.
struct ZuIComponentTerminationInterface : IUnknown {
    STDMETHOD(TerminateComponent)(BSTR bstrProgID) PURE;
};

// What the host calls on every idle turn of an advised component.
struct IKorvantIdleProcessing : IUnknown {
    STDMETHOD_(BOOL, OnIdle)(LONG lCount) PURE;
};

// A host notification: seven fields (window or 0, code, value 1, value 2,
// time in seconds, -1, -1). Values may carry addresses (a help file's BSTR),
// so every field is pointer-sized. Records travel by address; whoever sends
// one hands it over, and it is freed with ZuFreeNotificationRecord.
struct ZuTNotificationRecord {
    LONG_PTR hWnd;
    LONG_PTR lCode;
    LONG_PTR lValue1;
    LONG_PTR lValue2;
    LONG_PTR lTime;
    LONG_PTR lReserved1;
    LONG_PTR lReserved2;
};
// Null when there is no memory.
ZuTNotificationRecord* ZuNewNotificationRecord(LONG_PTR hWnd, LONG_PTR lCode, LONG_PTR lValue1,
                                               LONG_PTR lValue2);
// Frees the record and, for a help request (code 7), its help-file text.
void ZuFreeNotificationRecord(ZuTNotificationRecord* pRecord);

class ZuCTolvaneObject;

// A visitor over framework objects.
class ZuCObject {
public:
    virtual ~ZuCObject() = default;
    virtual long Visit(ZuCTolvaneObject* pObject) = 0;
};

// Base of every framework object of the kernel.
class ZuCTolvaneObject {
public:
    virtual ~ZuCTolvaneObject() = default;
    virtual long DoForVisitor(ZuCObject* pVisitor) = 0;
    virtual CString GetClassName() const = 0;
};

// A dispatch driver: holds one host interface and calls it by name.
class ZuCDispatchDriver {
public:
    ZuCDispatchDriver() = default;
    ~ZuCDispatchDriver() { ReleaseDispatch(); }
    ZuCDispatchDriver(const ZuCDispatchDriver&) = delete;
    ZuCDispatchDriver& operator=(const ZuCDispatchDriver&) = delete;

    // With bAutoRelease the driver releases the interface when it lets go.
    void AttachDispatch(IDispatch* pDispatch, BOOL bAutoRelease = TRUE);
    IDispatch* DetachDispatch();
    void ReleaseDispatch();

    IDispatch* m_lpDispatch = nullptr;
    BOOL m_bAutoRelease = TRUE;
};

class ZuITolvaneRemoteInterface : public ZuCDispatchDriver {
public:
    BOOL NotifyBrennet(LPCTSTR lpszSender, ZuTNotificationRecord* pRecord, BOOL bFlag);
    IDispatch* GetExtendedInterface(LPCTSTR lpszId);
    IDispatch* GetMenuBarInterface(LPCTSTR lpszComponent);
    long OpenDocument(LONG_PTR pTemplate, LPCTSTR lpszPath);
    long RemoveDocument(LONG_PTR pTemplate, LPCTSTR lpszPath);
    void PrintToOutputWindow(LPCTSTR lpszText);
    IDispatch* GetComponents();
    BOOL AdviseIdleProcessing(IKorvantIdleProcessing* pIdle);
    void UnadviseIdleProcessing(IKorvantIdleProcessing* pIdle);
};

class ZuIComponents : public ZuCDispatchDriver {
public:
    long GetCount();
    IDispatch* ItemByIndex(long lIndex);
};

class ZuIComponent : public ZuCDispatchDriver {
public:
    IDispatch* GetComponentInterface(REFIID iid);
};

class ZuITolvaneMenu : public ZuCDispatchDriver {
public:
    void AssignMenu(HMENU hMenu);
};

class ZuITolvaneDocument : public ZuCDispatchDriver {
public:
    void SetDocumentVisible(LONG_PTR pTemplate, LPCTSTR lpszPath, BOOL bVisible);
};

class ZuIStatusBarInterface : public ZuCDispatchDriver {
public:
    void AddPane(LPCTSTR lpszValue, UINT nId, int nWidth);
    void RemovePane(UINT nId);
    int GetPaneIndex(UINT nId); // -1 when there is no such pane
    void SetPaneWidth(UINT nId, int nWidth);
    void SetPaneText(UINT nId, LPCTSTR lpszText);
    HWND GetHwnd();
};

// The kernel's interface manager: the host's application interface, its
// status bar and the component's error module.
class ZuCBaseInterfaceManager : public CObject, public ZuCTolvaneObject {
    DECLARE_DYNAMIC(ZuCBaseInterfaceManager)
public:
    ZuCBaseInterfaceManager() = default;
    ~ZuCBaseInterfaceManager() override;

    void Initialize(IDispatch* pHost);
    bool InitFablor(LPCTSTR lpszName, int nMainModule, long lSubModule);
    ZuITolvaneRemoteInterface& GetApplication() { return m_Application; }
    ZuCTvFablor* GetFablor() { return m_pFablor; }
    // A new driver of the host's status bar; empty when the host has none.
    void GetStatusBarInterface(ZuIStatusBarInterface& statusBar);
    virtual void Reset();

    long DoForVisitor(ZuCObject* pVisitor) override;
    CString GetClassName() const override { return _T("ZuCBaseInterfaceManager"); }

protected:
    ZuITolvaneRemoteInterface m_Application;
    ZuCTvFablor* m_pFablor = nullptr;
};

// The kernel's idle-processing base: an object the host calls on every idle
// turn once it is advised. Reference counted through its command target.
class ZuCIdleProcessingBase : public CCmdTarget {
    DECLARE_DYNAMIC(ZuCIdleProcessingBase)
public:
    ZuCIdleProcessingBase();
    ~ZuCIdleProcessingBase() override;

    bool Advise(ZuITolvaneRemoteInterface& host);
    void Unadvise();
    bool IsAdvised() const { return m_pHost != nullptr; }
    virtual BOOL OnIdle(LONG lCount) = 0;
    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override;

protected:
    struct XIdle : IKorvantIdleProcessing {
        ZuCIdleProcessingBase* m_pOwner = nullptr;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD_(BOOL, OnIdle)(LONG lCount) override;
    } m_xIdle;
    IDispatch* m_pHost = nullptr; // the remote interface it is advised to
};

class ZuCNotificationPriorities {
public:
    // The host's priority of a notification code; 0 for codes without one.
    int GetPriority(long lCode) const;
};

class ZuCStringHelper {
public:
    // Nonzero when the whole text is a number of that type (radix 10 for
    // integers; nRadix is ignored for floating values).
    static BOOL GetAs(LPCTSTR lpszText, long& lValue, int nRadix);
    static BOOL GetAs(LPCTSTR lpszText, int& nValue, int nRadix);
    static BOOL GetAs(LPCTSTR lpszText, float& fValue, int nRadix);
    static BOOL GetAs(LPCTSTR lpszText, double& dValue, int nRadix);
};

// Paths accept "\" and "/" alike; results keep what the caller wrote.
class ZuCFileHelper {
public:
    // The path with the separators this platform opens files with.
    static CString ConvertPath(const CString& strPath);
    // The path relative to the base directory when it lies below it (the
    // letter case of the base ignored), else the path unchanged.
    static CString GetRelativePath(const CString& strBase, const CString& strPath);
    // A relative path joined to the base directory; an absolute one unchanged.
    static CString GetAbsolutePath(const CString& strBase, const CString& strPath);
    static BOOL IsWriteProtected(const CString& strPath);
};

// The kernel's document template base: a multi-document template over the
// class library's, whose document strings come from the resource id.
class ZuCMultiDocTemplateBase : public CMultiDocTemplate {
public:
    ZuCMultiDocTemplateBase(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                            CRuntimeClass* pViewClass)
        : CMultiDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}
};

// A toolbar manager: named arrays of command ids over a toolbar resource
// that supplies the button images by command id.
class ZuCBaseToolBarManager {
public:
    explicit ZuCBaseToolBarManager(UINT nResID) : m_nResID(nResID) {}
    virtual ~ZuCBaseToolBarManager();
    ZuCBaseToolBarManager(const ZuCBaseToolBarManager&) = delete;
    ZuCBaseToolBarManager& operator=(const ZuCBaseToolBarManager&) = delete;

    void AddToolBar(LPCTSTR lpszName, const UINT* pIds, int nCount);
    int GetToolBarCount() const { return static_cast<int>(m_Bars.size()); }
    // Null past the end.
    CUIntArray* GetToolBar(int nIndex);
    CString GetToolBarName(int nIndex) const;
    // The host's toolbar object for the entry (kept, not owned).
    void SetToolBarPtr(int nIndex, LONG_PTR pToolBar);
    LONG_PTR GetToolBarPtr(int nIndex) const;
    UINT GetResID() const { return m_nResID; }

private:
    struct Bar {
        CString name;
        CUIntArray* ids;
        LONG_PTR toolBar;
    };
    UINT m_nResID;
    std::vector<Bar> m_Bars;
};

// The kernel's docking control bar over the kit's. Its last operation creates
// the bar on the host's main frame where the user left it; the kernel's own
// bar has no stored place and creates nothing.
class ZuCCustomControlBar : public SECControlBar {
    DECLARE_DYNAMIC(ZuCCustomControlBar)
public:
    virtual BOOL CreateWithSavedPosition(SECMDIFrameWnd* pParentFrame, UINT nID);
};

// The kernel's menu: a class-library menu that takes the entries of another
// menu and runs the update handlers of its entries through a command target.
class ZuCMenu : public CMenu {
public:
    // Inserts copies of all entries of pMenu (popups with their entries) in
    // front of the entry at nPosition (past the end: appended); FALSE when
    // either menu is missing or pMenu has no entries.
    BOOL InsertMenuA(UINT nPosition, CMenu* pMenu);
    // The position of the first of the menu's own entries with that command
    // identifier; -1 when it has none.
    int GetMenuItemPos(UINT nID) const;
    // Runs the update handler of every command entry, in the popups too,
    // through the target's command routing (CCmdUI::DoUpdate); entries without
    // handler are disabled when asked to and no command handler exists.
    void UpdateCmdUIs(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};

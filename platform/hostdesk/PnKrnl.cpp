/*
 * Wraps the host's dispatch interfaces for a component and adds the managers and helpers the
 * component works with. A wrapper method turns its arguments into text and integers, calls the
 * host through CallByName, and passes the answer to LongOf or DispatchOf, which empty the result
 * variant; a failed call becomes a plain default value or is ignored. Interface pointers come back
 * with a reference that the caller must release or hand to AttachDispatch, which takes it over
 * without adding one. The base manager needs Initialize before its other calls can reach the host,
 * and Reset lets the host go. The rest covers idle registration, number parsing, paths, toolbar
 * lists, and menu merging and updating.
 */
#include "PnKrnl.h"

#include "dispatchtools.h"

#include "com/bstr.h"
#include "com/runtime.h"
#include "win32/clock.h"
#include "win32/paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

using korvant::hostdesk::CallByName;
using korvant::hostdesk::DispatchArg;
using korvant::hostdesk::LongArg;
using korvant::hostdesk::TextArg;

namespace {

// Null becomes empty text, so the wrappers can pass optional strings straight through.
std::string Utf8(LPCTSTR text) {
    return text ? std::string(CStringA(CString(text)).GetString()) : "";
}

// Reads the answer as a 64-bit integer, wide enough for a handle or pointer, and gives 0 when it
// cannot be converted. The result is cleared on the way, so it can be read only once.
LONG_PTR LongOf(VARIANT& result) {
    VARIANT converted;
    VariantInit(&converted);
    const LONG_PTR value = SUCCEEDED(VariantChangeType(&converted, &result, 0, VT_I8))
                               ? static_cast<LONG_PTR>(converted.llVal)
                               : 0;
    VariantClear(&result);
    return value;
}

// The dispatch interface a call returned; the caller owns the reference.
IDispatch* DispatchOf(VARIANT& result) {
    IDispatch* dispatch = nullptr;
    if (result.vt == VT_DISPATCH && result.pdispVal) {
        dispatch = result.pdispVal;
        // The reference must be added before VariantClear, which drops the one the variant holds;
        // the caller ends up with exactly one.
        dispatch->AddRef();
    }
    VariantClear(&result);
    return dispatch;
}

} // namespace

// The caller gets a record from the COM task allocator, or null when memory runs out. It has to be
// released through ZuFreeNotificationRecord, not with delete.
ZuTNotificationRecord* ZuNewNotificationRecord(LONG_PTR hWnd, LONG_PTR lCode, LONG_PTR lValue1,
                                               LONG_PTR lValue2) {
    auto* record =
        static_cast<ZuTNotificationRecord*>(CoTaskMemAlloc(sizeof(ZuTNotificationRecord)));
    if (record == nullptr)
        return nullptr;
    *record = ZuTNotificationRecord{
        hWnd, lCode, lValue1, lValue2, static_cast<LONG_PTR>(std::time(nullptr)), -1, -1};
    return record;
}

void ZuFreeNotificationRecord(ZuTNotificationRecord* pRecord) {
    if (pRecord == nullptr)
        return;
    // Under code 7, value 1 is a BSTR that belongs to the record and goes with it. Under other
    // codes value 1 is left alone, so whatever it refers to stays with its owner.
    if (pRecord->lCode == 7)
        SysFreeString(reinterpret_cast<BSTR>(pRecord->lValue1));
    CoTaskMemFree(pRecord);
}

// Takes over the caller's reference without adding one. With bAutoRelease FALSE the pointer is
// only borrowed and the driver never releases it.
void ZuCDispatchDriver::AttachDispatch(IDispatch* pDispatch, BOOL bAutoRelease) {
    // Must come before the new flag is stored, because whether the old pointer is released depends
    // on the flag it was attached with.
    ReleaseDispatch();
    m_lpDispatch = pDispatch;
    m_bAutoRelease = bAutoRelease;
}

// The reference, if the driver owned one, passes to the caller, and the driver is empty
// afterwards.
IDispatch* ZuCDispatchDriver::DetachDispatch() {
    IDispatch* dispatch = m_lpDispatch;
    m_lpDispatch = nullptr;
    return dispatch;
}

void ZuCDispatchDriver::ReleaseDispatch() {
    // The member is emptied before Release runs, so a call that comes back into this driver
    // meanwhile finds nothing to release a second time.
    IDispatch* dispatch = DetachDispatch();
    if (dispatch && m_bAutoRelease)
        dispatch->Release();
}

// The record travels as a bare address, so the host must live in the same process. FALSE means
// either that the call failed or that the host answered 0.
BOOL ZuITolvaneRemoteInterface::NotifyBrennet(LPCTSTR lpszSender, ZuTNotificationRecord* pRecord,
                                              BOOL bFlag) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "NotifyBrennet",
                          {TextArg(Utf8(lpszSender)), LongArg(reinterpret_cast<LONG_PTR>(pRecord)),
                           LongArg(bFlag)},
                          &result)))
        return FALSE;
    return LongOf(result) != 0;
}

// Null stands both for a failed call and for an answer that carries no interface.
IDispatch* ZuITolvaneRemoteInterface::GetExtendedInterface(LPCTSTR lpszId) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "GetExtendedInterface", {TextArg(Utf8(lpszId))}, &result)))
        return nullptr;
    return DispatchOf(result);
}

IDispatch* ZuITolvaneRemoteInterface::GetMenuBarInterface(LPCTSTR lpszComponent) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "GetMenuBarInterface", {TextArg(Utf8(lpszComponent))},
                          &result)))
        return nullptr;
    return DispatchOf(result);
}

long ZuITolvaneRemoteInterface::OpenDocument(LONG_PTR pTemplate, LPCTSTR lpszPath) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "OpenDocument",
                          {LongArg(pTemplate), TextArg(Utf8(lpszPath))}, &result)))
        return 0;
    return static_cast<long>(LongOf(result));
}

// A failed call gives -1 here, unlike OpenDocument, where it gives 0.
long ZuITolvaneRemoteInterface::RemoveDocument(LONG_PTR pTemplate, LPCTSTR lpszPath) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "RemoveDocument",
                          {LongArg(pTemplate), TextArg(Utf8(lpszPath))}, &result)))
        return -1;
    return static_cast<long>(LongOf(result));
}

void ZuITolvaneRemoteInterface::PrintToOutputWindow(LPCTSTR lpszText) {
    CallByName(m_lpDispatch, "PrintToOutputWindow", {TextArg(Utf8(lpszText))});
}

IDispatch* ZuITolvaneRemoteInterface::GetComponents() {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "GetComponents", {}, &result)))
        return nullptr;
    return DispatchOf(result);
}

// An answer of 0 counts as a refusal, and ZuCIdleProcessingBase::Advise then records no
// registration.
BOOL ZuITolvaneRemoteInterface::AdviseIdleProcessing(IKorvantIdleProcessing* pIdle) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "AdviseIdleProcessing",
                          {korvant::hostdesk::UnknownArg(pIdle)}, &result)))
        return FALSE;
    return LongOf(result) != 0;
}

void ZuITolvaneRemoteInterface::UnadviseIdleProcessing(IKorvantIdleProcessing* pIdle) {
    CallByName(m_lpDispatch, "UnadviseIdleProcessing", {korvant::hostdesk::UnknownArg(pIdle)});
}

long ZuIComponents::GetCount() {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "GetCount", {}, &result)))
        return 0;
    return static_cast<long>(LongOf(result));
}

IDispatch* ZuIComponents::ItemByIndex(long lIndex) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "ItemByIndex", {LongArg(lIndex)}, &result)))
        return nullptr;
    return DispatchOf(result);
}

// The interface id is sent as text, so the host has to match it in the form GuidToString writes.
IDispatch* ZuIComponent::GetComponentInterface(REFIID iid) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "GetComponentInterface",
                          {TextArg(korvant::GuidToString(iid))}, &result)))
        return nullptr;
    return DispatchOf(result);
}

void ZuITolvaneMenu::AssignMenu(HMENU hMenu) {
    CallByName(m_lpDispatch, "AssignMenu", {LongArg(reinterpret_cast<LONG_PTR>(hMenu))});
}

void ZuITolvaneDocument::SetDocumentVisible(LONG_PTR pTemplate, LPCTSTR lpszPath, BOOL bVisible) {
    CallByName(m_lpDispatch, "SetDocumentVisible",
               {LongArg(pTemplate), TextArg(Utf8(lpszPath)), LongArg(bVisible)});
}

void ZuIStatusBarInterface::AddPane(LPCTSTR lpszValue, UINT nId, int nWidth) {
    CallByName(m_lpDispatch, "AddPane", {TextArg(Utf8(lpszValue)), LongArg(nId), LongArg(nWidth)});
}

void ZuIStatusBarInterface::RemovePane(UINT nId) {
    CallByName(m_lpDispatch, "RemovePane", {LongArg(nId)});
}

int ZuIStatusBarInterface::GetPaneIndex(UINT nId) {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "GetPaneIndex", {LongArg(nId)}, &result)))
        return -1;
    return static_cast<int>(LongOf(result));
}

void ZuIStatusBarInterface::SetPaneWidth(UINT nId, int nWidth) {
    CallByName(m_lpDispatch, "SetPaneWidth", {LongArg(nId), LongArg(nWidth)});
}

void ZuIStatusBarInterface::SetPaneText(UINT nId, LPCTSTR lpszText) {
    CallByName(m_lpDispatch, "SetPaneText", {LongArg(nId), TextArg(Utf8(lpszText))});
}

HWND ZuIStatusBarInterface::GetHwnd() {
    VARIANT result;
    if (FAILED(CallByName(m_lpDispatch, "GetHwnd", {}, &result)))
        return nullptr;
    return reinterpret_cast<HWND>(LongOf(result));
}

IMPLEMENT_DYNAMIC(ZuCBaseInterfaceManager, CObject)

ZuCBaseInterfaceManager::~ZuCBaseInterfaceManager() {
    delete m_pFablor;
}

// AttachDispatch adds no reference, so the manager takes its own here and the caller keeps the one
// it had. A null host just leaves the manager without one.
void ZuCBaseInterfaceManager::Initialize(IDispatch* pHost) {
    if (pHost)
        pHost->AddRef();
    m_Application.AttachDispatch(pHost);
}

// The object is made on the first call and reused later, while Create runs every time. It is given
// the host pointer held at that moment, so Initialize has to come first.
bool ZuCBaseInterfaceManager::InitFablor(LPCTSTR lpszName, int nMainModule, long lSubModule) {
    if (m_pFablor == nullptr)
        m_pFablor = new ZuCTvFablor;
    return m_pFablor->Create(static_cast<ZuERR_MainModEnum>(nMainModule), lSubModule, 1,
                             m_Application.m_lpDispatch, lpszName) != FALSE;
}

// The reference from GetExtendedInterface moves into the wrapper. If the host offers no such
// interface, the wrapper is left empty and its former pointer is gone.
void ZuCBaseInterfaceManager::GetStatusBarInterface(ZuIStatusBarInterface& statusBar) {
    statusBar.AttachDispatch(m_Application.GetExtendedInterface(CString(kStatusBarInterfaceId)));
}

// The helper object was given the host pointer, so it is shut down before the host is released.
// The object itself is kept, and InitFablor can create it again.
void ZuCBaseInterfaceManager::Reset() {
    if (m_pFablor)
        m_pFablor->Destroy();
    m_Application.ReleaseDispatch();
}

long ZuCBaseInterfaceManager::DoForVisitor(ZuCObject* pVisitor) {
    return pVisitor ? pVisitor->Visit(this) : 0;
}

IMPLEMENT_DYNAMIC(ZuCIdleProcessingBase, CCmdTarget)

ZuCIdleProcessingBase::ZuCIdleProcessingBase() {
    m_xIdle.m_pOwner = this;
}

// The host was handed the address of m_xIdle, which is part of this object, so the registration
// has to end before the object does.
ZuCIdleProcessingBase::~ZuCIdleProcessingBase() {
    Unadvise();
}

// Any earlier registration ends first, so at most one host is registered at a time. When this
// returns false, the earlier registration is gone as well.
bool ZuCIdleProcessingBase::Advise(ZuITolvaneRemoteInterface& host) {
    Unadvise();
    if (host.m_lpDispatch == nullptr)
        return false;
    if (!host.AdviseIdleProcessing(&m_xIdle))
        return false;
    // Holds a reference of its own, so Unadvise can still reach the host after the caller's
    // wrapper has released it.
    m_pHost = host.m_lpDispatch;
    m_pHost->AddRef();
    return true;
}

void ZuCIdleProcessingBase::Unadvise() {
    if (m_pHost == nullptr)
        return;
    // The member is cleared before the host is called, so a nested Unadvise returns at once. The
    // local driver only borrows the pointer, and the reference taken in Advise is released once,
    // at the end.
    IDispatch* host = m_pHost;
    m_pHost = nullptr;
    ZuITolvaneRemoteInterface driver;
    driver.AttachDispatch(host, FALSE);
    driver.UnadviseIdleProcessing(&m_xIdle);
    driver.DetachDispatch();
    host->Release();
}

// Both interfaces are answered with the same m_xIdle pointer, and the reference is counted on the
// owning object. Any other id gets a null pointer and E_NOINTERFACE.
HRESULT ZuCIdleProcessingBase::ExternalQueryInterface(REFIID iid, void** ppvObj) {
    if (ppvObj == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKorvantIdleProcessing) {
        *ppvObj = &m_xIdle;
        ExternalAddRef();
        return S_OK;
    }
    *ppvObj = nullptr;
    return E_NOINTERFACE;
}

// m_xIdle has no count of its own: these methods forward to the owner, so a reference to the idle
// interface is a reference to the whole object.
HRESULT ZuCIdleProcessingBase::XIdle::QueryInterface(REFIID riid, void** ppv) {
    return m_pOwner->ExternalQueryInterface(riid, ppv);
}
ULONG ZuCIdleProcessingBase::XIdle::AddRef() {
    return m_pOwner->ExternalAddRef();
}
ULONG ZuCIdleProcessingBase::XIdle::Release() {
    return m_pOwner->ExternalRelease();
}
BOOL ZuCIdleProcessingBase::XIdle::OnIdle(LONG lCount) {
    return m_pOwner->OnIdle(lCount);
}

// For example, code 2 gives 100, code 203 gives 50 and code 204 falls through to 0.
int ZuCNotificationPriorities::GetPriority(long lCode) const {
    // Termination first, then experiment loads and saves, then the rest.
    switch (lCode) {
    case 2:
        return 100;
    case 201:
    case 202:
    case 203:
    case 209:
    case 210:
        return 50;
    default:
        return 0;
    }
}

namespace {

// Accepts the text only if the number runs to its very end: "12" passes, while "12x" and "12 "
// fail because parsing stops before the terminator. On FALSE the caller's value is untouched.
template <typename T, typename Parse> BOOL ParseWhole(LPCTSTR text, T& value, Parse parse) {
    const std::string s = Utf8(text);
    if (s.empty())
        return FALSE;
    char* end = nullptr;
    // The C parsers set errno on overflow but do not reset it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const auto parsed = parse(s.c_str(), &end);
    if (errno != 0 || end == s.c_str() || *end != '\0')
        return FALSE;
    // A number the asked type cannot hold is no value of that type: an int
    // takes no long beyond its range, a float or double no infinity or NaN.
    if constexpr (std::is_integral_v<T>) {
        // Matters for int where long has 64 bits: "3000000000" parses as a long but exceeds the
        // int maximum of 2147483647.
        if (parsed < std::numeric_limits<T>::min() || parsed > std::numeric_limits<T>::max())
            return FALSE;
    } else if (!std::isfinite(parsed)) {
        return FALSE;
    }
    value = static_cast<T>(parsed);
    return TRUE;
}

} // namespace

// The radix follows strtol's rules: "1F" with radix 16 gives 31, and radix 0 takes the base from a
// prefix such as "0x".
BOOL ZuCStringHelper::GetAs(LPCTSTR lpszText, long& lValue, int nRadix) {
    return ParseWhole(lpszText, lValue,
                      [&](const char* s, char** e) { return std::strtol(s, e, nRadix); });
}
BOOL ZuCStringHelper::GetAs(LPCTSTR lpszText, int& nValue, int nRadix) {
    return ParseWhole(lpszText, nValue,
                      [&](const char* s, char** e) { return std::strtol(s, e, nRadix); });
}
// The radix is ignored for floating-point text. Parsing with strtof reports a number too large for
// a float through errno.
BOOL ZuCStringHelper::GetAs(LPCTSTR lpszText, float& fValue, int) {
    return ParseWhole(lpszText, fValue, [](const char* s, char** e) { return std::strtof(s, e); });
}
BOOL ZuCStringHelper::GetAs(LPCTSTR lpszText, double& dValue, int) {
    return ParseWhole(lpszText, dValue, [](const char* s, char** e) { return std::strtod(s, e); });
}

CString ZuCFileHelper::ConvertPath(const CString& strPath) {
    return CString(CStringA(korvant::ToNativePath(Utf8(strPath)).c_str()));
}

// Gives the part of the path below the base, or the whole path unchanged when it does not lie
// below it. Base "/data/exp/" is cut to "/data/exp" (9 characters); in "/Data/exp/run/a.txt"
// position 9 is a separator and the first 9 characters match without regard to case, so
// "run/a.txt" comes back.
CString ZuCFileHelper::GetRelativePath(const CString& strBase, const CString& strPath) {
    std::string base = Utf8(strBase);
    const std::string path = Utf8(strPath);
    while (!base.empty() && korvant::IsPathSeparator(base.back()))
        base.pop_back();
    // The length test keeps the index in range and leaves a path equal to the base as it is. The
    // separator test stops "/data/exp2/a" from counting as inside "/data/exp".
    if (base.empty() || path.size() <= base.size() + 1 ||
        !korvant::IsPathSeparator(path[base.size()]))
        return strPath;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const char a = base[i], b = path[i];
        if (korvant::IsPathSeparator(a) && korvant::IsPathSeparator(b))
            continue;
        // The casts are needed because tolower is undefined for negative char values, which bytes
        // above 127 can be.
        if (std::tolower(static_cast<unsigned char>(a)) !=
            std::tolower(static_cast<unsigned char>(b)))
            return strPath;
    }
    return CString(CStringA(path.substr(base.size() + 1).c_str()));
}

// A leading separator or a colon in second place makes a path absolute, so "C:a.txt" is returned
// as given too. With an empty base the path also comes back unchanged.
CString ZuCFileHelper::GetAbsolutePath(const CString& strBase, const CString& strPath) {
    const std::string path = Utf8(strPath);
    const bool absolute =
        (!path.empty() && korvant::IsPathSeparator(path[0])) || (path.size() > 1 && path[1] == ':');
    if (absolute || strBase.IsEmpty())
        return strPath;
    return CString(CStringA(korvant::JoinPath(Utf8(strBase), path).c_str()));
}

// A path that cannot be examined, such as a file that does not exist, counts as not
// write-protected.
BOOL ZuCFileHelper::IsWriteProtected(const CString& strPath) {
    const std::string native = korvant::ToNativePath(Utf8(strPath));
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0)
        return FALSE;
    // Mode 0444 has no write bit and is protected at once, which also holds for the superuser,
    // whom access() would let through. Mode 0644 leaves 0200, so access() decides whether this
    // process may write.
    return (info.st_mode & 0222) == 0 || ::access(native.c_str(), W_OK) != 0;
}

// ---- toolbar manager ---------------------------------------------------------

ZuCBaseToolBarManager::~ZuCBaseToolBarManager() {
    // The id arrays are plain pointers owned by the manager, and this is where they are freed.
    for (Bar& bar : m_Bars)
        delete bar.ids;
}

// The ids are copied, so the caller's array may go afterwards; a null array gives a toolbar
// without buttons. The toolbar pointer stays 0 until SetToolBarPtr sets it.
void ZuCBaseToolBarManager::AddToolBar(LPCTSTR lpszName, const UINT* pIds, int nCount) {
    auto* ids = new CUIntArray;
    for (int i = 0; pIds && i < nCount; ++i)
        ids->Add(pIds[i]);
    m_Bars.push_back(Bar{CString(lpszName ? lpszName : _T("")), ids, 0});
}

// The array still belongs to the manager: callers must not delete it, and changes to it change the
// stored toolbar.
CUIntArray* ZuCBaseToolBarManager::GetToolBar(int nIndex) {
    if (nIndex < 0 || nIndex >= GetToolBarCount())
        return nullptr;
    return m_Bars[static_cast<std::size_t>(nIndex)].ids;
}

CString ZuCBaseToolBarManager::GetToolBarName(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetToolBarCount())
        return CString();
    return m_Bars[static_cast<std::size_t>(nIndex)].name;
}

// Only the value is stored; the manager never frees what it refers to. An index out of range is
// ignored.
void ZuCBaseToolBarManager::SetToolBarPtr(int nIndex, LONG_PTR pToolBar) {
    if (nIndex >= 0 && nIndex < GetToolBarCount())
        m_Bars[static_cast<std::size_t>(nIndex)].toolBar = pToolBar;
}

LONG_PTR ZuCBaseToolBarManager::GetToolBarPtr(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetToolBarCount())
        return 0;
    return m_Bars[static_cast<std::size_t>(nIndex)].toolBar;
}

IMPLEMENT_DYNAMIC(ZuCCustomControlBar, SECControlBar)

BOOL ZuCCustomControlBar::CreateWithSavedPosition(SECMDIFrameWnd*, UINT) {
    return FALSE;
}

namespace {

KorvantMenu* CopyMenu(const KorvantMenu& menu) {
    auto* copy = new KorvantMenu;
    for (const KorvantMenu::Item& item : menu.items) {
        KorvantMenu::Item entry = item;
        // Copying the item copied only the popup's pointer. Giving the entry its own copy, at
        // every depth, keeps the two menus from sharing a popup.
        entry.popup = item.popup ? CopyMenu(*item.popup) : nullptr;
        copy->items.push_back(std::move(entry));
    }
    return copy;
}

// Walks the menu depth first and updates only command entries; for a popup it updates the entries
// inside, not the popup's own entry.
void UpdateLevel(HMENU hMenu, CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    CMenu level;
    level.Attach(hMenu);
    CCmdUI state;
    state.m_pMenu = &level;
    state.m_nIndexMax = static_cast<UINT>(hMenu->items.size());
    // The size is read again each round, so a handler that removes entries cannot make the loop
    // run past the end.
    for (UINT i = 0; i < hMenu->items.size(); ++i) {
        const KorvantMenu::Item& item = hMenu->items[i];
        if (item.popup) {
            UpdateLevel(item.popup, pTarget, bDisableIfNoHndler);
            continue;
        }
        if (item.flags & MF_SEPARATOR)
            continue;
        state.m_nIndex = i;
        state.m_nID = item.id;
        state.DoUpdate(pTarget, bDisableIfNoHndler);
    }
    // The CMenu only borrowed the handle; without this its destructor would destroy a menu that is
    // still in use.
    level.Detach();
}

} // namespace

// Searches this level only, not inside popups, and gives the first match. Positions count
// separators and popups too.
int ZuCMenu::GetMenuItemPos(UINT nID) const {
    const int count = GetMenuItemCount();
    for (int i = 0; i < count; ++i)
        if (GetMenuItemID(i) == nID)
            return i;
    return -1;
}

// Copies all entries of the other menu into this one and leaves the source as it was. An empty
// source or this same menu is refused; the latter would change the list while it is being walked.
BOOL ZuCMenu::InsertMenuA(UINT nPosition, CMenu* pMenu) {
    if (m_hMenu == nullptr || pMenu == nullptr || pMenu->m_hMenu == nullptr ||
        pMenu->m_hMenu->items.empty() || pMenu->m_hMenu == m_hMenu)
        return FALSE;
    auto& items = m_hMenu->items;
    // A position past the end means appending. The index advances with each entry, which keeps
    // their order: three entries inserted at 2 land at 2, 3 and 4.
    std::size_t at = std::min<std::size_t>(nPosition, items.size());
    for (const KorvantMenu::Item& item : pMenu->m_hMenu->items) {
        KorvantMenu::Item entry = item;
        // The end mark is cleared because an inserted entry need not be the last of its new level.
        entry.flags &= ~KORVANT_MF_END;
        entry.popup = item.popup ? CopyMenu(*item.popup) : nullptr;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at++), std::move(entry));
    }
    return TRUE;
}

// Covers popups at every depth. With bDisableIfNoHndler set, commands for which the target has no
// handler are disabled.
void ZuCMenu::UpdateCmdUIs(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    if (m_hMenu == nullptr || pTarget == nullptr)
        return;
    UpdateLevel(m_hMenu, pTarget, bDisableIfNoHndler);
}

/*
 * Runs the modeless properties dialog of a 3D window. The pages write valid edits straight into
 * the window, while a snapshot object keeps the state that a restore puts back. Opening sets the
 * edited object first and then creates the window, because the pages fill themselves from that
 * object during creation. Closing a dialog destroys only its window; the C++ object stays until
 * its owner deletes it. That owner is the module-wide holder for scene views, or the navigator
 * item for its own sub-window.
 */
#include "CWTwindowPropertyDlg.h"

#include "ZuCBaseView3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCSubView3D.h"

#include <cmath>
#include <new>

namespace {

constexpr double kDegreesPerRadian = 57.295776;
constexpr double kPi = 3.14159265358979323846;

int WholeDegrees(float fRadians) {
    return static_cast<int>(fRadians * kDegreesPerRadian + 0.5);
}

// Gives null for a null object and for one that is not a 3D window; callers test for it.
ZuCBaseView3D* AsWindow(CObject* pObject) {
    return dynamic_cast<ZuCBaseView3D*>(pObject);
}

} // namespace

// ---------------------------------------------------------------- data object

void ZuCWindowConfDataObject::ReadFromObject(CObject* pObject) {
    ZuCBaseView3D* window = AsWindow(pObject);
    if (!window)
        return;
    m_strProjection = window->GetProjection();
    m_fViewAngle = window->GetViewAngle();
    m_nViewAngle = WholeDegrees(m_fViewAngle);
    // Cleared first, so a scene view, or a sub-window whose rectangle cannot be read, leaves no
    // stale rectangle for WriteToObject to restore.
    m_bHasRect = false;
    if (auto* sub = dynamic_cast<ZuCSubView3D*>(pObject)) {
        m_dLeft = sub->GetLeftPercent();
        m_dTop = sub->GetTopPercent();
        m_dRight = sub->GetRightPercent();
        m_dBottom = sub->GetBottomPercent();
        m_bHasRect = sub->GetPixelRect(m_nX, m_nY, m_nWidth, m_nHeight) != FALSE;
    }
}

void ZuCWindowConfDataObject::WriteToObject(CObject* pObject) {
    ZuCBaseView3D* window = AsWindow(pObject);
    if (!window)
        return;
    // Only what differs is written: a window the user left alone is neither
    // rounded nor marked modified.
    if (window->GetProjection() != m_strProjection)
        window->SetProjection(m_strProjection);
    // The comparison uses the unrounded angle. A window at 0.79 rad shows 45 in the dialog, yet
    // compares equal here and is not set to 45 degrees.
    if (window->GetViewAngle() != m_fViewAngle)
        window->SetViewAngle(m_fViewAngle);
    auto* sub = dynamic_cast<ZuCSubView3D*>(pObject);
    if (!sub || !m_bHasRect)
        return;
    int x = 0, y = 0, w = 0, h = 0;
    // The rectangle goes back in pixels, not through the percent fields, and only if the present
    // one can be read and differs in at least one of the four numbers.
    if (sub->GetPixelRect(x, y, w, h) &&
        (x != m_nX || y != m_nY || w != m_nWidth || h != m_nHeight))
        sub->SetPixelRect(m_nX, m_nY, m_nWidth, m_nHeight);
}

// ---------------------------------------------------------------- holder

void ZuCWindowPropertyDialogHolder::Set(CWTwindowPropertyDlg* pDialog) {
    // Without this test, setting the dialog already held would delete it and leave the holder
    // pointing at freed memory.
    if (pDialog == m_pDialog)
        return;
    CWTwindowPropertyDlg* old = m_pDialog;
    // The new pointer is stored before the old dialog is torn down, so code that asks the holder
    // during DestroyWindow does not get the dying dialog.
    m_pDialog = pDialog;
    if (old) {
        if (IsWindow(old->m_hWnd))
            old->DestroyWindow();
        delete old;
    }
}

BOOL ZuCWindowPropertyDialogHolder::IsOpen() const {
    return m_pDialog && IsWindow(m_pDialog->m_hWnd);
}

ZuCWindowPropertyDialogHolder& ZuCWindowPropertyDialogHolder::ModuleWide() {
    // Never destroyed: the process's end does not tear down a dialog after
    // the window layer has gone. Kept in the library's own storage, not on
    // the heap, so that unloading the component leaves nothing behind.
    alignas(ZuCWindowPropertyDialogHolder) static unsigned char
        storage[sizeof(ZuCWindowPropertyDialogHolder)];
    // The static pointer makes the construction run once, at the first call. The holder's
    // destructor is not run from here, so a dialog it holds goes only through Set or Reset.
    static auto* holder = new (storage) ZuCWindowPropertyDialogHolder;
    return *holder;
}

// ---------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(CWTwindowPropertyDlg, ZuCAbstractTabPageManager)
ON_WM_DESTROY()
ON_WM_HELPINFO()
ON_BN_CLICKED(6563, OnHelp)
END_MESSAGE_MAP()

CWTwindowPropertyDlg::CWTwindowPropertyDlg(int nKind, CWnd* pParent)
    : ZuCAbstractTabPageManager(6216, IDCANCEL, 6219, 6218, kTemplate, pParent), m_nKind(nKind) {
    m_pDataObject = new ZuCWindowConfDataObject;
}

CWTwindowPropertyDlg::~CWTwindowPropertyDlg() {
    // The window goes first, while the snapshot object still exists for handlers that run during
    // its destruction.
    if (IsWindow(m_hWnd))
        DestroyWindow();
    delete m_pDataObject;
    m_pDataObject = nullptr;
}

ZuCBaseView3D* CWTwindowPropertyDlg::GetWindow() {
    return AsWindow(GetObject());
}

ZuCSubView3D* CWTwindowPropertyDlg::GetSubWindow() {
    return dynamic_cast<ZuCSubView3D*>(GetObject());
}

// Also returns FALSE for a null window or when this dialog is already on screen. A failed call
// does not delete the dialog; that stays with the caller or the holder.
BOOL CWTwindowPropertyDlg::Open(ZuCBaseView3D* pWindow, ZuCWindowPropertyDialogHolder* pHolder) {
    if (!pWindow || IsWindow(m_hWnd))
        return FALSE;
    m_pHolder = pHolder;
    // Must come before Create: OnInitDialog runs inside it and picks the pages and the name from
    // this object.
    SetObject(dynamic_cast<CObject*>(pWindow));
    if (!Create(kTemplate, nullptr)) {
        // The holder keeps the object (and deletes it when reset); this
        // dialog no longer refers to it.
        m_pHolder = nullptr;
        return FALSE;
    }
    CenterWindow();
    ShowWindow(5 /* SW_SHOW */);
    return TRUE;
}

void CWTwindowPropertyDlg::Close() {
    // With a holder, only the dialog it currently holds may restore; a replaced one must not write
    // its old snapshot over the window. Without a holder, an existing window is enough.
    if (!IsWindow(m_hWnd) || (m_pHolder && m_pHolder->Get() != this))
        return;
    RestoreObject();
    DestroyWindow();
}

void CWTwindowPropertyDlg::RestoreObject() {
    if (m_pDataObject)
        m_pDataObject->WriteToObject(GetObject());
}

// Makes the window's present state the one a later restore returns to, and hands over the name at
// the same moment.
void CWTwindowPropertyDlg::StoreObject() {
    if (m_pDataObject)
        m_pDataObject->ReadFromObject(GetObject());
    GiveName();
}

// The name is not part of the snapshot: it reaches the window only here, and RestoreObject does
// not take it back. It is read from the edit control, so the dialog's window must still exist.
void CWTwindowPropertyDlg::GiveName() {
    if (!IsWindow(m_hWnd))
        return;
    CString name;
    GetDlgItemText(6217, name);
    if (ZuCSubView3D* sub = GetSubWindow())
        sub->SetName(name);
    else if (auto* view = dynamic_cast<ZuCOrbaneView*>(GetObject()))
        view->SetName(name);
}

BOOL CWTwindowPropertyDlg::OnInitDialog() {
    ZuCAbstractTabPageManager::OnInitDialog();
    auto add = [this](int id, ZuCAbstractPage* page, LPCTSTR caption) {
        if (!AddTabPage(id, page, caption, 0, 0, 0))
            delete page; // a page without window is not the manager's
    };
    add(kProjectionPage, new ZuCProjectionPage(this), _T("&Projection"));
    // Both conditions are needed, since the page works on the sub-window's edges and a scene view
    // has none.
    if (m_nKind == 1 && GetSubWindow())
        add(kSubWindowPage, new ZuCSubWindowPage(this), _T("Po&sition"));
    if (ZuCBaseView3D* window = GetWindow())
        SetDlgItemText(6217, window->GetName());
    SelectPage(kProjectionPage);
    return TRUE;
}

void CWTwindowPropertyDlg::OnOK() {
    // If the pages refuse their input, the dialog stays open.
    if (!ApplyPages())
        return;
    ZuCAbstractTabPageManager::OnOK();
    // Has to precede DestroyWindow, after which the name field can no longer be read.
    GiveName();
    DestroyWindow();
}

// Destroys the window only; the owner later sees through IsWindow that the dialog is closed, and
// deletes it.
void CWTwindowPropertyDlg::OnCancel() {
    DestroyWindow();
}

void CWTwindowPropertyDlg::OnDestroy() {
    ZuCAbstractTabPageManager::OnDestroy(); // the pages go
    m_pHolder = nullptr;
}

void CWTwindowPropertyDlg::OnHelp() {
    ZuCOrbaneDoc::ShowComponentHelp(kTemplate, this);
}

BOOL CWTwindowPropertyDlg::OnHelpInfo(HELPINFO*) {
    OnHelp();
    return TRUE;
}

// ---------------------------------------------------------------- projection page

BEGIN_MESSAGE_MAP(ZuCProjectionPage, ZuCAbstractPage)
ON_WM_DESTROY()
ON_WM_HELPINFO()
ON_EN_CHANGE(6223, OnAngleChange)
END_MESSAGE_MAP()

ZuCProjectionPage::ZuCProjectionPage(CWTwindowPropertyDlg* pDialog)
    : ZuCAbstractPage(CWTwindowPropertyDlg::kProjectionPage, pDialog), m_pDialog(pDialog) {}

BOOL ZuCProjectionPage::OnInitDialog() {
    // Filling the edit raises a change notification. Without this flag OnAngleChange would write
    // the rounded angle back, turning 0.79 rad into 0.7854 merely by opening the page.
    m_bInitialising = TRUE;
    ZuCAbstractPage::OnInitDialog();
    m_Angle.SubclassDlgItem(6223, this);
    m_Angle.EnableErrorHandling(this, TRUE);
    m_Angle.SetRange(20, 60);
    m_Angle.SetFormat(_T("%.0f"));
    m_Angle.SetDelta(1);
    m_Angle.SetAutoDelta(FALSE);
    m_Angle.SetSpinAcceleration(TRUE);
    if (ZuCBaseView3D* window = m_pDialog->GetWindow())
        m_Angle.SetValue(WholeDegrees(window->GetViewAngle()));
    m_bInitialising = FALSE;
    return TRUE;
}

void ZuCProjectionPage::OnDestroy() {
    // Switched off before the base class handles the destruction, as this page is the target of
    // the edit's error handling.
    m_Angle.EnableErrorHandling(this, FALSE);
    ZuCAbstractPage::OnDestroy();
}

// Shows the angle in the window at once: 45 becomes 45 * pi / 180 = 0.7854 rad. While the input is
// in error the window keeps its last angle.
void ZuCProjectionPage::OnAngleChange() {
    if (m_bInitialising || m_Angle.IsInputError())
        return;
    if (ZuCBaseView3D* window = m_pDialog->GetWindow())
        window->SetViewAngle(static_cast<float>(m_Angle.GetValue() * kPi / 180.0));
}

BOOL ZuCProjectionPage::CheckPage() {
    return m_Angle.CheckInput();
}

void ZuCProjectionPage::CancelPage() {
    // The cast holds because the dialog's constructor creates exactly this type.
    auto* data = static_cast<ZuCWindowConfDataObject*>(m_pDialog->GetDataObject());
    m_bInitialising = TRUE; // the restore writes the exact angle itself
    m_Angle.SetValue(data ? data->m_nViewAngle : 0);
    m_bInitialising = FALSE;
}

// The angle is already in the window, so nothing is transferred here; the edit is only brought
// back in line with it, under the flag so that the rounded value is not written.
void ZuCProjectionPage::ApplyPage() {
    ZuCBaseView3D* window = m_pDialog->GetWindow();
    m_bInitialising = TRUE;
    m_Angle.SetValue(window ? WholeDegrees(window->GetViewAngle()) : 0);
    m_bInitialising = FALSE;
}

void ZuCProjectionPage::OnHelp() {
    m_pDialog->OnHelp();
}

BOOL ZuCProjectionPage::OnHelpInfo(HELPINFO*) {
    OnHelp();
    return TRUE;
}

// ---------------------------------------------------------------- position page

BEGIN_MESSAGE_MAP(ZuCSubWindowPage, ZuCAbstractPage)
ON_WM_HELPINFO()
ON_EN_CHANGE(6224, OnLeftChange)
ON_EN_CHANGE(6235, OnTopChange)
ON_EN_CHANGE(6228, OnRightChange)
ON_EN_CHANGE(6230, OnBottomChange)
END_MESSAGE_MAP()

ZuCSubWindowPage::ZuCSubWindowPage(CWTwindowPropertyDlg* pDialog)
    : ZuCAbstractPage(CWTwindowPropertyDlg::kSubWindowPage, pDialog), m_pDialog(pDialog) {}

BOOL ZuCSubWindowPage::OnInitDialog() {
    // Keeps the SetValue calls below from writing the percents back to the sub-window.
    m_bInitialising = TRUE;
    ZuCAbstractPage::OnInitDialog();
    m_Left.SubclassDlgItem(6224, this);
    m_Top.SubclassDlgItem(6235, this);
    m_Right.SubclassDlgItem(6228, this);
    m_Bottom.SubclassDlgItem(6230, this);
    if (ZuCSubView3D* sub = m_pDialog->GetSubWindow()) {
        const long l = sub->GetLeftPercent(), t = sub->GetTopPercent();
        const long r = sub->GetRightPercent(), b = sub->GetBottomPercent();
        // Each edge is bounded by the opposite one. With left 10 and right 60, the left edit takes
        // 0 to 60 and the right edit 10 to 100.
        m_Left.SetRange(0L, r);
        m_Top.SetRange(0L, b);
        m_Right.SetRange(l, 100L);
        m_Bottom.SetRange(t, 100L);
        m_Left.SetValue(l);
        m_Top.SetValue(t);
        m_Right.SetValue(r);
        m_Bottom.SetValue(b);
    }
    m_bInitialising = FALSE;
    return TRUE;
}

void ZuCSubWindowPage::OnLeftChange() {
    ZuCSubView3D* sub = m_pDialog->GetSubWindow();
    if (m_bInitialising || !sub || m_Left.IsInputError())
        return;
    const long v = m_Left.GetValue();
    sub->SetLeftPercent(v);
    // The opposite edit's limit has to follow: after left is set to 30, right accepts 30 to 100.
    // The other three handlers do the same for their pair.
    m_Right.SetRange(v, 100L);
}

void ZuCSubWindowPage::OnTopChange() {
    ZuCSubView3D* sub = m_pDialog->GetSubWindow();
    if (m_bInitialising || !sub || m_Top.IsInputError())
        return;
    const long v = m_Top.GetValue();
    sub->SetTopPercent(v);
    m_Bottom.SetRange(v, 100L);
}

void ZuCSubWindowPage::OnRightChange() {
    ZuCSubView3D* sub = m_pDialog->GetSubWindow();
    if (m_bInitialising || !sub || m_Right.IsInputError())
        return;
    const long v = m_Right.GetValue();
    sub->SetRightPercent(v);
    m_Left.SetRange(0L, v);
}

void ZuCSubWindowPage::OnBottomChange() {
    ZuCSubView3D* sub = m_pDialog->GetSubWindow();
    if (m_bInitialising || !sub || m_Bottom.IsInputError())
        return;
    const long v = m_Bottom.GetValue();
    sub->SetBottomPercent(v);
    // With bottom at 80, top is now limited to 0 to 80.
    m_Top.SetRange(0L, v);
}

void ZuCSubWindowPage::OnHelp() {
    m_pDialog->OnHelp();
}

BOOL ZuCSubWindowPage::OnHelpInfo(HELPINFO*) {
    OnHelp();
    return TRUE;
}

// ---------------------------------------------------------------- openers

BOOL ZuCViewContextMenuItem::IsDialogOpen() {
    return ZuCWindowPropertyDialogHolder::ModuleWide().IsOpen();
}

// May return a dialog whose window has already gone; test IsDialogOpen first, as GetDialogWindow
// does.
CWTwindowPropertyDlg* ZuCViewContextMenuItem::GetDialog() {
    return ZuCWindowPropertyDialogHolder::ModuleWide().Get();
}

ZuCBaseView3D* ZuCViewContextMenuItem::GetDialogWindow() {
    return IsDialogOpen() ? GetDialog()->GetWindow() : nullptr;
}

// The scene views share one dialog. If it is open it stays as it is, even when it belongs to
// another view.
void ZuCViewContextMenuItem::OpenDialog(ZuCBaseView3D* pView) {
    ZuCWindowPropertyDialogHolder& holder = ZuCWindowPropertyDialogHolder::ModuleWide();
    if (holder.IsOpen())
        return;
    holder.Reset(); // a dialog whose window has gone
    if (!pView)
        return;
    auto* dialog = new CWTwindowPropertyDlg(pView->GetViewType());
    // The holder takes ownership before Open, so a dialog that fails to open is not lost; the next
    // Reset or Set deletes it.
    holder.Set(dialog);
    dialog->Open(pView, &holder);
}

void ZuCViewContextMenuItem::ResetDialog(ZuCBaseView3D* pView, BOOL bReopen) {
    ZuCWindowPropertyDialogHolder& holder = ZuCWindowPropertyDialogHolder::ModuleWide();
    if (!holder.IsOpen())
        return;
    // Close must come before Reset, which destroys the window without calling Close and its
    // restore.
    holder.Get()->Close();
    holder.Reset();
    if (bReopen && pView)
        OpenDialog(pView);
}

ZuCSubWindowNavigatorItem::~ZuCSubWindowNavigatorItem() {
    CloseDialog(FALSE);
}

BOOL ZuCSubWindowNavigatorItem::IsDialogOpen() const {
    return m_pDialog && IsWindow(m_pDialog->m_hWnd);
}

void ZuCSubWindowNavigatorItem::CloseDialog(BOOL bRestore) {
    CWTwindowPropertyDlg* dialog = m_pDialog;
    // Cleared first, so IsDialogOpen already answers no while the dialog is being torn down.
    m_pDialog = nullptr;
    if (!dialog)
        return;
    if (bRestore)
        dialog->Close();
    delete dialog; // destroys a window still there
}

void ZuCSubWindowNavigatorItem::OpenDialog() {
    if (IsDialogOpen()) {
        m_pDialog->SetForegroundWindow();
        return;
    }
    // Removes a dialog the user has closed, whose object was kept; deleting null does nothing.
    delete m_pDialog;
    m_pDialog = nullptr;
    ZuCOrbaneView* owner = m_pSubView ? m_pSubView->GetOwnerView() : nullptr;
    if (!owner || !owner->IsKitWindowReady())
        return;
    m_pDialog = new CWTwindowPropertyDlg(m_pSubView->GetViewType());
    // No holder is passed: this item owns the dialog, and so deletes it itself when opening fails.
    if (!m_pDialog->Open(m_pSubView, nullptr)) {
        delete m_pDialog;
        m_pDialog = nullptr;
    }
}

/*
 * Edits an observer live: the offset fields and both combo boxes call its setters as they change,
 * so OK only has to check the input and store the name. StoreObject copies the observer into the
 * data object, and RestoreObject writes that copy back. The scene and the observer must be set
 * before the window is created, because OnInitDialog fills the controls from both. Opening
 * switches the active view to the edited observer by name, and OnDestroy switches it back. The
 * follow mode decides which controls are enabled, on the dialog and on the offset page alike.
 */
#include "ZuCCameraPropertyDlg.h"

#include "ZuCBodies3DRoot.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"

#include "win32/messagebox.h"

namespace {

// Gives null for a null pointer and for an object of another class, so callers test the result
// before using it.
ZuCObserver3D* AsObserver(CObject* pObject) {
    return dynamic_cast<ZuCObserver3D*>(pObject);
}

// Which controls each follow mode leaves enabled: body, X, Y, Z/RotX/RotY, RotZ.
struct Enabled {
    // One flag, zxy, serves Z, RotX and RotY together; only RotZ has its own.
    bool body, x, y, zxy, rotz;
};
// The row number is the follow mode index, so rows must stay in the order of the modes. Row 0
// disables everything; row 6, for example, leaves the body, Y, Z and the rotations enabled and
// locks X.
constexpr Enabled kEnabled[] = {
    {false, false, false, false, false}, {false, true, true, true, true},
    {true, true, true, true, true},      {true, true, true, true, true},
    {true, true, true, true, false},     {true, true, true, true, true},
    {true, false, true, true, true},     {true, true, false, true, true},
};

} // namespace

// ---------------------------------------------------------------- data object

void ZuCCameraConfDataObject::ReadFromObject(CObject* pObject) {
    ZuCObserver3D* o = AsObserver(pObject);
    if (!o)
        return;
    m_strName = o->GetName();
    o->GetOffsetRotation(m_fRotX, m_fRotY, m_fRotZ);
    o->GetOffsetTranslation(m_fX, m_fY, m_fZ);
    m_strFollowMode = o->GetFollowMode();
    m_pBody = o->GetConnectedBody();
    m_fConvergence = o->GetConvergence();
    m_fEyeDistance = o->GetEyeDistance();
}

// The body is kept as a plain pointer from the time of reading, so it must still exist when the
// copy is written back.
void ZuCCameraConfDataObject::WriteToObject(CObject* pObject) {
    ZuCObserver3D* o = AsObserver(pObject);
    if (!o)
        return;
    o->SetName(m_strName);
    o->SetOffsetRotation(m_fRotX, m_fRotY, m_fRotZ);
    o->SetOffsetTranslation(m_fX, m_fY, m_fZ);
    o->SetFollowMode(m_strFollowMode);
    o->SetConnectedBody(m_pBody);
    o->SetConvergence(m_fConvergence);
    o->SetEyeDistance(m_fEyeDistance);
}

// ---------------------------------------------------------------- offset page

BEGIN_MESSAGE_MAP(ZuCOffsetPage, ZuCAbstractPage)
ON_WM_DESTROY()
ON_WM_HELPINFO()
ON_EN_CHANGE(6229, OnTranslationChange)
ON_EN_CHANGE(6231, OnTranslationChange)
ON_EN_CHANGE(6220, OnTranslationChange)
ON_EN_CHANGE(6225, OnRotationChange)
ON_EN_CHANGE(6226, OnRotationChange)
ON_EN_CHANGE(6227, OnRotationChange)
END_MESSAGE_MAP()

ZuCOffsetPage::ZuCOffsetPage(ZuCCameraPropertyDlg* pDialog)
    : ZuCAbstractPage(kTemplate, pDialog), m_pDialog(pDialog) {}

BOOL ZuCOffsetPage::OnInitDialog() {
    // Filling an edit can raise its change notification. Without this flag the first SetValue
    // would send all three fields to the observer while the other two are not filled yet.
    m_bInitialising = TRUE;
    ZuCAbstractPage::OnInitDialog();
    struct {
        ZuCDoubleEdit* edit;
        int id;
        // True picks the limits of an offset, -100000 to 100000 in steps of 0.001; false those of
        // an angle, -360 to 360 in steps of 0.1.
        bool metres;
    } fields[] = {{&m_X, 6229, true},     {&m_Y, 6231, true},     {&m_Z, 6220, true},
                  {&m_RotX, 6225, false}, {&m_RotY, 6226, false}, {&m_RotZ, 6227, false}};
    for (auto& f : fields) {
        f.edit->SubclassDlgItem(f.id, this);
        f.edit->EnableErrorHandling(this, TRUE);
        f.edit->SetRange(f.metres ? -100000 : -360, f.metres ? 100000 : 360);
        f.edit->SetFormat(f.metres ? _T("%.3f") : _T("%.1f"));
        f.edit->SetDelta(f.metres ? 0.001 : 0.1);
        f.edit->SetAutoDelta(FALSE);
        f.edit->SetSpinAcceleration(TRUE);
    }
    if (ZuCObserver3D* o = m_pDialog->GetObserver()) {
        float x, y, z;
        o->GetOffsetRotation(x, y, z);
        m_RotX.SetValue(x);
        m_RotY.SetValue(y);
        m_RotZ.SetValue(z);
        o->GetOffsetTranslation(x, y, z);
        m_X.SetValue(x);
        m_Y.SetValue(y);
        m_Z.SetValue(z);
    }
    m_bInitialising = FALSE;
    return TRUE;
}

// Undoes the error handling that OnInitDialog enabled, while the page and its edits still exist.
void ZuCOffsetPage::OnDestroy() {
    for (ZuCDoubleEdit* e : {&m_X, &m_Y, &m_Z, &m_RotX, &m_RotY, &m_RotZ})
        e->EnableErrorHandling(this, FALSE);
    ZuCAbstractPage::OnDestroy();
}

// Stops at the first field that fails, so a bad rotation is found before a bad translation.
BOOL ZuCOffsetPage::CheckPage() {
    for (ZuCDoubleEdit* e : {&m_RotX, &m_RotY, &m_RotZ, &m_X, &m_Y, &m_Z})
        if (!e->CheckInput())
            return FALSE;
    return TRUE;
}

void ZuCOffsetPage::EnableEdits(BOOL x, BOOL y, BOOL z, BOOL rotx, BOOL roty, BOOL rotz) {
    m_X.EnableWindow(x);
    m_Y.EnableWindow(y);
    m_Z.EnableWindow(z);
    m_RotX.EnableWindow(rotx);
    m_RotY.EnableWindow(roty);
    m_RotZ.EnableWindow(rotz);
}

// A change in one field sends all three, since the observer takes the translation as a whole.
// Changes made while the page is filling itself are dropped.
void ZuCOffsetPage::OnTranslationChange() {
    ZuCObserver3D* o = m_pDialog->GetObserver();
    if (m_bInitialising || !o)
        return;
    o->SetOffsetTranslation(static_cast<float>(m_X.GetValue()), static_cast<float>(m_Y.GetValue()),
                            static_cast<float>(m_Z.GetValue()));
}

void ZuCOffsetPage::OnRotationChange() {
    ZuCObserver3D* o = m_pDialog->GetObserver();
    if (m_bInitialising || !o)
        return;
    o->SetOffsetRotation(static_cast<float>(m_RotX.GetValue()),
                         static_cast<float>(m_RotY.GetValue()),
                         static_cast<float>(m_RotZ.GetValue()));
}

BOOL ZuCOffsetPage::OnHelpInfo(HELPINFO*) {
    m_pDialog->OnHelp();
    return TRUE;
}

// ---------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(ZuCCameraPropertyDlg, ZuCAbstractTabPageManager)
ON_WM_DESTROY()
ON_WM_HELPINFO()
ON_BN_CLICKED(6563, OnHelp)
ON_BN_CLICKED(6529, OnPreview)
ON_CBN_SELCHANGE(6233, OnBehaviorChange)
ON_CBN_SELCHANGE(6232, OnBodyChange)
END_MESSAGE_MAP()

ZuCCameraPropertyDlg::ZuCCameraPropertyDlg(CWnd* pParent)
    : ZuCAbstractTabPageManager(6216, IDCANCEL, 6299, 6218, kTemplate, pParent) {
    // Owned by the dialog and deleted in its destructor.
    m_pDataObject = new ZuCCameraConfDataObject;
}

ZuCCameraPropertyDlg::~ZuCCameraPropertyDlg() {
    // The window has to go while the object is still a ZuCCameraPropertyDlg; in a base destructor
    // the OnDestroy of this class would no longer be called and the view would keep the edited
    // observer.
    if (IsWindow(m_hWnd))
        DestroyWindow();
    delete m_pDataObject;
    m_pDataObject = nullptr;
}

ZuCObserver3D* ZuCCameraPropertyDlg::GetObserver() {
    return AsObserver(GetObject());
}

BOOL ZuCCameraPropertyDlg::Open(ZuCObserver3D* pObserver, ZuCScene3D* pScene) {
    // While the window is open a second call returns FALSE and leaves the current observer and
    // scene in place.
    if (!pObserver || IsWindow(m_hWnd))
        return FALSE;
    // Create runs OnInitDialog before it returns, so both must be set by then.
    SetScene(pScene);
    SetObject(pObserver);
    if (!Create(kTemplate, nullptr))
        return FALSE;
    ShowWindow(5 /* SW_SHOW */);
    return TRUE;
}

ZuCOrbaneView* ZuCCameraPropertyDlg::ActiveView() {
    ZuCObservers3D* observers = m_pScene ? m_pScene->GetObservers() : nullptr;
    auto* view = observers ? dynamic_cast<ZuCOrbaneView*>(observers->GetActiveView()) : nullptr;
    // A view whose window is gone counts as no view, which spares the callers that test.
    return view && IsWindow(view->m_hWnd) ? view : nullptr;
}

BOOL ZuCCameraPropertyDlg::OnInitDialog() {
    ZuCAbstractTabPageManager::OnInitDialog();
    m_Bodies.SubclassDlgItem(6232, this);
    m_Behavior.SubclassDlgItem(6233, this);
    m_pOffsetPage = new ZuCOffsetPage(this);
    // On failure the page is deleted here and the pointer cleared, which UpdateControls tests for.
    // After success this class does not delete the page; OnDestroy only drops the pointer.
    if (!AddTabPage(ZuCOffsetPage::kTemplate, m_pOffsetPage, _T("&Offset"), 0, 0, 0)) {
        delete m_pOffsetPage;
        m_pOffsetPage = nullptr;
    } else {
        SelectPage(ZuCOffsetPage::kTemplate);
    }
    m_Bodies.ResetContent();
    m_Behavior.ResetContent();
    ZuCObserver3D* o = GetObserver();
    if (o) {
        m_strName = o->GetName();
        CStringList names;
        o->GetFollowModeNames(&names);
        POSITION pos = names.GetHeadPosition();
        while (pos)
            m_Behavior.AddString(names.GetNext(pos));
        // The row is looked up by text, not taken from the mode index, so it is right even if the
        // combo box sorts its entries. A mode that is not listed selects the first row.
        const int index = m_Behavior.FindStringExact(-1, o->GetFollowMode());
        m_Behavior.SetCurSel(index >= 0 ? index : 0);
        ZuCMovableBody3D* attached = o->GetConnectedBody();
        // The followed body is added first, so it is listed even when it is not among the children
        // of the root. The loop below then skips its name, ignoring case, to keep it from
        // appearing twice.
        if (attached) {
            const int i = m_Bodies.AddString(attached->GetName());
            m_Bodies.SetItemData(i, reinterpret_cast<DWORD_PTR>(attached));
            m_Bodies.SetCurSel(i);
        }
        if (m_pScene && m_pScene->GetMovableBodiesRoot()) {
            ZuCVistrelAbstractObject* root = m_pScene->GetMovableBodiesRoot();
            POSITION p = nullptr;
            for (ZuCVistrelAbstractObject* child = root->GetFirstChild(p); child;
                 child = root->GetNextChild(p)) {
                const CString name = child->GetName();
                if (name.IsEmpty() || (attached && name.CompareNoCase(attached->GetName()) == 0))
                    continue;
                const int i = m_Bodies.AddString(name);
                // The row carries the object itself, so OnBodyChange needs no search by name; the
                // object must outlive the row.
                m_Bodies.SetItemData(i, reinterpret_cast<DWORD_PTR>(child));
            }
        }
        if (ZuCOrbaneView* view = ActiveView()) {
            m_nPreview = 1;
            ZuCObserver3D* shown = view->GetObserver();
            // Kept as a name because AssignObserver takes one; OnPreview and OnDestroy use it to
            // switch back.
            m_strPreviousObserver = shown ? shown->GetName() : CString();
            // When the view already shows this observer there is nothing to switch, so the preview
            // box is disabled.
            if (shown == o)
                GetDlgItem(6529)->EnableWindow(FALSE);
            else
                view->AssignObserver(o->GetName());
        }
    }
    // The name of a built-in observer cannot be edited.
    GetDlgItem(6217)->EnableWindow(o && !o->IsBuiltIn());
    m_Bodies.EnableWindow(m_pScene != nullptr);
    m_Behavior.EnableWindow(m_pScene != nullptr);
    // Has to come after the enabling above and after the page is made: in mode 1, for example, it
    // disables the body list that was just enabled because a scene is set.
    UpdateControls(o ? o->GetFollowModeIndex() : 0);
    FillControls();
    return TRUE;
}

void ZuCCameraPropertyDlg::FillControls() {
    SetDlgItemText(6217, m_strName);
    CheckDlgButton(6529, m_nPreview);
}

void ZuCCameraPropertyDlg::UpdateControls(int nFollowMode) {
    // An index outside the table, such as -1, falls back to row 0, which disables all the controls
    // it governs.
    if (nFollowMode < 0 || nFollowMode >= static_cast<int>(std::size(kEnabled)))
        nFollowMode = 0;
    const Enabled& e = kEnabled[nFollowMode];
    if (m_pScene)
        m_Bodies.EnableWindow(e.body);
    if (m_pOffsetPage)
        m_pOffsetPage->EnableEdits(e.x, e.y, e.zxy, e.zxy, e.zxy, e.rotz);
}

void ZuCCameraPropertyDlg::OnBehaviorChange() {
    ZuCObserver3D* o = GetObserver();
    const int index = m_Behavior.GetCurSel();
    if (!o || index < 0)
        return;
    CString text;
    m_Behavior.GetLBText(index, text);
    o->SetFollowMode(text);
    // The mode index is asked of the observer, since the row in the combo box need not equal it.
    UpdateControls(o->GetFollowModeIndex());
}

void ZuCCameraPropertyDlg::OnBodyChange() {
    ZuCObserver3D* o = GetObserver();
    const int index = m_Bodies.GetCurSel();
    if (!o || index < 0)
        return;
    if (auto* body = reinterpret_cast<ZuCVistrelAbstractObject*>(m_Bodies.GetItemData(index)))
        o->SetConnectedBody(dynamic_cast<ZuCMovableBody3D*>(body));
}

void ZuCCameraPropertyDlg::OnPreview() {
    m_nPreview = IsDlgButtonChecked(6529);
    ZuCObserver3D* o = GetObserver();
    ZuCOrbaneView* view = ActiveView();
    if (!o || !view)
        return;
    // Clearing the box brings back the observer that the view showed when the dialog opened.
    view->AssignObserver(m_nPreview ? o->GetName() : m_strPreviousObserver);
}

// Checks the name and also stores it, so TRUE means that the observer carries an accepted name.
BOOL ZuCCameraPropertyDlg::CanApply() {
    ZuCObserver3D* o = GetObserver();
    if (!o)
        return TRUE;
    GetDlgItemText(6217, m_strName);
    // Must precede the uniqueness test, because the observer's own name is already taken among its
    // parent's children. A name that differs only in case counts as unchanged and is not written.
    if (m_strName.CompareNoCase(o->GetName()) == 0)
        return TRUE;
    ZuCVistrelAbstractObject* parent = o->GetParent();
    // An empty name, a missing parent and a name already in use all end in the message below, with
    // the focus back in the name field.
    if (!m_strName.IsEmpty() && parent && parent->IsChildNameUnique(m_strName)) {
        o->SetName(m_strName);
        return TRUE;
    }
    ::MessageBoxA(
        m_hWnd,
        "There allready exsists an observer with that name.\nPlease specify an unique name.",
        nullptr, MB_OK);
    if (CWnd* edit = GetDlgItem(6217))
        edit->SetFocus();
    return FALSE;
}

void ZuCCameraPropertyDlg::RestoreObject() {
    if (m_pDataObject)
        m_pDataObject->WriteToObject(GetObject());
    // The name is read again after the write, so that the edit box shows the restored one.
    if (ZuCObserver3D* o = GetObserver())
        m_strName = o->GetName();
    FillControls();
}

void ZuCCameraPropertyDlg::StoreObject() {
    if (m_pDataObject)
        m_pDataObject->ReadFromObject(GetObject());
}

void ZuCCameraPropertyDlg::OnOK() {
    // If either check fails the window stays open for the user to correct the input.
    if (!CanApply() || !ApplyPages())
        return;
    ZuCAbstractTabPageManager::OnOK();
    // The window was made with Create, so it must be destroyed explicitly; ending it like a modal
    // dialog would only hide it.
    DestroyWindow();
}

void ZuCCameraPropertyDlg::OnCancel() {
    DestroyWindow();
}

void ZuCCameraPropertyDlg::OnDestroy() {
    ZuCAbstractTabPageManager::OnDestroy();
    // Cleared so that a later UpdateControls does not reach a page whose window is gone.
    m_pOffsetPage = nullptr;
    // The active view returns to the observer it showed before.
    if (GetObserver() && m_pScene && !m_strPreviousObserver.IsEmpty())
        if (ZuCOrbaneView* view = ActiveView())
            view->AssignObserver(m_strPreviousObserver);
}

void ZuCCameraPropertyDlg::OnHelp() {
    ZuCOrbaneDoc::ShowComponentHelp(kTemplate, this);
}

BOOL ZuCCameraPropertyDlg::OnHelpInfo(HELPINFO*) {
    OnHelp();
    return TRUE;
}

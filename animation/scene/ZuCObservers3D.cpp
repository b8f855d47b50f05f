/*
 * Keeps a scene's cameras as children of one collection and drives them. UpdateObservers is the
 * per-step path: it updates each observer and hands the position of the one shown in the active
 * view to the atmospherics as head light. Observers enter through AddObserver, whether built in,
 * read from a settings file or loaded as defaults, and before one is removed the views that show
 * it are moved to another. CreateDefaultObservers has to run before the free observers' poses can
 * be saved or loaded, and after DetachFromScene the scene, document and view pointers are null,
 * which the methods that use them check.
 */
#include "ZuCObservers3D.h"
// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

#include "ZuCAtmospherics.h"
#include "ZuCBodies3DRoot.h"
#include "ZuCBody3D.h"
#include "ZuCExperimentAccessProvider.h"
#include "ZuCIniAccessObject.h"
#include "ZuCMovableBody3D.h"
#include "ZuCObserver3D.h"
#include "ZuCScene3D.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSimulationDataPointHelper.h"

#include "mfc/resources.h"
#include "win32/files.h"
#include "win32/messagebox.h"

#include <cfloat>

namespace {

// The fallback is used when the string cannot be loaded, so the callers get usable text even
// without the resource.
CString ResourceString(UINT id, LPCTSTR pszFallback) {
    CString strText;
    if (!KorvantLoadString(strText, id))
        strText = pszFallback;
    return strText;
}

// The length of the run of "#" at the end of a name.
int TrailingHashes(const CString& strName) {
    // Counts backwards from the last character: "Driver ##" gives 2, "#1" gives 0. An empty name
    // starts at -1 and gives 0.
    int n = 0;
    for (int i = strName.GetLength() - 1; i >= 0 && strName[i] == _T('#'); --i)
        ++n;
    return n;
}

} // namespace

// The position of a name in m_FollowModes is its mode number, so the order of the names in the
// string, whether resource or fallback, must match the numbers the observers use: the first is 0,
// the last 7.
ZuCObservers3D::ZuCObservers3D(ZuCOrbaneDoc* pDoc, ZuCVistrelAbstractObject* pParent,
                               ZuCScene3D* pScene)
    : ZuCVistrelAbstractObject(pDoc, pParent, TRUE), m_pScene(pScene) {
    ZuCSimulationDataPointHelper helper;
    helper.GetElements(ResourceString(6221,
                                      _T("Free|Fixed_Inertial|Fixed_to_Object|Follow_Driver|")
                                      _T("Follow_Rotation|Follow_Translation|Follow_X_Translation|")
                                      _T("Follow_Y_Translation")),
                       &m_FollowModes, _T("|"));
    SetNavigatorItem(&m_NavigatorItem);
    m_NavigatorItem.AddToTree();
}

ZuCObservers3D::~ZuCObservers3D() {
    m_NavigatorItem.RemoveFromTree();
}

// The observers let go of the document and their bodies first, then the collection drops its own
// pointers. With m_pScene null, RemoveObserver no longer touches views and RestoreDefaultObservers
// returns at once; with m_pActiveView null, UpdateObservers moves no head light.
void ZuCObservers3D::DetachFromScene() {
    POSITION pos = nullptr;
    for (ZuCObserver3D* o = GetFirstObserver(pos); o; o = GetNextObserver(pos)) {
        o->ForgetDocument();
        o->SetConnectedBody(nullptr);
    }
    ForgetDocument();
    m_pScene = nullptr;
    m_pAtmospherics = nullptr;
    m_pActiveView = nullptr;
}

// An empty name becomes the first free one of Observer_1, Observer_2 and so on; a name that is
// given is not checked for duplicates. The collection goes to the constructor as the parent, so
// nothing is added to the child list here.
ZuCObserver3D* ZuCObservers3D::AddObserver(CString strName, BOOL bSelectable, BOOL bListed) {
    if (strName.IsEmpty() && m_pChildren) {
        for (int i = 1;; ++i) {
            strName.Format(_T("Observer_%i"), i);
            if (IsChildNameUnique(strName))
                break;
        }
    }
    auto* observer = new ZuCObserver3D(m_pDocument, this, strName, bSelectable, bListed);
    SetModified();
    return observer;
}

BOOL ZuCObservers3D::RemoveObserver(const CString& strName) {
    if (strName.IsEmpty())
        return FALSE;
    // The matches, found without regard to case, are gathered first because RemoveChild changes
    // the list that the loop walks.
    CList<ZuCObserver3D*, ZuCObserver3D*> matches;
    POSITION pos = nullptr;
    for (ZuCObserver3D* o = GetFirstObserver(pos); o; o = GetNextObserver(pos))
        if (o->GetName().CompareNoCase(strName) == 0)
            matches.AddTail(o);
    BOOL bRemoved = FALSE;
    pos = matches.GetHeadPosition();
    while (pos) {
        ZuCObserver3D* o = matches.GetNext(pos);
        // Every scene keeps its two free observers; views fall back on them.
        if (o->IsBuiltIn())
            continue;
        if (m_pScene && m_pScene->GetFrameWindow()) {
            // The replacement is the first observer that stays, never the
            // one going away.
            ZuCObserver3D* replacement = nullptr;
            POSITION at = nullptr;
            for (ZuCObserver3D* c = GetFirstObserver(at); c && !replacement;
                 c = GetNextObserver(at))
                if (c != o)
                    replacement = c;
            // The views must change over before RemoveChild, or they would still point to an
            // observer that has left the collection.
            ZuCSplitterEx::ReplaceObserver(m_pDocument, o, replacement);
        }
        RemoveChild(o);
        SetModified();
        bRemoved = TRUE;
    }
    return bRemoved;
}

void ZuCObservers3D::RemoveAllObservers() {
    // Spares the observers named exactly Free1 and Free2 and collects the rest before removing
    // them, so the walk over the children is not disturbed.
    CList<ZuCObserver3D*, ZuCObserver3D*> doomed;
    POSITION pos = nullptr;
    for (ZuCObserver3D* o = GetFirstObserver(pos); o; o = GetNextObserver(pos))
        if (o->GetName() != _T("Free1") && o->GetName() != _T("Free2"))
            doomed.AddTail(o);
    pos = doomed.GetHeadPosition();
    while (pos) {
        ZuCObserver3D* o = doomed.GetNext(pos);
        if (m_pDocument) {
            POSITION v = m_pDocument->GetViews().GetHeadPosition();
            while (v) {
                ZuCBaseView3D* view = m_pDocument->GetViews().GetNext(v);
                // A view of type 0 that shows the doomed observer falls back on the first free
                // observer, which this method does not remove.
                if (view->GetViewType() == 0 && view->GetObserver() == o)
                    view->SetObserver(m_pFreeObserver1);
            }
        }
        RemoveChild(o);
    }
}

// Starts a walk and sets pos for GetNextObserver. The loops stop at the first null, so a child
// that is not an observer would end them early; the collection must hold observers only.
ZuCObserver3D* ZuCObservers3D::GetFirstObserver(POSITION& pos) {
    return dynamic_cast<ZuCObserver3D*>(GetFirstChild(pos));
}

ZuCObserver3D* ZuCObservers3D::GetNextObserver(POSITION& pos) {
    return dynamic_cast<ZuCObserver3D*>(GetNextChild(pos));
}

ZuCVistrelAbstractObject* ZuCObservers3D::FindObserver(const CString& strName) {
    return FindByName(strName);
}

// Null is ignored; ForgetView is the way to clear the active view. A view of another type than 0
// becomes active too, but leaves the stored position and the navigator items as they are.
void ZuCObservers3D::SetActiveView(ZuCBaseView3D* pView) {
    if (!pView)
        return;
    ZuCBaseView3D* previous = m_pActiveView;
    m_pActiveView = pView;
    if (pView->GetViewType() != 0)
        return;
    m_nActiveViewPosition = pView->GetViewPosition();
    // Both the observer that loses the active view and the one that gains it refresh their items.
    // m_pActiveView is already the new view here, so an item that asks for it gets the right
    // answer.
    if (previous && previous->GetObserver() && previous->GetObserver()->GetNavigatorItem())
        previous->GetObserver()->GetNavigatorItem()->UpdateItemState();
    if (pView->GetObserver() && pView->GetObserver()->GetNavigatorItem())
        pView->GetObserver()->GetNavigatorItem()->UpdateItemState();
}

void ZuCObservers3D::UpdateObservers() {
    POSITION pos = nullptr;
    for (ZuCObserver3D* o = GetFirstObserver(pos); o; o = GetNextObserver(pos)) {
        // Update comes before the position is read, so the head light gets the pose of this step
        // and not of the last one.
        o->Update();
        if (m_pActiveView && m_pActiveView->GetObserver() == o && m_pAtmospherics) {
            WTp3 p;
            o->GetPosition(p);
            m_pAtmospherics->SetHeadLightPosition(p);
        }
    }
}

// Appends to the caller's list without emptying it. With a null list it just returns the number of
// modes.
long ZuCObservers3D::GetFollowModeList(CStringList* pNames) {
    if (pNames) {
        POSITION pos = m_FollowModes.GetHeadPosition();
        while (pos)
            pNames->AddTail(m_FollowModes.GetNext(pos));
    }
    return static_cast<long>(m_FollowModes.GetCount());
}

// The comparison is case-sensitive. With the fallback names "Fixed_to_Object" gives 2, while an
// unknown name gives 0, the same as "Free".
long ZuCObservers3D::GetFollowModeIndex(const CString& strName) {
    long i = 0;
    POSITION pos = m_FollowModes.GetHeadPosition();
    while (pos) {
        if (m_FollowModes.GetNext(pos) == strName)
            return i;
        ++i;
    }
    return 0;
}

// An index outside the list gives an empty string: negative ones are turned away first, and
// FindIndex returns null past the end.
CString ZuCObservers3D::GetFollowModeName(long lIndex) {
    if (lIndex < 0)
        return CString();
    POSITION pos = m_FollowModes.FindIndex(lIndex);
    return pos ? m_FollowModes.GetAt(pos) : CString();
}

void ZuCObservers3D::CreateDefaultObservers() {
    // The two are created unlisted, so the scene's SaveSettings writes no OBSERVER_ section for
    // them; SaveFreeObserverPoses keeps their poses instead. The built-in mark stops
    // RemoveObserver from taking them.
    m_pFreeObserver1 = AddObserver(_T("Free1"), TRUE, FALSE);
    m_pFreeObserver1->SetFollowModeIndex(0);
    m_pFreeObserver1->SetBuiltIn(TRUE);
    m_pFreeObserver2 = AddObserver(_T("Free2"), TRUE, FALSE);
    m_pFreeObserver2->SetFollowModeIndex(0);
    m_pFreeObserver2->SetBuiltIn(TRUE);
}

long ZuCObservers3D::SaveFreeObserverPoses(ZuCExperimentAccessProvider*,
                                           ZuCIniAccessObject* pFile) {
    long lResult = 0;
    ZuCObserver3D* free[] = {m_pFreeObserver1, m_pFreeObserver2};
    for (int i = 0; i < 2; ++i) {
        if (!free[i])
            continue;
        WTp3 p;
        WTq q;
        free[i]->GetPosition(p);
        free[i]->GetOrientation(q);
        CString strKey, strValue;
        // Keys count from 1 while the array counts from 0. The %lf format keeps six decimals, so a
        // position of 0, 0, 1.5 is stored as "0.000000 0.000000 1.500000", which ParseNumbers
        // splits at the spaces again.
        strKey.Format(_T("LastPositionFreeObserver%d"), i + 1);
        strValue.Format(_T("%lf %lf %lf"), static_cast<double>(p[0]), static_cast<double>(p[1]),
                        static_cast<double>(p[2]));
        ZuWriteSettingsValue(pFile, _T("Scene Settings"), strKey, strValue, lResult);
        strKey.Format(_T("LastOrientationFreeObserver%d"), i + 1);
        strValue.Format(_T("%lf %lf %lf %lf"), static_cast<double>(q[0]), static_cast<double>(q[1]),
                        static_cast<double>(q[2]), static_cast<double>(q[3]));
        ZuWriteSettingsValue(pFile, _T("Scene Settings"), strKey, strValue, lResult);
    }
    return lResult;
}

namespace {

// The first n numbers of a value split at spaces; false when fewer parse
// or one lies outside a float's range (that one is reported).
bool ParseNumbers(ZuCIniAccessObject* pFile, const CString& strKey, const CString& strValue,
                  float* pOut, int n) {
    // Numbers after the first n are ignored. On failure pOut may already be partly filled, so its
    // content counts only when the result is true: "0 0 1.5" passes for n = 3 and fails for n = 4.
    CStringList parts;
    ZuCSplitString(strValue).Split(parts, ' ');
    int got = 0;
    for (POSITION pos = parts.GetHeadPosition(); pos && got < n;) {
        double d = 0;
        if (!ZuCheckSettingsNumber(pFile, _T("Scene Settings"), strKey, parts.GetNext(pos), d,
                                   -FLT_MAX, FLT_MAX))
            return false;
        pOut[got++] = static_cast<float>(d);
    }
    return got == n;
}

} // namespace

long ZuCObservers3D::LoadFreeObserverPoses(ZuCExperimentAccessProvider*,
                                           ZuCIniAccessObject* pFile) {
    long lResult = 0;
    ZuCObserver3D* free[] = {m_pFreeObserver1, m_pFreeObserver2};
    for (int i = 0; i < 2; ++i) {
        if (!free[i])
            continue;
        CString strKey, strValue;
        strKey.Format(_T("LastPositionFreeObserver%d"), i + 1);
        // One buffer serves the three numbers of the position and the four of the orientation.
        // Each is applied on its own, so a bad orientation does not keep a good position from
        // being set.
        float v[4];
        if (ZuReadSettingsValue(pFile, _T("Scene Settings"), strKey, strValue, lResult) &&
            ParseNumbers(pFile, strKey, strValue, v, 3))
            free[i]->SetPosition(v);
        strKey.Format(_T("LastOrientationFreeObserver%d"), i + 1);
        if (ZuReadSettingsValue(pFile, _T("Scene Settings"), strKey, strValue, lResult) &&
            ParseNumbers(pFile, strKey, strValue, v, 4))
            free[i]->SetOrientation(v);
    }
    return lResult;
}

long ZuCObservers3D::LoadDefaultObservers() {
    const CString strPath = ZuCOrbaneApp::GetModuleDirectory() + _T("DefaultObservers.ini");
    // The file is optional: without it nothing is added and the result is 0, as for success.
    if (GetFileAttributes(strPath) == INVALID_FILE_ATTRIBUTES)
        return 0;
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    ZuCIniAccessObject file;
    long lResult = file.Open(strPath);
    DWORD dwId = provider->ReportIniResult(lResult, 0);
    if (lResult != 0)
        return lResult;
    CList<ZuCObserver3D*, ZuCObserver3D*> added;
    for (int n = 1;; ++n) {
        CString strSection;
        strSection.Format(_T("OBSERVER_%d"), n);
        ZuTIniSection* pSection = nullptr;
        // Sections must be numbered without gaps from OBSERVER_1, since the first missing number
        // ends the loop.
        if (file.FindSection(strSection, pSection) != 0 || !pSection)
            break;
        ZuCObserver3D* observer = AddObserver(CString(), TRUE, TRUE);
        observer->LoadSettings(strSection, &file);
        added.AddTail(observer);
    }
    // New names that clash with any other observer get a longer "#" run than
    // any observer has yet.
    bool bClash = false;
    // The longest run is taken over all observers, the newly loaded ones included.
    int nLongest = 0;
    POSITION pos = nullptr;
    for (ZuCObserver3D* o = GetFirstObserver(pos); o; o = GetNextObserver(pos))
        nLongest = std::max(nLongest, TrailingHashes(o->GetName()));
    POSITION a = added.GetHeadPosition();
    while (a && !bClash) {
        ZuCObserver3D* mine = added.GetNext(a);
        // The first call sets pos anew, so the inner walk starts from the first child for each
        // loaded observer.
        for (ZuCObserver3D* o = GetFirstObserver(pos); o; o = GetNextObserver(pos))
            if (o != mine && o->GetName().CompareNoCase(mine->GetName()) == 0)
                bClash = true;
    }
    if (bClash) {
        // One clash renames all loaded observers, so the set stays recognisable by a common
        // ending. With "Driver" and "Driver #" present and "Driver" loaded, the longest run is 1
        // and the new name is "Driver ##". No earlier observer ends in that many, so none of them
        // can match.
        const CString strSuffix = _T(" ") + CString(_T('#'), nLongest + 1);
        a = added.GetHeadPosition();
        while (a) {
            ZuCObserver3D* mine = added.GetNext(a);
            mine->SetName(mine->GetName() + strSuffix);
        }
    }
    lResult = file.Close(FALSE);
    provider->ReportIniResult(lResult, dwId);
    return lResult;
}

void ZuCObservers3D::RestoreDefaultObservers() {
    // Asks first, then loads, then lets the user choose one body for the observers that still lack
    // a configuration. Cancelling the second dialog leaves the loaded observers in the scene
    // without a new connection.
    if (!m_pDocument || !m_pScene)
        return;
    WTuniverse_ready();
    WTuniverse_go1();
    const CString strText =
        ResourceString(6244, _T("Do you want to create the default observers now?"));
    const CString strCaption = ResourceString(6245, _T("Default Observer Creation"));
    if (MessageBox(nullptr, strText, strCaption, MB_OKCANCEL) != IDOK)
        return;
    ZuCMovableBodiesRoot* root = m_pScene->GetMovableBodiesRoot();
    POSITION pos = nullptr;
    // The observers need a movable body to follow, so a scene without one gets a warning and
    // nothing is loaded.
    if (!root || !root->GetFirstChild(pos)) {
        m_pScene->ReportApplicationWarning(304);
        return;
    }
    LoadDefaultObservers();
    WTuniverse_ready();
    WTuniverse_go1();
    ZuCObjectList all;
    // This takes in all descendants, so unconfigured observers from before the load are offered in
    // the dialog as well.
    CollectDescendants(all);
    CList<ZuCObserver3D*, ZuCObserver3D*> unconfigured;
    pos = all.GetHeadPosition();
    while (pos) {
        auto* o = dynamic_cast<ZuCObserver3D*>(all.GetNext(pos));
        if (o && !o->IsConfigured())
            unconfigured.AddTail(o);
    }
    ZuCObserverReAssignment dialog(FALSE, CString(), &unconfigured, root);
    WTuniverse_go1();
    if (dialog.DoModal() != IDOK)
        return;
    // A selection that is not a movable body becomes null here, and the loop then passes null to
    // each observer in the list.
    auto* body = dynamic_cast<ZuCMovableBody3D*>(dialog.GetSelectedBody());
    pos = unconfigured.GetHeadPosition();
    while (pos)
        unconfigured.GetNext(pos)->SetConnectedBody(body);
}

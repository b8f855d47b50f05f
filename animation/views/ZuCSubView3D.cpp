/*
 * Runs a camera window inside a scene view, from its creation to its removal. The constructor
 * makes the kit sub-window first and then, if the owner's document has a scene, connects the root
 * node, the first observer, the navigator entry, the name and the dialog. The percent getters and
 * setters all start from Measure, which reads the current pixels, and the setters end in Place,
 * which moves the window and marks the settings as modified. The destructor takes the view out of
 * the shared mouse input and observer records before its own input is deleted.
 */
#include "ZuCSubView3D.h"

#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"

namespace {

// Whole numbers as the dialog shows them: 0.5 added, then truncated.
int Round(double v) {
    return static_cast<int>(v + 0.5);
}

// Mend: a parent without size gives 0 rather than a division by zero.
int Percent(int pixels, int size) {
    // 302 of 400 pixels are 75.5 percent and are shown as 76.
    return size > 0 ? Round(static_cast<double>(pixels) / size * 100.0) : 0;
}

} // namespace

ZuCSubView3D::ZuCSubView3D(ZuCOrbaneView* pOwner, int x, int y, int nWidth, int nHeight)
    : ZuCBaseView3D(5, 1), m_pOwner(pOwner), m_NavigatorItem(this),
      m_pMouseInput(new ZuCSubViewMouseInput(this)) {
    SetMouseInput(m_pMouseInput);
    WTwindow* window =
        WTsubwindow_new(pOwner ? pOwner->GetKitWindow() : nullptr, x, y, nWidth, nHeight);
    SetKitWindow(window);
    if (window) {
        WTwindow_setnearclip(window, 0.01f);
        WTwindow_setfarclip(window, 5000.0f);
    }
    ZuCOrbaneDoc* doc = pOwner ? pOwner->GetDocument() : nullptr;
    ZuCScene3D* scene = doc ? doc->GetScene() : nullptr;
    // Past this point the owner is known to exist, because the scene was reached through it; the
    // name below relies on that.
    if (!scene)
        return;
    SetDocument(doc);
    // Creating a sub-window is no change of the scene settings by itself.
    const BOOL wasModified = doc->GetSceneModified();
    if (window)
        WTwindow_setrootnode(window, scene->GetRootNode());
    if (scene->GetObservers()) {
        POSITION pos = nullptr;
        if (ZuCObserver3D* first = scene->GetObservers()->GetFirstObserver(pos)) {
            SetObserver(first);
            if (window)
                WTwindow_setviewpoint(window, first->GetViewpoint());
        }
    }
    m_NavigatorItem.AddToTree();
    CString name;
    // The count is taken before the owner counts this sub-window, so the first one is called Sub0.
    name.Format(_T("Sub%i"), pOwner->GetSubViewCount());
    SetName(name);
    doc->SetSceneModified(wasModified);
    // Opened last, when the observer and the name are already set and the modified flag is
    // restored.
    m_NavigatorItem.OpenDialog();
}

ZuCSubView3D::~ZuCSubView3D() {
    // The module-wide dialog may be editing this window, so it is closed while the object still
    // exists.
    if (ZuCViewContextMenuItem::GetDialogWindow() == this)
        ZuCViewContextMenuItem::ResetDialog(nullptr, FALSE);
    m_NavigatorItem.CloseDialog(FALSE);
    ZuCOrbaneDoc* doc = GetDocument();
    if (ZuCScene3D* scene = doc ? doc->GetScene() : nullptr) {
        // The manager must drop the input before it is deleted below, or it would keep a dangling
        // pointer.
        scene->GetMouseInputManager().Forget(m_pMouseInput);
        if (scene->GetObservers())
            scene->GetObservers()->ForgetView(this);
    }
    m_NavigatorItem.RemoveFromTree();
    delete m_pMouseInput;
}

void ZuCSubView3D::SetName(const CString& strName) {
    ZuCBaseView3D::SetName(strName);
    m_NavigatorItem.UpdateItemState();
}

ZuCSubView3D::Geometry ZuCSubView3D::Measure() const {
    Geometry g;
    WTwindow* window = GetKitWindow();
    if (!window)
        return g;
    WTwindow_getrect(window, &g.x, &g.y, &g.width, &g.height);
    // Without a parent W and H stay 0, and the percentages then read 0.
    if (WTwindow* parent = WTwindow_getparent(window))
        WTwindow_getsize(parent, &g.W, &g.H);
    return g;
}

void ZuCSubView3D::Place(int x, int y, int nWidth, int nHeight) {
    if (!GetKitWindow())
        return;
    WTwindow_setrect(GetKitWindow(), x, y, nWidth, nHeight);
    MarkModified();
}

int ZuCSubView3D::GetLeftPercent() const {
    const Geometry g = Measure();
    return Percent(g.x, g.W);
}

int ZuCSubView3D::GetTopPercent() const {
    const Geometry g = Measure();
    return Percent(g.y, g.H);
}

int ZuCSubView3D::GetRightPercent() const {
    const Geometry g = Measure();
    return Percent(g.x + g.width, g.W);
}

int ZuCSubView3D::GetBottomPercent() const {
    const Geometry g = Measure();
    return Percent(g.y + g.height, g.H);
}

void ZuCSubView3D::SetLeftPercent(int nPercent) {
    const Geometry g = Measure();
    const int x = Round(nPercent * 0.01 * g.W);
    // The width absorbs the move: with x = 100 and width 200 in a view of 400, 50 percent gives x
    // = 200 and width 100 + 200 - 200 = 100.
    Place(x, g.y, g.x + g.width - x, g.height);
}

void ZuCSubView3D::SetTopPercent(int nPercent) {
    const Geometry g = Measure();
    const int y = Round(nPercent * 0.01 * g.H);
    Place(g.x, y, g.width, g.y + g.height - y);
}

void ZuCSubView3D::SetRightPercent(int nPercent) {
    const Geometry g = Measure();
    // The target edge minus x is rounded once as a width: 100 percent of 400 with x = 200 gives
    // 200.
    Place(g.x, g.y, Round(g.W * nPercent * 0.01 - g.x), g.height);
}

void ZuCSubView3D::SetBottomPercent(int nPercent) {
    const Geometry g = Measure();
    Place(g.x, g.y, g.width, Round(g.H * nPercent * 0.01 - g.y));
}

BOOL ZuCSubView3D::GetPixelRect(int& x, int& y, int& nWidth, int& nHeight) const {
    if (!GetKitWindow())
        return FALSE;
    const Geometry g = Measure();
    x = g.x;
    y = g.y;
    nWidth = g.width;
    nHeight = g.height;
    return TRUE;
}

void ZuCSubView3D::SetPixelRect(int x, int y, int nWidth, int nHeight) {
    Place(x, y, nWidth, nHeight);
}

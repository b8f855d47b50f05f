/*
 * Enters a view in its document's list on the first update and takes it out again when it is
 * destroyed. The joined document, kept in m_pJoined, links the two steps, so that document must
 * outlive the view.
 */
#include "ZuCViewPlaceholders.h"

#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCScene3D.h"

IMPLEMENT_DYNCREATE(ZuCChildFrame, CMDIChildWnd)
IMPLEMENT_DYNCREATE(ZuCOrbaneView, CView)

void ZuCChildFrame::ActivateFrame(int nCmdShow) {
    if (auto* doc = dynamic_cast<ZuCOrbaneDoc*>(GetActiveDocument()))
        doc->GetMenuHandler().SetActiveFrame(this);
    CMDIChildWnd::ActivateFrame(nCmdShow);
}

ZuCOrbaneView::~ZuCOrbaneView() {
    if (m_pJoined) {
        if (POSITION pos = m_pJoined->GetViews().Find(this))
            m_pJoined->GetViews().RemoveAt(pos);
        if (ZuCScene3D* scene = m_pJoined->GetScene())
            if (scene->GetObservers())
                scene->GetObservers()->ForgetView(this);
    }
}

ZuCOrbaneDoc* ZuCOrbaneView::GetOrbaneDocument() const {
    return dynamic_cast<ZuCOrbaneDoc*>(GetDocument());
}

void ZuCOrbaneView::OnInitialUpdate() {
    ZuCOrbaneDoc* doc = GetOrbaneDocument();
    // A repeated update for the same document stops here; otherwise the view would be listed
    // twice.
    if (doc == nullptr || m_pJoined == doc)
        return;
    m_pJoined = doc;
    doc->GetViews().AddTail(this);
    // The position is the count after the append, so the first view gets 1.
    SetViewPosition(static_cast<int>(doc->GetViews().GetCount()));
    ZuCScene3D* scene = doc->GetScene();
    if (scene && scene->GetObservers()) {
        SetObserver(scene->GetObservers()->GetFreeObserver1());
        if (scene->GetObservers()->GetActiveView() == nullptr)
            scene->GetObservers()->SetActiveView(this);
    }
}

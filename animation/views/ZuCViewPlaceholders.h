// Stand-ins, with the signatures the scene document and its template use,
// for the scene's child frame, scene view and main-menu handler, which are
// built with the views: the child frame holds one scene view (the real one
// splits into four), the view is a 3D view of the document that looks
// through an observer, and the menu handler only remembers its document and
// the active frame. Each is replaced by its real class later.
#pragma once

#include "ZuCOrbaneMainMenuHandler.h"
#include "ZuCScenePlaceholders.h"

#include "mfc/docview.h"

class ZuCOrbaneDoc;

// The MDI child window of a scene document: one scene view.
class ZuCChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(ZuCChildFrame)
public:
    void ActivateFrame(int nCmdShow = -1) override;
};

// A scene view: a window of the document and a 3D view of its scene. It
// joins the document's 3D views when the frame is first updated and leaves
// them when it goes.
class ZuCOrbaneView : public CView, public ZuCBaseView3D {
    DECLARE_DYNCREATE(ZuCOrbaneView)
public:
    ~ZuCOrbaneView() override;
    void OnInitialUpdate() override;
    ZuCOrbaneDoc* GetOrbaneDocument() const;

private:
    ZuCOrbaneDoc* m_pJoined = nullptr;
};

// Stand-in for the scene's main-menu handler, with the signatures the
// document and the child frame use: it remembers its document and the
// active child frame; its commands come with the views.
#pragma once

#include "mfc/docview.h"

class ZuCOrbaneDoc;

// The command target behind the scene menu.
class ZuCOrbaneMainMenuHandler : public CCmdTarget {
public:
    explicit ZuCOrbaneMainMenuHandler(ZuCOrbaneDoc* pDoc) : m_pDocument(pDoc) {}
    void SetActiveFrame(CFrameWnd* pFrame) { m_pActiveFrame = pFrame; }
    CFrameWnd* GetActiveFrame() const { return m_pActiveFrame; }
    ZuCOrbaneDoc* GetDocument() const { return m_pDocument; }

private:
    ZuCOrbaneDoc* m_pDocument;
    CFrameWnd* m_pActiveFrame = nullptr;
};

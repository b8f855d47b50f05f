// The command target behind the scene menu: view layouts, render modes, fog,
// force values, observer alignment, default observers and the scene
// information. One handler is embedded in every scene document; the child
// frame calls its commands for single-key shortcuts.
#pragma once

#include "mfc/docview.h"

class ZuCOrbaneDoc;
class ZuCSceneInfoDlg;

// The state of a menu entry an update handler sets.
struct ZuTCommandState {
    BOOL bEnabled = FALSE;
    int nCheck = 0;
};

class ZuCOrbaneMainMenuHandler : public CCmdTarget {
public:
    explicit ZuCOrbaneMainMenuHandler(ZuCOrbaneDoc* pDoc) : m_pDocument(pDoc) {}
    ~ZuCOrbaneMainMenuHandler() override;
    void SetActiveFrame(CFrameWnd* pFrame) { m_pActiveFrame = pFrame; }
    CFrameWnd* GetActiveFrame() const { return m_pActiveFrame; }
    ZuCOrbaneDoc* GetDocument() const { return m_pDocument; }

    // Runs a command of the table; FALSE for a command it does not know.
    BOOL OnCommand(UINT nID);
    // The update of a command's entry; FALSE for a command it does not know.
    BOOL OnUpdateCommand(UINT nID, ZuTCommandState& state);
    // The class library's protocol over the two: a handler query answers
    // and runs nothing, an update request sets the entry through its CCmdUI.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    ZuCSceneInfoDlg* GetSceneInfoDialog() const { return m_pSceneInfo; }

private:
    ZuCOrbaneDoc* m_pDocument;
    CFrameWnd* m_pActiveFrame = nullptr;
    ZuCSceneInfoDlg* m_pSceneInfo = nullptr;
};

enum ZuTSceneCommand : UINT {
    ZuID_VIEW_PROPERTIES = 38500,
    ZuID_VIEW_TILE_HORIZONTALLY = 38706,
    ZuID_VIEW_TILE_VERTICALLY = 38707,
    ZuID_VIEW_FOUR = 38708,
    ZuID_VIEW_ONE = 38709,
    ZuID_RENDER_WIRE = 38728,
    ZuID_RENDER_FLAT = 38729,
    ZuID_RENDER_GOURAUD = 38730,
    ZuID_RENDER_TEXTURED = 38731,
    ZuID_SCENE_FOG = 38733,
    ZuID_SCENE_FORCE_VALUES = 38735,
    ZuID_SCENE_INFORMATION = 38736,
    ZuID_RENDER_MIXED = 38737,
    ZuID_SCENE_ALIGN_OBSERVER = 38738,
    ZuID_SCENE_DEFAULT_OBSERVERS = 38741,
    ZuID_HOST_CLOSE = 57602,
    ZuID_HOST_SAVE = 57603,
    ZuID_HOST_SAVE_AS = 57604,
};

/*
 * Runs the scene menu's commands and works out how their entries look. OnCmdMsg is the entry from
 * the class library's command routing: it first asks OnUpdateCommand whether the identifier is
 * known, then answers a handler query, runs OnCommand or passes the computed state to the menu
 * entry. Both switches must therefore list the same commands. The scene is fetched from the
 * document on each call, while the layout commands work on the active frame. The scene information
 * dialog is created on first use and kept until the handler is destroyed.
 */
#include "ZuCOrbaneMainMenuHandler.h"

#include "ZuCAtmospherics.h"
#include "ZuCChildFrame.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCSceneInfoDlg.h"

#include "mfc/cmdui.h"

#include <cmath>

namespace {

// Turns the viewpoint by the shortest rotation that brings its Y axis onto
// (0, 0, -1).
void AlignViewpoint(WTviewpoint* vp) {
    const WTp3 down = {0, 0, -1};
    WTviewpoint_alignaxis(vp, Y, down);
}

} // namespace

ZuCOrbaneMainMenuHandler::~ZuCOrbaneMainMenuHandler() {
    // The handler owns the dialog. Its window is destroyed before the object, while the derived
    // class is still intact to receive the closing messages.
    if (m_pSceneInfo) {
        m_pSceneInfo->DestroyWindow();
        delete m_pSceneInfo;
    }
}

BOOL ZuCOrbaneMainMenuHandler::OnCommand(UINT nID) {
    ZuCScene3D* scene = m_pDocument ? m_pDocument->GetScene() : nullptr;
    // Null both when no frame is active and when the active one is of another type; the layout
    // commands then do nothing.
    auto* frame = dynamic_cast<ZuCChildFrame*>(m_pActiveFrame);
    // A known command returns TRUE even if there was no frame or scene to act on, so it counts as
    // handled.
    switch (nID) {
    case ZuID_VIEW_ONE:
        if (frame)
            frame->GetSplitter().ShowOneView();
        return TRUE;
    case ZuID_VIEW_TILE_HORIZONTALLY:
        if (frame)
            frame->GetSplitter().TileHorizontally();
        return TRUE;
    case ZuID_VIEW_TILE_VERTICALLY:
        if (frame)
            frame->GetSplitter().TileVertically();
        return TRUE;
    case ZuID_VIEW_FOUR:
        if (frame)
            frame->GetSplitter().ShowFourViews();
        return TRUE;
    case ZuID_VIEW_PROPERTIES:
        // The dialog opens for the scene's active view, and only if that view is a ZuCOrbaneView.
        if (frame && scene && scene->GetObservers())
            if (auto* view = dynamic_cast<ZuCOrbaneView*>(scene->GetObservers()->GetActiveView()))
                ZuCViewContextMenuItem::OpenDialog(view);
        return TRUE;
    case ZuID_RENDER_MIXED:
    case ZuID_RENDER_WIRE:
    case ZuID_RENDER_FLAT:
    case ZuID_RENDER_GOURAUD:
    case ZuID_RENDER_TEXTURED:
        if (scene) {
            // Turns the command into the scene's mode number, for example ZuID_RENDER_WIRE into 3.
            // OnUpdateCommand repeats this table for the check mark, so both must change together.
            const int mode = nID == ZuID_RENDER_MIXED     ? 5
                             : nID == ZuID_RENDER_WIRE    ? 3
                             : nID == ZuID_RENDER_FLAT    ? 2
                             : nID == ZuID_RENDER_GOURAUD ? 0
                                                          : 1;
            // The second argument is true for the mixed mode alone.
            scene->SetGlobalRenderMode(mode, mode == 5);
        }
        return TRUE;
    case ZuID_SCENE_ALIGN_OBSERVER:
        if (scene && scene->GetObservers())
            if (ZuCBaseView3D* view = scene->GetObservers()->GetActiveView())
                if (view->GetObserver())
                    AlignViewpoint(view->GetObserver()->GetViewpoint());
        return TRUE;
    case ZuID_SCENE_DEFAULT_OBSERVERS:
        if (scene && scene->GetObservers())
            scene->GetObservers()->RestoreDefaultObservers();
        return TRUE;
    case ZuID_SCENE_FOG:
        // A toggle: the new state is the opposite of the one the atmospherics report now, which is
        // also what the check mark shows.
        if (scene && scene->GetAtmospherics())
            scene->GetAtmospherics()->SetFogEnabled(!scene->GetAtmospherics()->IsFogEnabled());
        return TRUE;
    case ZuID_SCENE_FORCE_VALUES:
        if (scene)
            scene->SetForceLabelsEnabled(!scene->AreForceLabelsEnabled());
        return TRUE;
    case ZuID_SCENE_INFORMATION:
        if (scene) {
            // Created once and reused by later commands, which refresh its text and show it again.
            if (!m_pSceneInfo) {
                auto* dialog = new ZuCSceneInfoDlg(scene, nullptr);
                // A dialog whose window could not be made is not kept: the
                // next command tries again instead of showing nothing forever.
                if (!dialog->Create(ZuCSceneInfoDlg::IDD, nullptr)) {
                    delete dialog;
                    return TRUE;
                }
                m_pSceneInfo = dialog;
            }
            m_pSceneInfo->UpdateText();
            m_pSceneInfo->ShowWindow(1);
        }
        return TRUE;
    case ZuID_HOST_CLOSE:
    case ZuID_HOST_SAVE:
    case ZuID_HOST_SAVE_AS:
        // Returning TRUE consumes these host commands here, so they are not routed any further.
        return TRUE; // always disabled
    default:
        return FALSE;
    }
}

BOOL ZuCOrbaneMainMenuHandler::OnUpdateCommand(UINT nID, ZuTCommandState& state) {
    ZuCScene3D* scene = m_pDocument ? m_pDocument->GetScene() : nullptr;
    const BOOL withDocument = m_pDocument != nullptr;
    // Starts from disabled and unchecked, so each case sets just what differs and nothing is left
    // over from the caller's earlier use.
    state = ZuTCommandState{};
    switch (nID) {
    case ZuID_VIEW_ONE:
    case ZuID_VIEW_TILE_HORIZONTALLY:
    case ZuID_VIEW_TILE_VERTICALLY:
    case ZuID_VIEW_FOUR:
        state.bEnabled = TRUE;
        return TRUE;
    case ZuID_VIEW_PROPERTIES:
        // Disabled while a view properties dialog is open, and without an active frame.
        state.bEnabled = m_pActiveFrame && !ZuCViewContextMenuItem::IsDialogOpen();
        return TRUE;
    case ZuID_RENDER_MIXED:
    case ZuID_RENDER_WIRE:
    case ZuID_RENDER_FLAT:
    case ZuID_RENDER_GOURAUD:
    case ZuID_RENDER_TEXTURED: {
        const int mode = nID == ZuID_RENDER_MIXED     ? 5
                         : nID == ZuID_RENDER_WIRE    ? 3
                         : nID == ZuID_RENDER_FLAT    ? 2
                         : nID == ZuID_RENDER_GOURAUD ? 0
                                                      : 1;
        state.bEnabled = withDocument;
        // Compares with the scene's current global mode, so at most one of the five entries is
        // checked: with mode 3 it is the wire entry. Without a scene none is.
        state.nCheck = scene && scene->GetGlobalRenderMode() == mode;
        return TRUE;
    }
    case ZuID_SCENE_ALIGN_OBSERVER:
    case ZuID_SCENE_DEFAULT_OBSERVERS:
    case ZuID_SCENE_INFORMATION:
        state.bEnabled = withDocument;
        return TRUE;
    case ZuID_SCENE_FOG:
        state.bEnabled = withDocument;
        state.nCheck =
            scene && scene->GetAtmospherics() && scene->GetAtmospherics()->IsFogEnabled();
        return TRUE;
    case ZuID_SCENE_FORCE_VALUES:
        state.bEnabled = withDocument;
        state.nCheck = scene && scene->AreForceLabelsEnabled();
        return TRUE;
    case ZuID_HOST_CLOSE:
    case ZuID_HOST_SAVE:
    case ZuID_HOST_SAVE_AS:
        state.bEnabled = FALSE;
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL ZuCOrbaneMainMenuHandler::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    ZuTCommandState state;
    // The update knows the table and changes nothing: it tells whether the
    // command is the handler's.
    if ((nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI) || !OnUpdateCommand(nID, state))
        return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    // Has to come before the command is run: with pHandlerInfo set, the library only asks who
    // would handle it.
    if (pHandlerInfo) {
        static_cast<AFX_CMDHANDLERINFO*>(pHandlerInfo)->pTarget = this;
        return TRUE;
    }
    if (nCode == CN_COMMAND)
        return OnCommand(nID);
    // For an update request pExtra carries the CCmdUI of the entry; without one there is nothing
    // to set, and the request still counts as handled.
    if (auto* pCmdUI = static_cast<CCmdUI*>(pExtra)) {
        pCmdUI->Enable(state.bEnabled);
        pCmdUI->SetCheck(state.nCheck);
    }
    return TRUE;
}

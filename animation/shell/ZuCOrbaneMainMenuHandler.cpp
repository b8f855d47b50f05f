#include "ZuCOrbaneMainMenuHandler.h"

#include "ZuCAtmospherics.h"
#include "ZuCChildFrame.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCSceneInfoDlg.h"

#include <cmath>

namespace {

// Turns the viewpoint by the shortest rotation that brings its Y axis onto
// (0, 0, -1).
void AlignViewpoint(WTviewpoint* vp) {
    if (!vp)
        return;
    WTq q;
    WTviewpoint_getorientation(vp, q);
    const WTp3 up = {0, 1, 0};
    WTp3 y;
    WTp3_rotate(up, q, y);
    const double target[3] = {0, 0, -1};
    const double dot = y[0] * target[0] + y[1] * target[1] + y[2] * target[2];
    WTp3 axis = {static_cast<float>(y[1] * target[2] - y[2] * target[1]),
                 static_cast<float>(y[2] * target[0] - y[0] * target[2]),
                 static_cast<float>(y[0] * target[1] - y[1] * target[0])};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (length < 1e-6) {
        if (dot > 0)
            return; // aligned already
        axis[0] = 1; // opposite: half a turn about x
        axis[1] = axis[2] = 0;
    } else {
        for (float& a : axis)
            a = static_cast<float>(a / length);
    }
    const float angle = static_cast<float>(std::atan2(length, dot));
    WTq turn, result;
    WTq_fromaxis(turn, axis, angle);
    WTq_mult(q, turn, result);
    WTq_normalize(result);
    WTviewpoint_setorientation(vp, result);
}

} // namespace

ZuCOrbaneMainMenuHandler::~ZuCOrbaneMainMenuHandler() {
    if (m_pSceneInfo) {
        m_pSceneInfo->DestroyWindow();
        delete m_pSceneInfo;
    }
}

BOOL ZuCOrbaneMainMenuHandler::OnCommand(UINT nID) {
    ZuCScene3D* scene = m_pDocument ? m_pDocument->GetScene() : nullptr;
    auto* frame = dynamic_cast<ZuCChildFrame*>(m_pActiveFrame);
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
        if (frame && scene && scene->GetObservers())
            if (auto* view = dynamic_cast<ZuCOrbaneView*>(scene->GetObservers()->GetActiveView()))
                view->GetNavigatorItem()->GetContextMenuItem()->OpenDialog(view);
        return TRUE;
    case ZuID_RENDER_MIXED:
    case ZuID_RENDER_WIRE:
    case ZuID_RENDER_FLAT:
    case ZuID_RENDER_GOURAUD:
    case ZuID_RENDER_TEXTURED:
        if (scene) {
            const int mode = nID == ZuID_RENDER_MIXED     ? 5
                             : nID == ZuID_RENDER_WIRE    ? 3
                             : nID == ZuID_RENDER_FLAT    ? 2
                             : nID == ZuID_RENDER_GOURAUD ? 0
                                                          : 1;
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
        if (scene && scene->GetAtmospherics())
            scene->GetAtmospherics()->SetFogEnabled(!scene->GetAtmospherics()->IsFogEnabled());
        return TRUE;
    case ZuID_SCENE_FORCE_VALUES:
        if (scene)
            scene->SetForceLabelsEnabled(!scene->AreForceLabelsEnabled());
        return TRUE;
    case ZuID_SCENE_INFORMATION:
        if (scene) {
            if (!m_pSceneInfo) {
                m_pSceneInfo = new ZuCSceneInfoDlg(scene, nullptr);
                m_pSceneInfo->Create(ZuCSceneInfoDlg::IDD, nullptr);
            }
            m_pSceneInfo->UpdateText();
            m_pSceneInfo->ShowWindow(1);
        }
        return TRUE;
    case ZuID_HOST_CLOSE:
    case ZuID_HOST_SAVE:
    case ZuID_HOST_SAVE_AS:
        return TRUE; // always disabled
    default:
        return FALSE;
    }
}

BOOL ZuCOrbaneMainMenuHandler::OnUpdateCommand(UINT nID, ZuTCommandState& state) {
    ZuCScene3D* scene = m_pDocument ? m_pDocument->GetScene() : nullptr;
    const BOOL withDocument = m_pDocument != nullptr;
    state = ZuTCommandState{};
    switch (nID) {
    case ZuID_VIEW_ONE:
    case ZuID_VIEW_TILE_HORIZONTALLY:
    case ZuID_VIEW_TILE_VERTICALLY:
    case ZuID_VIEW_FOUR:
        state.bEnabled = TRUE;
        return TRUE;
    case ZuID_VIEW_PROPERTIES:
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
        state.nCheck = scene && scene->GetAtmospherics() && scene->GetAtmospherics()->IsFogEnabled();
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

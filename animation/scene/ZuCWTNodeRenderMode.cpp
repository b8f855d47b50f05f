/*
 * Turns a body's render mode into toolkit rendering styles on its geometries. Apply covers the
 * bound body and records the new mode, whereas the static ApplyRenderingStyle walks a given
 * subtree and leaves any stored mode alone. The body is borrowed, not owned.
 */
#include "ZuCWTNodeRenderMode.h"
// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

#include "ZuCBody3D.h"

ZuCWTNodeRenderMode::ZuCWTNodeRenderMode(ZuCBody3D* pBody) {
    SetBody(pBody);
}

void ZuCWTNodeRenderMode::SetBody(ZuCBody3D* pBody) {
    if (!pBody)
        return;
    m_pBody = pBody;
    m_nMode = pBody->GetRenderMode();
}

int ZuCWTNodeRenderMode::GetRenderingStyle(int nMode) {
    switch (nMode) {
    case 0:
        return 12;
    case 2:
        return 4;
    case 3:
        return 128;
    default:
        return 13; // Textured, Transparent, Mixed and anything else
    }
}

void ZuCWTNodeRenderMode::Apply(int nPreviousMode, int nNewMode) {
    if (m_pBody) {
        CList<WTnode*, WTnode*> geometries;
        m_pBody->CollectNodes(WTNODE_GEOMETRY, geometries);
        POSITION pos = geometries.GetHeadPosition();
        while (pos) {
            WTgeometry* g = WTnode_getgeometry(geometries.GetNext(pos));
            // The old style goes off before the new one comes on because their bits can overlap:
            // from mode 1 to 2, 13 is switched off and then 4 on, and the bits of 13 include 4.
            WTgeometry_setrenderingstyle(g, GetRenderingStyle(nPreviousMode), 0);
            WTgeometry_setrenderingstyle(g, GetRenderingStyle(nNewMode), 1);
        }
    }
    m_nMode = nNewMode;
}

void ZuCWTNodeRenderMode::ApplyRenderingStyle(WTnode* pNode, int nStyle) {
    if (!pNode)
        return;
    // A node without geometry is passed over, but its children are still visited.
    if (WTgeometry* g = WTnode_getgeometry(pNode)) {
        const int current = WTgeometry_getrenderingstyle(g);
        if (current != nStyle) {
            WTgeometry_setrenderingstyle(g, current, 0);
            WTgeometry_setrenderingstyle(g, nStyle, 1);
        }
    }
    for (int i = 0; i < WTnode_numchildren(pNode); ++i)
        ApplyRenderingStyle(WTnode_getchild(pNode, i), nStyle);
}

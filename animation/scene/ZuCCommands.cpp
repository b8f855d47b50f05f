/*
 * Walks a subtree of scene objects, running another command on each, and uses that walk to tear a
 * scene down. ClearScene passes itself as the inner command, so every object reached goes through
 * Accept to the visitor, which deletes the toolkit node of a body or bodies root. The order is
 * fixed: observers and atmospherics first, then the movable and the static tree, and the root
 * group and importer last.
 */
#include "ZuCCommands.h"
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
#include "ZuCObservers3D.h"
#include "ZuCScene3D.h"

#include "wt.h"

void ZuCIterateBodiesCommand::Init(ZuCCommand<ZuCVistrelAbstractObject>* pInner, BYTE bPostOrder) {
    m_pInner = pInner;
    m_bPostOrder = bPostOrder;
}

BOOL ZuCIterateBodiesCommand::Execute(ZuCVistrelAbstractObject* pObject, BOOL* pContinue) {
    if (!pObject)
        return FALSE;
    BOOL bDummy = TRUE;
    if (!pContinue)
        pContinue = &bDummy;
    auto& children = pObject->GetChildren()->GetList();
    // In pre-order a FALSE from the inner command ends the walk before the children are touched.
    if (!m_bPostOrder && m_pInner && !m_pInner->Execute(pObject, pContinue))
        return FALSE;
    BOOL bResult = TRUE;
    if (*pContinue) {
        // The next entry is taken first: the inner command may take the
        // current child out of the list.
        POSITION pos = children.GetHeadPosition();
        while (pos) {
            ZuCVistrelAbstractObject* child = children.GetNext(pos);
            // Children share a flag of their own: clearing it stops the remaining siblings, yet
            // the parent still gets its post-order turn. A FALSE result instead travels up and
            // ends the whole walk.
            BOOL bLocal = TRUE;
            bResult = Execute(child, &bLocal);
            if (!bResult || !bLocal)
                break;
        }
    }
    if (m_bPostOrder && bResult && *pContinue && m_pInner)
        m_pInner->Execute(pObject, pContinue);
    return bResult;
}

BOOL ZuCClearSceneCommand::Execute(ZuCVistrelAbstractObject* pObject, BOOL*) {
    if (!pObject)
        return FALSE;
    return pObject->Accept(&m_Visitor);
}

BOOL ZuCClearSceneCommand::ZuCClearSceneVisitor::VisitBodiesRoot(
    ZuCVistrelAbstractObject* pObject) {
    auto* root = dynamic_cast<ZuCBodies3DRoot*>(pObject);
    // Objects of another type answer TRUE, so the walk goes on past them.
    if (!root)
        return TRUE;
    WTnode_delete(root->GetNode());
    root->SetNode(nullptr);
    return TRUE;
}

BOOL ZuCClearSceneCommand::ZuCClearSceneVisitor::VisitBody(ZuCVistrelAbstractObject* pObject) {
    auto* body = dynamic_cast<ZuCBody3D*>(pObject);
    if (!body)
        return TRUE;
    WTnode_delete(body->GetNode());
    body->SetNode(nullptr);
    body->DetachFromParent();
    return TRUE;
}

void ZuCClearSceneCommand::ClearScene() {
    if (!m_pScene)
        return;
    ZuCIterateBodiesCommand iterate;
    // Post-order, so children are deleted and detached before the parent whose list holds them.
    iterate.Init(this, 1);
    // Clients may still hold the observers and the atmospherics through
    // automation: they are released, not deleted, once the scene lets go.
    m_pScene->ReleaseObservers();
    m_pScene->ReleaseAtmospherics();
    if (ZuCMovableBodiesRoot* root = m_pScene->GetMovableBodiesRoot()) {
        BOOL bContinue = TRUE;
        iterate.Execute(root, &bContinue);
        // The scene drops its pointer before the root's reference is released.
        m_pScene->ForgetMovableBodiesRoot();
        root->ExternalRelease();
    }
    if (ZuCStaticBodiesRoot* root = m_pScene->GetStaticBodiesRoot()) {
        BOOL bContinue = TRUE;
        iterate.Execute(root, &bContinue);
        m_pScene->ForgetStaticBodiesRoot();
        root->ExternalRelease();
    }
    m_pScene->RemoveSceneRootGroup();
    m_pScene->DeleteImporter();
}

/*
 * Builds the toolkit node, the name and the navigator entry for the two roots that hold a scene's
 * bodies. The base constructor creates the node and points it back to the object; the derived
 * constructors then register their own navigator item and put it in the tree, and their
 * destructors take it out.
 */
#include "ZuCBodies3DRoot.h"
// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

#include "ZuCCommands.h"

ZuCBodies3DRoot::ZuCBodies3DRoot(ZuCOrbaneDoc* pDoc, WTnode* pParentNode, const CString& strName)
    : ZuCVistrelAbstractObject(pDoc, nullptr, TRUE) {
    m_pNode = WTxformsepnode_new(pParentNode);
    WTnode_setname(m_pNode, CStringA(strName));
    m_strName = strName;
    WTnode_setdata(m_pNode, this);
}

BOOL ZuCBodies3DRoot::Accept(ZuCAbstractVisitor* pVisitor) {
    // A null visitor counts as success. Otherwise the base class is visited first and its result
    // dropped; VisitBodiesRoot decides the return value.
    if (!pVisitor)
        return TRUE;
    ZuCVistrelAbstractObject::Accept(pVisitor);
    return pVisitor->VisitBodiesRoot(this);
}

ZuCMovableBodiesRoot::ZuCMovableBodiesRoot(ZuCOrbaneDoc* pDoc, ZuCScene3D* pScene,
                                           WTnode* pParentNode, const CString& strName)
    : ZuCBodies3DRoot(pDoc, pParentNode, strName) {
    // The item is a member, constructed only after the base class, so it cannot be passed to the
    // base constructor.
    SetNavigatorItem(&m_NavigatorItem);
    m_pScene = pScene;
    m_NavigatorItem.AddToTree();
}

ZuCMovableBodiesRoot::~ZuCMovableBodiesRoot() {
    m_NavigatorItem.RemoveFromTree();
}

ZuCStaticBodiesRoot::ZuCStaticBodiesRoot(ZuCOrbaneDoc* pDoc, ZuCScene3D* pScene,
                                         WTnode* pParentNode, const CString& strName)
    : ZuCBodies3DRoot(pDoc, pParentNode, strName) {
    SetNavigatorItem(&m_NavigatorItem);
    m_pScene = pScene;
    m_NavigatorItem.AddToTree();
    m_pTransformNode = WTxformnode_new(m_pNode);
    // The angle is in radians: 1.5707964 is 90 degrees.
    WTnode_axisrotation(m_pTransformNode, 0, 1.5707964f, 3);
}

ZuCStaticBodiesRoot::~ZuCStaticBodiesRoot() {
    m_NavigatorItem.RemoveFromTree();
}

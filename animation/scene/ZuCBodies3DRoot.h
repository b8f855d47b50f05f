// The two roots the bodies of a scene hang below: each owns a toolkit
// transform-separator under the scene-root group and gives its bodies a
// parent in the object tree and the navigator. The static root turns every
// static body by +90 degrees about X.
#pragma once

#include "ZuCSceneNavigatorItems.h"
#include "ZuCVistrelAbstractObject.h"

#include "wt.h"

class ZuCScene3D;

class ZuCBodies3DRoot : public ZuCVistrelAbstractObject {
public:
    ZuCBodies3DRoot(ZuCOrbaneDoc* pDoc, WTnode* pParentNode, const CString& strName);
    ~ZuCBodies3DRoot() override = default;

    BOOL Accept(ZuCAbstractVisitor* pVisitor) override;

    WTnode* GetNode() const { return m_pNode; }
    void SetNode(WTnode* pNode) { m_pNode = pNode; }
    ZuCScene3D* GetScene() const { return m_pScene; }

protected:
    WTnode* m_pNode = nullptr;
    ZuCScene3D* m_pScene = nullptr;
};

class ZuCMovableBodiesRoot : public ZuCBodies3DRoot {
public:
    ZuCMovableBodiesRoot(ZuCOrbaneDoc* pDoc, ZuCScene3D* pScene, WTnode* pParentNode,
                         const CString& strName);
    ~ZuCMovableBodiesRoot() override;

private:
    ZuCMovableBodiesNavigatorItem m_NavigatorItem{this};
};

class ZuCStaticBodiesRoot : public ZuCBodies3DRoot {
public:
    ZuCStaticBodiesRoot(ZuCOrbaneDoc* pDoc, ZuCScene3D* pScene, WTnode* pParentNode,
                        const CString& strName);
    ~ZuCStaticBodiesRoot() override;
    WTnode* GetTransformNode() const { return m_pTransformNode; }

private:
    ZuCStaticBodiesNavigatorItem m_NavigatorItem{this};
    WTnode* m_pTransformNode = nullptr;
};

// A part of the scene that never moves: placed once with the transform the
// importer computed, below the static root (which turns it +90 degrees about
// X). Only its render mode and transparency take effect; its scale, center
// and offset values are kept but never change its node.
#pragma once

#include "ZuCBody3D.h"
#include "ZuCSceneNavigatorItems.h"

class ZuCStaticBodiesRoot;

class ZuCStaticBody3D : public ZuCBody3D {
public:
    // The parent is the static bodies root or, for a part of an assembly,
    // the body it belongs to.
    ZuCStaticBody3D(ZuCOrbaneDoc* pDoc, ZuCScene3D* pScene, ZuCVistrelAbstractObject* pParent,
                    const CString& strName, const CString& strModelFile, const WTm4 placement,
                    BOOL bListed);
    ~ZuCStaticBody3D() override;

    long LoadSettings(CString strSection, ZuCIniAccessObject* pSettingsFile) override;
    long SaveSettings(CString strSection, ZuCIniAccessObject* pSettingsFile) override;
    BOOL GetTransform(WTm4 m) override;
    void SetTransform(const WTm4 m) override;

    WTnode* GetTransformNode() const { return m_pTransformNode; }

private:
    ZuCStaticBodyNavigatorItem m_NavigatorItem{this};
    WTnode* m_pTransformNode = nullptr;
};

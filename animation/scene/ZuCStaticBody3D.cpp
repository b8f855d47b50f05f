/*
 * Builds a static body as a small branch of the toolkit's node tree and ties it to the navigator
 * tree and the settings file. The constructor hangs a named separator under the parent's node,
 * with the placement transform first and the model in a nested separator behind it. Reading or
 * setting the transform later touches that placement node alone. Loading and saving settings pass
 * one result variable through their steps and return it.
 */
#include "ZuCStaticBody3D.h"
// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

#include "ZuCBodies3DRoot.h"
#include "ZuCIniAccessObject.h"

ZuCStaticBody3D::ZuCStaticBody3D(ZuCOrbaneDoc* pDoc, ZuCScene3D* pScene,
                                 ZuCVistrelAbstractObject* pParent, const CString& strName,
                                 const CString& strModelFile, const WTm4 placement, BOOL bListed)
    : ZuCBody3D(pDoc, pParent, strName, strModelFile, placement, bListed) {
    m_pScene = pScene;
    SetNavigatorItem(&m_NavigatorItem);
    m_NavigatorItem.AddToTree();

    const CStringA strNodeName(strName);
    // Stays null when the parent is neither a bodies root nor a body; the separator is then
    // created without a parent.
    WTnode* parentNode = nullptr;
    if (auto* root = dynamic_cast<ZuCBodies3DRoot*>(pParent))
        parentNode = root->GetNode();
    else if (auto* body = dynamic_cast<ZuCBody3D*>(pParent))
        parentNode = body->GetNode();
    m_pNode = WTxformsepnode_new(parentNode);
    WTnode_setname(m_pNode, strNodeName);
    m_pTransformNode = WTxformnode_new(m_pNode);
    WTnode_setname(m_pTransformNode, strNodeName + "_Transform");
    WTnode_settransform(m_pTransformNode, placement);
    WTnode* model = WTxformsepnode_new(m_pNode);
    WTnode_setname(model, strNodeName + "_Sep_New");
    WTnode* turn = WTxformnode_new(model);
    // A model that cannot be loaded leaves the body empty: it keeps its
    // place in the tree and its settings, and shows nothing.
    WTnode_load(model, CStringA(strModelFile), 1.0f);
    ClearNodeData(model);
    WTnode_setdata(m_pNode, this);
    // A half turn, pi radians, about the second axis. It is kept apart from the placement, so
    // GetTransform returns the placement without it.
    WTnode_rotation(turn, 0.0f, 3.1415927f, 0.0f, 0);
}

ZuCStaticBody3D::~ZuCStaticBody3D() {
    m_NavigatorItem.RemoveFromTree();
    ZuCStaticBodyContextMenuItem::CloseDialog();
}

BOOL ZuCStaticBody3D::GetTransform(WTm4 m) {
    return WTnode_gettransform(m_pTransformNode, m);
}

void ZuCStaticBody3D::SetTransform(const WTm4 m) {
    WTnode_settransform(m_pTransformNode, m);
}

long ZuCStaticBody3D::LoadSettings(CString strSection, ZuCIniAccessObject* pFile) {
    long lResult = 0;
    CString strValue;
    ZuReadSettingsValue(pFile, strSection, _T("Name"), strValue, lResult);
    // A section that names another body leaves the render settings untouched and returns the
    // result of the name read. Case is ignored: "Table" matches "TABLE".
    if (strValue.CompareNoCase(m_strName) != 0)
        return lResult;
    LoadRenderSettings(strSection, pFile, lResult);
    return lResult;
}

long ZuCStaticBody3D::SaveSettings(CString strSection, ZuCIniAccessObject* pFile) {
    long lResult = 0;
    ZuWriteSettingsValue(pFile, strSection, _T("Name"), m_strName, lResult);
    SaveRenderSettings(strSection, pFile, lResult);
    return lResult;
}

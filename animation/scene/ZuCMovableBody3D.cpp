/*
 * Places a model node by multiplying two matrices: the center transform, which UpdateTransform
 * rebuilds from scale, rotation and translation, and the pose, which SetPose replaces with each
 * new record. Both paths end in ApplyTransform, which hands the product to SetTransform. A changed
 * center field therefore shows only after UpdateTransform has run. The settings methods store
 * these fields together with the node's last matrix, and loading puts that matrix on the node
 * last, over the computed product.
 */
#include "ZuCMovableBody3D.h"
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
#include "ZuCScene3D.h"
#include "ZuCSceneNavigatorItems.h"
#include "ZuCSimulationDataPointHelper.h"

#include "modelfiles.h"

#include <cfloat>
#include <cmath>

ZuCMovableBody3D::ZuCMovableBody3D(ZuCOrbaneDoc* pDoc, ZuCScene3D* pScene,
                                   ZuCMovableBodiesRoot* pParent, const CString& strName,
                                   const CString& strModelFile, const WTm4 initialMatrix,
                                   BOOL bListed)
    : ZuCBody3D(pDoc, pParent, strName, strModelFile, initialMatrix, bListed) {
    // The pose must be the identity before UpdateTransform below, because ApplyTransform
    // multiplies by it and no record has arrived yet.
    WTm4_init(m_Pose);
    m_pScene = pScene;
    WTnode* parentNode = pParent ? pParent->GetNode() : nullptr;
    m_pNode = WTnode_loadattach(parentNode, CStringA(strModelFile), 1.0f);
    // A model that cannot be loaded leaves an empty body that still follows
    // its data, so observers connected to it keep working.
    if (!m_pNode) {
        m_pNode = WTxformsepnode_new(parentNode);
        WTxformnode_new(m_pNode);
    }
    ClearNodeData(m_pNode);
    WTnode_setdata(m_pNode, this);
    // Needs m_pNode and m_Pose in place. Called from a constructor, the virtual call runs this
    // class's version even when a derived object is being built.
    UpdateTransform();
    SetNavigatorItem(&m_NavigatorItem);
    m_NavigatorItem.AddToTree();
}

ZuCMovableBody3D::~ZuCMovableBody3D() {
    // The navigator item is a member and dies with the body, so it leaves the tree while it still
    // exists.
    m_NavigatorItem.RemoveFromTree();
    ZuCMovableBodyContextMenuItem::CloseDialog();
}

// Turns the three center angles from degrees into half-angle sines and cosines, combines them into
// the quaternion (x, y, z, w) and expands that into the matrix r. The fixed quarter turn in a
// means zero angles do not give the identity: x = w = 0.7071 and y = z = 0, so row 1 of r becomes
// (0, 0, -1) and row 2 becomes (0, 1, 0), which exchanges the model's y and z axes with one sign
// change.
void ZuCMovableBody3D::UpdateTransform() {
    const float k = 0.017453292f;
    const float halfPi = 1.5707964f;
    const float a = m_fCenterRotation[0] * k - halfPi;
    const float b = -m_fCenterRotation[2] * k;
    const float c = -m_fCenterRotation[1] * k;
    const float ca = std::cos(-a / 2), sa = std::sin(-a / 2);
    const float cb = std::cos(-b / 2), sb = std::sin(-b / 2);
    const float cc = std::cos(-c / 2), sc = std::sin(-c / 2);
    const float x = cb * sa * cc - ca * sb * sc;
    const float y = cc * ca * sb + sc * cb * sa;
    const float z = sc * cb * ca - cc * sa * sb;
    const float w = cc * cb * ca + sc * sa * sb;
    WTm4 r;
    WTm4_init(r);
    r[0][0] = 1 - 2 * y * y - 2 * z * z;
    r[0][1] = 2 * x * y - 2 * z * w;
    r[0][2] = 2 * x * z + 2 * y * w;
    r[1][0] = 2 * x * y + 2 * z * w;
    r[1][1] = 1 - 2 * x * x - 2 * z * z;
    r[1][2] = 2 * y * z - 2 * x * w;
    r[2][0] = 2 * x * z - 2 * y * w;
    r[2][1] = 2 * y * z + 2 * x * w;
    r[2][2] = 1 - 2 * x * x - 2 * y * y;
    WTm4 s;
    WTm4_init(s);
    // The getters cut the percentage to a whole number: 150.9 scales by 1.5.
    s[0][0] = GetScaleX() * 0.01f;
    s[1][1] = GetScaleY() * 0.01f;
    s[2][2] = GetScaleZ() * 0.01f;
    // Scale comes first in the product, so it acts along the model's own axes, before the
    // rotation.
    WTm4_mult(s, r, m_CenterTransform);
    // Row 3 holds the translation. It is written after the product, so neither scale nor rotation
    // changes it.
    for (int i = 0; i < 3; ++i)
        m_CenterTransform[3][i] = m_fCenterTranslation[i];
    ApplyTransform();
}

void ZuCMovableBody3D::ApplyTransform() {
    WTm4 m;
    // The center correction stands on the left and so acts on the model before the pose does.
    WTm4_mult(m_CenterTransform, m_Pose, m);
    SetTransform(m);
}

// An empty channel name is replaced by one made from the index, such as Body_3 for index 3. The
// state is refreshed before the navigator item, which displays the body with it.
void ZuCMovableBody3D::SetSimulationDataIndex(long lIndex, const CString& strChannelName) {
    m_lSimulationDataIndex = lIndex;
    if (strChannelName.IsEmpty())
        m_strChannelName.Format(_T("Body_%ld"), lIndex);
    else
        m_strChannelName = strChannelName;
    UpdateSimulationDataState();
    m_NavigatorItem.UpdateItemState();
    SetModified();
}

// State 0 means no index is set (-1), 1 that an index is set but not found in the current data
// point, or that there is no data point, and 2 that it is found. With three bodies in the data
// point, index 2 gives state 2 and index 3 gives state 1.
void ZuCMovableBody3D::UpdateSimulationDataState() {
    if (m_lSimulationDataIndex == -1) {
        m_nSimulationDataState = 0;
        return;
    }
    m_nSimulationDataState = 1;
    if (ZuCOrbaneApp::GetCurrentDataPointName().IsEmpty())
        return;
    ZuCSimulationDataPointHelper helper;
    const long lBodies =
        helper.GetElements(ZuCOrbaneApp::GetCurrentDataPointBodies(), nullptr, _T("|"));
    if (m_lSimulationDataIndex >= 0 && m_lSimulationDataIndex < lBodies)
        m_nSimulationDataState = 2;
}

// Transposes the record, since toolkit matrices keep the translation in row 3: the x translation
// in m[0][3] lands in m_Pose[3][0].
void ZuCMovableBody3D::SetPose(const float (&m)[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_Pose[r][c] = m[c][r];
    ApplyTransform();
}

void ZuCMovableBody3D::GetPose(WTm4 m) const {
    WTm4_copy(m_Pose, m);
}

namespace {

bool ReadFloat(ZuCIniAccessObject* pFile, const CString& strSection, LPCTSTR pszKey, float& f,
               long& lResult) {
    return ZuReadSettingsFloat(pFile, strSection, pszKey, f, lResult);
}

// The scales are whole percents that the body hands out as an int: the
// largest float below 2^31 either way.
constexpr double kMaxScale = 2147483520.0;

} // namespace

long ZuCMovableBody3D::LoadSettings(CString strSection, ZuCIniAccessObject* pFile) {
    long lResult = 0;
    CString strValue;
    ZuReadSettingsValue(pFile, strSection, _T("Name"), strValue, lResult);
    // Only a section carrying this body's name, compared without case, is applied; another section
    // leaves the body unchanged.
    if (strValue.CompareNoCase(m_strName) != 0)
        return lResult;
    long lIndex = 0;
    if (ZuReadSettingsLong(pFile, strSection, _T("SimulationDataIndex"), lIndex, lResult))
        SetSimulationDataIndex(lIndex, CString());
    float f = 0;
    if (ReadFloat(pFile, strSection, _T("Transparency"), f, lResult))
        SetTransparency(f);
    static const LPCTSTR rotation[] = {_T("CenterRotationX"), _T("CenterRotationY"),
                                       _T("CenterRotationZ")};
    static const LPCTSTR translation[] = {_T("CenterTranslationX"), _T("CenterTranslationY"),
                                          _T("CenterTranslationZ")};
    // The fields are written directly, so the matrix is rebuilt just once, by UpdateTransform
    // below. A missing or unusable key keeps the current value.
    for (int i = 0; i < 3; ++i) {
        if (ReadFloat(pFile, strSection, rotation[i], f, lResult))
            m_fCenterRotation[i] = f;
        if (ReadFloat(pFile, strSection, translation[i], f, lResult))
            m_fCenterTranslation[i] = f;
    }
    float* scales[] = {&m_fScaleX, &m_fScaleY, &m_fScaleZ};
    static const LPCTSTR scaleKeys[] = {_T("ScaleX"), _T("ScaleY"), _T("ScaleZ")};
    // Unlike the angles and translations, a scale that is missing or unusable goes back to 100
    // percent rather than keeping its current value.
    for (int i = 0; i < 3; ++i) {
        double d = 0;
        *scales[i] =
            ZuReadSettingsNumber(pFile, strSection, scaleKeys[i], d, lResult, -kMaxScale, kMaxScale)
                ? static_cast<float>(d)
                : 100.0f;
    }
    UpdateTransform();
    if (ZuReadSettingsValue(pFile, strSection, _T("RenderMode"), strValue, lResult) && m_pScene)
        SetRenderMode(ZuCScene3D::RenderModeFromName(strValue));

    // Comes after UpdateTransform, which would otherwise overwrite the node's matrix. m_Pose is
    // not changed here, so the next pose or center change replaces the loaded matrix.
    if (ZuReadSettingsValue(pFile, strSection, _T("LastTransformationMatrix"), strValue, lResult)) {
        // Only a complete matrix is applied; anything else keeps the node as
        // the center correction left it.
        WTm4 m;
        int n = 0;
        bool bValid = true;
        CStringList parts;
        ZuCSplitString(strValue).Split(parts, ' ');
        for (POSITION pos = parts.GetHeadPosition(); pos;) {
            double v = 0;
            // Exactly 16 numbers are required, filled row by row: the seventh (n = 6) goes to
            // m[1][2]. A seventeenth makes the whole value invalid.
            if (n >= 16 || !ZuCheckSettingsNumber(pFile, strSection, _T("LastTransformationMatrix"),
                                                  parts.GetNext(pos), v, -FLT_MAX, FLT_MAX)) {
                bValid = false;
                break;
            }
            m[n / 4][n % 4] = static_cast<float>(v);
            ++n;
        }
        if (bValid && n == 16)
            SetTransform(m);
    }
    return lResult;
}

long ZuCMovableBody3D::SaveSettings(CString strSection, ZuCIniAccessObject* pFile) {
    long lResult = 0;
    CString strValue;
    ZuWriteSettingsValue(pFile, strSection, _T("Name"), m_strName, lResult);
    // Without an index the key is left out, so loading does not touch the index either.
    if (m_lSimulationDataIndex != -1) {
        strValue.Format(_T("%ld"), m_lSimulationDataIndex);
        ZuWriteSettingsValue(pFile, strSection, _T("SimulationDataIndex"), strValue, lResult);
    }
    SaveRenderSettings(strSection, pFile, lResult);
    static const LPCTSTR rotation[] = {_T("CenterRotationX"), _T("CenterRotationY"),
                                       _T("CenterRotationZ")};
    static const LPCTSTR translation[] = {_T("CenterTranslationX"), _T("CenterTranslationY"),
                                          _T("CenterTranslationZ")};
    for (int i = 0; i < 3; ++i) {
        strValue.Format(_T("%f"), static_cast<double>(m_fCenterRotation[i]));
        ZuWriteSettingsValue(pFile, strSection, rotation[i], strValue, lResult);
    }
    for (int i = 0; i < 3; ++i) {
        strValue.Format(_T("%f"), static_cast<double>(m_fCenterTranslation[i]));
        ZuWriteSettingsValue(pFile, strSection, translation[i], strValue, lResult);
    }
    // The float fields are saved, not the whole-number getters, so a fraction read from the
    // settings file is kept.
    const float scales[] = {m_fScaleX, m_fScaleY, m_fScaleZ};
    static const LPCTSTR scaleKeys[] = {_T("ScaleX"), _T("ScaleY"), _T("ScaleZ")};
    for (int i = 0; i < 3; ++i) {
        strValue.Format(_T("%f"), static_cast<double>(scales[i]));
        ZuWriteSettingsValue(pFile, strSection, scaleKeys[i], strValue, lResult);
    }
    WTm4 m;
    // When no transform can be read, the identity is saved, so the value still has its 16 numbers.
    if (!GetTransform(m))
        WTm4_init(m);
    strValue.Empty();
    for (int i = 0; i < 16; ++i) {
        CString strNumber;
        // The blank goes in front of every number but the first, matching the split at blanks in
        // LoadSettings.
        strNumber.Format(i ? _T(" %lf") : _T("%lf"), static_cast<double>(m[i / 4][i % 4]));
        strValue += strNumber;
    }
    ZuWriteSettingsValue(pFile, strSection, _T("LastTransformationMatrix"), strValue, lResult);
    return lResult;
}

/*
 * Owns the sun light, head light and optional fog node of a scene, and keeps them in step with the
 * values shown to the user and stored in the ATMOSPHERICS settings section. AttachLights has to
 * run before the light setters, because they write straight to the toolkit nodes. Most setters
 * then mark the document as modified through SetModified, while LoadSettings goes through the same
 * setters and clears that mark at the end. Light intensities live in the nodes only, whereas
 * angles, colours and fog values are also held in fields. DetachFromScene drops the nodes and the
 * document.
 */
#include "ZuCAtmospherics.h"
// The scene model's collaborators: the application object, the document,
// its views and the observer assignment dialog.
#include "ZuCBaseView3D.h"
#include "ZuCObserverReAssignment.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCSplitterEx.h"
#include "ZuCWTKUniverse.h"

#include "ZuCBody3D.h"
#include "ZuCIniAccessObject.h"

#include "mfc/resources.h"

#include <cfloat>
#include <cmath>

namespace {

const float kDegree = 0.017453292f;

// Returns false only when the key gives no usable text, and the caller then leaves the current
// value alone. Text that is present but unusable still returns true, with the default in f: "abc"
// for HeadLightIntensity sets the light to 0.6.
bool ReadNumber(ZuCIniAccessObject* pFile, const CString& strSection, LPCTSTR pszKey,
                float fDefault, float& f, long& lResult) {
    CString strValue;
    if (!ZuReadSettingsValue(pFile, strSection, pszKey, strValue, lResult))
        return false;
    double d = 0;
    // A number out of a float's range is reported and, like one that is no
    // number, gives the default.
    f = ZuCheckSettingsNumber(pFile, strSection, pszKey, strValue, d, -FLT_MAX, FLT_MAX)
            ? static_cast<float>(d)
            : fDefault;
    return true;
}

} // namespace

ZuCAtmospherics::ZuCAtmospherics(ZuCOrbaneDoc* pDoc) : m_pDocument(pDoc) {
    m_NavigatorItem.AddToTree();
}

ZuCAtmospherics::~ZuCAtmospherics() {
    // The dialog is closed first, while the lights it may refer to still exist. The navigator
    // items leave the tree here because they are members and are destroyed right after this body.
    ZuCAtmosphericsContextMenuItem::CloseDialog(this);
    DetachFromScene();
    m_NavigatorItem.GetLightsItem().RemoveFromTree();
    m_NavigatorItem.RemoveFromTree();
}

void ZuCAtmospherics::DetachFromScene() {
    if (m_pSunLight) {
        WTnode_remove(m_pSunLight);
        WTnode_delete(m_pSunLight);
    }
    if (m_pHeadLight) {
        WTnode_remove(m_pHeadLight);
        WTnode_delete(m_pHeadLight);
    }
    WTnode_delete(m_pFogNode);
    // Cleared pointers let the destructor call this again after an explicit detach without
    // deleting the lights twice.
    m_pSunLight = m_pHeadLight = m_pFogNode = nullptr;
    m_pLightGroup = nullptr;
    // From here on SetModified does nothing, so the document may go away before this object.
    m_pDocument = nullptr;
}

void ZuCAtmospherics::SetModified() {
    if (m_pDocument)
        m_pDocument->SetSceneModified(TRUE);
}

void ZuCAtmospherics::AttachLights(WTnode* pGroup) {
    m_pLightGroup = pGroup;
    // The node must exist before the two angle setters below, since each of them sends a new
    // direction to it. The first call still uses the old azimuth; the second leaves the final
    // direction.
    m_pSunLight = WTlightnode_newdirected(pGroup);
    CString strName;
    if (!KorvantLoadString(strName, 6230))
        strName = _T("__SYSTEM_LIGHT_DIRECTED__");
    WTnode_setname(m_pSunLight, CStringA(strName));
    SetSunLightElevation(70.0f);
    SetSunLightAzimuth(70.0f);
    WTlightnode_setintensity(m_pSunLight, 0.6f);
    m_pHeadLight = WTlightnode_newpoint(pGroup);
    WTlightnode_setintensity(m_pHeadLight, 0.6f);
}

// Moving the head light does not mark the scene as modified: it follows the camera and its
// position is not saved.
void ZuCAtmospherics::SetHeadLightPosition(const WTp3 p) {
    if (m_pHeadLight)
        WTlightnode_setposition(m_pHeadLight, p);
}

// Read from the node, as no field holds a copy, so the lights must be attached; SaveSettings
// depends on this too.
float ZuCAtmospherics::GetHeadLightIntensity() {
    return WTlightnode_getintensity(m_pHeadLight);
}

void ZuCAtmospherics::SetHeadLightIntensity(float f) {
    WTlightnode_setintensity(m_pHeadLight, f);
    SetModified();
}

float ZuCAtmospherics::GetSunLightIntensity() {
    return WTlightnode_getintensity(m_pSunLight);
}

void ZuCAtmospherics::SetSunLightIntensity(float f) {
    WTlightnode_setintensity(m_pSunLight, f);
    SetModified();
}

void ZuCAtmospherics::SetSunLightEnabled(BOOL bOn) {
    // The field is a BYTE, so a BOOL such as 256 stored directly would be cut to 0 and read as
    // off.
    m_bSunLightEnabled = bOn ? TRUE : FALSE;
    WTnode_enable(m_pSunLight, m_bSunLightEnabled);
    SetModified();
}

void ZuCAtmospherics::SetSunLightAzimuth(float f) {
    m_fSunAzimuth = f;
    UpdateSunDirection();
    SetModified();
}

void ZuCAtmospherics::SetSunLightElevation(float f) {
    m_fSunElevation = f;
    UpdateSunDirection();
    SetModified();
}

// Saved scenes were lit by exactly this formula (the quaternion built from
// the raw angle, not its half-angle form), so it stays as it is.
void ZuCAtmospherics::UpdateSunDirection() {
    // For an azimuth of 70, theta is about 1.222 and t2 about 1.493, which gives x = 0.198 and y =
    // -0.980. The pair (x, y) has length 1 for every azimuth, but it does not turn by the azimuth
    // itself: 90 gives (0.423, -0.906), not a quarter turn from the (-1, 0) of azimuth 0.
    const float theta = m_fSunAzimuth * kDegree;
    const float t2 = theta * theta;
    const WTp3 direction = {(t2 - 1) / (t2 + 1), -2 * theta / (t2 + 1),
                            std::sin(-m_fSunElevation * kDegree)};
    WTlightnode_setdirection(m_pSunLight, direction);
}

void ZuCAtmospherics::SetSunLightColor(int r, int g, int b) {
    m_SunColor[0] = r;
    m_SunColor[1] = g;
    m_SunColor[2] = b;
    // The colour comes as 0..255 integers and the kit takes 0..1: passed on
    // unchanged every colour but black would saturate to white.
    WTlightnode_setdiffuse(m_pSunLight, r / 255.0f, g / 255.0f, b / 255.0f);
}

void ZuCAtmospherics::GetSunLightColor(int& r, int& g, int& b) const {
    r = m_SunColor[0];
    g = m_SunColor[1];
    b = m_SunColor[2];
}

void ZuCAtmospherics::SetFogEnabled(BOOL bOn) {
    m_bFogEnabled = bOn ? TRUE : FALSE;
    // Switching off deletes the node rather than disabling it, so the other fog setters test the
    // pointer. Switching on twice keeps the existing node.
    if (!bOn) {
        WTnode_delete(m_pFogNode);
        m_pFogNode = nullptr;
    } else if (!m_pFogNode) {
        m_pFogNode = WTfognode_new(m_pLightGroup);
        WTnode_setname(m_pFogNode, "__SYSTEM_FOGNODE__");
        WTnode_insertchild(m_pLightGroup, m_pFogNode, 0);
        WTfognode_setrange(m_pFogNode, 150.0f);
        WTfognode_setmode(m_pFogNode, 1);
        WTfognode_setcolor(m_pFogNode, 0.9f, 0.9f, 0.9f, 0.5f);
        WTfognode_setlinearstart(m_pFogNode, 2.0f);
        WTuniverse_ready();
    }
    SetModified();
}

void ZuCAtmospherics::SetFogRange(float f) {
    m_fFogRange = f;
    if (m_pFogNode) {
        WTfognode_setrange(m_pFogNode, f);
        // Linear fog begins at a tenth of the range: a range of 200 starts at 20.
        WTfognode_setlinearstart(m_pFogNode, f * 0.1f);
    }
    SetModified();
}

void ZuCAtmospherics::SetFogMode(int nMode) {
    m_nFogMode = nMode;
    if (m_pFogNode)
        WTfognode_setmode(m_pFogNode, nMode);
    SetModified();
}

void ZuCAtmospherics::SetFogColor(int r, int g, int b, int a) {
    m_FogColor[0] = r;
    m_FogColor[1] = g;
    m_FogColor[2] = b;
    m_FogColor[3] = a;
    // The fog page gives 0..255 colours and an alpha of 0..100, the kit takes
    // 0..1: unchanged they would saturate the kit's colour.
    if (m_pFogNode)
        WTfognode_setcolor(m_pFogNode, r / 255.0f, g / 255.0f, b / 255.0f, a / 100.0f);
    SetModified();
}

void ZuCAtmospherics::GetFogColor(int& r, int& g, int& b, int& a) const {
    r = m_FogColor[0];
    g = m_FogColor[1];
    b = m_FogColor[2];
    a = m_FogColor[3];
}

long ZuCAtmospherics::LoadSettings(CString strSection, ZuCIniAccessObject* pFile) {
    long lResult = 0;
    if (strSection.CompareNoCase(_T("ATMOSPHERICS")) != 0)
        return lResult;
    float f = 0;
    if (ReadNumber(pFile, strSection, _T("HeadLightIntensity"), 0.6f, f, lResult))
        SetHeadLightIntensity(f);
    if (ReadNumber(pFile, strSection, _T("SunLightIntensity"), 0.6f, f, lResult))
        SetSunLightIntensity(f);
    if (ReadNumber(pFile, strSection, _T("SunLightAzimuth"), 70.0f, f, lResult))
        SetSunLightAzimuth(f);
    if (ReadNumber(pFile, strSection, _T("SunLightElevation"), 70.0f, f, lResult))
        SetSunLightElevation(f);
    CString strValue;
    // The two switches treat unknown words differently: the sun goes off only for FALSE, the fog
    // comes on only for TRUE. Any other word thus gives the state a new object starts with, sun on
    // and fog off.
    if (ZuReadSettingsValue(pFile, strSection, _T("SunLightEnabled"), strValue, lResult))
        SetSunLightEnabled(strValue.CompareNoCase(_T("FALSE")) != 0);
    if (ZuReadSettingsValue(pFile, strSection, _T("FogEnabled"), strValue, lResult))
        SetFogEnabled(strValue.CompareNoCase(_T("TRUE")) == 0);
    // The setters above marked the document as modified, but values just read from the file are no
    // user change.
    if (m_pDocument)
        m_pDocument->SetSceneModified(FALSE);
    return lResult;
}

long ZuCAtmospherics::SaveSettings(CString strSection, ZuCIniAccessObject* pFile) {
    long lResult = 0;
    if (strSection.CompareNoCase(_T("ATMOSPHERICS")) != 0)
        return lResult;
    CString strValue;
    // The order must match the keys array below, as the loop pairs them by index.
    const float values[] = {GetHeadLightIntensity(), GetSunLightIntensity(), m_fSunAzimuth,
                            m_fSunElevation};
    static const LPCTSTR keys[] = {_T("HeadLightIntensity"), _T("SunLightIntensity"),
                                   _T("SunLightAzimuth"), _T("SunLightElevation")};
    for (int i = 0; i < 4; ++i) {
        strValue.Format(_T("%f"), static_cast<double>(values[i]));
        ZuWriteSettingsValue(pFile, strSection, keys[i], strValue, lResult);
    }
    ZuWriteSettingsValue(pFile, strSection, _T("SunLightEnabled"),
                         m_bSunLightEnabled ? _T("TRUE") : _T("FALSE"), lResult);
    ZuWriteSettingsValue(pFile, strSection, _T("FogEnabled"),
                         m_bFogEnabled ? _T("TRUE") : _T("FALSE"), lResult);
    return lResult;
}

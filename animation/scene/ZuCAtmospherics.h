// Lighting and fog of a scene: a head light that follows the active view's
// camera, a sun light set by azimuth and elevation, and an optional fog node.
// Colours are 0..255 integers at this interface (fog alpha 0..100) and reach
// the toolkit scaled to its 0..1 range.
#pragma once

#include "ZuCSceneNavigatorItems.h"

#include "mfc/afx.h"
#include "mfc/winapp.h"
#include "wt.h"

class ZuCIniAccessObject;
class ZuCOrbaneDoc;

class ZuCAtmospherics : public CCmdTarget {
public:
    explicit ZuCAtmospherics(ZuCOrbaneDoc* pDoc);
    ~ZuCAtmospherics() override;

    virtual long LoadSettings(CString strSection, ZuCIniAccessObject* pSettingsFile); // 22
    virtual long SaveSettings(CString strSection, ZuCIniAccessObject* pSettingsFile); // 23

    void AttachLights(WTnode* pGroup);
    void SetHeadLightPosition(const WTp3 p);
    float GetHeadLightIntensity();
    void SetHeadLightIntensity(float f);
    float GetSunLightIntensity();
    void SetSunLightIntensity(float f);
    BOOL IsSunLightEnabled() const { return m_bSunLightEnabled; }
    void SetSunLightEnabled(BOOL bOn);
    float GetSunLightAzimuth() const { return m_fSunAzimuth; }
    void SetSunLightAzimuth(float f);
    float GetSunLightElevation() const { return m_fSunElevation; }
    void SetSunLightElevation(float f);
    void SetSunLightColor(int r, int g, int b);
    void GetSunLightColor(int& r, int& g, int& b) const;
    BOOL IsFogEnabled() const { return m_bFogEnabled; }
    void SetFogEnabled(BOOL bOn);
    void SetFogRange(float f);
    float GetFogRange() const { return m_fFogRange; }
    void SetFogMode(int nMode);
    int GetFogMode() const { return m_nFogMode; }
    void SetFogColor(int r, int g, int b, int a);
    void GetFogColor(int& r, int& g, int& b, int& a) const;

    // Deletes the lights and the fog and forgets the document, for a scene
    // that lets go of the atmospherics while a client may still hold them.
    void DetachFromScene();

    WTnode* GetHeadLight() const { return m_pHeadLight; }
    WTnode* GetSunLight() const { return m_pSunLight; }
    WTnode* GetFogNode() const { return m_pFogNode; }

private:
    void SetModified();
    void UpdateSunDirection();

    ZuCOrbaneDoc* m_pDocument;
    WTnode* m_pHeadLight = nullptr;
    WTnode* m_pSunLight = nullptr;
    float m_fSunElevation = 0;
    float m_fSunAzimuth = 0;
    BYTE m_bFogEnabled = FALSE;
    BYTE m_bSunLightEnabled = TRUE;
    float m_fFogRange = 0;
    // A new fog node's own settings, in this interface's units.
    int m_nFogMode = 1;
    WTnode* m_pLightGroup = nullptr;
    WTnode* m_pFogNode = nullptr;
    ZuCAtmosphericsNavigatorItem m_NavigatorItem{this};
    int m_FogColor[4] = {230, 230, 230, 50};
    int m_SunColor[3] = {255, 255, 255};
};

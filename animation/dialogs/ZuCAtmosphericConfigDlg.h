// The modeless "Atmospherics Properties" dialog: the head light, the sun
// light (intensity, elevation, azimuth, colour) and the fog of a scene's
// atmospherics, on four tab pages (Presets, Light, Fog/Visibility,
// Background). Every change goes to the atmospherics at once; Cancel returns
// to the snapshot taken at opening or at the last Apply.
#pragma once

#include "ZuCAbstractPageManager.h"

#include "ZuCColorWell.h"
#include "ZuCDoubleEdit.h"

class ZuCAtmospherics;
class ZuCAtmosphericConfigDlg;

class ZuCAtmosphericsPropertiesDataObject : public ZuCAbstractPageDataObject {
public:
    void ReadFromObject(CObject* pObject) override;
    void WriteToObject(CObject* pObject) override;

    bool m_bSunLightEnabled = false;
    bool m_bFogEnabled = false;
    float m_fHeadLightIntensity = 0;
    float m_fSunLightIntensity = 0;
    float m_fSunElevation = 0;
    float m_fSunAzimuth = 0;
    int m_nSunRed = 0, m_nSunGreen = 0, m_nSunBlue = 0;
    int m_nFogRange = 0;
    int m_nFogRed = 0, m_nFogGreen = 0, m_nFogBlue = 0, m_nFogAlpha = 0;
    int m_nFogMode = 0;
};

// A page of the dialog: reaches the atmospherics through its dialog.
class ZuCAtmosphericsPage : public ZuCAbstractPage {
public:
    ZuCAtmosphericsPage(UINT nIDTemplate, ZuCAtmosphericConfigDlg* pDialog);
    void CancelPage() override {}
    void ApplyPage() override {}

protected:
    ZuCAtmospherics* Atmospherics() const;
    ZuCAtmosphericConfigDlg* m_pDialog;
    BOOL m_bInitialising = FALSE;
};

class ZuCAtmosphericsLightPage : public ZuCAtmosphericsPage {
public:
    explicit ZuCAtmosphericsLightPage(ZuCAtmosphericConfigDlg* pDialog);
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    // Shows the object's values again (after a preset).
    void Refresh();
    int GetLastHeadLightPosition() const { return m_nLastHeadLightPosition; }

    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    LRESULT OnColorSelected(WPARAM wParam, LPARAM lParam);
    void OnElevationChange();
    void OnAzimuthChange();

private:
    CSliderCtrl m_HeadLight; // 6577
    CSliderCtrl m_SunLight;  // 6578
    ZuCDoubleEdit m_Elevation;
    ZuCDoubleEdit m_Azimuth;
    ZuCColorWell m_SunColor;
    int m_nLastHeadLightPosition = 0;
    int m_nRed = 255, m_nGreen = 255, m_nBlue = 255;
    DECLARE_MESSAGE_MAP()
};

class ZuCAtmosphericsFogPage : public ZuCAtmosphericsPage {
public:
    explicit ZuCAtmosphericsFogPage(ZuCAtmosphericConfigDlg* pDialog);
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    void Refresh();

    void OnFogClicked();
    void OnRangeChange();
    void OnDensityChange();
    LRESULT OnColorSelected(WPARAM wParam, LPARAM lParam);

private:
    void EnableFogControls(BOOL bOn);
    CButton m_Fog;
    ZuCDoubleEdit m_Range;
    ZuCColorWell m_Color;
    CComboBox m_Density;
    CString m_strLinear, m_strExponential, m_strExponentialSquared;
    DECLARE_MESSAGE_MAP()
};

class ZuCAtmosphericsBackgroundPage : public ZuCAtmosphericsPage {
public:
    explicit ZuCAtmosphericsBackgroundPage(ZuCAtmosphericConfigDlg* pDialog);
};

class ZuCAtmosphericsPresetsPage : public ZuCAtmosphericsPage {
public:
    explicit ZuCAtmosphericsPresetsPage(ZuCAtmosphericConfigDlg* pDialog);
    void OnSunny();
    void OnCloudy();
    void OnFoggy();
    void OnSunset();
    void OnNight();

private:
    void RefreshPages();
    DECLARE_MESSAGE_MAP()
};

class ZuCAtmosphericConfigDlg : public ZuCAbstractTabPageManager {
public:
    explicit ZuCAtmosphericConfigDlg(CWnd* pParent = nullptr);
    ~ZuCAtmosphericConfigDlg() override;

    // SetObject, then the modeless window from template 6541, shown.
    BOOL Open(ZuCAtmospherics* pAtmospherics, CWnd* pParent = nullptr);
    ZuCAtmospherics* GetAtmospherics();

    void RestoreObject() override;
    void StoreObject() override;
    void OnPageShown(int, BOOL) override {}
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;

    ZuCAtmosphericsFogPage* GetFogPage() const { return m_pFogPage; }
    ZuCAtmosphericsLightPage* GetLightPage() const { return m_pLightPage; }
    ZuCAtmosphericsBackgroundPage* GetBackgroundPage() const { return m_pBackgroundPage; }

private:
    ZuCAtmosphericsFogPage* m_pFogPage = nullptr;
    ZuCAtmosphericsLightPage* m_pLightPage = nullptr;
    ZuCAtmosphericsBackgroundPage* m_pBackgroundPage = nullptr;
};

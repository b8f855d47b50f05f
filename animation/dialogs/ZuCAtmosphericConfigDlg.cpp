/*
 * Edits a scene's head light, sun light and fog through a modeless tabbed dialog. The handlers of
 * the Light and Fog pages write straight into the ZuCAtmospherics object that the dialog holds,
 * while a separate data object keeps the snapshot that can be written back. The Presets page sets
 * several values at once and then has the other two pages read the object again. A flag shared by
 * the set-up code, Refresh and the handlers keeps values put into the controls by code from being
 * taken as edits. The page pointers hold from OnInitDialog until OnDestroy.
 */
#include "ZuCAtmosphericConfigDlg.h"

#include "ZuCAtmospherics.h"

#include "mfc/resources.h"

namespace {

constexpr int kTabControl = 6554;
constexpr int kApplyButton = 6412;
constexpr int kPageArea = 6555;
constexpr UINT kTemplate = 6541;

constexpr int kPresetsPage = 6544;
constexpr int kLightPage = 6543;
constexpr int kFogPage = 6542;
constexpr int kBackgroundPage = 6545;

// COLORREF has red in its low byte, so 0x0000FF is pure red and 0xFF0000 pure blue. The six
// entries fill the well's three columns by two rows, and the callers pass that count by hand.
const COLORREF kSunColors[] = {0x0000FF, 0x000000, 0xFFFFFF, 0xFF0000, 0xFFFF97, 0x80FFFF};
const COLORREF kFogColors[] = {0x0000FF, 0x000000, 0xFFFFFF, 0x0000FF, 0xFF00FF, 0x00FFFF};

// The three helpers undo RGB(): 0x80FFFF splits into red 255, green 255 and blue 128.
int Red(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
int Green(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
int Blue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// Every numeric field of the pages is set up alike.
void SetUpField(ZuCDoubleEdit& field, CWnd* page, double min, double max, LPCTSTR format,
                double step) {
    // The field is tied to its page here; the page's OnDestroy switches this off again for each
    // field it set up.
    field.EnableErrorHandling(page, TRUE);
    field.SetRange(min, max);
    field.SetFormat(format);
    field.SetDelta(step);
    field.SetAutoDelta(FALSE);
    field.SetSpinAcceleration(TRUE);
}

void SetUpWell(ZuCColorWell& well, const COLORREF* colors, int count) {
    well.SetColumns(3);
    well.SetRows(2);
    well.EnableMoreColorsButton(FALSE);
    well.SetColors(colors, count);
}

CString LoadText(UINT id) {
    CString text;
    KorvantLoadString(text, id);
    return text;
}

} // namespace

// ---- data object ----------------------------------------------------------------

void ZuCAtmosphericsPropertiesDataObject::ReadFromObject(CObject* pObject) {
    // The cast does no type check, so the caller must pass a ZuCAtmospherics. A null pointer stays
    // null and leaves the snapshot as it was.
    auto* a = static_cast<ZuCAtmospherics*>(pObject);
    if (!a)
        return;
    m_bSunLightEnabled = a->IsSunLightEnabled() != FALSE;
    m_bFogEnabled = a->IsFogEnabled() != FALSE;
    m_fHeadLightIntensity = a->GetHeadLightIntensity();
    m_fSunLightIntensity = a->GetSunLightIntensity();
    m_fSunElevation = a->GetSunLightElevation();
    m_fSunAzimuth = a->GetSunLightAzimuth();
    a->GetSunLightColor(m_nSunRed, m_nSunGreen, m_nSunBlue);
    // The snapshot holds the range in whole units: 120.7 is kept as 120, and WriteToObject gives
    // 120 back.
    m_nFogRange = static_cast<int>(a->GetFogRange());
    a->GetFogColor(m_nFogRed, m_nFogGreen, m_nFogBlue, m_nFogAlpha);
    m_nFogMode = a->GetFogMode();
}

void ZuCAtmosphericsPropertiesDataObject::WriteToObject(CObject* pObject) {
    auto* a = static_cast<ZuCAtmospherics*>(pObject);
    if (!a)
        return;
    a->SetFogEnabled(m_bFogEnabled);
    a->SetSunLightEnabled(m_bSunLightEnabled);
    a->SetHeadLightIntensity(m_fHeadLightIntensity);
    a->SetSunLightIntensity(m_fSunLightIntensity);
    a->SetSunLightElevation(m_fSunElevation);
    a->SetSunLightAzimuth(m_fSunAzimuth);
    a->SetSunLightColor(m_nSunRed, m_nSunGreen, m_nSunBlue);
    a->SetFogRange(static_cast<float>(m_nFogRange));
    a->SetFogEnabled(m_bFogEnabled);
    a->SetFogColor(m_nFogRed, m_nFogGreen, m_nFogBlue, m_nFogAlpha);
    a->SetFogMode(m_nFogMode);
}

// ---- pages ----------------------------------------------------------------------

ZuCAtmosphericsPage::ZuCAtmosphericsPage(UINT nIDTemplate, ZuCAtmosphericConfigDlg* pDialog)
    : ZuCAbstractPage(nIDTemplate, pDialog), m_pDialog(pDialog) {}

// Asks the dialog on every call instead of keeping a copy. Without a dialog or an object the
// answer is null, so each caller tests it.
ZuCAtmospherics* ZuCAtmosphericsPage::Atmospherics() const {
    return m_pDialog ? m_pDialog->GetAtmospherics() : nullptr;
}

BEGIN_MESSAGE_MAP(ZuCAtmosphericsLightPage, ZuCAtmosphericsPage)
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_MESSAGE(ZuWM_COLORWELL_SELECTED, OnColorSelected)
ON_EN_CHANGE(6533, OnElevationChange)
ON_EN_CHANGE(6535, OnAzimuthChange)
END_MESSAGE_MAP()

ZuCAtmosphericsLightPage::ZuCAtmosphericsLightPage(ZuCAtmosphericConfigDlg* pDialog)
    : ZuCAtmosphericsPage(kLightPage, pDialog) {}

BOOL ZuCAtmosphericsLightPage::OnInitDialog() {
    // The flag goes up before the controls are set up, because a change of an edit field's text
    // raises EN_CHANGE, and the handlers would write start values into the object.
    m_bInitialising = TRUE;
    ZuCAtmosphericsPage::OnInitDialog();
    m_HeadLight.SubclassDlgItem(6577, this);
    m_SunLight.SubclassDlgItem(6578, this);
    m_Elevation.SubclassDlgItem(6533, this);
    m_Azimuth.SubclassDlgItem(6535, this);
    m_SunColor.SubclassDlgItem(6579, this);
    if (ZuCAtmospherics* a = Atmospherics())
        a->SetSunLightEnabled(TRUE);
    // Both sliders count in hundredths of full light: 0 to 100 stands for an intensity of 0 to 1.
    for (CSliderCtrl* bar : {&m_HeadLight, &m_SunLight}) {
        bar->SetRange(0, 100);
        bar->SetTicFreq(10);
    }
    // The ranges take in what the presets write: elevations of 0 and 90, azimuths of -9 and 90.
    SetUpField(m_Elevation, this, 0, 90, "%.0f", 1);
    SetUpField(m_Azimuth, this, -360, 360, "%.0f", 1);
    SetUpWell(m_SunColor, kSunColors, 6);
    Refresh();
    m_bInitialising = FALSE;
    return TRUE;
}

void ZuCAtmosphericsLightPage::OnDestroy() {
    // Done before the base class handles the message, while the page and its fields still have
    // their windows.
    m_Elevation.EnableErrorHandling(this, FALSE);
    m_Azimuth.EnableErrorHandling(this, FALSE);
    ZuCAtmosphericsPage::OnDestroy();
}

void ZuCAtmosphericsLightPage::Refresh() {
    ZuCAtmospherics* a = Atmospherics();
    if (!a)
        return;
    // The old value is put back at the end rather than FALSE, because OnInitDialog calls this with
    // the flag already up and lowers it itself.
    const BOOL initialising = m_bInitialising;
    m_bInitialising = TRUE; // setting the fields is no edit of the user's
    m_Elevation.SetValue(a->GetSunLightElevation());
    m_Azimuth.SetValue(a->GetSunLightAzimuth());
    // Stored intensities above 1 show the trackbar at its end.
    m_HeadLight.SetPos(static_cast<int>(a->GetHeadLightIntensity() * 100.0f + 0.5f));
    // Adding 0.5 before the cast rounds to the nearest step: 0.456 gives 45.6, then 46.1, then 46.
    m_SunLight.SetPos(static_cast<int>(a->GetSunLightIntensity() * 100.0f + 0.5f));
    // Read back from the control, not computed, so it stays within the slider's range: an
    // intensity of 1.5 asks for 150 but is remembered as 100.
    m_nLastHeadLightPosition = m_HeadLight.GetPos();
    a->GetSunLightColor(m_nRed, m_nGreen, m_nBlue);
    m_SunColor.SetColor(RGB(m_nRed, m_nGreen, m_nBlue));
    m_bInitialising = initialising;
}

void ZuCAtmosphericsLightPage::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    // Only dragging the thumb changes a light; clicks and keys move it alone.
    ZuCAtmospherics* a = Atmospherics();
    if (m_bInitialising || nSBCode != TB_THUMBTRACK || !a || !pScrollBar)
        return;
    // The position of the thumb becomes a fraction of full light, so 75 gives 0.75. Refresh does
    // the reverse.
    const float intensity = static_cast<float>(static_cast<int>(nPos)) * 0.01f;
    // Both sliders send their scrolling to this one handler, so the window handle tells which of
    // them moved.
    if (pScrollBar->m_hWnd == m_HeadLight.m_hWnd) {
        a->SetHeadLightIntensity(intensity);
        m_nLastHeadLightPosition = static_cast<int>(nPos);
    } else if (pScrollBar->m_hWnd == m_SunLight.m_hWnd) {
        a->SetSunLightIntensity(intensity);
    }
}

// Receives the colour well's message with the control id in wParam and the chosen colour in
// lParam. Other ids are ignored.
LRESULT ZuCAtmosphericsLightPage::OnColorSelected(WPARAM wParam, LPARAM lParam) {
    ZuCAtmospherics* a = Atmospherics();
    if (m_bInitialising || wParam != 6579 || !a)
        return 0;
    const auto color = static_cast<COLORREF>(lParam);
    m_nRed = Red(color);
    m_nGreen = Green(color);
    m_nBlue = Blue(color);
    a->SetSunLightColor(m_nRed, m_nGreen, m_nBlue);
    return 0;
}

// EN_CHANGE comes with each change of the text, not at the end of the entry: typing 45 runs this
// after the 4 and again after the 5.
void ZuCAtmosphericsLightPage::OnElevationChange() {
    if (ZuCAtmospherics* a = Atmospherics(); a && !m_bInitialising)
        a->SetSunLightElevation(static_cast<float>(m_Elevation.GetValue()));
}

void ZuCAtmosphericsLightPage::OnAzimuthChange() {
    if (ZuCAtmospherics* a = Atmospherics(); a && !m_bInitialising)
        a->SetSunLightAzimuth(static_cast<float>(m_Azimuth.GetValue()));
}

BEGIN_MESSAGE_MAP(ZuCAtmosphericsFogPage, ZuCAtmosphericsPage)
ON_WM_DESTROY()
ON_BN_CLICKED(6583, OnFogClicked)
ON_EN_CHANGE(6582, OnRangeChange)
ON_CBN_SELCHANGE(6576, OnDensityChange)
ON_MESSAGE(ZuWM_COLORWELL_SELECTED, OnColorSelected)
END_MESSAGE_MAP()

ZuCAtmosphericsFogPage::ZuCAtmosphericsFogPage(ZuCAtmosphericConfigDlg* pDialog)
    : ZuCAtmosphericsPage(kFogPage, pDialog) {}

BOOL ZuCAtmosphericsFogPage::OnInitDialog() {
    m_bInitialising = TRUE;
    ZuCAtmosphericsPage::OnInitDialog();
    m_Fog.SubclassDlgItem(6583, this);
    m_Range.SubclassDlgItem(6582, this);
    m_Color.SubclassDlgItem(6575, this);
    m_Density.SubclassDlgItem(6576, this);
    SetUpField(m_Range, this, 1, 500, "%.0f", 1);
    SetUpWell(m_Color, kFogColors, 6);
    // The three names are kept as members because Refresh and OnDensityChange compare them with
    // the list's text; they must be loaded before the list is filled.
    m_strLinear = LoadText(38758);
    m_strExponential = LoadText(38756);
    m_strExponentialSquared = LoadText(38757);
    m_Density.ResetContent();
    m_Density.AddString(m_strLinear);
    m_Density.AddString(m_strExponential);
    m_Density.AddString(m_strExponentialSquared);
    Refresh();
    m_bInitialising = FALSE;
    return TRUE;
}

void ZuCAtmosphericsFogPage::OnDestroy() {
    m_Range.EnableErrorHandling(this, FALSE);
    ZuCAtmosphericsPage::OnDestroy();
}

// Only colour and density follow the check box. The range field stays usable, and OnRangeChange
// writes the range with the fog off as well.
void ZuCAtmosphericsFogPage::EnableFogControls(BOOL bOn) {
    m_Color.EnableWindow(bOn);
    m_Density.EnableWindow(bOn);
}

void ZuCAtmosphericsFogPage::Refresh() {
    ZuCAtmospherics* a = Atmospherics();
    if (!a)
        return;
    const BOOL initialising = m_bInitialising;
    m_bInitialising = TRUE;
    const BOOL on = a->IsFogEnabled();
    m_Fog.SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
    EnableFogControls(on);
    // The field shows whole units, so 120.7 appears as 120. The object keeps its 120.7, since the
    // raised flag stops OnRangeChange from writing the shown value back.
    m_Range.SetValue(static_cast<int>(a->GetFogRange()));
    int r = 0, g = 0, b = 0, alpha = 0;
    a->GetFogColor(r, g, b, alpha);
    m_Color.SetColor(RGB(r, g, b));
    // Indexed by fog mode: 0 linear, 1 exponential, 2 exponential squared. OnDensityChange has to
    // use the same numbers.
    const CString* names[] = {&m_strLinear, &m_strExponential, &m_strExponentialSquared};
    const int mode = a->GetFogMode();
    // The entry is looked up by its text, so its place in the list need not match the mode number.
    // A mode outside 0 to 2, or a name not found, gives -1 and clears the selection.
    m_Density.SetCurSel(mode >= 0 && mode < 3 ? m_Density.FindStringExact(-1, *names[mode]) : -1);
    m_bInitialising = initialising;
}

void ZuCAtmosphericsFogPage::OnFogClicked() {
    ZuCAtmospherics* a = Atmospherics();
    if (m_bInitialising || !a)
        return;
    const BOOL on = m_Fog.GetCheck() == BST_CHECKED;
    a->SetFogEnabled(on);
    EnableFogControls(on);
}

void ZuCAtmosphericsFogPage::OnRangeChange() {
    if (ZuCAtmospherics* a = Atmospherics(); a && !m_bInitialising)
        a->SetFogRange(static_cast<float>(m_Range.GetValue()));
}

LRESULT ZuCAtmosphericsFogPage::OnColorSelected(WPARAM wParam, LPARAM lParam) {
    ZuCAtmospherics* a = Atmospherics();
    // A colour picked while the fog box is unchecked is dropped, in the same way as a density
    // change.
    if (m_bInitialising || wParam != 6575 || !a || m_Fog.GetCheck() != BST_CHECKED)
        return 0;
    const auto color = static_cast<COLORREF>(lParam);
    // The well supplies no alpha, so each pick writes 100 for it, as the Foggy and Night presets
    // do.
    a->SetFogColor(Red(color), Green(color), Blue(color), 100);
    return 0;
}

void ZuCAtmosphericsFogPage::OnDensityChange() {
    ZuCAtmospherics* a = Atmospherics();
    if (m_bInitialising || !a || m_Fog.GetCheck() != BST_CHECKED)
        return;
    // GetCurSel answers a negative number when no entry is selected, and GetLBText needs a valid
    // one.
    const int selection = m_Density.GetCurSel();
    if (selection < 0)
        return;
    // The mode follows from the text, not from the position in the list. A text that matches none
    // of the three names leaves the mode unchanged.
    CString text;
    m_Density.GetLBText(selection, text);
    if (text == m_strLinear)
        a->SetFogMode(0);
    else if (text == m_strExponential)
        a->SetFogMode(1);
    else if (text == m_strExponentialSquared)
        a->SetFogMode(2);
}

// Has no handlers of its own; the page shows its template and changes nothing in the atmospherics.
ZuCAtmosphericsBackgroundPage::ZuCAtmosphericsBackgroundPage(ZuCAtmosphericConfigDlg* pDialog)
    : ZuCAtmosphericsPage(kBackgroundPage, pDialog) {}

BEGIN_MESSAGE_MAP(ZuCAtmosphericsPresetsPage, ZuCAtmosphericsPage)
ON_BN_CLICKED(6570, OnSunny)
ON_BN_CLICKED(6571, OnCloudy)
ON_BN_CLICKED(6572, OnFoggy)
ON_BN_CLICKED(6573, OnSunset)
ON_BN_CLICKED(6581, OnNight)
END_MESSAGE_MAP()

ZuCAtmosphericsPresetsPage::ZuCAtmosphericsPresetsPage(ZuCAtmosphericConfigDlg* pDialog)
    : ZuCAtmosphericsPage(kPresetsPage, pDialog) {}

// The presets write to the object alone, so without this call the Light and Fog controls would go
// on showing the old values. Either page may be null if it could not be added.
void ZuCAtmosphericsPresetsPage::RefreshPages() {
    if (!m_pDialog)
        return;
    if (ZuCAtmosphericsLightPage* light = m_pDialog->GetLightPage())
        light->Refresh();
    if (ZuCAtmosphericsFogPage* fog = m_pDialog->GetFogPage())
        fog->Refresh();
}

void ZuCAtmosphericsPresetsPage::OnSunny() {
    ZuCAtmospherics* a = Atmospherics();
    if (!a)
        return;
    // The fog is switched off in both cases: before the light changes if the sun light is
    // disabled, after them if it is enabled. The azimuth stays as it was.
    const BOOL sun = a->IsSunLightEnabled();
    if (!sun)
        a->SetFogEnabled(FALSE);
    a->SetHeadLightIntensity(1.0f);
    a->SetSunLightIntensity(1.0f);
    a->SetSunLightColor(255, 255, 255);
    a->SetSunLightElevation(90);
    if (sun)
        a->SetFogEnabled(FALSE);
    RefreshPages();
}

void ZuCAtmosphericsPresetsPage::OnCloudy() {
    // Offered, but changes nothing.
}

void ZuCAtmosphericsPresetsPage::OnFoggy() {
    ZuCAtmospherics* a = Atmospherics();
    if (!a)
        return;
    a->SetFogEnabled(TRUE);
    a->SetFogColor(255, 255, 255, 100);
    // The range lies within the Fog page's 1 to 500, and mode 0 is that page's linear entry, so
    // its controls can show the preset exactly.
    a->SetFogRange(200);
    a->SetFogMode(0);
    // Intensities are fractions of full light, as the Light page sets them.
    a->SetHeadLightIntensity(0.9f);
    a->SetSunLightColor(255, 255, 255);
    a->SetSunLightAzimuth(90);
    a->SetSunLightElevation(90);
    a->SetSunLightIntensity(0.9f);
    RefreshPages();
}

void ZuCAtmosphericsPresetsPage::OnSunset() {
    ZuCAtmospherics* a = Atmospherics();
    if (!a)
        return;
    // Fog colour, range and mode are not touched, so they come back as they were when the fog is
    // switched on again.
    a->SetSunLightColor(255, 0, 0);
    a->SetSunLightIntensity(1.0f); // full light, as the Light page's scale has it
    a->SetSunLightAzimuth(-9);
    a->SetSunLightElevation(0);
    a->SetHeadLightIntensity(0);
    a->SetFogEnabled(FALSE);
    RefreshPages();
}

void ZuCAtmosphericsPresetsPage::OnNight() {
    ZuCAtmospherics* a = Atmospherics();
    if (!a)
        return;
    a->SetHeadLightIntensity(0);
    a->SetSunLightIntensity(0);
    // Black as well as zero intensity: raising the intensity slider afterwards does not bring back
    // the former colour. Sunny and Foggy set white again.
    a->SetSunLightColor(0, 0, 0);
    a->SetSunLightElevation(0);
    // Range and mode are not set here, so the black fog takes those last in use.
    a->SetFogEnabled(TRUE);
    a->SetFogColor(0, 0, 0, 100);
    RefreshPages();
}

// ---- dialog ---------------------------------------------------------------------

ZuCAtmosphericConfigDlg::ZuCAtmosphericConfigDlg(CWnd* pParent)
    : ZuCAbstractTabPageManager(kTabControl, IDCANCEL, kApplyButton, kPageArea, kTemplate,
                                pParent) {
    // Owned by this class: made here and deleted in the destructor, so one snapshot object serves
    // every opening of the dialog.
    m_pDataObject = new ZuCAtmosphericsPropertiesDataObject;
}

ZuCAtmosphericConfigDlg::~ZuCAtmosphericConfigDlg() {
    // The window has to go while the object is still of this class; from a base destructor the
    // OnDestroy override below would no longer be called. The snapshot is deleted after it, so it
    // is still there during the teardown.
    if (IsWindow(m_hWnd))
        DestroyWindow(); // the manager deletes the pages with the window
    delete m_pDataObject;
    m_pDataObject = nullptr;
}

// The cast is unchecked and relies on the object having been set through Open, which accepts
// nothing but a ZuCAtmospherics.
ZuCAtmospherics* ZuCAtmosphericConfigDlg::GetAtmospherics() {
    return static_cast<ZuCAtmospherics*>(GetObject());
}

BOOL ZuCAtmosphericConfigDlg::Open(ZuCAtmospherics* pAtmospherics, CWnd* pParent) {
    if (!pAtmospherics || IsWindow(m_hWnd))
        return FALSE;
    // Must come before Create, which runs OnInitDialog before it returns; the pages reach their
    // values through this object.
    SetObject(pAtmospherics);
    if (!Create(kTemplate, pParent))
        return FALSE;
    ShowWindow(5 /* SW_SHOW */);
    return TRUE;
}

// Store and Restore are named from the snapshot's side: this one writes the snapshot into the
// object, StoreObject reads the object into the snapshot.
void ZuCAtmosphericConfigDlg::RestoreObject() {
    if (m_pDataObject)
        m_pDataObject->WriteToObject(GetObject());
}

void ZuCAtmosphericConfigDlg::StoreObject() {
    if (m_pDataObject)
        m_pDataObject->ReadFromObject(GetObject());
}

BOOL ZuCAtmosphericConfigDlg::OnInitDialog() {
    ZuCAbstractTabPageManager::OnInitDialog();
    m_pLightPage = new ZuCAtmosphericsLightPage(this);
    m_pFogPage = new ZuCAtmosphericsFogPage(this);
    m_pBackgroundPage = new ZuCAtmosphericsBackgroundPage(this);
    auto* presets = new ZuCAtmosphericsPresetsPage(this);
    // A page that could not be made is not the manager's: it goes here.
    auto add = [this](int id, ZuCAtmosphericsPage* page, LPCTSTR caption) {
        if (!AddTabPage(id, page, caption, 0, 0, 0)) {
            delete page;
            return false;
        }
        return true;
    };
    // The result is not needed, because no member points to the presets page.
    add(kPresetsPage, presets, "&Presets");
    // After a failure the page is already deleted, so the pointer must be cleared, or RefreshPages
    // would call into a dead object.
    if (!add(kLightPage, m_pLightPage, "&Light"))
        m_pLightPage = nullptr;
    if (!add(kFogPage, m_pFogPage, "&Fog/Visibility"))
        m_pFogPage = nullptr;
    if (!add(kBackgroundPage, m_pBackgroundPage, "&Background"))
        m_pBackgroundPage = nullptr;
    SelectPage(kPresetsPage);
    return TRUE;
}

void ZuCAtmosphericConfigDlg::OnOK() {
    if (!ApplyPages())
        return;
    // The base class finishes first, while the window still exists. DestroyWindow is needed
    // because the dialog is modeless: EndDialog would merely hide it.
    ZuCAbstractTabPageManager::OnOK();
    DestroyWindow();
}

void ZuCAtmosphericConfigDlg::OnCancel() {
    // Replaces CDialog's handling, whose EndDialog would leave a modeless window hidden but alive.
    DestroyWindow();
}

void ZuCAtmosphericConfigDlg::OnDestroy() {
    ZuCAbstractTabPageManager::OnDestroy(); // deletes the pages
    // Cleared so that the getters answer null until the next opening makes new pages.
    m_pLightPage = nullptr;
    m_pFogPage = nullptr;
    m_pBackgroundPage = nullptr;
}

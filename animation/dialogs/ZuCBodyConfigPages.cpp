/*
 * Ties the numeric fields and radio buttons of three dialog pages to the body that the dialog
 * edits. The pages ask the dialog for that body whenever they need it, and the handlers do nothing
 * when there is none. While a page fills its fields, m_bInitialising makes the change handlers
 * ignore the notifications. Afterwards a change runs from the field into the body and on to the
 * dialog's preview, so the two stay in step. The fields report input errors through their page
 * from initialisation until OnDestroy.
 */
#include "ZuCBodyConfigPages.h"

#include "ZuCBody3D.h"
#include "ZuCBodyConfigDlg.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCScene3D.h"

namespace {

// Entries 0 to 2 are the translations and 3 to 5 the rotations, in the order of m_Fields. The ids
// have a gap and cannot be computed from the index: 6254 + 5 would be 6259, but the last field is
// 6260.
constexpr int kCenterIds[6] = {6254, 6255, 6256, 6257, 6258, 6260};
constexpr int kScaleIds[3] = {6277, 6278, 6279};
constexpr int kTransparencyId = 6275;
// The number of the dialog's own template, shared by the pages, so help opens the same topic on
// each of them.
constexpr UINT kHelpTopic = 6204;

} // namespace

// ---- common -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ZuCBodyPage, ZuCAbstractPage)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

ZuCBodyPage::ZuCBodyPage(UINT nIDTemplate, ZuCBodyConfigDlg* pDialog)
    : ZuCAbstractPage(nIDTemplate, pDialog), m_pDialog(pDialog) {}

ZuCBody3D* ZuCBodyPage::Body() const {
    return m_pDialog ? m_pDialog->GetBody() : nullptr;
}

BOOL ZuCBodyPage::OnHelpInfo(HELPINFO*) {
    ZuCOrbaneDoc::ShowComponentHelp(kHelpTopic, this);
    return TRUE;
}

// Needs the page's controls, so the pages call it after the base OnInitDialog. The field is
// attached to its control before the settings are made, and callers set the value last, once range
// and format are in place.
void ZuCBodyPage::SetUpField(ZuCDoubleEdit& field, int nId, double min, double max, LPCTSTR format,
                             double step) {
    field.SubclassDlgItem(static_cast<UINT>(nId), this);
    field.EnableErrorHandling(this, TRUE);
    field.SetRange(min, max);
    field.SetFormat(format);
    field.SetDelta(step);
    field.SetAutoDelta(FALSE);
    field.SetSpinAcceleration(TRUE);
}

// ---- center ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ZuCBodyCenterPage, ZuCBodyPage)
ON_WM_DESTROY()
ON_EN_CHANGE(6254, OnChangeX)
ON_EN_CHANGE(6255, OnChangeY)
ON_EN_CHANGE(6256, OnChangeZ)
ON_EN_CHANGE(6257, OnChangeRotX)
ON_EN_CHANGE(6258, OnChangeRotY)
ON_EN_CHANGE(6260, OnChangeRotZ)
END_MESSAGE_MAP()

ZuCBodyCenterPage::ZuCBodyCenterPage(ZuCBodyConfigDlg* pDialog) : ZuCBodyPage(6210, pDialog) {}

// The flag covers the whole fill. Setting the text of an edit control raises EN_CHANGE, and
// without the flag a handler could write the formatted value back into the body: 0.12345 shown
// with "%.3f" would return as 0.123.
BOOL ZuCBodyCenterPage::OnInitDialog() {
    m_bInitialising = TRUE;
    ZuCBodyPage::OnInitDialog();
    for (int i = 0; i < 3; ++i)
        SetUpField(m_Fields[i], kCenterIds[i], -100000, 100000, "%.3f", 0.001);
    for (int i = 3; i < 6; ++i)
        SetUpField(m_Fields[i], kCenterIds[i], -360, 360, "%.1f", 0.1);
    if (ZuCBody3D* body = Body()) {
        m_Fields[0].SetValue(body->GetCenterTranslationX());
        m_Fields[1].SetValue(body->GetCenterTranslationY());
        m_Fields[2].SetValue(body->GetCenterTranslationZ());
        m_Fields[3].SetValue(body->GetCenterRotationX());
        m_Fields[4].SetValue(body->GetCenterRotationY());
        m_Fields[5].SetValue(body->GetCenterRotationZ());
    }
    m_bInitialising = FALSE;
    return TRUE;
}

// WM_DESTROY reaches the page before its child controls go, so the fields still exist when they
// are released from it.
void ZuCBodyCenterPage::OnDestroy() {
    for (ZuCDoubleEdit& field : m_Fields)
        field.EnableErrorHandling(this, FALSE);
    ZuCBodyPage::OnDestroy();
}

BOOL ZuCBodyCenterPage::CheckPage() {
    for (ZuCDoubleEdit& field : m_Fields)
        if (!field.CheckInput())
            return FALSE; // the first field in error has shown its message
    return TRUE;
}

// The marker moves against the center: X goes to component 0 with its sign changed, so 2.5 is
// passed on as -2.5.
void ZuCBodyCenterPage::OnChangeX() {
    ZuCBody3D* body = Body();
    if (m_bInitialising || !body)
        return;
    const auto value = static_cast<float>(m_Fields[0].GetValue());
    body->SetCenterTranslationX(value);
    body->UpdateTransform();
    m_pDialog->SetMarkerTranslation(0, -value);
}

// Y and Z change places between body and preview. Y goes to component 2, negated.
void ZuCBodyCenterPage::OnChangeY() {
    ZuCBody3D* body = Body();
    if (m_bInitialising || !body)
        return;
    const auto value = static_cast<float>(m_Fields[1].GetValue());
    body->SetCenterTranslationY(value);
    body->UpdateTransform();
    m_pDialog->SetMarkerTranslation(2, -value);
}

// Z goes to component 1 and keeps its sign. Taken together, a center of (1, 2, 3) reaches the
// marker as (-1, 3, -2).
void ZuCBodyCenterPage::OnChangeZ() {
    ZuCBody3D* body = Body();
    if (m_bInitialising || !body)
        return;
    const auto value = static_cast<float>(m_Fields[2].GetValue());
    body->SetCenterTranslationZ(value);
    body->UpdateTransform();
    m_pDialog->SetMarkerTranslation(1, value);
}

// Callers have made sure that there is a body and have stored the new angle in it. That order
// matters, because the marker takes its rotation from the body and not from the field.
void ZuCBodyCenterPage::RotationChanged() {
    Body()->UpdateTransform();
    m_pDialog->SetMarkerRotationFromBody();
}

void ZuCBodyCenterPage::OnChangeRotX() {
    if (ZuCBody3D* body = Body(); body && !m_bInitialising) {
        body->SetCenterRotationX(static_cast<float>(m_Fields[3].GetValue()));
        RotationChanged();
    }
}

void ZuCBodyCenterPage::OnChangeRotY() {
    if (ZuCBody3D* body = Body(); body && !m_bInitialising) {
        body->SetCenterRotationY(static_cast<float>(m_Fields[4].GetValue()));
        RotationChanged();
    }
}

void ZuCBodyCenterPage::OnChangeRotZ() {
    if (ZuCBody3D* body = Body(); body && !m_bInitialising) {
        body->SetCenterRotationZ(static_cast<float>(m_Fields[5].GetValue()));
        RotationChanged();
    }
}

// ---- scale ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ZuCBodyScalePage, ZuCBodyPage)
ON_WM_DESTROY()
ON_EN_CHANGE(6277, OnChangeX)
ON_EN_CHANGE(6278, OnChangeY)
ON_EN_CHANGE(6279, OnChangeZ)
END_MESSAGE_MAP()

ZuCBodyScalePage::ZuCBodyScalePage(ZuCBodyConfigDlg* pDialog) : ZuCBodyPage(6212, pDialog) {}

BOOL ZuCBodyScalePage::OnInitDialog() {
    m_bInitialising = TRUE;
    ZuCBodyPage::OnInitDialog();
    for (int i = 0; i < 3; ++i)
        SetUpField(m_Fields[i], kScaleIds[i], 0, 100000, "%.1f", 0.1);
    if (ZuCBody3D* body = Body()) {
        m_Fields[0].SetValue(body->GetScaleX());
        m_Fields[1].SetValue(body->GetScaleY());
        m_Fields[2].SetValue(body->GetScaleZ());
    }
    // Called directly, since the handlers that otherwise do it are held back during the fill.
    m_pDialog->UpdatePreviewScale();
    m_bInitialising = FALSE;
    return TRUE;
}

void ZuCBodyScalePage::OnDestroy() {
    for (ZuCDoubleEdit& field : m_Fields)
        field.EnableErrorHandling(this, FALSE);
    ZuCBodyPage::OnDestroy();
}

BOOL ZuCBodyScalePage::CheckPage() {
    for (ZuCDoubleEdit& field : m_Fields)
        if (!field.CheckInput())
            return FALSE;
    return TRUE;
}

// The cast cuts the fraction off and does not round: 99.9 is stored as 99.
void ZuCBodyScalePage::OnChangeX() {
    if (ZuCBody3D* body = Body(); body && !m_bInitialising) {
        body->SetScaleX(static_cast<int>(m_Fields[0].GetValue())); // whole percents
        body->UpdateTransform();
        m_pDialog->UpdatePreviewScale();
    }
}

void ZuCBodyScalePage::OnChangeY() {
    if (ZuCBody3D* body = Body(); body && !m_bInitialising) {
        body->SetScaleY(static_cast<int>(m_Fields[1].GetValue()));
        body->UpdateTransform();
        m_pDialog->UpdatePreviewScale();
    }
}

void ZuCBodyScalePage::OnChangeZ() {
    if (ZuCBody3D* body = Body(); body && !m_bInitialising) {
        body->SetScaleZ(static_cast<int>(m_Fields[2].GetValue()));
        body->UpdateTransform();
        m_pDialog->UpdatePreviewScale();
    }
}

// ---- render ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ZuCBodyRenderPage, ZuCBodyPage)
ON_WM_DESTROY()
ON_COMMAND_RANGE(6270, 6274, OnModeButton)
ON_EN_CHANGE(6275, OnChangeTransparency)
END_MESSAGE_MAP()

ZuCBodyRenderPage::ZuCBodyRenderPage(ZuCBodyConfigDlg* pDialog) : ZuCBodyPage(6211, pDialog) {}

// The buttons do not follow the order of the mode numbers, so the pairs are written out. An id
// outside the group gives -1, which SelectMode ignores.
int ZuCBodyRenderPage::ModeOfButton(int nId) {
    switch (nId) {
    case 6270:
        return 3; // Wire
    case 6271:
        return 2; // Flat
    case 6272:
        return 0; // Gouraud
    case 6273:
        return 1; // Textures
    case 6274:
        return 4; // Transparent
    default:
        return -1;
    }
}

// Searches through ModeOfButton, so the pairs are kept in one place only. Mode 2 misses at 6270,
// which is 3, and matches at 6271. A mode without a button gives 0.
int ZuCBodyRenderPage::ButtonOfMode(int nMode) {
    for (int id = 6270; id <= 6274; ++id)
        if (ModeOfButton(id) == nMode)
            return id;
    return 0;
}

BOOL ZuCBodyRenderPage::OnInitDialog() {
    m_bInitialising = TRUE;
    ZuCBodyPage::OnInitDialog();
    m_Transparency.SubclassDlgItem(kTransparencyId, this);
    ZuCBody3D* body = Body();
    m_RenderMode.SetBody(body);
    // Stays disabled unless SelectMode below finds mode 4.
    m_Transparency.EnableWindow(FALSE);
    if (body) {
        const int button = ButtonOfMode(body->GetRenderMode());
        if (button) {
            // Checking a radio button from code sends no click, so SelectMode has to be called as
            // well. It runs in spite of m_bInitialising, which only the handlers test.
            CheckRadioButton(6270, 6274, button);
            SelectMode(body->GetRenderMode());
        }
        m_pDialog->SetMarkedPreviewOpacity(0.2f); // the markers show through
    }
    SetUpField(m_Transparency, kTransparencyId, 0, 100, "%.0f", 1);
    if (body)
        m_Transparency.SetValue(body->GetTransparency() * 100.0);
    m_bInitialising = FALSE;
    return TRUE;
}

void ZuCBodyRenderPage::OnDestroy() {
    m_Transparency.EnableErrorHandling(this, FALSE);
    ZuCBodyPage::OnDestroy();
}

BOOL ZuCBodyRenderPage::CheckPage() {
    return m_Transparency.CheckInput();
}

// Takes the mode kept in the data object through SelectMode, so that the preview and the
// transparency field follow the body.
void ZuCBodyRenderPage::CancelPage() {
    auto* data = static_cast<ZuCBodyConfDataObject*>(m_pDialog->GetDataObject());
    if (data && Body())
        SelectMode(data->m_nRenderMode);
}

// Goes to full opacity and a disabled field first and then makes the exception for mode 4, so the
// previous mode need not be known. With a transparency of 0.3, mode 4 gives the preview a factor
// of 0.7.
void ZuCBodyRenderPage::SelectMode(int nMode) {
    ZuCBody3D* body = Body();
    if (!body || nMode < 0)
        return;
    m_pDialog->SetPreviewOpacity(1.0f);
    m_Transparency.EnableWindow(FALSE);
    body->SetRenderMode(nMode);
    m_pDialog->ApplyPreviewRenderMode(nMode);
    if (nMode == 4) {
        m_pDialog->SetPreviewOpacity(1.0f - body->GetTransparency());
        m_Transparency.EnableWindow(TRUE);
    }
}

void ZuCBodyRenderPage::OnModeButton(UINT nId) {
    if (!m_bInitialising)
        SelectMode(ModeOfButton(static_cast<int>(nId)));
}

// The field counts in percent and the body in fractions: 30 is stored as 0.3, and the preview gets
// the factor 0.7.
void ZuCBodyRenderPage::OnChangeTransparency() {
    ZuCBody3D* body = Body();
    if (m_bInitialising || !body)
        return;
    const float transparency = static_cast<float>(m_Transparency.GetValue() * 0.01);
    body->SetTransparency(transparency);
    // Under any other global mode the new value is stored in the body but not applied from here.
    if (ZuCScene3D* scene = body->GetScene(); scene && scene->GetGlobalRenderMode() == 5)
        body->ApplyTransparency(body->GetRenderMode());
    m_pDialog->SetPreviewOpacity(1.0f - transparency);
}

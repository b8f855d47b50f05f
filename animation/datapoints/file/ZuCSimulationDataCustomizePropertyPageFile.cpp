/*
 * Fills the dialog from the point once at the start, then works on its own members until OK. A
 * file picked with the button only replaces m_strStream and resets the numbers shown; the point
 * hears of it when OnOK passes the path to SetChannelProperties, so leaving by Cancel changes
 * nothing there.
 */
#include "ZuCSimulationDataCustomizePropertyPageFile.h"

#include "ZuCKesrana.h"

ZuCSimulationDataCustomizePropertyPageFile::ZuCSimulationDataCustomizePropertyPageFile(
    ZuCKesrana* pPoint)
    : CPropertyPage(6219), m_pPoint(pPoint) {}

void ZuCSimulationDataCustomizePropertyPageFile::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, 6283, m_uBufferSize);
    DDX_Text(pDX, 6285, m_nDownsampling);
    DDX_Text(pDX, 6288, m_uEndFrame);
    DDX_Text(pDX, 6287, m_uStartFrame);
    DDX_Text(pDX, 6286, m_strStream);
}

BOOL ZuCSimulationDataCustomizePropertyPageFile::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (m_pPoint) {
        m_strStream = m_pPoint->GetStream();
        unsigned long n = 0;
        // The file data point answers this with its count of buffered frames, so the buffer size
        // and the end frame show the same number.
        m_pPoint->GetFrameBufferSize(n);
        m_uBufferSize = static_cast<unsigned int>(n);
        n = 0;
        m_pPoint->GetBufferedFrames(n);
        m_uEndFrame = static_cast<unsigned int>(n);
        m_nDownsampling = 1;
        unsigned long recent = 0;
        m_pPoint->GetRecent(recent);
        m_uStartFrame = static_cast<unsigned int>(recent);
    }
    for (int id : {6285, 6288, 6287, 6283})
        if (CWnd* edit = GetDlgItem(id))
            edit->EnableWindow(FALSE);
    // Read-only instead of disabled, so a long path can still be selected and scrolled.
    if (CWnd* stream = GetDlgItem(6286)) {
        stream->EnableWindow(TRUE);
        stream->SendMessage(EM_SETREADONLY, TRUE, 0);
    }
    UpdateData(FALSE);
    return TRUE;
}

void ZuCSimulationDataCustomizePropertyPageFile::OnChooseFile() {
    CFileDialog dialog(TRUE, _T("mdf"), _T("*.mdf"),
                       OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_SHOWHELP,
                       _T("Motion Data file (*.mdf)|*.mdf||"), this);
    if (dialog.DoModal() != IDOK)
        return;
    m_strStream = dialog.GetPathName();
    m_uBufferSize = 0;
    m_nDownsampling = 1;
    m_uEndFrame = 1;
    m_uStartFrame = 1;
    UpdateData(FALSE);
}

void ZuCSimulationDataCustomizePropertyPageFile::OnOK() {
    if (m_pPoint)
        m_pPoint->SetChannelProperties(_T("MDF"), m_strStream, 1);
    CPropertyPage::OnOK();
}

BOOL ZuCSimulationDataCustomizePropertyPageFile::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The low word is the control's identifier and the high word its notification; TRUE tells the
    // framework the click was handled.
    if (LOWORD(wParam) == 6284 && HIWORD(wParam) == BN_CLICKED) {
        OnChooseFile();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

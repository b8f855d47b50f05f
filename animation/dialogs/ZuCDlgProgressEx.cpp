/*
 * Fills the progress window's text line from a resource string or its fallback, and closes the
 * window on destruction.
 */
#include "ZuCDlgProgressEx.h"

#include "mfc/resources.h"

CString ZuFormatResourceString1(UINT nID, LPCTSTR lpszFallback, const CString& strText) {
    CString format;
    if (!KorvantLoadString(format, nID))
        format = lpszFallback;
    // Replaces every "%1"; a format without one comes back unchanged.
    format.Replace(_T("%1"), strText);
    return format;
}

ZuCDlgProgressEx::~ZuCDlgProgressEx() {
    CloseDialog();
}

void ZuCDlgProgressEx::SetBuildingObjectText(const CString& strObjectName) {
    if (GetSafeHwnd() == nullptr || m_wndText.GetSafeHwnd() == nullptr)
        return;
    m_wndText.SetWindowText(
        ZuFormatResourceString1(6218, _T("Building object '%1'"), strObjectName));
}

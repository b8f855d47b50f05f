// The progress window shown while a scene file is opened and its objects
// are built: the dialog library's progress window with a line that names the
// object being built, closed when the object goes, so that a window held as a
// local object of the loading code disappears on every way out of it,
// exceptions included.
#pragma once

#include "ZuCDlgProgress.h"

class ZuCDlgProgressEx : public ZuCDlgProgress {
public:
    explicit ZuCDlgProgressEx(CWnd* pParent = nullptr) : ZuCDlgProgress(pParent) {}
    ~ZuCDlgProgressEx() override;

    // "Building object '%1'" (string 6218) with the name, in the text line;
    // only while the window exists.
    void SetBuildingObjectText(const CString& strObjectName);
    CString GetBuildingObjectText() const { return m_wndText.GetWindowText(); }
};

// A string of the resource chain with "%1" replaced by the text; the
// fallback when the chain has no such string.
CString ZuFormatResourceString1(UINT nID, LPCTSTR lpszFallback, const CString& strText);

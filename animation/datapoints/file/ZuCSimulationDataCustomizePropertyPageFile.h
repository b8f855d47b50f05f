// The file data point's property page "File": shows the point's motion data
// file and its buffer, lets the engineer choose another file, and hands the
// choice to the point (as a source) when the sheet is closed with OK.
#pragma once

#include "mfc/dialogs.h"

class ZuCKesrana;

class ZuCSimulationDataCustomizePropertyPageFile : public CPropertyPage {
public:
    explicit ZuCSimulationDataCustomizePropertyPageFile(ZuCKesrana* pPoint = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Button 6284: chooses a motion data file.
    void OnChooseFile();

    unsigned int m_uBufferSize = 0; // 6283
    int m_nDownsampling = 1;        // 6285
    unsigned int m_uEndFrame = 1;   // 6288
    unsigned int m_uStartFrame = 1; // 6287
    CString m_strStream;            // 6286
    ZuCKesrana* m_pPoint = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

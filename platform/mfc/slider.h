// The trackbar control of the class library, headless: a range and a
// position kept in the object, the position clamped into the range, as the
// control does. Tool tips and ticks are styles only.
#pragma once

#include "mfc/wnd.h"

#define TBS_AUTOTICKS 0x0001u
#define TBS_TOOLTIPS 0x0100u
#define TRACKBAR_CLASS "msctls_trackbar32"
#define TBTS_TOP 0
#define NM_RELEASEDCAPTURE (-16)

class CSliderCtrl : public CWnd {
public:
    CSliderCtrl() : CWnd(NotCreated{}) {}
    void SetRange(int nMin, int nMax, BOOL /*bRedraw*/ = FALSE) {
        m_nMin = nMin;
        m_nMax = nMax < nMin ? nMin : nMax;
        SetPos(m_nPos);
    }
    void GetRange(int& nMin, int& nMax) const {
        nMin = m_nMin;
        nMax = m_nMax;
    }
    int GetRangeMin() const { return m_nMin; }
    int GetRangeMax() const { return m_nMax; }
    void SetPos(int nPos) { m_nPos = nPos < m_nMin ? m_nMin : (nPos > m_nMax ? m_nMax : nPos); }
    int GetPos() const { return m_nPos; }
    void SetTipSide(int nLocation) { m_nTipSide = nLocation; }
    int GetTipSide() const { return m_nTipSide; }

private:
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nPos = 0;
    int m_nTipSide = -1;
};

// Exchanges a position with the slider object (not the window record).
inline void DDX_Slider(BOOL bSaveAndValidate, CSliderCtrl& slider, int& value) {
    if (bSaveAndValidate)
        value = slider.GetPos();
    else
        slider.SetPos(value);
}

// The trackbar control of the class library, headless: a range, a tick
// frequency and a position, the position clamped into the range, as the
// control does. A trackbar with a window keeps them in the window record
// (korvant::UiDriver drags it, commonctrls.h); one without a window keeps
// them in the object. Tool tips are a style only.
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
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    void GetRange(int& nMin, int& nMax) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int nPos);
    int GetPos() const;
    void SetTicFreq(int nFreq);
    int GetTicFreq() const;
    void SetTipSide(int nLocation) { m_nTipSide = nLocation; }
    int GetTipSide() const { return m_nTipSide; }

private:
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nPos = 0;
    int m_nTicFreq = 0;
    int m_nTipSide = -1;
};

// Exchanges a position with the slider.
inline void DDX_Slider(BOOL bSaveAndValidate, CSliderCtrl& slider, int& value) {
    if (bSaveAndValidate)
        value = slider.GetPos();
    else
        slider.SetPos(value);
}

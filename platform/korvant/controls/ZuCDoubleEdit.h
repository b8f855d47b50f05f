// Numeric edit fields of KorvantControls: an edit control that holds a
// number in a range (both bounds included), shows it in a display format
// and steps it with spin buttons (the arrow keys here), by a fixed step or
// one derived from the range, faster while the spin is held (acceleration).
//
// The field keeps an error flag: the text is not a number, or a number out
// of the range. With error handling bound to a window, CheckInput shows the
// field's message through the message-box sink (exclamation, the window's
// caption) and moves the focus to the field. GetValue answers the last
// valid value while the text is in error.
#pragma once

#include "mfc/controls.h"

#include <string>

class ZuCNumericEdit : public CEdit {
public:
    ZuCNumericEdit() = default;
    ~ZuCNumericEdit() override = default;

    void SetRange(double dMin, double dMax);
    void GetRange(double& dMin, double& dMax) const;
    void SetFormat(LPCTSTR lpszFormat);
    void SetDelta(double dDelta);
    double GetDelta() const;
    void SetAutoDelta(BOOL bAuto);
    void SetSpinAcceleration(BOOL bOn);
    // Binds the error handling to a window (on) or releases it (off).
    void EnableErrorHandling(CWnd* pOwner, BOOL bOn);
    BOOL IsErrorHandlingEnabled() const { return m_pErrorOwner != nullptr; }

    // The error flag for the text as it stands.
    BOOL IsInputError() const;
    // FALSE when in error; then, with error handling on, the message is shown
    // and the field takes the focus.
    BOOL CheckInput();
    // The message a field in error shows.
    CString GetErrorText() const;

    // Spins by a number of steps (negative: down); the value is clamped.
    void Spin(int nSteps);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void SetNumber(double d);
    double GetNumber() const;
    virtual bool Parse(const std::string& text, double& value) const;
    std::string Format(double d) const;

    double m_dMin = -1e300;
    double m_dMax = 1e300;
    std::string m_strFormat = "%g";
    double m_dDelta = 1.0;
    BOOL m_bAutoDelta = FALSE;
    BOOL m_bAcceleration = FALSE;
    CWnd* m_pErrorOwner = nullptr;
    mutable double m_dLastValid = 0.0;
    int m_nSpinRun = 0; // spins in a row in one direction
    int m_nSpinDirection = 0;
};

class ZuCDoubleEdit : public ZuCNumericEdit {
public:
    ZuCDoubleEdit() { m_strFormat = "%.3f"; }
    void SetValue(double d) { SetNumber(d); }
    double GetValue() const { return GetNumber(); }
};

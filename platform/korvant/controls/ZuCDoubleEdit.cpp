/*
 * Implements numeric edit fields whose value is the text in the window, parsed whenever it is
 * asked for. GetNumber remembers the last text that parsed and lay in range, and answers that
 * value while the present text is in error. Setting and spinning both write through SetNumber, so
 * the display format also decides the precision that is read back. The whole-number field replaces
 * only Parse and shares the rest.
 */
#include "ZuCDoubleEdit.h"
#include "ZuCLongEdit.h"

#include "win32/messagebox.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

void ZuCNumericEdit::SetRange(double dMin, double dMax) {
    m_dMin = std::min(dMin, dMax);
    m_dMax = std::max(dMin, dMax);
    // The fallback value must lie in the range too: a new field given 1 to 500 moves from 0 to 1.
    if (m_dLastValid < m_dMin || m_dLastValid > m_dMax)
        m_dLastValid = m_dMin;
}

void ZuCNumericEdit::GetRange(double& dMin, double& dMax) const {
    dMin = m_dMin;
    dMax = m_dMax;
}

void ZuCNumericEdit::SetFormat(LPCTSTR lpszFormat) {
    m_strFormat = lpszFormat && *lpszFormat ? lpszFormat : "%g";
}

// A zero, negative, infinite or NaN step is ignored and the previous one stays.
void ZuCNumericEdit::SetDelta(double dDelta) {
    if (dDelta > 0 && std::isfinite(dDelta))
        m_dDelta = dDelta;
}

double ZuCNumericEdit::GetDelta() const {
    if (!m_bAutoDelta)
        return m_dDelta;
    // A hundredth of the range, rounded down to a power of ten.
    const double span = m_dMax - m_dMin;
    // Written as a negation so that NaN is caught along with an empty range, whose logarithm would
    // be useless.
    if (!(span > 0) || !std::isfinite(span))
        return m_dDelta;
    // A span of 720 gives 10^(2-2) = 1, a span of 50 gives 10^(1-2) = 0.1.
    return std::pow(10.0, std::floor(std::log10(span)) - 2);
}

void ZuCNumericEdit::SetAutoDelta(BOOL bAuto) {
    m_bAutoDelta = bAuto;
}

void ZuCNumericEdit::SetSpinAcceleration(BOOL bOn) {
    m_bAcceleration = bOn;
}

void ZuCNumericEdit::EnableErrorHandling(CWnd* pOwner, BOOL bOn) {
    m_pErrorOwner = bOn ? pOwner : nullptr;
}

std::string ZuCNumericEdit::Format(double d) const {
    char text[128];
    // The format is the caller's display format of one floating-point value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, m_strFormat.c_str(), d);
#pragma GCC diagnostic pop
    return text;
}

bool ZuCNumericEdit::Parse(const std::string& text, double& value) const {
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno only on failure, so an old ERANGE would make a good number look bad.
    errno = 0;
    const double d = std::strtod(t.c_str(), &end);
    // Refuses text with no number, trailing characters ("12x"), overflow ("1e400") and the words
    // "inf" and "nan", which strtod accepts.
    if (end == t.c_str() || *end || errno == ERANGE || !std::isfinite(d))
        return false;
    value = d;
    return true;
}

bool ZuCLongEdit::Parse(const std::string& text, double& value) const {
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // For "12.5" the conversion stops at the point, so *end is not the terminator and the text is
    // in error.
    const long l = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || *end || errno == ERANGE)
        return false;
    value = static_cast<double>(l);
    return true;
}

void ZuCNumericEdit::SetNumber(double d) {
    if (std::isfinite(d))
        m_dLastValid = d;
    // The text may be rounded: 12.345 under "%.1f" shows "12.3", and the next GetNumber reads back
    // 12.3.
    SetWindowText(Format(d).c_str());
}

double ZuCNumericEdit::GetNumber() const {
    CString text;
    GetWindowText(text);
    double d = 0;
    // m_dLastValid is mutable so that this const read can update it; text in error leaves it
    // untouched.
    if (Parse(text.GetString(), d) && d >= m_dMin && d <= m_dMax)
        m_dLastValid = d;
    return m_dLastValid;
}

BOOL ZuCNumericEdit::IsInputError() const {
    CString text;
    GetWindowText(text);
    double d = 0;
    // Same test as in GetNumber, but without changing the remembered value.
    return !(Parse(text.GetString(), d) && d >= m_dMin && d <= m_dMax);
}

CString ZuCNumericEdit::GetErrorText() const {
    std::string text =
        "Please enter a value between " + Format(m_dMin) + " and " + Format(m_dMax) + ".";
    return CString(text.c_str());
}

BOOL ZuCNumericEdit::CheckInput() {
    if (!IsInputError())
        return TRUE;
    // The message needs an owner with a live window; without one the result is still FALSE, only
    // silent.
    if (m_pErrorOwner && IsWindow(m_pErrorOwner->m_hWnd)) {
        CString caption;
        CWnd* top = m_pErrorOwner->GetTopLevelParent();
        (top ? top : m_pErrorOwner)->GetWindowText(caption);
        ::MessageBoxA(m_pErrorOwner->m_hWnd, GetErrorText().GetString(),
                      caption.IsEmpty() ? nullptr : caption.GetString(),
                      MB_OK | MB_ICONEXCLAMATION);
        // The field may be gone by the time the message box returns.
        if (IsWindow(m_hWnd))
            SetFocus();
    }
    return FALSE;
}

void ZuCNumericEdit::Spin(int nSteps) {
    if (nSteps == 0)
        return;
    const int direction = nSteps > 0 ? 1 : -1;
    // Counts calls, not steps, in one direction; a turn starts again at 1. With acceleration,
    // calls 1 to 5 use factor 1, 6 to 10 factor 5, and later ones 10.
    m_nSpinRun = direction == m_nSpinDirection ? m_nSpinRun + 1 : 1;
    m_nSpinDirection = direction;
    // Held spins go faster: five times the step after five steps, ten after ten.
    double factor = 1;
    if (m_bAcceleration)
        factor = m_nSpinRun > 10 ? 10 : (m_nSpinRun > 5 ? 5 : 1);
    // Starts from the last valid value if the text is in error. nSteps carries the sign.
    double value = GetNumber() + nSteps * GetDelta() * factor;
    value = std::min(m_dMax, std::max(m_dMin, value));
    SetNumber(value);
    // The parent hears of the change as from typing.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), EN_CHANGE),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT ZuCNumericEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The arrow keys end here and do not reach the edit control's own handling.
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        Spin(wParam == VK_UP ? 1 : -1);
        return 0;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}

// The whole-number edit field of KorvantControls (see ZuCDoubleEdit.h): the
// same range, format, step and error handling; a text with a fraction is in
// error.
#pragma once

#include "ZuCDoubleEdit.h"

class ZuCLongEdit : public ZuCNumericEdit {
public:
    ZuCLongEdit() { m_strFormat = "%.0f"; }
    void SetRange(long lMin, long lMax) { ZuCNumericEdit::SetRange(lMin, lMax); }
    void SetDelta(long lDelta) { ZuCNumericEdit::SetDelta(lDelta > 0 ? lDelta : 1); }
    void SetValue(long l) { SetNumber(static_cast<double>(l)); }
    long GetValue() const { return static_cast<long>(GetNumber()); }

protected:
    bool Parse(const std::string& text, double& value) const override;
};

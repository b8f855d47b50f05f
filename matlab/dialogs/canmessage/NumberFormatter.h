// The CAN identifier as text in decimal, hexadecimal (with an optional "0x")
// or binary, and the user's text parsed back.
#pragma once

#include "mfc/mfcstring.h"

class NumberFormatter {
public:
    enum Mode { Decimal = 0, Binary = 1, Hexadecimal = 2 };

    // Stores value, mode and prefix and returns the text; another mode gives
    // the empty text and keeps the stored one.
    CString Format(int value, int mode, bool prefix);
    CString DecimalText();
    CString BinaryText();
    CString HexadecimalText();
    // Checks and converts the text in the current mode; a rejected text
    // changes nothing.
    bool Parse(const CString& text);

    int Value() const { return m_nValue; }
    CString Text() const { return m_strText; }
    int Mode() const { return m_nMode; }

private:
    int m_nValue = 0;
    CString m_strText = "0";
    int m_nMode = Decimal;
    bool m_bPrefix = true;
};

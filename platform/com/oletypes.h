// The basic OLE types: wide text, BSTR, VARIANT_BOOL, DATE, CY, DISPID, LCID.
//
// OLECHAR is wchar_t, as the Linux build's wide character (32 bits, where
// Windows has 16; nothing in the system depends on the width).
#pragma once

#include "com/hresult.h"
#include "win32/wintypes.h"

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
#define OLESTR(text) L##text

// A length-prefixed wide string allocated by SysAllocString (bstr.h).
using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

using VARIANT_BOOL = short;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

using DATE = double;
union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    } s;
    LONGLONG int64;
};

using DISPID = LONG;
using MEMBERID = DISPID;

#define LOCALE_NEUTRAL 0x0000
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00

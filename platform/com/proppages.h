// The standard interface through which a host asks an object for the class
// identifiers of its property pages; the block comes from CoTaskMemAlloc and
// the caller frees it with CoTaskMemFree.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"

DEFINE_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
            0x34, 0x1D, 0x07);

struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    STDMETHOD(GetPages)(CAUUID* pPages) PURE;
};

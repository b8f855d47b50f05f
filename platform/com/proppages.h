// The standard interfaces of property pages: the one through which a host
// asks an object for the class identifiers of its property pages (the block
// comes from CoTaskMemAlloc and the caller frees it with CoTaskMemFree), and
// the page's own, through which the host's property frame hands a page the
// objects, shows it and applies it. Left out of the page's interface: the
// page site, moving, accelerators and help.
#pragma once

#include "com/guid.h"
#include "com/oletypes.h"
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

DEFINE_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
            0x07);

struct IPropertyPage : IUnknown {
    // The objects the page edits (their IDispatch is asked for); 0 objects
    // let go of them.
    STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) PURE;
    // Creates the page's window in the frame's window (null: on its own).
    STDMETHOD(Activate)(HWND hWndParent) PURE;
    STDMETHOD(Deactivate)() PURE;
    // The page's caption, a BSTR the caller frees.
    STDMETHOD(GetTitle)(BSTR* pTitle) PURE;
    // S_OK when the page holds changes not yet applied, else S_FALSE.
    STDMETHOD(IsPageDirty)() PURE;
    STDMETHOD(Apply)() PURE;
};

// The experiment-support interface a component offers the host desk: the
// host asks which experiment files the component handles and tells it about
// them. Positions count the three basic COM operations as 0 to 2.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

DEFINE_GUID(IID_ZuIComponentExperimentSupport, 0xE2DD7181, 0xB93F, 0x11D3, 0xBA, 0xB5, 0x00, 0x60,
            0x97, 0x77, 0x27, 0xD8);

struct ZuIComponentExperimentSupport : IUnknown {
    STDMETHOD(GetState)(LONG* pState) PURE;                                                 // 3
    STDMETHOD(CanHandleFile)(BSTR bstrName, BSTR bstrSecond, LONG* pResult) PURE;           // 4
    STDMETHOD(InsertFile)(BSTR bstrName, BSTR bstrSecond, LONG lValue, LONG* pResult) PURE; // 5
    STDMETHOD(DeleteFile)(BSTR bstrName, LONG* pResult) PURE;                               // 6
    STDMETHOD(OpenFile)(BSTR bstrName, BSTR bstrSecond, LONG* pResult) PURE;                // 7
    STDMETHOD(CloseFile)(BSTR bstrName, BSTR bstrSecond, LONG* pResult) PURE;               // 8
    STDMETHOD(FileNotification)(BSTR bstrName) PURE;                                        // 9
    STDMETHOD(ExtendContextMenu)(LONG_PTR hMenu, LONG lValue, BSTR bstrName, LONG* pResult) PURE;
    STDMETHOD(GetSceneFiles)(BSTR bstrName, VARIANT* pFiles) PURE; // 11
    STDMETHOD(SaveFile)(BSTR bstrName) PURE;                       // 12
    STDMETHOD(HostValue13)(void* pValue) PURE;                     // 13
    STDMETHOD(HostValue14)(void* pValue) PURE;                     // 14
    STDMETHOD(QueryFileFirst)(BSTR bstrName, LONG* pResult) PURE;  // 15
    STDMETHOD(QueryFileSecond)(BSTR bstrName, LONG* pResult) PURE; // 16
};

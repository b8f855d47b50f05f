// The class library's dispatch driver, as the automation wrappers of the
// host's objects use it.
//
// Stands in for COleDispatchDriver: it holds one IDispatch (released when the
// driver lets go of it, if it was attached with auto-release), creates the
// object by class id or by ProgID through the COM stand-in, and calls its
// members by DISPID with the class library's parameter-type strings (VTS_).
// Unlike the class library, a failed call is not thrown as an exception but
// returned as its HRESULT, so a host call can never unwind through a caller
// that does not expect it. Left out: exceptions, named arguments, by-reference
// parameter types, parameter types other than those below.
#pragma once

#include "mfc/afx.h"

#include "com/dispatch.h"

#include <cstdarg>

#ifndef VTS_I2
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_BSTR "\x08" // passed as LPCTSTR
#define VTS_DISPATCH "\x09"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C" // passed as const VARIANT*
#define VTS_UNKNOWN "\x0D"
#endif

class COleDispatchDriver {
public:
    COleDispatchDriver();
    explicit COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE);
    // Shares the other's interface with a reference of its own.
    COleDispatchDriver(const COleDispatchDriver& other);
    const COleDispatchDriver& operator=(const COleDispatchDriver& other);
    virtual ~COleDispatchDriver();

    // Creates the object with CoCreateInstance and attaches its IDispatch.
    BOOL CreateDispatch(REFCLSID clsid);
    // The class comes from the ProgID ("Orbane.Component").
    BOOL CreateDispatch(LPCTSTR lpszProgID);
    void AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE);
    // Gives up the interface without releasing it.
    LPDISPATCH DetachDispatch();
    void ReleaseDispatch();

    // Calls the member; pbParamInfo lists the VTS_ types of the arguments
    // that follow. vtRet names what pvRet points to (VT_EMPTY: nothing):
    // VT_I2 SHORT, VT_I4 LONG, VT_R4 float, VT_R8 double, VT_BOOL BOOL,
    // VT_BSTR CString, VT_DISPATCH LPDISPATCH (caller releases), VT_VARIANT
    // VARIANT (caller clears).
    HRESULT InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                         const BYTE* pbParamInfo, ...);
    HRESULT InvokeHelperV(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                          const BYTE* pbParamInfo, va_list argList);
    HRESULT GetProperty(DISPID dwDispID, VARTYPE vtProp, void* pvProp) const;
    // The value follows as the one argument of type vtProp.
    template <typename T> HRESULT SetProperty(DISPID dwDispID, VARTYPE vtProp, T value) {
        // The type goes on as an int: the variable arguments cannot start
        // after a parameter that promotes.
        return SetPropertyOfType(dwDispID, static_cast<int>(vtProp), value);
    }
    HRESULT SetPropertyOfType(DISPID dwDispID, int nPropType, ...);

    LPDISPATCH m_lpDispatch;
    BOOL m_bAutoRelease;
};

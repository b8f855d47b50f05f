// Component categories: which classes implement which category.
//
// Stands in for the standard component categories manager
// (CLSID_StdComponentCategoriesMgr, created in process by CoCreateInstance
// without any registration) with its ICatRegister and ICatInformation
// interfaces, kept in the registry as on Windows:
//   HKEY_CLASSES_ROOT\Component Categories\{catid}   value "<lcid hex>" = description
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid}
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\Required Categories\{catid}
// A class is of the given categories when it implements every one of them and
// requires none beyond the given required ones. Left out: EnumCategories
// (E_NOTIMPL).
#pragma once

#include "com/unknown.h"

DEFINE_GUID(CLSID_StdComponentCategoriesMgr, 0x0002E005, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumGUID, 0x0002E000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
DEFINE_GUID(IID_IEnumCATEGORYINFO, 0x0002E011, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x46);
DEFINE_GUID(IID_ICatRegister, 0x0002E012, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);
DEFINE_GUID(IID_ICatInformation, 0x0002E013, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x46);

#define CAT_E_CATIDNOEXIST KORVANT_HRESULT(0x80040160)
#define CAT_E_NODESCRIPTION KORVANT_HRESULT(0x80040161)

struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
};

struct IEnumGUID : IUnknown {
    STDMETHOD(Next)(ULONG celt, GUID* rgelt, ULONG* pceltFetched) PURE;
    STDMETHOD(Skip)(ULONG celt) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumGUID** ppenum) PURE;
};
using IEnumCLSID = IEnumGUID;
using IEnumCATID = IEnumGUID;

struct IEnumCATEGORYINFO : IUnknown {
    STDMETHOD(Next)(ULONG celt, CATEGORYINFO* rgelt, ULONG* pceltFetched) PURE;
    STDMETHOD(Skip)(ULONG celt) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumCATEGORYINFO** ppenum) PURE;
};

struct ICatRegister : IUnknown {
    STDMETHOD(RegisterCategories)(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) PURE;
    STDMETHOD(UnRegisterCategories)(ULONG cCategories, CATID rgcatid[]) PURE;
    STDMETHOD(RegisterClassImplCategories)
    (REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) PURE;
    STDMETHOD(UnRegisterClassImplCategories)
    (REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) PURE;
    STDMETHOD(RegisterClassReqCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) PURE;
    STDMETHOD(UnRegisterClassReqCategories)
    (REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) PURE;
};

struct ICatInformation : IUnknown {
    STDMETHOD(EnumCategories)(LCID lcid, IEnumCATEGORYINFO** ppenumCategoryInfo) PURE;
    // The description for the locale, else the first one registered; the text
    // comes from CoTaskMemAlloc.
    STDMETHOD(GetCategoryDesc)(REFCATID rcatid, LCID lcid, LPWSTR* pszDesc) PURE;
    // A count of (ULONG)-1 means "any" for that side.
    STDMETHOD(EnumClassesOfCategories)
    (ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired, const CATID rgcatidReq[],
     IEnumGUID** ppenumClsid) PURE;
    STDMETHOD(IsClassOfCategories)
    (REFCLSID rclsid, ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
     const CATID rgcatidReq[]) PURE;
    STDMETHOD(EnumImplCategoriesOfClass)(REFCLSID rclsid, IEnumGUID** ppenumCatid) PURE;
    STDMETHOD(EnumReqCategoriesOfClass)(REFCLSID rclsid, IEnumGUID** ppenumCatid) PURE;
};

namespace korvant {

// The class factory of the categories manager, for the COM runtime.
IClassFactory* ComponentCategoriesFactory();

} // namespace korvant

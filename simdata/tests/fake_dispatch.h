// An IDispatch that counts its references and records the calls made to it.
#pragma once

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/hresult.h"

#include <string>
#include <vector>

// Stands in for an automation object so that tests can examine reference counting and argument
// passing. Invoke picks its branch by member id: put and get on member 2 share one stored number,
// while member 1 turns its arguments into text that a test can compare. Release counts down
// without deleting, so an instance may live on the stack, its count can still be read after the
// last release, and its lifetime belongs to whoever declared it.
class FakeDispatch : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IDispatch) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    // Member 1 answers the text of its arguments ("I4:7,BSTR:x,..."), member
    // 2 is a property holding a number; other members do not exist.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        // A put must carry exactly one argument, and that argument must be named
        // DISPID_PROPERTYPUT, which is how automation marks the new value.
        if (id == 2 && (flags & DISPATCH_PROPERTYPUT)) {
            if (params->cArgs != 1 || params->cNamedArgs != 1 ||
                params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_BADPARAMCOUNT;
            VARIANT value;
            VariantInit(&value);
            // The conversion lets callers put other numeric types: a VT_I4 of 7 is stored as 7.0.
            // If it fails, the stored number keeps its old value.
            if (FAILED(VariantChangeType(&value, &params->rgvarg[0], 0, VT_R8)))
                return DISP_E_TYPEMISMATCH;
            property = value.dblVal;
            return S_OK;
        }
        if (id == 2 && (flags & DISPATCH_PROPERTYGET)) {
            if (result) {
                result->vt = VT_R8;
                result->dblVal = property;
            }
            return S_OK;
        }
        if (id != 1)
            return DISP_E_MEMBERNOTFOUND;
        std::string text;
        // Automation passes arguments last first, so counting down restores the order of the call:
        // for (7, "x"), rgvarg[1] holds the 7 and is written first. Testing before the decrement
        // keeps the unsigned index from wrapping at zero.
        for (UINT i = params->cArgs; i-- > 0;) {
            VARIANT& arg = params->rgvarg[i];
            if (!text.empty())
                text += ",";
            switch (arg.vt) {
            case VT_I2:
                text += "I2:" + std::to_string(arg.iVal);
                break;
            case VT_I4:
                text += "I4:" + std::to_string(arg.lVal);
                break;
            case VT_R8:
                // std::to_string writes six decimals, so 0.5 appears as "R8:0.500000".
                text += "R8:" + std::to_string(arg.dblVal);
                break;
            case VT_BOOL:
                text += std::string("BOOL:") + (arg.boolVal ? "1" : "0");
                break;
            case VT_BSTR:
                text += "BSTR:" + korvant::Utf8FromBstr(arg.bstrVal);
                break;
            default:
                text += "VT:" + std::to_string(arg.vt);
            }
        }
        if (result) {
            // The old content of the result is overwritten without being cleared, so it must not
            // own anything on entry.
            result->vt = VT_BSTR;
            result->bstrVal = korvant::BstrFromUtf8(text);
        }
        return S_OK;
    }

    ULONG refs = 0;
    double property = 0;
};

// Small helpers for objects that answer IDispatch by name, and for calling
// them: the host desk's interfaces are bound by name, as the host's are.
#pragma once

#include "com/dispatch.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace korvant::hostdesk {

// The arguments of one call in the caller's order (DISPPARAMS keeps them
// reversed); out-parameters arrive as VT_BYREF variants.
class DispatchArgs {
public:
    explicit DispatchArgs(DISPPARAMS* params) : params_(params) {}
    UINT Count() const { return params_ ? params_->cArgs : 0; }
    VARIANT* At(UINT index) const { return &params_->rgvarg[params_->cArgs - 1 - index]; }
    // The argument as a number, text or interface; false when it is missing
    // or does not convert.
    bool Long(UINT index, LONG_PTR& value) const;
    bool Text(UINT index, std::string& value) const;
    IDispatch* Dispatch(UINT index) const;
    IUnknown* Unknown(UINT index) const;

private:
    DISPPARAMS* params_;
};

using DispatchHandler = std::function<HRESULT(const DispatchArgs& args, VARIANT* result)>;

struct DispatchMember {
    const char* name;
    DispatchHandler handler;
};

// An IDispatch over a table of members; DISPID n is the n-th member
// (counting from 1). Other interfaces come from QueryOther.
class DispatchObject : public IDispatch {
public:
    DispatchObject() = default;
    virtual ~DispatchObject() = default;
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHOD(Invoke)
    (DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
     UINT*) override;

protected:
    void AddMember(const char* name, DispatchHandler handler);
    // Interfaces beyond IUnknown and IDispatch; null when there is none.
    virtual IUnknown* QueryOther(REFIID) { return nullptr; }

private:
    std::vector<DispatchMember> members_;
    std::atomic<ULONG> references_{1};
};

// Calls a member by name: arguments in the callee's order. VT_EMPTY result
// when the member returns nothing.
HRESULT CallByName(IDispatch* target, const char* name, std::vector<VARIANT> args,
                   VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD);

VARIANT LongArg(LONG_PTR value);
VARIANT TextArg(const std::string& text); // the caller's BSTR, freed by CallByName
VARIANT DispatchArg(IDispatch* value);    // holds a reference for the call
VARIANT UnknownArg(IUnknown* value);
VARIANT RefArg(VARTYPE type, void* where); // an out-parameter

void SetLong(VARIANT* result, LONG_PTR value);
void SetText(VARIANT* result, const std::string& text);
void SetDispatch(VARIANT* result, IDispatch* value); // takes a reference

} // namespace korvant::hostdesk

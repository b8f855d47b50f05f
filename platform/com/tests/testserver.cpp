// A tiny in-process server for the COM tests: one class, "Korvant.TestCounter",
// whose objects count and answer through IDispatch by name.
#include "com/com.h"
#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/textconv.h"

#include <atomic>
#include <cwchar>
#include <string>

// {6A1E4C52-0B7D-4F0E-9C33-2D5B8E1F7A10}
DEFINE_GUID(CLSID_TestCounter, 0x6A1E4C52, 0x0B7D, 0x4F0E, 0x9C, 0x33, 0x2D, 0x5B, 0x8E, 0x1F, 0x7A,
            0x10);

namespace {

// Raised and lowered by Counter's constructor and destructor. Together with serverLocks it decides
// in DllCanUnloadNow whether the library may go; references to the factory are not part of that
// decision.
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

// Using DISPID_VALUE makes Value the default property, the one a variant conversion reads from a
// dispatch object.
constexpr DISPID kValue = DISPID_VALUE;
constexpr DISPID kIncrement = 1;

// Starts with one reference owned by its creator and deletes itself when the last one is released,
// so it must live on the heap.
class Counter final : public IDispatch {
public:
    Counter() { ++liveObjects; }
    ~Counter() { --liveObjects; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because references_ is gone once the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Goes on after an unknown name, so the other ids are still filled in; the unknown one gets
    // DISPID_UNKNOWN and the call as a whole reports DISP_E_UNKNOWNNAME.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            if (std::wcscmp(names[i], L"Value") == 0)
                ids[i] = kValue;
            else if (std::wcscmp(names[i], L"Increment") == 0)
                ids[i] = kIncrement;
            else
                ids[i] = DISPID_UNKNOWN, hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        // The flags are tested as bits, so a caller may combine a property read with a method
        // call.
        if (id == kValue && (flags & DISPATCH_PROPERTYGET)) {
            if (result) {
                VariantInit(result);
                result->vt = VT_I4;
                result->lVal = value_;
            }
            return S_OK;
        }
        if (id == kIncrement && (flags & DISPATCH_METHOD)) {
            if (!params || params->cArgs != 1)
                return DISP_E_BADPARAMCOUNT;
            VARIANT step;
            VariantInit(&step);
            // Accepts whatever converts to a long, such as the text "5". Every conversion failure,
            // overflow included, is reported as a type mismatch. step ends up as a plain VT_I4 and
            // needs no clearing.
            if (FAILED(VariantChangeType(&step, &params->rgvarg[0], 0, VT_I4)))
                return DISP_E_TYPEMISMATCH;
            value_ += step.lVal;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::atomic<ULONG> references_{1};
    LONG value_ = 0;
};

class Factory final : public IClassFactory {
public:
    // Hands out the pointer without counting, which fits the constant AddRef and Release below.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static: counting its references would only guard a delete.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The new counter starts at 1. A successful QueryInterface raises it to 2 and Release
        // brings it back to 1, owned by the caller; when the interface is refused, the same
        // Release drops it to 0 and destroys the object.
        auto* counter = new Counter;
        const HRESULT hr = counter->QueryInterface(riid, ppv);
        counter->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        // Any nonzero lock adds one, so each lock needs a matching unlock before the library may
        // be unloaded.
        serverLocks += lock ? 1 : -1;
        return S_OK;
    }
};

Factory factory;

// RegCreateKeyExA opens the key or creates it with its parents, and the null value name selects
// the default value. The size includes the terminating null.
LONG SetDefault(const std::string& path, const std::string& value) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_TestCounter)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, ppv);
}

// S_FALSE keeps the library loaded while an object or a lock remains, since unloading would remove
// the code they run.
STDAPI DllCanUnloadNow() {
    return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

// Registers the path this library was loaded from. The chain of || stops at the first failed
// write, and entries already written stay.
STDAPI DllRegisterServer() {
    char path[4096];
    if (GetModuleFileNameA(KorvantThisModule(), path, sizeof path) == 0)
        return SELFREG_E_CLASS;
    const std::string clsid = korvant::GuidToString(CLSID_TestCounter);
    if (SetDefault("CLSID\\" + clsid + "\\InprocServer32", path) != ERROR_SUCCESS ||
        SetDefault("CLSID\\" + clsid + "\\ProgID", "Korvant.TestCounter") != ERROR_SUCCESS ||
        SetDefault("Korvant.TestCounter\\CLSID", clsid) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

// The results of the deletions are not examined, so unregistering a server that is not registered
// also returns S_OK.
STDAPI DllUnregisterServer() {
    RegDeleteTreeA(HKEY_CLASSES_ROOT,
                   ("CLSID\\" + korvant::GuidToString(CLSID_TestCounter)).c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "Korvant.TestCounter");
    return S_OK;
}

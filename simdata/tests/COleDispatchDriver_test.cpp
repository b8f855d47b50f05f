/*
 * Checks the dispatch driver and the wrappers built on it against a fake host object whose
 * reference count can be read. The first tests follow that count through construction, copy,
 * assignment and destruction, the next ones send typed calls and look at the result codes. The
 * last test registers a class factory in the process, names it in a private registry and lets a
 * wrapper create its object by name.
 */
#include "ZuIAutomationWrappers.h"
#include "fake_dispatch.h"

#include "com/runtime.h"
#include "win32/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

// The constructor adds no reference, so the AddRef before it is the one the wrapper later
// releases. The count runs 1 for document, 2 with copy, 1 after the inner block, 2 with assigned,
// and 0 once both have died.
TEST(AutomationWrapper, EachCopyReleasesItsOwnReference) {
    FakeDispatch host;
    host.AddRef(); // the reference the wrapper takes over
    {
        ZuITolvaneDocument document(&host);
        EXPECT_EQ(host.refs, 1u);
        {
            ZuITolvaneDocument copy(document);
            EXPECT_EQ(copy.m_lpDispatch, &host);
            EXPECT_EQ(host.refs, 2u);
        }
        EXPECT_EQ(host.refs, 1u);
        ZuITolvaneDocument assigned;
        assigned = document;
        EXPECT_EQ(host.refs, 2u);
        // Assigning an interface the wrapper already holds must leave the count at 2; a missing
        // release would show as 3.
        assigned = document;
        EXPECT_EQ(host.refs, 2u);
    }
    EXPECT_EQ(host.refs, 0u);
}

// The assignment drops first from 1 to 0 and raises second from 1 to 2. Assigning an empty wrapper
// then releases again, 2 to 1, and leaves a null pointer.
TEST(AutomationWrapper, AssignmentReleasesThePreviousInterface) {
    FakeDispatch first, second;
    first.AddRef();
    second.AddRef();
    ZuIStatusBarInterface a(&first);
    ZuIStatusBarInterface b(&second);
    a = b;
    EXPECT_EQ(first.refs, 0u);
    EXPECT_EQ(second.refs, 2u);
    ZuIStatusBarInterface empty;
    a = empty;
    EXPECT_EQ(a.m_lpDispatch, nullptr);
    EXPECT_EQ(second.refs, 1u);
}

// The VTS_ bytes describe the variadic arguments one by one, so their order and C types must agree
// with the values passed. 70000 does not fit in 16 bits and would come back changed if it were
// sent as an I2.
TEST(DispatchDriver, InvokesWithTypedArgumentsAndResult) {
    FakeDispatch host;
    host.AddRef();
    ZuITolvaneRemoteInterface remote(&host);
    static const BYTE params[] = VTS_I2 VTS_I4 VTS_R8 VTS_BOOL VTS_BSTR;
    CString result;
    ASSERT_EQ(remote.InvokeHelper(1, DISPATCH_METHOD, VT_BSTR, &result, params, 3, 70000L, 0.5,
                                  TRUE, _T("Scene3D")),
              S_OK);
    EXPECT_EQ(result, _T("I2:3,I4:70000,R8:0.500000,BOOL:1,BSTR:Scene3D"));

    ASSERT_EQ(remote.SetProperty(2, VT_R8, 2.25), S_OK);
    double value = 0;
    ASSERT_EQ(remote.GetProperty(2, VT_R8, &value), S_OK);
    EXPECT_EQ(value, 2.25);
    // The property holds 2.25 as a double; asking for VT_I4 makes the driver convert it, which
    // gives 2.
    LONG rounded = 0;
    ASSERT_EQ(remote.GetProperty(2, VT_I4, &rounded), S_OK);
    EXPECT_EQ(rounded, 2);
}

// A failed call returns its HRESULT instead of throwing: an unknown member, an argument type the
// driver does not support, and a wrapper that holds no interface.
TEST(DispatchDriver, FailuresComeBackAsResultCodes) {
    FakeDispatch host;
    host.AddRef();
    ZuIComponents components(&host);
    EXPECT_EQ(components.InvokeHelper(99, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    static const BYTE unsupported[] = "\x40";
    EXPECT_EQ(components.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, unsupported, 1),
              DISP_E_BADVARTYPE);
    ZuIComponents none;
    EXPECT_EQ(none.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr), E_POINTER);
}

// A class registered in the process and named by a ProgID in a private
// registry.
class FakeFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Release only counts and deletes nothing, because the factory is a local variable of the
    // test.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Each creation hands out the same embedded object, so a test can compare its address and read
    // its count.
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        return object.QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    ULONG refs = 1;
    FakeDispatch object;
};

// Must be the same GUID as the text written under the CLSID key in the test below, or the lookup
// by name finds no registered class.
DEFINE_GUID(CLSID_TestHostObject, 0x5a1d0c3e, 0x7b21, 0x4c55, 0x9a, 0x10, 0x22, 0x61, 0x3f, 0x4e,
            0x8d, 0x07);

class CreationByName : public ::testing::Test {
protected:
    CreationByName() {
        std::random_device random;
        // The process id and a random number keep the directories of parallel test runs apart.
        dir = std::filesystem::temp_directory_path() /
              ("korvant-omberin-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        ::setenv("KORVANT_REGISTRY", (dir / "registry").c_str(), 1);
        CoInitialize(nullptr);
    }
    ~CreationByName() override {
        CoUninitialize();
        ::unsetenv("KORVANT_REGISTRY");
        // The error_code overload keeps remove_all from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
};

TEST_F(CreationByName, CreatesTheObjectOfAProgID) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Application\\CLSID", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // An array rather than a pointer, so that sizeof counts the closing null, which belongs to
    // REG_SZ data.
    const char clsid[] = "{5A1D0C3E-7B21-4C55-9A10-22613F4E8D07}";
    ASSERT_EQ(
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof clsid),
        ERROR_SUCCESS);
    RegCloseKey(key);
    FakeFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestHostObject, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    {
        ZuITolvaneRemoteInterface remote;
        ASSERT_TRUE(remote.CreateDispatch(_T("Tolvane.Application")));
        EXPECT_EQ(remote.m_lpDispatch, &factory.object);
        // One reference is left after creation, the wrapper's own; those taken on the way there
        // have been given back.
        EXPECT_EQ(factory.object.refs, 1u);
        // A failed creation keeps what the wrapper held.
        EXPECT_FALSE(remote.CreateDispatch(_T("No.Such.Class")));
        EXPECT_EQ(remote.m_lpDispatch, &factory.object);
    }
    EXPECT_EQ(factory.object.refs, 0u);
    // The registration points to the local factory, so it is revoked before that goes out of
    // scope.
    CoRevokeClassObject(cookie);
}

} // namespace

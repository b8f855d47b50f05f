/*
 * Exercises the COM runtime end to end against a real server library: class lookup through the
 * registry, creation, calls by name, self-registration, unloading and the error codes of failed
 * lookups. Tests built on the fixture get a registry path of their own and an initialised thread,
 * then write the CLSID and ProgID keys they need before asking for an object. The last test stands
 * outside the fixture because it checks a thread that has not called CoInitialize. Objects and
 * factories obtained in a test are released before TearDown uninitialises the thread.
 */
#include "com/com.h"
#include "win32/modules.h"
#include "win32/registry.h"

#include "korvant_test_paths.h"
#include "scoped_environment.h"

#include <gtest/gtest.h>

#include <string>

using korvant::testing::ScopedEnv;
using korvant::testing::TempDir;

namespace {

// {6A1E4C52-0B7D-4F0E-9C33-2D5B8E1F7A10}: the class of the test server.
DEFINE_GUID(CLSID_TestCounter, 0x6A1E4C52, 0x0B7D, 0x4F0E, 0x9C, 0x33, 0x2D, 0x5B, 0x8E, 0x1F, 0x7A,
            0x10);
// Each test starts without a registration for this class, so it can stand for an unknown class and
// then be pointed at whichever library a case needs.
DEFINE_GUID(CLSID_Elsewhere, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55,
            0x55);

// An outer object for aggregation; the test server refuses any.
struct StubUnknown final : IUnknown {
    // The server refuses a non-null outer pointer before asking it for anything, so this object
    // only has to exist.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Constant counts are enough because the object lives on the test's stack and no release may
    // destroy it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// The registry gets this full path, while the module calls below use the name
// KorvantComTestServer.dll for the same library.
const std::string kServer = std::string(KORVANT_TEST_LIBRARY_DIR) + "/libKorvantComTestServer.so";

// googletest builds a new fixture object for each test, so every test points KORVANT_REGISTRY into
// a new directory and pairs one CoInitialize with one CoUninitialize.
class ComRuntime : public ::testing::Test {
protected:
    // Members are initialised in declaration order and registry takes its path from dir, so dir
    // must stay first.
    TempDir dir;
    ScopedEnv registry{"KORVANT_REGISTRY", dir.file("registry")};
    ScopedEnv modules{"KORVANT_MODULE_PATH", std::string(KORVANT_TEST_LIBRARY_DIR)};

    // Expecting S_OK rather than S_FALSE also shows that no earlier test left this thread
    // initialised.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }

    // RegSetValueA creates a missing subkey and sets its unnamed value, so one call builds a whole
    // path. ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the
    // calling test goes on.
    static void SetDefault(const std::string& path, const std::string& value) {
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, value.c_str(), 0),
                  ERROR_SUCCESS);
    }
    // Registering a class again replaces its library path, which FailuresNameTheirCause uses to
    // point one class at several libraries in turn.
    static void RegisterServer(const GUID& clsid, const std::string& library) {
        SetDefault("CLSID\\" + korvant::GuidToString(clsid) + "\\InprocServer32", library);
    }
    // Returns a value, so it has to use EXPECT_EQ. For an unknown name the result is
    // DISPID_UNKNOWN, which the test server's Invoke then refuses too.
    static DISPID IdOf(IDispatch* object, const wchar_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        return id;
    }
};

// Follows the path of a client that binds late: ProgID to class id, class id to library, library
// to object, then calls by name.
TEST_F(ComRuntime, CreatesAnObjectByProgIdThroughTheRegistry) {
    RegisterServer(CLSID_TestCounter, kServer);
    SetDefault("Korvant.TestCounter\\CLSID", korvant::GuidToString(CLSID_TestCounter));

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Korvant.TestCounter", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestCounter);
    IDispatch* counter = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&counter)),
              S_OK);
    ASSERT_NE(counter, nullptr);

    VARIANT step;
    VariantInit(&step);
    // The argument is text, which the server converts with VariantChangeType: "5" arrives as the
    // long 5 and moves the counter from 0 to 5.
    step.vt = VT_BSTR;
    step.bstrVal = SysAllocString(L"5");
    DISPPARAMS params{&step, nullptr, 1, 0};
    ASSERT_EQ(counter->Invoke(IdOf(counter, L"Increment"), IID_NULL, LOCALE_USER_DEFAULT,
                              DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    // The caller keeps ownership of its arguments, so the text is freed here and not by Invoke.
    VariantClear(&step);
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(counter->Invoke(IdOf(counter, L"Value"), IID_NULL, LOCALE_USER_DEFAULT,
                              DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 5);

    EXPECT_NE(GetModuleHandleA("KorvantComTestServer.dll"), nullptr);
    CoFreeUnusedLibraries(); // an object is alive: the server stays
    EXPECT_NE(GetModuleHandleA("KorvantComTestServer.dll"), nullptr);
    // The last release destroys the counter, liveObjects falls to 0 and DllCanUnloadNow answers
    // S_OK, so the next sweep can unload the library.
    counter->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetModuleHandleA("KorvantComTestServer.dll"), nullptr);
}

TEST_F(ComRuntime, ServerRegistersItselfUnderItsOwnPath) {
    // Nothing is registered yet, so the library is loaded by name and its entry point called
    // directly.
    HMODULE server = LoadLibraryA("KorvantComTestServer.dll");
    ASSERT_NE(server, nullptr);
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(server, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    // The ProgID key has no default value of its own; only its CLSID subkey does, so the dump
    // shows two keys and one value.
    EXPECT_EQ(korvant::DumpRegistry(HKEY_CLASSES_ROOT, "Korvant.TestCounter"),
              "[HKEY_CLASSES_ROOT\\Korvant.TestCounter]\n"
              "[HKEY_CLASSES_ROOT\\Korvant.TestCounter\\CLSID]\n"
              "@=\"{6A1E4C52-0B7D-4F0E-9C33-2D5B8E1F7A10}\"\n");
    // Reads the ProgID subkey that DllRegisterServer wrote under the class. The string belongs to
    // the caller, who frees it with CoTaskMemFree.
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCounter, &progId), S_OK);
    EXPECT_STREQ(progId, L"Korvant.TestCounter");
    CoTaskMemFree(progId);

    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // The object goes before the library handle, because its Release runs code inside the library.
    object->Release();
    FreeLibrary(server);
}

// Every creation in this test fails, so object never owns a reference and needs no release.
TEST_F(ComRuntime, FailuresNameTheirCause) {
    void* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"No.Such.ProgID", &clsid), CO_E_CLASSSTRING);
    // A ProgID that exists but holds text that is no class id gives the same code as a missing
    // one.
    SetDefault("Bad.ProgID\\CLSID", "not a guid");
    EXPECT_EQ(CLSIDFromProgID(L"Bad.ProgID", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_Elsewhere, nullptr), E_INVALIDARG);

    // Here the registration exists but its file does not: the code differs from that of an
    // unregistered class, and stderr names the file.
    RegisterServer(CLSID_Elsewhere, dir.file("libMissing.so"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(
        CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_DLLNOTFOUND);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("libMissing.so"), std::string::npos);

    // A library that is no COM server.
    RegisterServer(CLSID_Elsewhere,
                   std::string(KORVANT_TEST_LIBRARY_DIR) + "/libKorvantWin32TestModule.so");
    EXPECT_EQ(
        CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_ERRORINDLL);

    // The server knows only its own class.
    RegisterServer(CLSID_Elsewhere, kServer);
    // This code comes from the server's own DllGetClassObject, which compares the class id, and
    // reaches the caller unchanged.
    EXPECT_EQ(
        CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CLASS_E_CLASSNOTAVAILABLE);
    RegisterServer(CLSID_TestCounter, kServer);
    StubUnknown outer;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CLASS_E_NOAGGREGATION);
    // The class has only an InprocServer32 key, so a request for a server in another process finds
    // nothing.
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
        REGDB_E_CLASSNOTREG);
}

// Borrows the test server's factory and registers it under CLSID_Elsewhere, which has no registry
// entry here. A creation that succeeds can therefore only come from the class objects registered
// in the process.
TEST_F(ComRuntime, ClassObjectsRegisteredInTheProcessComeFirst) {
    RegisterServer(CLSID_TestCounter, kServer);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Elsewhere, factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    IDispatch* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();
    // A cookie can be revoked once; after that the class is unknown again.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    void* none = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Elsewhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &none),
              REGDB_E_CLASSNOTREG);
    factory->Release();
}

TEST(ComInitialisation, CallsNeedCoInitializeOnTheThread) {
    void* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // S_FALSE means the thread was already initialised, yet the call counts and needs its own
    // OleUninitialize. The refused change of mode below does not count, so two calls undo the
    // three attempts.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    OleUninitialize();
    CoUninitialize();
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_NOTINITIALIZED);
}

} // namespace

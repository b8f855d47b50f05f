/*
 * Exercises module states, application start-up, profile values, class factories, thrown
 * exceptions and extension-library chains. Each test uses made-up module handles, plain numbers
 * cast to HMODULE, which serve purely as keys for finding a module's state. State is kept per
 * handle for the whole process, so a test that reuses a handle sees what earlier ones left there.
 * Counter is the COM object that the class factory test creates, and its static count shows when
 * an object's last reference has gone.
 */
#include "mfc/olefactory.h"
#include "mfc/winapp.h"

#include "com/dispatch.h"
#include "com/runtime.h"
#include "win32/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

class Counter : public CCmdTarget {
    DECLARE_DYNCREATE(Counter)
public:
    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override {
        // Only IUnknown is answered here, through the nested object; other interfaces are left to
        // the base class, which is how the IDispatch request in the factory test ends in
        // E_NOINTERFACE.
        if (iid != IID_IUnknown)
            return CCmdTarget::ExternalQueryInterface(iid, ppvObj);
        *ppvObj = &m_xUnknown;
        // COM requires a returned interface pointer to carry its own reference, which the caller
        // gives back with Release.
        ExternalAddRef();
        return S_OK;
    }
    void OnFinalRelease() override {
        // The count is static, so the test can read it after the release without touching the
        // object.
        ++finalReleases;
        CCmdTarget::OnFinalRelease();
    }
    // Holds no reference count of its own: the three calls go to the owner, so the interface
    // pointer and the object share one lifetime.
    struct XUnknown : IUnknown {
        Counter* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return owner->ExternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return owner->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner->ExternalRelease(); }
    } m_xUnknown;
    // The nested object has no built-in way to reach its enclosing Counter, so the pointer must be
    // set before any interface call.
    Counter() { m_xUnknown.owner = this; }
    static inline int finalReleases = 0;
};

} // namespace

// Supplies the runtime class through which the factory can create a Counter from
// RUNTIME_CLASS(Counter) alone.
IMPLEMENT_DYNCREATE(Counter, CCmdTarget)

TEST(ModuleState, ManageStateSwitchesForTheScopeOnly) {
    AFX_MODULE_STATE* before = AfxGetModuleState();
    AFX_MODULE_STATE* other = KorvantModuleStateOf(reinterpret_cast<HMODULE>(0x7000));
    {
        // The switch lasts until the enclosing braces close, so the block sets how long the other
        // state is current.
        AFX_MANAGE_STATE(other);
        EXPECT_EQ(AfxGetModuleState(), other);
        EXPECT_EQ(AfxGetInstanceHandle(), reinterpret_cast<HMODULE>(0x7000));
        EXPECT_EQ(AfxGetApp(), nullptr);
    }
    EXPECT_EQ(AfxGetModuleState(), before);
    // Asking again with the same handle must give the same state, not a new one.
    EXPECT_EQ(KorvantModuleStateOf(reinterpret_cast<HMODULE>(0x7000)), other);
}

TEST(WinApp, JoinsItsModuleAndStartsOnce) {
    struct App : CWinApp {
        App() : CWinApp(_T("Test"), reinterpret_cast<HMODULE>(0x7100)) {}
        BOOL InitInstance() override {
            ++starts;
            return TRUE;
        }
        int starts = 0;
    } app;
    // Constructing the app is enough to enter it in its module's state; InitInstance has not run
    // yet.
    AFX_MODULE_STATE* state = KorvantModuleStateOf(reinterpret_cast<HMODULE>(0x7100));
    EXPECT_EQ(state->m_pCurrentWinApp, &app);
    EXPECT_TRUE(korvant::EnsureAppStarted(reinterpret_cast<HMODULE>(0x7100)));
    // The second call still reports success but must not run InitInstance again.
    EXPECT_TRUE(korvant::EnsureAppStarted(reinterpret_cast<HMODULE>(0x7100)));
    EXPECT_EQ(app.starts, 1);
}

TEST(WinApp, ProfileValuesLiveInTheRegistry) {
    std::random_device random;
    // The process id and a random number keep test runs going on at the same time out of each
    // other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("korvant-winapp-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    ::setenv("KORVANT_REGISTRY", (dir / "registry").c_str(), 1);
    CWinApp app(_T("Vistrel"), reinterpret_cast<HMODULE>(0x7200));
    // Nothing is stored yet, so the default 7 comes back; after the write the same call gives 3.
    EXPECT_EQ(app.GetProfileInt(_T("Bars"), _T("Player"), 7), 7u);
    EXPECT_TRUE(app.WriteProfileInt(_T("Bars"), _T("Player"), 3));
    EXPECT_EQ(app.GetProfileInt(_T("Bars"), _T("Player"), 7), 3u);
    EXPECT_NE(korvant::DumpRegistry().find("[HKEY_CURRENT_USER\\Software\\Korvant\\Vistrel\\Bars]"),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(ClassFactory, CreatesObjectsOfItsModuleAndRefusesAggregation) {
    const HMODULE module = reinterpret_cast<HMODULE>(0x7300);
    const CLSID clsid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    COleObjectFactory factory(clsid, RUNTIME_CLASS(Counter), FALSE, _T("Korvant.Counter"), module);
    IClassFactory* classFactory = nullptr;
    ASSERT_EQ(AfxDllGetClassObject(clsid, IID_IClassFactory,
                                   reinterpret_cast<void**>(&classFactory), module),
              S_OK);
    const CLSID other = {0x99999999, 0, 0, {0}};
    void* nothing = nullptr;
    EXPECT_EQ(AfxDllGetClassObject(other, IID_IClassFactory, &nothing, module),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(AfxDllCanUnloadNow(module), S_FALSE); // the class object is held
    IUnknown* object = nullptr;
    // The outer object is a non-null dummy, so the factory has to refuse it without calling
    // through it.
    EXPECT_EQ(classFactory->CreateInstance(reinterpret_cast<IUnknown*>(1), IID_IUnknown,
                                           reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(
        classFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
        S_OK);
    // Reset because the count is shared by all Counter objects in the process.
    Counter::finalReleases = 0;
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(Counter::finalReleases, 1);
    EXPECT_EQ(
        classFactory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)),
        E_NOINTERFACE);
    classFactory->Release();
    // With the class object released nothing holds the module, even though the last creation
    // failed.
    EXPECT_EQ(AfxDllCanUnloadNow(module), S_OK);
}

TEST(Exceptions, AreThrownByPointer) {
    bool caught = false;
    try {
        AfxThrowMemoryException();
    } catch (CMemoryException* e) {
        caught = true;
        // The handler receives a pointer and so has to dispose of the exception object itself.
        e->Delete();
    }
    EXPECT_TRUE(caught);
}

TEST(ResourceChain, AnEndingExtensionLibraryLeavesEveryChain) {
    const auto ending = reinterpret_cast<HMODULE>(0x7100);
    const auto staying = reinterpret_cast<HMODULE>(0x7110);
    AFX_MODULE_STATE* first = KorvantModuleStateOf(reinterpret_cast<HMODULE>(0x7120));
    AFX_MODULE_STATE* second = KorvantModuleStateOf(reinterpret_cast<HMODULE>(0x7130));
    AFX_EXTENSION_MODULE extension = {FALSE, nullptr, nullptr};
    ASSERT_TRUE(AfxInitExtensionModule(extension, ending));
    {
        AFX_MANAGE_STATE(first);
        // The constructor links the new object into the current module state's library list, so
        // the pointer is not kept here.
        new CDynLinkLibrary(extension);
        new CDynLinkLibrary(staying, staying);
        new CDynLinkLibrary(extension);
    }
    {
        AFX_MANAGE_STATE(second);
        new CDynLinkLibrary(extension);
    }
    AfxTermExtensionModule(extension);
    EXPECT_FALSE(extension.bInitialized);
    // The first chain held three entries, two of them for the ending library on either side of the
    // other one; only the middle entry may remain.
    ASSERT_EQ(first->m_libraryList.size(), 1u);
    EXPECT_EQ(first->m_libraryList.front()->m_hModule, staying);
    EXPECT_TRUE(second->m_libraryList.empty());
    // Ending twice, or a module that never started, changes nothing.
    AfxTermExtensionModule(extension);
    AFX_EXTENSION_MODULE never = {FALSE, nullptr, nullptr};
    AfxTermExtensionModule(never);
    EXPECT_EQ(first->m_libraryList.size(), 1u);
}

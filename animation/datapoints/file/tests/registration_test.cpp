// The plug-in as the router meets it: loaded by path, registered, its
// factory found by name.
#include "ZuCSimulationDataPoint.h"

#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "mdf_fixture.h"
#include "win32/modules.h"
#include "win32/registry.h"

namespace {

using RegisterFn = HRESULT (*)();
using FactoryFn = ZuCSimulationDataPoint* (*)(IDispatch*);

// Loads the plug-in for each test and looks up its registration entry points by name, with the
// registry redirected to a file in the test's own folder. The redirection comes before loading, so
// that module code already sees it.
struct RegistrationFixture : ::testing::Test {
    void SetUp() override {
        ::setenv("KORVANT_REGISTRY", folder.File("registry").c_str(), 1);
        module = LoadLibraryA(KORVANT_KESRANA);
        ASSERT_NE(module, nullptr);
        registerServer = reinterpret_cast<RegisterFn>(GetProcAddress(module, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<RegisterFn>(GetProcAddress(module, "DllUnregisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_NE(unregisterServer, nullptr);
    }
    // Runs even when an assertion in SetUp has failed, so the module may still be null here.
    void TearDown() override {
        if (module)
            FreeLibrary(module);
    }
    // Dumps the data point's registry key as text; an absent key gives an empty string, which the
    // removal test relies on.
    static std::string Key() {
        return korvant::DumpRegistry(
            HKEY_LOCAL_MACHINE,
            "SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints\\File.SimulationDataPoint");
    }

    TempFolder folder;
    HMODULE module = nullptr;
    RegisterFn registerServer = nullptr;
    RegisterFn unregisterServer = nullptr;
};

TEST_F(RegistrationFixture, RegistersTheFileKindOnceAndRemovesIt) {
    ASSERT_EQ(registerServer(), S_OK);
    const std::string once = Key();
    EXPECT_NE(once.find("\"ProgID\"=\"File\""), std::string::npos) << once;
    EXPECT_NE(once.find("\"Path\"=\"" + std::string(KORVANT_KESRANA) + "\""), std::string::npos)
        << once;
    EXPECT_NE(once.find("\"Mode\"=dword:00000005"), std::string::npos) << once;
    EXPECT_NE(once.find("\"Type\"=\"MDF\""), std::string::npos) << once;
    // Registering again must succeed and leave the dump identical, with no duplicated or altered
    // values.
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(Key(), once);
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(Key(), "");
    EXPECT_EQ(unregisterServer(), S_OK) << "nothing left to remove is no failure";
}

TEST_F(RegistrationFixture, UnwritableRegistryFailsTheRegistration) {
    // A regular file stands where the path needs a folder, so the registry file cannot be created.
    // Unlike cleared permission bits, this also holds when the tests run as root.
    const std::string blocker = folder.Write("blocker", "a file, not a folder");
    ::setenv("KORVANT_REGISTRY", (blocker + "/registry").c_str(), 1);
    EXPECT_TRUE(FAILED(registerServer()));
}

TEST_F(RegistrationFixture, FactoryMakesAFilePointOfTypeMdf) {
    // The factory is a plain exported function, so its address is cast to the expected signature;
    // the compiler cannot check that the two agree.
    auto factory =
        reinterpret_cast<FactoryFn>(GetProcAddress(module, "DllCreateSimulationDataPointFactory"));
    ASSERT_NE(factory, nullptr);
    ZuCSimulationDataPoint* point = factory(nullptr);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(std::string(point->GetName().GetString()), "File");
    EXPECT_EQ(std::string(point->GetType().GetString()), "MDF");
    // The caller owns the page it asks for.
    CPropertyPage* page = point->GetPropertyPage();
    EXPECT_NE(page, nullptr);
    delete page;
    // Page and point are deleted within the test because TearDown unloads the module whose code
    // their destructors may need.
    delete point;
}

} // namespace

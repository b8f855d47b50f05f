// Registration of the component: the registry layout the host desk and the
// error module read, re-registration, removal, and failures reported.
#include "component_fixture.h"

#include "ZuCOrbaneApp.h"

#include "Fablor.h"
#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "win32/modules.h"
#include "win32/registry.h"

#include <fstream>
#include <sstream>

namespace {

using RegFn = HRESULT (*)();

// Loads the component library for a test and calls its registration entry points by name, as an
// installer would. The base fixture is set up first and torn down last, so the library is loaded
// only while the base's environment stands.
class RegistrationTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        m_module = LoadLibraryA(KORVANT_ORBANE);
        ASSERT_NE(m_module, nullptr);
        m_register = reinterpret_cast<RegFn>(GetProcAddress(m_module, "DllRegisterServer"));
        m_unregister = reinterpret_cast<RegFn>(GetProcAddress(m_module, "DllUnregisterServer"));
        ASSERT_NE(m_register, nullptr);
        ASSERT_NE(m_unregister, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, so the module may still be null.
        // The two function pointers must not be called once the library is freed.
        if (m_module)
            FreeLibrary(m_module);
        ComponentTest::TearDown();
    }
    static std::string Dump(const char* key) {
        return korvant::DumpRegistry(HKEY_LOCAL_MACHINE, key);
    }
    // A failed ASSERT in this helper leaves only the helper; the calling test records the failure
    // but goes on.
    static void SetDword(const char* keyPath, const char* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }
    static void SetString(HKEY root, const char* keyPath, const char* name, const std::string& v) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>(v.size() + 1));
        RegCloseKey(key);
    }

    HMODULE m_module = nullptr;
    RegFn m_register = nullptr;
    RegFn m_unregister = nullptr;
};

TEST_F(RegistrationTest, WritesTheComponentKeyAndTheErrorTextValue) {
    // Written before registering, because registration copies this path into the component's
    // "3DLibPath", the last value of the expected dump.
    SetString(HKEY_CURRENT_USER, kOrbaneGalleryKey, "Path", "C:\\Gallery\\Gostrel");
    ASSERT_EQ(m_register(), S_OK);
    std::string library = KORVANT_ORBANE;
    // The folder keeps its trailing slash, so file names can be appended directly: "/a/b/libX.so"
    // gives "/a/b/".
    const std::string folder = library.substr(0, library.rfind('/') + 1);
    const std::string resources = folder + "libOrbaneRc.so";
    // The complete dump is compared, so an added, missing or reordered value fails the test.
    // Numbers appear in hexadecimal, with 00000064 for 100 and 0000000b for 11, and backslashes
    // inside values are doubled.
    const std::string expected =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvant\\Vistrel\\Components\\Orbane.Component]\n"
        "\"Has Navigator Tab\"=\"true\"\n"
        "\"Has Tool Window\"=\"false\"\n"
        "\"Has Documents\"=\"true\"\n"
        "\"Has ToolBar\"=\"true\"\n"
        "\"ProgID\"=\"Orbane.Component\"\n"
        "\"InProcServer32\"=\"" +
        library +
        "\"\n"
        "\"Resources\"=\"" +
        resources +
        "\"\n"
        "\"StartupPriority\"=dword:00000064\n"
        "\"ComponentID\"=dword:0000000b\n"
        "\"MouseSensitivity\"=dword:00000005\n"
        "\"InitialStreaming\"=dword:00000001\n"
        "\"3DLibPath\"=\"C:\\\\Gallery\\\\Gostrel\"\n";
    EXPECT_EQ(Dump(kOrbaneComponentKey), expected);
    // Searched for rather than compared whole, since this key is shared with the error texts of
    // other modules.
    EXPECT_NE(Dump("SOFTWARE\\Korvant\\Drayne\\Fablor")
                  .find("\"ErrStringDll31\"=\"" + folder + "Trelmist.Dll\""),
              std::string::npos)
        << Dump("SOFTWARE\\Korvant\\Drayne\\Fablor");
    // The error module finds the texts of module 31 through the registered name.
    std::string text;
    std::string why;
    // Depends on the registration above: 31 selects the value "ErrStringDll31" and 22 the text
    // inside that library. On failure the reason is printed from why.
    EXPECT_TRUE(korvant::fablor::LoadErrorText(31, 22, text, &why)) << why;
    EXPECT_EQ(text, "Could not find geometry file path: '%1'");
    // The class, where COM finds it by its ProgID.
    EXPECT_NE(korvant::DumpRegistry(HKEY_CLASSES_ROOT, "Orbane.Component").find("CLSID"),
              std::string::npos);
}

TEST_F(RegistrationTest, ReregisteringKeepsTheUsersSettings) {
    ASSERT_EQ(m_register(), S_OK);
    // The three values differ from the registered defaults 5, 1 and 100, so the dump shows which
    // of them the second registration resets. The first two survive; the startup priority goes
    // back to 00000064.
    SetDword(kOrbaneComponentKey, "MouseSensitivity", 8);
    SetDword(kOrbaneComponentKey, "InitialStreaming", 0);
    SetDword(kOrbaneComponentKey, "StartupPriority", 7);
    ASSERT_EQ(m_register(), S_OK);
    const std::string dump = Dump(kOrbaneComponentKey);
    EXPECT_NE(dump.find("\"MouseSensitivity\"=dword:00000008"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"InitialStreaming\"=dword:00000000"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"StartupPriority\"=dword:00000064"), std::string::npos) << dump;
}

TEST_F(RegistrationTest, UnregisteringRemovesOnlyTheComponentsOwn) {
    ASSERT_EQ(m_register(), S_OK);
    // Plants neighbours that removal must leave alone: main options, help files, another module's
    // error text and a data point's settings. They are written after registering, so they are in
    // place when the removal runs.
    SetString(HKEY_LOCAL_MACHINE, kOrbaneMainOptionsKey, "TempPath", "/tmp");
    SetString(HKEY_LOCAL_MACHINE, kOrbaneHelpFilesKey, "RYOrbane.Component", "orbane.hlp");
    SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Drayne\\Fablor\\", "ErrStringDll7", "x.dll");
    SetDword("SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints\\File.SimulationDataPoint", "Mode",
             5);
    ASSERT_EQ(m_unregister(), S_OK);
    EXPECT_EQ(Dump(kOrbaneComponentKey), "");
    const std::string fablor = Dump("SOFTWARE\\Korvant\\Drayne\\Fablor");
    // Removal here works on the single value: the entry for 31 is gone while the entry for 7 in
    // the same key remains.
    EXPECT_EQ(fablor.find("ErrStringDll31"), std::string::npos) << fablor;
    EXPECT_NE(fablor.find("ErrStringDll7"), std::string::npos) << fablor;
    EXPECT_NE(Dump(kOrbaneMainOptionsKey).find("TempPath"), std::string::npos);
    EXPECT_NE(Dump(kOrbaneHelpFilesKey).find("orbane.hlp"), std::string::npos);
    EXPECT_NE(Dump("SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints").find("Mode"),
              std::string::npos);
    // Nothing left to remove is no failure.
    EXPECT_EQ(m_unregister(), S_OK);
}

TEST_F(RegistrationTest, AFailedWriteIsReported) {
    // The registry file cannot be written: its folder is a plain file.
    std::ofstream(File("blocked")) << "x";
    ::setenv("KORVANT_REGISTRY", File("blocked/registry").c_str(), 1);
    // The variable is changed after the library was loaded, so the test relies on the registry
    // path being read when registration runs. Any failure code is accepted.
    EXPECT_TRUE(FAILED(m_register()));
}

} // namespace

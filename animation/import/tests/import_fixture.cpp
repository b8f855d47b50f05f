/*
 * Gives each test a private temporary folder and a universe with one window and an empty scene,
 * and takes both down afterwards. The folder comes first, because File() builds the registry,
 * library and temp paths from it. The registry path goes into the environment before the
 * registration call and SetOption use the registry. The helpers that write models, set options,
 * read the log and build descriptions serve both SetUp and the tests.
 */
#include "import_fixture.h"

#include "ZuCCommands.h"

#include "Fablor.h"
#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "win32/modules.h"
#include "win32/registry.h"

#include <cstdlib>
#include <fstream>

namespace {

// Four points and two triangles that share the edge from point 0 to point 2; AddModel writes this
// same text under every model name.
const char* const kBox = "#VRML V2.0 utf8\n"
                         "Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 "
                         "0, 0 1 0, 0 0 1] } coordIndex [0 1 2 -1, 0 2 3 -1] } }\n";

} // namespace

void ImportTest::SetUp() {
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "import-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    ::setenv("KORVANT_REGISTRY", File("registry").c_str(), 1);
    ::unsetenv("KORVANT_FABLOR_LOG");
    korvant::fablor::ClearLog();
    m_pSink = std::make_unique<korvant::ScopedMessageSink>(m_Messages);
    HMODULE module = LoadLibraryA(KORVANT_TRELMIST);
    ASSERT_NE(module, nullptr);
    auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(), S_OK);
    FreeLibrary(module);
    std::filesystem::create_directories(Library());
    std::filesystem::create_directories(File("temp"));
    SetOption("3DLibPath", Library());
    SetOption("TempPath", File("temp"));
    for (const char* model : {"vehicles/car_body.wrl", "vehicles/wheel.wrl", "vehicles/hub.wrl",
                              "terrain/ground.wrl", "signs/stop.wrl", "box.wrl"})
        AddModel(model);
    WTuniverse_new();
    m_pWindow = WTwindow_new(0, 0, 640, 480);
    m_Scene = std::make_unique<ZuCScene3D>(&m_Doc, nullptr);
}

void ImportTest::TearDown() {
    // TearDown also runs when an assertion ended SetUp early, so there may be no scene. An
    // existing one is cleared and destroyed while its universe still exists.
    if (m_Scene) {
        ZuCClearSceneCommand clear(m_Scene.get());
        clear.ClearScene();
        m_Scene.reset();
    }
    WTuniverse_delete();
    m_pSink.reset();
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::string ImportTest::Write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
    // The stream is a temporary, so the file is flushed and closed before its path is returned.
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
}

void ImportTest::AddModel(const std::string& relative) const {
    Write("lib/Gostrel/" + relative, kBox);
}

void ImportTest::SetOption(const char* name, const std::string& value) const {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\Main Options\\", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size includes the terminating null, as REG_SZ data expects.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

std::vector<int> ImportTest::LoggedErrors() {
    std::vector<int> numbers;
    for (const std::string& line : korvant::fablor::LogEntries()) {
        // The search for " #" starts at the module number, so an earlier one is ignored: "a #1
        // 31.5 #42 b" yields 42, as atoi stops at the blank.
        const std::size_t at = line.find(" 31.");
        const std::size_t hash = line.find(" #", at == std::string::npos ? 0 : at);
        if (at != std::string::npos && hash != std::string::npos)
            numbers.push_back(std::atoi(line.c_str() + hash + 2));
    }
    return numbers;
}

std::string ImportTest::Description(const std::string& counter, const std::string& objects) const {
    return objects + "[####Object_End####]\n \n[ObjectCounter]\nObjectCounter=" + counter + "\n";
}

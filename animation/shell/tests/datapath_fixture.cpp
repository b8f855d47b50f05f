/*
 * Gives the data path tests a private folder and registry, registers the plugins in it and writes
 * small motion files. SetUp must run first, because registration and files depend on the folder.
 * The remaining helpers read back what happened, from the log or from the test point's module.
 */
#include "datapath_fixture.h"

#include "Fablor.h"
#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "win32/modules.h"
#include "win32/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// A failed ASSERT leaves this function alone; the caller carries on, with the failure recorded.
void CallRegister(const char* library) {
    HMODULE module = LoadLibraryA(library);
    ASSERT_NE(module, nullptr) << library;
    auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(fn, nullptr) << library;
    ASSERT_EQ(fn(), S_OK) << library;
    FreeLibrary(module);
}

} // namespace

void DataPathTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "datapath-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so m_folder is taken afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    ::setenv("KORVANT_REGISTRY", File("registry").c_str(), 1);
    ::unsetenv("KORVANT_FABLOR_LOG");
    // Comes after the registry variable is set, so that the entries land in this test's registry.
    CallRegister(KORVANT_TRELMIST);
}

void DataPathTest::TearDown() {
    std::error_code ec;
    // The error_code form does not throw when something cannot be removed.
    std::filesystem::remove_all(m_folder, ec);
}

void DataPathTest::RegisterPlugins(bool file, bool hardware) {
    if (file)
        CallRegister(KORVANT_KESRANA);
    if (!hardware)
        return;
    // The hardware point is entered by hand, with no call to DllRegisterServer.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints\\Hardware."
                              "SimulationDataPoint",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string path = KORVANT_TESTPOINT;
    // The size of a REG_SZ value includes the terminating null, hence the + 1.
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    const DWORD mode = 5;
    RegSetValueExA(key, "Mode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
    RegCloseKey(key);
}

std::string DataPathTest::WriteMdf(const std::string& name, int frames, int bodies) {
    const std::string path = File(name);
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = %d\nCFRAMES = %d\nENDHEADER\n", bodies,
                 frames);
    // Frames count from 1 and bodies from 0. Frame 3 gets time 0.02 * 3 = 0.06 and 1.5 as the
    // first value after the two indices.
    for (int k = 1; k <= frames; ++k) {
        std::fprintf(f, "Time: %f s\n", 0.02 * k);
        for (int i = 0; i < bodies; ++i)
            std::fprintf(f, "%d %d %g 1 0 0\n0 1 0 0 0 1\n", k, i, 0.5 * k);
    }
    std::fclose(f);
    return path;
}

// Counts lines, so a line that holds the text twice counts once.
int DataPathTest::LogLinesWith(const std::string& text) {
    int n = 0;
    for (const std::string& line : korvant::fablor::LogEntries())
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}

// Returned by reference so that callers can set the value as well as read it.
long& LastModeSlot() {
    static long mode = 0;
    return mode;
}

long LivePointLastMode() {
    HMODULE module = LoadLibraryA(KORVANT_TESTPOINT);
    // Loading a module that is already in the process returns the same instance, so this reads the
    // live point's state. If the function is not exported, the result is -1.
    auto fn = reinterpret_cast<long (*)()>(GetProcAddress(module, "TestPointLastMode"));
    const long mode = fn ? fn() : -1;
    FreeLibrary(module);
    return mode;
}

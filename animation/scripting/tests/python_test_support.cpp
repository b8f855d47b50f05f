/*
 * Gives a test a world of its own: a new folder holding its files and registry, an empty error
 * log, a sink for message boxes and a freshly registered component. SetUp must select the registry
 * before it registers the component, and TearDown removes the folder with all of it.
 */
#include "python_test_support.h"

#include "Fablor.h"
#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "win32/modules.h"
#include "win32/registry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

void PythonTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "python-XXXXXX").string();
    // mkdtemp writes the final name over the six X's, so it needs the string's own buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    ::setenv("KORVANT_REGISTRY", File("registry").c_str(), 1);
    ::unsetenv("KORVANT_FABLOR_LOG");
    korvant::fablor::ClearLog();
    m_pSink = new korvant::ScopedMessageSink(m_Messages);
    HMODULE module = LoadLibraryA(KORVANT_TRELMIST);
    ASSERT_NE(module, nullptr);
    auto fn = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn(), S_OK);
    FreeLibrary(module);
}

void PythonTest::TearDown() {
    delete m_pSink;
    // With an error code, a failed removal does not throw out of the clean-up.
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

std::string PythonTest::Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void PythonTest::Write(const std::string& path, const std::string& text) const {
    std::ofstream(path, std::ios::binary) << text;
}

void PythonTest::SetTempPath(const std::string& path) const {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\Main Options\\", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null, so an empty path is stored as one byte.
    RegSetValueExA(key, "TempPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
}

std::vector<int> PythonTest::LoggedErrors() {
    std::vector<int> numbers;
    for (const std::string& line : korvant::fablor::LogEntries()) {
        const std::size_t at = line.find("31.5 #");
        // The mark has six characters, so the number starts at + 6, and atoi stops at its end.
        if (at != std::string::npos)
            numbers.push_back(std::atoi(line.c_str() + at + 6));
    }
    return numbers;
}

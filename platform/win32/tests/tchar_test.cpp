// Built twice, with and without UNICODE: the plain Win32 names must reach the
// ...A or ...W calls that match TCHAR, so one source serves both builds.
#include "win32/windows.h"

#include "scoped_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#ifdef UNICODE
// The suite name differs between the builds, so their results can be told apart.
#define BUILD_SUITE UnicodeBuild
constexpr bool kWide = true;
#else
#define BUILD_SUITE AnsiBuild
constexpr bool kWide = false;
#endif

using korvant::testing::ScopedEnv;
using korvant::testing::TempDir;
using tstring = std::basic_string<TCHAR>;

namespace {

// Stops the build if UNICODE and the width of TCHAR ever disagree.
static_assert(std::is_same_v<TCHAR, wchar_t> == kWide);

TEST(BUILD_SUITE, RegistryThroughPlainNames) {
    TempDir dir;
    // Points KORVANT_REGISTRY into the temporary directory. Declared after it, so the variable is
    // restored before the directory goes away.
    ScopedEnv registry("KORVANT_REGISTRY", dir.file("registry"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, _T("Software\\Korvant\\Mapping"), 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const TCHAR text[] = _T("value");
    ASSERT_EQ(
        RegSetValueEx(key, _T("Name"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
    TCHAR buffer[16];
    // Value data is measured in bytes, terminator included. "value" is 6 bytes with a one-byte
    // TCHAR and 24 with a four-byte one, so the sizes must come from sizeof and not from a
    // character count.
    DWORD size = sizeof buffer;
    ASSERT_EQ(
        RegQueryValueEx(key, _T("Name"), nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(tstring(buffer), _T("value"));
    TCHAR name[16];
    // The length of a value name is counted in characters, unlike the data size above, so sizeof
    // would be too large in the wide build.
    DWORD length = 16;
    ASSERT_EQ(RegEnumValue(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(tstring(name), _T("Name"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The dump is narrow text in both builds, so the same search string works for each.
    EXPECT_NE(korvant::DumpRegistry().find("\"Name\"=\"value\""), std::string::npos);
}

TEST(BUILD_SUITE, ProcessCallsThroughPlainNames) {
    ScopedEnv variable("KORVANT_MAPPING", std::string("on"));
    TCHAR buffer[MAX_PATH];
    // The size is given in characters, and the result 2 leaves out the terminator.
    EXPECT_EQ(GetEnvironmentVariable(_T("KORVANT_MAPPING"), buffer, MAX_PATH), 2u);
    EXPECT_EQ(tstring(buffer), _T("on"));
    // A null module stands for the running program, so no library has to be loaded first.
    EXPECT_GT(GetModuleFileName(nullptr, buffer, MAX_PATH), 0u);
    EXPECT_NE(GetModuleHandle(nullptr), nullptr);
    EXPECT_EQ(LoadLibrary(_T("NoSuchLibrary.dll")), nullptr);
    EXPECT_GT(GetTempPath(MAX_PATH, buffer), 0u);
    HANDLE mutex = CreateMutex(nullptr, FALSE, _T("Korvant.Mapping"));
    EXPECT_NE(mutex, nullptr);
    CloseHandle(mutex);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, _T("text"), _T("caption"), MB_OK), IDOK);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("caption: text"), std::string::npos);
}

} // namespace

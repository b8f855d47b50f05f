// The library's version record, as a host reads it from the library file.
#include "win32/modules.h"
#include "win32/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Text(const std::vector<char>& block, const std::string& name) {
    LPVOID value = nullptr;
    UINT length = 0;
    const std::string sub = "\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueA(block.data(), sub.c_str(), &value, &length))
        return "<none>";
    return static_cast<const char*>(value);
}

TEST(OmberinVersion, TheLibraryFileCarriesItsVersionRecord) {
    // GetModuleHandleA finds only modules already loaded, so the library has to be in the process
    // before this test runs.
    HMODULE omberin = GetModuleHandleA("Omberin.dll");
    ASSERT_NE(omberin, nullptr);
    char path[1000] = {};
    ASSERT_GT(GetModuleFileNameA(omberin, path, sizeof path), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u) << path;
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, handle, size, block.data()));
    LPVOID fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &fixed, &length));
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(fixed)->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(fixed)->dwFileVersionLS, 0x00020008u);
    EXPECT_EQ(Text(block, "FileVersion"), "1.0.2.8");
    EXPECT_EQ(Text(block, "ProductVersion"), "1.1");
    EXPECT_EQ(Text(block, "FileDescription"), "Omberin DLL");
    EXPECT_EQ(Text(block, "InternalName"), "Omberin");
}

} // namespace

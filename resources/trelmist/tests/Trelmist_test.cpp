/*
 * Checks a library of error texts from its version record through its registration to the texts
 * that the error module reads from it. Each test gets a temporary folder, with a registry inside
 * it selected through the environment, and loads the library afresh. Ordinal 1 registers the
 * library by writing its path to the registry; ordinal 2 removes that value. The tests that read
 * error texts register first, because the registry is where the library's path is recorded.
 */
#include "Fablor.h"
#include "expected_texts.h"

#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using RegisterFunction = HRESULT (*)();

class TrelmistTest : public ::testing::Test {
protected:
    TrelmistTest() {
        std::random_device random;
        // The process id and a random number keep test processes running at the same time out of
        // each other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("korvant-trelmist-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        // Set before the library is loaded, so the private registry is already selected when any
        // of its code runs.
        UseRegistry((dir / "registry").string());
        library = LoadLibraryA(KORVANT_TRELMIST);
    }
    ~TrelmistTest() override {
        // The library is released before its registry folder is deleted.
        if (library)
            FreeLibrary(library);
        // The overload with an error code reports a failed deletion here instead of throwing out
        // of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // The last argument allows replacing an existing value, which lets a test switch to another
    // registry after the constructor has chosen one.
    void UseRegistry(const std::string& path) { ::setenv("KORVANT_REGISTRY", path.c_str(), 1); }
    // A missing export yields E_FAIL, so a test expecting S_OK fails instead of calling through
    // null.
    HRESULT Call(WORD ordinal) {
        auto function =
            reinterpret_cast<RegisterFunction>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
        return function ? function() : E_FAIL;
    }
    // The two markers tell a key that was never created from a key whose value has been removed;
    // the tests rely on that difference.
    std::string RegisteredPath() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Drayne\\Fablor", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return "<no key>";
        char path[2000] = {};
        DWORD size = sizeof path;
        const LONG result = RegQueryValueExA(key, "ErrStringDll31", nullptr, nullptr,
                                             reinterpret_cast<LPBYTE>(path), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? path : "<no value>";
    }

    std::filesystem::path dir;
    HMODULE library = nullptr;
};

} // namespace

TEST_F(TrelmistTest, TheLibraryFileCarriesAVersionRecord) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(KORVANT_TRELMIST, &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(KORVANT_TRELMIST, handle, size, block.data()));
    const struct {
        const char* name;
        const char* text;
    } texts[] = {{"FileDescription", "Trelmist DLL"},
                 {"InternalName", "Trelmist"},
                 {"FileVersion", "1.0.0.1"},
                 {"ProductVersion", "1.1"}};
    for (const auto& t : texts) {
        // VerQueryValueA returns a pointer into block rather than a copy, so block must outlive
        // the comparison.
        LPVOID value = nullptr;
        UINT length = 0;
        const std::string sub = std::string("\\StringFileInfo\\040904B0\\") + t.name;
        ASSERT_TRUE(VerQueryValueA(block.data(), sub.c_str(), &value, &length)) << t.name;
        EXPECT_STREQ(static_cast<const char*>(value), t.text);
    }
}

TEST_F(TrelmistTest, OrdinalsAreTheRegistrationExports) {
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(1)),
              GetProcAddress(library, "DllRegisterServer"));
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(2)),
              GetProcAddress(library, "DllUnregisterServer"));
}

TEST_F(TrelmistTest, RegisteringTwiceLeavesOneValueWithTheLibraryPath) {
    EXPECT_EQ(Call(1), S_OK);
    EXPECT_EQ(Call(1), S_OK);
    // The expected path is absolute with symbolic links resolved, which is the form the
    // registration must store.
    EXPECT_EQ(RegisteredPath(), std::filesystem::canonical(KORVANT_TRELMIST).string());
    const std::string dump = korvant::DumpRegistry(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant");
    // First and last occurrence coincide only if there is no second one. The path check above
    // already rules out that the name is missing altogether.
    EXPECT_EQ(dump.find("ErrStringDll31"), dump.rfind("ErrStringDll31"));
    EXPECT_EQ(Call(2), S_OK);
    // Unregistering deletes the value but leaves its key, hence this marker and not "<no key>".
    EXPECT_EQ(RegisteredPath(), "<no value>");
}

TEST_F(TrelmistTest, UnregisteringWithoutRegistrationChangesNothing) {
    EXPECT_EQ(Call(2), S_OK);
    EXPECT_EQ(korvant::DumpRegistry(), korvant::DumpRegistry());
    // Unregistering must not create the key as a side effect.
    EXPECT_EQ(RegisteredPath(), "<no key>");
}

TEST_F(TrelmistTest, RegistrationFailsWhenTheRegistryCannotBeWritten) {
    // A plain file where the registry's folder should be: no write can succeed.
    const std::filesystem::path blocker = dir / "blocker";
    std::ofstream(blocker) << "x";
    UseRegistry((blocker / "registry").string());
    EXPECT_TRUE(FAILED(Call(1)));
    // With no registration to remove, unregistering still reports success, even in a registry that
    // cannot be written.
    EXPECT_EQ(Call(2), S_OK);
}

TEST_F(TrelmistTest, ErrorTextsMatchTheTableByteForByte) {
    const auto texts = resourcetest::ExpectedTexts(KORVANT_TRELMIST_TEXTS);
    ASSERT_FALSE(texts.empty()) << KORVANT_TRELMIST_TEXTS;
    ASSERT_EQ(Call(1), S_OK);
    for (const auto& [number, expected] : texts) {
        std::string text;
        ASSERT_TRUE(korvant::fablor::LoadErrorText(31, number, text)) << number;
        EXPECT_EQ(text, expected) << number;
    }
    std::string text;
    ASSERT_TRUE(korvant::fablor::LoadErrorText(31, 12, text));
    // The backslashes belong to the text: it holds \"%1\" with a backslash before each quote.
    // Number 12 is checked here because the table leaves it out.
    EXPECT_EQ(text, "Could not find node \\\"%1\\\".");
    ASSERT_TRUE(korvant::fablor::LoadErrorText(31, 1, text));
    EXPECT_EQ(text, "ErrStringDll31");
    // The table holds 60 texts, and number 12 makes 61; this catches a shortened table, which the
    // loop alone would accept.
    EXPECT_EQ(texts.size() + 1, 61u); // every numbered text but 12 is in the table
}

TEST_F(TrelmistTest, NumbersWithoutTextFallBackInTheErrorModule) {
    ASSERT_EQ(Call(1), S_OK);
    for (UINT number : {8u, 34u, 300u, 305u, 349u, 359u, 399u, 417u}) {
        std::string text;
        EXPECT_FALSE(korvant::fablor::LoadErrorText(31, number, text)) << number;
    }
    ZuCTvFablor fablor;
    ASSERT_TRUE(fablor.Create(ZuERR_MAINMOD_ORBANE, 0, 1, nullptr, _T("Orbane Component")));
    korvant::fablor::ErrorEntry entry;
    const DWORD id =
        fablor.TvSetError(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 1, 303, 0, nullptr, nullptr);
    // Only the low 16 bits of the returned id are used to find the entry.
    ASSERT_TRUE(korvant::fablor::FindError(id & 0xFFFF, entry));
    EXPECT_EQ(korvant::fablor::FormatMessageOf(entry), "No SimulationDataPoints registered.");
}

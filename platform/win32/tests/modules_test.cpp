/*
 * Checks library loading, export lookup and version records by calling the Win32-style functions
 * on small shared libraries in KORVANT_TEST_LIBRARY_DIR. The module tests share a fixture that
 * points KORVANT_MODULE_PATH at that directory, so a bare DLL name resolves there, while the
 * version tests pass full paths. Looked-up exports come back as generic function pointers and are
 * cast to a known signature before they are called. The last error outlives a call, so several
 * tests set it to 0 first, to be sure that the code they read comes from the call under test.
 */
#include "win32/modules.h"
#include "win32/version.h"

#include "korvant_test_paths.h"
#include "scoped_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using korvant::testing::ScopedEnv;
using korvant::testing::TempDir;

namespace {

using AnswerFunction = int (*)();
using TwiceFunction = int (*)(int);
using LoadFunction = HMODULE (*)(const char*);

class Modules : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the variable is set before the body
    // runs. A test that needs another value declares its own ScopedEnv on top.
    ScopedEnv modulePath{"KORVANT_MODULE_PATH", std::string(KORVANT_TEST_LIBRARY_DIR)};
};

TEST_F(Modules, DllNameMapsToSharedLibraryName) {
    // A .dll ending in either letter case, or no extension, gives lib + stem + .so with the stem's
    // case kept. Names with another extension, such as model.ocx, pass through unchanged.
    const struct {
        const char* windows;
        const char* linux;
    } cases[] = {{"Pollux.dll", "libPollux.so"},
                 {"Trelmist.Dll", "libTrelmist.so"},
                 {"PolluxN", "libPolluxN.so"},
                 {"libm.so", "libm.so"},
                 {"model.ocx", "model.ocx"}};
    for (const auto& c : cases)
        EXPECT_EQ(korvant::SharedLibraryFileName(c.windows), c.linux) << c.windows;
}

TEST_F(Modules, LoadsByDllNameAndFindsExportsByNameAndOrdinal) {
    HMODULE module = LoadLibraryA("KorvantWin32TestModule.dll");
    ASSERT_NE(module, nullptr) << GetLastError();

    // The cast must match the export's real signature, since nothing checks it at run time.
    auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(module, "TestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // MAKEINTRESOURCEA carries the ordinal in the pointer value itself, so GetProcAddress must
    // tell a small number from a string address before reading it. Ordinal 1 has to give the same
    // address as the name.
    auto byOrdinal = reinterpret_cast<AnswerFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
    EXPECT_EQ(byOrdinal, answer);
    auto twice = reinterpret_cast<TwiceFunction>(GetProcAddress(module, MAKEINTRESOURCEA(7)));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(21), 42);

    SetLastError(0);
    // Ordinals may have gaps: 1 and 7 exist in this module, 2 does not. An unassigned ordinal
    // reports the same error as an unknown name.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, ExportsOfADependencyAreNotTheLibrarysOwn) {
    HMODULE dependent = LoadLibraryA("KorvantWin32TestDependent.dll");
    ASSERT_NE(dependent, nullptr);
    EXPECT_NE(GetProcAddress(dependent, "TestDependentAnswer"), nullptr);
    // dlsym on a library handle also searches that library's dependencies, so a bare dlsym would
    // find this symbol in the test module. GetProcAddress has to reject a hit that belongs to
    // another library, by ordinal as well as by name.
    EXPECT_EQ(GetProcAddress(dependent, "TestModuleAnswer"), nullptr);
    EXPECT_EQ(GetProcAddress(dependent, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(dependent);
}

TEST_F(Modules, HandleOfALibraryLoadedAsADependencyFindsItsExports) {
    // The test module comes in only as the dependent library's dependency, so the
    // loader never opened it by itself; its own handle must still work.
    HMODULE dependent = LoadLibraryA("KorvantWin32TestDependent.dll");
    ASSERT_NE(dependent, nullptr);
    char path[4096];
    ASSERT_GT(GetModuleFileNameA(dependent, path, sizeof path), 0u);
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so this loads
    // nothing new. The later dlclose drops just this extra reference; the dependent handle keeps
    // the code mapped.
    void* loader = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loader, nullptr);
    // Here the dependency search of dlsym is wanted: it reaches TestModuleSelf in the test module
    // through the dependent library's handle.
    const auto self = reinterpret_cast<HMODULE (*)()>(::dlsym(loader, "TestModuleSelf"));
    ::dlclose(loader);
    ASSERT_NE(self, nullptr);
    const HMODULE module = self();
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "TestModuleAnswer"), nullptr);
    EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(7)), nullptr);
    // The separation holds in the other direction too: the dependency does not show exports of the
    // library that pulled it in.
    EXPECT_EQ(GetProcAddress(module, "TestDependentAnswer"), nullptr);
    FreeLibrary(dependent);
}

TEST_F(Modules, MissingLibraryGivesModNotFound) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA("/no/such/dir/libX.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // A null name must fail with a null result instead of being read as a string.
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
}

TEST_F(Modules, AbsoluteWindowsNameLoadsTheSharedLibraryInThatFolder) {
    const std::string directory = KORVANT_TEST_LIBRARY_DIR;
    // Mixed-case extension, backslash before the file name, and no extension: the three spellings
    // must all end at libKorvantWin32TestModule.so in the named folder.
    for (const std::string& name :
         {directory + "/KorvantWin32TestModule.Dll", directory + "\\KorvantWin32TestModule.dll",
          directory + "/KorvantWin32TestModule"}) {
        HMODULE module = LoadLibraryA(name.c_str());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_NE(GetProcAddress(module, "TestModuleAnswer"), nullptr) << name;
        FreeLibrary(module);
    }
    // The folder is the one named: no search beside the caller or on the path.
    SetLastError(0);
    // KORVANT_MODULE_PATH still leads to a library of this name, so a null result proves that a
    // name with a folder skips the search.
    EXPECT_EQ(LoadLibraryA("/no/such/dir/KorvantWin32TestModule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Modules, FileThatIsNoLibraryIsReportedWithItsPath) {
    TempDir dir;
    const std::string junk = dir.file("libJunk.so");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the load reads it.
    std::ofstream(junk) << "not an ELF file";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadLibraryA(junk.c_str()), nullptr);
    // The file exists, so the error must differ from the one for a missing library.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(junk), std::string::npos);
}

TEST_F(Modules, SearchesBesideTheCallerButNeverTheCurrentDirectory) {
    HMODULE module = LoadLibraryA("KorvantWin32TestModule.dll");
    ASSERT_NE(module, nullptr);
    // Calling through this export makes the test module, not the test program, the caller whose
    // directory is searched.
    auto load = reinterpret_cast<LoadFunction>(GetProcAddress(module, "TestModuleLoad"));
    ASSERT_NE(load, nullptr);

    ScopedEnv noPath("KORVANT_MODULE_PATH", std::nullopt);
    // The test program lives elsewhere, so only the library's own directory has it.
    HMODULE sibling = load("KorvantWin32TestDependent.dll");
    EXPECT_NE(sibling, nullptr);

    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(KORVANT_TEST_LIBRARY_DIR), 0);
    // The result and the error are kept in locals so that the working directory is restored before
    // they are checked. The sibling is still loaded at this point, so the expected null also means
    // that a bare name is not answered from libraries already in the process.
    const HMODULE fromCurrentDirectory = LoadLibraryA("KorvantWin32TestDependent.dll");
    const DWORD error = GetLastError();
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(fromCurrentDirectory, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // Two colons make three empty entries. Many path variables read an empty entry as the current
    // directory; this one must not.
    ScopedEnv emptyEntries("KORVANT_MODULE_PATH", std::string("::"));
    ASSERT_EQ(::chdir(KORVANT_TEST_LIBRARY_DIR), 0);
    const HMODULE viaEmptyEntry = LoadLibraryA("KorvantWin32TestDependent.dll");
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(viaEmptyEntry, nullptr);

    // EXPECT_NE lets the test go on after a failure, so sibling can still be null here.
    if (sibling)
        FreeLibrary(sibling);
    FreeLibrary(module);
}

TEST_F(Modules, ModuleFileNameAndHandle) {
    HMODULE module = LoadLibraryA("KorvantWin32TestModule.dll");
    ASSERT_NE(module, nullptr);
    const std::string expected =
        std::string(KORVANT_TEST_LIBRARY_DIR) + "/libKorvantWin32TestModule.so";

    char path[4096];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // The returned length leaves out the terminator, so it can size the string directly.
    EXPECT_EQ(std::string(path, length), expected);
    wchar_t wide[4096];
    // The wide size counts characters, not bytes, hence 4096 and not sizeof wide.
    EXPECT_EQ(GetModuleFileNameW(module, wide, 4096), length);

    char small[8];
    // A short buffer is filled and still terminated: 8 bytes hold the first 7 characters and a
    // null, and the return value equals the buffer size.
    EXPECT_EQ(GetModuleFileNameA(module, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), expected.substr(0, 7));

    char self[4096];
    // A null module stands for the running program.
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    EXPECT_NE(std::string(self).find("KorvantWin32Tests"), std::string::npos) << self;

    EXPECT_EQ(GetModuleHandleA("KorvantWin32TestModule.dll"), module);
    // Module names compare without regard to case, although file names on Linux do not.
    EXPECT_EQ(GetModuleHandleA("korvantwin32testmodule.DLL"), module);
    auto selfOf = reinterpret_cast<HMODULE (*)()>(GetProcAddress(module, "TestModuleSelf"));
    ASSERT_NE(selfOf, nullptr);
    EXPECT_EQ(selfOf(), module);
    HMODULE fromAddress = nullptr;
    // With FROM_ADDRESS the name argument is an address inside the module, not text.
    // UNCHANGED_REFCOUNT takes no new reference, so the single FreeLibrary below still balances
    // the load.
    EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(selfOf), &fromAddress));
    EXPECT_EQ(fromAddress, module);
    EXPECT_EQ(GetModuleHandleA("NotLoaded.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    FreeLibrary(module);
}

TEST_F(Modules, MadeUpHandlesAreRefused) {
    // A small number that no load returned. It has to be recognised as unknown without being
    // dereferenced, as memory at that address is normally not mapped.
    auto* bogus = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x10));
    EXPECT_EQ(GetProcAddress(bogus, "x"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(bogus));
    EXPECT_FALSE(FreeLibrary(nullptr));
    char path[64];
    EXPECT_EQ(GetModuleFileNameA(bogus, path, sizeof path), 0u);
    EXPECT_TRUE(IsBadCodePtr(nullptr));
    EXPECT_TRUE(IsBadCodePtr(reinterpret_cast<FARPROC>(static_cast<ULONG_PTR>(0x10))));
    EXPECT_FALSE(IsBadCodePtr(reinterpret_cast<FARPROC>(&GetLastError)));
}

} // namespace

namespace {

std::string TestLibrary(const char* name) {
    return std::string(KORVANT_TEST_LIBRARY_DIR) + "/lib" + name + ".so";
}

TEST(VersionInfo, ALibrarysRecordReadsAsFixedPartTranslationAndTexts) {
    const std::string path = TestLibrary("KorvantWin32TestModule");
    // Starts at 1 so that the zero written by the call can be seen.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(handle, 0u);
    std::vector<char> block(size);
    // One byte less than the reported size is refused.
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    // Each DWORD packs two 16-bit parts, high word first: 0x00020005 is 2.5, and the next one
    // holds 300 and 7, together 2.5.300.7.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
    EXPECT_EQ(fixed->dwFileVersionLS, (300u << 16) | 7u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020005u);
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    // The low word is the language 0x0409 and the high word the code page 0x04B0. The string
    // table's name puts the language first: 040904B0.
    EXPECT_EQ(*static_cast<const DWORD*>(value), 0x04B00409u);

    // Table and value names match in any case. A text the record lacks and a table for another
    // language are both reported as not found.
    const struct {
        const char* sub;
        const char* text; // null: not found
    } texts[] = {{"\\StringFileInfo\\040904B0\\FileDescription", "Test module"},
                 {"\\StringFileInfo\\040904b0\\fileversion", "2.5.300.7"},
                 {"\\StringFileInfo\\040904B0\\InternalName", "TestModule"},
                 {"\\StringFileInfo\\040904B0\\ProductVersion", "2.5"},
                 {"\\StringFileInfo\\040904B0\\CompanyName", nullptr},
                 {"\\StringFileInfo\\040704B0\\FileDescription", nullptr},
                 {"\\StringFileInfo\\040904B0\\", nullptr}};
    for (const auto& t : texts) {
        value = nullptr;
        const BOOL found = VerQueryValueA(block.data(), t.sub, &value, &length);
        ASSERT_EQ(found != FALSE, t.text != nullptr) << t.sub;
        if (!t.text)
            continue;
        EXPECT_STREQ(static_cast<const char*>(value), t.text) << t.sub;
        // The length includes the terminator, so "2.5" gives 4.
        EXPECT_EQ(length, std::strlen(t.text) + 1) << t.sub;
    }
    // A buffer that does not start as a version block must be turned down, not walked.
    const char notABlock[64] = "not a version block";
    EXPECT_FALSE(VerQueryValueA(notABlock, "\\", &value, &length));
}

TEST(VersionInfo, LibrariesWithoutARecordAndMissingFilesHaveNone) {
    // The dependent library links the test module, whose record is not its own.
    const struct {
        std::string path;
        DWORD error;
    } cases[] = {{TestLibrary("KorvantWin32TestDependent"), ERROR_RESOURCE_TYPE_NOT_FOUND},
                 {TestLibrary("KorvantWin32NoSuchModule"), ERROR_MOD_NOT_FOUND},
                 {std::string(), ERROR_INVALID_PARAMETER}};
    // The size query and the read must agree: where the first reports 0, the second fails as well.
    for (const auto& c : cases) {
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeA(c.path.c_str(), &handle), 0u) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
        char block[256];
        EXPECT_FALSE(GetFileVersionInfoA(c.path.c_str(), 0, sizeof block, block)) << c.path;
    }
}

} // namespace

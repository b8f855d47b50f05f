/*
 * Drives the component category manager through its two COM interfaces and checks both what it
 * writes to the registry and what it answers. Each test gets its own temporary directory and
 * registry setting, so registrations do not carry over from one test to the next. SetUp
 * initialises COM, obtains ICatRegister from CoCreateInstance and asks the same object for
 * ICatInformation; TearDown undoes this in reverse. The tests register through reg and then read
 * back through info or through a text dump of the registry.
 */
#include "com/categories.h"
#include "com/runtime.h"
#include "win32/registry.h"

#include "scoped_environment.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

using korvant::testing::ScopedEnv;
using korvant::testing::TempDir;

namespace {

DEFINE_GUID(CATID_ReferenceData, 0xA9940380, 0x3C2D, 0x11d2, 0x95, 0x78, 0x00, 0x60, 0x97, 0x77,
            0x26, 0x9C);
DEFINE_GUID(CATID_TableEditor, 0x39085851, 0x73CD, 0x11d2, 0x88, 0x05, 0x00, 0x60, 0x97, 0x7D, 0x84,
            0xB5);
DEFINE_GUID(CLSID_MatFileType, 0x8303D9B4, 0x3CE0, 0x11D2, 0xB8, 0x91, 0x00, 0x60, 0x97, 0x77, 0x27,
            0xD8);
DEFINE_GUID(CLSID_CsvFileType, 0x8710E7D0, 0x65C8, 0x11D3, 0xBA, 0x42, 0x00, 0x60, 0x97, 0x77, 0x27,
            0xD8);

class Categories : public ::testing::Test {
protected:
    // Has to stay ahead of registry, whose initialiser calls dir.file; members are built in the
    // order of their declaration.
    TempDir dir;
    ScopedEnv registry{"KORVANT_REGISTRY", dir.file("registry")};
    ICatRegister* reg = nullptr;
    ICatInformation* info = nullptr;

    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // The fresh registry has no entry for this class. Creation works because CoGetClassObject
        // serves the category manager itself.
        ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ICatRegister, reinterpret_cast<void**>(&reg)),
                  S_OK);
        ASSERT_EQ(reg->QueryInterface(IID_ICatInformation, reinterpret_cast<void**>(&info)), S_OK);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so either pointer may still be
    // null. The interfaces are released before COM is closed for the thread.
    void TearDown() override {
        if (info)
            info->Release();
        if (reg)
            reg->Release();
        CoUninitialize();
    }

    // A failed ASSERT leaves only this helper, not the test that called it. That is also why the
    // helper returns void.
    void Register(const CATID& catid, const wchar_t* description) {
        CATEGORYINFO category{catid, 0x409, {}};
        // The category starts zeroed and at most 127 characters are copied, so a longer
        // description would be cut but still end in a zero.
        std::wcsncpy(category.szDescription, description, 127);
        ASSERT_EQ(reg->RegisterCategories(1, &category), S_OK);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the null checks turn the result into an empty list.
    std::vector<GUID> ClassesOf(const CATID& catid) {
        IEnumGUID* classes = nullptr;
        EXPECT_EQ(
            info->EnumClassesOfCategories(1, &catid, static_cast<ULONG>(-1), nullptr, &classes),
            S_OK);
        std::vector<GUID> found;
        GUID guid{};
        ULONG fetched = 0;
        // Next gives S_OK only when it delivers the full number asked for, here one, so S_FALSE
        // ends the loop.
        while (classes && classes->Next(1, &guid, &fetched) == S_OK)
            found.push_back(guid);
        if (classes)
            classes->Release();
        return found;
    }
};

TEST_F(Categories, RegistrationLayoutInTheRegistry) {
    Register(CATID_ReferenceData, L"Reference Data File Types ");
    CATID both[] = {CATID_ReferenceData, CATID_TableEditor};
    ASSERT_EQ(reg->RegisterClassImplCategories(CLSID_MatFileType, 2, both), S_OK);
    // The dump shows the locale as a value name in hexadecimal without a prefix, and the trailing
    // space of the description has to survive.
    EXPECT_EQ(korvant::DumpRegistry(HKEY_CLASSES_ROOT, "Component Categories"),
              "[HKEY_CLASSES_ROOT\\Component Categories]\n"
              "[HKEY_CLASSES_ROOT\\Component Categories\\{A9940380-3C2D-11D2-9578-00609777269C}]\n"
              "\"409\"=\"Reference Data File Types \"\n");
    // The categories are expected in the order of their key names, {3908...} before {A994...},
    // although they were registered the other way round.
    EXPECT_EQ(
        korvant::DumpRegistry(HKEY_CLASSES_ROOT, "CLSID\\{8303D9B4-3CE0-11D2-B891-0060977727D8}"),
        "[HKEY_CLASSES_ROOT\\CLSID\\{8303D9B4-3CE0-11D2-B891-0060977727D8}]\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{8303D9B4-3CE0-11D2-B891-0060977727D8}\\Implemented "
        "Categories]\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{8303D9B4-3CE0-11D2-B891-0060977727D8}\\Implemented "
        "Categories\\{39085851-73CD-11D2-8805-0060977D84B5}]\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{8303D9B4-3CE0-11D2-B891-0060977727D8}\\Implemented "
        "Categories\\{A9940380-3C2D-11D2-9578-00609777269C}]\n");

    // Removed one at a time: once the second has gone, the Implemented Categories key is expected
    // to vanish too, while the class key stays.
    ASSERT_EQ(reg->UnRegisterClassImplCategories(CLSID_MatFileType, 1, both), S_OK);
    ASSERT_EQ(reg->UnRegisterClassImplCategories(CLSID_MatFileType, 1, both + 1), S_OK);
    EXPECT_EQ(
        korvant::DumpRegistry(HKEY_CLASSES_ROOT, "CLSID\\{8303D9B4-3CE0-11D2-B891-0060977727D8}"),
        "[HKEY_CLASSES_ROOT\\CLSID\\{8303D9B4-3CE0-11D2-B891-0060977727D8}]\n");
    // The category itself stays registered.
    EXPECT_NE(korvant::DumpRegistry(HKEY_CLASSES_ROOT, "Component Categories"), "");
}

TEST_F(Categories, ClassesAreFoundByCategory) {
    CATID reference[] = {CATID_ReferenceData};
    CATID both[] = {CATID_ReferenceData, CATID_TableEditor};
    ASSERT_EQ(reg->RegisterClassImplCategories(CLSID_MatFileType, 2, both), S_OK);
    ASSERT_EQ(reg->RegisterClassImplCategories(CLSID_CsvFileType, 1, reference), S_OK);

    EXPECT_EQ(ClassesOf(CATID_ReferenceData),
              (std::vector<GUID>{CLSID_MatFileType, CLSID_CsvFileType}));
    EXPECT_EQ(ClassesOf(CATID_TableEditor), std::vector<GUID>{CLSID_MatFileType});
    // The CSV class implements only the first of the two categories. S_FALSE shows that a class
    // has to implement each one listed, not just one of them.
    EXPECT_EQ(info->IsClassOfCategories(CLSID_CsvFileType, 2, both, 0, nullptr), S_FALSE);
    EXPECT_EQ(info->IsClassOfCategories(CLSID_MatFileType, 2, both, 0, nullptr), S_OK);

    // A class that requires a category qualifies only when the caller offers it.
    ASSERT_EQ(reg->RegisterClassReqCategories(CLSID_CsvFileType, 1, both + 1), S_OK);
    // The same question as the next line but with no category offered by the caller, so the new
    // requirement is unmet. Offering both + 1, the table editor category, satisfies it.
    EXPECT_EQ(info->IsClassOfCategories(CLSID_CsvFileType, 1, reference, 0, nullptr), S_FALSE);
    EXPECT_EQ(info->IsClassOfCategories(CLSID_CsvFileType, 1, reference, 1, both + 1), S_OK);
}

TEST_F(Categories, DescriptionsByLocaleWithFallback) {
    Register(CATID_TableEditor, L"Table Editor File Types ");
    LPWSTR text = nullptr;
    ASSERT_EQ(info->GetCategoryDesc(CATID_TableEditor, 0x409, &text), S_OK);
    EXPECT_STREQ(text, L"Table Editor File Types ");
    CoTaskMemFree(text);
    // Only 0x409 was registered, so the request for 0x407 has to fall back to that text instead of
    // failing.
    ASSERT_EQ(info->GetCategoryDesc(CATID_TableEditor, 0x407, &text), S_OK);
    EXPECT_STREQ(text, L"Table Editor File Types ");
    CoTaskMemFree(text);
    // This category is registered only further down, so at this point it is unknown and there is
    // no text to free.
    EXPECT_EQ(info->GetCategoryDesc(CATID_ReferenceData, 0x409, &text), CAT_E_CATIDNOEXIST);

    CATEGORYINFO longest{CATID_ReferenceData, 0x409, {}};
    // Fills the array to its last element. The manager must not read past it and is expected to
    // keep 127 characters, leaving room for a terminator.
    std::wmemset(longest.szDescription, L'x', 128); // no terminator at all
    ASSERT_EQ(reg->RegisterCategories(1, &longest), S_OK);
    ASSERT_EQ(info->GetCategoryDesc(CATID_ReferenceData, 0x409, &text), S_OK);
    EXPECT_EQ(std::wcslen(text), 127u);
    CoTaskMemFree(text);
}

} // namespace

// Loads the instruments' toolbar libraries as the experiment desk does: by
// LoadLibrary, every export by name and by ordinal, the resources through the
// desk's own chain once the library has linked itself into it.
#include "com/bstr.h"
#include "com/hresult.h"
#include "korvant_test_paths.h"
#include "mfc/winapp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace {

using InitResources = CDynLinkLibrary* (*)();
using Count = short (*)();
using QueryArray = HRESULT (*)(short, const UINT**, short*, BSTR*);
using ResourceId = UINT (*)();

// What one library must answer. The ids are written out again here instead of taken from the
// values header, so an accidental change to a header makes a test fail.
struct Library {
    const char* label;
    const char* path;
    UINT resourceId;
    std::vector<UINT> defaultToolBar;
    std::vector<UINT> btnGroup;
    std::string toolBarName;
    std::string btnGroupName;
    // Number of 0 entries in defaultToolBar. It is signed because it is compared with the result
    // of std::count.
    long defaultSeparators;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in Library's
// namespace; without it a failure message would show the parameter as raw bytes.
void PrintTo(const Library& library, std::ostream* out) {
    *out << library.label;
}

// Serves as both lists of the Pomvade row. It must stay above kLibraries, which copies it during
// initialization in order of definition.
const std::vector<UINT> kPomvade = {36100, 36101, 36102, 36103, 36104, 36119, 36120,
                                    36114, 36105, 36106, 36107, 36117, 36113, 36108,
                                    36118, 36111, 36115, 36116, 36109, 36110, 36112};

const Library kLibraries[] = {
    {"Lindquor",
     KORVANT_LINDQUOR,
     4200,
     {36027, 36041, 0,     36028, 36030, 36000, 36032, 36033, 0,     36034, 36035, 36036, 36037,
      36038, 0,     36039, 36040, 36048, 36043, 0,     36060, 36061, 36064, 0,     36063},
     {36027, 36028, 36030, 36000, 36032, 36033, 36034, 36035, 36036, 36037, 36038, 36041, 36049,
      36052, 36026, 36050, 36051, 36039, 36040, 36048, 36043, 36060, 36061, 36064, 36063},
     "Template Instrument",
     "Template Instrument",
     5},
    {"Pomvade", KORVANT_POMVADE, 4205, kPomvade, kPomvade, "TableEditor Instrument",
     "TableEditor Instrument", 0},
};

// Ordered by ordinal: the name at index i belongs to ordinal i + 1.
const char* const kExports[] = {"ZuInitResources",     "GetNumberOfDefaultToolBars",
                                "QueryDefaultToolBar", "GetNumberOfBtnGroups",
                                "QueryBtnGroup",       "GetToolBarResourceID"};

// Each test is a host of its own: a module state whose chain no other test sees.
class ToolbarLibrary : public ::testing::TestWithParam<Library> {
protected:
    // scope_ is built from state_, so state_ must be declared first. The scope keeps this state
    // current until the fixture is destroyed, which is after TearDown has freed the library.
    ToolbarLibrary() : state_(KorvantModuleStateOf(NextFakeModule())), scope_(state_) {}
    void SetUp() override {
        module_ = LoadLibraryA(GetParam().path);
        // A fatal failure here skips the test body, but TearDown still runs, hence its check for
        // null.
        ASSERT_NE(module_, nullptr) << GetParam().path;
    }
    void TearDown() override {
        if (module_) {
            EXPECT_TRUE(FreeLibrary(module_));
        }
    }
    // The cast is unchecked: F must match the signature of the export at that ordinal, and a
    // missing export comes back as null.
    template <typename F> F Export(WORD ordinal) {
        return reinterpret_cast<F>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)));
    }
    // Gives each fixture a different made-up handle, 0x5100, then 0x5110 and so on, so that no two
    // tests in the process share a module state.
    static HMODULE NextFakeModule() {
        static std::atomic<ULONG_PTR> next{0x5100};
        return reinterpret_cast<HMODULE>(next.fetch_add(0x10));
    }
    AFX_MODULE_STATE* state_;
    AFX_MAINTAIN_STATE scope_;
    HMODULE module_ = nullptr;
};

std::string Name(BSTR text) {
    return korvant::Utf8FromBstr(text);
}

TEST_P(ToolbarLibrary, EveryExportIsFoundByNameAndByOrdinal) {
    for (WORD ordinal = 1; ordinal <= 6; ++ordinal) {
        FARPROC byName = GetProcAddress(module_, kExports[ordinal - 1]);
        EXPECT_NE(byName, nullptr) << kExports[ordinal - 1];
        EXPECT_EQ(byName, GetProcAddress(module_, MAKEINTRESOURCEA(ordinal))) << ordinal;
    }
    // Six exports are declared, so 7 is the first ordinal that must find nothing.
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(7)), nullptr);
}

TEST_P(ToolbarLibrary, AnswersItsArraysNamesAndResourceId) {
    const Library& expected = GetParam();
    EXPECT_EQ(Export<Count>(2)(), 1);
    EXPECT_EQ(Export<Count>(4)(), 1);
    EXPECT_EQ(Export<ResourceId>(6)(), expected.resourceId);
    struct Case {
        WORD ordinal;
        const std::vector<UINT>* ids;
        const std::string* name;
    };
    // Keeps both answers for the comparison after the loop: index 0 is the default toolbar, index
    // 1 the button group.
    const UINT* arrays[2] = {};
    int at = 0;
    for (const Case& c : {Case{3, &expected.defaultToolBar, &expected.toolBarName},
                          Case{5, &expected.btnGroup, &expected.btnGroupName}}) {
        SCOPED_TRACE(c.ordinal);
        const UINT* ids = nullptr;
        short count = -1;
        BSTR name = nullptr;
        ASSERT_EQ(Export<QueryArray>(c.ordinal)(0, &ids, &count, &name), S_OK);
        ASSERT_NE(ids, nullptr);
        // Compares order as well as content, since the array's order is the order of the buttons.
        EXPECT_EQ(std::vector<UINT>(ids, ids + count), *c.ids);
        EXPECT_EQ(Name(name), *c.name);
        SysFreeString(name);
        EXPECT_EQ(std::count(ids, ids + count, 0u),
                  c.ordinal == 3 ? expected.defaultSeparators : 0L);
        // The array is the library's static data: the same on every call.
        const UINT* again = nullptr;
        // Each successful query allocates a new name. The first was freed above, so this call can
        // reuse the variable without losing a string.
        ASSERT_EQ(Export<QueryArray>(c.ordinal)(0, &again, &count, &name), S_OK);
        EXPECT_EQ(again, ids);
        SysFreeString(name);
        arrays[at++] = ids;
    }
    // True only for Pomvade. The contents are compared, not the pointers, because the library
    // holds two arrays.
    if (expected.defaultToolBar == expected.btnGroup) {
        EXPECT_EQ(std::vector<UINT>(arrays[0], arrays[0] + expected.btnGroup.size()),
                  std::vector<UINT>(arrays[1], arrays[1] + expected.btnGroup.size()));
    }
}

TEST_P(ToolbarLibrary, OtherIndexesAnswerNothingAndNullOutParametersAreRefused) {
    for (WORD ordinal : {WORD{3}, WORD{5}}) {
        SCOPED_TRACE(ordinal);
        auto query = Export<QueryArray>(ordinal);
        for (short index : {short{1}, short{-1}, short{2}}) {
            // The outputs start with values a correct answer cannot leave behind, so null and 0
            // afterwards prove that the query wrote them.
            const UINT* ids = reinterpret_cast<const UINT*>(0x1);
            short count = -1;
            BSTR name = nullptr;
            ASSERT_EQ(query(index, &ids, &count, &name), S_OK);
            EXPECT_EQ(ids, nullptr);
            EXPECT_EQ(count, 0);
            // SysStringLen also gives 0 for a null BSTR, so the length alone would not show that
            // an empty string was allocated.
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(SysStringLen(name), 0u);
            SysFreeString(name);
        }
        const UINT* ids = nullptr;
        short count = 7;
        BSTR name = nullptr;
        EXPECT_EQ(query(0, nullptr, &count, &name), E_POINTER);
        EXPECT_EQ(query(0, &ids, nullptr, &name), E_POINTER);
        EXPECT_EQ(query(0, &ids, &count, nullptr), E_POINTER);
        // Index 1 would otherwise succeed with an empty answer; the refusal shows that pointers
        // are checked before the index is looked at.
        EXPECT_EQ(query(1, &ids, &count, nullptr), E_POINTER);
        // Query checks all three pointers before its first write, so the valid outputs of a
        // refused call keep their starting values.
        EXPECT_EQ(ids, nullptr);
        EXPECT_EQ(count, 7);
        EXPECT_EQ(name, nullptr);
    }
}

TEST_P(ToolbarLibrary, LinkedResourcesAnswerThroughTheChainAndLeaveWithTheLibrary) {
    const Library& expected = GetParam();
    // Loading the library is not enough: its resources become visible only after ZuInitResources
    // has added an entry to the current chain.
    EXPECT_EQ(KorvantLoadToolBar(expected.resourceId), nullptr);
    CDynLinkLibrary* entry = Export<InitResources>(1)();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(state_->m_libraryList.size(), 1u);
    for (UINT id : expected.btnGroup) {
        SCOPED_TRACE(id);
        const KorvantResource* text = KorvantFindResource(KORVANT_RT_STRING, id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->language, 0x407);
        // The stored string is read as narrow text for both libraries, including the Unicode one.
        const std::string value = static_cast<const char*>(text->data);
        const std::size_t newline = value.find('\n');
        // Together these checks demand exactly one newline with text on both sides. For "a\nb" the
        // newline is at 1, and 1 + 1 is below the size 3; "a\n" would fail because 2 is not below
        // 2.
        ASSERT_NE(newline, std::string::npos);
        EXPECT_GT(newline, 0u);
        EXPECT_EQ(value.find('\n', newline + 1), std::string::npos);
        EXPECT_LT(newline + 1, value.size());
    }
    if (std::string(expected.label) == "Lindquor") {
        CStringA text;
        ASSERT_TRUE(KorvantLoadString(text, 36040));
        EXPECT_STREQ(text.GetString(),
                     "Synchronizes the cursors in the instruments contained in the "
                     "Template instrument.\nSynchronize");
    }
    const KorvantToolBarTemplate* bar = KorvantLoadToolBar(expected.resourceId);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width, 16);
    EXPECT_EQ(bar->height, 15);
    // The items are WORDs; building a vector from the range widens them to UINT for the
    // comparison.
    EXPECT_EQ(std::vector<UINT>(bar->items, bar->items + bar->count), expected.btnGroup);
    const KorvantResource* bitmap = KorvantFindResource(KORVANT_RT_BITMAP, expected.resourceId);
    ASSERT_NE(bitmap, nullptr);
    const auto* image = static_cast<const KorvantImageTemplate*>(bitmap->data);
    // One 16-pixel image per button: 400 for Lindquor's 25 commands, 336 for Pomvade's 21.
    EXPECT_EQ(image->width, 16 * expected.btnGroup.size());
    EXPECT_EQ(image->height, 15);

    // Freed, the library leaves no entry in any chain; loaded again, it links anew.
    ASSERT_TRUE(FreeLibrary(module_));
    // Cleared at once so that TearDown does not free the module a second time if a later assertion
    // ends the test.
    module_ = nullptr;
    // The library's static StartUp object removes its entries when it is destroyed at unload. The
    // entry pointer obtained above must not be used from here on.
    EXPECT_TRUE(state_->m_libraryList.empty());
    EXPECT_EQ(KorvantLoadToolBar(expected.resourceId), nullptr);
    module_ = LoadLibraryA(expected.path);
    ASSERT_NE(module_, nullptr);
    ASSERT_NE(Export<InitResources>(1)(), nullptr);
    ASSERT_NE(KorvantLoadToolBar(expected.resourceId), nullptr);
}

// The label becomes part of the test name, so labels must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Instruments, ToolbarLibrary, ::testing::ValuesIn(kLibraries),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace

// Loads the product identity library as a host outside this system would.
#include "korvant_test_paths.h"
#include "win32/modules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TextExport = const char* (*)();

struct Export {
    const char* name;
    WORD ordinal;
    const char* text;
};
// Both lookups resolve through the ordinal table, so a row's ordinal must be the one declared
// there for its name.
const Export kExports[] = {
    {"GetKorvantAppName", 1, "Vistrel"},
    {"GetKorvantRegPath", 2, "SOFTWARE\\Korvant\\Vistrel\\"},
};

TEST(Sabrat, ExportsAnswerTheirTextsByNameAndOrdinalAtOneAddress) {
    HMODULE library = LoadLibraryA(KORVANT_SABRAT);
    ASSERT_NE(library, nullptr) << KORVANT_SABRAT;
    for (const Export& expected : kExports) {
        SCOPED_TRACE(expected.name);
        auto byName = reinterpret_cast<TextExport>(GetProcAddress(library, expected.name));
        auto byOrdinal = reinterpret_cast<TextExport>(
            GetProcAddress(library, MAKEINTRESOURCEA(expected.ordinal)));
        ASSERT_NE(byName, nullptr);
        // Comparing addresses, not just texts, shows that the ordinal names the same function as
        // the export.
        ASSERT_EQ(byName, byOrdinal);
        const char* first = byName();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first), expected.text);
        // Pointer equality matters here: a host may keep the first result, so a later call must
        // not return a fresh copy.
        EXPECT_EQ(byName(), first);
        EXPECT_EQ(byOrdinal(), first);
    }
    // The table ends at ordinal 2, making 3 the first number without an export.
    EXPECT_EQ(GetProcAddress(library, MAKEINTRESOURCEA(3)), nullptr);
    EXPECT_TRUE(FreeLibrary(library));
}

} // namespace

/*
 * Tests material tables as files and in memory: loading by name from the model folder, messages
 * for faulty text, generated names, and writing a table and reading it back. Tables are looked up
 * by a bare name to which ".mat" belongs on disk. Entries are addressed by index, and their names
 * are optional.
 */
#include "modelfiles_fixture.h"

#include <cstdlib>

namespace {

using MaterialTable = ModelFilesTest;

TEST_F(MaterialTable, TwoEntriesWithTheirProperties) {
    // The backslash before the line end joins the last two lines, so the second entry's diffuse
    // value is 0 1 0. The comment after "red" must not become part of the entry name.
    Write("paint.mat", "mat\nversion 3.00\nvalid ambient diffuse\n\nmatdef red // id 0\n"
                       "ambient 0.1 0 0\ndiffuse 1 0 0\nmatdef\ndiffuse 0 \\\n 1 0\n");
    WTuniverse_setmodelpath(dir_.c_str());
    WTmtable* t = mat_load("paint");
    ASSERT_NE(t, nullptr) << Messages();
    EXPECT_EQ(WTmtable_getproperties(t), WTMAT_AMBIENT | WTMAT_DIFFUSE);
    EXPECT_EQ(WTmtable_numentries(t), 2);
    EXPECT_STREQ(WTmtable_getname(t), "paint");
    EXPECT_STREQ(mat_getentryname(t, 0), "red");
    // The second "matdef" has no name, which reads back as null and not as an empty string.
    EXPECT_EQ(mat_getentryname(t, 1), nullptr);
    float v[3];
    WTmtable_getvalue(t, 1, v, WTMAT_DIFFUSE);
    EXPECT_EQ(v[1], 1.0f);
    WTmtable_getvalue(t, 0, v, WTMAT_AMBIENT);
    EXPECT_FLOAT_EQ(v[0], 0.1f);
}

// Some mistakes refuse the whole table, others only lose a value: without a "valid" line or
// without entries nothing is loaded, while a bad number or a misplaced property gives a message
// and a table.
TEST_F(MaterialTable, ReaderCases) {
    struct Case {
        const char* name;
        const char* text;
        bool loads;
        const char* message;
    } cases[] = {
        {"property before matdef", "mat\nvalid opacity\nopacity 0.5\nmatdef\nalpha 0.25\n", true,
         "opacity precedes expected 'matdef' token: it will be ignored.\n"},
        {"no valid", "mat\nmatdef\n", false, "no 'valid' token found in .mat file\n"},
        {"no properties", "mat\nvalid colour\nmatdef\n", true,
         "no valid properties defined for material table\n"},
        {"no entries", "mat\nvalid ambient\n", false, "has no material entries\n"},
        {"bad value", "mat\nvalid diffuse\nmatdef\ndiffuse 1 x 0\n", true,
         "diffuse value invalid."},
        {"only magic", "mat\n", false, "has no data\n"},
    };
    WTuniverse_setmodelpath(dir_.c_str());
    for (const Case& c : cases) {
        Messages();
        Write("case.mat", c.text);
        WTmtable* t = mat_load("case");
        EXPECT_EQ(t != nullptr, c.loads) << c.name;
        EXPECT_NE(Messages().find(c.message), std::string::npos) << c.name;
        // The 0.5 stands before the first "matdef" and is dropped, so 0.25 must remain. It is
        // written as "alpha" and read back as opacity.
        if (t && std::string(c.name) == "property before matdef") {
            float v = 0;
            WTmtable_getvalue(t, 0, &v, WTMAT_OPACITY);
            EXPECT_EQ(v, 0.25f);
        }
        // Also reached with null, for the cases that are refused.
        WTmtable_delete(t);
    }
}

TEST_F(MaterialTable, ANameWithABlankGetsAGeneratedName) {
    Write("my paint.mat", "mat\nvalid diffuse\nmatdef\n");
    Write("mt4.mat", "mat\nvalid diffuse\nmatdef\n");
    WTuniverse_setmodelpath(dir_.c_str());
    // This table is loaded first, so a name of the generated form is already taken when the second
    // table needs one.
    WTmtable* first = mat_load("mt4");
    ASSERT_NE(first, nullptr);
    WTmtable* t = mat_load("my paint");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(WTmtable_getname(t), "mt5");
    EXPECT_TRUE(Said("invalid mtable name my paint: no spaces allowed in name\n"));
    EXPECT_TRUE(Said("generated table name mt5 used instead of given name my paint\n"));
}

TEST_F(MaterialTable, WrittenTablesReadBackWithAndWithoutNames) {
    // 127 is the sum of the bits 1 to 64, so the table has all seven properties and the loop below
    // fills each of them.
    WTmtable* t = WTmtable_new(127, 0, nullptr);
    for (int i = 0; i < 3; ++i) {
        WTmtable_newentry(t);
        const float c[3] = {0.25f * i, 0.5f, 1.0f / (i + 1)};
        for (int bit = 1; bit <= 64; bit <<= 1)
            WTmtable_setvalue(t, i, c, bit);
    }
    ASSERT_TRUE(mat_setentryname(t, 1, "glass"));
    // The entries are 0 to 2, so index 3 is one past the end.
    EXPECT_FALSE(mat_setentryname(t, 3, "beyond"));
    EXPECT_FALSE(mat_setentryname(nullptr, 0, "x"));
    const std::string cwd = std::filesystem::current_path();
    // The table is written to and found again in the current folder, since no model path is set in
    // this test.
    std::filesystem::current_path(dir_);
    EXPECT_FALSE(mat_write(t)); // no name yet
    Messages();
    // A table gets its name when loaded; write one under a name.
    Write("named.mat", "mat\nvalid ambient\nmatdef\n");
    WTmtable* named = mat_load("named");
    ASSERT_NE(named, nullptr);
    // The loaded table has one entry, so the three merged ones become 1 to 3, and "glass" moves
    // from index 1 to 2.
    WTmtable_merge(named, t);
    ASSERT_TRUE(mat_write(named));
    const std::string text = Read(Path("named.mat"));
    EXPECT_NE(text.find("\nmatdef // id 0\nambient "), std::string::npos) << text;
    EXPECT_NE(text.find("\nmatdef glass // id 2\n"), std::string::npos) << text;
    // Deleted before the reload, so that what is compared comes from the written file.
    WTmtable_delete(named);
    WTmtable* back = mat_load("named");
    // Put back before the next ASSERT, which could leave the test, and before TearDown removes the
    // folder.
    std::filesystem::current_path(cwd);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(WTmtable_numentries(back), 4);
    EXPECT_EQ(mat_getentryname(back, 0), nullptr);
    EXPECT_STREQ(mat_getentryname(back, 2), "glass");
    float v[3];
    WTmtable_getvalue(back, 3, v, WTMAT_AMBIENT);
    // Entry 3 was entry 2 before the merge, whose third component was 1 / (2 + 1). The tolerance
    // allows for the number passing through text.
    EXPECT_NEAR(v[2], 1.0f / 3, 1e-6);
}

TEST_F(MaterialTable, EntryNamesNeedTheirList) {
    WTmtable* t = WTmtable_new(WTMAT_DIFFUSE, 2, nullptr);
    EXPECT_EQ(mat_getentryname(t, 0), nullptr);
    EXPECT_TRUE(WTmtable_allocnames(t));
    // Making room for names gives no entry a name; each stays null until it is set.
    EXPECT_EQ(mat_getentryname(t, 0), nullptr);
    EXPECT_TRUE(mat_setentryname(t, 0, "a"));
    // A second name replaces the first.
    EXPECT_TRUE(mat_setentryname(t, 0, "b"));
    EXPECT_STREQ(mat_getentryname(t, 0), "b");
    EXPECT_EQ(mat_getentryname(t, -1), nullptr);
    EXPECT_FALSE(WTmtable_allocnames(nullptr));
}

} // namespace

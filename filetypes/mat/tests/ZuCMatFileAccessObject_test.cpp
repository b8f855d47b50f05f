// Reference data and tables through MAT files: round trips of both
// revisions, the names and types written, malformed files, and failed saves
// that leave the previous file alone.
#include "ZuCMatFileAccessObject.h"
#include "ZuTableVariant.h"
#include "filetypes_fixture.h"
#include "formattext.h"

#include "matlab/mat.h"

#include <cmath>
#include <functional>

namespace {

using namespace filetypestest;

// The same access object builds, saves, loads and reads the trees of a test. The static helpers
// bypass it and build MAT files directly with the MX calls, so a test can also write contents that
// SaveFile would not produce, such as a type code of 40.
class MatFileTest : public FileTypesTest {
protected:
    ZuCMatFileAccessObject access;

    // Saves the tree and loads the file back; both must succeed.
    TreeContents RoundTrip(LPDISPATCH tree, const std::string& name, LPDISPATCH* loaded = nullptr) {
        EXPECT_EQ(ErrorNumber(access.SaveFile(WFile(name), tree)), 0);
        LPDISPATCH back = nullptr;
        // These are EXPECT checks because an ASSERT cannot leave a function that returns a value.
        // If back stays null the contents are empty, so a caller that asserts the trace count
        // first stops there instead of indexing into nothing.
        EXPECT_EQ(ErrorNumber(access.LoadFile(WFile(name), &back)), 0);
        TreeContents contents = back ? ReadTree(access, back) : TreeContents{};
        // A caller that passes loaded takes over the reference and has to release the tree.
        // Otherwise it is released here, which is fine because the contents were already read out.
        if (loaded)
            *loaded = back;
        else if (back)
            back->Release();
        return contents;
    }

    // Takes ownership of the arrays: matPutArray writes an array to the file without keeping it,
    // so each one is destroyed right after it is written. Callers must not use the pointers
    // afterwards.
    static void PutVariables(const std::string& path, const std::vector<mxArray*>& arrays) {
        MATFile* f = matOpen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (mxArray* a : arrays) {
            ASSERT_EQ(matPutArray(f, a), 0);
            mxDestroyArray(a);
        }
        ASSERT_EQ(matClose(f), 0);
    }

    // matPutArray stores an array under the name held in the array itself, so a top-level variable
    // needs its name set first. Returning the same pointer lets calls be nested in an argument
    // list.
    static mxArray* Named(mxArray* array, const char* name) {
        mxSetName(array, name);
        return array;
    }

    // Makes a row of 1 by n real doubles, whatever type code the entry around it claims. Tests use
    // that to make the two disagree.
    static mxArray* Doubles(const std::vector<double>& values) {
        mxArray* a = mxCreateDoubleMatrix(1, values.size(), mxREAL);
        std::copy(values.begin(), values.end(), mxGetPr(a));
        return a;
    }

    // A revision 2.0 struct with one x-axis and the given trace entries.
    static mxArray* Revision2(mxArray* x, mxArray* y) {
        const char* fields[] = {"X", "Y"};
        mxArray* s = mxCreateStructMatrix(1, 1, 2, fields);
        // mxSetField hands x and y over to the struct, so destroying the struct frees them too.
        // The same x-axis array can therefore not be put into two structs.
        mxSetField(s, 0, "X", x);
        mxSetField(s, 0, "Y", y);
        return s;
    }
    // XIndex is last in the list, so passing a count of 4 instead of 5 leaves it out. The fields
    // of new entries hold nothing until SetEntry fills them, and SetEntry does not fill XIndex: a
    // test that wants one sets it itself.
    static mxArray* Entries(size_t n, bool withXIndex) {
        const char* fields[] = {"Name", "Type", "Data", "Unit", "XIndex"};
        return mxCreateStructMatrix(1, n, withXIndex ? 5 : 4, fields);
    }
    // Takes over type and data, which become part of the struct. The unit is stored as an empty
    // string.
    static void SetEntry(mxArray* s, size_t k, const char* name, mxArray* type, mxArray* data) {
        mxSetField(s, k, "Name", mxCreateString(name));
        mxSetField(s, k, "Unit", mxCreateString(""));
        mxSetField(s, k, "Type", type);
        mxSetField(s, k, "Data", data);
    }
};

TEST_F(MatFileTest, Revision2RoundTripKeepsValuesTypesNamesAndUnits) {
    // The integer rows hold the smallest and largest value of their type, such as -32768 and 32767
    // for code 10, so a detour through a narrower or differently signed type would change them.
    // The single values 0.5, -3 and 7.25 are exact in binary and can be compared for equality.
    const std::vector<Trace> traces = {
        {L"\"b\"/\"dbl\"", L"°C", 4, {1.5, -2.25, 1e300}, 0},
        {L"\"a\"/\"single\"", L"m/s", 2, {0.5f, -3.0, 7.25}, 0},
        {L"\"i8\"", L"", 8, {-128, 0, 127}, 1},
        {L"\"i16\"", L"", 10, {-32768, 1, 32767}, 1},
        {L"\"i32\"", L"", 6, {-2147483648.0, 5, 2147483647.0}, 1},
        {L"\"u8\"", L"", 14, {0, 1, 255}, 1},
        {L"\"u16\"", L"", 16, {0, 2, 65535}, 1},
        {L"\"u32\"", L"", 18, {0, 3, 4294967295.0}, 1},
    };
    // The last argument gives the type codes of the two x-axes: 4 (double) for the first and 6
    // (int32) for the second.
    LPDISPATCH tree = BuildTree(access, {{0, 0.1, 0.2}, {1, 2, 3}}, traces, {4, 6});
    const TreeContents back = RoundTrip(tree, "r2.mat");
    tree->Release();
    ASSERT_EQ(back.traces.size(), traces.size());
    ASSERT_EQ(back.xAxes.size(), 2u);
    for (const Trace& expected : traces) {
        // Looks the trace up by path, since the order in the file need not be the order in which
        // the tree was built: "b" comes before "a" in the list above.
        auto found = std::find_if(back.traces.begin(), back.traces.end(),
                                  [&](const Trace& t) { return t.path == expected.path; });
        ASSERT_NE(found, back.traces.end()) << korvant::ToUtf8(expected.path);
        EXPECT_EQ(found->type, expected.type);
        EXPECT_EQ(found->unit, expected.unit);
        EXPECT_EQ(found->values, expected.values);
        // The loaded axis number is used only to find the axis, which is then compared by its
        // values and type. The test thus holds even if the axes come back in another order.
        const size_t x = static_cast<size_t>(found->xAxis);
        const std::vector<double> first = {0, 0.1, 0.2};
        const std::vector<double> second = {1, 2, 3};
        EXPECT_EQ(back.xAxes[x], expected.xAxis == 0 ? first : second);
        EXPECT_EQ(back.xTypes[x], expected.xAxis == 0 ? 4 : 6);
    }
}

TEST_F(MatFileTest, TypesWithoutMatClassComeBackAsTheirStoredType) {
    // Each value fits the type it is stored as, so only the type code may change. 70000 is too
    // large for 16 bits, and 4000000000 is above the int32 maximum of 2147483647, so it survives
    // only in an unsigned type.
    const struct {
        long written;
        long loaded;
        std::vector<double> values;
    } cases[] = {
        {0, 2, {1.5, -0.25}},       // FloatDSP32 is stored as single
        {12, 6, {-5, 70000}},       // signed 64-bit is stored as int32
        {20, 18, {7, 4000000000.0}} // unsigned 64-bit as uint32
    };
    for (const auto& c : cases) {
        LPDISPATCH tree = BuildTree(access, {{0, 1}}, {{L"\"t\"", L"", c.written, c.values, 0}});
        const TreeContents back = RoundTrip(tree, "types.mat");
        tree->Release();
        ASSERT_EQ(back.traces.size(), 1u);
        EXPECT_EQ(back.traces[0].type, c.loaded) << c.written;
        EXPECT_EQ(back.traces[0].values, c.values) << c.written;
    }
}

TEST_F(MatFileTest, Revision2WritesOneStructNamedAfterTheFile) {
    LPDISPATCH tree = BuildTree(access, {{0, 1}}, {{L"\"g\"/\"s\"", L"A", 4, {3, 4}, 0}});
    // The file name gives the variable name: "12 Data-run" loses its leading digits and space, the
    // hyphen becomes an underscore and the capital D becomes small, giving data_run.
    // MakeValidVariableName keeps the capital of "Capture1", so the change to small letters is not
    // its work.
    ASSERT_EQ(access.SaveFile(WFile("12 Data-run.mat"), tree), 0);
    tree->Release();
    MATFile* f = matOpen(File("12 Data-run.mat").c_str(), "r");
    ASSERT_NE(f, nullptr);
    mxArray* s = matGetNextArray(f);
    ASSERT_NE(s, nullptr);
    // A null from the next read means the end of the file, so the struct is the only variable in
    // it.
    EXPECT_EQ(matGetNextArray(f), nullptr);
    // The array that was read does not depend on the open file, so the file can be closed first.
    // The array itself has to be destroyed at the end.
    matClose(f);
    EXPECT_STREQ(mxGetName(s), "data_run");
    ASSERT_TRUE(mxIsStruct(s));
    EXPECT_STREQ(mxGetFieldNameByNumber(s, 0), "X");
    EXPECT_STREQ(mxGetFieldNameByNumber(s, 1), "Y");
    EXPECT_STREQ(mxGetFieldNameByNumber(s, 2), "Keywords");
    // mxGetField returns a pointer into s, not a copy. The fields must not be destroyed on their
    // own and are valid only until s is destroyed.
    const mxArray* y = mxGetField(s, 0, "Y");
    char name[64] = "";
    mxGetString(mxGetField(y, 0, "Name"), name, sizeof name);
    EXPECT_STREQ(name, "\"g\"/\"s\"");
    EXPECT_EQ(mxGetClassID(mxGetField(y, 0, "XIndex")), mxINT32_CLASS);
    EXPECT_EQ(mxGetClassID(mxGetField(y, 0, "Type")), mxINT32_CLASS);
    char version[128] = "";
    mxGetString(mxGetField(mxGetField(s, 0, "Keywords"), 0, "GeneratorVersion"), version,
                sizeof version);
    EXPECT_STREQ(version, "Pandrel MATLAB File Format Revision 2.0");
    mxDestroyArray(s);
}

TEST_F(MatFileTest, MakeValidVariableNameKeepsLettersDigitsAndUnderscores) {
    // "12 data-run" shows that leading characters are dropped until a letter is reached, while
    // later digits stay, as in "Capture1". "123 456" has no letter at all and so gives the
    // fallback, just like the empty text. The last input has 36 characters and is cut to 31, which
    // leaves the 26 letters and 01234.
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"12 data-run", L"data_run"},
        {L"Capture1", L"Capture1"},
        {L"123 456", L"ZuCapture"},
        {L"", L"ZuCapture"},
        {L"abcdefghijklmnopqrstuvwxyz0123456789", L"abcdefghijklmnopqrstuvwxyz01234"},
    };
    for (const auto& c : cases) {
        std::wstring text = c.in;
        EXPECT_TRUE(ZuCMatFileAccessObject::MakeValidVariableName(text, L"ZuCapture"));
        EXPECT_EQ(text, c.out) << korvant::ToUtf8(c.in);
    }
}

TEST_F(MatFileTest, PropertiesRoundTripByType) {
    LPDISPATCH tree = BuildTree(access, {{0, 1}}, {{L"\"s\"", L"", 4, {1, 2}, 0}});
    VARIANT signal = Text(L"Model/Out \"1\"");
    // A DATE counts days, so .5 is noon and 1/86400 adds one second. The odd second shows that
    // seconds are kept and not rounded to the minute.
    const DATE captured = 45000.5 + 1.0 / 86400; // 03/15/2023 12:00:01
    AddProperties(access, tree, L"Capture",
                  {{L"DateTime", Date(captured)},
                   {L"Length", Double(0.1)},
                   {L"Downsamping", Int(-7)},
                   {L"TriggerSignal", signal}});
    VariantClear(&signal);
    // 0.75 is 18:00 on day zero of the DATE count, so this value has a time of day but a whole-day
    // part of 0.
    AddProperties(access, tree, L"RTProgram", {{L"DateTime", Date(0.75)}});
    LPDISPATCH loaded = nullptr;
    RoundTrip(tree, "props.mat", &loaded);
    ASSERT_NE(loaded, nullptr);
    ZuCEstraneDriver capture(PropertyObjectNamed(access, loaded, L"Capture"));
    ASSERT_NE(capture.m_lpDispatch, nullptr);
    VARIANT v;
    VariantInit(&v);
    access.GetDispatchProperty(capture.m_lpDispatch, L"DateTime", &v);
    EXPECT_EQ(v.vt, VT_DATE);
    // The tolerance of 1e-9 days is less than 0.1 milliseconds: it absorbs rounding in the
    // conversion but would not hide a lost second.
    EXPECT_NEAR(v.date, captured, 1e-9);
    access.GetDispatchProperty(capture.m_lpDispatch, L"Length", &v);
    // Compared exactly although 0.1 has no finite binary form, so the stored number must come back
    // with every digit a double holds.
    EXPECT_EQ(v.dblVal, 0.1);
    access.GetDispatchProperty(capture.m_lpDispatch, L"Downsamping", &v);
    EXPECT_EQ(v.lVal, -7);
    access.GetDispatchProperty(capture.m_lpDispatch, L"TriggerSignal", &v);
    EXPECT_EQ(std::wstring(korvant::ViewOf(v.bstrVal)), L"Model/Out \"1\"");
    // The string is the first value read into v that owns memory, so v has to be cleared before it
    // is used again. The date and the numbers before it needed no clearing.
    VariantClear(&v);
    ZuCEstraneDriver program(PropertyObjectNamed(access, loaded, L"RTProgram"));
    access.GetDispatchProperty(program.m_lpDispatch, L"DateTime", &v);
    EXPECT_NEAR(v.date, 0.75, 1e-9);
    // The file's own properties describe the loaded file, never the saved tree's.
    VARIANT size = PropertyOf(access, loaded, ZuID_DataFilePropertyObject, L"Size");
    EXPECT_GT(size.lVal, 0);
    loaded->Release();
    tree->Release();
}

TEST_F(MatFileTest, Revision1RoundTripQuotesPlainNames) {
    // Switches the writer to revision 1.0. The load further down needs no such setting, because
    // the reader goes by the variables it finds.
    SetUseTraceFormat(1);
    LPDISPATCH tree =
        BuildTree(access, {{0, 0.5, 1}},
                  {{L"\"grp\"/\"y1\"", L"V", 4, {1, 2, 3}, 0}, {L"\"y2\"", L"A", 6, {4, 5, 6}, 0}});
    const TreeContents back = RoundTrip(tree, "r1.mat");
    tree->Release();
    MATFile* f = matOpen(File("r1.mat").c_str(), "r");
    char** names = nullptr;
    int count = 0;
    // matGetDir returns the names and their pointer table as one block, so a single mxFree
    // releases everything.
    names = matGetDir(f, &count);
    ASSERT_GE(count, 8);
    EXPECT_STREQ(names[0], "trace_x");
    EXPECT_STREQ(names[1], "trace_y");
    EXPECT_STREQ(names[8], "Pandrel_Keywords");
    mxFree(names);
    matClose(f);
    ASSERT_EQ(back.traces.size(), 2u);
    // Revision 1.0 names are stored as written and quoted unless already quoted.
    EXPECT_EQ(back.traces[0].path, L"\"grp\"/\"y1\"");
    EXPECT_EQ(back.traces[0].unit, L"V");
    EXPECT_EQ(back.traces[1].values, (std::vector<double>{4, 5, 6}));
    // The trace was saved with code 6 (int32) but comes back as 4 (double): revision 1.0 keeps all
    // traces as rows of the one double matrix trace_y, which has no room for a type per trace.
    EXPECT_EQ(back.traces[1].type, 4);
    EXPECT_EQ(back.xAxes, (std::vector<std::vector<double>>{{0, 0.5, 1}}));
}

TEST_F(MatFileTest, Revision1RefusesTracesOffTheOneXAxisAndKeepsTheOldFile) {
    SetUseTraceFormat(1);
    // The old contents are not a MAT file, so even opening the file for writing and then giving up
    // would show in the comparison below.
    WriteAll(File("old.mat"), "previous contents");
    // The tree has two x-axes in both cases. In the first, the second trace lies on the other
    // axis; in the second it has none (-1). Both must give error 24, since revision 1.0 has a
    // single trace_x for all rows.
    const std::vector<std::vector<Trace>> cases = {
        {{L"\"a\"", L"", 4, {1, 2}, 0}, {L"\"b\"", L"", 4, {1, 2}, 1}},
        {{L"\"a\"", L"", 4, {1, 2}, 0}, {L"\"b\"", L"", 4, {1, 2}, -1}},
    };
    for (const auto& traces : cases) {
        LPDISPATCH tree = BuildTree(access, {{0, 1}, {5, 6}}, traces);
        EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("old.mat"), tree)), 24);
        tree->Release();
        EXPECT_EQ(ReadAll(File("old.mat")), "previous contents");
    }
}

TEST_F(MatFileTest, Revision2SkipsAndReportsATraceWithoutXAxisWhenThereAreSeveral) {
    LPDISPATCH tree = BuildTree(access, {{0, 1}, {2, 3}},
                                {{L"\"a\"", L"", 4, {1, 2}, 0},
                                 {L"\"b\"", L"", 4, {3, 4}, 1},
                                 {L"\"lost\"", L"", 4, {5, 6}, -1}});
    // Reports a dummy error just to learn the current entry number, taken from the low 16 bits of
    // the result. The next report, the one expected from the save, then has the number before + 1,
    // so nothing else may report in between.
    const UINT before = static_cast<UINT>(ZuGetFileTypeApp().ReportError(1, L"", L"")) & 0xFFFF;
    // The save still returns 0: one trace that cannot be placed is left out, and the other two are
    // written.
    const TreeContents back = RoundTrip(tree, "skip.mat");
    tree->Release();
    korvant::fablor::ErrorEntry report;
    ASSERT_TRUE(korvant::fablor::FindError(before + 1, report));
    EXPECT_EQ(report.number, 18u);
    EXPECT_EQ(report.text2, "\"lost\"");
    ASSERT_EQ(back.traces.size(), 2u);
    EXPECT_EQ(back.traces[0].path, L"\"a\"");
    EXPECT_EQ(back.traces[1].path, L"\"b\"");
}

TEST_F(MatFileTest, TraceWithoutXAxisOnTheOnlyXAxisIsWrittenAndReadBack) {
    // With a single x-axis there is no doubt where the trace belongs, so it is attached to axis 0
    // instead of being skipped, and it comes back with 0 in place of -1. Its one value against two
    // x values also shows that the lengths need not agree.
    LPDISPATCH tree = BuildTree(access, {{0, 1}},
                                {{L"\"a\"", L"", 4, {1, 2}, 0}, {L"\"none\"", L"", 4, {3}, -1}});
    const TreeContents back = RoundTrip(tree, "one.mat");
    tree->Release();
    ASSERT_EQ(back.traces.size(), 2u);
    EXPECT_EQ(back.traces[1].path, L"\"none\"");
    EXPECT_EQ(back.traces[1].xAxis, 0);

    // Without any x-axis there is nothing to attach the trace to. The save fails with 19 and must
    // not leave a new file behind.
    LPDISPATCH alone = BuildTree(access, {}, {{L"\"none\"", L"", 4, {3}, -1}});
    EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("none.mat"), alone)), 19);
    alone->Release();
    EXPECT_FALSE(std::filesystem::exists(File("none.mat")));
}

TEST_F(MatFileTest, EmptyTraceWritesAnEmptyDataArrayAndReadsBackWithCapacityTwo) {
    LPDISPATCH tree = BuildTree(access, {{}}, {{L"\"e\"", L"", 4, {}, 0}});
    LPDISPATCH loaded = nullptr;
    const TreeContents back = RoundTrip(tree, "empty.mat", &loaded);
    tree->Release();
    ASSERT_EQ(back.traces.size(), 1u);
    EXPECT_TRUE(back.traces[0].values.empty());
    // Walks from the tree through the root node and its first element to the value store, because
    // the buffer capacity is not part of TreeContents.
    ZuITrcTree t(loaded);
    ZuITrcNode root(t.GetRootNode());
    ZuITrcElements elements(root.GetElements());
    VARIANT zero = Int(0);
    ZuITrcElement element(elements.Item(zero));
    ZuIValueStoreInterface store(element.GetClientData());
    // The number of values is 0, but the buffer is still created with room for 2.
    EXPECT_EQ(store.GetBuffer()->lAbsoluteNoOfItems, 2);
}

TEST_F(MatFileTest, SaveRefusesTreesWithoutTracesOrWithUnsupportedTypes) {
    WriteAll(File("keep.mat"), "keep");
    // A tree without traces and a null tree give the same error, 19. The file is compared after
    // both attempts, so neither may touch it.
    LPDISPATCH empty = BuildTree(access, {}, {});
    EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("keep.mat"), empty)), 19);
    empty->Release();
    EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("keep.mat"), nullptr)), 19);
    EXPECT_EQ(ReadAll(File("keep.mat")), "keep");
}

TEST_F(MatFileTest, SaveCreatesAMissingFolderAndReportsOneThatCannotBe) {
    LPDISPATCH tree = BuildTree(access, {{0}}, {{L"\"s\"", L"", 4, {1}, 0}});
    // Two folder levels are missing here, so creating only the last one would not be enough.
    EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("new/sub/f.mat"), tree)), 0);
    EXPECT_TRUE(std::filesystem::exists(File("new/sub/f.mat")));
    // "plain" is an ordinary file, so no folder of that name can be created for "plain/f.mat" and
    // the save ends with 14.
    WriteAll(File("plain"), "x");
    EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("plain/f.mat"), tree)), 14);
    tree->Release();
}

TEST_F(MatFileTest, MalformedFilesGiveTheirErrors) {
    // Builds a new, valid x-axis entry on each call, because the struct it goes into takes
    // ownership. The cases that use it are therefore wrong in the trace entries or the number of
    // structs, not in the x-axis.
    const auto xEntries = [] {
        mxArray* x = Entries(1, false);
        SetEntry(x, 0, "", mxCreateDoubleScalar(4), Doubles({0, 1}));
        return x;
    };
    // Each case writes its own file and names the error that LoadFile must return. To add a case,
    // keep the rest of the file valid, or another check may answer first.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        int error;
    };
    const std::vector<Case> cases = {
        {"missing", [](const std::string&) {}, 13},
        {"text", [](const std::string& p) { WriteAll(p, "not a MAT file at all"); }, 13},
        {"nothing useful",
         [](const std::string& p) { PutVariables(p, {Named(mxCreateDoubleScalar(1), "a")}); }, 17},
        {"two structs",
         [&](const std::string& p) {
             // Either struct would do as revision 2.0 data, so the reader cannot tell which one is
             // meant and reports 30 instead of taking the first.
             PutVariables(p, {Named(Revision2(xEntries(), Entries(0, true)), "one"),
                              Named(Revision2(xEntries(), Entries(0, true)), "two")});
         },
         30},
        {"type out of range",
         [&](const std::string& p) {
             mxArray* y = Entries(1, false);
             // 40 lies beyond the type codes used in these tests, which end at 20. The data itself
             // is a normal double row, so only the code can be the cause of the error.
             SetEntry(y, 0, "s", mxCreateDoubleScalar(40), Doubles({1, 2}));
             PutVariables(p, {Named(Revision2(xEntries(), y), "s")});
         },
         17},
        {"data of another size than its type",
         [&](const std::string& p) {
             mxArray* y = Entries(1, false);
             // Code 2 stands for single with 4 bytes per value, while the data holds doubles of 8
             // bytes. Taking the code at its word would misread the buffer, so the entry is
             // refused.
             SetEntry(y, 0, "s", mxCreateDoubleScalar(2), Doubles({1, 2}));
             PutVariables(p, {Named(Revision2(xEntries(), y), "s")});
         },
         17},
        {"x index out of range",
         [&](const std::string& p) {
             // XIndex counts from 1, so with two x-axes 1 and 2 are valid and 3 is the first value
             // past the end. There are two axes so that the index really has to be used to choose
             // one.
             mxArray* x = Entries(2, false);
             SetEntry(x, 0, "", mxCreateDoubleScalar(4), Doubles({0, 1}));
             SetEntry(x, 1, "", mxCreateDoubleScalar(4), Doubles({0, 1}));
             mxArray* y = Entries(1, true);
             SetEntry(y, 0, "s", mxCreateDoubleScalar(4), Doubles({1, 2}));
             mxSetField(y, 0, "XIndex", mxCreateDoubleScalar(3));
             PutVariables(p, {Named(Revision2(x, y), "s")});
         },
         18},
        {"revision 1 names do not match rows",
         [&](const std::string& p) {
             // trace_y is a single row, that is one trace, but trace_y_n has two rows of names.
             const char* rows[] = {"a", "b"};
             PutVariables(p, {Named(Doubles({0, 1}), "trace_x"), Named(Doubles({1, 2}), "trace_y"),
                              Named(mxCreateString(""), "trace_x_n"),
                              Named(mxCreateCharMatrixFromStrings(2, rows), "trace_y_n")});
         },
         17},
    };
    for (const Case& c : cases) {
        const std::string path = File(std::string(c.name) + ".mat");
        c.write(path);
        // Starts with a pointer that is neither null nor valid, to show that LoadFile itself sets
        // the result to null when it fails. The value must never be dereferenced.
        LPDISPATCH tree = reinterpret_cast<LPDISPATCH>(1);
        EXPECT_EQ(ErrorNumber(access.LoadFile(korvant::ToWide(path), &tree)), c.error) << c.name;
        EXPECT_EQ(tree, nullptr) << c.name;
    }
}

TEST_F(MatFileTest, TruncatedFileIsRefused) {
    LPDISPATCH tree = BuildTree(access, {{0, 1, 2}}, {{L"\"s\"", L"", 4, {1, 2, 3}, 0}});
    ASSERT_EQ(access.SaveFile(WFile("full.mat"), tree), 0);
    tree->Release();
    const std::string full = ReadAll(File("full.mat"));
    // 100 bytes end inside the 128-byte header of a level 5 file, half the size ends somewhere in
    // the data, and the last length lacks just 3 bytes. Only failure is required, not a certain
    // error number, since the cuts hit different places.
    for (size_t keep : {size_t{100}, full.size() / 2, full.size() - 3}) {
        WriteAll(File("cut.mat"), full.substr(0, keep));
        LPDISPATCH loaded = nullptr;
        EXPECT_NE(access.LoadFile(WFile("cut.mat"), &loaded), 0) << keep;
        EXPECT_EQ(loaded, nullptr);
    }
}

TEST_F(MatFileTest, ScalarsWrittenAsDoublesLoad) {
    // Numbers typed in MATLAB or Octave are doubles, while the writer here stores Type and XIndex
    // as int32. The reader has to accept both classes.
    mxArray* x = Entries(2, false);
    SetEntry(x, 0, "", mxCreateDoubleScalar(4), Doubles({0, 1}));
    SetEntry(x, 1, "", mxCreateDoubleScalar(4), Doubles({5, 6}));
    mxArray* y = Entries(1, true);
    SetEntry(y, 0, "\"g\"/\"s\"", mxCreateDoubleScalar(4), Doubles({1, 2}));
    // Index 2 counts from 1 and so selects the second axis, {5, 6}, as checked at the end.
    mxSetField(y, 0, "XIndex", mxCreateDoubleScalar(2));
    PutVariables(File("doubles.mat"), {Named(Revision2(x, y), "data")});
    LPDISPATCH loaded = nullptr;
    ASSERT_EQ(ErrorNumber(access.LoadFile(WFile("doubles.mat"), &loaded)), 0);
    const TreeContents back = ReadTree(access, loaded);
    loaded->Release();
    ASSERT_EQ(back.traces.size(), 1u);
    EXPECT_EQ(back.traces[0].path, L"\"g\"/\"s\"");
    EXPECT_EQ(back.xAxes[static_cast<size_t>(back.traces[0].xAxis)], (std::vector<double>{5, 6}));
}

TEST_F(MatFileTest, TableRoundTripAndShapes) {
    // 3 x values times 2 y values require 6 table values.
    zufiletypes::Table table{{1, 2, 3}, {10, 20}, {1, 2, 3, 4, 5, 6}};
    VARIANT variant;
    VariantInit(&variant);
    ASSERT_TRUE(zufiletypes::MakeTableVariant(table, &variant));
    ASSERT_EQ(access.SaveTable(WFile("t.mat"), variant), 0);
    VariantClear(&variant);
    ASSERT_EQ(access.LoadTable(WFile("t.mat"), &variant), 0);
    zufiletypes::Table back;
    ASSERT_EQ(zufiletypes::ReadTableVariant(variant, back), zufiletypes::TableCheck::Ok);
    VariantClear(&variant);
    EXPECT_EQ(back.x, table.x);
    EXPECT_EQ(back.y, table.y);
    EXPECT_EQ(back.values, table.values);

    // The 6 values stand in one column of 6 by 1 instead of a 3 by 2 matrix. The load accepts
    // this, as the number of values is what counts.
    mxArray* column = mxCreateDoubleMatrix(6, 1, mxREAL);
    for (int i = 0; i < 6; ++i)
        mxGetPr(column)[i] = i;
    PutVariables(File("column.mat"),
                 {Named(Doubles({1, 2, 3}), "data_xindex"), Named(Doubles({1, 2}), "data_yindex"),
                  Named(column, "data_table")});
    EXPECT_EQ(access.LoadTable(WFile("column.mat"), &variant), 0);
    VariantClear(&variant);

    // 3 values where 3 times 2 are needed: the load returns 1 and the variant, cleared just
    // before, stays empty.
    PutVariables(File("short.mat"),
                 {Named(Doubles({1, 2, 3}), "data_xindex"), Named(Doubles({1, 2}), "data_yindex"),
                  Named(Doubles({1, 2, 3}), "data_table")});
    EXPECT_EQ(access.LoadTable(WFile("short.mat"), &variant), 1);
    EXPECT_EQ(variant.vt, VT_EMPTY);
    EXPECT_EQ(access.LoadTable(WFile("missing.mat"), &variant), 1);

    // 2 times 2 would need 4 values. MakeTableVariant does not check that, so the refusal has to
    // come from SaveTable, and before any file is created.
    zufiletypes::Table wrong{{1, 2}, {1, 2}, {1, 2, 3}};
    ASSERT_TRUE(zufiletypes::MakeTableVariant(wrong, &variant));
    EXPECT_EQ(access.SaveTable(WFile("wrong.mat"), variant), 1);
    VariantClear(&variant);
    EXPECT_FALSE(std::filesystem::exists(File("wrong.mat")));
}

} // namespace

namespace {

using namespace filetypestest;

// Damaged bytes anywhere in a file give an error or a tree, never a crash.
TEST_F(MatFileTest, DamagedBytesLoadOrFail) {
    LPDISPATCH tree =
        BuildTree(access, {{0, 1}, {4, 5, 6}},
                  {{L"\"a\"", L"V", 4, {1, 2}, 0}, {L"\"b\"", L"", 10, {3, 4, 5}, 1}});
    ASSERT_EQ(access.SaveFile(WFile("full.mat"), tree), 0);
    tree->Release();
    const std::string full = ReadAll(File("full.mat"));
    // The fixed seed makes the generator give the same sequence in every run, so the round number
    // printed on failure is enough to repeat it.
    std::mt19937 random(4711);
    for (int round = 0; round < 150; ++round) {
        std::string damaged = full;
        // Only bytes from offset 128 on are changed, so the file header stays intact and the
        // reader gets as far as the data elements. A random byte may equal the old one or hit an
        // unimportant place, which is why some rounds may load normally.
        for (int flips = 0; flips < 3; ++flips)
            damaged[128 + random() % (damaged.size() - 128)] = static_cast<char>(random());
        WriteAll(File("damaged.mat"), damaged);
        LPDISPATCH loaded = nullptr;
        const int result = access.LoadFile(WFile("damaged.mat"), &loaded);
        // Either outcome is accepted, but result and pointer must agree: 0 comes with a tree, and
        // an error comes with null.
        EXPECT_EQ(result == 0, loaded != nullptr) << round;
        if (loaded)
            loaded->Release();
    }
}

} // namespace

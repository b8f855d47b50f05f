// Reference data and tables through CSV files: the cell reader, the layout
// written, round trips, files written by hand, malformed files and saves
// that leave the previous file alone.
#include "ZuCCsvFileAccessObject.h"
#include "ZuTableVariant.h"
#include "filetypes_fixture.h"

namespace {

using namespace filetypestest;

class CsvFileTest : public FileTypesTest {
protected:
    ZuCCsvFileAccessObject access;

    TreeContents Load(const std::string& name, int expectedError = 0) {
        LPDISPATCH tree = nullptr;
        EXPECT_EQ(ErrorNumber(access.LoadFile(WFile(name), &tree)), expectedError) << name;
        TreeContents contents = tree ? ReadTree(access, tree) : TreeContents{};
        if (expectedError != 0) {
            EXPECT_EQ(tree, nullptr);
        }
        if (tree)
            tree->Release();
        return contents;
    }

    // A file of one block with the body after the header lines.
    void WriteBlock(const std::string& name, const std::string& body) {
        WriteAll(File(name), "trace_date,Date & Time of Capture:,x\n\n" + body);
    }
};

TEST_F(CsvFileTest, ReadCsvCellTakesQuotedSeparatorsAndDoubledQuotes) {
    const struct {
        const char* line;
        std::vector<std::string> cells;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {",x,", {"", "x", ""}},
        {"\"a,b\",\"say \"\"hi\"\"\"", {"a,b", "say \"hi\""}},
        {"  7 , \"\" ", {"7", ""}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        std::vector<std::string> cells;
        for (WORD status = 0; !(status & ZuCSV_CELL_LAST);) {
            std::string cell;
            status = access.ReadCsvCell(line, cell);
            cells.push_back(cell);
        }
        EXPECT_EQ(cells, c.cells) << c.line;
    }
}

TEST_F(CsvFileTest, WritesTheDocumentedLayout) {
    LPDISPATCH tree =
        BuildTree(access, {{0, 1}},
                  {{L"\"g\"/\"b\"", L"V", 6, {3, -4}, 0}, {L"\"a\"", L"", 0, {0.5, 1.5}, 0}});
    VARIANT text = Text(L"say \"x\"");
    AddProperties(access, tree, L"Description", {{L"Description", text}});
    VariantClear(&text);
    ASSERT_EQ(access.SaveFile(WFile("layout.csv"), tree), 0);
    tree->Release();
    const std::string expected =
        "trace_date,Date & Time of Capture:,please see Pandrel_Capture.DateTime\n"
        "trace_headlines,DSP Program Name:,please see Pandrel_RTProgram.ObjectFile\n"
        ",Date & Time of DSP Program:,please see Pandrel_RTProgram.DateTime\n"
        ",Interval:,please see Pandrel_Capture.Length\n"
        ",Delay:,please see Pandrel_Capture.TriggerDelay\n"
        ",Downsampling:,please see Pandrel_Capture.Downsamping\n"
        ",Time Base:,please see Pandrel_Capture.SamplingPeriod\n"
        ",Trigger Signal:,please see Pandrel_Capture.TriggerSignal\n"
        ",Trigger Edge:,please see Pandrel_Capture.TriggerEdge\n"
        ",Trigger Level:,please see Pandrel_Capture.TriggerLevel\n"
        "\n"
        "Pandrel_Keywords,\"GeneratorVersion\",\"Pandrel CSV File Format Revision 1.0\"\n"
        ",\"Comment\",\n"
        "\n"
        "Pandrel_Description,\"Description\",\"say \"\"x\"\"\"\n"
        "\n"
        "\n"
        "trace_size,2\n"
        "trace_types,4,2,6\n"
        "trace_names,,\"\"\"a\"\"\",\"\"\"g\"\"/\"\"b\"\"\"\n"
        "trace_units,,,\"V\"\n"
        "trace_values,0,0.5,3\n"
        ",1,1.5,-4\n";
    EXPECT_EQ(ReadAll(File("layout.csv")), expected);
}

TEST_F(CsvFileTest, RoundTripKeepsValuesTypesNamesUnitsAndBlocks) {
    const std::vector<Trace> traces = {
        {L"\"grp\"/\"dbl\"", L"m/s", 4, {0.1, 0.2, 1.0 / 3}, 0},
        {L"\"flt\"", L"°C, \"peak\"", 2, {0.25, -1.5, 3.0}, 0},
        {L"\"i8\"", L"", 8, {-128, 0, 127}, 0},
        {L"\"i16\"", L"", 10, {-32768, 5, 32767}, 1},
        {L"\"i32\"", L"", 6, {-2147483648.0, 1, 2147483647.0}, 1},
        {L"\"u8\"", L"", 14, {0, 1, 255}, 1},
        {L"\"u16\"", L"", 16, {0, 1, 65535}, 1},
        {L"\"u32\"", L"", 18, {0, 1, 4294967295.0}, 1},
        {L"\"i64\"", L"", 12, {-5, 6, 1e15}, 1},
        {L"\"u64\"", L"", 20, {0, 6, 1e15}, 1},
    };
    LPDISPATCH tree = BuildTree(access, {{0, 0.5, 1}, {10, 20, 30}}, traces, {4, 6});
    ASSERT_EQ(access.SaveFile(WFile("rt.csv"), tree), 0);
    tree->Release();
    const TreeContents back = Load("rt.csv");
    ASSERT_EQ(back.traces.size(), traces.size());
    for (const Trace& expected : traces) {
        auto found = std::find_if(back.traces.begin(), back.traces.end(),
                                  [&](const Trace& t) { return t.path == expected.path; });
        ASSERT_NE(found, back.traces.end()) << korvant::ToUtf8(expected.path);
        EXPECT_EQ(found->type, expected.type);
        EXPECT_EQ(found->unit, expected.unit);
        if (expected.type == 4) {
            // Data columns keep their precision rule, not every digit.
            for (size_t i = 0; i < expected.values.size(); ++i)
                EXPECT_NEAR(found->values[i], expected.values[i], 1e-4);
        } else {
            EXPECT_EQ(found->values, expected.values) << korvant::ToUtf8(expected.path);
        }
        const std::vector<double> first = {0, 0.5, 1};
        const std::vector<double> second = {10, 20, 30};
        EXPECT_EQ(back.xAxes[static_cast<size_t>(found->xAxis)],
                  expected.xAxis == 0 ? first : second);
    }
}

TEST_F(CsvFileTest, FloatDsp32IsWrittenAsFloatAndComesBackAsFloat) {
    LPDISPATCH tree = BuildTree(access, {{0, 1}}, {{L"\"d\"", L"", 0, {1.5, -2.25}, 0}});
    ASSERT_EQ(access.SaveFile(WFile("dsp.csv"), tree), 0);
    tree->Release();
    EXPECT_NE(ReadAll(File("dsp.csv")).find("trace_types,4,2\n"), std::string::npos);
    const TreeContents back = Load("dsp.csv");
    ASSERT_EQ(back.traces.size(), 1u);
    EXPECT_EQ(back.traces[0].type, 2);
    EXPECT_EQ(back.traces[0].values, (std::vector<double>{1.5, -2.25}));
}

TEST_F(CsvFileTest, ColumnPrecisionFollowsTheRangeOfItsValues) {
    std::vector<double> steps;
    for (int i = 0; i <= 10; ++i)
        steps.push_back(i / 10.0 + 1e-9);
    LPDISPATCH tree =
        BuildTree(access, {steps}, {{L"\"c\"", L"", 4, std::vector<double>(11, 1.0 / 3), 0}});
    ASSERT_EQ(access.SaveFile(WFile("p.csv"), tree), 0);
    tree->Release();
    const std::string text = ReadAll(File("p.csv"));
    // 0..1 in 11 steps: precision 5; equal values: "%g".
    EXPECT_NE(text.find("trace_values,1e-09,0.333333\n,0.1,0.333333\n"), std::string::npos) << text;
}

TEST_F(CsvFileTest, PropertiesRoundTripWithFullDoubles) {
    LPDISPATCH tree = BuildTree(access, {{0, 1}}, {{L"\"s\"", L"", 4, {1, 2}, 0}});
    VARIANT edge = Text(L"rising, \"fast\"");
    AddProperties(access, tree, L"Capture",
                  {{L"DateTime", Date(45000.25)},
                   {L"SamplingPeriod", Double(0.1 + 0.2)},
                   {L"Downsamping", Int(3)},
                   {L"TriggerEdge", edge}});
    VariantClear(&edge);
    ASSERT_EQ(access.SaveFile(WFile("props.csv"), tree), 0);
    tree->Release();
    LPDISPATCH loaded = nullptr;
    ASSERT_EQ(access.LoadFile(WFile("props.csv"), &loaded), 0);
    ZuCEstraneDriver capture(PropertyObjectNamed(access, loaded, L"Capture"));
    ASSERT_NE(capture.m_lpDispatch, nullptr);
    VARIANT v;
    VariantInit(&v);
    access.GetDispatchProperty(capture.m_lpDispatch, L"SamplingPeriod", &v);
    EXPECT_EQ(v.dblVal, 0.1 + 0.2);
    access.GetDispatchProperty(capture.m_lpDispatch, L"DateTime", &v);
    EXPECT_NEAR(v.date, 45000.25, 1e-9);
    access.GetDispatchProperty(capture.m_lpDispatch, L"Downsamping", &v);
    EXPECT_EQ(v.lVal, 3);
    access.GetDispatchProperty(capture.m_lpDispatch, L"TriggerEdge", &v);
    EXPECT_EQ(std::wstring(korvant::ViewOf(v.bstrVal)), L"rising, \"fast\"");
    VariantClear(&v);
    // The size is that of the file as written.
    VARIANT size = PropertyOf(access, loaded, ZuID_DataFilePropertyObject, L"Size");
    EXPECT_EQ(size.lVal, static_cast<LONG>(std::filesystem::file_size(File("props.csv"))));
    loaded->Release();
}

TEST_F(CsvFileTest, SaveTakesFilePropertiesAfterWriting) {
    LPDISPATCH tree = BuildTree(access, {{0, 1}}, {{L"\"s\"", L"", 4, {1, 2}, 0}});
    ASSERT_EQ(access.SaveFile(WFile("size.csv"), tree), 0);
    VARIANT size = PropertyOf(access, tree, ZuID_DataFilePropertyObject, L"Size");
    EXPECT_EQ(size.lVal, static_cast<LONG>(std::filesystem::file_size(File("size.csv"))));
    tree->Release();
}

TEST_F(CsvFileTest, HandWrittenFilesLoad) {
    // No trace_size, fewer types than names, an empty cell, a unit over two
    // lines, an unsigned value with a trailing letter, a row with extra cells.
    WriteBlock("hand.csv", "trace_names,,a/b,c\n"
                           "trace_units,,\"line1\nline2\",V\n"
                           "trace_types,4,18\n"
                           "trace_values,0,7d,1.5\n"
                           ",1,,2.5,99,100\n"
                           "\n");
    const TreeContents back = Load("hand.csv");
    ASSERT_EQ(back.traces.size(), 2u);
    EXPECT_EQ(back.traces[0].path, L"\"a\"/\"b\"");
    EXPECT_EQ(back.traces[0].unit, L"line1\r\nline2");
    EXPECT_EQ(back.traces[0].type, 18);
    EXPECT_EQ(back.traces[0].values, (std::vector<double>{7, 0}));
    EXPECT_EQ(back.traces[1].type, 4);
    EXPECT_EQ(back.traces[1].values, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(back.xAxes[0], (std::vector<double>{0, 1}));
}

TEST_F(CsvFileTest, MalformedFilesGiveTheirErrors) {
    // 2000 traces of 30000 rows in a file of 40 kB: 480 MB of stores if believed.
    std::string manyCells = "trace_size,30000\ntrace_names,";
    for (int i = 0; i < 2000; ++i)
        manyCells += ",t" + std::to_string(i);
    manyCells += "\ntrace_values\n" + std::string(30000, '\n');
    const struct {
        const char* name;
        const char* body;
        int error;
    } cases[] = {
        {"one name", "trace_names,a\n", 8},
        {"more rows than the count", "trace_size,1\ntrace_names,,a\ntrace_values,0,1\n,1,2\n", 11},
        {"short row", "trace_size,2\ntrace_names,,a,b\ntrace_values,0,1,2\n,1,2\n", 11},
        {"block ends early", "trace_size,3\ntrace_names,,a\ntrace_values,0,1\n,1,2", 11},
        {"count beyond the file", "trace_size,2000000000\ntrace_names,,a\ntrace_values,0,1\n", 11},
        {"negative count", "trace_size,-5\ntrace_names,,a\ntrace_values,0,1\n", 11},
        {"more cells than the file could hold", manyCells.c_str(), 11},
        {"values without names", "trace_values,0,1\n", 19},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.name) + ".csv";
        WriteBlock(name, c.body);
        Load(name, c.error);
    }
    Load("missing.csv", 13);
    std::filesystem::create_directories(File("folder.csv"));
    Load("folder.csv", 13);
}

TEST_F(CsvFileTest, FailedSaveLeavesThePreviousFile) {
    WriteAll(File("keep.csv"), "previous");
    LPDISPATCH empty = BuildTree(access, {}, {});
    EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("keep.csv"), empty)), 8);
    empty->Release();
    EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("keep.csv"), nullptr)), 19);
    EXPECT_EQ(ReadAll(File("keep.csv")), "previous");
    LPDISPATCH tree = BuildTree(access, {{0}}, {{L"\"s\"", L"", 4, {1}, 0}});
    EXPECT_EQ(ErrorNumber(access.SaveFile(WFile("no/such/dir.csv"), tree)), 14);
    tree->Release();
}

TEST_F(CsvFileTest, TraceWithoutXAxisIsNotWritten) {
    LPDISPATCH tree = BuildTree(access, {{0, 1}},
                                {{L"\"a\"", L"", 4, {1, 2}, 0}, {L"\"none\"", L"", 4, {3, 4}, -1}});
    ASSERT_EQ(access.SaveFile(WFile("nox.csv"), tree), 0);
    tree->Release();
    const TreeContents back = Load("nox.csv");
    ASSERT_EQ(back.traces.size(), 1u);
    EXPECT_EQ(back.traces[0].path, L"\"a\"");
}

TEST_F(CsvFileTest, ShorterTraceLeavesItsLastCellsEmpty) {
    LPDISPATCH tree = BuildTree(access, {{0, 1, 2}}, {{L"\"short\"", L"", 4, {5}, 0}});
    ASSERT_EQ(access.SaveFile(WFile("short.csv"), tree), 0);
    tree->Release();
    EXPECT_NE(ReadAll(File("short.csv")).find("trace_values,0,5\n,1,\n,2,\n"), std::string::npos);
}

TEST_F(CsvFileTest, Tables) {
    zufiletypes::Table table{{1, 2}, {0.1, 1.0 / 3, 30}, {1, 2, 3, 4, 5, 6}};
    VARIANT variant;
    VariantInit(&variant);
    ASSERT_TRUE(zufiletypes::MakeTableVariant(table, &variant));
    ASSERT_EQ(access.SaveTable(WFile("t.csv"), variant), 0);
    VariantClear(&variant);
    // Numbers are written with "%g": a third keeps only its six significant digits.
    EXPECT_EQ(ReadAll(File("t.csv")), "0,0.1,0.333333,30\n1,1,3,5\n2,2,4,6\n");
    ASSERT_EQ(access.LoadTable(WFile("t.csv"), &variant), 0);
    zufiletypes::Table back;
    ASSERT_EQ(zufiletypes::ReadTableVariant(variant, back), zufiletypes::TableCheck::Ok);
    VariantClear(&variant);
    EXPECT_EQ(back.x, table.x);
    EXPECT_EQ(back.y, (std::vector<double>{0.1, 0.333333, 30}));
    EXPECT_EQ(back.values, table.values);

    // Large, small and negative values take "%g"'s exponent form.
    zufiletypes::Table wide{{-1234567}, {1e-7}, {123456789}};
    ASSERT_TRUE(zufiletypes::MakeTableVariant(wide, &variant));
    ASSERT_EQ(access.SaveTable(WFile("wide.csv"), variant), 0);
    VariantClear(&variant);
    EXPECT_EQ(ReadAll(File("wide.csv")), "0,1e-07\n-1.23457e+06,1.23457e+08\n");

    // An empty cell repeats the value before it, across line ends.
    WriteAll(File("gaps.csv"), "0,10,20\n1,,7\n,3,\n");
    ASSERT_EQ(access.LoadTable(WFile("gaps.csv"), &variant), 0);
    ASSERT_EQ(zufiletypes::ReadTableVariant(variant, back), zufiletypes::TableCheck::Ok);
    VariantClear(&variant);
    EXPECT_EQ(back.x, (std::vector<double>{1, 7}));
    EXPECT_EQ(back.values, (std::vector<double>{1, 3, 7, 3}));

    WriteAll(File("ragged.csv"), "0,1,2\n1,2\n");
    EXPECT_EQ(ErrorNumber(access.LoadTable(WFile("ragged.csv"), &variant)), 17);
    WriteAll(File("empty.csv"), "");
    EXPECT_EQ(ErrorNumber(access.LoadTable(WFile("empty.csv"), &variant)), 18);
    EXPECT_EQ(ErrorNumber(access.LoadTable(WFile("missing.csv"), &variant)), 13);

    WriteAll(File("keep.csv"), "previous");
    zufiletypes::Table wrong{{1, 2}, {1, 2}, {1, 2, 3}};
    ASSERT_TRUE(zufiletypes::MakeTableVariant(wrong, &variant));
    EXPECT_EQ(ErrorNumber(access.SaveTable(WFile("keep.csv"), variant)), 19);
    VariantClear(&variant);
    variant.vt = VT_I4;
    EXPECT_EQ(ErrorNumber(access.SaveTable(WFile("keep.csv"), variant)), 19);
    EXPECT_EQ(ReadAll(File("keep.csv")), "previous");
}

} // namespace

namespace {

using namespace filetypestest;

// Lines of very many cells are read in one pass each: before, every cell
// was cut off the front of the rest of its line, so a line of n cells took
// n^2 steps (a table of 300,000 columns, or a property line of as many empty
// cells before its name, took minutes).
TEST_F(CsvFileTest, WideLinesReadInOnePass) {
    constexpr size_t kCells = 300000;
    std::string header = "0";
    std::string row = "1";
    for (size_t i = 0; i < kCells; ++i) {
        header += ",1";
        row += ",2";
    }
    WriteAll(File("wide.csv"), header + "\n" + row + "\n");
    VARIANT variant;
    VariantInit(&variant);
    ASSERT_EQ(access.LoadTable(WFile("wide.csv"), &variant), 0);
    zufiletypes::Table back;
    ASSERT_EQ(zufiletypes::ReadTableVariant(variant, back), zufiletypes::TableCheck::Ok);
    VariantClear(&variant);
    EXPECT_EQ(back.y.size(), kCells);
    EXPECT_EQ(back.values.back(), 2.0);

    WriteBlock("sparse.csv", "Pandrel_Capture\n" + std::string(kCells, ',') + "Length,2\n\n");
    Load("sparse.csv");
}

// Every cut of a valid file loads or fails with an error, never worse.
TEST_F(CsvFileTest, EveryTruncationOfAFileLoadsOrFails) {
    LPDISPATCH tree =
        BuildTree(access, {{0, 1}, {2}},
                  {{L"\"g\"/\"a\"", L"\"u\"", 4, {1, 2}, 0}, {L"\"b\"", L"", 14, {3}, 1}});
    AddProperties(access, tree, L"Capture", {{L"Length", Double(2)}});
    ASSERT_EQ(access.SaveFile(WFile("full.csv"), tree), 0);
    tree->Release();
    const std::string full = ReadAll(File("full.csv"));
    for (size_t keep = 0; keep < full.size(); keep += 3) {
        WriteAll(File("cut.csv"), full.substr(0, keep));
        LPDISPATCH loaded = nullptr;
        const int result = access.LoadFile(WFile("cut.csv"), &loaded);
        EXPECT_EQ(result == 0, loaded != nullptr) << keep;
        if (loaded)
            loaded->Release();
    }
}

} // namespace

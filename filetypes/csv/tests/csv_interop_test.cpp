// CSV files of the plug-in read back with Python's csv module and numpy.
#include "ZuCCsvFileAccessObject.h"
#include "ZuTableVariant.h"
#include "filetypes_fixture.h"

namespace {

using namespace filetypestest;

// Each test saves through the access object and lets a Python script make the assertions, so the
// layout is judged by a reader other than the plug-in's own loader.
class CsvInteropTest : public FileTypesTest {
protected:
    ZuCCsvFileAccessObject access;

    bool HaveNumpy() {
        std::string out;
        return Run("/usr/bin/python3 -c 'import csv, numpy'", out) == 0;
    }
    // The script is stored through File() but started by its bare name, and it opens data.csv the
    // same way, so Run has to work in the fixture's folder.
    int Python(const std::string& script, std::string& out) {
        WriteAll(File("check.py"), script + "\n");
        return Run("/usr/bin/python3 check.py", out);
    }
};

TEST_F(CsvInteropTest, ReferenceDataReadsWithCsvAndNumpy) {
    // A machine without numpy fails the test instead of skipping it, so the gap cannot go
    // unnoticed.
    if (!HaveNumpy())
        GTEST_FAIL() << "numpy is not installed for /usr/bin/python3 (scripts/install-deps "
                        "installs it); CSV interoperability cannot be tested";
    // Two traces share the three-item axis 0 and one sits on the two-item axis 1, hence two blocks
    // in the file. Quotes and a comma in the names exercise the CSV quoting, and 60000 does not
    // fit a signed 16-bit item.
    LPDISPATCH tree = BuildTree(access, {{0, 0.25, 0.5}, {1, 2}},
                                {{L"\"g\"/\"a, b\"", L"m \"s\"", 4, {1.5, -2, 1e-3}, 0},
                                 {L"\"i\"", L"", 6, {7, -8, 9}, 0},
                                 {L"\"other\"", L"", 16, {60000, 3}, 1}});
    ASSERT_EQ(access.SaveFile(WFile("data.csv"), tree), 0);
    tree->Release();
    std::string out;
    // Sizes, types, names and units fill rows b to b+3 and the samples start at b+4. Three items
    // therefore end at b+6, and r[1:] drops the label column so that the x-axis comes first.
    EXPECT_EQ(Python(R"(
import csv, numpy as np
rows = list(csv.reader(open('data.csv', newline='')))
blocks = [i for i, r in enumerate(rows) if r and r[0] == 'trace_size']
assert len(blocks) == 2, blocks
b = blocks[0]
assert rows[b] == ['trace_size', '3']
assert rows[b + 1] == ['trace_types', '4', '4', '6']
assert rows[b + 2] == ['trace_names', '', '"g"/"a, b"', '"i"'], rows[b + 2]
assert rows[b + 3] == ['trace_units', '', 'm "s"', ''], rows[b + 3]
assert rows[b + 4][0] == 'trace_values'
values = np.array([r[1:] for r in rows[b + 4:b + 7]], dtype=float)
assert np.allclose(values, [[0, 1.5, 7], [0.25, -2, -8], [0.5, 1e-3, 9]]), values
o = blocks[1]
other = np.array([r[1:] for r in rows[o + 4:o + 6]], dtype=float)
assert other.tolist() == [[1, 60000], [2, 3]], other
assert any(r and r[0] == 'Pandrel_Keywords' for r in rows)
print('ok')
)",
                     out),
              0)
        << out;
}

TEST_F(CsvInteropTest, TablesReadWithNumpy) {
    if (!HaveNumpy())
        GTEST_FAIL() << "numpy is not installed for /usr/bin/python3 (scripts/install-deps "
                        "installs it); CSV interoperability cannot be tested";
    // The values run through x first: 1, 2, 3 belong to y = 0.1 and 4, 5, 6.125 to y = 0.2. In the
    // file x goes down the first column and y along the first row.
    zufiletypes::Table table{{1, 2, 3}, {0.1, 0.2}, {1, 2, 3, 4, 5, 6.125}};
    VARIANT variant;
    VariantInit(&variant);
    ASSERT_TRUE(zufiletypes::MakeTableVariant(table, &variant));
    ASSERT_EQ(access.SaveTable(WFile("table.csv"), variant), 0);
    VariantClear(&variant);
    std::string out;
    EXPECT_EQ(Python(R"(
import numpy as np
t = np.loadtxt('table.csv', delimiter=',')
assert t.shape == (4, 3)
assert t[0].tolist() == [0, 0.1, 0.2]
assert t[1:, 0].tolist() == [1, 2, 3]
assert t[1:, 1:].tolist() == [[1, 4], [2, 5], [3, 6.125]], t
np.savetxt('numpy.csv', np.array([[0, 5, 6], [1, 7, 8]]), delimiter=',')
)",
                     out),
              0)
        << out;
    // The opposite direction: numpy's first row 0,5,6 supplies y after the corner, and 1,7,8
    // supplies x = 1 with its two values.
    ASSERT_EQ(access.LoadTable(WFile("numpy.csv"), &variant), 0);
    zufiletypes::Table back;
    ASSERT_EQ(zufiletypes::ReadTableVariant(variant, back), zufiletypes::TableCheck::Ok);
    VariantClear(&variant);
    EXPECT_EQ(back.y, (std::vector<double>{5, 6}));
    EXPECT_EQ(back.values, (std::vector<double>{7, 8}));
}

} // namespace

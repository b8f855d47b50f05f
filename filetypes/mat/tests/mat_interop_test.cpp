// MAT files of the plug-in open in GNU Octave and SciPy with the expected
// variables, classes and values, and files those tools write load here.
#include "ZuCMatFileAccessObject.h"
#include "filetypes_fixture.h"

namespace {

using namespace filetypestest;

// Each test exchanges files with an outside program through a script. The scripts name their files
// without a folder, so they rely on Run starting its commands in the folder that File and WFile
// point to.
class MatInteropTest : public FileTypesTest {
protected:
    ZuCMatFileAccessObject access;

    bool HaveOctave() {
        std::string out;
        // "command -v" is a shell builtin that ends with 0 only if the program is found, so Octave
        // need not be started for the check.
        return Run("command -v octave-cli", out) == 0;
    }
    bool HaveScipy() {
        std::string out;
        // Importing both modules also catches a Python that is installed without them, since a
        // failed import ends with a status other than 0.
        return Run("/usr/bin/python3 -c 'import scipy.io, numpy'", out) == 0;
    }
    // An error in the script ends Octave with status 1; so does an "error:"
    // line Octave printed on its own, e.g. while exiting.
    int Octave(const std::string& script, std::string& out) {
        // The script goes into a file and is called by its name, check_script. Its quotes and line
        // breaks then need no escaping on the command line, and the try around the call turns any
        // failed assert into a message and status 1.
        WriteAll(File("check_script.m"), script + "\n");
        const int status = Run("octave-cli --norc --no-history --quiet --no-window-system --eval "
                               "\"try; check_script; catch err; disp(err.message); exit(1); end\"",
                               out);
        // The newline put in front lets the search for a line beginning with "error: " also match
        // the very first line of the output.
        if (status == 0 && ("\n" + out).find("\nerror: ") != std::string::npos)
            return 1;
        return status;
    }
    // A failed assert in the script raises an exception, which ends Python with a status other
    // than 0. The text after the comma of an assert then appears in the output.
    int Python(const std::string& script, std::string& out) {
        WriteAll(File("check.py"), script + "\n");
        return Run("/usr/bin/python3 check.py", out);
    }

    // Four traces of different classes on one x-axis, sorted a, b, c, d.
    void SaveSample(const std::string& name) {
        // Passed in reverse order on purpose. The file orders traces by their whole path, so the
        // entries are "b", "c", "d" and then "g"/"a", whose group name puts it last. The scripts
        // below depend on these positions: Y(1) is the single trace and Y(4) the double one.
        LPDISPATCH tree = BuildTree(access, {{0, 1, 2}},
                                    {{L"\"d\"", L"", 18, {0, 7, 4294967295.0}, 0},
                                     {L"\"c\"", L"", 8, {-128, 0, 127}, 0},
                                     {L"\"b\"", L"A", 2, {0.5, -1.5, 2.5}, 0},
                                     {L"\"g\"/\"a\"", L"m/s", 4, {1.5, 2.5, 3.5}, 0}});
        VARIANT signal = Text(L"Model/Out");
        AddProperties(
            access, tree, L"Capture",
            {{L"Length", Double(0.1)}, {L"Downsamping", Int(3)}, {L"TriggerSignal", signal}});
        VariantClear(&signal);
        ASSERT_EQ(access.SaveFile(WFile(name), tree), 0);
        tree->Release();
    }
};

TEST_F(MatInteropTest, Revision2FilesLoadInOctave) {
    if (!HaveOctave())
        GTEST_FAIL() << "octave-cli is not installed (scripts/install-deps installs it); Octave "
                        "interoperability cannot be tested";
    SaveSample("sample.mat");
    std::string out;
    // Octave's isequal compares values and ignores the numeric class, so isa checks the class
    // separately. The field names are compared in order, which fixes X and Y first, then Keywords,
    // then the property objects. The variable name sample comes from the file name.
    EXPECT_EQ(Octave(R"(
load('sample.mat');
w = whos('-file', 'sample.mat');
assert(numel(w) == 1 && strcmp(w(1).name, 'sample'));
assert(isstruct(sample) && isequal(fieldnames(sample)', {'X', 'Y', 'Keywords', 'Capture'}));
assert(numel(sample.X) == 1 && numel(sample.Y) == 4);
assert(isa(sample.X(1).Data, 'double') && isequal(sample.X(1).Data, [0 1 2]));
assert(isa(sample.X(1).Type, 'int32') && sample.X(1).Type == 4);
assert(strcmp(sample.Y(1).Name, '"b"') && strcmp(sample.Y(1).Unit, 'A'));
assert(isa(sample.Y(1).Data, 'single') && isequal(sample.Y(1).Data, single([0.5 -1.5 2.5])));
assert(isa(sample.Y(2).Data, 'int8') && isequal(sample.Y(2).Data, int8([-128 0 127])));
assert(isa(sample.Y(3).Data, 'uint32') && isequal(sample.Y(3).Data, uint32([0 7 4294967295])));
assert(strcmp(sample.Y(4).Name, '"g"/"a"') && isequal(sample.Y(4).Data, [1.5 2.5 3.5]));
assert(isa(sample.Y(4).XIndex, 'int32') && sample.Y(4).XIndex == 1);
assert(sample.Capture.Length == 0.1 && isa(sample.Capture.Downsamping, 'int32'));
assert(strcmp(sample.Capture.TriggerSignal, 'Model/Out'));
assert(strcmp(sample.Keywords.GeneratorVersion, 'Pandrel MATLAB File Format Revision 2.0'));
)",
                     out),
              0)
        << out;
}

TEST_F(MatInteropTest, Revision1FilesLoadInOctave) {
    if (!HaveOctave())
        GTEST_FAIL() << "octave-cli is not installed (scripts/install-deps installs it); Octave "
                        "interoperability cannot be tested";
    // Has to come before the save, which picks the revision from this setting.
    SetUseTraceFormat(1);
    SaveSample("flat.mat");
    std::string out;
    // Each trace is one row of trace_y, so four traces of three values give 4 by 3. All rows are
    // doubles, which hold the uint32 maximum 4294967295 exactly. The rows of a character matrix
    // all have the same length, so shorter names and units are padded with blanks and need strtrim
    // before the comparison.
    EXPECT_EQ(Octave(R"(
load('flat.mat');
assert(isequal(trace_x, [0 1 2]));
assert(isequal(size(trace_y), [4 3]) && isequal(trace_y(4, :), [1.5 2.5 3.5]));
assert(isequal(trace_y(3, :), [0 7 4294967295]));
assert(strcmp(strtrim(trace_y_n(4, :)), '"g"/"a"') && strcmp(strtrim(trace_y_u(4, :)), 'm/s'));
assert(size(trace_headlines, 1) == 10);
assert(strcmp(Pandrel_Keywords.GeneratorVersion, 'Pandrel MATLAB File Format Revision 1.0'));
assert(Pandrel_Capture.Downsamping == 3);
)",
                     out),
              0)
        << out;
}

TEST_F(MatInteropTest, FilesLoadInScipy) {
    if (!HaveScipy())
        GTEST_FAIL() << "SciPy is not installed for /usr/bin/python3 (scripts/install-deps "
                        "installs it); SciPy interoperability cannot be tested";
    SaveSample("sample.mat");
    // Set between the two saves, so sample.mat is revision 2.0 and flat.mat is revision 1.0.
    SetUseTraceFormat(1);
    SaveSample("flat.mat");
    std::string out;
    // SciPy returns every MATLAB value as an array of at least two dimensions, hence the [0, 0] to
    // reach the one struct. It counts from 0, so y[0, 1] here is Y(2) in the Octave test. The
    // stored XIndex is still 1 for the first axis, because the file counts from 1.
    EXPECT_EQ(Python(R"(
import numpy as np, scipy.io as sio
assert sio.whosmat('sample.mat') == [('sample', (1, 1), 'struct')], sio.whosmat('sample.mat')
s = sio.loadmat('sample.mat')['sample'][0, 0]
assert s.dtype.names == ('X', 'Y', 'Keywords', 'Capture'), s.dtype.names
y = s['Y']
assert y.shape == (1, 4)
assert y[0, 1]['Data'].dtype == np.int8 and y[0, 1]['Data'].tolist() == [[-128, 0, 127]]
assert y[0, 2]['Data'].dtype == np.uint32 and y[0, 2]['Data'][0, 2] == 4294967295
assert y[0, 0]['Data'].dtype == np.float32
assert y[0, 3]['Name'][0] == '"g"/"a"' and y[0, 3]['Unit'][0] == 'm/s'
assert y[0, 3]['XIndex'].dtype == np.int32 and y[0, 3]['XIndex'][0, 0] == 1
assert s['X'][0, 0]['Data'].tolist() == [[0.0, 1.0, 2.0]]
assert s['Capture'][0, 0]['TriggerSignal'][0] == 'Model/Out'
names = [n for n, _, _ in sio.whosmat('flat.mat')]
assert names[:8] == ['trace_x', 'trace_y', 'trace_x_n', 'trace_y_n', 'trace_x_u', 'trace_y_u',
                     'trace_headlines', 'trace_date'], names
f = sio.loadmat('flat.mat')
assert f['trace_y'].shape == (4, 3) and f['trace_y'].dtype == np.float64
assert f['trace_y_n'][3].rstrip() == '"g"/"a"'
print('ok')
)",
                     out),
              0)
        << out;
}

TEST_F(MatInteropTest, FilesWrittenByOctaveLoad) {
    if (!HaveOctave())
        GTEST_FAIL() << "octave-cli is not installed (scripts/install-deps installs it); Octave "
                        "interoperability cannot be tested";
    std::string out;
    // The numbers typed in the script are doubles, so Type, XIndex and Downsamping arrive as
    // doubles, while Y(1).Data is converted to int32 to fit its type code 6. The -v7 option writes
    // level 5 data in compressed form, so this also tests reading compressed variables.
    ASSERT_EQ(Octave(R"(
ref.X(1).Name = ''; ref.X(1).Type = 4; ref.X(1).Data = [0 0.5 1]; ref.X(1).Unit = '';
ref.X(2).Name = ''; ref.X(2).Type = 4; ref.X(2).Data = [10 20]; ref.X(2).Unit = '';
ref.Y(1).Name = '"g"/"s"'; ref.Y(1).Type = 6; ref.Y(1).Data = int32([1 -2 3]);
ref.Y(1).Unit = 'V'; ref.Y(1).XIndex = 1;
ref.Y(2).Name = '"t"'; ref.Y(2).Type = 4; ref.Y(2).Data = [5 6]; ref.Y(2).Unit = '';
ref.Y(2).XIndex = 2;
ref.Capture.Length = 2.5; ref.Capture.Downsamping = 4; ref.Capture.DateTime = '03/15/2023 12:00:00';
save('-v7', 'octave.mat', 'ref');
)",
                     out),
              0)
        << out;
    LPDISPATCH loaded = nullptr;
    ASSERT_EQ(ErrorNumber(access.LoadFile(WFile("octave.mat"), &loaded)), 0);
    const TreeContents back = ReadTree(access, loaded);
    ASSERT_EQ(back.traces.size(), 2u);
    EXPECT_EQ(back.traces[0].path, L"\"g\"/\"s\"");
    EXPECT_EQ(back.traces[0].type, 6);
    EXPECT_EQ(back.traces[0].values, (std::vector<double>{1, -2, 3}));
    EXPECT_EQ(back.xAxes[static_cast<size_t>(back.traces[0].xAxis)],
              (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(back.xAxes[static_cast<size_t>(back.traces[1].xAxis)], (std::vector<double>{10, 20}));
    ZuCEstraneDriver capture(PropertyObjectNamed(access, loaded, L"Capture"));
    VARIANT v;
    VariantInit(&v);
    access.GetDispatchProperty(capture.m_lpDispatch, L"Downsamping", &v);
    // Stored by Octave as the double 4.0 but returned as an integer: the property keeps its own
    // type whatever class the file uses.
    EXPECT_EQ(v.lVal, 4);
    access.GetDispatchProperty(capture.m_lpDispatch, L"DateTime", &v);
    EXPECT_EQ(v.vt, VT_DATE);
    // The date was written as text and comes back as a DATE. 03/15/2023 is day 45000, and noon
    // adds 0.5.
    EXPECT_NEAR(v.date, 45000.5, 1e-9);
    loaded->Release();
}

TEST_F(MatInteropTest, FilesWrittenByScipyLoad) {
    if (!HaveScipy())
        GTEST_FAIL() << "SciPy is not installed for /usr/bin/python3 (scripts/install-deps "
                        "installs it); SciPy interoperability cannot be tested";
    std::string out;
    // The trace has no XIndex, which is accepted because there is only one x-axis. SciPy writes
    // the nested dictionaries as structs, and the first file is compressed. The table is a column
    // of 2 values for 2 x values and 1 y value.
    ASSERT_EQ(Python(R"(
import numpy as np, scipy.io as sio
x = {'Name': '', 'Type': 4.0, 'Data': np.array([[0.0, 1.0]]), 'Unit': ''}
y = {'Name': '"s"', 'Type': 10.0, 'Data': np.array([[-3, 4]], dtype=np.int16), 'Unit': 'A'}
sio.savemat('scipy.mat', {'ref': {'X': x, 'Y': y}}, do_compression=True)
sio.savemat('table.mat', {'data_xindex': np.array([[1.0, 2.0]]),
                          'data_yindex': np.array([[3.0]]),
                          'data_table': np.array([[5.0], [6.0]])})
)",
                     out),
              0)
        << out;
    LPDISPATCH loaded = nullptr;
    ASSERT_EQ(ErrorNumber(access.LoadFile(WFile("scipy.mat"), &loaded)), 0);
    const TreeContents back = ReadTree(access, loaded);
    // The contents hold their own vectors and strings, so the tree can be released before they are
    // checked.
    loaded->Release();
    ASSERT_EQ(back.traces.size(), 1u);
    EXPECT_EQ(back.traces[0].type, 10);
    EXPECT_EQ(back.traces[0].unit, L"A");
    EXPECT_EQ(back.traces[0].values, (std::vector<double>{-3, 4}));
    VARIANT table;
    VariantInit(&table);
    EXPECT_EQ(access.LoadTable(WFile("table.mat"), &table), 0);
    VariantClear(&table);
}

} // namespace

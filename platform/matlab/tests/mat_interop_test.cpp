// Files written here open in GNU Octave and SciPy with the expected names,
// classes and values, and files they write are read here.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "mat_fixtures.h"
#include "matlab/mat.h"

namespace {

using namespace korvant::mattest;

// command -v succeeds only when the shell finds octave-cli; the tool itself is not started.
bool haveOctave(const TempDir& dir) {
    std::string out;
    return run("command -v octave-cli", out, dir) == 0;
}

// Asks the same interpreter that runPython starts, since another Python on the PATH could have
// other packages.
bool haveScipy(const TempDir& dir) {
    std::string out;
    return run("/usr/bin/python3 -c 'import scipy.io'", out, dir) == 0;
}

// Runs an Octave script in dir; an error ends Octave with status 1.
int runOctave(const TempDir& dir, const std::string& script, std::string& out) {
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before Octave starts.
    std::ofstream(dir.file("check_script.m")) << script << "\n";
    // Changing to the folder first lets Octave find check_script by name and lets scripts use bare
    // file names. The catch prints the message and exits with 1, so the caller gets both the cause
    // and a failing status.
    return runOctaveCommand(
        "cd '" + dir.path() +
            "' && octave-cli --norc --no-history --quiet --no-window-system --eval "
            "\"try; check_script; catch err; disp(err.message); exit(1); end\"",
        out, dir);
}

// A failing assert ends Python with a non-zero status and a traceback on stderr, which run also
// captures.
int runPython(const TempDir& dir, const std::string& script, std::string& out) {
    std::ofstream(dir.file("check.py")) << script << "\n";
    return run("cd '" + dir.path() + "' && /usr/bin/python3 check.py", out, dir);
}

// Stores the arrays of arraysOfEveryClass in one file and closes it before any tool reads it. The
// return type is void because the ASSERT macros leave with a plain return; such a failure ends
// this helper, not the calling test.
void writeEveryClass(const std::string& path) {
    std::vector<mxArray*> arrays = arraysOfEveryClass();
    MATFile* f = matOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << matGetErrorMessage();
    for (mxArray* a : arrays)
        ASSERT_EQ(matPutArray(f, a), 0) << matGetErrorMessage();
    ASSERT_EQ(matClose(f), 0);
    for (mxArray* a : arrays)
        mxDestroyArray(a);
}

// Fetches a variable by name, so its place in the file does not matter; the caller destroys it.
// EXPECT is used because ASSERT cannot stand in a function that returns a value.
mxArray* variable(MATFile* f, const char* name) {
    mxArray* a = matGetArray(f, name);
    EXPECT_NE(a, nullptr) << name << ": " << matGetErrorMessage();
    return a;
}

// A char matrix comes out column by column: ['abc'; 'def'] gives "adbecf". Null gives an empty
// string, and the buffer has room for 255 characters and the terminator.
std::string text(const mxArray* a) {
    char buffer[256] = "";
    if (a != nullptr)
        mxGetString(a, buffer, sizeof buffer);
    return buffer;
}

// A missing Octave fails the test instead of skipping it, so the check cannot drop out unnoticed.
TEST(MatInterop, FilesWrittenHereLoadInOctave) {
    TempDir dir;
    if (!haveOctave(dir))
        GTEST_FAIL() << "octave-cli is not installed (scripts/install-deps installs it); Octave "
                        "interoperability cannot be tested";
    writeEveryClass(dir.file("f.mat"));
    // The first failing assert ends the script. Class and value are checked apart because isequal
    // ignores the class: isequal(int8(1), 1) is true. Matrices appear here by rows although they
    // were filled by columns: d got 1, 2, 3, 4, 5, -6.25 and so reads [1 3 5; 2 4 -6.25].
    const std::string script = R"(
load('f.mat');
w = whos('-file', 'f.mat');
assert(numel(w) == 21);
assert(isa(d, 'double') && isequal(d, [1 3 5; 2 4 -6.25]));
assert(isequal(dc, [1+0.5i, -2+3i]));
assert(isa(s, 'single') && isequal(s, single([1.5 -2.5 1e30])));
assert(isa(sc, 'single') && sc == single(2-1i));
assert(isa(i8, 'int8') && isequal(i8, int8([-128 0 127])));
assert(isa(u8, 'uint8') && isequal(u8, uint8([0; 1; 255])));
assert(isa(i16, 'int16') && isequal(i16, int16([-32768 32767])));
assert(isa(u16, 'uint16') && isequal(u16, uint16([0 65535])));
assert(isa(i32, 'int32') && isequal(i32, int32([-2147483648 7])));
assert(isa(u32, 'uint32') && isequal(u32, uint32([4000000000 3])));
assert(isa(i64, 'int64') && isequal(i64, int64([-9000000000000 5])));
assert(isa(u64, 'uint64') && isequal(u64, uint64([9000000000000 6])));
% Octave has no complex integers: it loads them as complex doubles.
assert(isequal(i32c, 3-4i));
assert(isequal(size(nd), [2 2 2]) && nd(2, 2, 2) == 8);
assert(isa(empty, 'double') && isempty(empty));
assert(ischar(str) && strcmp(str, 'hello'));
assert(ischar(chm) && isequal(chm, ['ab '; 'cde']));
assert(ischar(emptystr) && isempty(emptystr));
assert(islogical(lg) && isequal(lg, [false true false]));
assert(isstruct(st) && isequal(size(st), [1 2]) && isequal(fieldnames(st), {'Name'; 'Data'; 'Inner'}));
assert(strcmp(st(1).Name, 'first') && isa(st(1).Data, 'int32') && st(1).Data == 4 && isempty(st(1).Inner));
assert(strcmp(st(2).Name, 'second') && st(2).Data == 2.5 && isequal(st(2).Inner.v, uint8([7 8])));
assert(iscell(ce) && isequal(size(ce), [2 2]) && strcmp(ce{1}, 'x') && ce{2} == 1);
assert(iscell(ce{3}) && isa(ce{3}{1}, 'int16') && ce{3}{1} == -3 && isempty(ce{4}));
)";
    std::string out;
    EXPECT_EQ(runOctave(dir, script, out), 0) << out;
}

// The expected values repeat those in the script of FilesSavedByOctaveAreRead and must change
// together with it. It runs once for each file version, and the trace tells which file failed.
void expectOctaveVariables(const std::string& path) {
    SCOPED_TRACE(path);
    MATFile* f = matOpen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << matGetErrorMessage();
    mxArray* d = variable(f, "d");
    ASSERT_TRUE(mxIsDouble(d));
    EXPECT_EQ(mxGetM(d), 2u);
    EXPECT_EQ(mxGetPr(d)[1], 3.0); // column-major: d(2,1)
    mxArray* dc = variable(f, "dc");
    ASSERT_TRUE(mxIsComplex(dc));
    EXPECT_EQ(mxGetPi(dc)[0], 2.0);
    mxArray* s = variable(f, "s");
    ASSERT_TRUE(mxIsSingle(s));
    EXPECT_EQ(*static_cast<float*>(mxGetData(s)), 2.5f);
    mxArray* i8 = variable(f, "i8");
    ASSERT_TRUE(mxIsInt8(i8));
    EXPECT_EQ(*static_cast<int8_t*>(mxGetData(i8)), -5);
    mxArray* u64 = variable(f, "u64");
    ASSERT_TRUE(mxIsUint64(u64));
    EXPECT_EQ(*static_cast<uint64_t*>(mxGetData(u64)), 7u);
    mxArray* str = variable(f, "str");
    EXPECT_EQ(text(str), "text");
    mxArray* chm = variable(f, "chm");
    EXPECT_EQ(mxGetM(chm), 2u);
    EXPECT_EQ(text(chm), "adbecf");
    mxArray* lg = variable(f, "lg");
    ASSERT_TRUE(mxIsLogical(lg));
    EXPECT_EQ(static_cast<mxLogical*>(mxGetData(lg))[0], 1);
    mxArray* st = variable(f, "st");
    ASSERT_TRUE(mxIsStruct(st));
    EXPECT_EQ(mxGetN(st), 2u);
    // struct('a', {1, 'x'}) spreads the cell over a 1-by-2 struct array, so element 0 holds 1 and
    // element 1 holds 'x'.
    EXPECT_EQ(mxGetScalar(mxGetField(st, 0, "a")), 1.0);
    EXPECT_EQ(text(mxGetField(st, 1, "a")), "x");
    mxArray* ce = variable(f, "ce");
    ASSERT_TRUE(mxIsCell(ce));
    // ce is {1, 'two'; int16(3), {}}, so index 1 is the int16 below the first cell, index 2 is
    // 'two' and index 3 the empty cell.
    EXPECT_TRUE(mxIsInt16(mxGetCell(ce, 1)));
    EXPECT_EQ(text(mxGetCell(ce, 2)), "two");
    EXPECT_TRUE(mxIsCell(mxGetCell(ce, 3)));
    mxArray* nested = variable(f, "nested");
    const mxArray* v = mxGetField(mxGetField(nested, 0, "inner"), 0, "v");
    ASSERT_TRUE(mxIsInt32(v));
    EXPECT_EQ(static_cast<int32_t*>(mxGetData(v))[2], 3);
    // v is not in the list because it belongs to nested and is destroyed with it.
    for (mxArray* a : {d, dc, s, i8, u64, str, chm, lg, st, ce, nested})
        mxDestroyArray(a);
    matClose(f);
}

TEST(MatInterop, FilesSavedByOctaveAreRead) {
    TempDir dir;
    if (!haveOctave(dir))
        GTEST_FAIL() << "octave-cli is not installed (scripts/install-deps installs it); Octave "
                        "interoperability cannot be tested";
    // -v6 stores variables plainly and -v7 compresses them, so the two files take the reader
    // through both forms. tiny goes into the -v7 file alone, where it is checked separately.
    const std::string script = R"(
d = [1 2; 3 4]; dc = [1+2i 3]; s = single(2.5); i8 = int8(-5); u64 = uint64(7);
str = 'text'; chm = ['abc'; 'def']; lg = [true false]; tiny = ['ab'; 'cd'];
st = struct('a', {1, 'x'}); ce = {1, 'two'; int16(3), {}}; nested.inner.v = int32([1 2 3]);
save('-v6', 'v6.mat', 'd', 'dc', 's', 'i8', 'u64', 'str', 'chm', 'lg', 'st', 'ce', 'nested');
save('-v7', 'v7.mat', 'd', 'dc', 's', 'i8', 'u64', 'str', 'chm', 'lg', 'st', 'ce', 'nested', 'tiny');
)";
    std::string out;
    ASSERT_EQ(runOctave(dir, script, out), 0) << out;
    expectOctaveVariables(dir.file("v6.mat"));
    expectOctaveVariables(dir.file("v7.mat"));

    // Octave counts a char matrix of at most four characters at its padded
    // size; inside a compressed variable the stream's end tells the truth.
    MATFile* f = matOpen(dir.file("v7.mat").c_str(), "r");
    ASSERT_NE(f, nullptr);
    mxArray* tiny = variable(f, "tiny");
    // The columns are a, c and b, d. An exact match also rules out padding characters after the
    // four real ones.
    EXPECT_EQ(text(tiny), "acbd");
    mxDestroyArray(tiny);
    matClose(f);
}

TEST(MatInterop, FilesWrittenHereLoadInScipy) {
    TempDir dir;
    if (!haveScipy(dir))
        GTEST_FAIL() << "/usr/bin/python3 with scipy is not installed (scripts/install-deps "
                        "installs it); SciPy interoperability cannot be tested";
    writeEveryClass(dir.file("f.mat"));
    // whosmat reports the stored shapes and classes, loadmat the values. SciPy counts from 0, so
    // nd[1, 1, 1] is the last of the eight values, 8. In the same way ce[1, 0] is linear index 1
    // and ce[0, 1] is index 2, the nested cell.
    const std::string script = R"(
import numpy as np
import scipy.io as sio
who = {name: (shape, cls) for name, shape, cls in sio.whosmat('f.mat')}
assert len(who) == 21, who
assert who['d'] == ((2, 3), 'double'), who['d']
assert who['lg'] == ((1, 3), 'logical'), who['lg']
assert who['st'] == ((1, 2), 'struct'), who['st']
assert who['ce'] == ((2, 2), 'cell'), who['ce']
assert who['str'][1] == 'char', who['str']
assert who['i64'] == ((1, 2), 'int64'), who['i64']
m = sio.loadmat('f.mat')
assert m['d'].dtype == np.float64 and (m['d'] == [[1, 3, 5], [2, 4, -6.25]]).all()
assert (m['dc'] == [[1 + 0.5j, -2 + 3j]]).all()
assert m['s'].dtype == np.float32
for name, dtype, values in [('i8', np.int8, [[-128, 0, 127]]), ('u8', np.uint8, [[0], [1], [255]]),
                            ('i16', np.int16, [[-32768, 32767]]), ('u16', np.uint16, [[0, 65535]]),
                            ('i32', np.int32, [[-2147483648, 7]]), ('u32', np.uint32, [[4000000000, 3]]),
                            ('i64', np.int64, [[-9000000000000, 5]]), ('u64', np.uint64, [[9000000000000, 6]])]:
    assert m[name].dtype == dtype, name
    assert (m[name] == np.array(values, dtype=dtype)).all(), name
assert m['i32c'][0, 0] == 3 - 4j
assert m['nd'].shape == (2, 2, 2) and m['nd'][1, 1, 1] == 8
assert m['str'][0] == 'hello'
assert list(m['chm']) == ['ab ', 'cde']
assert list(m['lg'][0]) == [0, 1, 0]  # scipy loads logicals as uint8; whosmat names the class
st = m['st']
assert st.dtype.names == ('Name', 'Data', 'Inner')
assert st[0, 0]['Name'][0] == 'first' and st[0, 0]['Data'].dtype == np.int32
assert st[0, 1]['Inner'][0, 0]['v'].dtype == np.uint8
assert m['ce'][0, 0][0] == 'x' and m['ce'][1, 0][0, 0] == 1
assert m['ce'][0, 1][0, 0][0, 0] == -3
)";
    std::string out;
    EXPECT_EQ(runPython(dir, script, out), 0) << out;
}

TEST(MatInterop, FilesSavedByScipyAreRead) {
    TempDir dir;
    if (!haveScipy(dir))
        GTEST_FAIL() << "/usr/bin/python3 with scipy is not installed (scripts/install-deps "
                        "installs it); SciPy interoperability cannot be tested";
    // One dictionary is saved twice, so both files must give the same variables. The dictionary
    // under 'st' becomes a 1-by-1 struct with the fields a and b, and the object array becomes a
    // 1-by-2 cell array.
    const std::string script = R"(
import numpy as np
import scipy.io as sio
ce = np.empty((1, 2), dtype=object)
ce[0, 0] = 'two'
ce[0, 1] = np.array([[1, 2]], dtype=np.int16)
data = {'d': np.array([[1.0, 2.0], [3.0, 4.0]]), 'i32': np.array([[-7]], dtype=np.int32),
        'str': 'text', 'st': {'a': 1.5, 'b': 'x'}, 'ce': ce, 'c': np.array([[1 - 1j]])}
sio.savemat('plain.mat', data, do_compression=False)
sio.savemat('packed.mat', data, do_compression=True)
)";
    std::string out;
    ASSERT_EQ(runPython(dir, script, out), 0) << out;
    for (const char* name : {"plain.mat", "packed.mat"}) {
        SCOPED_TRACE(name);
        MATFile* f = matOpen(dir.file(name).c_str(), "r");
        ASSERT_NE(f, nullptr) << matGetErrorMessage();
        std::vector<std::string> names;
        // matGetNextArray returns null at the end of the file and also on a read error, so the
        // loop cannot tell them apart; the comparison of names below shows whether it stopped
        // early.
        while (mxArray* a = matGetNextArray(f)) {
            // The name is copied because the text from mxGetName is valid only until the array is
            // renamed or destroyed.
            names.emplace_back(mxGetName(a));
            const std::string n = names.back();
            if (n == "d") {
                // [[1, 2], [3, 4]] is stored as 1, 3, 2, 4, so index 2 holds 2.
                EXPECT_EQ(mxGetPr(a)[2], 2.0);
            }
            if (n == "i32") {
                EXPECT_EQ(*static_cast<int32_t*>(mxGetData(a)), -7);
            }
            if (n == "str") {
                EXPECT_EQ(text(a), "text");
            }
            if (n == "st") {
                EXPECT_EQ(mxGetScalar(mxGetField(a, 0, "a")), 1.5);
                EXPECT_EQ(text(mxGetField(a, 0, "b")), "x");
            }
            if (n == "ce") {
                EXPECT_EQ(text(mxGetCell(a, 0)), "two");
                EXPECT_TRUE(mxIsInt16(mxGetCell(a, 1)));
            }
            if (n == "c") {
                EXPECT_EQ(mxGetPi(a)[0], -1.0);
            }
            mxDestroyArray(a);
        }
        // Names must come in the dictionary's order. This also makes the checks above count, since
        // a variable that never turned up would otherwise pass over its check silently.
        EXPECT_EQ(names, (std::vector<std::string>{"d", "i32", "str", "st", "ce", "c"}))
            << matGetErrorMessage();
        matClose(f);
    }
}

} // namespace

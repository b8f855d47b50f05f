// The Octave build of the MAT-file stand-in, linked into a MEX file and
// called from octave-cli.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "korvant_test_paths.h"
#include "mat_fixtures.h"

namespace {

using namespace korvant::mattest;

// The checks run inside Octave, so this test judges only the exit status and prints the script's
// output when that is not zero.
TEST(MatOctaveMex, WritesAndReadsEveryClassThroughOctaveArrays) {
    TempDir dir;
    std::string out;
    if (run("command -v octave-cli", out, dir) != 0)
        GTEST_FAIL() << "octave-cli is not installed (scripts/install-deps installs it); the MEX "
                        "build cannot be tested";
    // The class is asserted apart from the value because isequal ignores numeric class:
    // isequal(int8(1), 1) is true. The files cross in both directions, with Octave's load reading
    // what the MEX file wrote and the MEX file reading what Octave's save wrote.
    const std::string script = R"(
x.d = [1 2; 3 4]; x.dc = [1+2i, 3]; x.s = single([2.5 -1]); x.i8 = int8(-8); x.u16 = uint16(65535);
x.i64 = int64(-9000000000000); x.str = 'hello'; x.chm = ['abc'; 'def']; x.lg = [true false true];
x.e = []; x.st = struct('a', {1, 'q'}, 'b', {int32(5), {}}); x.ce = {1, 'two'; {3}, []};
x.nested.inner.v = uint8([1 2 3]);
matfile_mex('write', 'f.mat', x);
y = matfile_mex('read', 'f.mat');
names = fieldnames(x);
assert(isequal(fieldnames(y), names));
for k = 1:numel(names)
  n = names{k};
  assert(strcmp(class(y.(n)), class(x.(n))), ['class of ' n]);
  assert(isequal(y.(n), x.(n)), ['value of ' n]);
end
z = load('f.mat');
assert(isequal(z, x));
save('-v7', 'octave.mat', '-struct', 'x');
assert(isequal(matfile_mex('read', 'octave.mat'), x));
h = matfile_mex('headers', 'f.mat');
assert(isequal({h.name}', names));
for k = 1:numel(names)
  assert(strcmp(h(k).class, class(x.(names{k}))), ['header class of ' names{k}]);
  assert(isequal(h(k).size, size(x.(names{k}))), ['header size of ' names{k}]);
end
assert(matfile_mex('names'));
try
  matfile_mex('read', 'missing.mat');
  error('no error for a missing file');
catch err
  assert(~isempty(strfind(err.message, 'missing.mat')), err.message);
end
)";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before Octave starts.
    std::ofstream(dir.file("check_script.m")) << script;
    // KORVANT_MEX_ENV preloads the sanitizer runtime when the MEX file was
    // built with sanitizers: octave-cli itself is not.
    const std::string command =
        "cd '" + dir.path() +
        "' && " KORVANT_MEX_ENV
        " octave-cli --norc --no-history --quiet --no-window-system --eval \"addpath('" +
        std::string(KORVANT_MEX_DIR) +
        "'); try; check_script; catch err; disp(err.message); exit(1); end\"";
    EXPECT_EQ(runOctaveCommand(command, out, dir), 0) << command << "\n" << out;
}

} // namespace

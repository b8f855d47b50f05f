/*
 * Checks how captured samples reach a MAT-file on disk, and the file rules around it. A helper
 * writes a bare file head, stream_append adds sample blocks to it, and the matrices are read back
 * through the MAT library to compare names, sizes and values. The StreamState and header must be
 * carried from one append to the next, because they link the blocks of one run. The remaining
 * tests cover file naming and the question asked before a large read.
 */
#include "capture/capture_files.h"
#include "capture/capture_stream.h"
#include "matlab/mat.h"
#include "win32/messagebox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A level-5 MAT file with nothing but its 128-byte head.
std::string empty_mat(const std::string& name) {
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("sarnic_stream_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "run.mat").string();
    char head[128] = {};
    // Only the 116 text bytes are blanked; the eight bytes after them stay zero, and the last four
    // hold the version and the byte-order mark of a little-endian file.
    std::memset(head, ' ', 116);
    std::memcpy(head, "MATLAB 5.0 MAT-file", 19);
    head[124] = 0x00;
    head[125] = 0x01;
    head[126] = 'I';
    head[127] = 'M';
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(head, 1, 128, f);
    std::fclose(f);
    return path;
}

// Gives each element a value that tells its place: sample 32767, row 3 holds 327673. This stays
// unique only while rows is at most 10.
std::vector<double> columns(int rows, int n, int from) {
    std::vector<double> d(static_cast<std::size_t>(rows) * n);
    for (int s = 0; s < n; ++s)
        for (int r = 0; r < rows; ++r)
            d[static_cast<std::size_t>(s) * rows + r] = (from + s) * 10.0 + r;
    return d;
}

TEST(CaptureStream, ChunksStayReadableWithTheirOwnNames) {
    const std::string file = empty_mat("chunks");
    StreamState st;
    std::int32_t header[14];
    stream_header_init(header, 8);
    // Eight rows without time stamps: 64 bytes a sample, 32768 to a chunk.
    const auto a = columns(8, 30000, 0);
    ASSERT_EQ(stream_append(file, st, header, 8, a.data(), 30000, true), 0);
    EXPECT_EQ(st.chunk, 0);
    // The first 2768 of these samples still fit into the open chunk (30000 + 2768 = 32768); the
    // other 2232 start the next one, which raises st.chunk to 1.
    const auto b = columns(8, 5000, 30000);
    ASSERT_EQ(stream_append(file, st, header, 8, b.data(), 5000, false), 0);
    EXPECT_EQ(st.chunk, 1);

    MATFile* mf = matOpen(file.c_str(), "r");
    ASSERT_NE(mf, nullptr) << matGetErrorMessage();
    mxArray* first = matGetNextArray(mf);
    ASSERT_NE(first, nullptr) << matGetErrorMessage();
    EXPECT_STREQ(mxGetName(first), "rt_data");
    EXPECT_EQ(mxGetM(first), 8u);
    EXPECT_EQ(mxGetN(first), 32768u);
    // This sample came with the second append, so it shows that the open matrix was extended in
    // place.
    EXPECT_EQ(mxGetPr(first)[32767 * 8 + 3], 32767 * 10.0 + 3);
    mxArray* second = matGetNextArray(mf);
    ASSERT_NE(second, nullptr) << matGetErrorMessage();
    EXPECT_STREQ(mxGetName(second), "rt_data_1");
    EXPECT_EQ(mxGetN(second), 35000u - 32768u);
    EXPECT_EQ(mxGetPr(second)[0], 32768 * 10.0);
    mxDestroyArray(first);
    mxDestroyArray(second);
    matClose(mf);
    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
}

TEST(CaptureStream, MissingFileIsReportedNotCreated) {
    StreamState st;
    std::int32_t header[14];
    stream_header_init(header, 1);
    const double v = 1;
    EXPECT_EQ(stream_append("/nonexistent/dir/x.mat", st, header, 1, &v, 1, true), 203);
}

// An extension counts only after the last slash or backslash, and a leading dot does not start
// one. A .mat ending in any case becomes lower case, a missing one is added, and any other is
// refused.
TEST(CaptureFiles, NameRule) {
    struct Case {
        const char* given;
        bool ok;
        const char* out;
    } cases[] = {{"run1", true, "run1.mat"},       {"run1.MAT", true, "run1.mat"},
                 {"a.b.mat", true, "a.b.mat"},     {"run1.txt", false, ""},
                 {".hidden", true, ".hidden.mat"}, {"dir.x/run", true, "dir.x/run.mat"},
                 {"dir.x\\run.txt", false, ""},    {"dir/.x", true, "dir/.x.mat"}};
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(capture_file_name(c.given, out), c.ok) << c.given;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.given;
        }
    }
}

// Stands in for the message box: it records what was asked and returns a preset answer, No unless
// a test changes it.
struct Answer : korvant::MessageSink {
    int answer = IDNO;
    int asked = 0;
    int beeps = 0;
    std::string text;
    UINT type = 0;
    int ShowMessageBox(const korvant::MessageBoxRequest& r) override {
        ++asked;
        text = r.text;
        type = r.type;
        return answer;
    }
    void Beep(UINT) override { ++beeps; }
};

TEST(CaptureFiles, LargeWholeFileReadsAsk) {
    Answer sink;
    korvant::ScopedMessageSink scope(sink);
    EXPECT_TRUE(loadfile_confirm_size("small.mat", 10, 1000));
    EXPECT_EQ(sink.asked, 0);
    // Two million values at eight bytes each make 16 MB, over the limit of 10; the small case has
    // 10000 values and passes without a question.
    EXPECT_FALSE(loadfile_confirm_size("big.mat", 10, 200000));
    EXPECT_EQ(sink.asked, 1);
    EXPECT_EQ(sink.beeps, 1);
    EXPECT_EQ(sink.text,
              "The size of the 'big.mat' file  exceeds 10MB.\n Do you want to continue ?");
    EXPECT_EQ(sink.type, MB_YESNO | MB_DEFBUTTON2);
    sink.answer = IDYES;
    EXPECT_TRUE(loadfile_confirm_size("big.mat", 10, 200000));
}

} // namespace

/*
 * Runs a file-backed simulation data point against small generated MDF files and checks the
 * frames, buffer positions and errors it gives back. The fixture supplies a fresh temporary folder
 * and point per test, and the frames carry their own number as x translation, so a returned frame
 * can be recognised by value. A typical test sets the channel properties first, then either opens
 * the connection and pulls frames one by one or streams the file into the buffer. GetLastError
 * hands an error over once, so where it is called in a test matters.
 */
#include "ZuCKesrana.h"

#include "ZuCDlgProgress.h"

#include "ZuCSimulationDataPointHelper.h"
#include "ZuCSimulationDataTracker.h"
#include "mdf_fixture.h"

namespace {

// A file of n frames of one body whose translation x is the frame number
// (1-based) and whose time stamp is a tenth of it.
std::string FileOf(int n, int cframes = 0) {
    // The declared CFRAMES is independent of n, so a file can hold more frames than its header
    // announces: FileOf(8, 5) writes eight frames under CFRAMES = 5.
    std::string text =
        "Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 1\nCFRAMES = " + std::to_string(cframes) +
        "\nENDHEADER\n";
    // For f = 3 this writes "Time: 0.300000 s" and a pose with translation 3, 4, 5 and rotation
    // elements 0 to 8.
    for (int f = 1; f <= n; ++f)
        text += "Time: " + std::to_string(f / 10.0) + " s\n" + PoseLines(f, 0);
    return text;
}

// Returns -1 for a missing or empty frame, which cannot be mistaken for a real one because FileOf
// counts from 1.
float FrameNumber(const ZuCSimulationDataFrame* frame) {
    if (!frame || frame->IsEmpty())
        return -1;
    float m[4][4];
    frame->GetSimulationData(0)->GetMatrix4x4(m);
    // The matrix keeps the translation in its last column, so x is in row 0, column 3.
    return m[0][3];
}

struct PointFixture : ::testing::Test {
    TempFolder folder;
    ZuCKesrana point{nullptr, CString(_T("MDF"))};
};

// Thirteen calls on ten frames: calls 1 to 10 read the file, call 11 meets its end and gives frame
// 10 again, and calls 12 and 13 replay the buffer from frame 1. Reaching the end is not reported
// as an error.
TEST_F(PointFixture, PlaysTheFileThenWrapsThroughTheBuffer) {
    const std::string path = folder.Write("ten.mdf", FileOf(10));
    ASSERT_TRUE(point.SetChannelProperties(CString(_T("MDF")), CString(path.c_str()), 1));
    ASSERT_TRUE(point.OpenConnection());
    std::vector<float> seen;
    for (int i = 0; i < 13; ++i) {
        unsigned long index = 0;
        seen.push_back(FrameNumber(point.GetSimulationData(index)));
    }
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 1, 2}));
    EXPECT_TRUE(point.IsBufferPlayback());
    EXPECT_EQ(point.GetLastError(), nullptr);
}

TEST_F(PointFixture, InitialStreamModeStreamsOnceForAnUnchangedFile) {
    const std::string path = folder.Write("s.mdf", FileOf(6));
    // The mode has to be set before the channel properties, because setting those is what triggers
    // the streaming here: the buffer already holds six frames before the connection is opened.
    point.SetInitialStreamMode(1);
    ASSERT_TRUE(point.SetChannelProperties(CString(_T("MDF")), CString(path.c_str()), 1));
    unsigned long n = 0;
    point.GetBufferedFrames(n);
    EXPECT_EQ(n, 6u);
    unsigned long index = 0;
    point.GetRecent(index);
    // Moves the position off its place after streaming, so that a second streaming on opening
    // would show up as a changed index.
    point.SetRecent(3);
    ASSERT_TRUE(point.OpenConnection());
    point.GetRecent(index);
    EXPECT_EQ(index, 3u) << "an unchanged file keeps the buffer and its position";
    // Indexes count from 0 and frame numbers from 1, so index 3 holds frame 4.
    EXPECT_EQ(FrameNumber(point.GetSimulationData(index)), 4.0f);
}

TEST_F(PointFixture, StreamingStopsAtCframesWithWarning) {
    const std::string path = folder.Write("c.mdf", FileOf(8, 5));
    point.SetChannelProperties(CString(_T("MDF")), CString(path.c_str()), 1);
    ASSERT_TRUE(point.StreamToBuffer());
    unsigned long n = 0;
    point.GetBufferedFrames(n);
    EXPECT_EQ(n, 5u);
    // Reaching the limit is a warning and not a failure: StreamToBuffer still returns true and the
    // five frames stay usable.
    ZuTErrorDefEx* warning = point.GetLastError();
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->dwErrorNumber, 357u);
    EXPECT_EQ(std::string(warning->strText1.GetString()), "5");
    EXPECT_EQ(std::string(warning->strText2.GetString()), "1");
    EXPECT_EQ(point.GetLastError(), nullptr) << "an error is handed over once";

    // The boundary case: a file with exactly as many frames as its header declares gives no
    // warning.
    const std::string exact = folder.Write("x.mdf", FileOf(5, 5));
    point.SetChannelProperties(CString(_T("MDF")), CString(exact.c_str()), 1);
    ASSERT_TRUE(point.StreamToBuffer());
    EXPECT_EQ(point.GetLastError(), nullptr);
}

// With room for three frames the buffer goes from 1, 2, 3 to 2, 3, 4 and then to 3, 4, 5. The
// newest frame therefore sits at index 2 and the oldest at index 0.
TEST_F(PointFixture, FullBufferReusesFramesAndKeepsTheRecentOneAtTheEnd) {
    const std::string path = folder.Write("r.mdf", FileOf(5));
    point.SetChannelProperties(CString(_T("MDF")), CString(path.c_str()), 1);
    ASSERT_TRUE(point.OpenConnection());
    point.SetFrameBufferSize(3);
    std::vector<float> seen;
    bool warned = false;
    for (int i = 0; i < 5; ++i) {
        unsigned long index = 0;
        seen.push_back(FrameNumber(point.GetSimulationData(index)));
        // The warning belongs to the third read (i = 2), which fills the buffer. Polling after
        // each read also proves that the reads of frames 4 and 5 do not raise it again, since the
        // check on i would then fail.
        if (ZuTErrorDefEx* e = point.GetLastError()) {
            EXPECT_EQ(e->dwErrorNumber, 358u);
            EXPECT_EQ(i, 2);
            warned = true;
        }
    }
    EXPECT_TRUE(warned);
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 5}));
    unsigned long index = 0;
    EXPECT_EQ(FrameNumber(point.GetSimulationData(index)), 5.0f)
        << "the end of the file leaves the recent frame whole";
    EXPECT_EQ(index, 2u);
    // After the repeated last frame, playback wraps to index 0, where the oldest surviving frame
    // is number 3; frames 1 and 2 have been overwritten.
    EXPECT_EQ(FrameNumber(point.GetSimulationData(index)), 3.0f);
}

TEST_F(PointFixture, RecordsTrackerFramesIntoANewFile) {
    const std::string path = folder.File("out.mdf");
    ASSERT_TRUE(point.SetChannelProperties(CString(_T("MDF")), CString(path.c_str()),
                                           (2L << 16) + ZuPOINT_MODE_SINK));
    ASSERT_TRUE(point.OpenConnection());
    ZuCSimulationDataTracker tracker;
    EXPECT_TRUE(point.SetSimulationData(tracker)) << "an empty tracker writes nothing";
    ZuCSimulationDataFrame frame;
    frame.SetTimestamp(0.5);
    frame.AddTail(new ZuCSimulationData);
    tracker.AddTail(&frame);
    EXPECT_TRUE(point.SetSimulationData(tracker));
    tracker.AddTail(static_cast<ZuCSimulationDataFrame*>(nullptr));
    EXPECT_FALSE(point.SetSimulationData(tracker)) << "a missing frame is a failure";
    // The tracker was given the address of a local frame that is destroyed before the tracker, so
    // it is emptied first.
    tracker.RemoveAll();
    point.CloseConnection();
    // Searching backwards from position 0 can match only at the start, so this compares the
    // header's beginning and ignores the frame text after it. The connection is closed first so
    // that the file is complete when read.
    EXPECT_EQ(ReadAll(path).rfind("Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 1\nCFRAMES = 2\n", 0),
              0u);
}

TEST_F(PointFixture, AnswersItsFixedQueries) {
    EXPECT_EQ(point.GetTypes(nullptr), 1);
    CStringList types;
    // The stale entry shows that GetTypes replaces the list's contents and does not append to
    // them.
    types.AddTail(CString(_T("old")));
    EXPECT_EQ(point.GetTypes(&types), 1);
    ASSERT_EQ(types.GetCount(), 1);
    EXPECT_EQ(std::string(types.GetHead().GetString()), "MDF");
    EXPECT_TRUE(point.CanBeSource());
    EXPECT_TRUE(point.CanBeSink());
    EXPECT_FALSE(point.IsStreamSource());
    EXPECT_EQ(std::string(point.GetName().GetString()), "File");
    EXPECT_FALSE(point.SetChannelProperties(CString(_T("CSV")), CString(_T("a.mdf")), 1));
    // An unsupported type leaves the point without a type; opening then fails and reading gives
    // null.
    ZuCKesrana wrongType(nullptr, CString(_T("CSV")));
    EXPECT_TRUE(wrongType.GetType().IsEmpty());
    EXPECT_FALSE(wrongType.OpenConnection());
    unsigned long index = 0;
    EXPECT_EQ(wrongType.GetSimulationData(index), nullptr);
}

} // namespace

TEST_F(PointFixture, StreamingShowsItsProgressWindowEveryThirdFrame) {
    // The recorder must exist before streaming starts in order to see the window open.
    korvant::dialogs::ProgressRecorder recorder;
    const std::string path = folder.Write("p.mdf", FileOf(10, 10));
    point.SetChannelProperties(CString(_T("MDF")), CString(path.c_str()), 1);
    ASSERT_TRUE(point.StreamToBuffer());
    const auto windows = recorder.Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].caption, "Loading Simulation Data...");
    // Ten frames with an update at every third give 10 / 3 = 3 steps, at frames 3, 6 and 9; frame
    // 10 adds no text.
    EXPECT_EQ(windows[0].range, 3);
    EXPECT_EQ(windows[0].steps, 3);
    EXPECT_EQ(windows[0].texts,
              (std::vector<std::string>{"Frame #", "Frame #3", "Frame #6", "Frame #9"}));
    EXPECT_FALSE(windows[0].open);
}

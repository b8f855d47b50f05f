/*
 * Pins down how the file channel reads and writes motion data files, using real files in a
 * temporary folder. A test typically gives the channel a point to report to, then a path and mode,
 * and opens it last. Errors land in the point's pending member, where their number and texts are
 * checked. That member keeps the last error, so it is set to null before reads whose outcome must
 * be told apart from an earlier one. The tests cover recording and reading back, header and frame
 * syntax, failures on opening, and change detection.
 */
#include "ZuCChannelMDF.h"

#include "mdf_fixture.h"
#include "plaindatapoint.h"

#include <clocale>
#include <sys/stat.h>
#include <utime.h>

namespace {

using RecordingPoint = kesrana::PlainDataPoint;

struct ChannelFixture : ::testing::Test {
    ChannelFixture() { channel.SetSimulationDataPoint(&point); }

    // Opens the file as a source; the open's result.
    BOOL OpenSource(const std::string& path) {
        channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
        return channel.Open();
    }
    void ExpectError(unsigned number, const std::string& text2 = "*") {
        ASSERT_NE(point.pending, nullptr) << "no error reported";
        EXPECT_EQ(point.pending->dwErrorNumber, number);
        if (text2 != "*") {
            EXPECT_EQ(std::string(point.pending->strText2.GetString()), text2);
        }
        EXPECT_EQ(ZuGetErrorDefClass(*point.pending), ZuERR_CLASS_ERROR);
        EXPECT_EQ(ZuGetErrorDefFlag(*point.pending), 1u);
    }

    // Members are destroyed in reverse order: the channel goes first, while the point it reports
    // to still exists, and the folder with the files goes last.
    TempFolder folder;
    RecordingPoint point;
    ZuCChannelMDF channel;
};

// Gives the entries different values, so swapped rows or columns show up: with seed 1.5, m[0][0]
// is 1.5 * 1 / 7 - 3 = -2.786 and m[2][3] is 1.5 * 12 / 7 - 3 = -0.429. Seed 0 makes every entry
// -3. The new pose belongs to the caller, who hands it to a frame or a unique_ptr.
ZuCSimulationData* PoseWith(float seed) {
    auto* pose = new ZuCSimulationData;
    float m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = seed * (r * 4 + c + 1) / 7.0f - 3.0f;
    pose->SetMatrix4x4(m);
    return pose;
}

TEST_F(ChannelFixture, WrittenFramesReadBackWithTheirPosesAndTimes) {
    const std::string path = folder.File("rec.mdf");
    // The mode sits in the low word; the 3 in the high word does not keep the channel from opening
    // as a sink. A low word of 0 is refused, as OpenChecksExtensionModeAndFile shows with 0x10000.
    ASSERT_TRUE(channel.SetProperties(CString(path.c_str()), (3L << 16) + ZuPOINT_MODE_SINK));
    ASSERT_TRUE(channel.Open());
    for (int f = 0; f < 3; ++f) {
        ZuCSimulationDataFrame frame;
        // The extra 1e-7 vanishes in the six decimals written, so frame 0 has to read "Time:
        // 0.000000 s", and the times read back are compared within 1e-6.
        frame.SetTimestamp(0.01 * f + 1e-7);
        frame.AddTail(PoseWith(1.5f + f));
        frame.AddTail(PoseWith(-2.25f * f));
        ASSERT_TRUE(channel.WriteFrame(&frame));
    }
    channel.Close();
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.rfind("Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 2\nCFRAMES = 3\nENDHEADER\n"
                         "Time: 0.000000 s\n",
                         0),
              0u);
    // 17 is the length of the first time line with its newline; the difference is the length of
    // the first pose line without its newline.
    EXPECT_EQ(text.find('\n', text.find("Time: 0.000000 s\n") + 17) -
                  (text.find("Time: 0.000000 s\n") + 17),
              91u);

    ZuCChannelMDF reader;
    reader.SetSimulationDataPoint(&point);
    reader.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.GetFrameCount(), 3);
    for (int f = 0; f < 3; ++f) {
        ZuCSimulationDataFrame frame;
        ASSERT_TRUE(reader.ReadFrame(&frame));
        EXPECT_NEAR(frame.GetTimestamp(), 0.01 * f, 1e-6);
        ASSERT_EQ(frame.GetCount(), 2);
        const float seeds[2] = {1.5f + f, -2.25f * f};
        for (int b = 0; b < 2; ++b) {
            std::unique_ptr<ZuCSimulationData> want(PoseWith(seeds[b]));
            float w[4][4], g[4][4];
            want->GetMatrix4x4(w);
            frame.GetSimulationData(b)->GetMatrix4x4(g);
            // Only three rows are stored in the file, so the last row comes back as 0 0 0 1
            // whatever PoseWith put there.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(g[r][c], w[r][c], std::abs(w[r][c]) * 1e-6 + 1e-7);
            EXPECT_EQ(g[3][0], 0.0f);
            EXPECT_EQ(g[3][1], 0.0f);
            EXPECT_EQ(g[3][2], 0.0f);
            EXPECT_EQ(g[3][3], 1.0f);
        }
    }
    ZuCSimulationDataFrame end;
    point.pending = nullptr;
    EXPECT_FALSE(reader.ReadFrame(&end));
    EXPECT_EQ(point.pending, nullptr) << "the end of the data is no error";
}

// Runs each header through GetBodies first and Open after it. The first line and BEGINHEADER must
// match in case, while nparts, cframes and endheader may be lower case. CFRAMES directly after
// NPARTS gives 7 frames in the first case, but the third case, with a blank line between them,
// expects 0. A refused header reports the path and the keyword it failed on.
TEST_F(ChannelFixture, HeaderVariants) {
    struct Case {
        const char* text;
        bool ok;
        unsigned error;
        const char* keyword;
        long bodies;
        long frames;
    } cases[] = {
        {"Vistrel 1.0 2002\nBEGINHEADER\nnparts = 2\ncframes = 7\nendheader\n", true, 0, "", 2, 7},
        {"Brantomere 1.0 1996\r\nBEGINHEADER\r\nNPARTS = 1\r\nENDHEADER\r\n", true, 0, "", 1, 0},
        {"! note\n\nVistrel 1.0 2002\nc x\nBEGINHEADER\nNPARTS=4\n\nCFRAMES = 9\nENDHEADER\n", true,
         0, "", 4, 0},
        {"vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 2\nENDHEADER\n", false, 356, "Vistrel 1.0 2002",
         0, 0},
        {"Vistrel 1.0 2002\nbeginheader\nNPARTS = 2\nENDHEADER\n", false, 356, "BEGINHEADER", 0, 0},
        {"Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = two\nENDHEADER\n", false, 356, "NPARTS", 0, 0},
        {"Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = -1\nENDHEADER\n", false, 356, "NPARTS", 0, 0},
        {"Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 3000001\nENDHEADER\n", false, 356, "NPARTS", 0,
         0},
        // A body count makes a header good; without ENDHEADER no frame follows.
        {"Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 2\n", true, 0, "", 2, 0},
        {"Vistrel 1.0 2002\nBEGINHEADER\nCFRAMES = 2\n", false, 356, "ENDHEADER", 0, 0},
        {"", false, 356, "Vistrel 1.0 2002", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZuCChannelMDF reader;
        RecordingPoint sink;
        reader.SetSimulationDataPoint(&sink);
        const std::string path = folder.Write("h.mdf", c.text);
        reader.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
        CString names;
        EXPECT_EQ(reader.GetBodies(&names) != 0, c.ok && c.bodies > 0);
        if (c.ok) {
            EXPECT_EQ(sink.pending, nullptr);
            EXPECT_EQ(static_cast<long>(reader.GetNumberOfBodies()), c.bodies);
            ASSERT_TRUE(reader.Open());
            EXPECT_EQ(reader.GetFrameCount(), c.frames);
            ZuCSimulationDataFrame none;
            // No frame data follows these headers, so the read ends without a frame and without an
            // error, even where CFRAMES promises 7.
            EXPECT_FALSE(reader.ReadFrame(&none));
            EXPECT_EQ(sink.pending, nullptr);
            reader.Close();
            continue;
        }
        EXPECT_TRUE(names.IsEmpty());
        ASSERT_NE(sink.pending, nullptr);
        EXPECT_EQ(sink.pending->dwErrorNumber, c.error);
        EXPECT_EQ(std::string(sink.pending->strText2.GetString()), c.keyword);
        EXPECT_EQ(std::string(sink.pending->strText1.GetString()), path);
        EXPECT_FALSE(reader.Open());
    }
}

TEST_F(ChannelFixture, BodyNamesAreNumberedPositions) {
    const std::string path =
        folder.Write("n.mdf", "Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 3\nENDHEADER\n");
    channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
    CString names;
    ASSERT_TRUE(channel.GetBodies(&names));
    EXPECT_EQ(std::string(names.GetString()), "Body_0|Body_1|Body_2");
}

// A pose is twelve numbers, here on one, two or four lines, and the time line is optional, with
// time 0 when absent. Its form counts: "Time: 1.5 s" gives 1.5, while "Time 1.5" without colon and
// unit gives 0. In "Sim Frame: 4 7.5; x y" the second number is the time.
TEST_F(ChannelFixture, FrameLinesInAnyGroupingAndTimeLineForms) {
    struct Case {
        const char* frame;
        double time;
    } cases[] = {
        {"Time: 1.5 s\n1 2 3 4 5 6 7 8 9 10 11 12\n", 1.5},
        {"Time 1.5\n1 2 3\n4 5 6\n7 8 9\n10 11 12\n", 0.0},
        {"TIME: 2.0 s\n1 2 3 4 5 6\n7 8 9 10 11 12\n", 2.0},
        {"1 2 3 4 5 6\n7 8 9 10 11 12\n", 0.0},
        {"0.25\n1 2 3 4 5 6\n! comment\n\n7 8 9 10 11 12\n", 0.25},
        {"t 3.5\n1 2 3 4 5 6\n7 8 9 10 11 12\n", 3.5},
        {"Sim Frame: 4 7.5; x y\n1 2 3 4 5 6\n7 8 9 10 11 12\n", 7.5},
        // Tokens run between spaces; other blanks around a number and a
        // leading plus are allowed.
        {"\t+0.5 \n  +1  2\t 3 4 5 6 \t\r\n7 8 9 10 11 +12e0\n", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        ZuCChannelMDF reader;
        reader.SetSimulationDataPoint(&point);
        const std::string path = folder.Write(
            "f.mdf",
            std::string("Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 1\nENDHEADER\n") + c.frame);
        reader.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
        ASSERT_TRUE(reader.Open());
        ZuCSimulationDataFrame frame;
        frame.AddTail(new ZuCSimulationData);
        frame.AddTail(new ZuCSimulationData);
        ASSERT_TRUE(reader.ReadFrame(&frame));
        EXPECT_DOUBLE_EQ(frame.GetTimestamp(), c.time);
        ASSERT_EQ(frame.GetCount(), 1) << "poses of an earlier use are dropped";
        float m[4][4];
        frame.GetSimulationData(0)->GetMatrix4x4(m);
        // Numbers 1 to 3 of a pose fill the last column, the position; 4 to 12 fill the 3x3 part
        // row by row, so 9 lands in m[1][2].
        EXPECT_EQ(m[0][3], 1.0f);
        EXPECT_EQ(m[2][3], 3.0f);
        EXPECT_EQ(m[0][0], 4.0f);
        EXPECT_EQ(m[1][2], 9.0f);
        EXPECT_EQ(m[2][2], 12.0f);
    }
}

TEST_F(ChannelFixture, BadDataLinesAreSyntaxErrorsNamingTheLine) {
    struct Case {
        const char* frame;
        int line; // of the file: the header takes lines 1 to 4
    } cases[] = {
        {"1 2 3 4 5 6 7 8 9 10 11 12 13\n", 5},
        {"1 2 3 4 5 6\n7 8 x 10 11 12\n", 6},
        {"1 2 3 4,5 6 7\n", 5},
        // A blank inside a token, and tokens that only start as numbers.
        {"1 2 3 4 5 6\n7 8 9\t10 11 12\n", 6},
        {"1 2 3 4 5 6\n7 8 9 1e 11 12\n", 6},
        {"1 2 3 4 5 6\n7 8 9 - 11 12\n", 6},
        {"1 2 3 4 5 6\n7 8 9 10 11 12x\n", 6},
        {"1 2 3 4 5 6\n7 8 9 10 11 ++12\n", 6},
        // What a float cannot hold would reach the scene as infinity or NaN.
        {"Time: 0.1 s\n! c\n\n1 2 3 nan 5 6\n7 8 9 10 11 12\n", 8},
        {"1 2 3 4 5 6\n7 8 9 10 11 inf\n", 6},
        {"1 2 3 4 5 6\n7 8 -INFINITY 10 11 12\n", 6},
        {"1 2 3e39 4 5 6\n7 8 9 10 11 12\n", 5},
        {"1 2 3 4 5 6\n7 8 9 10 11 -1e400\n", 6},
        // A lone "nan" is no time line either.
        {"nan\n1 2 3 4 5 6\n7 8 9 10 11 12\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const std::string path = folder.Write(
            "s.mdf",
            std::string("Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 1\nENDHEADER\n") + c.frame);
        ZuCChannelMDF reader;
        reader.SetSimulationDataPoint(&point);
        reader.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
        ASSERT_TRUE(reader.Open());
        ZuCSimulationDataFrame frame;
        // The cases share one point, so an error of the case before would pass for a new one.
        point.pending = nullptr;
        EXPECT_FALSE(reader.ReadFrame(&frame));
        EXPECT_TRUE(frame.IsEmpty());
        ExpectError(353);
        EXPECT_EQ(std::string(point.pending->strText1.GetString()),
                  path + ", line " + std::to_string(c.line));
    }
}

// The end of the file inside a frame drops that frame with a report; the
// frames before it read as they stand, also after a new open.
TEST_F(ChannelFixture, ATruncatedLastFrameIsReported) {
    const std::string frame = "Time: 0.1 s\n1 2 3 4 5 6\n7 8 9 10 11 12\n";
    struct Case {
        const char* tail;
        int line;
    } cases[] = {{"Time: 0.2 s\n1 2 3 4 5 6\n", 11},
                 {"Time: 0.2 s\n1 2 3 4 5 6\n7 8 9 10 11 12\n1 2", 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string path = folder.Write(
            "t.mdf", std::string("Vistrel 1.0 2002\nBEGINHEADER\nNPARTS = 2\nENDHEADER\n") + frame +
                         "1 0 0 1 0 0\n0 1 0 0 0 1\n" + c.tail);
        for (int pass = 0; pass < 2; ++pass) {
            ZuCChannelMDF reader;
            reader.SetSimulationDataPoint(&point);
            reader.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
            ASSERT_TRUE(reader.Open());
            ZuCSimulationDataFrame first, cut;
            point.pending = nullptr;
            ASSERT_TRUE(reader.ReadFrame(&first));
            EXPECT_EQ(first.GetCount(), 2);
            EXPECT_EQ(point.pending, nullptr);
            EXPECT_FALSE(reader.ReadFrame(&cut));
            EXPECT_TRUE(cut.IsEmpty());
            ExpectError(353);
            EXPECT_EQ(std::string(point.pending->strText1.GetString()),
                      path + ", line " + std::to_string(c.line) +
                          " (the file ends inside a frame)");
        }
    }
}

// The extension is checked without regard to case and before the file is looked for: x.txt does
// not exist, yet gives 354, not 350. The error carries the extension without its dot, empty for
// both "x." and "x".
TEST_F(ChannelFixture, OpenChecksExtensionModeAndFile) {
    folder.Write("ok.Mdf", kHeader2);
    struct Case {
        std::string name;
        long mode;
        unsigned error;
        const char* text2;
    } cases[] = {
        {"ok.Mdf", ZuPOINT_MODE_SOURCE, 0, ""},
        {"x.txt", ZuPOINT_MODE_SOURCE, 354, "txt"},
        {"x.", ZuPOINT_MODE_SOURCE, 354, ""},
        {"x", ZuPOINT_MODE_SOURCE, 354, ""},
        {"ok.Mdf", 5, 301, ""},
        {"missing.mdf", ZuPOINT_MODE_SOURCE, 350, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZuCChannelMDF reader;
        RecordingPoint sink;
        reader.SetSimulationDataPoint(&sink);
        reader.SetProperties(CString(folder.File(c.name).c_str()), c.mode);
        EXPECT_EQ(reader.Open() != 0, c.error == 0);
        if (c.error == 0) {
            EXPECT_FALSE(reader.Open()) << "an open channel does not open again";
            continue;
        }
        ASSERT_NE(sink.pending, nullptr);
        EXPECT_EQ(sink.pending->dwErrorNumber, c.error);
        EXPECT_EQ(std::string(sink.pending->strText2.GetString()), c.text2);
    }
    ZuCChannelMDF none;
    none.SetSimulationDataPoint(&point);
    none.SetProperties(CString(folder.File("ok.Mdf").c_str()), 0x10000);
    EXPECT_FALSE(none.Open());
    ExpectError(301);
}

TEST_F(ChannelFixture, WriteProtectedRecordingIsReportedWithItsPath) {
    // The old text must survive, so the channel may not empty the file before it knows it can
    // write. The mode bits bind only a process without root's rights.
    const std::string path = folder.Write("locked.mdf", "old");
    ::chmod(path.c_str(), 0444);
    channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SINK);
    EXPECT_FALSE(channel.Open());
    ExpectError(351);
    EXPECT_EQ(std::string(point.pending->strText1.GetString()), path);
    EXPECT_EQ(ReadAll(path), "old");
}

TEST_F(ChannelFixture, WriterKeepsBodiesAligned) {
    const std::string path = folder.File("w.mdf");
    channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SINK);
    ASSERT_TRUE(channel.Open());
    ZuCSimulationDataFrame first;
    // The first frame fixes the body count at 2; the null pose counts as a body and keeps the
    // second one in its place. The one-pose frame is then refused with 302 and leaves the file as
    // it was.
    first.AddTail(static_cast<ZuCSimulationData*>(nullptr));
    first.AddTail(PoseWith(2.0f));
    ASSERT_TRUE(channel.WriteFrame(&first));
    ZuCSimulationDataFrame shorter;
    shorter.AddTail(PoseWith(1.0f));
    const std::string before = ReadAll(path);
    EXPECT_FALSE(channel.WriteFrame(&shorter));
    ExpectError(302);
    EXPECT_EQ(ReadAll(path), before) << "a misfit frame is not written";
    ZuCSimulationDataFrame empty;
    EXPECT_FALSE(channel.WriteFrame(&empty));
    channel.Close();

    ZuCChannelMDF reader;
    reader.SetSimulationDataPoint(&point);
    reader.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
    ASSERT_TRUE(reader.Open());
    ZuCSimulationDataFrame frame;
    ASSERT_TRUE(reader.ReadFrame(&frame));
    float m[4][4];
    frame.GetSimulationData(0)->GetMatrix4x4(m);
    EXPECT_EQ(m[0][0], 1.0f) << "a null entry is written as the identity";
    EXPECT_EQ(m[0][3], 0.0f);
}

TEST_F(ChannelFixture, EmptyFrameWritesTimeOnlyAndFails) {
    const std::string path = folder.File("e.mdf");
    channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SINK);
    ASSERT_TRUE(channel.Open());
    ZuCSimulationDataFrame empty;
    // An empty frame on an open recording gives 352, while a channel that was never opened refuses
    // with 302.
    EXPECT_FALSE(channel.WriteFrame(&empty));
    ExpectError(352);
    ZuCChannelMDF closed;
    closed.SetSimulationDataPoint(&point);
    EXPECT_FALSE(closed.WriteFrame(&empty));
    ExpectError(302);
}

TEST_F(ChannelFixture, SetPropertiesNoticesOnlyRealChanges) {
    const std::string path = folder.Write("p.mdf", kHeader2);
    EXPECT_TRUE(channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE));
    EXPECT_FALSE(channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE));
    EXPECT_FALSE(channel.SetProperties(CString(), ZuPOINT_MODE_SOURCE));
    // Moves the file's times to 1000 seconds after the epoch, so the change shows without waiting
    // for the clock.
    struct utimbuf times {
        1000, 1000
    };
    ::utime(path.c_str(), &times);
    EXPECT_TRUE(channel.HasFileChanged());
    // The first call took note of the new time, so the second sees no change.
    EXPECT_FALSE(channel.HasFileChanged());
    ::utime(path.c_str(), nullptr);
    // With null, utime sets the current time; path and mode are the same as before, so only the
    // file's time makes this TRUE.
    EXPECT_TRUE(channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE));
}

TEST_F(ChannelFixture, ProcessLocaleIsLeftAlone) {
    // Copied into a string because a later setlocale call may overwrite the buffer its result
    // points to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    {
        ZuCChannelMDF other;
        const std::string path = folder.Write("l.mdf", kHeader2);
        other.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
        other.GetBodies(nullptr);
        // Checked while the channel lives and again after its destruction, so a locale switched
        // now and restored later would be caught too.
        EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), before);
    }
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), before);
}

} // namespace

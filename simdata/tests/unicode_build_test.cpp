// Built against the Unicode library: the data model behaves the same.
#include "ZuCSimulationDataFrames.h"

#include <gtest/gtest.h>

// Checks in a build with wide characters that frame buffering, configuration texts, name lookup
// and error display work as expected. The first test drives the frame buffer directly, and the
// later ones go through TestDataPoint with a non-ASCII path. The last follows an error from the
// data point through the router to the recorded message box.
TEST(UnicodeOmberin, BuffersFramesOfPoses) {
    static_assert(std::is_same_v<TCHAR, wchar_t>);
    ZuCSimulationDataFrames buffer;
    buffer.SetFrameBufferSize(2);
    for (int k = 1; k <= 3; ++k) {
        unsigned long index = 0, count = 0;
        int isNew = 0;
        ZuCSimulationDataFrame* frame = buffer.GetNewFrameObject(index, isNew);
        if (isNew) {
            frame->AddTail(new ZuCSimulationData);
            buffer.Append(frame, count);
        }
        frame->SetTimestamp(k);
    }
    unsigned long index = 0;
    EXPECT_EQ(buffer.GetRecent(index)->GetTimestamp(), 3.0);
    // With room for two frames, the third time stamp displaces the oldest, so the newest frame
    // sits at index 1 rather than 2.
    EXPECT_EQ(index, 1u);
}

#include "ZuCFablorWrapper.h"
#include "fablor_fixture.h"
#include "test_datapoint.h"

TEST(UnicodeOmberin, ConfigurationTextKeepsWidePathsWhole) {
    TestDataPoint point(nullptr, L"Datei", true, true);
    ASSERT_TRUE(point.SetChannelProperties(L"TEST", L"C:\\Fahrten\\Lauf\u00fc.mdf", 1));
    // Argument 0 shortens the stream to its file name, while argument 1 below keeps the full path,
    // so the text can be split back into its parts.
    EXPECT_EQ(point.GetConfigurationInfoText(0), L"Datei : TEST : Lauf\u00fc.mdf");
    CString name, type, stream;
    ZuCSimulationDataPointHelper helper;
    ASSERT_EQ(helper.ExtractConfigurationInfoText(point.GetConfigurationInfoText(1), &name, &type,
                                                  &stream),
              1);
    EXPECT_EQ(stream, L"C:\\Fahrten\\Lauf\u00fc.mdf");

    // The tracker is given the address of this frame, so the frame is declared first and destroyed
    // last.
    ZuCSimulationDataFrame frame;
    ZuCSimulationDataTracker tracker;
    tracker.AddTail(&frame);
    tracker.SetSimulationDataPoints(L"Datei|Scene3D");
    // The lookup ignores case, and the first name belongs to the first frame; "Scene3D" has no
    // frame here.
    EXPECT_EQ(tracker.GetFrameOfSimulationDataPoint(L"DATEI"), &frame);
}

using fablortest::FablorTest;

TEST_F(FablorTest, UnicodeDataPointErrorReachesTheUser) {
    RegisterTexts();
    ZuCFablorWrapper router;
    ASSERT_TRUE(router.Create(ZuERR_MAINMOD_ORBANE, 4, 1, nullptr, L"SimulationDataPointManager"));
    TestDataPoint point(nullptr, L"File", true, true);
    // "TXT" is not the type the point accepts, so error 354 is raised and held until GetLastError
    // takes it.
    EXPECT_FALSE(point.SetChannelProperties(L"TXT", L"C:\\Fahrten\\Lauf\u00fc.txt", 1));
    ZuTErrorDefEx* error = point.GetLastError();
    ASSERT_NE(error, nullptr);
    ZuSetAndDisplayErrorDef(router, *error);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(
        sink.boxes[0].text,
        "FILE: The 'C:\\Fahrten\\Lauf\xc3\xbc.txt'  file has an invalid file extension 'TXT'.");
}

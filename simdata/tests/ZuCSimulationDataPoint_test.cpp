/*
 * Exercises the data point base class, mostly through a test point that serves timestamps from
 * memory and records what it receives. A point is first given type, stream and mode, then opened,
 * and only then read frame by frame; frames read this way stay in its buffer for later navigation.
 * A sink instead takes a tracker, which pairs borrowed frames with point names. Other tests cover
 * the reference held on the owner, assignment, the short and full configuration text, and the
 * packed error word.
 */
#include "fake_dispatch.h"
#include "test_datapoint.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a point that can only be a source and configures it with mode 1, leaving the connection
// closed. The check is an EXPECT because a fatal gtest assertion cannot be used in a function that
// returns a value.
std::unique_ptr<TestDataPoint> Source(std::vector<double> data, IDispatch* owner = nullptr) {
    auto point = std::make_unique<TestDataPoint>(owner, _T("Test"), true, false);
    point->m_data = std::move(data);
    EXPECT_TRUE(point->SetChannelProperties(_T("TEST"), _T("C:\\data\\run1.tst"), 1));
    return point;
}

// A point that can only be a sink, without owner, data or channel properties, for tests that need
// none of these.
class MinimalPoint : public TestDataPoint {
public:
    MinimalPoint() : TestDataPoint(nullptr, _T("Scene3D"), false, true) {}
};

TEST(DataPoint, DefaultsToTheSceneWithoutOwner) {
    // The base's own defaults, seen through a point that passes none.
    class Bare : public ZuCSimulationDataPoint {
    public:
        using ZuCSimulationDataPoint::ZuCSimulationDataPoint;
        // The overrides from here on return fixed, empty answers, so what the expectations below
        // see comes from the base class.
        void CloseConnection() override {}
        BOOL OpenConnection() override { return TRUE; }
        long GetVersion() override { return 0; }
        CString GetType() override { return {}; }
        CString GetStream() override { return {}; }
        long GetCommunicationMode() override { return 0; }
        BOOL SetChannelProperties(const CString&, const CString&, long) override { return 0; }
        BOOL CheckConsistency() override { return 0; }
        BOOL IsSource() override { return 0; }
        BOOL IsSink() override { return 0; }
        BOOL CanBeSource() override { return 0; }
        BOOL CanBeSink() override { return 0; }
        BOOL IsStreamSource() override { return 0; }
        BOOL IsBulkSource() override { return 0; }
        BOOL GetBodies(CString*) override { return 0; }
        long GetTypes(CStringList*) override { return 0; }
        BOOL StreamToBuffer() override { return 0; }
        BOOL SetSimulationData(ZuCSimulationDataTracker&) override { return 0; }
        ZuCSimulationDataFrame* GetSimulationData(unsigned long&) override { return nullptr; }
        ZuTErrorDefEx* GetLastError() override { return nullptr; }
        void OnError(ZuTErrorDefEx*) override {}
        ZuPOINT_StateEnum HandleNotification(long, unsigned int, long) override {
            return ZuPOINT_STATE_UNCHANGED;
        }
        CPropertyPage* GetPropertyPage() override { return nullptr; }
    } point;
    EXPECT_EQ(point.GetName(), _T("Scene3D"));
    EXPECT_EQ(point.GetOwnerInterface(), nullptr);
    EXPECT_EQ(point.GetInitialStreamMode(), 0);
    EXPECT_EQ(point.GetNumberOfBodies(), 0);
    // The preset 99 shows that the count is written as 0 even when the call returns false.
    unsigned long n = 99;
    // No limit and no frames.
    EXPECT_FALSE(point.GetFrameBufferSize(n));
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_FALSE(point.GetBufferedFrames(n));
    EXPECT_EQ(n, 0u);
    // The empty type and stream from the overrides turn into placeholders, and the name is the
    // base's default.
    EXPECT_EQ(point.GetConfigurationInfoText(0), _T("Scene3D : <Type> : <Stream>"));
}

// The point takes one reference when built and gives it back when destroyed. GetOwnerInterface
// adds another for the caller, who must release it; without the Release here the final count would
// be 1 instead of 0.
TEST(DataPoint, HoldsOneReferenceOnItsOwner) {
    FakeDispatch owner;
    {
        TestDataPoint point(&owner, _T("File"), true, true);
        EXPECT_EQ(owner.refs, 1u);
        IDispatch* got = point.GetOwnerInterface();
        EXPECT_EQ(got, &owner);
        EXPECT_EQ(owner.refs, 2u);
        got->Release();
    }
    EXPECT_EQ(owner.refs, 0u);
}

// Assignment must give up the target's old owner, take a reference on the new one and duplicate
// the frames, so that both points can be destroyed in any order.
TEST(DataPoint, AssignmentCopiesFramesAndMovesTheOwnerReference) {
    FakeDispatch first, second;
    auto source = Source({0.5, 1.0, 1.5}, &first);
    ASSERT_TRUE(source->StreamToBuffer());
    source->SetInitialStreamMode(1);
    source->SetNumberOfBodiesForFrameBufferSizeCalculation(2);
    source->OnErrorEx(1, ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 358, _T("3"), _T("2"));

    TestDataPoint copy(&second, _T("Other"), true, true);
    copy = *source;
    // Source and copy now hold one reference each on the first owner, and the copy has dropped its
    // reference on the second.
    EXPECT_EQ(first.refs, 2u);
    EXPECT_EQ(second.refs, 0u);
    EXPECT_EQ(copy.GetName(), _T("Test"));
    EXPECT_EQ(copy.GetInitialStreamMode(), 1);
    EXPECT_EQ(copy.GetNumberOfBodies(), 2);
    unsigned long n = 0;
    copy.GetBufferedFrames(n);
    EXPECT_EQ(n, 3u);
    // The copy's frames are its own.
    source.reset();
    // Destroying the source releases only its own reference. The frame read next would be dangling
    // if assignment had copied just the pointers.
    EXPECT_EQ(first.refs, 1u);
    unsigned long index = 0;
    ZuCSimulationDataFrame* frame = copy.GetRecent(index);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTimestamp(), 1.5);
    // Self-assignment must leave the reference count as it was, neither releasing the owner nor
    // counting it twice.
    copy = copy;
    EXPECT_EQ(first.refs, 1u);
}

// With argument 0 everything up to the last backslash, slash or colon is cut from the stream, so
// "C:run3.mdf" becomes "run3.mdf" although it has no slash. With argument 1 the stream is given
// whole. A stream without any of these characters is the same in both forms.
TEST(DataPoint, ConfigurationTextCutsThePathUnlessFull) {
    struct Case {
        const TCHAR* stream;
        const TCHAR* shortText;
    } cases[] = {
        {_T("C:\\data\\run1.mdf"), _T("Test : TEST : run1.mdf")},
        {_T("/home/user/run 2.mdf"), _T("Test : TEST : run 2.mdf")},
        {_T("C:run3.mdf"), _T("Test : TEST : run3.mdf")},
        {_T("run4.mdf"), _T("Test : TEST : run4.mdf")},
    };
    for (const auto& c : cases) {
        TestDataPoint point(nullptr, _T("Test"), true, true);
        ASSERT_TRUE(point.SetChannelProperties(_T("TEST"), c.stream, 1));
        EXPECT_EQ(point.GetConfigurationInfoText(0), c.shortText);
        EXPECT_EQ(point.GetConfigurationInfoText(1), CString(_T("Test : TEST : ")) + c.stream);
    }
    // A point that was never given channel properties still yields a text of three parts.
    TestDataPoint unconfigured(nullptr, _T("File"), true, true);
    EXPECT_EQ(unconfigured.GetConfigurationInfoText(0), _T("File : <Type> : <Stream>"));
}

TEST(DataPoint, SourceDeliversFramesAndNavigatesTheBuffer) {
    auto source = Source({0.0, 0.1, 0.2});
    // The calls below go through the base class reference, so they exercise the virtual interface
    // and not just the test class.
    ZuCSimulationDataPoint& point = *source;
    EXPECT_TRUE(point.CanBeSource());
    EXPECT_FALSE(point.CanBeSink());
    EXPECT_TRUE(point.IsSource());
    EXPECT_FALSE(point.IsSink());
    EXPECT_TRUE(point.IsBulkSource());
    EXPECT_FALSE(point.IsStreamSource());
    EXPECT_EQ(point.GetVersion(), 1);
    EXPECT_EQ(point.GetType(), _T("TEST"));
    EXPECT_EQ(point.GetStream(), _T("C:\\data\\run1.tst"));
    EXPECT_EQ(point.GetCommunicationMode(), 1);
    EXPECT_TRUE(point.CheckConsistency());
    CString bodies;
    EXPECT_TRUE(point.GetBodies(&bodies));
    EXPECT_EQ(bodies, _T("Chassis|Wheel"));
    // Two names were listed, and each frame read below carries two entries to match.
    EXPECT_EQ(point.GetNumberOfBodies(), 2);
    CStringList types;
    EXPECT_EQ(point.GetTypes(&types), 1);
    EXPECT_EQ(types.GetHead(), _T("TEST"));

    // Frames can be read only while the connection is open; the same read returns null after
    // CloseConnection below.
    ASSERT_TRUE(point.OpenConnection());
    unsigned long index = 0;
    for (double t : {0.0, 0.1, 0.2}) {
        ZuCSimulationDataFrame* frame = point.GetSimulationData(index);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetTimestamp(), t);
        EXPECT_EQ(frame->GetCount(), 2);
    }
    // Reading past the last timestamp returns null, which is how a reader learns that the data has
    // ended.
    EXPECT_EQ(point.GetSimulationData(index), nullptr);

    // Playback over what the source buffered.
    ASSERT_TRUE(point.SetRecent(1));
    int wrapped = -1;
    ZuCSimulationDataFrame* next = point.GetNext(index, &wrapped);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(next->GetTimestamp(), 0.1);
    EXPECT_EQ(point.GetPrevious(index)->GetTimestamp(), 0.0);
    EXPECT_EQ(index, 1u);
    // At the first frame a step back fails when no wrap flag is passed. With one, the same step
    // yields a frame and sets the flag to 1.
    EXPECT_EQ(point.GetPrevious(index), nullptr);
    ASSERT_NE(point.GetPrevious(index, &wrapped), nullptr);
    EXPECT_EQ(wrapped, 1);

    point.CloseConnection();
    EXPECT_EQ(point.GetSimulationData(index), nullptr);
    EXPECT_EQ(point.GetPropertyPage(), nullptr);
}

// With initial stream mode 1 opening the connection already reads all four frames, without a call
// to GetSimulationData or StreamToBuffer. The mode has to be set before opening.
TEST(DataPoint, InitialStreamModeFillsTheBufferOnConnect) {
    auto source = Source({1.0, 2.0, 3.0, 4.0});
    source->SetInitialStreamMode(1);
    ASSERT_TRUE(source->OpenConnection());
    unsigned long n = 0;
    source->GetBufferedFrames(n);
    EXPECT_EQ(n, 4u);
}

// Five frames go into a buffer limited to three. Streaming still succeeds, the count stops at 3,
// and the most recent frame is the last one read, so new frames are not refused when the buffer is
// full.
TEST(DataPoint, FrameBufferLimitIsTheBuffersLimit) {
    auto source = Source({1, 2, 3, 4, 5});
    source->SetFrameBufferSize(3);
    EXPECT_EQ(source->GetRequestedFrameBufferSize(), 3u);
    unsigned long n = 0;
    EXPECT_TRUE(source->GetFrameBufferSize(n));
    EXPECT_EQ(n, 3u);
    ASSERT_TRUE(source->StreamToBuffer());
    EXPECT_TRUE(source->IsFrameBufferAtLimit());
    source->GetBufferedFrames(n);
    EXPECT_EQ(n, 3u);
    unsigned long index = 0;
    EXPECT_EQ(source->GetRecent(index)->GetTimestamp(), 5.0);
    EXPECT_EQ(source->GetMaxFrameBufferSize(100000), 30);
}

// The frame belongs to the source's buffer and the tracker only lists it, so the source must stay
// alive until the sink has taken the data.
TEST(DataPoint, SinkTakesTheTrackersFrames) {
    auto source = Source({0.25});
    ASSERT_TRUE(source->OpenConnection());
    unsigned long index = 0;
    ZuCSimulationDataFrame* frame = source->GetSimulationData(index);

    TestDataPoint sink(nullptr, _T("Scene3D"), false, true);
    // Mode 1 asks for a source, which this point cannot be, so the properties are refused. Mode 4
    // asks for a sink and is accepted.
    EXPECT_FALSE(sink.SetChannelProperties(_T("TEST"), _T("view"), 1));
    ASSERT_TRUE(sink.SetChannelProperties(_T("TEST"), _T("view"), 4));
    ZuCSimulationDataPoint& point = sink;
    EXPECT_TRUE(point.IsSink());
    EXPECT_FALSE(point.IsSource());
    // The source-side calls fail on a pure sink, and the null output here is not used.
    EXPECT_FALSE(point.GetBodies(nullptr));
    EXPECT_FALSE(point.StreamToBuffer());
    EXPECT_EQ(point.GetSimulationData(index), nullptr);

    ZuCSimulationDataTracker tracker;
    // Frame and name are matched by position: the first name belongs to the first frame. The sink
    // then records the name together with the frame's timestamp.
    tracker.AddTail(frame);
    tracker.SetSimulationDataPoints(_T("Test"));
    EXPECT_TRUE(point.SetSimulationData(tracker));
    ASSERT_EQ(sink.m_received.size(), 1u);
    EXPECT_EQ(sink.m_received[0].first, "Test");
    EXPECT_EQ(sink.m_received[0].second, 0.25);
    // The reverse also holds: a point configured only as a source refuses incoming data.
    EXPECT_FALSE(source->SetSimulationData(tracker));
}

// Mode 5 is source 1 plus sink 4, so one point both delivers a frame and takes it back. The type
// is given in lower case here and is accepted as well.
TEST(DataPoint, SourceAndSinkAtOnce) {
    TestDataPoint point(nullptr, _T("Both"), true, true);
    point.m_data = {7.0};
    ASSERT_TRUE(point.SetChannelProperties(_T("test"), _T("loop"), 5));
    EXPECT_TRUE(point.IsSource());
    EXPECT_TRUE(point.IsSink());
    ASSERT_TRUE(point.OpenConnection());
    unsigned long index = 0;
    ZuCSimulationDataFrame* frame = point.GetSimulationData(index);
    ASSERT_NE(frame, nullptr);
    ZuCSimulationDataTracker tracker;
    tracker.AddTail(frame);
    tracker.SetSimulationDataPoints(_T("Both"));
    EXPECT_TRUE(point.SetSimulationData(tracker));
    ASSERT_EQ(point.m_received.size(), 1u);
    EXPECT_EQ(point.m_received[0].second, 7.0);
}

TEST(DataPoint, HandleNotificationAnswersTheRouter) {
    MinimalPoint point;
    EXPECT_EQ(point.HandleNotification(1, 0, 0), ZuPOINT_STATE_DEACTIVATE);
    EXPECT_EQ(point.HandleNotification(3, 0, 0), ZuPOINT_STATE_RECONFIGURED);
    // A number the point does not act on must leave its state unchanged.
    EXPECT_EQ(point.HandleNotification(151, 1, 2), ZuPOINT_STATE_UNCHANGED);
}

// The word holds the class in bits 24 to 27, the dialog in bits 20 to 23 and the flag in bit 19.
// Class 3 with dialog 1 and no flag gives 0x03000000 + 0x00100000 = 0x03100000.
TEST(DataPoint, OnErrorPacksClassAndDialogKeepingOtherBits) {
    TestDataPoint point(nullptr, _T("File"), true, true);
    EXPECT_EQ(point.GetLastError(), nullptr);
    point.OnError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 354, _T("a.txt"), _T(".txt"));
    ZuTErrorDefEx* error = point.GetLastError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->dwErrorDef, 0x03100000u);
    EXPECT_EQ(error->dwErrorNumber, 354u);
    EXPECT_EQ(error->strText1, _T("a.txt"));
    EXPECT_EQ(error->strText2, _T(".txt"));
    // Fetching clears the pending error, and so does a null record.
    EXPECT_EQ(point.GetLastError(), nullptr);
    point.OnError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 354, _T("a.txt"), _T(".txt"));
    // Going through the base class selects the form that takes a whole record.
    static_cast<ZuCSimulationDataPoint&>(point).OnError(nullptr);
    EXPECT_EQ(point.GetLastError(), nullptr);

    // A flag of -1 stands for a call to OnError, which takes no flag. The rows share one point and
    // depend on their order, because each starts from the word the previous one left.
    struct Case {
        long flag;
        ZuERR_ClassEnum errorClass;
        ZuERR_DialogEnum dialog;
        DWORD word;
    } cases[] = {
        {1, ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 0x02080000u},
        // OnError keeps the flag that OnErrorEx set ...
        {-1, ZuERR_CLASS_INFORMATION, ZuERR_DIALOG_MESSAGEBOX, 0x01180000u},
        // ... and flag 2 clears it (only bit 0 of the flag counts).
        {2, ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 0x03100000u},
        {3, ZuERR_CLASS_ERROR, ZuERR_DIALOG_LOG, 0x03080000u},
    };
    for (const auto& c : cases) {
        if (c.flag >= 0)
            point.OnErrorEx(c.flag, c.errorClass, c.dialog, 358, _T("x"), _T("y"));
        else
            point.OnError(c.errorClass, c.dialog, 358, _T("x"), _T("y"));
        // Fetching ends the pending state but does not reset the stored word: the flag set in the
        // first row is still there in the second, giving 0x01100000 + 0x00080000 = 0x01180000.
        error = point.GetLastError();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->dwErrorDef, c.word) << c.flag;
        EXPECT_EQ(ZuGetErrorDefClass(*error), c.errorClass);
        EXPECT_EQ(ZuGetErrorDefDialog(*error), c.dialog);
    }
}

// Each setter may replace only its own bits; the rest of the word must survive.
TEST(ErrorRecord, PackedWordKeepsTheBitsItDoesNotOwn) {
    // The file channel starts its record with other bits set.
    ZuTErrorDefEx error;
    // Bit 28, the flag in bit 19 and the low bits 0x11f are set, while class and dialog are zero.
    error.dwErrorDef = 0x1008011f;
    EXPECT_EQ(ZuGetErrorDefFlag(error), 1u);
    EXPECT_EQ(ZuGetErrorDefDialog(error), ZuERR_DIALOG_LOG);
    EXPECT_EQ(ZuGetErrorDefClass(error), ZuERR_CLASS_NONE);
    // Class 3 and dialog 1 are added and the flag stays, so 0x100 in the upper digits becomes
    // 0x131.
    ZuSetErrorDefClassAndDialog(error, ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX);
    EXPECT_EQ(error.dwErrorDef, 0x1318011fu);
    ZuSetErrorDefFlag(error, 0);
    EXPECT_EQ(error.dwErrorDef, 0x1310011fu);
    // A class too wide for its four bits does not spill into bit 28.
    ZuSetErrorDefClassAndDialog(error, static_cast<ZuERR_ClassEnum>(0x13),
                                static_cast<ZuERR_DialogEnum>(0x12));
    // Both values are cut to four bits, 0x13 to 3 and 0x12 to 2, while bit 28 and the low bits
    // stay as they were.
    EXPECT_EQ(error.dwErrorDef, 0x1320011fu);
}

} // namespace

/*
 * Checks the tracker, a list of frame pointers with a separated list of point names beside it, and
 * the defaults of the channel base class. A frame is found by looking up the position of a name
 * and taking the frame at that position. Adding frames does not hand them over, so here they are
 * owned by a holder outside the tracker. Assignment is the exception to plain listing: it creates
 * new frames, which the code that assigned must delete.
 */
#include "ZuCChannel.h"
#include "ZuCSimulationDataTracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Frames owned by the test, as a data point's buffer would own them.
struct Frames {
    // Each frame gets one pose, so its count is 1 and GetSimulationData(0) has something to
    // return.
    explicit Frames(std::vector<double> stamps) {
        for (double t : stamps) {
            auto frame = std::make_unique<ZuCSimulationDataFrame>();
            frame->AddTail(new ZuCSimulationData);
            frame->SetTimestamp(t);
            owned.push_back(std::move(frame));
        }
    }
    // Hands out a borrowed pointer that is valid as long as this holder lives. Growing the vector
    // moves the owning pointers, not the frames.
    ZuCSimulationDataFrame* operator[](std::size_t i) const { return owned[i].get(); }
    std::vector<std::unique_ptr<ZuCSimulationDataFrame>> owned;
};

// The name's position in the list selects the frame: "scene3d" is at position 1 and gives the
// second frame. Only whole names match, so "Scene" finds nothing.
TEST(Tracker, FindsTheFrameOfANamedPointIgnoringCase) {
    Frames frames({1.0, 2.0});
    ZuCSimulationDataTracker tracker;
    // Before any names are set the tracker returns empty text.
    EXPECT_EQ(CString(tracker.GetSimulationDataPoints()), _T(""));
    tracker.AddTail(frames[0]);
    tracker.AddTail(frames[1]);
    // More names than frames are accepted; the surplus ones just find no frame.
    EXPECT_EQ(tracker.SetSimulationDataPoints(_T("File|Scene3D|Network")), 1);
    EXPECT_EQ(CString(tracker.GetSimulationDataPoints()), _T("File|Scene3D|Network"));
    struct Case {
        const TCHAR* name;
        ZuCSimulationDataFrame* frame;
    } cases[] = {
        {_T("File"), frames[0]},
        {_T("scene3d"), frames[1]},
        // Named, but beyond the listed frames.
        {_T("Network"), nullptr},
        {_T("Scene"), nullptr},
        {_T(""), nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tracker.GetFrameOfSimulationDataPoint(c.name), c.frame)
            << CStringA(c.name).GetString();
}

// A listed frame cannot be found without names, and an empty name must not match the empty list.
TEST(Tracker, EmptyNamesFindNothing) {
    Frames frames({1.0});
    ZuCSimulationDataTracker tracker;
    tracker.AddTail(frames[0]);
    EXPECT_EQ(tracker.GetFrameOfSimulationDataPoint(_T("File")), nullptr);
    EXPECT_EQ(tracker.GetFrameOfSimulationDataPoint(_T("")), nullptr);
}

TEST(Tracker, DestroyingItLeavesTheFramesIntact) {
    Frames frames({1.0, 2.0});
    {
        ZuCSimulationDataTracker tracker;
        tracker.AddTail(frames[0]);
        tracker.AddTail(frames[1]);
    }
    // Still the test's, still whole (ASan would report a frame freed twice).
    EXPECT_EQ(frames[1]->GetTimestamp(), 2.0);
    EXPECT_EQ(frames[1]->GetCount(), 1);
}

// Assignment makes new frames with their timestamps and poses, skips null entries and takes over
// the name text unchanged. Three entries with one null therefore give two frames.
TEST(Tracker, AssignmentListsCopiesThatTheAssignerOwns) {
    Frames frames({1.0, 3.0});
    float m[4][4] = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}};
    frames[1]->GetSimulationData(0)->SetMatrix4x4(m);
    ZuCSimulationDataTracker source;
    source.AddTail(frames[0]);
    source.AddTail(static_cast<ZuCSimulationDataFrame*>(nullptr));
    source.AddTail(frames[1]);
    source.SetSimulationDataPoints(_T("A|B|C"));

    Frames mine({9.0});
    ZuCSimulationDataTracker copy;
    // This frame is dropped from the list by the assignment but not deleted, as it belongs to the
    // holder; its timestamp is read again below to show that.
    copy.AddTail(mine[0]);
    copy = source;
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(CString(copy.GetSimulationDataPoints()), _T("A|B|C"));
    ZuCSimulationDataFrame* second = copy.GetTail();
    EXPECT_NE(second, frames[1]);
    EXPECT_EQ(second->GetTimestamp(), 3.0);
    float got[4][4];
    second->GetSimulationData(0)->GetMatrix4x4(got);
    EXPECT_EQ(got[1][3], 6.0f);
    EXPECT_EQ(mine[0]->GetTimestamp(), 9.0);
    // Destroying a tracker frees no frames, so without this loop the copies would leak.
    while (!copy.IsEmpty())
        delete copy.RemoveHead();
}

// A channel with inert overrides that also makes GetSimulationDataPoint callable from the tests.
class TestChannel : public ZuCChannel {
public:
    using ZuCChannel::GetSimulationDataPoint;
    using ZuCChannel::ZuCChannel;
    CString GetStream() override { return {}; }
    long GetCommunicationMode() override { return 0; }
    BOOL SetProperties(const CString&, long) override { return FALSE; }
    BOOL CheckConsistency() override { return FALSE; }
    BOOL IsSink() override { return FALSE; }
    BOOL IsSource() override { return FALSE; }
    void Close() override {}
    BOOL Open() override { return FALSE; }
    BOOL GetBodies(CString* pNames) override {
        *pNames = _T("a|b|c");
        // GetNumberOfBodies reports this member, so the count stays 0 until GetBodies has been
        // called.
        m_dwNumberOfBodies = 3;
        return TRUE;
    }
    BOOL ReadFrame(ZuCSimulationDataFrame*) override { return FALSE; }
    BOOL WriteFrame(ZuCSimulationDataFrame*) override { return FALSE; }
    int HandleNotification(long, unsigned int, long) override { return 0; }
};

TEST(Channel, DefaultsToTheDisplayTypeWithoutPoint) {
    TestChannel channel;
    EXPECT_EQ(channel.GetType(), _T("Display"));
    EXPECT_EQ(channel.GetSimulationDataPoint(), nullptr);
    EXPECT_EQ(channel.GetNumberOfBodies(), 0u);
    EXPECT_TRUE(channel.IsKindOf(RUNTIME_CLASS(CObject)));
}

TEST(Channel, KeepsTypePointAndBodyCount) {
    // An arbitrary address serves as the point. It is only stored and compared, so this test holds
    // only while the channel does not dereference its point.
    auto* point = reinterpret_cast<ZuCSimulationDataPoint*>(0x1000);
    TestChannel channel(_T("MDF"), point);
    EXPECT_EQ(channel.GetType(), _T("MDF"));
    EXPECT_EQ(channel.GetSimulationDataPoint(), point);
    channel.SetSimulationDataPoint(nullptr);
    EXPECT_EQ(channel.GetSimulationDataPoint(), nullptr);
    CString names;
    ASSERT_TRUE(channel.GetBodies(&names));
    EXPECT_EQ(channel.GetNumberOfBodies(), 3u);
}

} // namespace

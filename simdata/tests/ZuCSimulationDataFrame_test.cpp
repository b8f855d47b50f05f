/*
 * Checks one frame of the simulation: a list of poses, one for each body, with a time stamp. Poses
 * are told apart by the x value of their vector, which PoseAt sets and XOf reads back. The tests
 * cover lookup by index, and assignment, which makes new poses.
 */
#include "ZuCSimulationDataFrame.h"

#include <gtest/gtest.h>

namespace {

// The pose is allocated here and handed to a frame; the tests do not delete it themselves.
ZuCSimulationData* PoseAt(float x) {
    auto* pose = new ZuCSimulationData;
    float r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float v[3] = {x, 0, 0};
    pose->SetMatrix3x3AndVector(r, v);
    return pose;
}

float XOf(const ZuCSimulationData* pose) {
    float v[3];
    pose->GetVector(v);
    return v[0];
}

} // namespace

TEST(SimulationDataFrame, NewFrameIsEmptyAtTimeZero) {
    ZuCSimulationDataFrame frame;
    EXPECT_EQ(frame.GetCount(), 0);
    EXPECT_EQ(frame.GetTimestamp(), 0.0);
    EXPECT_EQ(frame.GetSimulationData(0), nullptr);
}

// Indexes start at 0, and one outside the list, 3 or -1 here, gives null.
TEST(SimulationDataFrame, PosesAreFoundByBodyIndex) {
    ZuCSimulationDataFrame frame;
    for (float x : {10.0f, 11.0f, 12.0f})
        frame.AddTail(PoseAt(x));
    frame.SetTimestamp(0.25);
    EXPECT_EQ(frame.GetTimestamp(), 0.25);
    EXPECT_EQ(XOf(frame.GetSimulationData(0)), 10.0f);
    EXPECT_EQ(XOf(frame.GetSimulationData(2)), 12.0f);
    EXPECT_EQ(frame.GetSimulationData(3), nullptr);
    EXPECT_EQ(frame.GetSimulationData(-1), nullptr);
}

TEST(SimulationDataFrame, CopyTakesMatricesAndTimeButNoEvents) {
    ZuCSimulationDataFrame source;
    source.AddTail(PoseAt(1));
    source.AddTail(static_cast<ZuCSimulationData*>(nullptr));
    source.AddTail(PoseAt(3));
    source.GetSimulationData(0)->AddEvent(new _TEventData{});
    source.SetTimestamp(4.5);

    ZuCSimulationDataFrame copy;
    // The pose at 99 must be gone after the assignment, which replaces the old content rather than
    // adding to it.
    copy.AddTail(PoseAt(99));
    copy = source;
    ASSERT_EQ(copy.GetCount(), 2); // the null entry is skipped, body 2 moves to index 1
    EXPECT_EQ(XOf(copy.GetSimulationData(0)), 1.0f);
    EXPECT_EQ(XOf(copy.GetSimulationData(1)), 3.0f);
    // Different addresses show that the poses were duplicated, so the two frames share none.
    EXPECT_NE(copy.GetSimulationData(0), source.GetSimulationData(0));
    EXPECT_TRUE(copy.GetSimulationData(0)->GetEvents()->IsEmpty());
    EXPECT_EQ(copy.GetTimestamp(), 4.5);
}

// An assignment that cleared its target before reading the source would lose the pose here.
TEST(SimulationDataFrame, SelfAssignmentKeepsThePoses) {
    ZuCSimulationDataFrame frame;
    frame.AddTail(PoseAt(7));
    frame.SetTimestamp(1.0);
    ZuCSimulationDataFrame& same = frame;
    frame = same;
    ASSERT_EQ(frame.GetCount(), 1);
    EXPECT_EQ(XOf(frame.GetSimulationData(0)), 7.0f);
}

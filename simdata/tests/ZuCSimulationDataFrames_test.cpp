/*
 * Checks the buffer of simulation frames: how it grows, how the recent position moves through it,
 * and how a limit thins it. Positions count from 1, and a recent position of 0 means an empty
 * buffer. Append and the navigation calls move that position, and thinning starts from it, so many
 * tests set it first. Frames carry their number as time stamp, which lets the helpers show the
 * content as a list of integers. The last test runs a long random mix of steps against a simple
 * vector model.
 */
#include "ZuCSimulationDataFrames.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Frames are told apart by their time stamp: frame k has time stamp k.
ZuCSimulationDataFrame* NewFrame(double stamp, int bodies = 1) {
    // The caller gets ownership; Append passes it on to the buffer, which deletes its frames.
    auto* frame = new ZuCSimulationDataFrame;
    for (int i = 0; i < bodies; ++i)
        frame->AddTail(new ZuCSimulationData);
    frame->SetTimestamp(stamp);
    return frame;
}

// Expects an empty buffer, since the count after each Append must equal k. Afterwards the last
// frame is the recent one.
void Fill(ZuCSimulationDataFrames& buffer, int n) {
    for (int k = 1; k <= n; ++k) {
        unsigned long count = 0;
        ASSERT_EQ(buffer.Append(NewFrame(k), count), 1);
        ASSERT_EQ(count, static_cast<unsigned long>(k));
    }
}

// Time stamps of the buffered frames, oldest first.
std::vector<int> Stamps(ZuCSimulationDataFrames& buffer) {
    // Reading a frame means making it recent, so the position is saved first and put back at the
    // end; otherwise this helper would change what the next check sees.
    std::vector<int> out;
    unsigned long n = 0, keep = 0;
    buffer.GetBufferedFrames(n);
    buffer.GetRecent(keep);
    for (unsigned long p = 1; p <= n; ++p) {
        unsigned long index = 0;
        buffer.SetRecent(p);
        out.push_back(static_cast<int>(buffer.GetRecent(index)->GetTimestamp()));
    }
    // With an empty buffer keep is 0, which is no valid position, so there is nothing to restore.
    if (keep)
        buffer.SetRecent(keep);
    return out;
}

// Gives -1 when there is no recent frame, a value no test uses as a stamp.
int RecentStamp(ZuCSimulationDataFrames& buffer) {
    unsigned long index = 0;
    ZuCSimulationDataFrame* frame = buffer.GetRecent(index);
    return frame ? static_cast<int>(frame->GetTimestamp()) : -1;
}

unsigned long Recent(const ZuCSimulationDataFrames& buffer) {
    unsigned long index = 0;
    buffer.GetRecent(index);
    return index;
}

unsigned long Limit(const ZuCSimulationDataFrames& buffer) {
    unsigned long n = 0;
    buffer.GetFrameBufferSize(n);
    return n;
}

} // namespace

// The values follow 3000000 divided by the body count, rounded down and capped at 100000. For 31
// bodies that is 96774, for 30 exactly the cap, and for 3000001 it is 0. Zero and negative counts
// give the cap.
TEST(FrameBuffer, MaximumSizeFollowsBodyCount) {
    ZuCSimulationDataFrames buffer;
    struct Case {
        int bodies;
        int max;
    } cases[] = {{-5, 100000}, {0, 100000},  {1, 100000},  {30, 100000},
                 {31, 96774},  {3000, 1000}, {3000000, 1}, {3000001, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(buffer.GetMaxFrameBufferSize(c.bodies), c.max) << c.bodies;
}

// The odd start values show that the outputs are written even when there is nothing to report. The
// return value of GetFrameBufferSize says whether a limit exists, while n holds its size.
TEST(FrameBuffer, StartsEmptyWithoutLimit) {
    ZuCSimulationDataFrames buffer;
    unsigned long n = 7, index = 7;
    EXPECT_EQ(buffer.GetBufferedFrames(n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer.GetFrameBufferSize(n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer.GetRequestedFrameBufferSize(), 0u);
    EXPECT_EQ(buffer.GetRecent(index), nullptr);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(buffer.GetNext(index), nullptr);
    int wrapped = 5;
    EXPECT_EQ(buffer.GetPrevious(index, &wrapped), nullptr);
    EXPECT_EQ(wrapped, 0);
    EXPECT_EQ(buffer.IsFrameBufferAtLimit(), 0);

    // A limit given to the constructor counts as a limit but not as a requested size, which stays
    // 0.
    ZuCSimulationDataFrames limited(nullptr, 12);
    EXPECT_EQ(limited.GetFrameBufferSize(n), 1);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(limited.GetRequestedFrameBufferSize(), 0u);
}

// Passing the wrapped pointer is what permits wrapping. Without it, GetNext at position 3 of 3
// returns null and leaves the recent position there.
TEST(FrameBuffer, NextStopsAtTheEndUnlessAskedToWrap) {
    ZuCSimulationDataFrames buffer;
    Fill(buffer, 3);
    ASSERT_EQ(buffer.SetRecent(1), 1);
    unsigned long index = 0;
    EXPECT_EQ(buffer.GetNext(index)->GetTimestamp(), 2.0);
    EXPECT_EQ(buffer.GetNext(index)->GetTimestamp(), 3.0);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(buffer.GetNext(index), nullptr);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(Recent(buffer), 3u);

    int wrapped = 0;
    ZuCSimulationDataFrame* first = buffer.GetNext(index, &wrapped);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTimestamp(), 1.0);
    EXPECT_EQ(wrapped, 1);
    EXPECT_EQ(index, 1u);
    // The flag is written on each call, so the 1 of the wrap before does not linger.
    EXPECT_EQ(buffer.GetNext(index, &wrapped)->GetTimestamp(), 2.0);
    EXPECT_EQ(wrapped, 0);
}

// Going back from position 1 lands on the second-to-last frame, not the last: with 4 frames that
// is position 3. As with GetNext, this happens only when the flag pointer is passed.
TEST(FrameBuffer, PreviousWrapsToTheSecondToLastFrame) {
    ZuCSimulationDataFrames buffer;
    Fill(buffer, 4);
    unsigned long index = 0;
    EXPECT_EQ(buffer.GetPrevious(index)->GetTimestamp(), 3.0);
    EXPECT_EQ(index, 3u);
    buffer.SetRecent(1);
    EXPECT_EQ(buffer.GetPrevious(index), nullptr);
    EXPECT_EQ(Recent(buffer), 1u);

    int wrapped = 0;
    ZuCSimulationDataFrame* frame = buffer.GetPrevious(index, &wrapped);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTimestamp(), 3.0);
    EXPECT_EQ(wrapped, 1);
    EXPECT_EQ(index, 3u);
}

// A single frame has no second-to-last one, so the result is null although the wrap is reported,
// and the recent position stays 1.
TEST(FrameBuffer, PreviousWithOneFrameWrapsToNothing) {
    ZuCSimulationDataFrames buffer;
    Fill(buffer, 1);
    unsigned long index = 0;
    int wrapped = 0;
    EXPECT_EQ(buffer.GetPrevious(index, &wrapped), nullptr);
    EXPECT_EQ(wrapped, 1);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(Recent(buffer), 1u);
}

// Valid positions run from 1 to the frame count. A rejected one returns 0 and leaves the recent
// position as it was.
TEST(FrameBuffer, SetRecentRejectsPositionsOutsideTheBuffer) {
    ZuCSimulationDataFrames buffer;
    EXPECT_EQ(buffer.SetRecent(1), 0);
    Fill(buffer, 5);
    buffer.SetRecent(2);
    for (unsigned long bad : {0ul, 6ul, 1000ul}) {
        EXPECT_EQ(buffer.SetRecent(bad), 0) << bad;
        EXPECT_EQ(Recent(buffer), 2u) << bad;
    }
    EXPECT_EQ(buffer.SetRecent(5), 1);
    EXPECT_EQ(RecentStamp(buffer), 5);
}

// Below the limit the caller receives a fresh object that is not yet in the buffer; index is the
// place it will take once appended. Here full becomes 1 with the third object, the one that
// reaches the limit of 3.
TEST(FrameBuffer, NewFrameObjectsUntilTheLimitThenReusesRoundRobin) {
    ZuCSimulationDataFrames buffer;
    buffer.SetFrameBufferSize(3);
    std::vector<ZuCSimulationDataFrame*> made;
    for (int k = 1; k <= 3; ++k) {
        unsigned long index = 0;
        // Both outputs start at values the call must overwrite.
        int isNew = 0, full = 7;
        ZuCSimulationDataFrame* frame = buffer.GetNewFrameObject(index, isNew, &full);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(isNew, 1);
        EXPECT_EQ(index, static_cast<unsigned long>(k));
        EXPECT_EQ(full, k == 3 ? 1 : 0);
        frame->SetTimestamp(k);
        unsigned long count = 0;
        buffer.Append(frame, count);
        made.push_back(frame);
    }
    EXPECT_EQ(buffer.IsFrameBufferAtLimit(), 1);

    // At the limit the buffered objects come back, oldest position first
    // after the recent one, wrapping at the end.
    unsigned long expected[] = {1, 2, 3, 1};
    for (unsigned long want : expected) {
        unsigned long index = 0;
        int isNew = 1, full = 1;
        ZuCSimulationDataFrame* frame = buffer.GetNewFrameObject(index, isNew, &full);
        EXPECT_EQ(isNew, 0);
        EXPECT_EQ(full, 0);
        EXPECT_EQ(index, want);
        // Reuse returns the very object buffered at that position and makes it recent, which is
        // why the next call moves one further. It must not be appended again.
        EXPECT_EQ(frame, made[want - 1]);
    }
    unsigned long n = 0;
    buffer.GetBufferedFrames(n);
    EXPECT_EQ(n, 3u);
}

// Only GetNewFrameObject respects the limit; Append takes a fifth frame as readily as the first. A
// null frame is refused and leaves count untouched, and a buffer above its limit still reports
// being at it.
TEST(FrameBuffer, AppendIgnoresTheLimitButNotNull) {
    ZuCSimulationDataFrames buffer;
    buffer.SetFrameBufferSize(2);
    Fill(buffer, 4);
    unsigned long count = 99;
    EXPECT_EQ(buffer.Append(nullptr, count), 0);
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(Stamps(buffer), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Recent(buffer), 4u);
    EXPECT_EQ(buffer.IsFrameBufferAtLimit(), 1);
}

// Each step deletes the frame before the recent one and makes the frame before that recent. With 6
// frames, recent 3 and limit 4, stamp 2 goes and 1 becomes recent; the walk then wraps and deletes
// stamp 5, the second-to-last, which leaves 1, 3, 4, 6 with 4 recent. If the position ends at 0,
// the last frame becomes recent, as in the case that keeps only stamp 3.
TEST(FrameBuffer, ShrinkingTheLimitThinsOutBackwardsFromRecent) {
    struct Case {
        int frames;
        unsigned long recent;
        unsigned long limit;
        std::vector<int> kept;
        int recentStamp;
    } cases[] = {
        // Ten frames at recent 10, limit 4: 9, 7, 5, 3, 1, then (wrapped) 8 go.
        {10, 10, 4, {2, 4, 6, 10}, 6},
        {8, 8, 5, {1, 2, 4, 6, 8}, 2},
        // From the middle the walk wraps to the second-to-last frame.
        {6, 3, 4, {1, 3, 4, 6}, 4},
        {5, 5, 5, {1, 2, 3, 4, 5}, 5},
        {3, 3, 1, {3}, 3},
    };
    for (const Case& c : cases) {
        ZuCSimulationDataFrames buffer;
        Fill(buffer, c.frames);
        buffer.SetRecent(c.recent);
        buffer.SetFrameBufferSize(c.limit);
        EXPECT_EQ(Stamps(buffer), c.kept) << c.frames << " -> " << c.limit;
        EXPECT_EQ(RecentStamp(buffer), c.recentStamp) << c.frames << " -> " << c.limit;
        EXPECT_EQ(buffer.GetRequestedFrameBufferSize(), c.limit);
    }
}

namespace {

// A frame that notes its time stamp when the buffer deletes it.
class RecordedFrame : public ZuCSimulationDataFrame {
public:
    // Keeps a reference to the vector, so the vector must be declared before the buffer and
    // outlive it.
    RecordedFrame(double stamp, std::vector<int>& deleted) : m_deleted(deleted) {
        SetTimestamp(stamp);
    }
    // The base part is still alive while this body runs, so the time stamp can be read here.
    ~RecordedFrame() override { m_deleted.push_back(static_cast<int>(GetTimestamp())); }

private:
    std::vector<int>& m_deleted;
};

} // namespace

TEST(FrameBuffer, ThinningDropsEverySecondFrameInTheWorkedOrder) {
    std::vector<int> deleted;
    {
        ZuCSimulationDataFrames buffer;
        for (int k = 1; k <= 10; ++k) {
            unsigned long count = 0;
            buffer.Append(new RecordedFrame(k, deleted), count);
        }
        buffer.SetFrameBufferSize(4);
        EXPECT_EQ(deleted, (std::vector<int>{9, 7, 5, 3, 1, 8}));
        // After stamp 8 at position 4 of the five left is deleted, position 3 is recent, which
        // holds stamp 6.
        EXPECT_EQ(Recent(buffer), 3u);
        // Cleared so that the last check counts only the frames deleted along with the buffer.
        deleted.clear();
    }
    EXPECT_EQ(deleted.size(), 4u); // the buffer deletes the rest with itself
}

// Setting size 0 means no limit, and GetFrameBufferSize then returns 0. This differs from a limit
// of zero that comes from too many bodies, tested further down.
TEST(FrameBuffer, ZeroSizeRemovesTheLimitAndKeepsFrames) {
    ZuCSimulationDataFrames buffer;
    buffer.SetFrameBufferSize(5);
    Fill(buffer, 3);
    buffer.SetFrameBufferSize(0);
    unsigned long n = 9;
    EXPECT_EQ(buffer.GetFrameBufferSize(n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer.GetRequestedFrameBufferSize(), 0u);
    EXPECT_EQ(Stamps(buffer).size(), 3u);
}

// Setting the body count replaces the limit by the maximum for that count, even a smaller limit
// chosen before: 10 becomes 100000 for 30 bodies. The requested size keeps what the caller asked
// for.
TEST(FrameBuffer, BodyCountSetsTheLimitToTheMaximum) {
    ZuCSimulationDataFrames buffer;
    buffer.SetFrameBufferSize(10);
    EXPECT_EQ(Limit(buffer), 10u);
    buffer.SetNumberOfBodiesForFrameBufferSizeCalculation(30);
    EXPECT_EQ(Limit(buffer), 100000u);
    EXPECT_EQ(buffer.GetRequestedFrameBufferSize(), 10u);

    // A requested size above the maximum for the bodies is cut to it.
    buffer.SetNumberOfBodiesForFrameBufferSizeCalculation(3000);
    // 3000 bodies allow 3000000 / 3000 = 1000 frames, so 5000 is cut, but the request is
    // remembered uncut.
    buffer.SetFrameBufferSize(5000);
    EXPECT_EQ(Limit(buffer), 1000u);
    EXPECT_EQ(buffer.GetRequestedFrameBufferSize(), 5000u);

    // A buffer that had no limit gets one this way: 3000000 / 1500 = 2000.
    ZuCSimulationDataFrames unlimited;
    unlimited.SetNumberOfBodiesForFrameBufferSizeCalculation(1500);
    unsigned long n = 0;
    EXPECT_EQ(unlimited.GetFrameBufferSize(n), 1);
    EXPECT_EQ(n, 2000u);
}

// The division gives 0 here, yet the return value 1 says that a limit exists, and thinning to it
// removes all five frames.
TEST(FrameBuffer, TooManyBodiesGiveLimitZeroWhichEmptiesTheBuffer) {
    ZuCSimulationDataFrames buffer;
    Fill(buffer, 5);
    buffer.SetNumberOfBodiesForFrameBufferSizeCalculation(3000001);
    unsigned long n = 9;
    EXPECT_EQ(buffer.GetFrameBufferSize(n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buffer.GetBufferedFrames(n), 0);
    EXPECT_EQ(Recent(buffer), 0u);

    // A zero limit is never reached: sources keep getting new frames.
    unsigned long index = 0;
    int isNew = 0, full = 0;
    ZuCSimulationDataFrame* frame = buffer.GetNewFrameObject(index, isNew, &full);
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(full, 0);
    EXPECT_EQ(buffer.IsFrameBufferAtLimit(), 0);
    // The frame was never appended, so the test still owns it.
    delete frame;
}

// Resetting drops the frames and the recent position but not the limit of 50. With the old 3000
// bodies the later request for 5000 would be cut to 1000.
TEST(FrameBuffer, ResetKeepsLimitAndRequestedSize) {
    ZuCSimulationDataFrames buffer;
    buffer.SetNumberOfBodiesForFrameBufferSizeCalculation(3000);
    buffer.SetFrameBufferSize(50);
    Fill(buffer, 4);
    buffer.ResetFrameBuffer();
    unsigned long n = 0;
    EXPECT_EQ(buffer.GetBufferedFrames(n), 0);
    EXPECT_EQ(Recent(buffer), 0u);
    EXPECT_EQ(Limit(buffer), 50u);
    EXPECT_EQ(buffer.GetRequestedFrameBufferSize(), 50u);
    // The body count went back to 0, so a new size is bounded by 100000 again.
    buffer.SetFrameBufferSize(5000);
    EXPECT_EQ(Limit(buffer), 5000u);
}

TEST(FrameBuffer, AssignmentCopiesFramesLimitAndRecent) {
    // Only a marker to compare; no object lives at this address, so it must never be dereferenced.
    auto* owner = reinterpret_cast<ZuCSimulationDataPoint*>(0x1000);
    ZuCSimulationDataFrames source;
    source.SetFrameBufferSize(8);
    for (int k = 1; k <= 5; ++k) {
        unsigned long count = 0;
        source.Append(NewFrame(k, 3), count);
    }
    source.SetRecent(2);

    ZuCSimulationDataFrames copy(owner);
    Fill(copy, 9);
    // The nine old frames are replaced by copies of the five, while the owner remains that of the
    // target.
    copy = source;
    EXPECT_EQ(copy.GetOwner(), owner);
    EXPECT_EQ(Stamps(copy), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Recent(copy), 2u);
    EXPECT_EQ(Limit(copy), 8u);
    unsigned long index = 0, unused = 0;
    ZuCSimulationDataFrame* copied = copy.GetRecent(index);
    // Differing pointers show that the frames themselves were duplicated, along with their three
    // bodies.
    EXPECT_NE(copied, source.GetRecent(unused));
    EXPECT_EQ(copied->GetCount(), 3);

    // Without a limit in the source, the copy has none either.
    ZuCSimulationDataFrames plain;
    Fill(plain, 2);
    copy = plain;
    unsigned long n = 0;
    EXPECT_EQ(copy.GetFrameBufferSize(n), 0);
    // The recent position comes from the new source, where Fill left it at 2.
    EXPECT_EQ(Recent(copy), 2u);
}

// The copy is thinned as a shrinking limit would do it, so ten frames with limit 4 leave stamps 2,
// 4, 6 and 10. Thinning alone would end at position 3; the assignment sets the recent position
// afterwards.
TEST(FrameBuffer, AssignmentTrimsToACopiedLimitBelowTheFrameCount) {
    ZuCSimulationDataFrames source;
    source.SetFrameBufferSize(4);
    Fill(source, 10); // Append does not check the limit
    ZuCSimulationDataFrames copy;
    copy = source;
    EXPECT_EQ(Stamps(copy), (std::vector<int>{2, 4, 6, 10}));
    // The source's recent (10) names no frame of the copy, so it becomes the last.
    EXPECT_EQ(Recent(copy), 4u);
}

// Clearing the target first would empty the source as well, so frames, recent position and limit
// must all come through unchanged.
TEST(FrameBuffer, SelfAssignmentKeepsTheFrames) {
    ZuCSimulationDataFrames buffer;
    buffer.SetFrameBufferSize(6);
    Fill(buffer, 3);
    buffer.SetRecent(2);
    ZuCSimulationDataFrames& same = buffer;
    buffer = same;
    EXPECT_EQ(Stamps(buffer), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Recent(buffer), 2u);
    EXPECT_EQ(Limit(buffer), 6u);
}

// The buffer finds frames from the recent one instead of walking the list;
// a plain model of positions must see the same frames after any mix of steps.
TEST(FrameBuffer, NavigationMatchesAPlainPositionModel) {
    // A fixed seed repeats the same steps on every run, so the step number in a failure message
    // can be used to reach it again.
    std::mt19937 random(1234);
    ZuCSimulationDataFrames buffer;
    // The model holds the time stamps in order, and recent is a position from 1, or 0 while the
    // model is empty.
    std::vector<int> model;
    unsigned long recent = 0;
    int next = 1;
    for (int step = 0; step < 3000; ++step) {
        unsigned long index = 0;
        int wrapped = 0;
        ZuCSimulationDataFrame* frame = nullptr;
        // Stands for a null frame; the stamps start at 1, so it cannot be mistaken for one.
        int expected = -1;
        switch (random() % 6) {
        // Two of the six choices append, so the buffer can grow to the 40 frames that thinning
        // waits for. Appending returns no frame, hence the jump past the checks; the next step
        // that reaches them sees its effect.
        case 0:
        case 1: {
            unsigned long count = 0;
            buffer.Append(NewFrame(next), count);
            model.push_back(next++);
            recent = model.size();
            continue;
        }
        case 2:
            frame = buffer.GetNext(index, &wrapped);
            if (model.empty())
                break;
            // The wrapped pointer is passed, so the last position is followed by 1.
            recent = recent < model.size() ? recent + 1 : 1;
            expected = model[recent - 1];
            break;
        case 3:
            frame = buffer.GetPrevious(index, &wrapped);
            if (model.empty())
                break;
            if (recent >= 2)
                recent -= 1;
            else
                recent = model.size() >= 2 ? model.size() - 1 : 1;
            // With one frame the buffer returns null, so expected stays -1 although recent is 1.
            if (recent >= 1 && !(model.size() == 1))
                expected = model[recent - 1];
            break;
        case 4: {
            // On an empty buffer the target is 0, which SetRecent rejects, so recent stays 0 and a
            // null frame is expected.
            unsigned long target = model.empty() ? 0 : random() % model.size() + 1;
            if (buffer.SetRecent(target))
                recent = target;
            frame = buffer.GetRecent(index);
            if (recent)
                expected = model[recent - 1];
            break;
        }
        case 5:
            if (model.size() < 40)
                continue;
            // Thin the model exactly as the buffer does.
            buffer.SetFrameBufferSize(20);
            while (model.size() > 20) {
                std::size_t target;
                if (recent >= 2)
                    target = recent - 1;
                else
                    target = model.size() >= 2 ? model.size() - 1 : 1;
                // Positions count from 1 and the vector from 0, hence the extra minus one.
                model.erase(model.begin() + static_cast<long>(target) - 1);
                // May become 0, in which case the next round takes the second-to-last frame.
                recent = target - 1;
            }
            // A walk that ended before the first frame leaves the last one recent.
            if (recent == 0 || recent > model.size())
                recent = model.size();
            // Removes the limit but keeps the 20 frames, so that later appends start from an
            // unlimited buffer again.
            buffer.SetFrameBufferSize(0);
            frame = buffer.GetRecent(index);
            expected = model[recent - 1];
            break;
        }
        ASSERT_EQ(frame ? static_cast<int>(frame->GetTimestamp()) : -1, expected)
            << "step " << step;
        // Compares the position as well as the frame, so a drift in the buffer's bookkeeping shows
        // at the step that caused it or soon after.
        ASSERT_EQ(Recent(buffer), recent) << "step " << step;
    }
}

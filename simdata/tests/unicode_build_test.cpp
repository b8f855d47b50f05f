// Built against the Unicode library: the data model behaves the same.
#include "ZuCSimulationDataFrames.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(index, 1u);
}

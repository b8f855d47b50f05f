// One frame of motion data: the poses of all bodies at one instant (entry i
// is the pose of body i) and the frame's time stamp in seconds. The frame
// owns its poses; data points append one new pose per body, in body order.
#pragma once

#include "ZuCSimulationData.h"

class ZuCSimulationDataFrame : public CTypedPtrList<CPtrList, ZuCSimulationData*> {
public:
    ZuCSimulationDataFrame();
    ~ZuCSimulationDataFrame() override;
    // Copies the matrices of the non-null poses (not their events) and the
    // time stamp; body indices after a null entry of the source shift.
    ZuCSimulationDataFrame& operator=(const ZuCSimulationDataFrame& other);

    // Pose of body index (0-based), null when there is none.
    ZuCSimulationData* GetSimulationData(long index) const;
    double GetTimestamp() const;
    void SetTimestamp(double dTimestamp);

private:
    void DeletePoses();

    double m_dTimestamp;
};

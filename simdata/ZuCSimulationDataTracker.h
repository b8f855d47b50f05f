// The current frame of each of several data points, as the router hands them
// to every sink: a list of frame pointers and the names of the points they
// came from, joined by "|" in the same order. The frames belong to the
// points' frame buffers; the tracker never deletes one.
#pragma once

#include "ZuCSimulationDataFrame.h"

class ZuCSimulationDataTracker : public CTypedPtrList<CPtrList, ZuCSimulationDataFrame*> {
public:
    ZuCSimulationDataTracker();
    ~ZuCSimulationDataTracker() override;
    ZuCSimulationDataTracker(const ZuCSimulationDataTracker&) = delete;
    // Lists a new copy of every non-null frame of the other tracker and takes
    // its names. The copies are not the tracker's: whoever assigns owns
    // them and deletes them before the tracker forgets them.
    ZuCSimulationDataTracker& operator=(const ZuCSimulationDataTracker& other);

    int SetSimulationDataPoints(const CString& strNames);
    LPCTSTR GetSimulationDataPoints() const;
    // The frame of the named point (ignoring case); null when the name is not
    // listed or has no entry.
    ZuCSimulationDataFrame* GetFrameOfSimulationDataPoint(const CString& strName) const;

private:
    CString m_strNames;
};

/*
 * Pairs a list of frame pointers with a joined string of point names and finds a frame by the
 * place of its name in that string. Nothing here checks that the two match, so whoever fills the
 * tracker must keep them in the same order.
 */
#include "ZuCSimulationDataTracker.h"

#include "ZuCSimulationDataPointHelper.h"

ZuCSimulationDataTracker::ZuCSimulationDataTracker() = default;

ZuCSimulationDataTracker::~ZuCSimulationDataTracker() {
    RemoveAll();
}

ZuCSimulationDataTracker&
ZuCSimulationDataTracker::operator=(const ZuCSimulationDataTracker& other) {
    if (this == &other)
        return *this;
    RemoveAll();
    for (POSITION pos = other.GetHeadPosition(); pos;) {
        const ZuCSimulationDataFrame* pFrame = other.GetNext(pos);
        if (pFrame == nullptr)
            continue;
        auto* pCopy = new ZuCSimulationDataFrame;
        *pCopy = *pFrame;
        AddTail(pCopy);
    }
    m_strNames = other.m_strNames;
    return *this;
}

int ZuCSimulationDataTracker::SetSimulationDataPoints(const CString& strNames) {
    m_strNames = strNames;
    return 1;
}

LPCTSTR ZuCSimulationDataTracker::GetSimulationDataPoints() const {
    // The pointer refers to the text inside m_strNames and is good only until the names change or
    // the tracker is destroyed.
    return m_strNames;
}

ZuCSimulationDataFrame*
ZuCSimulationDataTracker::GetFrameOfSimulationDataPoint(const CString& strName) const {
    ZuCSimulationDataPointHelper helper;
    long lIndex = helper.GetPosition(m_strNames, strName, CString(_T("|")));
    // There may be more names than frames. With names "a|b" and one frame, "b" has index 1 and
    // yields null.
    if (lIndex < 0 || lIndex >= GetCount())
        return nullptr;
    POSITION pos = FindIndex(lIndex);
    return pos ? GetAt(pos) : nullptr;
}

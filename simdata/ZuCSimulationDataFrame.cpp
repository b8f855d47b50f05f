/*
 * Manages a list of heap-allocated poses and their time stamp. Assignment and destruction both go
 * through DeletePoses, so a pose pointer taken from a frame is invalid after either.
 */
#include "ZuCSimulationDataFrame.h"

ZuCSimulationDataFrame::ZuCSimulationDataFrame() : m_dTimestamp(0.0) {}

ZuCSimulationDataFrame::~ZuCSimulationDataFrame() {
    DeletePoses();
}

ZuCSimulationDataFrame& ZuCSimulationDataFrame::operator=(const ZuCSimulationDataFrame& other) {
    // Assigning a frame to itself would delete the poses it copies from.
    if (this == &other)
        return *this;
    DeletePoses();
    for (POSITION pos = other.GetHeadPosition(); pos;) {
        const ZuCSimulationData* pSource = other.GetNext(pos);
        if (pSource == nullptr)
            continue;
        // Only the matrix travels through this buffer; the new pose starts without events.
        float m[4][4];
        pSource->GetMatrix4x4(m);
        auto* pCopy = new ZuCSimulationData;
        pCopy->SetMatrix4x4(m);
        AddTail(pCopy);
    }
    m_dTimestamp = other.m_dTimestamp;
    return *this;
}

ZuCSimulationData* ZuCSimulationDataFrame::GetSimulationData(long index) const {
    // The range check comes first because FindIndex must yield a valid position for GetAt. An
    // empty frame returns null for index 0.
    if (index < 0 || index >= GetCount())
        return nullptr;
    return GetAt(FindIndex(index));
}

double ZuCSimulationDataFrame::GetTimestamp() const {
    return m_dTimestamp;
}

void ZuCSimulationDataFrame::SetTimestamp(double dTimestamp) {
    m_dTimestamp = dTimestamp;
}

void ZuCSimulationDataFrame::DeletePoses() {
    while (!IsEmpty())
        delete RemoveTail();
}

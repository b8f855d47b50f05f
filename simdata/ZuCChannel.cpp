/*
 * Keeps what concrete channels have in common: the type text, a body count that starts at zero,
 * and a pointer to the data point, which the destructor leaves alone.
 */
#include "ZuCChannel.h"

ZuCChannel::ZuCChannel(CString strType, ZuCSimulationDataPoint* pPoint)
    : m_dwNumberOfBodies(0), m_pSimulationDataPoint(pPoint), m_strType(std::move(strType)) {}

ZuCChannel::~ZuCChannel() = default;

CString ZuCChannel::GetType() {
    return m_strType;
}

void ZuCChannel::SetSimulationDataPoint(ZuCSimulationDataPoint* pPoint) {
    m_pSimulationDataPoint = pPoint;
}

unsigned long ZuCChannel::GetNumberOfBodies() const {
    return m_dwNumberOfBodies;
}

ZuCSimulationDataPoint* ZuCChannel::GetSimulationDataPoint() const {
    return m_pSimulationDataPoint;
}

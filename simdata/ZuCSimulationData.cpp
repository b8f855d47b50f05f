/*
 * Stores one body's transform together with the event records it owns. The matrix is the only
 * stored form of the pose: rotation, translation and angles are read out of it on request, so they
 * cannot disagree. Events live on the heap and are freed on assignment, removal or destruction.
 */
#include "ZuCSimulationData.h"

#include <cmath>

namespace {

constexpr double kDegreesPerRadian = 57.29577951293265;

} // namespace

ZuCSimulationData::ZuCSimulationData() {
    Init4x4(m_Matrix);
}

ZuCSimulationData::~ZuCSimulationData() {
    RemoveEvents();
}

ZuCSimulationData& ZuCSimulationData::operator=(const ZuCSimulationData& other) {
    // Assigning a pose to itself would free the events before copying them.
    if (this == &other)
        return *this;
    // The matrix is replaced outright, while old events are freed first and the source's are
    // duplicated in order, so the two poses never share a record.
    CopyMatrix4x4(other.m_Matrix, m_Matrix);
    RemoveEvents();
    for (POSITION pos = other.m_Events.GetHeadPosition(); pos;) {
        const _TEventData* pSource = other.m_Events.GetNext(pos);
        auto* pCopy = new _TEventData{};
        CopyEvent(pSource, pCopy);
        AddEvent(pCopy);
    }
    return *this;
}

// The record must come from new, since RemoveEvents frees it with delete.
void ZuCSimulationData::AddEvent(_TEventData* pEvent) {
    if (pEvent == nullptr)
        return;
    m_Events.AddTail(pEvent);
}

void ZuCSimulationData::CopyEvent(const _TEventData* pFrom, _TEventData* pTo) const {
    if (pFrom == nullptr || pTo == nullptr)
        return;
    *pTo = *pFrom;
}

// Gives access to the live list; its records still belong to the pose.
ZuCEventDataList* ZuCSimulationData::GetEvents() {
    return &m_Events;
}

const ZuCEventDataList* ZuCSimulationData::GetEvents() const {
    return &m_Events;
}

void ZuCSimulationData::RemoveEvents() {
    while (!m_Events.IsEmpty())
        delete m_Events.RemoveTail();
}

// Same layout as GetMatrix4x4, with no transposition.
void ZuCSimulationData::GetMatrixWTm4(float (&m)[4][4]) const {
    CopyMatrix4x4(m_Matrix, m);
}

void ZuCSimulationData::GetMatrix4x4(float (&m)[4][4]) const {
    CopyMatrix4x4(m_Matrix, m);
}

void ZuCSimulationData::SetMatrixWTm4(const float (&m)[4][4]) {
    CopyMatrix4x4(m, m_Matrix);
}

void ZuCSimulationData::SetMatrix4x4(const float (&m)[4][4]) {
    CopyMatrix4x4(m, m_Matrix);
}

void ZuCSimulationData::CopyMatrixWTm4(const float (&from)[4][4], float (&to)[4][4]) const {
    CopyMatrix4x4(from, to);
}

void ZuCSimulationData::CopyMatrix4x4(const float (&from)[4][4], float (&to)[4][4]) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            to[i][j] = from[i][j];
    }
}

void ZuCSimulationData::GetMatrix3x3(float (&r)[3][3]) const {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r[i][j] = m_Matrix[i][j];
    }
}

void ZuCSimulationData::SetMatrix3x3AndVector(const float (&r)[3][3], const float (&v)[3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m_Matrix[i][j] = r[i][j];
        // The vector fills column 3, so {1, 2, 3} lands in [0][3], [1][3] and [2][3].
        m_Matrix[i][3] = v[i];
    }
}

void ZuCSimulationData::CopyMatrix3x3(const float (&from)[3][3], float (&to)[3][3]) const {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            to[i][j] = from[i][j];
    }
}

void ZuCSimulationData::GetVector(float (&v)[3]) const {
    for (int i = 0; i < 3; ++i)
        v[i] = m_Matrix[i][3];
}

void ZuCSimulationData::CopyVector(const float (&from)[3], float (&to)[3]) const {
    for (int i = 0; i < 3; ++i)
        to[i] = from[i];
}

void ZuCSimulationData::Init4x4(float (&m)[4][4]) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            m[i][j] = i == j ? 1.0f : 0.0f;
    }
}

void ZuCSimulationData::Init3x3(float (&m)[3][3]) const {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m[i][j] = i == j ? 1.0f : 0.0f;
    }
}

// Finds a from column 0, then turns the matrix back by a to read b and c. The second argument for
// b is a length, so b stays within -90 to 90 degrees. A quarter turn about z has m10 = 1 and m01 =
// -1 and gives 90, 0, 0. When m00 and m10 are both plain zero, a becomes 0 and c carries the
// remaining turn.
void ZuCSimulationData::GetKardanAngles(double& a, double& b, double& c, int inDegrees) const {
    auto m = [this](int r, int col) { return static_cast<double>(m_Matrix[r][col]); };
    a = std::atan2(m(1, 0), m(0, 0));
    double s = std::sin(a), co = std::cos(a);
    b = std::atan2(-m(2, 0), m(0, 0) * co + m(1, 0) * s);
    c = std::atan2(m(0, 2) * s - m(1, 2) * co, m(1, 1) * co - m(0, 1) * s);
    if (!inDegrees)
        return;
    a *= kDegreesPerRadian;
    b *= kDegreesPerRadian;
    c *= kDegreesPerRadian;
}

// Finds a from column 2, then undoes it to get b, which lies between 0 and 180 degrees, and c.
// With b = 0 only the sum of a and c is defined: for plain zeros in m02 and m12, a becomes 0, so a
// quarter turn about z gives 0, 0, 90 here.
void ZuCSimulationData::GetEulerAngles(double& a, double& b, double& c, int inDegrees) const {
    auto m = [this](int r, int col) { return static_cast<double>(m_Matrix[r][col]); };
    a = std::atan2(m(1, 2), m(0, 2));
    double s = std::sin(a), co = std::cos(a);
    b = std::atan2(m(0, 2) * co + m(1, 2) * s, m(2, 2));
    c = std::atan2(m(1, 0) * co - m(0, 0) * s, m(1, 1) * co - m(0, 1) * s);
    if (!inDegrees)
        return;
    a *= kDegreesPerRadian;
    b *= kDegreesPerRadian;
    c *= kDegreesPerRadian;
}

// Pose of one body in one frame of motion data: a row-major 4x4 float
// transform (rotation in rows/columns 0-2, translation in column 3, identity
// at creation) and the event records that travel with the pose. Angles are
// radians inside; the angle getters convert to degrees on request.
#pragma once

#include "mfc/mfccoll.h"

// Event record carried with a pose. Nothing in the system interprets it;
// poses only store, copy and free it.
struct _TEventData {
    LONG lEvent;
    double dValues[9];
};

using ZuCEventDataList = CTypedPtrList<CPtrList, _TEventData*>;

class ZuCSimulationData {
public:
    ZuCSimulationData();
    virtual ~ZuCSimulationData();
    // Copies the matrix and the events as new records.
    ZuCSimulationData& operator=(const ZuCSimulationData& other);

    // Appends the record and takes ownership; null is ignored.
    void AddEvent(_TEventData* pEvent);
    void CopyEvent(const _TEventData* pFrom, _TEventData* pTo) const;
    ZuCEventDataList* GetEvents();
    const ZuCEventDataList* GetEvents() const;
    void RemoveEvents();

    void GetMatrixWTm4(float (&m)[4][4]) const;
    void GetMatrix4x4(float (&m)[4][4]) const;
    void SetMatrixWTm4(const float (&m)[4][4]);
    void SetMatrix4x4(const float (&m)[4][4]);
    void CopyMatrixWTm4(const float (&from)[4][4], float (&to)[4][4]) const;
    void CopyMatrix4x4(const float (&from)[4][4], float (&to)[4][4]) const;
    void GetMatrix3x3(float (&r)[3][3]) const;
    // Sets rotation and translation; row 3 stays as it is.
    void SetMatrix3x3AndVector(const float (&r)[3][3], const float (&v)[3]);
    void CopyMatrix3x3(const float (&from)[3][3], float (&to)[3][3]) const;
    void GetVector(float (&v)[3]) const;
    void CopyVector(const float (&from)[3], float (&to)[3]) const;
    void Init4x4(float (&m)[4][4]) const;
    void Init3x3(float (&m)[3][3]) const;

    // Inverse of R = Rz(a) * Ry(b) * Rx(c) for column vectors.
    void GetKardanAngles(double& a, double& b, double& c, int inDegrees) const;
    // Inverse of R = Rz(a) * Ry(b) * Rz(c).
    void GetEulerAngles(double& a, double& b, double& c, int inDegrees) const;

private:
    float m_Matrix[4][4];
    ZuCEventDataList m_Events;
};

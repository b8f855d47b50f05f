/*
 * Implements the shared part of a data point: most calls pass straight to its frame buffer, while
 * the name, owner reference, stream mode, error record and body count are kept here. Derived
 * classes supply the channel itself, and this code calls back into them for the type and stream of
 * the information text and for taking over a filled error record.
 */
#include "ZuCSimulationDataPoint.h"

#include "ZuCSimulationDataPointHelper.h"

// The owner starts as null so that SetOwner finds no earlier reference to release and only takes
// the new one. The buffer merely stores the pointer to this point, which is not fully constructed
// yet.
ZuCSimulationDataPoint::ZuCSimulationDataPoint(IDispatch* pOwner, CString strName)
    : m_strName(std::move(strName)), m_Frames(this), m_bInitialStreamMode(0), m_pOwner(nullptr),
      m_nBodies(0) {
    SetOwner(pOwner);
    m_Frames.ResetFrameBuffer();
}

// Gives back the one owner reference. The buffered frames go afterwards, when m_Frames is
// destroyed as a member.
ZuCSimulationDataPoint::~ZuCSimulationDataPoint() {
    SetOwner(nullptr);
}

ZuCSimulationDataPoint& ZuCSimulationDataPoint::operator=(const ZuCSimulationDataPoint& other) {
    if (this == &other)
        return *this;
    m_strName = other.m_strName;
    // This is a deep copy: the frames held so far are deleted, so frame pointers taken from this
    // point before the assignment become invalid.
    m_Frames = other.m_Frames;
    m_bInitialStreamMode = other.m_bInitialStreamMode;
    m_Error = other.m_Error;
    m_nBodies = other.m_nBodies;
    SetOwner(other.m_pOwner);
    return *this;
}

// Passing the current owner again is allowed: its count goes from 1 to 2 and back to 1. Releasing
// first could drop it to 0 and destroy the object still being assigned.
void ZuCSimulationDataPoint::SetOwner(IDispatch* pOwner) {
    // Reference the new owner first: it may be the one released below.
    if (pOwner)
        pOwner->AddRef();
    if (m_pOwner)
        m_pOwner->Release();
    m_pOwner = pOwner;
}

BOOL ZuCSimulationDataPoint::GetFrameBufferSize(unsigned long& n) {
    return m_Frames.GetFrameBufferSize(n);
}

ZuCSimulationDataFrame* ZuCSimulationDataPoint::GetNext(unsigned long& index, int* wrapped) {
    return m_Frames.GetNext(index, wrapped);
}

ZuCSimulationDataFrame* ZuCSimulationDataPoint::GetPrevious(unsigned long& index, int* wrapped) {
    return m_Frames.GetPrevious(index, wrapped);
}

IDispatch* ZuCSimulationDataPoint::GetOwnerInterface() const {
    if (m_pOwner)
        m_pOwner->AddRef();
    return m_pOwner;
}

CString ZuCSimulationDataPoint::GetName() const {
    return m_strName;
}

CString ZuCSimulationDataPoint::GetConfigurationInfoText(int bFull) {
    ZuCSimulationDataPointHelper helper;
    CString strStream = GetStream();
    if (!bFull && !strStream.IsEmpty()) {
        // Paths come with either separator, and a drive ("C:run1.mdf") is
        // dropped with the directory.
        int nCut = strStream.GetLength() - 1;
        // Scans backwards for the last separator: "C:\data\run1.mdf" stops at index 7 and leaves
        // "run1.mdf". Without a separator nCut ends at -1 and the text stays whole. A path ending
        // in a separator becomes empty, and the helper then writes its placeholder.
        while (nCut >= 0 && strStream[nCut] != _T('\\') && strStream[nCut] != _T('/') &&
               strStream[nCut] != _T(':'))
            --nCut;
        if (nCut >= 0)
            strStream = strStream.Mid(nCut + 1);
    }
    return helper.GenerateConfigurationInfoText(m_strName, GetType(), strStream);
}

void ZuCSimulationDataPoint::SetInitialStreamMode(int bMode) {
    m_bInitialStreamMode = bMode;
}

int ZuCSimulationDataPoint::GetInitialStreamMode() const {
    return m_bInitialStreamMode;
}

int ZuCSimulationDataPoint::GetNumberOfBodies() const {
    return m_nBodies;
}

ZuCSimulationDataFrame* ZuCSimulationDataPoint::GetRecent(unsigned long& index) const {
    return m_Frames.GetRecent(index);
}

int ZuCSimulationDataPoint::SetRecent(unsigned long index) {
    return m_Frames.SetRecent(index);
}

int ZuCSimulationDataPoint::GetBufferedFrames(unsigned long& n) const {
    return m_Frames.GetBufferedFrames(n);
}

unsigned long ZuCSimulationDataPoint::GetRequestedFrameBufferSize() const {
    return m_Frames.GetRequestedFrameBufferSize();
}

void ZuCSimulationDataPoint::SetFrameBufferSize(unsigned long n) {
    m_Frames.SetFrameBufferSize(n);
}

int ZuCSimulationDataPoint::GetMaxFrameBufferSize(int nBodies) const {
    return m_Frames.GetMaxFrameBufferSize(nBodies);
}

// The derived class receives a pointer to the member m_Error, not to a separate record, so the
// next error reported this way overwrites what that pointer shows.
void ZuCSimulationDataPoint::OnError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog,
                                     unsigned int uNumber, const CString& strText1,
                                     const CString& strText2) {
    ZuSetErrorDefClassAndDialog(m_Error, eClass, eDialog);
    m_Error.dwErrorNumber = uNumber;
    m_Error.strText1 = strText1;
    m_Error.strText2 = strText2;
    OnError(&m_Error);
}

void ZuCSimulationDataPoint::OnErrorEx(long lFlag, ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog,
                                       unsigned int uNumber, const CString& strText1,
                                       const CString& strText2) {
    // The flag must be set first, because the OnError call below already hands the record to the
    // derived class.
    ZuSetErrorDefFlag(m_Error, lFlag);
    OnError(eClass, eDialog, uNumber, strText1, strText2);
}

void ZuCSimulationDataPoint::ResetFrameBuffer() {
    m_Frames.ResetFrameBuffer();
}

ZuCSimulationDataFrame* ZuCSimulationDataPoint::GetNewFrameObject(unsigned long& index, int& isNew,
                                                                  int* full) {
    return m_Frames.GetNewFrameObject(index, isNew, full);
}

int ZuCSimulationDataPoint::Append(ZuCSimulationDataFrame* pFrame, unsigned long& count) {
    return m_Frames.Append(pFrame, count);
}

// The count is kept twice: here for GetNumberOfBodies, and in the buffer for its limit. The buffer
// may delete frames at once if the new limit is below its count.
void ZuCSimulationDataPoint::SetNumberOfBodiesForFrameBufferSizeCalculation(int nBodies) {
    m_nBodies = nBodies;
    m_Frames.SetNumberOfBodiesForFrameBufferSizeCalculation(nBodies);
}

int ZuCSimulationDataPoint::IsFrameBufferAtLimit() const {
    return m_Frames.IsFrameBufferAtLimit();
}

// Frame buffer of a data point: the buffered frames (oldest first, owned), a
// 1-based "recent" position that playback moves forwards and backwards, and
// an optional size limit derived from the requested size and the body count.
// A live source reuses the buffered frames round-robin once the limit is
// reached; lowering the limit thins the buffer out backwards from the recent
// frame, keeping the newest one.
//
// Frame pointers handed out stay owned by the buffer and valid until the
// next reset, trim or destruction.
#pragma once

#include "ZuCSimulationDataFrame.h"

#include <optional>
#include <vector>

class ZuCSimulationDataPoint;

class ZuCSimulationDataFrames {
public:
    explicit ZuCSimulationDataFrames(ZuCSimulationDataPoint* pOwner = nullptr,
                                     unsigned long nInitialLimit = 0);
    virtual ~ZuCSimulationDataFrames();
    // Copies the frames (as frame copies), the limit and the recent
    // position; the owner stays.
    ZuCSimulationDataFrames& operator=(const ZuCSimulationDataFrames& other);

    void ResetFrameBuffer();
    ZuCSimulationDataFrame* GetRecent(unsigned long& index) const;
    int SetRecent(unsigned long index);
    ZuCSimulationDataFrame* GetNext(unsigned long& index, int* wrapped = nullptr);
    ZuCSimulationDataFrame* GetPrevious(unsigned long& index, int* wrapped = nullptr);
    // The frame a source fills next: a buffered one to overwrite when the
    // buffer is at its limit (isNew 0), else a new one to Append (isNew 1).
    ZuCSimulationDataFrame* GetNewFrameObject(unsigned long& index, int& isNew,
                                              int* full = nullptr);
    int Append(ZuCSimulationDataFrame* pFrame, unsigned long& count);
    int GetBufferedFrames(unsigned long& n) const;
    int GetFrameBufferSize(unsigned long& n) const;
    unsigned long GetRequestedFrameBufferSize() const;
    void SetFrameBufferSize(unsigned long n);
    int GetMaxFrameBufferSize(int nBodies) const;
    void SetNumberOfBodiesForFrameBufferSizeCalculation(int nBodies);
    int IsFrameBufferAtLimit() const;

    ZuCSimulationDataPoint* GetOwner() const;

private:
    long Count() const;
    void DeleteFrames();
    void Trim();
    void ClampRecent();
    // Node of the 1-based position, null when there is none. Steps next to
    // the recent node or an end of the list cost nothing; other positions
    // come from a table of nodes rebuilt after frames were removed.
    POSITION PositionOf(long position) const;
    void MoveRecent(long position);
    ZuCSimulationDataFrame* RecentFrame() const;

    CTypedPtrList<CPtrList, ZuCSimulationDataFrame*> m_Frames;
    LONG m_lRecent;
    std::optional<unsigned long> m_Limit;
    unsigned long m_nRequested;
    int m_nBodies;
    ZuCSimulationDataPoint* m_pOwner;
    POSITION m_posRecent;                  // node at m_lRecent; null when recent names no frame
    mutable std::vector<POSITION> m_Nodes; // node of each position while m_bNodesValid
    mutable bool m_bNodesValid = true;
};

// The stream behind a data point: the file, device or connection a point
// reads frames from or writes frames to. The base keeps the type text, the
// point that uses the channel (not owned) and the stream's body count; a
// concrete channel implements the stream and reports its errors through the
// point's OnError.
#pragma once

#include "ZuCSimulationDataFrame.h"

class ZuCSimulationDataPoint;

class ZuCChannel : public CObject {
public:
    explicit ZuCChannel(CString strType = CString(_T("Display")),
                        ZuCSimulationDataPoint* pPoint = nullptr);
    ~ZuCChannel() override;

    virtual CString GetType();
    // The stream text (a file path).
    virtual CString GetStream() = 0;
    // ZuPOINT_MODE_ bits: source (read), sink (write).
    virtual long GetCommunicationMode() = 0;
    // Nonzero when stream or mode changed.
    virtual BOOL SetProperties(const CString& strStream, long lMode) = 0;
    // Checks the stream without keeping it open.
    virtual BOOL CheckConsistency() = 0;
    virtual BOOL IsSink() = 0;
    virtual BOOL IsSource() = 0;
    virtual void Close() = 0;
    virtual BOOL Open() = 0;
    // Body names joined by "|"; sets the body count.
    virtual BOOL GetBodies(CString* pNames) = 0;
    // Fills the frame with the next one of the stream; 0 at its end.
    virtual BOOL ReadFrame(ZuCSimulationDataFrame* pFrame) = 0;
    virtual BOOL WriteFrame(ZuCSimulationDataFrame* pFrame) = 0;
    virtual int HandleNotification(long lCode, unsigned int uValue, long lValue) = 0;

    void SetSimulationDataPoint(ZuCSimulationDataPoint* pPoint);
    unsigned long GetNumberOfBodies() const;

protected:
    ZuCSimulationDataPoint* GetSimulationDataPoint() const;

    DWORD m_dwNumberOfBodies;

private:
    ZuCSimulationDataPoint* m_pSimulationDataPoint;
    CString m_strType;
};

// The file data point: plays a motion data file into the animation (frame
// by frame, keeping every frame read, or streamed into the buffer at once)
// and records the frames handed to it into a new file. After the end of the
// file it keeps delivering frames from its buffer, wrapping round.
#pragma once

#include "ZuCSimulationDataPoint.h"

class ZuCChannelMDF;

class ZuCKesrana : public ZuCSimulationDataPoint {
public:
    ZuCKesrana(IDispatch* pOwner, const CString& strChannelType);
    ~ZuCKesrana() override;

    void CloseConnection() override;
    BOOL OpenConnection() override;
    long GetVersion() override;
    CString GetType() override;
    CString GetStream() override;
    long GetCommunicationMode() override;
    BOOL SetChannelProperties(const CString& strType, const CString& strStream,
                              long lMode) override;
    BOOL CheckConsistency() override;
    BOOL IsSource() override;
    BOOL IsSink() override;
    BOOL CanBeSource() override;
    BOOL CanBeSink() override;
    BOOL IsStreamSource() override;
    BOOL IsBulkSource() override;
    BOOL GetBodies(CString* pNames) override;
    long GetTypes(CStringList* pTypes) override;
    BOOL StreamToBuffer() override;
    BOOL GetFrameBufferSize(unsigned long& n) override;
    ZuCSimulationDataFrame* GetNext(unsigned long& index, int* wrapped = nullptr) override;
    ZuCSimulationDataFrame* GetPrevious(unsigned long& index, int* wrapped = nullptr) override;
    BOOL SetSimulationData(ZuCSimulationDataTracker& tracker) override;
    ZuCSimulationDataFrame* GetSimulationData(unsigned long& index) override;
    ZuTErrorDefEx* GetLastError() override;
    void OnError(ZuTErrorDefEx* pError) override;
    ZuPOINT_StateEnum HandleNotification(long lCode, unsigned int uValue, long lValue) override;
    // No property page exists in this build: the point's file is chosen
    // through SetChannelProperties (the player's customise command).
    CPropertyPage* GetPropertyPage() override;

    BOOL IsBufferPlayback() const { return m_bBufferPlayback; }

private:
    BOOL VerifyChannelType(const CString& strType) const;
    BOOL CreateChannelOfType(const CString& strType);
    void NotifyStreamFrameBufferFull();
    void NotifySimulationFrameBufferFull();

    ZuCChannelMDF* m_pChannel = nullptr;
    ZuTErrorDefEx* m_pPendingError = nullptr;
    BOOL m_bBufferPlayback = FALSE;
};

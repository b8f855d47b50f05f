// A data point with no behaviour of its own, for code that drives the file
// channel or the router from outside the component (the channel's tests, its
// fuzz target, mdfplay and the data-path benchmark). As the owner of a
// channel it refuses every property and answers every query with "no"; as a
// scene sink it accepts the router's properties and takes the frames its
// SetSimulationData override takes. Either way it keeps the last error a
// channel reports through it.
#pragma once

#include "ZuCSimulationDataPoint.h"
#include "ZuCSimulationDataPointHelper.h"

namespace kesrana {

enum class PointRole {
    kChannelOwner, // "File": the point a channel reports through
    kSceneSink,    // "Scene3D": where the router delivers frames
};

class PlainDataPoint : public ZuCSimulationDataPoint {
public:
    explicit PlainDataPoint(PointRole role = PointRole::kChannelOwner)
        : ZuCSimulationDataPoint(
              nullptr, CString(role == PointRole::kSceneSink ? _T("Scene3D") : _T("File"))),
          sink_(role == PointRole::kSceneSink) {}

    void CloseConnection() override {}
    BOOL OpenConnection() override { return TRUE; }
    long GetVersion() override { return 1; }
    CString GetType() override { return CString(); }
    CString GetStream() override { return CString(); }
    long GetCommunicationMode() override { return sink_ ? ZuPOINT_MODE_SINK : 0; }
    BOOL SetChannelProperties(const CString&, const CString&, long) override { return sink_; }
    BOOL CheckConsistency() override { return sink_; }
    BOOL IsSource() override { return FALSE; }
    BOOL IsSink() override { return sink_; }
    BOOL CanBeSource() override { return FALSE; }
    BOOL CanBeSink() override { return sink_; }
    BOOL IsStreamSource() override { return FALSE; }
    BOOL IsBulkSource() override { return FALSE; }
    BOOL GetBodies(CString*) override { return FALSE; }
    long GetTypes(CStringList*) override { return 0; }
    BOOL StreamToBuffer() override { return FALSE; }
    BOOL SetSimulationData(ZuCSimulationDataTracker&) override { return FALSE; }
    ZuCSimulationDataFrame* GetSimulationData(unsigned long&) override { return nullptr; }
    ZuTErrorDefEx* GetLastError() override { return pending; }
    void OnError(ZuTErrorDefEx* pError) override { pending = pError; }
    ZuPOINT_StateEnum HandleNotification(long, unsigned int, long) override {
        return ZuPOINT_STATE_UNCHANGED;
    }
    CPropertyPage* GetPropertyPage() override { return nullptr; }

    ZuTErrorDefEx* pending = nullptr; // the last error reported, null when none

private:
    BOOL sink_;
};

} // namespace kesrana

// libFuzzer target: any bytes as a motion data file (.mdf), opened as the
// file data point opens a source and read frame by frame to its end, as the
// player does.
#include "ZuCChannelMDF.h"
#include "ZuCSimulationDataFrame.h"
#include "ZuCSimulationDataPoint.h"
#include "ZuCSimulationDataPointHelper.h"
#include "korvant_fuzz.h"

namespace {

korvant::fuzz::InputFile g_mdf(".mdf");

// A point that keeps only the last error the channel reports.
class QuietPoint : public ZuCSimulationDataPoint {
public:
    QuietPoint() : ZuCSimulationDataPoint(nullptr, CString(_T("File"))) {}
    void CloseConnection() override {}
    BOOL OpenConnection() override { return TRUE; }
    long GetVersion() override { return 1; }
    CString GetType() override { return CString(); }
    CString GetStream() override { return CString(); }
    long GetCommunicationMode() override { return 0; }
    BOOL SetChannelProperties(const CString&, const CString&, long) override { return FALSE; }
    BOOL CheckConsistency() override { return FALSE; }
    BOOL IsSource() override { return FALSE; }
    BOOL IsSink() override { return FALSE; }
    BOOL CanBeSource() override { return FALSE; }
    BOOL CanBeSink() override { return FALSE; }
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

    ZuTErrorDefEx* pending = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = g_mdf.Write(data, size);
    QuietPoint point;
    ZuCChannelMDF channel;
    channel.SetSimulationDataPoint(&point);
    channel.SetProperties(CString(path.c_str()), ZuPOINT_MODE_SOURCE);
    if (channel.Open()) {
        CString names;
        channel.GetBodies(&names);
        channel.GetFrameCount();
        // Every frame is at least a line, so a file of n bytes has fewer frames.
        for (std::size_t frames = 0; frames <= size; ++frames) {
            ZuCSimulationDataFrame frame;
            if (!channel.ReadFrame(&frame))
                break;
        }
        channel.Close();
    }
    return 0;
}

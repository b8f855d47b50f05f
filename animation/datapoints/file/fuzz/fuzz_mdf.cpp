// libFuzzer target: any bytes as a motion data file (.mdf), opened as the
// file data point opens a source and read frame by frame to its end, as the
// player does.
#include "ZuCChannelMDF.h"
#include "ZuCSimulationDataFrame.h"
#include "korvant_fuzz.h"
#include "plaindatapoint.h"

namespace {

korvant::fuzz::InputFile g_mdf(".mdf");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = g_mdf.Write(data, size);
    kesrana::PlainDataPoint point;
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

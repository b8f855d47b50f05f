// Plays a motion data file through the animation's data path as the
// component does: the file data-point plug-in (registered from the build's
// library folder) found through the registry,
// the player created with the host desk's interface, online playback frame
// by frame into a scene sink, then a replay loop over the buffer. Prints the
// frame rate, the last poses and whatever the error module showed.
#include "ZuCSimulationDataControler.h"

#include "Fablor.h"
#include "HostDesk.h"
#include "ZuCSimulationDataPointHelper.h"
#include "ZuCSimulationDataTracker.h"
#include "cli.h"
#include "com/hresult.h"
#include "plaindatapoint.h"
#include "selfregister.h"
#include "win32/modules.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The scene's place in the data path: keeps a copy of the last frame.
class LastFrameSink : public kesrana::PlainDataPoint {
public:
    LastFrameSink() : PlainDataPoint(kesrana::PointRole::kSceneSink) {}
    BOOL SetSimulationData(ZuCSimulationDataTracker& tracker) override {
        if (tracker.IsEmpty() || !tracker.GetHead())
            return TRUE;
        last = *tracker.GetHead();
        ++frames;
        return TRUE;
    }

    ZuCSimulationDataFrame last;
    long frames = 0;
};

const char* const kUsage =
    "usage: mdfplay --file FILE.mdf [--loop N] [--register LIBRARY]...\n"
    "  --file FILE.mdf      the motion data file to play\n"
    "  --loop N             replays over the buffer after the online playback (default 0)\n"
    "  --register LIBRARY   registers a further data-point plug-in (a library path)\n"
    "  -h, --help           this text\n";

int Usage(const std::string& why) {
    return korvant::cli::UsageError("mdfplay", why, kUsage);
}

void PrintErrors(size_t from) {
    const std::vector<std::string> log = korvant::fablor::LogEntries();
    for (size_t i = from; i < log.size(); ++i)
        std::printf("error: %s\n", log[i].c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::string file;
    long loop = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (korvant::cli::IsHelp(arg))
            return korvant::cli::Help(kUsage);
        if (!korvant::cli::OneOf(arg, {"--register", "--file", "--loop"}))
            return Usage("unknown option " + arg);
        if (i + 1 >= argc)
            return Usage(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--register") {
            std::string error;
            if (!korvant::tools::RegisterLibrary(value, error)) {
                std::fprintf(stderr, "mdfplay: %s\n", error.c_str());
                return 1;
            }
        } else if (arg == "--file") {
            file = value;
        } else if (arg == "--loop") {
            char* end = nullptr;
            loop = std::strtol(value, &end, 10);
            if (end == value || *end != 0 || loop < 0)
                return Usage("--loop expects a whole number");
        }
    }
    if (file.empty())
        return Usage("--file is missing");
    // The file data-point plug-in and its error texts come from the build.
    std::string error;
    if (!korvant::tools::RegisterOwnLibraries({"Trelmist", "Kesrana"}, error)) {
        std::fprintf(stderr, "mdfplay: %s\n", error.c_str());
        return 1;
    }

    korvant::hostdesk::HostDesk desk;
    LastFrameSink scene;
    int status = 0;
    {
        ZuCSimulationDataControler player(desk.RemoteInterface());
        player.RegisterSink(&scene);
        const CString kind(_T("File"));
        CStringList names;
        if (player.GetDataPointNames(&names, 1) == 0 || !player.GetRouter().FindDataPoint(kind)) {
            std::fprintf(stderr, "mdfplay: no file data point is registered\n");
            return 1;
        }
        const size_t logStart = korvant::fablor::LogEntries().size();
        player.SetChannelProperties(kind, CString(_T("MDF")), CString(file.c_str()), 1);
        player.SelectDataPoint(kind);
        std::printf("source: %s\n", CStringA(player.GetConfigurationInfoText(kind, 1)).GetString());

        const auto start = std::chrono::steady_clock::now();
        player.OnCommand(ZuID_SIMULATION_START);
        // After the end of its file the point keeps serving its buffer, so
        // playback ends once a step adds no frame to it.
        unsigned long before = 0, after = 0;
        while (player.IsOnline()) {
            player.GetBufferedFrames(kind, before);
            player.OnIdle();
            player.GetBufferedFrames(kind, after);
            if (after == before)
                player.OnCommand(ZuID_SIMULATION_STOP);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        unsigned long buffered = 0;
        player.GetBufferedFrames(kind, buffered);
        if (buffered == 0) {
            std::printf("played: no frame\n");
            PrintErrors(logStart);
            status = 1;
        } else {
            std::printf("played: %lu frames in %.3f s, %.0f frames per second\n", buffered, seconds,
                        seconds > 0 ? buffered / seconds : 0.0);
            player.OnCommand(ZuID_PLAYER_FIRST);
            if (loop > 0)
                player.OnCommand(ZuID_PLAYER_LOOP);
            for (long k = 0; k < loop; ++k)
                player.OnIdle();
            player.OnCommand(ZuID_PLAYER_STOP);
            unsigned long recent = 0;
            player.GetRecentIndex(kind, &recent);
            std::printf("replay: %ld loop steps, recent frame %lu, time %.6f s\n", loop, recent,
                        scene.last.GetTimestamp());
            long b = 0;
            for (POSITION pos = scene.last.GetHeadPosition(); pos; ++b) {
                float v[3];
                scene.last.GetNext(pos)->GetVector(v);
                std::printf("pose Body_%ld: %.4f %.4f %.4f\n", b, v[0], v[1], v[2]);
            }
            PrintErrors(logStart);
        }
        player.UnregisterSink(&scene);
    }
    return status;
}

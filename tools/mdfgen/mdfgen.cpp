// Writes a motion data file for demonstrations and measurements: bodies
// moving on circles of radius 1 + body index, one frame per time step,
// through the file data point's own channel so the file is what a recording
// would produce.
#include "ZuCChannelMDF.h"

#include "ZuCSimulationDataPointHelper.h"
#include "cli.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Checks the options, opens the channel as a sink, then builds one frame per time step, writes it
// and closes the channel after the last. WholeNumber accepts only text that strtol reads to its
// end as a value above zero, so "12x", "" and "0" are refused, while main applies the upper
// limits. Option errors leave through Usage before the channel is touched.
bool WholeNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == 0 && value > 0;
}

const char* const kUsage =
    "usage: mdfgen --out FILE.mdf [--bodies N] [--frames N] [--step SECONDS]\n"
    "  --out FILE.mdf      the motion data file to write\n"
    "  --bodies N          bodies on circles (1 to 3000000, default 3)\n"
    "  --frames N          frames (1 to 65535, default 250)\n"
    "  --step SECONDS      time between frames (default 0.04)\n"
    "  -h, --help          this text\n";

int Usage(const std::string& why) {
    return korvant::cli::UsageError("mdfgen", why, kUsage);
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    long bodies = 3, frames = 250;
    double step = 0.04;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (korvant::cli::IsHelp(arg))
            return korvant::cli::Help(kUsage);
        if (!korvant::cli::OneOf(arg, {"--out", "--bodies", "--frames", "--step"}))
            return Usage("unknown option " + arg);
        // Checked before argv[++i], so an option given last without a value is reported and not
        // read past the arguments.
        if (i + 1 >= argc)
            return Usage(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--out") {
            out = value;
        } else if (arg == "--bodies") {
            if (!WholeNumber(value, bodies) || bodies > ZuCChannelMDF::kMaxBodies)
                return Usage("--bodies expects a whole number from 1 to 3000000");
        } else if (arg == "--frames") {
            // A number too large for long is also refused here, since strtol then returns
            // LONG_MAX, which is above the limit.
            if (!WholeNumber(value, frames) || frames > 0xFFFF)
                return Usage("--frames expects a whole number from 1 to 65535");
        } else if (arg == "--step") {
            char* end = nullptr;
            step = std::strtod(value, &end);
            // Written as !(step > 0) so that NaN is refused too; step <= 0 would let it through.
            if (end == value || *end != 0 || !(step > 0))
                return Usage("--step expects a positive number of seconds");
        }
    }
    if (out.empty())
        return Usage("--out is missing");

    ZuCChannelMDF channel;
    // The frame count is shifted above the low 16 bits and the mode added to it: 250 frames give
    // 250 << 16 = 16384000 plus the mode. A count up to 65535 fits in 16 bits.
    if (!channel.SetProperties(CString(out.c_str()), (frames << 16) + ZuPOINT_MODE_SINK) ||
        !channel.Open()) {
        std::fprintf(stderr, "mdfgen: cannot write %s\n", out.c_str());
        return 1;
    }
    for (long f = 0; f < frames; ++f) {
        ZuCSimulationDataFrame frame;
        // Multiplying the index, not adding step each time, keeps rounding errors from piling up:
        // frame 25 at 0.04 lies at 1.0 s.
        const double t = f * step;
        frame.SetTimestamp(t);
        for (long b = 0; b < bodies; ++b) {
            // Speeds repeat every ten bodies: body 0 turns at 1.0 radian per second, body 9 at 1.9
            // and body 10 at 1.0 again, but on radius 11 and at height 1.0.
            const double angle = t * (1.0 + 0.1 * static_cast<double>(b % 10));
            const double radius = 1.0 + static_cast<double>(b);
            const float c = static_cast<float>(std::cos(angle));
            const float s = static_cast<float>(std::sin(angle));
            // A rotation about z by the same angle that places the body, so its orientation turns
            // along with its orbit.
            const float r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
            const float v[3] = {static_cast<float>(radius * std::cos(angle)),
                                static_cast<float>(radius * std::sin(angle)),
                                static_cast<float>(0.1 * static_cast<double>(b))};
            auto* pose = new ZuCSimulationData;
            pose->SetMatrix3x3AndVector(r, v);
            frame.AddTail(pose);
        }
        if (!channel.WriteFrame(&frame)) {
            std::fprintf(stderr, "mdfgen: writing frame %ld of %s failed\n", f + 1, out.c_str());
            return 1;
        }
    }
    channel.Close();
    std::printf("mdfgen: %ld frames of %ld bodies written to %s\n", frames, bodies, out.c_str());
    return 0;
}

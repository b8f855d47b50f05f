// Shows the frame buffer of a data point at work: a source fills it with the
// poses of bodies moving on circles until the size limit makes it reuse its
// frames round-robin, playback walks it forwards and backwards with wrap,
// and lowering the limit thins it out.
//
//   framebuffer_demo [--bodies N] [--frames N] [--limit N] [--shrink N]
#include "ZuCSimulationDataFrames.h"

#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ParseOptions keeps every value from 1 to at most 1000000, so main's casts to int and unsigned
// long lose nothing. The defaults are repeated as text in kUsage and have to change with it.
struct Options {
    long bodies = 3;
    long frames = 12;
    long limit = 8;
    long shrink = 3;
};

// The ranges printed here are typed out separately from kCounts, which is what enforces them; a
// new option or limit needs both.
const char* const kUsage =
    "usage: framebuffer_demo [--bodies N] [--frames N] [--limit N] [--shrink N]\n"
    "  --bodies N   bodies moving on circles (1 to 1000, default 3)\n"
    "  --frames N   frames the source writes (1 to 1000000, default 12)\n"
    "  --limit N    the buffer's size limit in frames (1 to 100000, default 8)\n"
    "  --shrink N   the lower limit that thins the buffer out (1 to 100000, default 3)\n"
    "  -h, --help   this text\n";

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrameTime = 0.1; // seconds between frames

// Accepts text only if all of it is a decimal number within low to high. On failure it prints the
// reason and leaves out untouched, so the default survives.
bool ParseCount(const char* name, const char* text, long low, long high, long& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover value would
    // reject a good number.
    errno = 0;
    long value = text ? std::strtol(text, &end, 10) : 0;
    // The null test has to come first: without text, end is still null and must not be read. For
    // "12x" end stops at the x, so the number is refused rather than cut to 12.
    if (!text || *text == '\0' || *end != '\0' || errno != 0 || value < low || value > high) {
        std::fprintf(stderr,
                     "framebuffer_demo: %s expects a whole number from %ld to %ld, got \"%s\"\n",
                     name, low, high, text ? text : "");
        return false;
    }
    out = value;
    return true;
}

// 0 to go on, -1 after the help, otherwise the exit code.
int ParseOptions(int argc, char** argv, Options& options) {
    // The member pointer ties each option name to its field in Options, so one loop can parse them
    // all.
    struct Count {
        const char* name;
        long high;
        long Options::*field;
    };
    // The lower bound is 1 for all four. PrintFrame relies on it for body 0, and main for having
    // at least one frame.
    static const Count kCounts[] = {{"--bodies", 1000, &Options::bodies},
                                    {"--frames", 1000000, &Options::frames},
                                    {"--limit", 100000, &Options::limit},
                                    {"--shrink", 100000, &Options::shrink}};
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        // Arguments are handled in order, so an error before --help ends the parse before the help
        // is reached.
        if (korvant::cli::IsHelp(name)) {
            korvant::cli::Help(kUsage);
            return -1;
        }
        const Count* count = nullptr;
        for (const Count& c : kCounts) {
            if (std::strcmp(name, c.name) == 0)
                count = &c;
        }
        if (count == nullptr)
            return korvant::cli::UnknownOption("framebuffer_demo", name, kUsage);
        if (i + 1 >= argc)
            return korvant::cli::UsageError("framebuffer_demo",
                                            std::string(name) + " needs a value", kUsage);
        // Taking the value here steps i past it, so it is never read as an option name; in
        // "--bodies --limit" the second word fails as a number.
        if (!ParseCount(name, argv[++i], 1, count->high, options.*count->field))
            return korvant::cli::kExitUsage;
    }
    return 0;
}

// Body b runs on a circle of radius b + 1 at its own speed and faces along
// its path, so its first Kardan angle is its heading.
void SetPoses(ZuCSimulationDataFrame& frame, long k) {
    // Computed from k instead of summed up, so rounding errors do not build up over a long run.
    double t = k * kFrameTime;
    // The loop fills as many poses as the frame already holds, so a new frame must get its bodies
    // before this call.
    POSITION pos = frame.GetHeadPosition();
    for (int body = 0; pos; ++body) {
        ZuCSimulationData* pose = frame.GetNext(pos);
        double radius = body + 1.0;
        // Body b needs 2 + b seconds for a round. Body 0 at t = 0.5 has angle pi/2: it is at (0,
        // 1) and, a quarter turn further, heads 180 degrees.
        double angle = 2.0 * kPi * t / (2.0 + body);
        auto c = static_cast<float>(std::cos(angle + kPi / 2)),
             s = static_cast<float>(std::sin(angle + kPi / 2));
        float r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
        float v[3] = {static_cast<float>(radius * std::cos(angle)),
                      static_cast<float>(radius * std::sin(angle)), 0};
        pose->SetMatrix3x3AndVector(r, v);
    }
    frame.SetTimestamp(t);
}

void PrintFrame(const char* what, unsigned long index, const ZuCSimulationDataFrame* frame,
                int wrapped) {
    if (!frame) {
        std::printf("  %-8s position %lu: no frame%s\n", what, index, wrapped ? " (wrapped)" : "");
        return;
    }
    const ZuCSimulationData* pose = frame->GetSimulationData(0);
    float v[3];
    pose->GetVector(v);
    double heading, pitch, roll;
    pose->GetKardanAngles(heading, pitch, roll, 1);
    std::printf("  %-8s position %lu: t=%.1f body 0 at (%.3f, %.3f) heading %.1f deg%s\n", what,
                index, frame->GetTimestamp(), v[0], v[1], heading, wrapped ? " (wrapped)" : "");
}

// Reads each frame by making it the recent one, which moves the buffer's playback position; the
// old position is therefore fetched first and put back after the loop.
void PrintBuffer(ZuCSimulationDataFrames& buffer) {
    unsigned long count = 0, recent = 0, limit = 0;
    buffer.GetBufferedFrames(count);
    buffer.GetRecent(recent);
    bool limited = buffer.GetFrameBufferSize(limit);
    std::string stamps;
    for (unsigned long p = 1; p <= count; ++p) {
        unsigned long index = 0;
        buffer.SetRecent(p);
        // The largest time is 99999.9, from 1000000 frames, so 32 characters are ample.
        char text[32];
        std::snprintf(text, sizeof text, "%s%.1f", p > 1 ? " " : "",
                      buffer.GetRecent(index)->GetTimestamp());
        stamps += text;
    }
    if (recent)
        buffer.SetRecent(recent);
    std::printf("buffer: %lu frames, limit %s%lu, recent %lu, times [%s]\n", count,
                limited ? "" : "none ", limited ? limit : 0ul, recent, stamps.c_str());
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    // ParseOptions uses 0 for going on, so the help comes back as -1 and is turned into exit code
    // 0 here.
    if (int status = ParseOptions(argc, argv, options); status != 0)
        return status < 0 ? 0 : status;

    ZuCSimulationDataFrames buffer;
    buffer.SetNumberOfBodiesForFrameBufferSizeCalculation(static_cast<int>(options.bodies));
    buffer.SetFrameBufferSize(static_cast<unsigned long>(options.limit));
    unsigned long limit = 0;
    // Read back so that the line below shows the limit the buffer reports, not the option as
    // typed.
    buffer.GetFrameBufferSize(limit);
    std::printf("source: %ld bodies on circles, %ld frames of %.1f s, buffer limit %lu\n",
                options.bodies, options.frames, kFrameTime, limit);

    long created = 0, reused = 0;
    unsigned long newest = 0;
    for (long k = 0; k < options.frames; ++k) {
        unsigned long index = 0, count = 0;
        int isNew = 0, full = 0;
        ZuCSimulationDataFrame* frame = buffer.GetNewFrameObject(index, isNew, &full);
        // Only a new frame needs poses added; a reused one still has those from its first filling,
        // and adding more would raise its body count.
        if (isNew) {
            for (long b = 0; b < options.bodies; ++b)
                frame->AddTail(new ZuCSimulationData);
        }
        SetPoses(*frame, k);
        // Append comes after SetPoses, so a new frame enters the buffer with its poses and
        // timestamp set. A reused frame is not appended again.
        if (isNew) {
            buffer.Append(frame, count);
            ++created;
        } else {
            ++reused;
        }
        // Once frames are reused, the latest one need not be at the last position, so its position
        // is remembered for the thinning.
        newest = index;
        std::printf("  fill     t=%.1f into position %lu (%s)%s\n", frame->GetTimestamp(), index,
                    isNew ? "new frame" : "reused frame", full ? ", buffer now full" : "");
    }
    std::printf("filled: %ld new frames, %ld reused\n", created, reused);
    PrintBuffer(buffer);

    unsigned long count = 0;
    buffer.GetBufferedFrames(count);
    std::printf("forwards with wrap from position 1:\n");
    buffer.SetRecent(1);
    // One step more than there are frames, so the walk has to pass the end of the buffer and show
    // the wrap.
    for (unsigned long step = 0; step < count + 1; ++step) {
        unsigned long index = 0;
        int wrapped = 0;
        ZuCSimulationDataFrame* frame = buffer.GetNext(index, &wrapped);
        PrintFrame("next", index, frame, wrapped);
    }
    std::printf("backwards with wrap:\n");
    // Starts wherever the forward walk left the recent position, as nothing resets it in between.
    for (unsigned long step = 0; step < count + 1; ++step) {
        unsigned long index = 0;
        int wrapped = 0;
        ZuCSimulationDataFrame* frame = buffer.GetPrevious(index, &wrapped);
        PrintFrame("previous", index, frame, wrapped);
    }

    // Thinning runs backwards from the recent frame: make that the newest.
    buffer.SetRecent(newest);
    std::printf("shrink limit to %ld, thinning backwards from position %lu:\n", options.shrink,
                newest);
    buffer.SetFrameBufferSize(static_cast<unsigned long>(options.shrink));
    PrintBuffer(buffer);
    return 0;
}

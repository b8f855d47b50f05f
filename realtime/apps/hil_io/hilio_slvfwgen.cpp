// Writes the test slave firmware of the HIL I/O board's engine functions
// (devices/hilio_testfw.h): hilio_slvfwgen FILE.
#include <cstdio>
#include <fstream>
#include <vector>

#include "cli.h"
#include "devices/hilio_testfw.h"

namespace fw = bsim::hil::testfw;

int main(int argc, char** argv) {
    const char* const usage = "usage: hilio_slvfwgen FILE\n"
                              "  FILE         where the test slave firmware is written\n"
                              "  -h, --help   this text\n";
    if (int status = 0;
        !korvant::cli::SingleOperand(argc, argv, "hilio_slvfwgen", "FILE", usage, &status))
        return status;
    // Starts out as zeros, so gaps between the tables and the image have a defined content.
    std::vector<unsigned char> bytes(fw::kBytes, 0);
    // Stores a word high byte first whatever the build machine's byte order: 0x00000800 becomes 00
    // 00 08 00. The offset plus 3 must stay below kBytes, as nothing checks it.
    auto put = [&](std::uint32_t offset, std::uint32_t w) {
        bytes[offset] = static_cast<unsigned char>(w >> 24);
        bytes[offset + 1] = static_cast<unsigned char>(w >> 16);
        bytes[offset + 2] = static_cast<unsigned char>(w >> 8);
        bytes[offset + 3] = static_cast<unsigned char>(w);
    };
    for (std::uint32_t i = 0; i < fw::kSteps; ++i) {
        put(fw::kCrankOffset + 4 * i, fw::crank_word(i));
        put(fw::kCam1Offset + 4 * i, fw::cam_word(1, i));
        put(fw::kCam2Offset + 4 * i, fw::cam_word(2, i));
    }
    // The image opens with its length in bytes, not words; the code words follow 4 bytes further
    // on.
    put(fw::kDspOffset, 4 * fw::kDspWords);
    for (std::uint32_t i = 0; i < fw::kDspWords; ++i)
        put(fw::kDspOffset + 4 + 4 * i, fw::dsp_word(i));
    // Written under a temporary name and renamed only after the stream has been closed by the end
    // of the block, so a failed write never leaves a partial file under the final name.
    std::string tmp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "hilio_slvfwgen: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "hilio_slvfwgen: cannot rename %s\n", tmp.c_str());
        return 1;
    }
    return 0;
}

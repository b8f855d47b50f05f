// The test slave firmware of the HIL I/O board's engine functions, as the
// build's generator writes it and the simulated board expects it: a crank
// table (a 60-2 tooth wheel per revolution), two cam tables (one lobe per
// cycle, the second shifted by 90 degrees) and a signal-processor image,
// at fixed offsets of the slave-firmware area (board address 0x30000000 +
// offset). All words big-endian.
#pragma once

#include <cstdint>

namespace bsim::hil::testfw {

inline constexpr std::uint32_t kSteps = 8192;
inline constexpr std::uint32_t kCrankOffset = 0x00000;
inline constexpr std::uint32_t kCam1Offset = 0x08000;
inline constexpr std::uint32_t kCam2Offset = 0x10000;
inline constexpr std::uint32_t kDspOffset = 0x18000; // length in bytes, then the words
inline constexpr std::uint32_t kDspWords = 512;
inline constexpr std::uint32_t kBytes = kDspOffset + 4 + 4 * kDspWords;

// Source words of the tables: the sample is the low byte, signed.
inline std::uint32_t crank_word(std::uint32_t step) {
    // 4096 steps per revolution, 60 teeth of 4096/60 steps, teeth 58 and 59 missing.
    std::uint32_t tooth = (step % 4096) * 60 / 4096;
    bool high = tooth < 58 && ((step % 4096) * 120 / 4096) % 2 == 0;
    return high ? 100u : static_cast<std::uint32_t>(-100);
}
inline std::uint32_t cam_word(std::uint32_t cam, std::uint32_t step) {
    std::uint32_t s = (step + (cam == 2 ? 1024u : 0u)) % kSteps;
    return s < 2048 ? 120u : static_cast<std::uint32_t>(-120);
}
inline std::uint32_t dsp_word(std::uint32_t i) {
    return 0xD5000000u ^ (i * 0x9E3779B1u);
}

} // namespace bsim::hil::testfw

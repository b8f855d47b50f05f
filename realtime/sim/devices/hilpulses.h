// The ECU stimulus of the simulated HIL I/O board as text: the injection
// and ignition pulses the ECU fires in every engine cycle, at crank angles.
//
//   "KIND CH BEGIN END [x]; ..."   KIND inj or ign, CH 1 to 8, BEGIN and END
//                                  in degrees (0 to below 720; END before
//                                  BEGIN: the pulse runs across the cycle
//                                  start), x: the board marks both edges as
//                                  stored beyond the per-cycle limit
//
// At most 4096 pulses; a mistake is named with its item number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bsim::hil {

struct EcuPulse {
    bool ignition = false;
    std::uint32_t channel = 1; // 1 to 8
    double begin_deg = 0.0;
    double end_deg = 0.0;
    bool edge3 = false;
};

inline constexpr std::size_t kMaxPulses = 4096;

bool parse_ecu_pulses(const std::string& text, std::vector<EcuPulse>* out, std::string* error);

} // namespace bsim::hil

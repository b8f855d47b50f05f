// libFuzzer target: any bytes as the HIL board's ECU pulse script; what it
// accepts must be within the script's ranges, and a mistake names its pulse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hilpulses.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<bsim::hil::EcuPulse> pulses;
    std::string error;
    if (!bsim::hil::parse_ecu_pulses(text, &pulses, &error)) {
        if (error.rfind("pulse ", 0) != 0)
            std::abort();
        return 0;
    }
    if (pulses.size() > bsim::hil::kMaxPulses)
        std::abort();
    for (const bsim::hil::EcuPulse& p : pulses) {
        if (p.channel < 1 || p.channel > 8 || !(p.begin_deg >= 0.0 && p.begin_deg < 720.0) ||
            !(p.end_deg >= 0.0 && p.end_deg < 720.0) || p.begin_deg == p.end_deg)
            std::abort();
    }
    return 0;
}

/*
 * Stores an engine-function option's value in a board's settings and tells the caller by the
 * result whether to go on. Repeated wires and pulses add up, while a later fault replaces the
 * earlier one.
 */
#include "hilio_options.h"

#include <algorithm>

namespace bsim::hil {

int take_hil_io_option(const std::string& opt, const char* value, HilIoSettings* io,
                       std::string* error) {
    std::string v = value;
    if (opt == "--hil-timing-wire") {
        if (v.size() != 1 || v[0] < '1' || v[0] > '6') {
            *error = opt + " " + v + ": a timing output is 1 to 6";
            return -1;
        }
        std::uint32_t c = static_cast<std::uint32_t>(v[0] - '0');
        // A wire given twice is kept once: "3" and "3" again leave a single 3.
        if (std::find(io->timing_wires.begin(), io->timing_wires.end(), c) ==
            io->timing_wires.end())
            io->timing_wires.push_back(c);
        return 1;
    }
    if (opt == "--hil-pulses") {
        std::vector<EcuPulse> pulses;
        if (!parse_ecu_pulses(v, &pulses, error)) {
            *error = opt + ": " + *error;
            return -1;
        }
        // The parser limits one script; the check after this limits the sum over repeated options,
        // so 3000 and then 2000 pulses fail.
        io->pulses.insert(io->pulses.end(), pulses.begin(), pulses.end());
        if (io->pulses.size() > kMaxPulses) {
            *error = opt + ": at most " + std::to_string(kMaxPulses) + " pulses in all";
            return -1;
        }
        return 1;
    }
    if (opt == "--hil-io-fault") {
        if (!parse_io_fault(v, &io->fault)) {
            *error = opt + " " + v + ": unknown fault";
            return -1;
        }
        return 1;
    }
    if (opt == "--hil-dsp-image") {
        if (v != "any") {
            *error = opt + " " + v + ": only \"any\" is known";
            return -1;
        }
        // An empty image stands for any image.
        io->dsp_image.clear();
        return 1;
    }
    return 0;
}

} // namespace bsim::hil

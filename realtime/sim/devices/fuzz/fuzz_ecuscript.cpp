// libFuzzer target: any bytes as the ECU interface board's ECU-side script;
// what it accepts has its channel, a time of 0 or more, 16-bit numbers and
// enough of them for its action; a mistake names its event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ecuscript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<bsim::ecu::EcuEvent> events;
    std::string error;
    if (!bsim::ecu::parse_ecu_script(text, &events, &error)) {
        if (error.rfind("ECU event '", 0) != 0)
            std::abort();
        return 0;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bsim::ecu::EcuEvent& e = events[i];
        if ((e.channel != 1 && e.channel != 2) || !(e.at >= 0) ||
            (i > 0 && events[i - 1].at > e.at))
            std::abort();
        for (std::uint32_t v : e.args) {
            if (v > 0xFFFF)
                std::abort();
        }
        std::size_t need = e.action == "equip"     ? 5
                           : e.action == "version" ? 2
                           : (e.action == "subint" || e.action == "expect" || e.action == "error")
                               ? 1
                               : 0;
        bsim::ecu::TolmarBlock b;
        if (e.args.size() < need || ((e.action == "hold" || e.action == "release") &&
                                     !bsim::ecu::tolmar_block_from_name(e.block, &b)))
            std::abort();
    }
    return 0;
}

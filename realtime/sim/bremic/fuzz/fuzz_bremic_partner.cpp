// libFuzzer target: any bytes as the controller board's CAN partner script;
// a refusal names its line, every answer accepted is a data frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bremic_partner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<bsim::can::ScriptedFrame> frames;
    std::vector<bsim::can::Frame> answers;
    std::string error;
    if (!bsim::bremic::parse_partner_script(text, &frames, &answers, &error)) {
        if (error.rfind("line ", 0) != 0)
            std::abort();
        return 0;
    }
    for (const bsim::can::Frame& f : answers)
        if (f.rtr || f.dlc > 8)
            std::abort();
    return 0;
}

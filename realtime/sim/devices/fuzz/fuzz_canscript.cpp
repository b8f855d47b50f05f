// libFuzzer target: any bytes as a CAN partner script, and every frame it
// accepts written back as text and parsed again to the same frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "canscript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<bsim::can::ScriptedFrame> script;
    std::string error;
    if (!bsim::can::parse_script(text, &script, &error)) {
        if (error.rfind("line ", 0) != 0)
            std::abort();
        return 0;
    }
    for (const bsim::can::ScriptedFrame& s : script) {
        bsim::can::Frame again;
        std::string t = bsim::can::frame_text(s.frame);
        if (!bsim::can::parse_frame(t, &again) || again.id != s.frame.id ||
            again.ext != s.frame.ext || again.rtr != s.frame.rtr || again.dlc != s.frame.dlc ||
            std::memcmp(again.data, s.frame.data, 8) != 0 || s.seconds < 0 || s.seconds > 86400)
            std::abort();
    }
    return 0;
}

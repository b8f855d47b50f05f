// The script of the controller board's scripted CAN partner: the lines of
// a CAN partner script ("SECONDS FRAME", see devices/canscript.h) and
// "R ID#DATA" lines, each naming the data frame the partner answers a remote
// request for ID with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devices/canscript.h"

namespace bsim::bremic {

// False with "line N: what" in error.
bool parse_partner_script(std::string_view text, std::vector<can::ScriptedFrame>* frames,
                          std::vector<can::Frame>* answers, std::string* error);

} // namespace bsim::bremic

#include "bremic_partner.h"

namespace bsim::bremic {

bool parse_partner_script(std::string_view text, std::vector<can::ScriptedFrame>* frames,
                          std::vector<can::Frame>* answers, std::string* error) {
    // Answer lines are taken out (blank in their place, so that the frame
    // lines keep their numbers); the rest is a plain partner script.
    std::string script;
    std::size_t line_no = 0, pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        ++line_no;
        if (line.substr(0, 2) == "R ") {
            can::Frame f;
            std::string_view body = line.substr(2);
            while (!body.empty() && (body.back() == '\r' || body.back() == ' '))
                body.remove_suffix(1);
            if (!can::parse_frame(body, &f) || f.rtr) {
                *error = "line " + std::to_string(line_no) + ": not a remote answer \"" +
                         std::string(line.substr(0, 60)) + "\"";
                return false;
            }
            answers->push_back(f);
            script += '\n';
        } else {
            script.append(line);
            script += '\n';
        }
        if (end == text.size())
            break;
        pos = end + 1;
    }
    return can::parse_script(script, frames, error);
}

} // namespace bsim::bremic

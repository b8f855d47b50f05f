/*
 * Turns the stimulus text into a list of pulses. The text is cut at semicolons, each part is split
 * at white space, and its fields are checked one after the other. The result is built in a local
 * list, so a mistake leaves the caller's list unchanged and sets error.
 */
#include "hilpulses.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace bsim::hil {

namespace {

// 720 is refused because it is angle 0 of the next cycle; strtod also reads "nan" and "inf", which
// isfinite refuses.
bool angle(const std::string& t, double* out) {
    if (t.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v) || v < 0.0 || v >= 720.0)
        return false;
    *out = v;
    return true;
}

} // namespace

bool parse_ecu_pulses(const std::string& text, std::vector<EcuPulse>* out, std::string* error) {
    std::vector<EcuPulse> pulses;
    std::size_t start = 0;
    int item = 0;
    // A last part without a semicolon sets start to size + 1 and ends the loop. After a trailing
    // semicolon start equals size, which gives one more, empty part.
    while (start <= text.size()) {
        std::size_t semi = text.find(';', start);
        std::string part =
            text.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        start = semi == std::string::npos ? text.size() + 1 : semi + 1;
        // Empty parts count too: in "; ;inj 1 0 10" the pulse is item 3.
        ++item;
        std::istringstream in(part);
        std::vector<std::string> f;
        for (std::string w; in >> w;)
            f.push_back(w);
        if (f.empty())
            continue;
        std::string where = "pulse " + std::to_string(item) + " (\"" + part + "\"): ";
        if (f.size() != 4 && f.size() != 5) {
            *error = where + "expected KIND CH BEGIN END [x]";
            return false;
        }
        EcuPulse p;
        if (f[0] != "inj" && f[0] != "ign") {
            *error = where + "kind is inj or ign";
            return false;
        }
        p.ignition = f[0] == "ign";
        if (f[1].size() != 1 || f[1][0] < '1' || f[1][0] > '8') {
            *error = where + "channel is 1 to 8";
            return false;
        }
        p.channel = static_cast<std::uint32_t>(f[1][0] - '0');
        if (!angle(f[2], &p.begin_deg) || !angle(f[3], &p.end_deg)) {
            *error = where + "angles are degrees from 0 to below 720";
            return false;
        }
        // An end below the begin is allowed: 700 to 20 runs 40 degrees across the cycle start.
        if (p.begin_deg == p.end_deg) {
            *error = where + "a pulse needs an end apart from its begin";
            return false;
        }
        if (f.size() == 5) {
            if (f[4] != "x") {
                *error = where + "the fifth field can only be x";
                return false;
            }
            p.edge3 = true;
        }
        if (pulses.size() >= kMaxPulses) {
            *error = where + "at most " + std::to_string(kMaxPulses) + " pulses";
            return false;
        }
        pulses.push_back(p);
    }
    *out = std::move(pulses);
    return true;
}

} // namespace bsim::hil

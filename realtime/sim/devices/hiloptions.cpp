/*
 * Splits argv into the simulator's own options, stored in a HilSystem, and the rest, which keeps
 * its order for the next parser. Board options apply to the board added last, so --hil-board has
 * to come before them. Options not known here go on to take_hil_io_option with that board's I/O
 * settings. The first mistake ends the parse with a message; what was stored up to then stays in
 * system.
 */
#include "hiloptions.h"

#include <cstdlib>
#include <cstring>

#include "devices/hilio_options.h"

namespace bsim::hil {

namespace {
// Base 0 takes decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. The minus is
// refused because strtoul would wrap it to a large unsigned value.
bool number(const char* text, unsigned long max, std::uint32_t* out) {
    if (text == nullptr || *text == '\0' || *text == '-')
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if (*end != '\0' || v > max)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// "CH@SECONDS": a CAN channel (0 or 1) and a virtual time up to a day.
bool bus_off_at(const std::string& text, std::uint32_t* channel, double* seconds) {
    std::size_t at = text.find('@');
    if (at == std::string::npos || !number(text.substr(0, at).c_str(), 1, channel))
        return false;
    std::string t = text.substr(at + 1);
    char* end = nullptr;
    *seconds = std::strtod(t.c_str(), &end);
    // The empty text needs its own test, since strtod then stops at the terminator just as after a
    // good number. NaN fails both range comparisons.
    return !t.empty() && *end == '\0' && *seconds >= 0.0 && *seconds <= 86400.0;
}
} // namespace

bool take_hil_options(int argc, char** argv, HilSystem* system, std::vector<char*>* rest,
                      std::string* error) {
    // The program name goes first so that rest has the layout of an argv; argc must be at least 1.
    rest->push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        bool ours = opt.rfind("--hil-", 0) == 0 || opt.rfind("--can-", 0) == 0;
        if (!ours) {
            rest->push_back(argv[i]);
            continue;
        }
        // This flag has no value, so it is handled before the check that demands one.
        if (opt == "--hil-can-sram") {
            if (system->boards.empty()) {
                *error = opt + ": give --hil-board first";
                return false;
            }
            system->boards.back().can_from_sram = true;
            continue;
        }
        if (i + 1 >= argc) {
            *error = "option " + opt + " needs a value";
            return false;
        }
        // The value is consumed here, so it is not looked at as an option even if it begins with
        // "--hil-".
        const char* v = argv[++i];
        std::uint32_t n = 0;
        if (opt == "--can-log") {
            system->can_log = v;
            continue;
        }
        if (opt == "--can-partner-script" || opt == "--can-partner-record") {
            (opt == "--can-partner-script" ? system->can_partner_script
                                           : system->can_partner_record) = v;
            continue;
        }
        if (opt == "--can-partner-rate") {
            // number() leaves n alone when it fails, and the lower limit is tested only after it
            // succeeded.
            if (!number(v, 1000000, &n) || n < 1000) {
                *error = opt + " " + v + ": a bit rate from 1000 to 1000000";
                return false;
            }
            system->can_partner_bitrate = n;
            continue;
        }
        if (opt == "--hil-board" || opt == "--hil-phantom") {
            if (!number(v, 15, &n)) {
                *error = opt + " " + v + ": a slot is 0 to 15";
                return false;
            }
            if (opt == "--hil-phantom") {
                system->phantom_slots.push_back(n);
                continue;
            }
            HilBoardSettings b;
            b.slot = n;
            b.can_report = true;
            b.io.report = true;
            // From here on back() is this board, and the following board options change it.
            system->boards.push_back(b);
            continue;
        }
        if (system->boards.empty()) {
            *error = opt + ": give --hil-board first";
            return false;
        }
        // The reference is good for this pass only: a later push_back may move the boards.
        HilBoardSettings& b = system->boards.back();
        if (opt == "--hil-fault") {
            if (!parse_slave_fault(v, &b.fault)) {
                // The faults are numbered from none on; "?" names none.
                std::string known;
                for (int f = 0; std::strcmp(slave_fault_name(SlaveFault(f)), "?") != 0; ++f)
                    known += (f == 0 ? "" : ", ") + std::string(slave_fault_name(SlaveFault(f)));
                *error = opt + " " + v + ": unknown fault (known: " + known + ")";
                return false;
            }
        } else if (opt == "--hil-flash") {
            b.flash_file = v;
        } else if (opt == "--hil-cpu-type") {
            if (!number(v, 0xFFFF, &n)) {
                *error = opt + " " + v + ": not a 16-bit number";
                return false;
            }
            b.cpu_type = static_cast<std::uint16_t>(n);
        } else if (opt == "--hil-board-id") {
            if (!number(v, 0xFFFF, &n)) {
                *error = opt + " " + v + ": not a 16-bit number";
                return false;
            }
            b.board_id = n;
        } else if (opt == "--hil-can-bus-off") {
            std::uint32_t ch = 0;
            double at = 0;
            if (!bus_off_at(v, &ch, &at)) {
                *error = opt + " " + v + ": give CHANNEL@SECONDS, channel 0 or 1";
                return false;
            }
            // Repeated options add further entries, for the same channel too.
            b.can_bus_off.emplace_back(ch, at);
        } else if (int taken = take_hil_io_option(opt, v, &b.io, error); taken != 1) {
            if (taken == 0)
                *error = "unknown option " + opt;
            return false;
        }
    }
    return true;
}

} // namespace bsim::hil

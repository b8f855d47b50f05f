// Linux main of alvor_dorvelcan_fwprg: the board runner's options, plus the
// simulated HIL I/O boards on the peripheral bus:
//
//   --hil-board SLOT            a HIL I/O board in the slot (repeatable)
//   --hil-fault NAME            fault of the last board's CAN slave (none,
//                               no-answer, busy-loader, erase-error,
//                               write-error, verify-mismatch, status-timeout,
//                               over-temperature)
//   --hil-flash FILE            the last board's slave flash kept in FILE
//   --hil-cpu-type N            the slave's CPU type (3104: ten sectors)
//   --hil-board-id HEX          the last board's id (upper 16 bits)
//   --hil-phantom SLOT          the scanner lists a HIL board nobody answers for
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alvor_dorvelcan_fwprg.h"
#include "boardprogram.h"
#include "devices/hilprofile.h"
#include "symbols.h"
#include "zualvor_startup.h"

namespace {

void on_signal(int) {
    bsim::request_stop_from_signal();
}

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

// Takes our own options out of argv; the rest goes to the board runner's parser.
bool take_hil_options(int argc, char** argv, bsim::hil::HilSystem* system, std::vector<char*>* rest,
                      std::string* error) {
    rest->push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt.rfind("--hil-", 0) != 0) {
            rest->push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            *error = "option " + opt + " needs a value";
            return false;
        }
        const char* v = argv[++i];
        std::uint32_t n = 0;
        if (opt == "--hil-board" || opt == "--hil-phantom") {
            if (!number(v, 15, &n)) {
                *error = opt + " " + v + ": a slot is 0 to 15";
                return false;
            }
            if (opt == "--hil-phantom") {
                system->phantom_slots.push_back(n);
                continue;
            }
            bsim::hil::HilBoardSettings b;
            b.slot = n;
            system->boards.push_back(b);
            continue;
        }
        if (system->boards.empty()) {
            *error = opt + ": give --hil-board first";
            return false;
        }
        bsim::hil::HilBoardSettings& b = system->boards.back();
        if (opt == "--hil-fault") {
            if (!bsim::hil::parse_slave_fault(v, &b.fault)) {
                *error = opt + " " + v + ": unknown fault";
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
        } else {
            *error = "unknown option " + opt;
            return false;
        }
    }
    return true;
}

void publish_firmware_identity() {
    bsim::register_symbol("_zufw_mar", HILCAN_ZUFW_MAR, 'A');
    bsim::register_symbol("_zufw_mir", HILCAN_ZUFW_MIR, 'A');
    bsim::register_symbol("_zufw_mai", HILCAN_ZUFW_MAI, 'A');
    bsim::register_symbol("_zufw_spb", HILCAN_ZUFW_SPB, 'A');
    bsim::register_symbol("_zufw_spn", HILCAN_ZUFW_SPN, 'A');
    bsim::register_symbol("_zufw_plv", HILCAN_ZUFW_PLV, 'A');
    bsim::register_symbol("_zufw_org", HILCAN_ZUFW_ORG, 'A');
    bsim::register_symbol("_zufw_tar", HILCAN_ZUFW_TAR, 'A');
    bsim::register_symbol("_zufw_user_mar", 0, 'A');
    bsim::register_symbol("_zufw_user_mir", 0, 'A');
    bsim::register_symbol("_zufw_user_submir", 0, 'A');
}
} // namespace

int main(int argc, char** argv) {
    const char* name = "alvor_dorvelcan_fwprg";
    bsim::hil::HilSystem system;
    std::vector<char*> rest;
    std::string error;
    boardprogram::Options o;
    if (!take_hil_options(argc, argv, &system, &rest, &error) ||
        !boardprogram::parse_options(static_cast<int>(rest.size()), rest.data(), &o, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return boardprogram::kExitUsage;
    }
    o.config.program_name = name;
    boardprogram::apply_board_options(o, &system.alvor);
    bsim::hil::HilProfile profile(system);
    publish_firmware_identity();

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    bsim::RunResult r = bsim::run_board(o.config, profile, hilcan_main, _zualvor_reset);
    std::fprintf(stderr, "%s on board %s: %s (%s), exit status %d\n", name,
                 o.config.identity.name.c_str(), bsim::stop_reason_name(r.reason),
                 r.message.c_str(), r.exit_status);
    switch (r.reason) {
    case bsim::BoardStop::Reset:
        return boardprogram::kExitReset;
    case bsim::BoardStop::Fault:
        return boardprogram::kExitFault;
    default:
        return boardprogram::kExitDone;
    }
}

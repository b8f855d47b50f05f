// Linux main of alvor_galdir_fwprg: the board runner's options
// (boardprogram.h) and the simulated LIN interface boards:
//
//   --lin-board SLOT             a LIN board in the slot (repeatable)
//   --lin-fault NAME             fault of the last LIN board (linboard.h:
//                                no-start, flag-stuck[:V], flag-error:V[@STEP],
//                                stuck-bit:WORD[@bios], marker-kept,
//                                other-board-id, over-temperature[@STEP])
//   --lin-flash FILE             the last LIN board's slave flash kept in FILE
//   --lin-pcb V:S                its PCB version and sub-version
//   --lin-firmware-version HEX   the version word its flash firmware reports
//
// The slave accepts the flash programmer this program carries.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alvor_galdir_fwprg.h"
#include "boardprogram.h"
#include "devices/linprofile.h"
#include "zualvor_startup.h"

namespace {

// Just passes the request on; run_board then returns to main, which still prints the stop reason
// and picks the exit code.
void on_signal(int) {
    bsim::request_stop_from_signal();
}

// Accepts a text that is a number as a whole and at most max; otherwise it returns false and
// leaves *out alone. The minus sign is refused up front because strtoul would accept it and wrap
// the value.
bool number(const std::string& text, int base, unsigned long max, std::uint32_t* out) {
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, base);
    // A text such as 12x stops at the x, and one without digits stops at its start, so both fail
    // here. On overflow strtoul returns the largest unsigned long, which exceeds the limits used
    // in this program.
    if (*end != '\0' || v > max)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Splits the command line: LIN options and their values go into system, everything else goes to
// rest in its old order, with argv[0] in front, for parse_options. The pointers in rest still
// belong to argv. On false, error holds the text and system may be partly filled, so the caller
// must give up.
bool take_lin_options(int argc, char** argv, bsim::lin::LinSystem* system, std::vector<char*>* rest,
                      std::string* error) {
    rest->push_back(argv[0]);
    // Decoded once from the big-endian bytes and copied into the settings of each board, so that
    // the simulated slave knows the same words load_flash_programmer will write.
    std::vector<std::uint32_t> loader(8192);
    for (std::uint32_t i = 0; i < 8192; ++i) {
        const unsigned char* p = zugaldir_loader_array + 4 * i;
        loader[i] =
            std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        bool ours = opt == "--lin-board" || opt == "--lin-fault" || opt == "--lin-flash" ||
                    opt == "--lin-pcb" || opt == "--lin-firmware-version";
        if (!ours) {
            rest->push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) {
            *error = opt + " needs a value";
            return false;
        }
        std::string v = argv[++i];
        if (opt == "--lin-board") {
            bsim::lin::LinBoardSettings b;
            if (!number(v, 10, 15, &b.slot)) {
                *error = "--lin-board " + v + ": a slot is 0 to 15";
                return false;
            }
            // A slot stands for one address window, so a second board in it could not be told
            // apart from the first.
            for (const auto& other : system->boards) {
                if (other.slot == b.slot) {
                    *error = "slot " + v + " holds two boards";
                    return false;
                }
            }
            b.loader = loader;
            system->boards.push_back(b);
            continue;
        }
        // The remaining options change the board given last: in --lin-board 3 --lin-pcb 2:1
        // --lin-board 5 --lin-flash F, slot 3 gets the PCB version and slot 5 the flash file.
        if (system->boards.empty()) {
            *error = opt + " names no board: give --lin-board first";
            return false;
        }
        // The reference stays valid for this pass, because the branch that adds a board has
        // already gone on to the next argument.
        bsim::lin::LinBoardSettings& b = system->boards.back();
        if (opt == "--lin-fault") {
            if (!bsim::lin::parse_lin_fault(v, &b, error))
                return false;
        } else if (opt == "--lin-flash") {
            b.flash_file = v;
        } else if (opt == "--lin-pcb") {
            // 12:3 gives version 12 and sub-version 3. In 1:2:3 the second part is 2:3, which
            // number refuses at the colon.
            auto colon = v.find(':');
            if (colon == std::string::npos ||
                !number(v.substr(0, colon), 10, 127, &b.pcb_version) ||
                !number(v.substr(colon + 1), 10, 255, &b.sub_version)) {
                *error = "--lin-pcb " + v + ": VERSION:SUBVERSION (0 to 127, 0 to 255)";
                return false;
            }
        } else {
            std::uint32_t word = 0;
            // The text is read as hex with or without 0x, so 100 means 256. The limit of 0xFFFF
            // makes the cast to 16 bits below lossless.
            if (!number(v, 16, 0xFFFF, &word) || word == 0xAAAA) {
                *error = "--lin-firmware-version " + v + ": a 16-bit hex word other than AAAA";
                return false;
            }
            b.firmware_version = static_cast<std::uint16_t>(word);
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    const char* name = "alvor_galdir_fwprg";
    bsim::lin::LinSystem system;
    std::vector<char*> rest;
    std::string error;
    boardprogram::Options o;
    const char* const lin_usage =
        "LIN interface boards:\n"
        "  --lin-board SLOT            a LIN board in SLOT (repeatable); the --lin-* options\n"
        "                              below are for the last one given\n"
        "  --lin-fault NAME            no-start, flag-stuck[:V], flag-error:V[@STEP],\n"
        "                              stuck-bit:WORD[@bios], marker-kept, other-board-id,\n"
        "                              over-temperature[@STEP]\n"
        "  --lin-flash FILE            its slave flash kept in FILE\n"
        "  --lin-pcb V:S               its PCB version and sub-version\n"
        "  --lin-firmware-version HEX  the version word its flash firmware reports\n";
    const auto sections = {boardprogram::alvor_board().usage(), lin_usage};
    // The LIN options must be taken out first, since parse_options is given just the rest. If the
    // first step fails the second does not run, so error keeps the first message.
    if (!take_lin_options(argc, argv, &system, &rest, &error) ||
        !boardprogram::parse_options(static_cast<int>(rest.size()), rest.data(), &o, &error))
        return boardprogram::usage_error(name, error, sections);
    if (o.help) {
        boardprogram::write_usage(stdout, name, sections);
        return boardprogram::kExitDone;
    }
    o.config.program_name = name;
    // The board options go into system before the profile is made from it; a later change to
    // system might not reach the profile.
    boardprogram::apply_board_options(o, &system.alvor);
    bsim::lin::LinProfile profile(system);

    // Zero initialisation leaves sa_flags at 0, without SA_RESTART, so a blocking system call can
    // return with EINTR when the signal comes instead of simply going on.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    bsim::RunResult r = bsim::run_board(o.config, profile, galdir_main, _zualvor_reset);
    std::fprintf(stderr, "%s on board %s: %s (%s), exit status %d\n", name,
                 o.config.identity.name.c_str(), bsim::stop_reason_name(r.reason),
                 r.message.c_str(), r.exit_status);
    // The stop reason decides the exit code of the process. The exit status of the simulated
    // program appears just in the line above, so a script that needs it must read stderr.
    switch (r.reason) {
    case bsim::BoardStop::Reset:
        return boardprogram::kExitReset;
    case bsim::BoardStop::Fault:
        return boardprogram::kExitFault;
    default:
        return boardprogram::kExitDone;
    }
}

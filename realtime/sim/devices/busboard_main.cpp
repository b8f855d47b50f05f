/*
 * Turns a command line into a simulated board and runs a program on it. bus_board_main sends argv
 * through take_bus_options, which fills a HilSystem with boards, wires and ptys, and hands the
 * arguments left over to the board runner's parser. Serial settings, wires and ptys are matched to
 * their boards only after the whole line is read, so they may come before the board they name;
 * --ecu-script and --ecu-record act on the last ECU board so far and must follow it. Unless help
 * was asked for, the system then becomes a HilProfile, and the stop reason of the run decides the
 * exit code.
 */
#include "busboard_main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "boardprogram.h"
#include "devices/hiloptions.h"
#include "devices/uartlink.h"

namespace bsim::hil {

// A const pointer at namespace scope is local to its file unless declared extern first, so the
// header must stay included here. Nothing ties this text to the parsers: a new option needs a line
// here as well.
const char* const kBusOptionsUsage =
    "Bus boards:\n"
    "  --hil-board SLOT          a HIL I/O board in SLOT (repeatable); the --hil-* options\n"
    "                            below are for the last one given\n"
    "  --hil-fault NAME          fault of its CAN slave: none, no-answer, busy-loader,\n"
    "                            erase-error, write-error, verify-mismatch, status-timeout,\n"
    "                            over-temperature, version-block-mismatch\n"
    "  --hil-flash FILE          its slave flash kept in FILE\n"
    "  --hil-cpu-type N          the slave's CPU type (3104: ten sectors)\n"
    "  --hil-board-id HEX        its id (upper 16 bits)\n"
    "  --hil-phantom SLOT        the scanner lists a HIL board nobody answers for\n"
    "  --hil-can-sram            its CAN slave runs from its static RAM from power-on\n"
    "  --hil-can-bus-off CH@SEC  channel CH of its CAN slave goes bus-off SEC seconds after\n"
    "                            its start (repeatable)\n"
    "  --hil-timing-wire C       timing output C drives timing input C (1 to 6)\n"
    "  --hil-pulses SCRIPT       the ECU stimulus, e.g. \"inj 1 30 60; ign 1 100 110\"\n"
    "  --hil-io-fault NAME       table-readback, window-readback, intpos-readback,\n"
    "                            dsp-no-answer, dsp-load-error, dsp-semaphores-held\n"
    "  --hil-dsp-image any       the signal processor takes any image\n"
    "  --can-log FILE            every frame of the simulated CAN bus (candump log)\n"
    "  --can-partner-script FILE a partner node sends the script's frames\n"
    "                            (\"SECONDS ID#DATA\" a line)\n"
    "  --can-partner-record FILE ... and records what it receives (candump log)\n"
    "  --can-partner-rate BPS    its bit rate (default 500000)\n"
    "  --serial-board SLOT       a serial interface board in SLOT\n"
    "  --serial-jumper SLOT      that serial board's interrupt-line jumper is set wrong\n"
    "  --serial-rs485 SLOT:CH    that channel has an RS-485 transceiver\n"
    "  --ecu-board SLOT          an ECU interface board in SLOT\n"
    "  --ecu-script TEXT         what the last ECU board's ECU side does,\n"
    "                            \"TIME CH ACTION [ARGS]; ...\"\n"
    "  --ecu-record FILE         the last ECU board's protocol units log what they see\n"
    "  --uart-wire A,B           a wire between two UARTs: onboard, hil:SLOT, serial:SLOT:CH\n"
    "  --uart-pty UART=PATH      the UART bridged to a pty linked at PATH\n";

namespace {

// Runs in signal context, where few library calls are allowed, so it only passes the request on.
void on_signal(int) {
    bsim::request_stop_from_signal();
}

// Base 0 lets strtoul take decimal, 0x hex and leading-zero octal, so "010" is 8 and "0xF" is 15.
// A leading minus is refused first because strtoul would wrap the value round instead of failing.
// An overflow gives ULONG_MAX, which is above the limits used here (15 and 4). out is written only
// on success.
bool number(const char* text, unsigned long max, std::uint32_t* out) {
    if (text == nullptr || *text == '\0' || *text == '-')
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    // Anything left after the digits fails the text: "3x" stops at the x, and "08" stops at the 8,
    // which is no octal digit.
    if (*end != '\0' || v > max)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Returns a pointer into the vector, which holds only until another board is added;
// take_bus_options therefore calls this after its option loop. Null means that no serial board is
// in the slot.
serial::SerialBoardSettings* serial_board(HilSystem* s, std::uint32_t slot) {
    for (serial::SerialBoardSettings& b : s->serial_boards) {
        if (b.slot == slot)
            return &b;
    }
    return nullptr;
}

// Expects a name that valid_uart_name has accepted: whatever is neither "onboard" nor "hil:..." is
// looked up among the serial boards.
bool board_present(const HilSystem& s, const std::string& uart) {
    if (uart == "onboard")
        return true;
    // atoi stops at the first character that is no digit, so "serial:3:2" gives slot 3 and the
    // channel plays no part here.
    std::uint32_t slot = static_cast<std::uint32_t>(std::atoi(uart.c_str() + uart.find(':') + 1));
    if (uart.rfind("hil:", 0) == 0) {
        for (const HilBoardSettings& b : s.boards) {
            if (b.slot == slot)
                return true;
        }
        return false;
    }
    for (const serial::SerialBoardSettings& b : s.serial_boards) {
        if (b.slot == slot)
            return true;
    }
    return false;
}

// The form is checked before the board, since board_present takes the slot out of the name without
// checking it. opt only labels the message.
bool check_uart(const HilSystem& s, const std::string& opt, const std::string& uart,
                std::string* error) {
    if (!uartlink::valid_uart_name(uart)) {
        *error =
            opt + ": " + uart + " is no UART (onboard, hil:SLOT, serial:SLOT:CH with CH 1 to 4)";
        return false;
    }
    if (!board_present(s, uart)) {
        *error = opt + ": no board for " + uart + " (give --hil-board or --serial-board)";
        return false;
    }
    return true;
}

// One table serves all three kinds of board, so a serial board and an ECU board in the same slot
// clash just as two serial boards do. The slot is the index and must be 0 to 15; number() sees to
// that for serial and ECU boards.
bool slots_unique(const HilSystem& s, std::string* error) {
    bool used[16] = {};
    auto take = [&](std::uint32_t slot) {
        if (used[slot]) {
            *error = "slot " + std::to_string(slot) + " holds two boards";
            return false;
        }
        used[slot] = true;
        return true;
    };
    for (const HilBoardSettings& b : s.boards) {
        if (!take(b.slot))
            return false;
    }
    for (const serial::SerialBoardSettings& b : s.serial_boards) {
        if (!take(b.slot))
            return false;
    }
    for (const ecu::EcuBoardSettings& b : s.ecu_boards) {
        if (!take(b.slot))
            return false;
    }
    return true;
}

} // namespace

// On failure system and rest may already hold part of the line, so a caller has to give up on
// them, as bus_board_main does.
bool take_bus_options(int argc, char** argv, HilSystem* system, std::vector<char*>* rest,
                      std::string* error) {
    // The HIL boards and the CAN bus first (devices/hiloptions.h), in their
    // order; what they leave is ours or the board runner's.
    std::vector<char*> left;
    if (!take_hil_options(argc, argv, system, &left, error))
        return false;
    // The program name goes through untouched because the runner's parser gets rest as an argv of
    // its own; the loop then starts at 1.
    rest->push_back(left[0]);
    std::vector<std::uint32_t> jumpers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rs485;
    for (std::size_t i = 1; i < left.size(); ++i) {
        std::string opt = left[i];
        // Both prefixes are claimed whole: a mistyped --uart-wires ends as an unknown option here
        // and never reaches the runner's parser. Other arguments pass on one by one in their
        // order, which keeps the runner's options next to their values.
        if (opt.rfind("--serial-", 0) != 0 && opt.rfind("--uart-", 0) != 0 &&
            opt != "--ecu-board" && opt != "--ecu-script" && opt != "--ecu-record") {
            rest->push_back(left[i]);
            continue;
        }
        if (i + 1 >= left.size()) {
            *error = "option " + opt + " needs a value";
            return false;
        }
        // The next argument is the value even if it begins with dashes, as every option handled
        // below takes exactly one.
        const char* v = left[++i];
        std::string value = v;
        std::uint32_t n = 0;
        if (opt == "--serial-board" || opt == "--serial-jumper" || opt == "--ecu-board") {
            if (!number(v, 15, &n)) {
                *error = opt + " " + value + ": a slot is 0 to 15";
                return false;
            }
            if (opt == "--serial-board") {
                serial::SerialBoardSettings b;
                b.slot = n;
                system->serial_boards.push_back(b);
            } else if (opt == "--serial-jumper") {
                // Only noted for now, because the board in this slot may still follow on the
                // command line.
                jumpers.push_back(n);
            } else {
                ecu::EcuBoardSettings b;
                b.slot = n;
                system->ecu_boards.push_back(b);
            }
            continue;
        }
        if (opt == "--serial-rs485") {
            std::size_t colon = value.find(':');
            std::uint32_t slot = 0, ch = 0;
            // "3:2" gives slot 3 and channel 2. number() has no lower limit, so channel 0 is
            // refused separately; it would break the shift that later makes the channel's bit.
            if (colon == std::string::npos || !number(value.substr(0, colon).c_str(), 15, &slot) ||
                !number(value.substr(colon + 1).c_str(), 4, &ch) || ch == 0) {
                *error = opt + " " + value + ": expected SLOT:CH with channel 1 to 4";
                return false;
            }
            rs485.emplace_back(slot, ch);
            continue;
        }
        if (opt == "--ecu-script" || opt == "--ecu-record") {
            if (system->ecu_boards.empty()) {
                *error = opt + ": give --ecu-board first";
                return false;
            }
            if (opt == "--ecu-record") {
                // A second --ecu-record for the same board replaces the first.
                system->ecu_boards.back().record = value;
                continue;
            }
            if (!ecu::parse_ecu_script(value, &system->ecu_boards.back().script, error))
                return false;
            continue;
        }
        if (opt == "--uart-wire") {
            std::size_t comma = value.find(',');
            if (comma == std::string::npos) {
                *error = opt + " " + value + ": expected A,B";
                return false;
            }
            system->uart_wires.emplace_back(value.substr(0, comma), value.substr(comma + 1));
            continue;
        }
        if (opt == "--uart-pty") {
            // The first equals sign splits the value, so the path may contain more of them. An
            // empty path is refused.
            std::size_t eq = value.find('=');
            if (eq == std::string::npos || eq + 1 == value.size()) {
                *error = opt + " " + value + ": expected UART=PATH";
                return false;
            }
            system->uart_ptys.emplace_back(value.substr(0, eq), value.substr(eq + 1));
            continue;
        }
        *error = "unknown option " + opt;
        return false;
    }
    // Must come before the lookups below: serial_board returns the first match, which is the right
    // board only if no slot is used twice.
    if (!slots_unique(*system, error))
        return false;
    for (std::uint32_t slot : jumpers) {
        serial::SerialBoardSettings* b = serial_board(system, slot);
        if (b == nullptr) {
            *error = "--serial-jumper " + std::to_string(slot) + ": no serial board in that slot";
            return false;
        }
        b->jumper_line = 5;
    }
    for (const auto& [slot, ch] : rs485) {
        serial::SerialBoardSettings* b = serial_board(system, slot);
        if (b == nullptr) {
            *error = "--serial-rs485 " + std::to_string(slot) + ":" + std::to_string(ch) +
                     ": no serial board in that slot";
            return false;
        }
        // Channel 1 is bit 0, so channel 3 sets 1 << 2 = 4. The OR keeps channels set earlier and
        // makes a repeated option harmless.
        b->rs485_channels = static_cast<std::uint8_t>(b->rs485_channels | (1u << (ch - 1)));
    }
    // Wires and ptys are checked down here because only now are all the boards known.
    for (const auto& [a, b] : system->uart_wires) {
        if (!check_uart(*system, "--uart-wire", a, error) ||
            !check_uart(*system, "--uart-wire", b, error))
            return false;
        if (a == b) {
            *error = "--uart-wire " + a + "," + b + ": a UART cannot be wired to itself";
            return false;
        }
    }
    for (const auto& [uart, path] : system->uart_ptys) {
        if (!check_uart(*system, "--uart-pty", uart, error))
            return false;
    }
    return true;
}

int bus_board_main(int argc, char** argv, const BusProgram& program) {
    HilSystem system;
    std::vector<char*> rest;
    std::string error;
    boardprogram::Options o;
    // The same sections serve the usage error and the help text. The last one is null for a
    // program that sets no usage of its own.
    const auto sections = {boardprogram::alvor_board().usage(), kBusOptionsUsage, program.usage};
    // The bus options go first, as the runner's parser works on what they leave in rest. Help is
    // looked at only after both succeed, so a mistake elsewhere on the line wins over --help.
    if (!take_bus_options(argc, argv, &system, &rest, &error) ||
        !boardprogram::parse_options(static_cast<int>(rest.size()), rest.data(), &o, &error))
        return boardprogram::usage_error(program.name, error, sections);
    if (o.help) {
        boardprogram::write_usage(stdout, program.name, sections);
        return boardprogram::kExitDone;
    }
    o.config.program_name = program.name;
    // Completes system, so it has to come before the profile is built from it.
    boardprogram::apply_board_options(o, &system.alvor);
    HilProfile profile(system);
    if (program.publish != nullptr)
        program.publish();

    // The zeroed struct leaves SA_RESTART off, so a signal makes a blocking read or wait return
    // with EINTR rather than resume. The handlers replace the default action, which would end the
    // process before the result is printed.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    bsim::RunResult r = bsim::run_board(o.config, profile, program.program_main, program.entry);
    std::fprintf(stderr, "%s on board %s: %s (%s), exit status %d\n", program.name,
                 o.config.identity.name.c_str(), bsim::stop_reason_name(r.reason),
                 r.message.c_str(), r.exit_status);
    // The code tells how the board stopped, not what the program returned: exit_status is only
    // printed, and every reason but a reset or a fault gives kExitDone.
    switch (r.reason) {
    case bsim::BoardStop::Reset:
        return boardprogram::kExitReset;
    case bsim::BoardStop::Fault:
        return boardprogram::kExitFault;
    default:
        return boardprogram::kExitDone;
    }
}

} // namespace bsim::hil

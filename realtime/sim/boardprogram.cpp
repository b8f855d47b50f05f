/*
 * Turns a program's command line into options, runs the program on the simulated board they
 * describe, and turns the reason the board stopped into a process exit code. board_program_main
 * drives it: parse_options handles the common options itself and passes the others to a BoardKind,
 * whose make_profile then builds the board profile from the collected Options. The multiprocessor
 * role takes another path, through a global that must be filled before the run and is read with
 * network_role. Nothing is started until the whole command line has been accepted.
 */
#include "boardprogram.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "alvor/alvor_boot.h"
#include "cpu.h"

namespace boardprogram {

namespace {
// Runs in signal context, where only async-signal-safe work is allowed, so it just passes the
// request on.
void on_signal(int) {
    bsim::request_stop_from_signal();
}

// Accepts decimal, 0x hexadecimal and leading-0 octal, so "010" is 8. The whole text must be a
// number, and out is left unwritten on failure.
bool parse_u32(const char* text, std::uint32_t* out) {
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    // strtoull accepts a minus sign and negates in 64 bits, which can bring a negative text back
    // into the 32-bit range; hence the test for '-'.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-')
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// The name becomes a folder in the board directory, so '/' is excluded, and the ban on a leading
// '.' also rules out "." and "..". The explicit ranges keep the test independent of the locale.
bool valid_board_name(const std::string& n) {
    if (n.empty() || n.size() > 64 || n[0] == '.')
        return false;
    for (char c : n) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

// Help text for the options parse_options handles itself; write_usage prints it ahead of the other
// sections. A change to an option there needs one here as well.
const char* const kRunnerOptions =
    "  --name NAME             the board's name in the board directory\n"
    "  --serial N              the board's serial number\n"
    "  --directory DIR         the board directory (default $KORVANT_BOARDS or\n"
    "                          ~/.local/share/korvant/boards)\n"
    "  --no-pace               runs the virtual clock as fast as it goes\n"
    "  --time-limit SECONDS    stops after SECONDS of board time\n"
    "  --wait-for-start        waits for the host's start before the reset entry\n"
    "  --bus-clock HZ          the bus clock\n"
    "  --cpu-clock HZ          the processor clock\n"
    "  -h, --help              this text\n";

// Help text for AlvorBoard. The ranges quoted here are enforced in its parse_option, so both have
// to change together.
const char* const kAlvorOptions =
    "Processor board:\n"
    "  --io-board SLOT:TYPE    an I/O board of TYPE (0 to 30) in SLOT (0 to 15), repeatable\n"
    "  --flash FILE            the board's flash kept in FILE across runs\n"
    "  --flash-fault FAULT[@N] lock-low, lock-high, fail-low, fail-high, busy, cut-erase or\n"
    "                          cut-write from the N-th erase or write on\n"
    "  --switch-position N     the board's switch (0 to 15)\n"
    "  --slave-firmware FILE   a slave firmware in the host memory, as a flash load leaves it\n"
    "  --cable LINK:SIDE:FILE  one end of an optical-link cable in a link, repeatable\n"
    "  --mp-presence W,W,...   the host's optional-member record\n"
    "  --mp-cpu N              the processor number of a multiprocessor program (0 to 31)\n"
    "  --mp-topology FILE      the network's topology file\n";

// Help text for CendraBoard, whose options are parsed by the bsim::cendra functions.
const char* const kCendraOptions =
    "Prototyping unit:\n"
    "  --module SLOT:CLASS:TYPE[:MASK]  a module in SLOT (0 to 15), repeatable\n"
    "  --bootfw-word HEX       the boot-firmware word\n"
    "  --sysctl-fault NAME[@SECONDS]  a fault of the system controller\n"
    "  --ram LOCAL:GLOBAL      the sizes of local and global RAM\n"
    "  --can-flash SLOT:FILE   the CAN module's flash in SLOT kept in FILE\n"
    "  --can-cpu TYPE          the CAN modules' processor (3104, 2690 or other)\n"
    "  --can-fault NAME[@N]    a fault of the CAN modules\n"
    "  --can-partner-script FILE  a partner node on the CAN bus sends the script's frames\n"
    "  --can-partner-record FILE  ... and records what it receives (candump log)\n"
    "  --can-partner-rate BPS  the partner's bit rate\n"
    "  --recorder-flash FILE   the recorder flash kept in FILE\n"
    "  --recorder-cut N        the power fails at the N-th block erase of the recorder flash\n";

namespace {
// Collects the processor board's options and builds an AlvorProfile from them. It keeps no state
// of its own; parsed values go into the caller's Options, which lets one const object serve every
// caller.
class AlvorBoard final : public BoardKind {
public:
    const char* default_name() const override { return "alvor0"; }
    // Must name every option that parse_option reads a value for. One left out would reach
    // parse_option with a null v, which its branches dereference.
    bool option_takes_value(const std::string& opt) const override {
        return opt == "--io-board" || opt == "--flash" || opt == "--flash-fault" ||
               opt == "--switch-position" || opt == "--slave-firmware" || opt == "--cable" ||
               opt == "--mp-presence" || opt == "--mp-cpu" || opt == "--mp-topology";
    }
    // Returns 1 when the option was taken, 0 when it is not one of this board's, and -1 when its
    // value is bad, with the message in error.
    int parse_option(const std::string& opt, const char* v, Options* o,
                     std::string* error) const override {
        if (opt == "--flash") {
            if (*v == '\0') {
                *error = "--flash needs a file name";
                return -1;
            }
            o->flash_file = v;
            return 1;
        }
        if (opt == "--flash-fault") {
            if (!bsim::flash::parse_flash_fault(v, &o->flash_fault)) {
                *error = std::string("--flash-fault ") + v +
                         ": expected lock-low, lock-high, fail-low, fail-high, busy, cut-erase or "
                         "cut-write, optionally with @N (N from 1)";
                return -1;
            }
            return 1;
        }
        if (opt == "--slave-firmware") {
            // The file is read while options are parsed, so an unreadable one is reported before
            // any board exists. Later changes to the file do not affect this run.
            std::ifstream in(v, std::ios::binary);
            if (*v == '\0' || !in) {
                *error = std::string("--slave-firmware ") + v + ": cannot read the file";
                return -1;
            }
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
            // An empty file is refused as well as one larger than the host memory.
            if (bytes.empty() || bytes.size() > bsim::alvor::kHostmemSize) {
                *error = std::string("--slave-firmware ") + v +
                         ": a firmware has 1 byte to the host memory's 16 MB";
                return -1;
            }
            o->slave_firmware = std::move(bytes);
            return 1;
        }
        if (opt == "--switch-position") {
            std::uint32_t n;
            if (!parse_u32(v, &n) || n > 15) {
                *error = std::string("--switch-position ") + v + ": a position is 0 to 15";
                return -1;
            }
            o->switch_position = n;
            return 1;
        }
        if (opt == "--cable") {
            bsim::glink::CableSpec c;
            if (!bsim::glink::parse_cable_option(v, &c, error))
                return -1;
            // A link takes one cable: a second --cable naming the same link is refused, whatever
            // its side or file.
            for (const auto& other : o->cables) {
                if (other.link == c.link) {
                    *error = std::string("--cable ") + v + ": link already has a cable";
                    return -1;
                }
            }
            o->cables.push_back(c);
            return 1;
        }
        if (opt == "--mp-presence") {
            std::vector<std::uint32_t> words;
            std::string text = v;
            std::size_t start = 0;
            // The <= lets the loop see an empty last part, which parse_u32 refuses. For "1,2"
            // start goes 0, 2, 4 and the loop ends past size 3; for "1,2," start reaches 4, equal
            // to the size, and the empty part is an error.
            while (start <= text.size()) {
                std::size_t end = text.find(',', start);
                if (end == std::string::npos)
                    end = text.size();
                std::uint32_t w;
                // The count is tested before the push, so the list never grows past
                // kMpOptMaxWords.
                if (!parse_u32(text.substr(start, end - start).c_str(), &w) ||
                    words.size() >= bsim::alvor::kMpOptMaxWords) {
                    *error = std::string("--mp-presence ") + v +
                             ": expected up to 64 unsigned words separated by commas";
                    return -1;
                }
                words.push_back(w);
                start = end + 1;
            }
            // Replaces the list, so a repeated --mp-presence overrides the earlier one, whereas
            // --io-board and --cable add to theirs.
            o->mp_presence = words;
            return 1;
        }
        if (opt == "--mp-cpu") {
            std::uint32_t n;
            if (!parse_u32(v, &n) || n >= 32) {
                *error = std::string("--mp-cpu ") + v + ": a processor number is 0 to 31";
                return -1;
            }
            o->mp_cpu = static_cast<std::int32_t>(n);
            return 1;
        }
        if (opt == "--mp-topology") {
            if (*v == '\0') {
                *error = "--mp-topology needs a file name";
                return -1;
            }
            o->mp_topology = v;
            return 1;
        }
        // The last option of this board: any other name gives 0, which parse_options reports as
        // unknown.
        if (opt != "--io-board")
            return 0;
        unsigned slot = 0;
        int type = 0;
        char tail = 0;
        // tail catches trailing characters: "3:5" converts two fields and passes, "3:5x" converts
        // three and is refused. A slot of -1 becomes a huge unsigned number and fails the range
        // test.
        if (std::sscanf(v, "%u:%d%c", &slot, &type, &tail) != 2 || slot > 15 || type < 0 ||
            type > 30) {
            *error = std::string("--io-board ") + v +
                     ": expected SLOT:TYPE with slot 0 to 15 and type 0 to 30";
            return -1;
        }
        bsim::alvor::IoBoardSpec spec;
        spec.slot = slot;
        spec.board_type = type;
        o->io_boards.push_back(spec);
        return 1;
    }
    // Carries the board's hardware options only. mp_cpu and mp_topology do not pass through here;
    // board_program_main puts them into the network role.
    std::unique_ptr<bsim::BoardProfile> make_profile(const Options& o) const override {
        bsim::alvor::AlvorBootSettings settings;
        apply_board_options(o, &settings);
        return std::make_unique<bsim::alvor::AlvorProfile>(settings);
    }
    const char* usage() const override { return kAlvorOptions; }
};

// Leaves option parsing to the bsim::cendra functions, which fill the cendra part of Options.
// Their result must follow the same convention as AlvorBoard: negative for an error, 0 for not
// mine, otherwise taken.
class CendraBoard final : public BoardKind {
public:
    const char* default_name() const override { return "unit0"; }
    bool option_takes_value(const std::string& opt) const override {
        return bsim::cendra::cendra_option_takes_value(opt);
    }
    int parse_option(const std::string& opt, const char* v, Options* o,
                     std::string* error) const override {
        return bsim::cendra::parse_cendra_option(opt, v, &o->cendra, error);
    }
    std::unique_ptr<bsim::BoardProfile> make_profile(const Options& o) const override {
        return std::make_unique<bsim::cendra::CendraProfile>(o.cendra);
    }
    const char* usage() const override { return kCendraOptions; }
};
} // namespace

// The object is built on the first call and lives until the process ends, so callers may keep the
// reference or a pointer to it.
const BoardKind& alvor_board() {
    static const AlvorBoard kind;
    return kind;
}
const BoardKind& cendra_board() {
    static const CendraBoard kind;
    return kind;
}

bool parse_options(int argc, char** argv, Options* out, std::string* error) {
    return parse_options(argc, argv, alvor_board(), out, error);
}

// Works on a local Options and copies it out only at the end, so a failed parse leaves out
// unchanged. Common options are matched before the board is asked, so a board cannot redefine
// them.
bool parse_options(int argc, char** argv, const BoardKind& board, Options* out,
                   std::string* error) {
    Options o;
    o.config.clocks.paced = true;
    // Without options the board has its kind's default name, type 10 and serial 1. The type has no
    // option here.
    o.config.identity = {board.default_name(), 10, 1};
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is taken even if it starts with '-'. The words "needs a value" are searched for by
        // usage_error.
        auto value = [&](const char** v) {
            if (i + 1 >= argc) {
                *error = "option " + opt + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (opt == "-h" || opt == "--help") {
            // Ends the parse at once: an error before the help option is still reported, while
            // anything after it is not looked at.
            o.help = true;
            break;
        } else if (opt == "--no-pace") {
            o.config.clocks.paced = false;
        } else if (opt == "--wait-for-start") {
            o.config.wait_for_start = true;
        } else if (opt == "--name") {
            if (!value(&v))
                return false;
            if (!valid_board_name(v)) {
                *error = std::string("--name ") + v +
                         ": a board name has letters, digits, '_', '-' and '.', and does not "
                         "start with '.'";
                return false;
            }
            o.config.identity.name = v;
        } else if (opt == "--serial" || opt == "--bus-clock" || opt == "--cpu-clock") {
            if (!value(&v))
                return false;
            std::uint32_t n;
            // A serial of 0 is allowed, a clock of 0 Hz is not.
            if (!parse_u32(v, &n) || (opt != "--serial" && n == 0)) {
                *error = opt + " " + v + ": not an unsigned 32-bit number" +
                         (opt != "--serial" ? " above 0" : "");
                return false;
            }
            if (opt == "--serial")
                o.config.identity.serial = n;
            else if (opt == "--bus-clock")
                o.config.clocks.bus_clock_hz = n;
            else
                o.config.clocks.cpu_clock_hz = n;
        } else if (opt == "--directory") {
            if (!value(&v))
                return false;
            o.config.directory = v;
        } else if (opt == "--time-limit") {
            if (!value(&v))
                return false;
            char* end = nullptr;
            double t = std::strtod(v, &end);
            // Written as !(t >= 0.0) so that NaN, which fails every comparison, is refused
            // together with negative numbers. The upper bound also stops infinity.
            if (*v == '\0' || *end != '\0' || !(t >= 0.0) || t > 1e7) {
                *error = std::string("--time-limit ") + v + ": not a number of seconds";
                return false;
            }
            o.config.clocks.time_limit_s = t;
        } else if (board.option_takes_value(opt)) {
            // The board has claimed this option as one with a value, so parse_option gets a real
            // string here. Options it does not claim go to the next branch with a null value.
            if (!value(&v))
                return false;
            if (board.parse_option(opt, v, &o, error) < 0)
                return false;
        } else if (int flag = board.parse_option(opt, nullptr, &o, error); flag != 0) {
            if (flag < 0) // a board option without a value (a flag)
                return false;
        } else {
            *error = "unknown option " + opt;
            return false;
        }
    }
    *out = o;
    return true;
}

// The common options come first, then the sections in the order given. A null section is skipped,
// so a caller can pass a text pointer that may be unset.
void write_usage(std::FILE* out, const char* program, std::initializer_list<const char*> sections) {
    std::fprintf(out,
                 "usage: %s [OPTIONS]\n"
                 "Runs the program on its simulated board and publishes the board in the board\n"
                 "directory (boardrunner starts it the same way).\n%s",
                 program, kRunnerOptions);
    for (const char* section : sections) {
        if (section != nullptr)
            std::fputs(section, out);
    }
}

// Prints the full usage only for an unknown option or a missing value; a bad value gets its
// one-line message. The choice rests on the wording of the messages from parse_options, so
// rewording them there changes what is printed here.
int usage_error(const char* program, const std::string& error,
                std::initializer_list<const char*> sections) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    if (error.rfind("unknown option ", 0) == 0 || error.find(" needs a value") != std::string::npos)
        write_usage(stderr, program, sections);
    return kExitUsage;
}

// Copies field by field, so a new hardware option reaches the processor board's profile only when
// a line is added here.
void apply_board_options(const Options& o, bsim::alvor::AlvorBootSettings* settings) {
    settings->io_boards = o.io_boards;
    settings->flash_file = o.flash_file;
    settings->flash_fault = o.flash_fault;
    settings->switch_position = o.switch_position;
    settings->slave_firmware = o.slave_firmware;
    settings->cables = o.cables;
    settings->mp_presence = o.mp_presence;
}

namespace {
// Written by board_program_main before the board runs; until then network_role returns the default
// role.
NetworkRole g_role;
}

const NetworkRole& network_role() {
    return g_role;
}

// Runs one program from command line to exit code. A program that names no board gets the
// processor board.
int board_program_main(int argc, char** argv, const ProgramInfo& program) {
    const BoardKind& board = program.board ? *program.board : alvor_board();
    Options o;
    std::string error;
    // A refused command line ends here, before the signal handlers are installed or a profile is
    // built.
    if (!parse_options(argc, argv, board, &o, &error))
        return usage_error(program.name, error, {board.usage(), program.usage});
    if (o.help) {
        write_usage(stdout, program.name, {board.usage(), program.usage});
        return kExitDone;
    }
    o.config.program_name = program.name;
    // Has to be set before run_board, so that program code running on the board finds its role
    // through network_role.
    g_role.cpu = o.mp_cpu;
    g_role.topology = o.mp_topology;
    // Owned here and passed to run_board by reference, so the profile outlives the whole run.
    std::unique_ptr<bsim::BoardProfile> profile = board.make_profile(o);

    // The braces zero the structure, which leaves SA_RESTART off: a blocking system call hit by
    // one of these signals can return EINTR instead of being resumed.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // Installed before run_board, so Ctrl-C or a termination request during the run becomes a stop
    // request instead of killing the process at once.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    bsim::RunResult r = bsim::run_board(o.config, *profile, program.program_main, program.entry);
    std::fprintf(stderr, "%s on board %s: %s (%s), exit status %d\n", program.name,
                 o.config.identity.name.c_str(), bsim::stop_reason_name(r.reason),
                 r.message.c_str(), r.exit_status);
    // Only reset and fault have exit codes of their own. A normal exit, a requested stop and the
    // time limit all give kExitDone; the program's own exit status appears just in the line
    // printed above.
    switch (r.reason) {
    case bsim::BoardStop::Reset:
        return kExitReset;
    case bsim::BoardStop::Fault:
        return kExitFault;
    default:
        return kExitDone;
    }
}

} // namespace boardprogram

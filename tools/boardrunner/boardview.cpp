// Host-side view of a running simulated board of any known type: reads the message
// buffer, the version-control tree and the boot-state record from board
// memory through the board directory, and passes reset and stop requests.
//
//   boardview [--directory DIR] [--timeout SECONDS] NAME ACTION...
//
// Options and actions may stand in any order around NAME; --directory and
// --timeout hold for every action. A board whose process is gone (killed: its
// folder stays behind) is gone for every action: --state says so and fails,
// --wait-gone ends, and requests to it fail at once.
//
// Actions, run in the order given:
//   --wait-board          wait until the board is published and its process runs
//   --wait-message TEXT   wait until a complete message contains TEXT
//   --messages            print the messages, oldest first
//   --modules             print the version-control tree
//   --boot-states         print the recorded boot-state writes
//   --ack-start           give a controller board's two start acknowledges (0 into
//                         the boot-state word after 8, then after 0x0B or 0x0A)
//   --state               print the control block's board state and heartbeat
//   --reset               ask the board for a reset
//   --host-reset          set __cfg_host_subint to 1, raise the host interrupt and
//                         wait until the board has taken it (a processor board's
//                         flight recorder then flushes its buffered data)
//   --stop                ask the board process to stop
//   --wait-gone           wait until the board has left the board directory or
//                         its process is gone
//   --links               print the optical links: scan table, signal, connected
//   --cut L / --mend L    drop / restore the signal of link L's cable (both ends)
//   --read SYMBOL         print the 32-bit word at a symbol of the map
//   --write SYMBOL VALUE  write a 32-bit word there
//   -h, --help            the usage with every action
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boardalive.h"
#include "boarddir.h"
#include "boardhost.h"
#include "hostview.h"

namespace {

double g_timeout = 30.0;

double now_s() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
void nap() {
    timespec t{0, 20000000};
    nanosleep(&t, nullptr);
}

bool open_board(const std::string& folder, bsim::HostBoardView& view) {
    std::string error;
    if (view.open(folder, &error))
        return true;
    std::fprintf(stderr, "boardview: %s\n", error.c_str());
    return false;
}

constexpr const char* kUsage =
    "usage: boardview [--directory DIR] [--timeout SECONDS] NAME ACTION...\n"
    "options (anywhere on the line):\n"
    "  --directory DIR       the board directory (default: $KORVANT_BOARDS)\n"
    "  --timeout SECONDS     how long each wait lasts (default 30)\n"
    "  -h, --help            this text\n"
    "actions, run in the order given:\n"
    "  --wait-board          wait until the board is published and runs\n"
    "  --wait-message TEXT   wait until a complete message contains TEXT\n"
    "  --messages            print the messages, oldest first\n"
    "  --modules             print the version-control tree\n"
    "  --boot-states         print the recorded boot-state writes\n"
    "  --ack-start           give a controller board's two start acknowledges\n"
    "  --state               print the board state and heartbeat (fails for a board\n"
    "                        whose process is gone)\n"
    "  --reset               ask the board for a reset\n"
    "  --host-reset          set __cfg_host_subint to 1 and raise the host interrupt\n"
    "  --stop                ask the board process to stop\n"
    "  --wait-gone           wait until the board has left or its process is gone\n"
    "  --links               print the optical links\n"
    "  --cut L, --mend L     drop / restore the signal of link L's cable (0 to 3)\n"
    "  --read SYMBOL         print the 32-bit word at a symbol of the map\n"
    "  --write SYMBOL VALUE  write a 32-bit word there\n";

// The program has set up its message buffer (__cfg_msg_offs no longer 0);
// true also where the map names no such word (the reader says why).
bool message_module_started(const bsim::HostBoardView& view) {
    auto offs = view.symbol("__cfg_msg_offs");
    std::uint32_t v = 0;
    return !offs || !view.read32(*offs, &v) || v != 0;
}

int usage(const std::string& why) {
    std::fprintf(stderr, "boardview: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// Values each action takes.
int action_values(const std::string& a) {
    static const char* const none[] = {"--wait-board", "--messages",  "--modules", "--boot-states",
                                       "--ack-start",  "--state",     "--reset",   "--host-reset",
                                       "--stop",       "--wait-gone", "--links"};
    for (const char* n : none) {
        if (a == n)
            return 0;
    }
    if (a == "--wait-message" || a == "--cut" || a == "--mend" || a == "--read")
        return 1;
    if (a == "--write")
        return 2;
    return -1;
}
} // namespace

int main(int argc, char** argv) {
    std::string directory, name;
    // The actions with their values, in the order given.
    std::vector<std::string> actions;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--directory" || arg == "--timeout") {
            if (i + 1 >= argc)
                return usage(arg + " needs a value");
            if (arg == "--directory") {
                directory = argv[++i];
                continue;
            }
            char* end = nullptr;
            g_timeout = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(g_timeout > 0.0) || g_timeout > 1e6) {
                std::fprintf(stderr, "boardview: --timeout %s: not a number of seconds\n", argv[i]);
                return 2;
            }
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            const int values = action_values(arg);
            if (values < 0)
                return usage("unknown option " + arg);
            if (i + values >= argc)
                return usage(arg + (values == 1 ? " needs a value" : " needs two values"));
            for (int k = 0; k <= values; ++k)
                actions.push_back(argv[i + k]);
            i += values;
            continue;
        }
        if (!name.empty())
            return usage("two board names: " + name + " and " + arg);
        name = arg;
    }
    if (name.empty())
        return usage("name the board");
    const std::string folder = boardhost::board_folder(directory, name);
    bsim::HostBoardView view;
    bool opened = false;
    auto ensure_open = [&] {
        if (!opened)
            opened = open_board(folder, view);
        return opened;
    };
    // Requests to the board need its process: a killed board answers nothing.
    auto ensure_running = [&] {
        if (!ensure_open())
            return false;
        if (view.alive())
            return true;
        std::fprintf(stderr, "boardview: board %s: its process %ld is gone\n", name.c_str(),
                     view.pid());
        return false;
    };

    argc = static_cast<int>(actions.size());
    std::vector<char*> list;
    for (std::string& a : actions)
        list.push_back(a.data());
    argv = list.data();
    for (int i = 0; i < argc; ++i) {
        std::string action = argv[i];
        if (action == "--wait-board") {
            double end = now_s() + g_timeout;
            while (bsim::board_life(folder) != bsim::BoardLife::Alive) {
                if (now_s() > end) {
                    std::fprintf(stderr, "boardview: board %s did not appear in %s within %g s\n",
                                 name.c_str(), folder.c_str(), g_timeout);
                    return 1;
                }
                nap();
            }
        } else if (action == "--wait-message") {
            std::string text = argv[++i];
            if (!ensure_open())
                return 1;
            double end = now_s() + g_timeout;
            for (;;) {
                boardhost::MessageBuffer mb;
                std::string error;
                bool found = false;
                if (boardhost::read_messages(view, &mb, &error)) {
                    for (const auto& m : mb.messages)
                        found = found || m.text.find(text) != std::string::npos;
                }
                if (found)
                    break;
                if (!view.alive()) {
                    std::fprintf(stderr,
                                 "boardview: no message \"%s\" on %s: its process %ld is gone\n",
                                 text.c_str(), name.c_str(), view.pid());
                    return 1;
                }
                if (now_s() > end) {
                    std::fprintf(stderr, "boardview: no message \"%s\" on %s within %.0f s\n",
                                 text.c_str(), name.c_str(), g_timeout);
                    return 1;
                }
                nap();
            }
        } else if (action == "--messages") {
            if (!ensure_open())
                return 1;
            // Right after a start the program may not have set up its
            // message module yet: give it a moment.
            if (!message_module_started(view)) {
                double end = now_s() + std::min(g_timeout, 3.0);
                while (!message_module_started(view) && view.alive() && now_s() < end)
                    nap();
                if (!message_module_started(view)) {
                    std::fprintf(stderr,
                                 "boardview: %s: the program has not started its message module "
                                 "yet (no messages to show)%s\n",
                                 name.c_str(), view.alive() ? "" : "; its process is gone");
                    return 1;
                }
            }
            boardhost::MessageBuffer mb;
            std::string error;
            if (!boardhost::read_messages(view, &mb, &error)) {
                std::fprintf(stderr, "boardview: %s: %s\n", name.c_str(), error.c_str());
                return 1;
            }
            std::printf("messages of %s (%u posted, %s buffer of %u):\n", name.c_str(), mb.counter,
                        mb.mode != 0 ? "ring" : "linear", mb.length);
            for (const auto& m : mb.messages)
                std::printf("  %s\n", boardhost::format_message(m).c_str());
        } else if (action == "--modules") {
            if (!ensure_open())
                return 1;
            std::vector<boardhost::Module> modules;
            std::string error;
            if (!boardhost::read_modules(view, &modules, &error)) {
                std::fprintf(stderr, "boardview: %s: %s\n", name.c_str(), error.c_str());
                return 1;
            }
            std::printf("modules of %s:\n", name.c_str());
            for (const auto& m : modules)
                std::printf("  %*s%d %s %s (status %d)\n", 2 * m.depth, "", m.id, m.name.c_str(),
                            m.version.c_str(), m.status);
        } else if (action == "--ack-start") {
            // The host's two acknowledges of a controller board's start: 0
            // into the boot-state word once it reads 8, then once it reads
            // 0x0B (or 0x0A after a failed clock check).
            if (!ensure_running())
                return 1;
            auto word = boardhost::boot_state_address(view);
            if (!word || view.board_type() != 8) {
                std::fprintf(stderr,
                             "boardview: %s: board type %u does not wait for the host's start "
                             "acknowledge\n",
                             name.c_str(), view.board_type());
                return 1;
            }
            const char* waits[] = {"8", "0x0B or 0x0A"};
            std::uint32_t acknowledged = 0;
            for (int step = 0; step < 2; ++step) {
                double end = now_s() + g_timeout;
                std::uint32_t state = 0;
                for (;;) {
                    if (!view.read32(*word, &state)) {
                        std::fprintf(stderr, "boardview: %s: cannot read the boot state\n",
                                     name.c_str());
                        return 1;
                    }
                    if ((step == 0 && state == 8) ||
                        (step == 1 && (state == 0x0B || state == 0x0A)))
                        break;
                    if (!ensure_running())
                        return 1;
                    if (now_s() > end) {
                        std::fprintf(stderr,
                                     "boardview: %s: the start did not reach boot state %s "
                                     "(it reads 0x%02X)\n",
                                     name.c_str(), waits[step], state);
                        return 1;
                    }
                    nap();
                }
                view.write32(*word, 0);
                std::printf("acknowledged boot state %s of %s\n", waits[step], name.c_str());
                acknowledged = step == 1 ? state : 0;
            }
            // 0x0A is also the state the board passes on its way to 0x0B (it
            // stays only when the clock check fails): a 0 written then is
            // overwritten by the 0x0B that follows, and the board waits for
            // the host's 0 again. After a 0x0A, the 0x0B gets its acknowledge
            // too if it comes within a while.
            if (acknowledged == 0x0A) {
                double end = now_s() + std::min(g_timeout, 2.0);
                while (now_s() < end) {
                    std::uint32_t state = 0;
                    if (view.read32(*word, &state) && state == 0x0B) {
                        view.write32(*word, 0);
                        std::printf("acknowledged boot state 0x0B of %s\n", name.c_str());
                        break;
                    }
                    nap();
                }
            }
        } else if (action == "--boot-states") {
            if (!ensure_open())
                return 1;
            auto boot_state = boardhost::boot_state_address(view);
            if (!boot_state) {
                std::fprintf(stderr,
                             "boardview: %s: board type %u has no boot-state word the "
                             "host knows\n",
                             name.c_str(), view.board_type());
                return 1;
            }
            std::printf("boot states of %s:", name.c_str());
            for (auto [addr, value] : view.write_record()) {
                if (addr == *boot_state)
                    std::printf(" 0x%02X", value);
            }
            std::printf("\n");
        } else if (action == "--state") {
            if (!ensure_open())
                return 1;
            if (!view.alive()) {
                std::printf("board %s: gone (process %ld; last state %u, heartbeat %u)\n",
                            name.c_str(), view.pid(), view.control_word(bsim::control::BOARD_STATE),
                            view.control_word(bsim::control::HEARTBEAT));
                std::fflush(stdout);
                return 1;
            }
            std::printf("board %s: state %u, heartbeat %u\n", name.c_str(),
                        view.control_word(bsim::control::BOARD_STATE),
                        view.control_word(bsim::control::HEARTBEAT));
        } else if (action == "--reset" || action == "--stop") {
            if (!ensure_running())
                return 1;
            if (action == "--reset") {
                view.set_control_word(bsim::control::RESET_REQUESTS,
                                      view.control_word(bsim::control::RESET_REQUESTS) + 1);
            } else {
                view.set_control_word(bsim::control::STOP_REQUEST, 1);
            }
        } else if (action == "--host-reset") {
            if (!ensure_running())
                return 1;
            auto subint = view.symbol("__cfg_host_subint");
            if (!subint || !view.write32(*subint, 1)) {
                std::fprintf(stderr, "boardview: %s has no __cfg_host_subint to set\n",
                             name.c_str());
                return 1;
            }
            std::uint32_t asked = view.control_word(bsim::control::HOST_INTERRUPT_REQUESTS) + 1;
            view.set_control_word(bsim::control::HOST_INTERRUPT_REQUESTS, asked);
            double end = now_s() + g_timeout;
            while (view.control_word(bsim::control::HOST_INTERRUPTS_SERVED) - asked >=
                   0x80000000u) {
                if (!ensure_running())
                    return 1;
                if (now_s() > end) {
                    std::fprintf(stderr, "boardview: board %s did not take the host interrupt\n",
                                 name.c_str());
                    return 1;
                }
                nap();
            }
        } else if (action == "--links") {
            if (!ensure_open())
                return 1;
            boardhost::LinkTable t;
            std::string error;
            if (!boardhost::read_links(view, &t, &error)) {
                std::fprintf(stderr, "boardview: %s: %s\n", name.c_str(), error.c_str());
                return 1;
            }
            if (!t.scanner) {
                std::printf("links of %s: no link scanner (no link module)\n", name.c_str());
                continue;
            }
            std::printf("links of %s (%s):\n", name.c_str(),
                        t.connected ? "connected" : "not connected");
            for (int l = 0; l < 4; ++l) {
                const boardhost::LinkState& s = t.links[l];
                const char* sig = s.cable.empty() ? "no cable"
                                  : s.cut         ? "cut"
                                  : s.signal      ? "signal"
                                                  : "no signal";
                if (s.link == 127)
                    std::printf("  link %d: not connected [%s]\n", l, sig);
                else
                    std::printf("  link %d: serial %d CPU %d link %d [%s]\n", l, s.serial, s.cpu,
                                s.link, sig);
            }
        } else if (action == "--cut" || action == "--mend") {
            if (!ensure_running())
                return 1;
            std::string arg = argv[++i];
            std::string error;
            if (arg.size() != 1 || arg[0] < '0' || arg[0] > '3' ||
                !boardhost::set_link_cut(view, static_cast<std::uint32_t>(arg[0] - '0'),
                                         action == "--cut", &error)) {
                std::fprintf(stderr, "boardview: %s %s: %s\n", action.c_str(), arg.c_str(),
                             error.empty() ? "a link is 0 to 3" : error.c_str());
                return 1;
            }
        } else if (action == "--read" || action == "--write") {
            if (action == "--write" ? !ensure_running() : !ensure_open())
                return 1;
            std::string symbol = argv[++i];
            auto addr = view.symbol(symbol);
            if (!addr) {
                std::fprintf(stderr, "boardview: %s: no symbol %s in the map\n", name.c_str(),
                             symbol.c_str());
                return 1;
            }
            if (action == "--read") {
                std::uint32_t v = 0;
                if (!view.read32(*addr, &v)) {
                    std::fprintf(stderr, "boardview: %s: %s lies outside the memory\n",
                                 name.c_str(), symbol.c_str());
                    return 1;
                }
                std::printf("%s %s = %u (0x%08X)\n", name.c_str(), symbol.c_str(), v, v);
                continue;
            }
            char* end = nullptr;
            const char* text = argv[++i];
            unsigned long long v = std::strtoull(text, &end, 0);
            if (*text == '\0' || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-' ||
                !view.write32(*addr, static_cast<std::uint32_t>(v))) {
                std::fprintf(stderr,
                             "boardview: --write %s %s: not a 32-bit word or not in memory\n",
                             symbol.c_str(), text);
                return 1;
            }
        } else if (action == "--wait-gone") {
            view.close();
            opened = false;
            double end = now_s() + g_timeout;
            while (bsim::board_life(folder) == bsim::BoardLife::Alive) {
                if (now_s() > end) {
                    std::fprintf(stderr, "boardview: board %s is still published\n", name.c_str());
                    return 1;
                }
                nap();
            }
        }
    }
    std::fflush(stdout);
    return 0;
}

// Host-side view of a running simulated board of any known type: reads the message
// buffer, the version-control tree and the boot-state record from board
// memory through the board directory, and passes reset and stop requests.
//
//   boardview [--directory DIR] [--timeout SECONDS] NAME ACTION...
//
// Actions, run in the order given:
//   --wait-board          wait until the board is published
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
//   --wait-gone           wait until the board has left the board directory
//   --links               print the optical links: scan table, signal, connected
//   --cut L / --mend L    drop / restore the signal of link L's cable (both ends)
//   --read SYMBOL         print the 32-bit word at a symbol of the map
//   --write SYMBOL VALUE  write a 32-bit word there
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

bool folder_exists(const std::string& f) {
    struct stat st;
    return ::stat((f + "/description").c_str(), &st) == 0;
}

bool open_board(const std::string& folder, bsim::HostBoardView& view) {
    std::string error;
    if (view.open(folder, &error))
        return true;
    std::fprintf(stderr, "boardview: %s\n", error.c_str());
    return false;
}

int usage() {
    std::fprintf(stderr,
                 "usage: boardview [--directory DIR] [--timeout SECONDS] NAME "
                 "[--wait-board] [--wait-message TEXT] [--messages] [--modules] "
                 "[--boot-states] [--ack-start] [--state] [--reset] [--host-reset] [--stop] "
                 "[--wait-gone] [--links] [--cut L] [--mend L] [--read SYMBOL] "
                 "[--write SYMBOL VALUE]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    std::string directory;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string opt = argv[i];
        if ((opt == "--directory" || opt == "--timeout") && i + 1 < argc) {
            if (opt == "--directory") {
                directory = argv[++i];
                continue;
            }
            char* end = nullptr;
            g_timeout = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(g_timeout > 0.0)) {
                std::fprintf(stderr, "boardview: --timeout %s: not a number of seconds\n", argv[i]);
                return 2;
            }
            continue;
        }
        return usage();
    }
    if (i >= argc)
        return usage();
    const std::string name = argv[i++];
    const std::string folder = boardhost::board_folder(directory, name);
    bsim::HostBoardView view;
    bool opened = false;
    auto ensure_open = [&] {
        if (!opened)
            opened = open_board(folder, view);
        return opened;
    };

    for (; i < argc; ++i) {
        std::string action = argv[i];
        if (action == "--wait-board") {
            double end = now_s() + g_timeout;
            while (!folder_exists(folder)) {
                if (now_s() > end) {
                    std::fprintf(stderr, "boardview: board %s did not appear in %s\n", name.c_str(),
                                 folder.c_str());
                    return 1;
                }
                nap();
            }
        } else if (action == "--wait-message" && i + 1 < argc) {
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
            if (!ensure_open())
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
            std::printf("board %s: state %u, heartbeat %u\n", name.c_str(),
                        view.control_word(bsim::control::BOARD_STATE),
                        view.control_word(bsim::control::HEARTBEAT));
        } else if (action == "--reset" || action == "--stop") {
            if (!ensure_open())
                return 1;
            if (action == "--reset") {
                view.set_control_word(bsim::control::RESET_REQUESTS,
                                      view.control_word(bsim::control::RESET_REQUESTS) + 1);
            } else {
                view.set_control_word(bsim::control::STOP_REQUEST, 1);
            }
        } else if (action == "--host-reset") {
            if (!ensure_open())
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
            while (view.control_word(bsim::control::HOST_INTERRUPTS_SERVED) - asked >= 0x80000000u) {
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
        } else if ((action == "--cut" || action == "--mend") && i + 1 < argc) {
            if (!ensure_open())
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
        } else if ((action == "--read" && i + 1 < argc) || (action == "--write" && i + 2 < argc)) {
            if (!ensure_open())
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
            while (folder_exists(folder)) {
                if (now_s() > end) {
                    std::fprintf(stderr, "boardview: board %s is still published\n", name.c_str());
                    return 1;
                }
                nap();
            }
        } else {
            std::fprintf(stderr, "boardview: unknown action %s\n", action.c_str());
            return usage();
        }
    }
    std::fflush(stdout);
    return 0;
}

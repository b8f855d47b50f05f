// Host update tool stand-in for the update programs.
//
//   fwupdate --board NAME [--directory DIR] (--slot N | --dest ADDR)
//            [--timeout SECONDS]
//       waits for the board and its program's state 1, writes the
//       destination into hwm_fw_dest_addr, prints every change of the state
//       and progress words; exit 0 on state 2, 1 on state 256, 2 on bad
//       arguments or a time-out. --slot N names the I/O board in slot N of a
//       processor board (0x08000000 + N * 0x00800000) or, on a prototyping
//       unit (type 9), the module in slot N ((N << 21) + 0x16000006).
//   fwupdate --board NAME [--directory DIR] [--debug-mode N] [--timeout SECONDS]
//       the same for a controller board (type 8), whose program takes no
//       destination: it follows hwm_fw_appl_state and the progress word at
//       0x08200000 (codes 1 to 9 with their stage names). With --debug-mode
//       the board must be held at boot state 8 (runner option --host-ack):
//       the tool writes N into FwDbgMde and then gives the start's two
//       acknowledges itself.
//   fwupdate --inspect-flash FILE [--expect IMAGE_FILE]
//       prints the version word and burn count of a simulated slave flash
//       and, with --expect, whether segment 1 equals the image; exit 1 when
//       it does not. A controller board's CAN slave flash (512 KB): the burn
//       count at 0x7FFF0 and, with --expect, whether the flash equals the
//       512 KB image outside the counter's four bytes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boarddir.h"
#include "hostview.h"

namespace {

constexpr std::uint32_t kProgressArea = 0x27FF2200;
constexpr std::uint32_t kBremicProgress = 0x08200000; // the controller board's progress word
constexpr std::uint32_t kBremicType = 8;
constexpr std::size_t kBremicFlashBytes = 0x80000;
constexpr std::size_t kBremicCounter = 0x7FFF0;
constexpr std::uint32_t kStateDone = 2;
constexpr std::uint32_t kStateFailed = 0x100;

const char* step_text(std::uint32_t code) {
    switch (code) {
    case 16:
        return "board initialised";
    case 18:
        return "flash boot loader started";
    case 19:
        return "slave CPU type read, erasing";
    case 20:
        return "flash erased and found blank";
    case 21:
        return "flash state reset after the erase";
    case 22:
        return "image and version block written";
    case 23:
        return "flash state reset after writing, verifying";
    case 24:
        return "verified";
    case 25:
        return "version-control entry rewritten";
    default:
        return "";
    }
}

const char* bremic_stage_text(std::uint32_t code) {
    static const char* const texts[] = {"",
                                        "update started",
                                        "burn counter read, writing begins",
                                        "erasing started",
                                        "erasing finished",
                                        "programming started",
                                        "programming finished",
                                        "verify started",
                                        "verify ok",
                                        "update finished"};
    return code < 10 ? texts[code] : "";
}

int usage(const char* why) {
    std::fprintf(stderr, "fwupdate: %s\n", why);
    std::fprintf(stderr, "usage: fwupdate --board NAME [--directory DIR] (--slot N | --dest ADDR) "
                         "[--timeout SECONDS]\n"
                         "       fwupdate --board NAME [--directory DIR] [--debug-mode N] "
                         "[--timeout SECONDS]   (controller board)\n"
                         "       fwupdate --inspect-flash FILE [--expect IMAGE_FILE]\n");
    return 2;
}

bool read_file(const std::string& path, std::vector<unsigned char>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The controller board's CAN slave flash: 16-bit words in the slave's
// order (low byte first), the burn counter's two words at 0x7FFF0.
int inspect_bremic(const std::vector<unsigned char>& flash, const std::string& expect) {
    auto word = [&](std::size_t at) { return std::uint32_t{flash[at]} | flash[at + 1] << 8; };
    std::uint32_t burns = word(kBremicCounter) | word(kBremicCounter + 2) << 16;
    std::printf("burn count %u\n", burns);
    if (expect.empty())
        return 0;
    std::vector<unsigned char> image;
    if (!read_file(expect, &image) || image.size() != kBremicFlashBytes) {
        std::fprintf(stderr, "fwupdate: %s: not a flash image of 512 KB\n", expect.c_str());
        return 2;
    }
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i >= kBremicCounter && i < kBremicCounter + 4)
            continue;
        if (flash[i] != image[i]) {
            std::printf("flash differs from the image at 0x%05zX\n", i & ~std::size_t{1});
            return 1;
        }
    }
    std::printf("flash equals the image\n");
    return 0;
}

int inspect(const std::string& flash_path, const std::string& expect) {
    std::vector<unsigned char> flash, seg1;
    if (read_file(flash_path, &flash) && flash.size() == kBremicFlashBytes)
        return inspect_bremic(flash, expect);
    if (flash.size() != 4 * 0x10000) {
        std::fprintf(stderr, "fwupdate: %s: not a slave flash of 256 KB or 512 KB\n",
                     flash_path.c_str());
        return 2;
    }
    auto word = [&](std::uint32_t segment, std::uint32_t offset) {
        std::size_t at = (segment - 1) * 0x10000 + offset;
        return static_cast<std::uint32_t>(flash[at] << 8 | flash[at + 1]);
    };
    std::uint32_t version = word(4, 0xFFC0 + 2 * 16);
    std::uint32_t burns = word(4, 0xFFC0 + 2 * 24) | word(4, 0xFFC0 + 2 * 25) << 16;
    std::printf("flash version word 0x%04X, burn count %u\n", version, burns);
    if (expect.empty())
        return 0;
    if (!read_file(expect, &seg1) || seg1.size() != 0x10000) {
        std::fprintf(stderr, "fwupdate: %s: not a segment image of 64 KB\n", expect.c_str());
        return 2;
    }
    for (std::size_t i = 0; i < seg1.size(); ++i) {
        if (flash[i] != seg1[i]) {
            std::printf("flash segment 1 differs from the image at offset 0x%04zX\n", i & ~1u);
            return 1;
        }
    }
    std::printf("flash segment 1 equals the image\n");
    return 0;
}

// A controller board held at boot state 8 (--host-ack): the debug mode goes
// into FwDbgMde before the program's data is used, then the tool gives the
// start's two acknowledges (0 into the boot-state word at 8, then at 0x0B or
// 0x0A).
template <class Deadline>
int hold_and_start(bsim::HostBoardView& view, const std::string& board, std::uint32_t mode,
                   Deadline deadline) {
    auto debug_word = view.symbol("FwDbgMde");
    const char* state_name = view.boot_state_symbol();
    auto boot_state = state_name ? view.symbol(state_name) : std::nullopt;
    if (!debug_word || !boot_state) {
        std::fprintf(stderr, "fwupdate: board %s: no FwDbgMde or boot-state word\n", board.c_str());
        return 2;
    }
    for (int step = 0; step < 2; ++step) {
        for (;;) {
            std::uint32_t s = 0;
            view.read32(*boot_state, &s);
            if (step == 0 && s == 8)
                break;
            if (step == 1 && (s == 0x0B || s == 0x0A))
                break;
            std::uint32_t program_state = 0;
            if (auto a = view.symbol("hwm_fw_appl_state"))
                view.read32(*a, &program_state);
            if (step == 0 && (s > 8 || program_state != 0)) {
                std::fprintf(stderr,
                             "fwupdate: board %s: its start was not held at boot state 8 (boot "
                             "state 0x%02X): start it with --host-ack for a debug mode\n",
                             board.c_str(), s);
                return 2;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "fwupdate: board %s: the start did not reach boot state %s\n",
                             board.c_str(), step == 0 ? "8" : "0x0B or 0x0A");
                return 2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (step == 0) {
            view.write32(*debug_word, mode);
            std::printf("debug mode %u written\n", mode);
        }
        view.write32(*boot_state, 0);
        std::printf("acknowledged boot state %s\n", step == 0 ? "8" : "0x0B or 0x0A");
        std::fflush(stdout);
    }
    // 0x0A is also the state the board passes on its way to 0x0B: a 0 written
    // then is overwritten by the 0x0B that follows, and the board waits for
    // the host's 0 again. Acknowledge 0x0B until the program runs.
    for (;;) {
        std::uint32_t s = 0, program_state = 0;
        view.read32(*boot_state, &s);
        if (auto a = view.symbol("hwm_fw_appl_state"))
            view.read32(*a, &program_state);
        if (program_state != 0 || s > 0x0B || std::chrono::steady_clock::now() > deadline)
            break;
        if (s == 0x0B)
            view.write32(*boot_state, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

bool parse_u32(const char* text, std::uint32_t* out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (*text == '\0' || *text == '-' || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}
} // namespace

int main(int argc, char** argv) {
    std::string board, directory, flash, expect;
    std::uint32_t dest = 0, slot = 0, debug_mode = 0;
    bool have_dest = false, by_slot = false, have_debug_mode = false;
    double timeout = 120.0;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (i + 1 >= argc)
            return usage(("option " + opt + " needs a value").c_str());
        const char* v = argv[++i];
        std::uint32_t n = 0;
        if (opt == "--board") {
            board = v;
        } else if (opt == "--directory") {
            directory = v;
        } else if (opt == "--slot") {
            if (!parse_u32(v, &n) || n > 15)
                return usage("--slot: a slot is 0 to 15");
            slot = n;
            by_slot = true;
            have_dest = true;
        } else if (opt == "--dest") {
            if (!parse_u32(v, &n) || n == 0)
                return usage("--dest: not a non-zero 32-bit address");
            dest = n;
            by_slot = false;
            have_dest = true;
        } else if (opt == "--debug-mode") {
            if (!parse_u32(v, &debug_mode))
                return usage("--debug-mode: not an unsigned 32-bit number");
            have_debug_mode = true;
        } else if (opt == "--timeout") {
            char* end = nullptr;
            timeout = std::strtod(v, &end);
            if (*end != '\0' || !(timeout > 0.0))
                return usage("--timeout: not a number of seconds");
        } else if (opt == "--inspect-flash") {
            flash = v;
        } else if (opt == "--expect") {
            expect = v;
        } else {
            return usage(("unknown option " + opt).c_str());
        }
    }
    if (!flash.empty())
        return inspect(flash, expect);
    if (board.empty())
        return usage("name the board");
    if (directory.empty())
        directory = bsim::default_board_directory();

    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration<double>(timeout);
    bsim::HostBoardView view;
    std::string error;
    while (!view.open(directory + "/" + board, &error)) {
        if (clock::now() > deadline) {
            std::fprintf(stderr, "fwupdate: board %s: %s\n", board.c_str(), error.c_str());
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (by_slot)
        dest =
            view.board_type() == 9 ? (slot << 21) + 0x16000006u : 0x08000000u + slot * 0x00800000u;
    auto state_addr = view.symbol("hwm_fw_appl_state");
    auto dest_addr = view.symbol("hwm_fw_dest_addr");
    if (!state_addr || !dest_addr) {
        std::fprintf(stderr, "fwupdate: board %s runs no update program (no handshake words)\n",
                     board.c_str());
        return 2;
    }
    bool bremic = view.board_type() == kBremicType;
    if (bremic && have_dest)
        return usage("a controller board's update takes no destination");
    if (!bremic && !have_dest)
        return usage("name the destination (--slot or --dest)");
    if (!bremic && have_debug_mode)
        return usage("--debug-mode: only a controller board's update has a debug mode");
    if (bremic && have_debug_mode) {
        int r = hold_and_start(view, board, debug_mode, deadline);
        if (r != 0)
            return r;
    }
    // Progress steps can pass faster than this loop polls: they are taken
    // from the board's write record, which keeps every one in order.
    std::uint32_t state = 0, last_state = 0xFFFFFFFF;
    std::size_t seen = 0;
    bool sent = false;
    for (;;) {
        view.read32(*state_addr, &state);
        auto record = view.write_record();
        for (; seen < record.size(); ++seen) {
            auto [addr, value] = record[seen];
            if (bremic) {
                if (addr == kBremicProgress)
                    std::printf("progress %u: %s\n", value, bremic_stage_text(value));
                continue;
            }
            if (addr == kProgressArea && value != 0)
                std::printf("progress word 0: %u\n", value);
            if (addr == kProgressArea + 4 * 21)
                std::printf("progress %u: %s\n", value, step_text(value));
        }
        if (state != last_state) {
            std::printf("state %u\n", state);
            last_state = state;
        }
        std::fflush(stdout);
        if (!bremic && !sent && state == 1) {
            view.write32(*dest_addr, dest);
            std::printf("destination 0x%08X written\n", dest);
            sent = true;
        }
        if (state == kStateDone) {
            std::printf("update done\n");
            return 0;
        }
        if (state == kStateFailed) {
            std::printf("update failed\n");
            return 1;
        }
        if (clock::now() > deadline) {
            std::fprintf(stderr, "fwupdate: no result within %.0f s (state %u)\n", timeout, state);
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

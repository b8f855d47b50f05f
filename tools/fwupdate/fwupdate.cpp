// Host update tool stand-in for the HIL-board CAN updater.
//
//   fwupdate --board NAME [--directory DIR] (--slot N | --dest ADDR)
//            [--timeout SECONDS]
//       waits for the board and its program's state 1, writes the
//       destination into hwm_fw_dest_addr, prints every change of the state
//       and progress words; exit 0 on state 2, 1 on state 256, 2 on bad
//       arguments or a time-out. --slot N names the I/O board in slot N of a
//       processor board (0x08000000 + N * 0x00800000) or, on a prototyping
//       unit (type 9), the module in slot N ((N << 21) + 0x16000006).
//   fwupdate --inspect-flash FILE [--expect SEGMENT1_FILE]
//       prints the version word and burn count of a simulated slave flash
//       and, with --expect, whether segment 1 equals the image; exit 1 when
//       it does not.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "boarddir.h"
#include "hostview.h"

namespace {

constexpr std::uint32_t kProgressArea = 0x27FF2200;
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

int usage(const char* why) {
    std::fprintf(stderr, "fwupdate: %s\n", why);
    std::fprintf(stderr, "usage: fwupdate --board NAME [--directory DIR] (--slot N | --dest ADDR) "
                         "[--timeout SECONDS]\n"
                         "       fwupdate --inspect-flash FILE [--expect SEGMENT1_FILE]\n");
    return 2;
}

bool read_file(const std::string& path, std::vector<unsigned char>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int inspect(const std::string& flash_path, const std::string& expect) {
    std::vector<unsigned char> flash, seg1;
    if (!read_file(flash_path, &flash) || flash.size() != 4 * 0x10000) {
        std::fprintf(stderr, "fwupdate: %s: not a slave flash of 256 KB\n", flash_path.c_str());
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
    std::uint32_t dest = 0, slot = 0;
    bool have_dest = false, by_slot = false;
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
    if (board.empty() || !have_dest)
        return usage("name the board and the destination");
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
        if (!sent && state == 1) {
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

// Host update tool stand-in for the update programs.
//
//   fwupdate --board NAME [--directory DIR] (--slot N | --dest ADDR)
//            [--timeout SECONDS]
//       waits for the board and its program's state 1, writes the
//       destination into hwm_fw_dest_addr, prints every change of the state
//       and progress words; exit 0 on state 2, 1 on state 256 (with the
//       board's last error message), 2 on bad arguments, a refused target
//       or a time-out. --slot N names the I/O board in slot N of a
//       processor board (0x08000000 + N * 0x00800000) or, on a prototyping
//       unit (type 9), the module in slot N ((N << 21) + 0x16000006).
//   fwupdate --board NAME [--directory DIR] [--debug-mode N] [--timeout SECONDS]
//       the same for a controller board (type 8), whose program takes no
//       destination: it follows hwm_fw_appl_state and the progress word at
//       0x08200000 (codes 1 to 9 with their stage names). With --debug-mode
//       the board must be held at boot state 8 (runner option --host-ack):
//       the tool writes N into FwDbgMde and then gives the start's two
//       acknowledges itself.
//   fwupdate --inspect-flash FILE [--layout hil|module|controller]
//            [--expect IMAGE_FILE]
//       names the slave flash layout the file holds and prints its version
//       word and burn count: a HIL board's CAN slave (256 KB of big-endian
//       words, version block at segment 4 offset 0xFFC0), a prototyping
//       unit's CAN module (256 KB of little-endian words, firmware header at
//       0x8000, burn count at 0x3FFF0) or a controller board's CAN slave
//       (512 KB, burn count at 0x7FFF0). A file whose contents cannot tell
//       its layout is refused (exit 2) unless --layout, or the size of the
//       --expect image, names it. With --expect: whether segment 1 (HIL
//       board) or the whole flash outside the burn counter equals the
//       image; exit 1 when it does not.
//
// An update program takes one destination per start, so one update runs per
// board at a time: the tool holds an exclusive lock on update.lock in the
// board's folder from the moment it attaches, refuses a board whose
// destination another host wrote, and says "update done" only for the
// destination it wrote itself. A board whose process is gone is noticed at
// once: before the destination is written the tool waits for the board to be
// started again; after it, the update failed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boardalive.h"
#include "boarddir.h"
#include "boardhost.h"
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

constexpr const char* kUsage =
    "usage: fwupdate --board NAME [--directory DIR] (--slot N | --dest ADDR) [--timeout SECONDS]\n"
    "       fwupdate --board NAME [--directory DIR] [--debug-mode N] [--timeout SECONDS]\n"
    "                                              (controller board: no destination)\n"
    "       fwupdate --inspect-flash FILE [--layout hil|module|controller] [--expect IMAGE_FILE]\n"
    "options:\n"
    "  --board NAME          the board running the update program\n"
    "  --directory DIR       the board directory (default: $KORVANT_BOARDS)\n"
    "  --slot N              target in slot N (0 to 15): an I/O board of a processor board\n"
    "                        or a module of a prototyping unit\n"
    "  --dest ADDR           target by its address, written as it stands\n"
    "  --debug-mode N        controller board started with --host-ack: FwDbgMde = N, then\n"
    "                        the start's acknowledges\n"
    "  --timeout SECONDS     how long to wait for the board and the result (default 120)\n"
    "  --inspect-flash FILE  print the layout, version word and burn count of a slave flash\n"
    "  --layout NAME         with --inspect-flash: the file's layout, where its contents\n"
    "                        cannot tell (hil, module or controller)\n"
    "  --expect IMAGE_FILE   with --inspect-flash: compare the flash with the image (64 KB:\n"
    "                        a HIL slave's segment 1; 256 KB: a CAN module's flash)\n"
    "  -h, --help            this text\n";

int usage(const std::string& why) {
    std::fprintf(stderr, "fwupdate: %s\n%s", why.c_str(), kUsage);
    return 2;
}

bool read_file(const std::string& path, std::vector<unsigned char>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The flash equals the image outside the burn counter's four bytes at counter.
int compare_whole(const std::vector<unsigned char>& flash, const std::string& expect,
                  std::size_t counter) {
    std::vector<unsigned char> image;
    if (!read_file(expect, &image) || image.size() != flash.size()) {
        std::fprintf(stderr, "fwupdate: %s: not a flash image of %zu KB\n", expect.c_str(),
                     flash.size() / 1024);
        return 2;
    }
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i >= counter && i < counter + 4)
            continue;
        if (flash[i] != image[i]) {
            std::printf("flash differs from the image at 0x%05zX\n", i & ~std::size_t{1});
            return 1;
        }
    }
    std::printf("flash equals the image\n");
    return 0;
}

// The three slave flash layouts the simulated boards keep in files, told
// apart only by what each is sure to hold:
// - the controller board's CAN slave is the one flash of 512 KB;
// - a HIL board's CAN slave (big-endian words) holds its firmware in segment
//   1 alone: segments 2 to 4 are erased (0) but for the version block at the
//   end of segment 4, whose version word (word 16) is set and whose burn
//   count (words 24 and 25) may be;
// - a CAN module (little-endian words) holds its firmware header at 0x8000,
//   version word first, neither erased nor 0.
// Both 256 KB layouts keep their burn count at 0x3FFF0, each in its own byte
// order, and a HIL slave's segment 1 may hold anything at 0x8000: a file that
// holds what both are sure to hold cannot tell which it is. The user names
// it then (--layout, or an --expect image of the layout's size); the tool
// never guesses.
enum class FlashLayout { Unknown, HilCanSlave, CanModule, ControllerCanSlave };

constexpr std::size_t kSlaveFlashBytes = 4 * 0x10000;
constexpr std::size_t kHilVersionBlock = 3 * 0x10000 + 0xFFC0;
constexpr std::size_t kHilSegmentBytes = 0x10000;
constexpr std::size_t kCanModuleHeader = 0x8000;
constexpr std::size_t kCanModuleCounter = 0x3FFF0;

std::uint32_t be16(const std::vector<unsigned char>& f, std::size_t at) {
    return std::uint32_t{f[at]} << 8 | f[at + 1];
}
std::uint32_t le16(const std::vector<unsigned char>& f, std::size_t at) {
    return std::uint32_t{f[at]} | std::uint32_t{f[at + 1]} << 8;
}

bool holds_hil_slave_flash(const std::vector<unsigned char>& f) {
    if (f.size() != kSlaveFlashBytes || be16(f, kHilVersionBlock + 2 * 16) == 0)
        return false;
    for (std::size_t i = kHilSegmentBytes; i < f.size(); i += 2) {
        if (i >= kHilVersionBlock) {
            const std::size_t w = (i - kHilVersionBlock) / 2;
            if (w == 16 || w == 24 || w == 25)
                continue;
        }
        if (f[i] != 0 || f[i + 1] != 0)
            return false;
    }
    return true;
}

bool holds_can_module_flash(const std::vector<unsigned char>& f) {
    if (f.size() != kSlaveFlashBytes)
        return false;
    const std::uint32_t version = le16(f, kCanModuleHeader);
    return version != 0 && version != 0xFFFF;
}

const char* layout_option(FlashLayout l) {
    switch (l) {
    case FlashLayout::HilCanSlave:
        return "hil";
    case FlashLayout::CanModule:
        return "module";
    case FlashLayout::ControllerCanSlave:
        return "controller";
    case FlashLayout::Unknown:
        break;
    }
    return "";
}

bool parse_layout(const std::string& text, FlashLayout* out) {
    for (FlashLayout l :
         {FlashLayout::HilCanSlave, FlashLayout::CanModule, FlashLayout::ControllerCanSlave})
        if (text == layout_option(l)) {
            *out = l;
            return true;
        }
    return false;
}

const char* layout_text(FlashLayout l) {
    switch (l) {
    case FlashLayout::HilCanSlave:
        return "a HIL board's CAN slave flash (segments 2 to 4 erased but for the version "
               "block at 0x3FFC0 with its version word set)";
    case FlashLayout::CanModule:
        return "a CAN module's flash (firmware header at 0x8000 with its version word)";
    case FlashLayout::ControllerCanSlave:
        return "a controller board's CAN slave flash (512 KB)";
    case FlashLayout::Unknown:
        break;
    }
    return "";
}

bool holds(const std::vector<unsigned char>& f, FlashLayout l) {
    switch (l) {
    case FlashLayout::HilCanSlave:
        return holds_hil_slave_flash(f);
    case FlashLayout::CanModule:
        return holds_can_module_flash(f);
    case FlashLayout::ControllerCanSlave:
        return f.size() == kBremicFlashBytes;
    case FlashLayout::Unknown:
        break;
    }
    return false;
}

// The layout the user named (or Unknown), checked against what the file
// holds; otherwise the one layout whose contents the file holds, or a
// message on stderr and Unknown when it holds none or both.
FlashLayout flash_layout(const std::vector<unsigned char>& f, const std::string& path,
                         FlashLayout named) {
    if (named != FlashLayout::Unknown) {
        if (holds(f, named))
            return named;
        std::fprintf(stderr, "fwupdate: %s: %zu bytes, not %s\n", path.c_str(), f.size(),
                     layout_text(named));
        return FlashLayout::Unknown;
    }
    if (f.size() == kBremicFlashBytes)
        return FlashLayout::ControllerCanSlave;
    if (f.size() != kSlaveFlashBytes) {
        std::fprintf(stderr, "fwupdate: %s: %zu bytes: not a slave flash of 256 KB or 512 KB\n",
                     path.c_str(), f.size());
        return FlashLayout::Unknown;
    }
    const bool hil = holds_hil_slave_flash(f);
    const bool module = holds_can_module_flash(f);
    if (hil != module)
        return hil ? FlashLayout::HilCanSlave : FlashLayout::CanModule;
    if (hil)
        std::fprintf(stderr,
                     "fwupdate: %s: 256 KB that cannot tell its layout: it holds what both %s "
                     "and %s hold; name it with --layout hil or --layout module\n",
                     path.c_str(), layout_text(FlashLayout::HilCanSlave),
                     layout_text(FlashLayout::CanModule));
    else
        std::fprintf(stderr, "fwupdate: %s: 256 KB, but neither %s nor %s\n", path.c_str(),
                     layout_text(FlashLayout::HilCanSlave), layout_text(FlashLayout::CanModule));
    return FlashLayout::Unknown;
}

// An --expect image names the layout by its size: a 64 KB segment image is
// compared with a HIL slave's segment 1, a 256 KB one with a whole CAN
// module flash.
FlashLayout layout_of_expect(const std::vector<unsigned char>& flash, const std::string& expect) {
    if (expect.empty() || flash.size() != kSlaveFlashBytes)
        return FlashLayout::Unknown;
    std::ifstream in(expect, std::ios::binary | std::ios::ate);
    if (!in)
        return FlashLayout::Unknown;
    const auto size = static_cast<std::size_t>(in.tellg());
    if (size == kHilSegmentBytes)
        return FlashLayout::HilCanSlave;
    if (size == kSlaveFlashBytes)
        return FlashLayout::CanModule;
    return FlashLayout::Unknown;
}

int inspect(const std::string& flash_path, const std::string& expect, FlashLayout named) {
    std::vector<unsigned char> flash;
    if (!read_file(flash_path, &flash)) {
        std::fprintf(stderr, "fwupdate: %s: cannot read the flash file\n", flash_path.c_str());
        return 2;
    }
    if (named == FlashLayout::Unknown)
        named = layout_of_expect(flash, expect);
    switch (flash_layout(flash, flash_path, named)) {
    case FlashLayout::ControllerCanSlave: {
        // 16-bit words in the slave's order (low byte first), the burn
        // counter's two words at 0x7FFF0.
        std::printf("controller board CAN slave flash (512 KB)\n");
        std::printf("burn count %u\n", le16(flash, kBremicCounter) | le16(flash, kBremicCounter + 2)
                                                                         << 16);
        return expect.empty() ? 0 : compare_whole(flash, expect, kBremicCounter);
    }
    case FlashLayout::CanModule:
        std::printf("CAN module flash (256 KB)\n");
        std::printf("flash version word 0x%04X, burn count %u\n", le16(flash, kCanModuleHeader),
                    le16(flash, kCanModuleCounter) | le16(flash, kCanModuleCounter + 2) << 16);
        return expect.empty() ? 0 : compare_whole(flash, expect, kCanModuleCounter);
    case FlashLayout::HilCanSlave:
        break;
    case FlashLayout::Unknown:
        return 2;
    }
    std::printf("HIL board CAN slave flash (256 KB)\n");
    std::uint32_t version = be16(flash, kHilVersionBlock + 32);
    std::uint32_t burns = be16(flash, kHilVersionBlock + 48) | be16(flash, kHilVersionBlock + 50)
                                                                   << 16;
    std::printf("flash version word 0x%04X, burn count %u\n", version, burns);
    if (expect.empty())
        return 0;
    std::vector<unsigned char> seg1;
    if (!read_file(expect, &seg1) || seg1.size() != kHilSegmentBytes) {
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
using Clock = std::chrono::steady_clock;

double seconds_left(Clock::time_point deadline) {
    return std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
}

// The board's last error message (or its last message when it posted no
// error), for a failed update.
std::string last_error_message(const bsim::HostBoardView& view) {
    boardhost::MessageBuffer mb;
    std::string error;
    if (!boardhost::read_messages(view, &mb, &error))
        return "(no messages: " + error + ")";
    const boardhost::Message* last = nullptr;
    for (const auto& m : mb.messages) {
        if (m.msg_class == 3 || !last || last->msg_class != 3)
            last = &m;
    }
    return last ? boardhost::format_message(*last) : "(no messages posted)";
}

// Waits until a running board is published in folder and opens it. Says once
// what it waits for and how long, and why: no folder yet, or one left by a
// board process that is gone.
bool attach(bsim::HostBoardView& view, const std::string& folder, const std::string& board,
            Clock::time_point deadline) {
    std::string error;
    bsim::BoardLife said = bsim::BoardLife::Alive;
    for (;;) {
        long pid = 0;
        const bsim::BoardLife life = bsim::board_life(folder, &pid);
        if (life == bsim::BoardLife::Alive && view.open(folder, &error) && view.alive())
            return true;
        if (life != bsim::BoardLife::Alive && life != said) {
            if (life == bsim::BoardLife::Absent)
                std::fprintf(stderr,
                             "fwupdate: no board %s in %s yet; waiting up to %.0f s for it\n",
                             board.c_str(), folder.c_str(), seconds_left(deadline));
            else
                std::fprintf(stderr,
                             "fwupdate: board %s: its process %ld is gone (folder %s left "
                             "behind); waiting up to %.0f s for the board to be started again\n",
                             board.c_str(), pid, folder.c_str(), seconds_left(deadline));
            said = life;
        }
        if (Clock::now() > deadline) {
            std::fprintf(
                stderr, "fwupdate: board %s: %s\n", board.c_str(),
                life == bsim::BoardLife::Absent ? ("no board published as " + folder).c_str()
                : life == bsim::BoardLife::Gone ? "its process is gone and it was not started again"
                                                : error.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One update per board: an update program takes one destination per start.
// The lock lives in the board's folder, so it goes with the board. Its holder
// writes its process id there for the refusal's message.
int take_update_lock(const std::string& folder, const std::string& board) {
    const std::string path = folder + "/update.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "fwupdate: board %s: cannot open %s: %s\n", board.c_str(),
                     path.c_str(), std::strerror(errno));
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char holder[32] = {};
        ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
        holder[n > 0 ? n : 0] = '\0';
        if (char* nl = std::strchr(holder, '\n'))
            *nl = '\0';
        std::fprintf(stderr,
                     "fwupdate: board %s: another update is running on this board (fwupdate "
                     "process %s); its program takes one target per start: wait for it, then "
                     "restart the board for the next target\n",
                     board.c_str(), holder[0] ? holder : "?");
        ::close(fd);
        return -1;
    }
    const std::string me = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, me.data(), me.size(), 0) < 0) {
        // the lock holds without the note
    }
    return fd;
}

// A controller board started with --host-ack and never acknowledged waits at
// a boot state for the host: a plain update would wait out its time-out.
// Watches a controller board until its program runs (nothing held) or its
// start stays at a boot state that waits for the host. Held means the board
// ran on (its poll points count the heartbeat) and stayed at that state: a
// starting board leaves it at its next poll point. A board that is still on
// its way there, or that a loaded machine keeps from running for a while, is
// not held, however long that takes; the update's own time-out bounds it.
std::optional<std::uint32_t> held_boot_state(const bsim::HostBoardView& view,
                                             std::uint32_t state_addr, Clock::time_point deadline) {
    const char* name = view.boot_state_symbol();
    auto word = name ? view.symbol(name) : std::nullopt;
    if (!word)
        return std::nullopt;
    constexpr std::uint32_t kPollPointsHeld = 100;
    std::optional<std::uint32_t> watched; // the waiting state seen, since when
    Clock::time_point since{};
    std::uint32_t beat0 = 0;
    for (;;) {
        std::uint32_t boot = 0, program = 0;
        if (!view.read32(*word, &boot) || !view.read32(state_addr, &program) || program != 0 ||
            !view.alive())
            return std::nullopt;
        const std::uint32_t beat = view.control_word(bsim::control::HEARTBEAT);
        if (boot != 8 && boot != 0x0A && boot != 0x0B) {
            watched.reset();
        } else if (watched != boot) {
            watched = boot;
            since = Clock::now();
            beat0 = beat;
        } else if (Clock::now() - since >= std::chrono::milliseconds(500) &&
                   beat - beat0 >= kPollPointsHeld) {
            return boot;
        }
        if (Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
} // namespace

int main(int argc, char** argv) {
    // Line by line, so that a reason on stderr follows the state it explains
    // in a log that takes both.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string board, directory, flash, expect;
    std::uint32_t dest = 0, slot = 0, debug_mode = 0;
    bool have_dest = false, by_slot = false, have_debug_mode = false;
    double timeout = 120.0;
    FlashLayout layout = FlashLayout::Unknown;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "-h" || opt == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        static const char* const known[] = {"--board",  "--directory",     "--slot",
                                            "--dest",   "--debug-mode",    "--timeout",
                                            "--expect", "--inspect-flash", "--layout"};
        if (std::find(std::begin(known), std::end(known), opt) == std::end(known))
            return usage("unknown option " + opt);
        if (i + 1 >= argc)
            return usage(opt + " needs a value");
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
            if (*end != '\0' || !(timeout > 0.0) || timeout > 1e6)
                return usage("--timeout: not a number of seconds");
        } else if (opt == "--inspect-flash") {
            flash = v;
        } else if (opt == "--layout") {
            if (!parse_layout(v, &layout))
                return usage("--layout: hil, module or controller");
        } else {
            expect = v;
        }
    }
    if (!flash.empty())
        return inspect(flash, expect, layout);
    if (board.empty())
        return usage("name the board");
    if (directory.empty())
        directory = bsim::default_board_directory();
    const std::string folder = directory + "/" + board;

    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(timeout));
    bsim::HostBoardView view;
    int lock = -1;
    std::optional<std::uint32_t> state_addr, dest_addr;
    bool bremic = false;
    // Attach to a running board and take its update lock; a board that stops
    // before it took the destination is waited for again.
    auto attach_board = [&]() -> int {
        if (lock >= 0)
            ::close(lock);
        lock = -1;
        if (!attach(view, folder, board, deadline))
            return 2;
        if (by_slot)
            dest = view.board_type() == 9 ? (slot << 21) + 0x16000006u
                                          : 0x08000000u + slot * 0x00800000u;
        state_addr = view.symbol("hwm_fw_appl_state");
        dest_addr = view.symbol("hwm_fw_dest_addr");
        if (!state_addr || !dest_addr) {
            std::fprintf(stderr, "fwupdate: board %s runs no update program (no handshake words)\n",
                         board.c_str());
            return 2;
        }
        bremic = view.board_type() == kBremicType;
        if (bremic && have_dest)
            return usage("a controller board's update takes no destination");
        if (!bremic && !have_dest)
            return usage("name the destination (--slot or --dest)");
        if (!bremic && have_debug_mode)
            return usage("--debug-mode: only a controller board's update has a debug mode");
        lock = take_update_lock(folder, board);
        if (lock < 0)
            return 2;
        if (bremic && have_debug_mode)
            return hold_and_start(view, board, debug_mode, deadline);
        if (bremic) {
            if (auto held = held_boot_state(view, *state_addr, deadline)) {
                std::fprintf(stderr,
                             "fwupdate: board %s: the board's start is held at boot state "
                             "0x%02X: give --debug-mode or acknowledge (boardview %s "
                             "--ack-start)\n",
                             board.c_str(), *held, board.c_str());
                return 2;
            }
        }
        return 0;
    };
    if (int r = attach_board())
        return r;

    // Progress steps can pass faster than this loop polls: they are taken
    // from the board's write record, which keeps every one in order.
    std::uint32_t state = 0, last_state = 0xFFFFFFFF;
    std::size_t seen = 0;
    bool sent = false;
    for (;;) {
        if (!view.alive()) {
            if (!sent && !bremic) {
                // Nothing of ours reached the board: wait for it to come back.
                view.close();
                last_state = 0xFFFFFFFF;
                seen = 0;
                if (int r = attach_board())
                    return r;
                continue;
            }
            std::printf("update failed\n");
            std::fprintf(stderr,
                         "fwupdate: board %s stopped during the update: its process %ld is gone "
                         "(last state %u)\n",
                         board.c_str(), view.pid(), state);
            std::fprintf(stderr, "fwupdate: the board's last message: %s\n",
                         last_error_message(view).c_str());
            return 1;
        }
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
        if (!bremic) {
            std::uint32_t taken = 0;
            view.read32(*dest_addr, &taken);
            if (!sent && taken != 0) {
                std::fprintf(stderr,
                             "fwupdate: board %s: its program already has the destination "
                             "0x%08X from another host (state %u); it takes one per start: "
                             "restart the board to update 0x%08X\n",
                             board.c_str(), taken, state, dest);
                return 2;
            }
            if (sent && taken != dest) {
                std::fprintf(stderr,
                             "fwupdate: board %s: another host replaced the destination 0x%08X "
                             "with 0x%08X\n",
                             board.c_str(), dest, taken);
                return 2;
            }
            if (!sent && (state == kStateDone || state == kStateFailed)) {
                std::printf("update failed\n");
                std::fprintf(stderr,
                             "fwupdate: board %s: its program ended (state %u) before a "
                             "destination was written; the board's last message: %s\n",
                             board.c_str(), state, last_error_message(view).c_str());
                return 1;
            }
            if (!sent && state == 1) {
                view.write32(*dest_addr, dest);
                std::printf("destination 0x%08X written\n", dest);
                sent = true;
            }
        }
        if (state == kStateDone && (sent || bremic)) {
            std::printf("update done\n");
            return 0;
        }
        if (state == kStateFailed && (sent || bremic)) {
            std::printf("update failed\n");
            std::fprintf(stderr, "fwupdate: the board's last message: %s\n",
                         last_error_message(view).c_str());
            return 1;
        }
        if (Clock::now() > deadline) {
            std::fprintf(
                stderr,
                "fwupdate: no result within %.0f s (state %u); the board's last message: %s\n",
                timeout, state, last_error_message(view).c_str());
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// apl_peer_boards: publishes a Jorvan board and a Kestrin board of an APL
// multiprocessor system in the board directory and serves them.
//   apl_peer_boards [--jorvan NAME] [--kestrin NAME] [--channel WORDS]
//                   [--no-channel] [--time-limit SECONDS]
// Each board gets its application beside it: the Jorvan's jor.obj, the
// Kestrin's kes.axp, with their map and TRC files. The Jorvan runs the master
// command server that serves the Kestrin; its event channel has WORDS words
// (default 256) unless --no-channel leaves the route entry without one, so
// that the host goes through the command library. The program ends when the
// host sets the stop word of either control block, after the time limit or on
// SIGINT or SIGTERM, and takes both boards out of the board directory.
#include "BoardDirectory.h"
#include "apl_peer.h"
#include "cli.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using korvant::boards::BoardDescription;

// A volatile sig_atomic_t is what a signal handler may portably write; the serving loop in main
// looks at it between passes.
volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

const char* const kUsage =
    "usage: apl_peer_boards [--jorvan NAME] [--kestrin NAME] [--channel WORDS] [--no-channel]\n"
    "                       [--time-limit SECONDS]\n"
    "Publishes a Jorvan board serving a Kestrin board in the board directory\n"
    "(KORVANT_BOARDS) and serves them until the host stops either or the time is up.\n"
    "  --jorvan NAME          the Jorvan board's name (default jor1)\n"
    "  --kestrin NAME         the Kestrin board's name (default kes1)\n"
    "  --channel WORDS        the Jorvan's event channel (default 256, at most 2048)\n"
    "  --no-channel           no event channel: the host goes through the command library\n"
    "  --time-limit SECONDS   ends after SECONDS (default 300)\n"
    "  -h, --help             this text\n";

// Maps a board's memory file shared, so that writes here and in other processes that map it are
// seen by both. The file must already hold the given number of bytes, because touching a mapped
// page beyond its end raises SIGBUS. The mapping outlives the closed descriptor and stays until
// the process ends.
unsigned char* map_memory(const std::string& path, std::size_t bytes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    // mmap reports failure by MAP_FAILED, which is not null, so it is turned into the null that
    // main tests for.
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

// Opens the file anew on each call, so it sees what the host wrote since. If the file cannot be
// opened the zeroed buffer gives 0, which the serving loop takes as no stop request. Word 3 starts
// at byte 12, high byte first.
std::uint32_t control_word(const std::string& folder, unsigned word) {
    std::ifstream f(folder + "/control", std::ios::binary);
    f.seekg(4 * word);
    unsigned char b[4] = {};
    f.read(reinterpret_cast<char*>(b), 4);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

void set_control_word(const std::string& folder, unsigned word, std::uint32_t v) {
    // Opening for both reading and writing keeps the other words; an output stream alone would
    // truncate the file. It does not create a missing file either.
    std::fstream f(folder + "/control", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * word);
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
    f.write(b, 4);
}

// Stores the high word at the lower address, the order in which RefreshResults puts a double
// together: -2.25 becomes 0xC0020000 followed by 0.
void put_double(apl_peer::AplPeer& peer, std::uint32_t address, double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    peer.SetKestrinWord(address, static_cast<std::uint32_t>(bits >> 32));
    peer.SetKestrinWord(address + 4, static_cast<std::uint32_t>(bits));
}

const char* const trc_head =
    "_genname \"Quorv\"\n_genversion \"3.6\"\nsampling_period[0] = 0.001\n";

// Writes the board first, then the application's files, and sets the running state last, so that a
// host waiting for that state finds the map and TRC files in place.
bool publish(const BoardDescription& b, std::uint32_t bytes, const std::string& map,
             const std::string& trc, std::string& error) {
    if (!korvant::boards::write_board(b, bytes, error))
        return false;
    // Cuts the extension, so ".../jor.obj" gives ".../jor.map" and ".../jor.trc".
    const std::string stem = b.application.substr(0, b.application.rfind('.'));
    // Each stream is a temporary that is flushed and closed at the end of its statement, before
    // the state changes below.
    std::ofstream(stem + ".map") << map;
    std::ofstream(stem + ".trc") << trc_head << trc;
    std::ofstream(b.application) << "object\n";
    set_control_word(b.folder, korvant::boards::BoardState, korvant::boards::StateRunning);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string jorvan = "jor1", kestrin = "kes1";
    std::uint32_t channel = 256;
    double time_limit = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read the
        // value as an option. It ends the program when there is none.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                std::exit(
                    korvant::cli::UsageError("apl_peer_boards", a + " needs a value", kUsage));
            return argv[++i];
        };
        if (korvant::cli::IsHelp(a))
            return korvant::cli::Help(kUsage);
        // The last of several settings wins: --channel 512 followed by --no-channel leaves no
        // channel. Base 0 lets the channel size be given as 0x100 too, and text that is no number
        // gives 0, the same as --no-channel.
        if (a == "--jorvan")
            jorvan = value();
        else if (a == "--kestrin")
            kestrin = value();
        else if (a == "--channel")
            channel = static_cast<std::uint32_t>(std::strtoul(value(), nullptr, 0));
        else if (a == "--no-channel")
            channel = 0;
        else if (a == "--time-limit")
            time_limit = std::atof(value());
        else
            return korvant::cli::UnknownOption("apl_peer_boards", a, kUsage);
    }
    apl_peer::Layout l;
    // Refused before anything is written to the board directory, so there is nothing to take back.
    if (channel > 0x800) {
        std::fprintf(stderr, "apl_peer_boards: a channel holds at most 2048 words\n");
        return 2;
    }
    const std::string dir = korvant::boards::board_directory();
    BoardDescription j;
    j.folder = dir + "/" + jorvan;
    j.name = jorvan;
    j.type = 2;
    j.memory_base = l.jorvan_base;
    j.application = j.folder + "/jor.obj";
    j.runner_pid = ::getpid();
    j.hostmem_base = l.jorvan_base + l.hostmem;
    // The base is a word address but the size is in bytes: 0xC000 words from offset 0x4000 to the
    // end give 0x30000.
    j.hostmem_size = (l.jorvan_words - l.hostmem) * 4;
    BoardDescription k;
    k.folder = dir + "/" + kestrin;
    k.name = kestrin;
    k.type = 3;
    k.memory_base = l.kestrin_base;
    k.application = k.folder + "/kes.axp";
    k.runner_pid = ::getpid();

    // With the default layout these are 0x00201000, counted in words, and 0x30001000, counted in
    // bytes. That is why jor_words follows jor_counter at jv + 1.
    const std::uint32_t jv = l.jorvan_base + l.jorvan_vars;
    const std::uint32_t kv = l.kestrin_base + l.kestrin_vars;
    char jmap[128];
    std::snprintf(jmap, sizeof jmap, "%08x D jor_counter\n%08x D jor_words\n", jv, jv + 1);
    char kmap[256];
    // The offsets here must match the writes to kv further down. The last variable, 4096 doubles,
    // takes 0x8000 bytes from board offset 0x1100 and ends at 0x9100, inside the 0x10000 bytes of
    // the Kestrin.
    std::snprintf(
        kmap, sizeof kmap,
        "%08x D kes_f64\n%08x D kes_i32\n%08x D kes_i16\n%08x D kes_pf64\n%08x D kes_big\n", kv,
        kv + 0x40, kv + 0x80, kv + 0xC0, kv + 0x100);
    const std::string jtrc = "group \"Master\"\n jor_counter int(32)\nendgroup\n";
    // Describes the four small variables by type; kes_big appears in the map alone.
    const std::string ktrc = "typedef F64x4 flt(64,IEEE) [4]\ntypedef I32x3 int(32) [3]\n"
                             "typedef I16x5 int(16) [5]\ngroup \"Slave\"\n kes_f64 F64x4\n"
                             " kes_i32 I32x3\n kes_i16 I16x5\n kes_pf64 flt(64,IEEE)*\nendgroup\n";
    std::string error;
    if (!publish(j, l.jorvan_words * 4, apl_peer::jorvan_map(l) + jmap, jtrc, error) ||
        !publish(k, l.kestrin_bytes, apl_peer::kestrin_map(l) + kmap, ktrc, error)) {
        std::fprintf(stderr, "apl_peer_boards: %s\n", error.c_str());
        return 1;
    }
    // Comes after publishing, which has to put the memory files in place, and uses the same sizes
    // that were given there.
    unsigned char* jmem = map_memory(j.folder + "/memory", l.jorvan_words * 4);
    unsigned char* kmem = map_memory(k.folder + "/memory", l.kestrin_bytes);
    if (!jmem || !kmem) {
        std::fprintf(stderr, "apl_peer_boards: cannot map the board memories\n");
        return 1;
    }
    apl_peer::AplPeer peer(jmem, kmem, l, channel);
    peer.Initialise();
    // 0.1 has no exact binary form and changes when a watch narrows it to a single; the other
    // three pass unchanged.
    const double f64[4] = {1.5, -2.25, 0.1, 4.0};
    for (int i = 0; i < 4; ++i)
        put_double(peer, kv + 8 * static_cast<std::uint32_t>(i), f64[i]);
    peer.SetKestrinWord(kv + 0x40, 0xFFFFFFF9u); // -7
    peer.SetKestrinWord(kv + 0x44, 8);
    peer.SetKestrinWord(kv + 0x48, 2147483647u);
    peer.SetKestrinWord(kv + 0x80, 0xFED40002u); // -300, 2
    peer.SetKestrinWord(kv + 0x84, 0x00030004u);
    // The fifth 16-bit element stands in the upper half, which is the lower address on a
    // big-endian board; the lower half is padding.
    peer.SetKestrinWord(kv + 0x88, 0x00050000u);
    // The pointer variable holds the address of kes_f64, so a double watched through it with
    // offset 0 shows 1.5.
    peer.SetKestrinWord(kv + 0xC0, kv);
    // A block of 4096 doubles for speed measurements.
    for (std::uint32_t i = 0; i < 4096; ++i)
        put_double(peer, kv + 0x100 + 8 * i, static_cast<double>(i));
    peer.SetJorvanWord(jv, 0);

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::printf("apl_peer_boards: %s and %s published\n", jorvan.c_str(), kestrin.c_str());
    // Flushed now because output to a pipe or file is buffered, and a program waiting for this
    // line would otherwise not see it while the loop runs.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t passes = 0;
    for (;;) {
        peer.Serve();
        // The stop checks open two files, so they run once in 1000 passes, at least 20 ms apart
        // given the sleep below. A signal, a stop request and the time limit are all noticed only
        // here. The Jorvan's counter goes up at the same rate and shows the host a changing value.
        if (++passes % 1000 == 0) {
            peer.SetJorvanWord(jv, peer.JorvanWord(jv) + 1);
            if (g_stop != 0 || control_word(j.folder, korvant::boards::StopRequest) ||
                control_word(k.folder, korvant::boards::StopRequest))
                break;
            const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
            // A limit of 0 does not mean unlimited: it ends the program at the first check.
            if (t.count() > time_limit)
                break;
        }
        // Gives the processor away between passes; the real pause may be longer than 20
        // microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    // Gone from the board directory when they end, as board programs are.
    for (const BoardDescription* b : {&j, &k}) {
        // Both boards end, whichever one was asked to stop. The state is written before the folder
        // goes, so a host that still has the control file open can read that the program ended.
        set_control_word(b->folder, korvant::boards::BoardState,
                         korvant::boards::StateProgramEnded);
        std::error_code ec;
        // With an error code the removal does not throw, so a folder that cannot be removed does
        // not keep the other board from being ended.
        std::filesystem::remove_all(b->folder, ec);
    }
    return 0;
}

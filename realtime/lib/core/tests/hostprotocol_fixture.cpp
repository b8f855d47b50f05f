/*
 * Gives host-protocol tests a live board and the tables to feed it. One HostBoard constructor
 * forks a child that runs board_main and waits for its ready word; the other attaches to a board
 * that already runs. From then on the host works through board memory: commands go into a ring of
 * 64 records, acknowledgements come back in slots, and pass() asks for service passes with a pair
 * of counters. The builders at the end turn a capture description into a word table, a program
 * followed by a 16-word trailer.
 */
#include "hostprotocol_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "alvor/alvor_boot.h"
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_tmr.h"
#include "board.h"
#include "boarddir.h"
#include "cpu.h"
#include "hostsvc.h"
#include "hostsvc_remote.h"
#include "mastserv.h"
#include "symbols.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

namespace hptest {

namespace {

// Board side: the test program's host-visible words.
struct Control {
    // HostBoard reaches these words by byte offset from the symbol: pass_request at 4, pass_done
    // at 8, pass_group at 12, pass_ts at 16 and trigger_array at 20. Moving a field means changing
    // those offsets too.
    bsim::be_u32 ready;
    bsim::be_u32 pass_request; // host counts up to ask for a pass
    bsim::be_u32 pass_done;    // board copies it once the pass ran
    bsim::be_u32 pass_group;
    bsim::be_u32 pass_ts; // non-zero: the pass has a time stamp
    bsim::be_u32 trigger_array;
};

bsim::BoardVariable<Control> hp_control("hp_control");
bsim::BoardVariable<std::array<bsim::be_u32, kAreaBytes / 4>> hp_area("hp_area");
bsim::BoardVariable<std::array<bsim::be_u32, kVarWords>> hp_vars("hp_vars");
bsim::BoardVariable<std::array<bsim::be_i32, 6>> hp_mailbox("hp_mailbox");
bsim::BoardVariable<std::array<bsim::be_i32, 4>> hp_results("hp_results");

// board_main takes no arguments, so the options travel through this global. It is set before the
// fork, and the child works on its own copy.
BoardOptions g_options;

// Groups the program serves; group 2 stays unavailable.
constexpr std::uint32_t kAvailableGroups = 0x1Bu; // 0, 1, 3, 4

int board_main() {
    cfg_section_type* cfg = zualvor_cfg_section;
    _ZU_HEAP = _ZU_HEAP_START = (cfg->__cfg_memptr_program_end + 1 + 15) & 0xFFFFFFF0u;
    _ZU_HEAP_END = (_ZU_HEAP_START + 0xFFFF) & 0xFFFFFFF0u;
    zualvor_clock_constants_init(cfg->__cfg_bus_clock);
    zumem_init();
    vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
    msg_init();
    ts_init(0, 0.0);
    hsvc_init_hostsvc();
    if (g_options.mailbox) {
        master_cmd_server_init(2);
        master_cmd_add_svc_entry(2, hp_mailbox->data(), hp_results->data(), 4);
    }
    Control& c = hp_control.ref();
    c.trigger_array = bsim::board_addr(hsvc_trigger_array);
    t_HostServiceStruct* rec = bsim::board_ptr<t_HostServiceStruct>(cfg->__cfg_HostService_Struct);
    // Raised last, because the host starts to read addresses and send commands as soon as it sees
    // 1.
    c.ready = 1u;
    for (;;) {
        master_cmd_server();
        // Set again on every turn, so the groups become available again if their bits are cleared
        // while the program runs.
        rec->ServiceAvailability |= kAvailableGroups;
        // The value is read once and copied to pass_done afterwards, so the board acknowledges the
        // request it served. Comparing for inequality keeps working when the counter wraps to 0.
        std::uint32_t request = c.pass_request;
        if (request != c.pass_done) {
            ts_timestamp_type stamp;
            ts_timestamp_read(&stamp);
            hsvc_service_interpreter(c.pass_group, c.pass_ts != 0 ? &stamp : nullptr);
            c.pass_done = request;
        }
        bsim::poll();
    }
}

constexpr auto kTimeout = std::chrono::seconds(20);

} // namespace

HostBoard::HostBoard(BoardOptions options) {
    char t[] = "/tmp/korvant-hostproto-XXXXXX";
    if (!::mkdtemp(t)) {
        error_ = "cannot create a board directory";
        return;
    }
    dir_ = t;
    g_options = options;
    // Text still buffered at the fork would exist in both processes and be printed twice, as the
    // child flushes its copy too.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
        error_ = "cannot fork the board process";
        return;
    }
    if (pid_ == 0) {
        bsim::alvor::AlvorProfile profile;
        bsim::BoardConfig config;
        config.identity = {"hostproto", 10, 4711};
        config.program_name = "hostproto_test";
        config.directory = dir_;
        config.clocks.paced = true;
        config.clocks.time_limit_s = 120;
        bsim::RunResult r = bsim::run_board(config, profile, board_main);
        if (r.reason != bsim::BoardStop::Stopped)
            std::fprintf(stderr, "board ended: %s %s\n", bsim::stop_reason_name(r.reason),
                         r.message.c_str());
        // _exit does not flush the standard streams, so this is done by hand. The child must not
        // return from here, or it would go on as a second host and run the destructor.
        std::fflush(nullptr);
        ::_exit(r.reason == bsim::BoardStop::Stopped ? 0 : 10 + r.reason);
    }
    std::string folder = dir_ + "/hostproto";
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    bool opened = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // The description file has to exist before an attempt to open makes sense. Once the view
        // is open it is kept, and only the ready word is read again.
        if (!opened && std::filesystem::exists(folder + "/description"))
            opened = view_.open(folder, &error_);
        if (opened) {
            control_ = symbol("hp_control");
            if (read(control_) == 1) {
                ok_ = true;
                break;
            }
        }
        // A board that dies early ends the wait at once, not after the full 20 seconds.
        if (!alive()) {
            error_ = "board process ended during start-up";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ok_) {
        error_ = "board did not come up: " + error_;
        return;
    }
    area_ = symbol("hp_area");
    vars_ = symbol("hp_vars");
    mailbox_ = symbol("hp_mailbox");
    // Sending goes on from the index stored in the queue itself, so the first record lands where
    // the board expects it.
    write_index_ = read(cmd_queue() + 8);
}

// Attaches to a running board without starting a process. The caller supplies the staging area,
// and control_ is not looked up, so pass() and trigger_array(), which address words through it,
// are for the forked board.
HostBoard::HostBoard(const std::string& folder, std::uint32_t area) {
    if (!view_.open(folder, &error_))
        return;
    attached_ = true;
    ok_ = true;
    area_ = area;
    write_index_ = read(cmd_queue() + 8);
}

HostBoard::~HostBoard() {
    if (pid_ > 0) {
        if (ok_)
            view_.set_control_word(bsim::control::STOP_REQUEST, 1);
        int status = 0;
        bool ended = false;
        // Allows about 4 seconds, 2000 tries of 2 ms, for an orderly stop before the process is
        // killed. Either way the child is reaped before its directory is removed.
        for (int i = 0; i < 2000 && !ended; ++i) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    view_.close();
    if (!dir_.empty())
        std::filesystem::remove_all(dir_);
}

bool HostBoard::alive() {
    // An attached board is not a child of this process, so waitpid cannot tell anything about it.
    if (attached_)
        return true;
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped now and its number may be given to another process. With -1 the
        // destructor neither waits for it nor kills it.
        pid_ = -1;
        return false;
    }
    return true;
}

std::uint32_t HostBoard::symbol(const char* name) const {
    auto a = view_.symbol(name);
    // An unknown name gives address 0, not an error, so a misspelt symbol shows up only in what is
    // read later.
    return a ? *a : 0;
}

std::uint32_t HostBoard::read(std::uint32_t addr) const {
    // A read that stores nothing yields 0, which polling callers take as not there yet.
    std::uint32_t v = 0;
    view_.read32(addr, &v);
    return v;
}

void HostBoard::write(std::uint32_t addr, std::uint32_t value) {
    view_.write32(addr, value);
}

std::vector<std::uint32_t> HostBoard::read_words(std::uint32_t addr, std::uint32_t n) const {
    std::vector<std::uint32_t> out(n);
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = read(addr + 4 * i);
    return out;
}

void HostBoard::write_words(std::uint32_t addr, const std::vector<std::uint32_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i)
        write(addr + 4 * static_cast<std::uint32_t>(i), words[i]);
}

std::uint32_t HostBoard::trigger_array() const {
    return read(control_ + 20);
}
std::uint32_t HostBoard::host_service_struct() const {
    return read(symbol("__cfg_HostService_Struct"));
}
std::uint32_t HostBoard::ack_queue() const {
    return read(symbol("__cfg_AQP"));
}
std::uint32_t HostBoard::cmd_queue() const {
    return read(symbol("__cfg_CQP"));
}

bool HostBoard::wait_for(std::uint32_t addr, std::uint32_t value) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    // Looks for exactly this value, so it suits words that keep it until the host acts, such as
    // pass_done.
    while (read(addr) != value) {
        if (std::chrono::steady_clock::now() > deadline || !alive())
            return false;
        std::this_thread::yield();
    }
    return true;
}

void HostBoard::send(std::int32_t command, std::int32_t adr, std::int32_t ofs, std::int32_t outp,
                     std::int32_t val, std::int32_t dest) {
    // The queue keeps the reader's index at 4 and the writer's at 8, with records of 24 bytes from
    // 12 on. With write_index_ 63 the record starts at q + 1524 and next wraps to 0.
    std::uint32_t q = cmd_queue();
    std::uint32_t next = (write_index_ + 1) % 64;
    // never fill the last free slot: a full queue would look empty
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (read(q + 4) == next && std::chrono::steady_clock::now() < deadline && alive())
        std::this_thread::yield();
    std::uint32_t rec = q + 12 + 24 * write_index_;
    // The record's order is not that of the parameters: dest comes second, right after the
    // command.
    const std::int32_t words[6] = {command, dest, adr, ofs, outp, val};
    for (int i = 0; i < 6; ++i)
        write(rec + 4 * i, static_cast<std::uint32_t>(words[i]));
    write_index_ = next;
    write(q + 8, write_index_); // the record is complete before the index moves
}

std::optional<std::uint32_t> HostBoard::wait_ack(std::uint32_t slot) {
    std::uint32_t a = ack_queue() + 4 * slot;
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    for (;;) {
        std::uint32_t v = read(a);
        if (v != 0) {
            // Zero marks an empty slot, so the slot is cleared when its value is taken. Otherwise
            // the next wait on it would return the old acknowledgement.
            write(a, 0);
            return v;
        }
        if (std::chrono::steady_clock::now() > deadline || !alive())
            return std::nullopt;
        std::this_thread::yield();
    }
}

bool HostBoard::sync() {
    // The marker queues behind all commands sent before it through this object. Its number 49 is
    // both the slot to watch and the value expected there.
    send(ZuCMD_ENDSEQ, 49);
    auto v = wait_ack(49);
    return v && *v == 49;
}

std::optional<std::uint32_t> HostBoard::add_table(const std::vector<std::uint32_t>& table,
                                                  std::int32_t group, std::uint32_t slot,
                                                  std::uint32_t stage_offset) {
    // The table must be complete in the staging area before the command that points to it is sent.
    // The command gives its size in bytes, so a table of 32 words is announced as 128.
    write_words(area(stage_offset), table);
    send(ZuCMD_ADDSVCTABLE, static_cast<std::int32_t>(area(stage_offset)),
         static_cast<std::int32_t>(4 * table.size()), static_cast<std::int32_t>(slot), group);
    return wait_ack(slot);
}

std::optional<std::uint32_t> HostBoard::remove_table(std::int32_t instance, std::int32_t group,
                                                     std::uint32_t slot) {
    send(ZuCMD_REMOVESVCTABLE, instance, 0, static_cast<std::int32_t>(slot), group);
    return wait_ack(slot);
}

bool HostBoard::pass(std::uint32_t group, bool with_ts, int n) {
    for (int i = 0; i < n; ++i) {
        // Group and time-stamp choice go in before the counter, since the board reads them once it
        // sees the counter change. Waiting for pass_done keeps the next round from overwriting
        // them too early.
        write(control_ + 12, group);
        write(control_ + 16, with_ts ? 1 : 0);
        std::uint32_t request = read(control_ + 4) + 1;
        write(control_ + 4, request);
        if (!wait_for(control_ + 8, request))
            return false;
    }
    return true;
}

// --- generators ---

namespace {

std::uint32_t round8(std::uint32_t n) {
    // Rounds up to a multiple of 8: 0 stays 0, 8 stays 8 and 9 becomes 16.
    return (n + 7) & ~7u;
}

std::uint32_t float_bits(double v) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(v));
}

std::pair<std::uint32_t, std::uint32_t> double_words(double v) {
    std::uint64_t b = std::bit_cast<std::uint64_t>(v);
    // The high word comes first, as in a big-endian double: 1.0 gives 0x3FF00000 and 0.
    return {static_cast<std::uint32_t>(b >> 32), static_cast<std::uint32_t>(b)};
}

// Collects the words of a program. A length that is not known yet is reserved with mark() and
// filled in by finish(), which therefore has to come after the last emit and before the trailer is
// added.
class Program_ {
public:
    void emit(std::uint32_t w) { words.push_back(w); }
    void mark() {
        // Remembers the position and not a pointer, as the vector may move its words when it
        // grows.
        marks.push_back(words.size());
        emit(0);
    }
    // Brings the next word to an even position, for functions that have to start on one.
    void pad_odd() {
        if (words.size() % 2 != 0)
            emit(0xFFFFFFFFu);
    }
    void variables(const TraceItems& items) {
        // All eight counts come first, direct and pointer for each of the four kinds, and then the
        // addresses in the same order. A pointer item takes two words, address and offset.
        for (int k = 0; k < 4; ++k) {
            emit(static_cast<std::uint32_t>(items.direct[k].size()));
            emit(static_cast<std::uint32_t>(items.pointer[k].size()));
        }
        for (int k = 0; k < 4; ++k) {
            for (auto a : items.direct[k])
                emit(a);
            for (auto [a, o] : items.pointer[k]) {
                emit(a);
                emit(static_cast<std::uint32_t>(o));
            }
        }
    }
    // Pads to four words and points every marked N word at the descriptor.
    void finish() {
        while (words.size() % 4 != 0)
            emit(0);
        // Each length is the distance from its own word to the end of the padded program. An
        // untriggered, time-stamped table with one direct item and no downsampling has 14 words,
        // padded to 16, so the marks at 1 and 3 become 15 and 13.
        for (auto m : marks)
            words[m] = static_cast<std::uint32_t>(words.size() - m);
    }
    std::vector<std::uint32_t> words;
    std::vector<std::size_t> marks;
};

} // namespace

std::uint32_t TraceItems::payload() const {
    // Sizes follow the four kinds in TraceItems. One item of the first kind and three of the third
    // give 8 + 6 = 14 bytes.
    constexpr std::uint32_t kBytes[4] = {8, 4, 2, 2};
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k)
        n += kBytes[k] * static_cast<std::uint32_t>(direct[k].size() + pointer[k].size());
    return n;
}

std::uint32_t record_size(const CaptureSpec& spec) {
    // The payload is rounded up before the stamp is added: 14 bytes with time stamping make 16 + 8
    // = 24.
    return round8(spec.items.payload()) + (spec.time_stamping ? 8 : 0);
}

// Builds the program in a fixed order: the start for the chosen program kind, the trigger, the
// downsampling, the variables and a closing 0. The trailer with buffer bounds, state and record
// size follows the padded program.
std::vector<std::uint32_t> build_instance_table(const CaptureSpec& spec) {
    Program_ p;
    std::uint32_t r = record_size(spec);
    int ds = spec.downsampling;
    bool triggered = spec.program == Program::PreTrigger || spec.program == Program::PostTrigger;
    switch (spec.program) {
    case Program::Continuous:
        p.emit(70), p.mark(), p.emit(3), p.emit(spec.buffer + 60);
        p.emit(3), p.mark();
        break;
    case Program::Untriggered:
        p.emit(1), p.mark();
        break;
    case Program::PreTrigger:
        p.emit(2), p.mark();
        break;
    case Program::PostTrigger:
        p.emit(1), p.mark();
        break;
    }
    if (triggered) {
        const Trigger& t = spec.trigger;
        bool pre = spec.program == Program::PreTrigger;
        std::uint32_t base = t.base;
        static const std::uint32_t kPointerBase[8] = {38, 42, 46, 50, 54, 58, 62, 66};
        static const std::uint32_t kDirectBase[8] = {4, 8, 12, 18, 22, 26, 30, 34};
        bool pointer = false;
        // Pointer triggers have codes of their own but the same value types, so they are mapped to
        // the direct code for the switch: 42 becomes 8, the float case. The function number below
        // is still made from the original t.base.
        for (int i = 0; i < 8; ++i) {
            if (base == kPointerBase[i]) {
                base = kDirectBase[i];
                pointer = true;
            }
        }
        // level is the threshold and start the type's extreme value, the largest for a rising and
        // the smallest for a falling trigger. Both use the word pattern of the type, two words for
        // a double.
        std::vector<std::uint32_t> level, start;
        // The detour through a 64-bit integer keeps the low 32 bits of negative and of large
        // unsigned levels: -1 becomes 0xFFFFFFFF and 3000000000 becomes 0xB2D05E00. Converting a
        // negative double straight to an unsigned type is undefined.
        auto li = static_cast<std::int64_t>(t.level);
        auto lv = static_cast<std::uint32_t>(li);
        switch (base) {
        case 4:
            level = {lv}, start = {t.rising ? 0x7FFFFFFFu : 0x80000000u};
            break;
        case 8:
            level = {float_bits(t.level)}, start = {t.rising ? 0x7F7FFFFFu : 0xFF7FFFFFu};
            break;
        case 12:
            level = {lv}, start = {t.rising ? 0xFFFFFFFFu : 0u};
            break;
        case 18: {
            auto [h, l] = double_words(t.level);
            level = {h, l};
            start = t.rising ? std::vector<std::uint32_t>{0x7FEFFFFFu, 0xFFFFFFFFu}
                             : std::vector<std::uint32_t>{0xFFEFFFFFu, 0xFFFFFFFFu};
            break;
        }
        case 22:
            level = {lv & 0xFFFF}, start = {t.rising ? 0x7FFFu : 0xFFFF8000u};
            break;
        case 26:
            level = {lv & 0xFFFF}, start = {t.rising ? 0xFFFFu : 0u};
            break;
        case 30:
            level = {lv & 0xFF}, start = {t.rising ? 127u : 0xFFFFFF80u};
            break;
        default:
            level = {lv & 0xFF}, start = {t.rising ? 255u : 0u};
            break;
        }
        // Each type has four neighbouring functions: pre-trigger rising and falling, then
        // post-trigger rising and falling. Base 22 gives 22, 23, 24 and 25.
        p.emit(t.base + (pre ? 0 : 2) + (t.rising ? 0 : 1));
        p.mark();
        if (pre) {
            // Counts the calls still to record after the trigger; delay is negative when recording
            // starts before it. Downsampling 2, delay -10 and 50 samples give 80 after and 20
            // before. A window that ends before the trigger gives 0.
            int post = ds * (spec.delay + spec.num_samples);
            p.emit(static_cast<std::uint32_t>(post < 0 ? 0 : post));
            p.emit(static_cast<std::uint32_t>(-spec.delay * ds));
        }
        for (auto w : level)
            p.emit(w);
        for (auto w : start)
            p.emit(w);
        p.emit(t.address);
        if (pointer)
            p.emit(static_cast<std::uint32_t>(t.offset));
        if (!pre)
            p.emit(static_cast<std::uint32_t>(spec.delay * ds));
    }
    // Left out for a factor of 1, where each pass is recorded.
    if (ds != 1)
        p.emit(17), p.mark(), p.emit(static_cast<std::uint32_t>(ds)), p.emit(1);
    p.emit(spec.time_stamping ? 71 : 16), p.mark();
    p.variables(spec.items);
    p.emit(0);
    p.finish();
    int n = spec.num_samples;
    // The buffer must reach back to the trigger even when fewer samples are wanted: with delay -60
    // and 50 samples it holds 60 records.
    if (triggered && -spec.delay > n)
        n = -spec.delay;
    // The first 64 bytes of the buffer are kept apart from the samples. With 50 records of 24
    // bytes the samples end at buffer + 1264.
    std::uint32_t start = spec.buffer + 64;
    std::uint32_t end = start + static_cast<std::uint32_t>(n) * r;
    // The state follows the sign of the delay and not the program kind, so a pre-trigger program
    // with delay 0 starts in state 1.
    std::uint32_t state = 0;
    if (triggered)
        state = spec.delay < 0 ? 2 : 1;
    std::uint32_t flags = triggered && spec.delay < 0 && ds != 1 ? 1 : 0;
    std::vector<std::uint32_t> trailer = {start, end, start, end,         0, state,
                                          r,     0,   flags, spec.buffer, 8};
    // The unused tail is filled with ones to a fixed 16 words, so the program's padding to four
    // words holds for the whole table.
    trailer.resize(16, 0xFFFFFFFFu);
    p.words.insert(p.words.end(), trailer.begin(), trailer.end());
    return p.words;
}

std::uint32_t group_record_size(const GroupSpec& spec) {
    // Group records always carry the 8-byte stamp, so there is no option for it as in record_size.
    return round8(spec.items.payload()) + 8;
}

// The group counterpart of build_instance_table. Its trigger functions take the value type, the
// edge and the pointer flag as words, where the instance table picks a separate function for each
// combination.
std::vector<std::uint32_t> build_group_table(const GroupSpec& spec) {
    Program_ p;
    std::uint32_t r = group_record_size(spec);
    int d = spec.downsampling, o = spec.offset, n = spec.num_samples;
    std::uint32_t m = spec.mask;
    auto u = [](int v) { return static_cast<std::uint32_t>(v); };
    // level and bound words by type
    std::uint32_t l1 = 0, l2 = 0, b1 = 0, b2 = 0;
    auto li = static_cast<std::int64_t>(spec.level);
    switch (spec.type) {
    case 2:
        l1 = float_bits(spec.level), b1 = spec.rising ? 0x7F7FFFFFu : 0xFF7FFFFFu;
        break;
    case 4: {
        // Only a double fills the second words; for the other types l2 and b2 stay 0.
        auto [h, l] = double_words(spec.level);
        l1 = h, l2 = l;
        b1 = spec.rising ? 0x7FEFFFFFu : 0xFFEFFFFFu, b2 = 0xFFFFFFFFu;
        break;
    }
    case 6:
        l1 = static_cast<std::uint32_t>(li), b1 = spec.rising ? 0x7FFFFFFFu : 0x80000000u;
        break;
    case 8:
        // Signed narrow levels are sign-extended to the full word, so -1 becomes 0xFFFFFFFF. The
        // unsigned cases below mask instead.
        l1 = u(static_cast<std::int8_t>(li)), b1 = spec.rising ? 127u : u(-128);
        break;
    case 10:
        l1 = u(static_cast<std::int16_t>(li)), b1 = spec.rising ? 0x7FFFu : u(-0x8000);
        break;
    case 14:
        l1 = static_cast<std::uint32_t>(li) & 0xFF, b1 = spec.rising ? 255u : 0u;
        break;
    case 16:
        l1 = static_cast<std::uint32_t>(li) & 0xFFFF, b1 = spec.rising ? 0xFFFFu : 0u;
        break;
    default:
        l1 = static_cast<std::uint32_t>(li), b1 = spec.rising ? 0xFFFFFFFFu : 0u;
        break;
    }
    std::uint32_t e = spec.rising ? 0 : 1;
    std::uint32_t ptr = spec.pointer ? 1 : 0;
    // The offset word is present only for a pointer trigger, and the ptr flag emitted before it
    // says which form follows.
    auto address = [&] {
        p.emit(spec.address);
        if (spec.pointer)
            p.emit(static_cast<std::uint32_t>(spec.pointer_offset));
    };
    bool trigger_on = spec.program == Program::PreTrigger || spec.program == Program::PostTrigger;
    if (spec.program == Program::Continuous) {
        p.emit(70), p.mark(), p.emit(3), p.emit(spec.buffer + 12);
        p.emit(3), p.mark();
    } else if (spec.remote && trigger_on) {
        // A remote trigger chooses its functions by the sign of the offset, where the local
        // branches go by the program kind. It carries the trigger's processor but no level, type
        // or address.
        p.emit(o < 0 ? 2 : 1), p.mark();
        p.pad_odd();
        if (o >= 0) {
            p.emit(78), p.mark();
            for (auto w : {0u, m, u(o), 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, spec.trigger_cpu})
                p.emit(w);
        } else {
            p.emit(77), p.mark();
            for (auto w :
                 {0u, u(d * (o + n)), u(-o), 0u, spec.trigger_cpu, m, 0xFFFFFFFFu, 0xFFFFFFFFu})
                p.emit(w);
        }
    } else if (spec.program == Program::Untriggered) {
        p.emit(72), p.mark(), p.emit(0), p.emit(m);
        p.emit(1), p.mark();
        p.pad_odd();
    } else if (spec.program == Program::PostTrigger) {
        p.emit(1), p.mark();
        p.pad_odd();
        p.emit(75), p.mark();
        for (auto w :
             {0u, m, u(d * o), 0u, l1, l2, e, spec.type, b1, b2, 0xFFFFFFFFu, 0xFFFFFFFFu, ptr})
            p.emit(w);
        address();
    } else {
        p.emit(2), p.mark();
        p.pad_odd();
        p.emit(74), p.mark();
        // Worked out and cut off at 0 as in the instance table: downsampling 2, offset -10 and 50
        // samples give 80.
        int post = d * (o + n);
        for (auto w : {0u, u(post < 0 ? 0 : post), u(-(d * o)), 0u, l1, l2, m, e, b1, b2,
                       0xFFFFFFFFu, 0xFFFFFFFFu, spec.type, ptr})
            p.emit(w);
        address();
    }
    if (d != 1)
        p.emit(17), p.mark(), p.emit(u(d)), p.emit(1);
    p.emit(71), p.mark();
    p.variables(spec.items);
    p.emit(0);
    p.finish();
    int count = n;
    if (trigger_on && -o > count)
        count = -o;
    std::uint32_t start = spec.buffer + 64;
    std::uint32_t end = start + u(count) * r;
    std::uint32_t state = trigger_on ? (o < 0 ? 2 : 1) : 0;
    std::uint32_t flags = trigger_on && o < 0 && d != 1 ? 1 : 0;
    // For a remote trigger the flag depends on the downsampling alone, whatever the sign of the
    // offset.
    if (spec.remote && trigger_on)
        flags = d != 1 ? 1 : 0;
    std::vector<std::uint32_t> trailer = {start, end, start, end,         0, state,
                                          r,     0,   flags, spec.buffer, 16};
    // The extra 0 takes the place of one filler word, so the trailer keeps its length of 16.
    if (spec.remote && trigger_on)
        trailer.push_back(0);
    trailer.resize(16, 0xFFFFFFFFu);
    p.words.insert(p.words.end(), trailer.begin(), trailer.end());
    return p.words;
}

} // namespace hptest

#include "devices/glink.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include "alvor/alvor_devices.h"
#include "boardstop.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"

namespace bsim::glink {

namespace {

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void fence() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace

CableEnd::~CableEnd() {
    close();
}

bool CableEnd::open(const std::string& path, int side, std::string* error) {
    close();
    if (side != 0 && side != 1) {
        *error = "cable " + path + ": side must be 0 or 1";
        return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cable " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_size != 0 && st.st_size != sizeof(CableFile)) ||
        (st.st_size == 0 && ::ftruncate(fd, sizeof(CableFile)) != 0)) {
        *error = "cable " + path + ": not a cable file of " + std::to_string(sizeof(CableFile)) +
                 " bytes";
        ::close(fd);
        return false;
    }
    void* p = ::mmap(nullptr, sizeof(CableFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        *error = "cable " + path + ": cannot map: " + std::strerror(errno);
        return false;
    }
    file_ = static_cast<CableFile*>(p);
    // A fresh file is all zeros; the magic names it (both ends may write it).
    if (file_->magic != kCableMagic && file_->magic != 0u) {
        *error = "cable " + path + ": not a cable file (wrong magic)";
        close();
        return false;
    }
    file_->magic = kCableMagic;
    file_->version = 2u;
    side_ = side;
    for (std::uint32_t p8 = 0; p8 < 8; ++p8)
        seen_[p8] = far().published[p8];
    return true;
}

void CableEnd::close() {
    detach();
    if (file_ != nullptr)
        ::munmap(file_, sizeof(CableFile));
    file_ = nullptr;
}

void CableEnd::attach(pid_t pid) {
    own().pid = static_cast<std::uint32_t>(pid);
    attached_ = true;
}

void CableEnd::detach() {
    if (file_ != nullptr && attached_)
        own().pid = 0u;
    attached_ = false;
}

bool CableEnd::signal() {
    if (file_ == nullptr || own().cut != 0u || far().cut != 0u)
        return false;
    std::uint32_t pid = far().pid;
    if (pid == 0u)
        return false;
    // A far end that died without leaving the cable counts as gone; asked
    // at most every 20 ms, since the status is read in busy loops.
    std::uint64_t t = now_ns();
    if (t - last_check_ns_ > 20000000ull || last_check_ns_ == 0) {
        last_check_ns_ = t;
        far_alive_ = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }
    return far_alive_;
}

void CableEnd::write(std::uint32_t page, std::uint32_t word, std::uint32_t value) {
    if (page >= 16 || word >= kPageWords)
        return;
    if (page >= 8)
        own().plain[page - 8][word] = value;
    else
        hidden_[page][word] = value;
}

std::uint32_t CableEnd::read(std::uint32_t page, std::uint32_t word) {
    if (page >= 16 || word >= kPageWords)
        return 0;
    if (page >= 8)
        return far().plain[page - 8][word];
    return visible_[page][word];
}

void CableEnd::publish(std::uint32_t page) {
    if (page >= 8)
        return;
    CableSide& s = own();
    std::uint32_t seq = s.published[page];
    // Odd while the block is copied: a reader waits for the even count.
    s.published[page] = seq | 1u;
    fence();
    for (std::uint32_t w = 0; w < kPageWords; ++w)
        s.buffer[page][w] = hidden_[page][w];
    fence();
    s.published[page] = (seq | 1u) + 1u;
}

void CableEnd::take(std::uint32_t page) {
    if (page >= 8)
        return;
    CableSide& s = far();
    for (int tries = 0; tries < 1000; ++tries) {
        std::uint32_t before = s.published[page];
        if (before & 1u)
            continue;
        fence();
        for (std::uint32_t w = 0; w < kPageWords; ++w)
            visible_[page][w] = s.buffer[page][w];
        fence();
        if (s.published[page] == before) {
            seen_[page] = before;
            return;
        }
    }
}

bool CableEnd::updated(std::uint32_t page) {
    return page < 8 && far().published[page] != seen_[page];
}

namespace {

void put_time(be_u32* words, std::uint64_t t) {
    words[1] = static_cast<std::uint32_t>(t);
    words[0] = static_cast<std::uint32_t>(t >> 32);
}

std::uint64_t get_time(const be_u32* words) {
    return (std::uint64_t{words[0]} << 32) | std::uint32_t{words[1]};
}

} // namespace

void CableEnd::send_signal(std::uint32_t i, std::uint32_t count, std::uint64_t at) {
    if (i >= 16 || count == 0)
        return;
    CableSide& s = own();
    const std::uint32_t first = s.signals[i] + 1u;
    for (std::uint32_t k = 0; k < count && k < kEventTimes; ++k)
        put_time(s.signal_time[i][(first + count - 1 - k) % kEventTimes], at);
    // The times are in place before the count that announces them.
    fence();
    s.signals[i] = s.signals[i] + count;
}

void CableEnd::send_release(std::uint64_t at) {
    put_time(own().release_time, at);
    fence();
    own().release = own().release + 1u;
}

void CableEnd::publish_clock(std::uint64_t cycles) {
    // The low word first: a reader that catches the two halves apart sees
    // an earlier clock, never a later one.
    be_u32* w = own().clock;
    const std::uint32_t high = static_cast<std::uint32_t>(cycles >> 32);
    if (std::uint32_t{w[0]} != high) {
        w[1] = 0u;
        fence();
        w[0] = high;
        fence();
    }
    w[1] = static_cast<std::uint32_t>(cycles);
}

std::uint64_t CableEnd::far_clock() {
    const be_u32* w = far().clock;
    for (;;) {
        const std::uint32_t high = w[0];
        fence();
        const std::uint32_t low = w[1];
        fence();
        if (std::uint32_t{w[0]} == high)
            return (std::uint64_t{high} << 32) | low;
    }
}

std::uint64_t CableEnd::far_signal_time(std::uint32_t i, std::uint32_t n) {
    if (i >= 16 || far().signals[i] - n >= kEventTimes)
        return 0;
    return get_time(far().signal_time[i][n % kEventTimes]);
}

std::uint64_t CableEnd::far_release_time() {
    return get_time(far().release_time);
}

bool parse_cable_option(const std::string& text, CableSpec* out, std::string* error) {
    unsigned link = 0, side = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%u:%u:%n", &link, &side, &used) != 2 || used == 0 || link > 3 ||
        side > 1 || text.size() <= static_cast<std::size_t>(used)) {
        *error = "--cable " + text + ": expected LINK:SIDE:FILE with link 0 to 3 and side 0 or 1";
        return false;
    }
    out->link = link;
    out->side = static_cast<int>(side);
    out->file = text.substr(static_cast<std::size_t>(used));
    return true;
}

namespace {

class LinkModule;
LinkModule* g_module = nullptr;

// One link window with its registers.
class LinkWindow final : public Device {
public:
    LinkWindow(LinkModule* module, std::uint32_t link) : module_(module), link_(link) {}
    const char* name() const override { return "optical link"; }
    std::uint32_t read(std::uint32_t addr, int size) override;
    void write(std::uint32_t addr, std::uint32_t value, int size) override;
    void advance(std::uint64_t bus_cycles) override;

    std::unique_ptr<CableEnd> end;
    std::uint32_t config = 0;
    std::uint32_t mask = 0xFFFFFFFF;
    std::uint32_t pending = 0;
    std::uint32_t queued[15] = {}; // arrivals behind a pending one, raised after its acknowledge
    std::uint32_t seen_signals[16] = {};
    std::uint32_t seen_release = 0;
    std::uint64_t stalled_clock = 0; // a far clock that stood still: no longer waited for
    std::uint64_t clock_seen = 0;

    // Links the board keeps step with: its time stamps come from there.
    bool in_step() const { return cabled() && mode(15) == 1; }
    // The clock value up to which this link lets the board run (its far
    // end's clock, or the time of the next event due); 0 when it holds
    // nothing back.
    std::uint64_t limit(std::uint64_t now);

    void update_line();
    bool cabled() const { return end != nullptr && end->is_open(); }
    std::uint32_t mode(std::uint32_t i) const { return (config >> (2 * i)) & 3u; }

private:
    LinkModule* module_;
    std::uint32_t link_;
};

class LinkModule {
public:
    LinkWindow* window[4] = {};
    std::uint32_t releases_sent = 0;

    // A signal of this board (timer A, the time-stamp tick) goes out on
    // every link that routes it.
    void own_signal(std::uint32_t i, std::uint32_t count, std::uint64_t at) {
        for (LinkWindow* w : window) {
            std::uint32_t m = w->mode(i);
            if (w->cabled() && (m == 1 || m == 2))
                w->end->send_signal(i, count, at);
        }
    }
    // An event of interrupt i sent at time at arrived on link from. Every
    // arrival counts: one that finds the interrupt still pending is raised
    // again once that one is acknowledged.
    void incoming(std::uint32_t from, std::uint32_t i, std::uint64_t at) {
        LinkWindow* w = window[from];
        std::uint32_t m = w->mode(i);
        if (i < 15) {
            if (w->pending & (1u << i))
                ++w->queued[i];
            w->pending |= 1u << i;
            w->update_line();
        } else if (m == 1 || m == 2) {
            if (auto* c = alvor::alvor_system_controller())
                c->external_tick(1, at);
        }
        for (std::uint32_t l = 0; l < 4; ++l) {
            if (l != from && window[l]->cabled() && window[l]->mode(i) == 2)
                window[l]->end->send_signal(i, 1, at);
        }
    }
    void tick_source_changed() {
        bool on = false;
        for (LinkWindow* w : window)
            on = on || (w->cabled() && w->mode(15) == 1);
        if (auto* c = alvor::alvor_system_controller())
            c->set_external_tick_source(on);
    }
    // A barrier release: taken here and passed on along every other cable.
    void release(std::uint32_t from, std::uint64_t at) {
        if (auto* c = alvor::alvor_system_controller())
            c->release_barrier();
        send_release(from, at);
    }
    void send_release(std::uint32_t except, std::uint64_t at) {
        for (std::uint32_t l = 0; l < 4; ++l) {
            if (l != except && window[l]->cabled())
                window[l]->end->send_release(at);
        }
    }
};

void LinkWindow::update_line() {
    auto* c = alvor::alvor_system_controller();
    if (c != nullptr)
        c->set_level(kLineFirstLink + link_, (pending & ~mask & 0x7FFFu) != 0);
}

std::uint32_t LinkWindow::read(std::uint32_t addr, int size) {
    if (size != 4)
        board_fault("%d-byte read at optical link address 0x%08X (32-bit only)", size, addr);
    std::uint32_t off = addr - kLinkBase[link_];
    if (off >= kRegs) {
        switch (off - kRegs) {
        case 0x00: {
            if (!cabled())
                return 0;
            std::uint32_t v = end->signal() ? kSignalDetect : 0u;
            for (std::uint32_t p = 0; p < 8; ++p)
                v |= end->updated(p) ? (1u << p) : 0u;
            return v;
        }
        case 0x04:
            return link_ == 0 ? kGlinkModuleId << 16 : 0u;
        case 0x10:
            return config;
        case 0x24:
            return mask;
        case 0x28: {
            std::uint32_t p = pending & ~mask & 0x7FFFu;
            for (std::uint32_t i = 0; i < 15; ++i) {
                if (p & (1u << i))
                    return (i + 1) << 28;
            }
            return 0;
        }
        default:
            return 0;
        }
    }
    bool alias = off >= kSwitchAlias;
    std::uint32_t in = alias ? off - kSwitchAlias : off;
    std::uint32_t page = in / kPageStep;
    std::uint32_t word = (in % kPageStep) / 4;
    if (alias && page >= 8)
        return 0;
    if (!cabled() || word >= kPageWords)
        return 0;
    if (alias)
        end->take(page);
    return end->read(page, word);
}

void LinkWindow::write(std::uint32_t addr, std::uint32_t value, int size) {
    if (size != 4)
        board_fault("%d-byte write at optical link address 0x%08X (32-bit only)", size, addr);
    std::uint32_t off = addr - kLinkBase[link_];
    if (off >= kRegs) {
        switch (off - kRegs) {
        case 0x00:
            if (cabled())
                end->own().mode = value;
            return;
        case 0x10:
            config = value;
            module_->tick_source_changed();
            return;
        case 0x14:
            for (std::uint32_t i = 0; i < 16; ++i) {
                if ((value & (1u << i)) && cabled())
                    end->send_signal(i, 1, bus_cycles());
            }
            return;
        case 0x20:
            pending &= ~value;
            for (std::uint32_t i = 0; i < 15; ++i) {
                if ((value & (1u << i)) && queued[i] > 0) {
                    --queued[i];
                    pending |= 1u << i;
                }
            }
            update_line();
            return;
        case 0x24:
            mask = value;
            update_line();
            return;
        default:
            return; // further link registers take their value and keep nothing
        }
    }
    bool alias = off >= kSwitchAlias;
    std::uint32_t in = alias ? off - kSwitchAlias : off;
    std::uint32_t page = in / kPageStep;
    std::uint32_t word = (in % kPageStep) / 4;
    if ((alias && page >= 8) || !cabled() || word >= kPageWords)
        return;
    end->write(page, word, value);
    if (alias)
        end->publish(page);
}

void LinkWindow::advance(std::uint64_t now) {
    if (!cabled())
        return;
    // What this end sends from now on carries a later time than what it
    // has published as its clock.
    end->publish_clock(clock_seen);
    clock_seen = now;
    CableSide& far = end->far();
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint32_t n = far.signals[i];
        while (seen_signals[i] != n) {
            const std::uint32_t next = seen_signals[i] + 1u;
            const std::uint64_t at = end->far_signal_time(i, next);
            // Events are taken when the clock reaches their time; a board
            // not in step (or behind on a lost time) takes them at once.
            if (at > now && in_step())
                break;
            seen_signals[i] = next;
            if (end->signal())
                module_->incoming(link_, i, at);
        }
    }
    std::uint32_t r = far.release;
    if (r != seen_release) {
        const std::uint64_t at = end->far_release_time();
        if (at <= now || !in_step() || r - seen_release > 1u) {
            seen_release = r;
            if (end->signal())
                module_->release(link_, at);
        }
    }
}

std::uint64_t LinkWindow::limit(std::uint64_t now) {
    const bool followed = cabled() && end->far().follows != 0u;
    if ((!in_step() && !followed) || !end->signal())
        return 0;
    const std::uint64_t far_clock = end->far_clock();
    if (far_clock == 0 || far_clock == stalled_clock)
        return 0;
    if (!in_step())
        return far_clock + bus_clock_hz() / 5000; // the lead over a board in step with this one
    std::uint64_t lim = far_clock;
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (end->far().signals[i] != seen_signals[i]) {
            const std::uint64_t at = end->far_signal_time(i, seen_signals[i] + 1u);
            if (at > now)
                lim = std::min(lim, at);
        }
    }
    if (end->far().release != seen_release) {
        const std::uint64_t at = end->far_release_time();
        if (at > now)
            lim = std::min(lim, at);
    }
    return lim;
}

// A far clock that stands still this long (real time) belongs to a program
// that is halted or ended, not to a board process waiting for a processor
// on a loaded machine.
constexpr std::uint64_t kStallNs = 10000000000ull;

// The clock gate: the clock goes no further than every link allows (in
// step with its far end, or leading one that keeps step); at the limit it waits for the far end's
// clock to move (briefly spinning, then sleeping), and gives up on a far clock that stands still
// for 10 s.
std::uint64_t step_gate(std::uint64_t now, std::uint64_t wanted) {
    if (g_module == nullptr)
        return wanted;
    // A board behind real time comes here in steps of at most 0.1 ms (the
    // processor's poll point bounds them), so every period of the sample-rate
    // timer interrupts it (and goes out on the links) on its own.
    // Between two poll points the board has sent all it sends at this clock:
    // its far ends may run up to it (and lead it) while it waits.
    for (LinkWindow* w : g_module->window) {
        if (w->cabled()) {
            w->end->own().follows = w->in_step() && !brt::exiting() ? 1u : 0u;
            w->end->publish_clock(now);
        }
    }
    for (LinkWindow* w : g_module->window) {
        if (!w->cabled())
            continue;
        const std::uint64_t start = now_ns();
        std::uint64_t waited_for = w->end->far_clock();
        for (int round = 0;; ++round) {
            const std::uint64_t lim = w->limit(now);
            if (lim == 0)
                break;
            if (lim > now) {
                wanted = std::min(wanted, lim);
                break;
            }
            const std::uint64_t far_clock = w->end->far_clock();
            if (far_clock != waited_for) {
                waited_for = far_clock;
                round = 0;
            } else if (now_ns() - start > kStallNs) {
                w->stalled_clock = far_clock;
                break;
            }
            if (round < 64) {
                sched_yield();
            } else {
                timespec t{0, 50000};
                nanosleep(&t, nullptr);
            }
        }
    }
    return wanted;
}

std::unique_ptr<LinkModule> g_owner;

} // namespace

void attach_link_module(const std::vector<CableSpec>& cables) {
    g_module = nullptr;
    g_owner.reset();
    set_clock_gate(nullptr);
    if (cables.empty())
        return;
    g_owner = std::make_unique<LinkModule>();
    g_module = g_owner.get();
    for (std::uint32_t l = 0; l < 4; ++l) {
        auto w = std::make_unique<LinkWindow>(g_module, l);
        g_module->window[l] = w.get();
        attach_device(kLinkBase[l], kLinkWindowSize, std::move(w));
    }
    for (const CableSpec& c : cables) {
        LinkWindow* w = g_module->window[c.link];
        if (w->end)
            board_fault("two cables on link %u", c.link);
        auto e = std::make_unique<CableEnd>();
        std::string error;
        if (!e->open(c.file, c.side, &error))
            board_fault("%s", error.c_str());
        e->attach(::getpid());
        // Events sent before this end came up are not delivered again.
        for (std::uint32_t i = 0; i < 16; ++i)
            w->seen_signals[i] = e->far().signals[i];
        w->seen_release = e->far().release;
        w->end = std::move(e);
    }
    if (auto* c = alvor::alvor_system_controller()) {
        c->set_signal_hooks(
            [](std::uint32_t i, std::uint32_t count, std::uint64_t at) {
                if (g_module)
                    g_module->own_signal(i, count, at);
            },
            [](std::uint64_t at) {
                if (g_module)
                    g_module->send_release(4, at);
            });
    }
    set_clock_gate(step_gate);
}

bool link_module_attached() {
    return g_module != nullptr;
}

CableEnd* cable_end(std::uint32_t link) {
    if (g_module == nullptr || link > 3 || !g_module->window[link]->cabled())
        return nullptr;
    return g_module->window[link]->end.get();
}

} // namespace bsim::glink

#include "cpu.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "boarddir.h"
#include "hwaccess.h"
#include "runtime.h"

namespace bsim {

namespace {
struct CpuState {
    RegisterFile regs{};
    std::uint32_t msr = 0;
    std::uint32_t spr[1024]{};
    std::uint32_t sr[16]{}; // segment registers, kept; translation is not modelled
    ClockSettings clocks;
    std::uint64_t cycles = 0;
    std::uint64_t tb_offset = 0; // time base = cycles / 4 + offset
    std::uint32_t dec_written = 0;
    std::uint64_t dec_written_at = 0; // raw ticks (cycles / 4) at the write
    bool dec_pending = false;
    bool ext_level = false;
    bool smi_level = false;
    int delivery_depth = 0;
    std::map<std::uint32_t, VectorEntry> vectors;
    PollHook poll_hook = nullptr;
    ReadHook read_hook = nullptr;
    bool in_read_hook = false;
    ClockGate clock_gate = nullptr;
    bool stop_pending = false;
    BoardStop stop{BoardStop::Stopped, 0, {}};
    timespec real_start{};
    int junction_celsius = 45;
    std::vector<RecordedWrite> writes;
    std::uint32_t doorbell_seen = 0; // the host doorbell as the last poll point left it
    std::uint32_t awake_polls = 0;   // poll points left that do not wait
    double last_ring = -1.0;         // real seconds (monotonic) when a ring was last seen
    CatchUpPacer pacer{1, 1};        // paced: how the clock catches up with real time
};

volatile std::sig_atomic_t g_signal_stop = 0;

CpuState& st() {
    static CpuState s;
    return s;
}

std::uint64_t raw_ticks() {
    return st().cycles / 4;
}
std::uint64_t timebase() {
    return raw_ticks() + st().tb_offset;
}

std::int32_t dec_now() {
    auto& s = st();
    return static_cast<std::int32_t>(s.dec_written -
                                     static_cast<std::uint32_t>(raw_ticks() - s.dec_written_at));
}

std::uint64_t real_elapsed_cycles() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double ns =
        (now.tv_sec - st().real_start.tv_sec) * 1e9 + (now.tv_nsec - st().real_start.tv_nsec);
    return static_cast<std::uint64_t>(ns * st().clocks.bus_clock_hz / 1e9);
}

double monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A host that rang the doorbell a moment ago is most likely in the middle of
// a transfer (a read is a few writes and a wait for the answer): for that
// long after a ring the board watches the doorbell for a short while before
// it sleeps, so that the host's next write is seen at once and the host need
// not wake it. An idle host costs nothing: the board sleeps as before.
constexpr double ring_recent_s = 0.020;
constexpr double ring_watch_s = 300e-6;

// Waits until real time catches up with the virtual clock (ahead seconds), or
// until a host process rings the board's doorbell: a board's background loop
// never sleeps, so the host's writes are served at once, not after the lead.
// The doorbell value the last poll point saw is what the wait compares with,
// so a host write that came after the board code last looked at its queues
// ends the wait at once.
void wait_ahead(double ahead) {
    BoardDirectory* dir = active_board_directory();
    std::uint32_t* block = dir ? dir->control_block() : nullptr;
    std::uint32_t* bell = block ? block + control::DOORBELL : nullptr;
    auto& s = st();
    if (bell && s.last_ring >= 0.0) {
        const double start = monotonic_seconds();
        if (start - s.last_ring < ring_recent_s) {
            const double until = start + std::min(ahead, ring_watch_s);
            double now = start;
            while (now < until) {
                for (int i = 0; i < 64; ++i) {
                    if (__atomic_load_n(bell, __ATOMIC_SEQ_CST) != s.doorbell_seen) {
                        s.last_ring = monotonic_seconds();
                        s.awake_polls = 64;
                        return;
                    }
                    cpu_relax();
                }
                // A host waiting for this processor (a loaded machine) gets it.
                sched_yield();
                now = monotonic_seconds();
            }
            ahead -= now - start;
            if (ahead <= 0.0)
                return;
        }
    }
    timespec t{static_cast<time_t>(ahead), static_cast<long>((ahead - std::floor(ahead)) * 1e9)};
    if (!block) {
        nanosleep(&t, nullptr);
        return;
    }
    std::uint32_t* waiting = block + control::BOARD_WAITING;
    __atomic_store_n(waiting, 1u, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(bell, __ATOMIC_SEQ_CST) == s.doorbell_seen &&
        ::syscall(SYS_futex, bell, FUTEX_WAIT, s.doorbell_seen, &t, nullptr, 0) != 0 &&
        errno != EAGAIN && errno != ETIMEDOUT && errno != EINTR)
        nanosleep(&t, nullptr); // no futex here (an emulator without it): sleep the lead
    __atomic_store_n(waiting, 0u, __ATOMIC_SEQ_CST);
    // Woken by a host: the next poll points do not wait, so that a list of
    // commands is served in one go (about 64 us of board time).
    if (__atomic_load_n(bell, __ATOMIC_SEQ_CST) != s.doorbell_seen) {
        s.awake_polls = 64;
        s.last_ring = monotonic_seconds();
    }
}

// Notes the doorbell's value for the next wait.
void note_doorbell() {
    if (BoardDirectory* dir = active_board_directory())
        if (std::uint32_t* block = dir->control_block())
            if (const std::uint32_t bell =
                    __atomic_load_n(block + control::DOORBELL, __ATOMIC_SEQ_CST);
                bell != st().doorbell_seen) {
                st().doorbell_seen = bell;
                st().last_ring = monotonic_seconds();
            }
}

void take_exception(std::uint32_t vector) {
    auto& s = st();
    VectorEntry entry = get_vector_entry(vector);
    if (entry == nullptr)
        board_fault("exception at vector 0x%04X but the program installed no entry there", vector);
    std::uint32_t srr1 = s.msr;
    s.spr[SPR_SRR1] = srr1;
    s.msr &= ~MSR_EE;
    entry();
    // rfi: back to the interrupted state; a full-save entry kept its own copy
    // of SRR1, so nested exceptions cannot clobber the state restored here.
    s.msr = srr1;
}

// One comparison of the thermal assist unit, completed at once.
std::uint32_t thermal_compare(std::uint32_t v) {
    v &= 0x3FFFFFFFu;
    if (!(v & 1u))
        return v;
    int threshold = static_cast<int>((v >> 23) & 0x7F);
    bool below_wanted = (v & 0x4u) != 0;
    int t = st().junction_celsius;
    bool crossed = below_wanted ? t < threshold : t > threshold;
    return v | 0x40000000u | (crossed ? 0x80000000u : 0u);
}

} // namespace

ProcessorModel alvor_processor() {
    ProcessorModel m{};
    for (int i = 0; i < 16; ++i)
        m.pll_table[i] = kPllTable[i];
    m.pvr = 0x00083214;
    return m;
}

std::uint32_t pll_config_for(const ClockSettings& c, const ProcessorModel& model) {
    for (std::uint32_t i = 0; i < 16; ++i) {
        double cpu = std::nearbyint(model.pll_table[i] * c.bus_clock_hz);
        std::uint32_t computed =
            cpu >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(cpu);
        if (model.pll_table[i] != 0.0 && (computed & ~0xFFu) == (c.cpu_clock_hz & ~0xFFu))
            return i;
    }
    return 0; // no setting gives the clock: start-up's clock check will stop
}

void cpu_reset(const ClockSettings& clocks) {
    cpu_reset(clocks, alvor_processor());
}

void cpu_reset(const ClockSettings& clocks, const ProcessorModel& model) {
    auto& s = st();
    PollHook hook = s.poll_hook;
    ReadHook read_hook = s.read_hook;
    ClockGate gate = s.clock_gate;
    s = CpuState{};
    s.poll_hook = hook;
    s.read_hook = read_hook;
    s.clock_gate = gate;
    s.clocks = clocks;
    s.pacer = paced_catch_up(clocks);
    g_signal_stop = 0;
    if (s.clocks.poll_step_cycles == 0)
        s.clocks.poll_step_cycles = 1;
    s.msr = 0; // reset leaves external interrupts disabled
    s.spr[SPR_PVR] = model.pvr;
    s.spr[SPR_HID1] = pll_config_for(clocks, model) << 28;
    s.dec_written = 0x7FFFFFFF;
    clock_gettime(CLOCK_MONOTONIC, &s.real_start);
    if (clocks.paced && clocks.epoch_ns != 0) {
        s.real_start.tv_sec = static_cast<time_t>(clocks.epoch_ns / 1000000000u);
        s.real_start.tv_nsec = static_cast<long>(clocks.epoch_ns % 1000000000u);
    }
}

RegisterFile& regs() {
    return st().regs;
}

std::uint32_t mfmsr() {
    return st().msr;
}

void mtmsr(std::uint32_t v) {
    std::uint32_t old = st().msr;
    st().msr = v;
    if ((v & MSR_EE) && !(old & MSR_EE))
        deliver_interrupts();
}

std::uint32_t mfspr(unsigned n) {
    switch (n) {
    case SPR_DEC:
        return mfdec();
    case SPR_TBL_READ:
        return mftbl();
    case SPR_TBU_READ:
        return mftbu();
    default:
        break;
    }
    if (n >= 1024)
        board_fault("mfspr of special register %u, which does not exist", n);
    return st().spr[n];
}

void mtspr(unsigned n, std::uint32_t v) {
    switch (n) {
    case SPR_DEC:
        return mtdec(v);
    case SPR_TBL_WRITE:
        return mttbl(v);
    case SPR_TBU_WRITE:
        return mttbu(v);
    case SPR_L2CR:
        st().spr[n] = v & ~1u;
        return; // global invalidate completes at once
    case SPR_THRM1:
    case SPR_THRM2:
        st().spr[n] = thermal_compare(v);
        return;
    default:
        break;
    }
    if (n >= 1024)
        board_fault("mtspr of special register %u, which does not exist", n);
    st().spr[n] = v;
}

std::uint32_t mfsr(unsigned n) {
    return st().sr[n & 15];
}

void mtsr(unsigned n, std::uint32_t v) {
    st().sr[n & 15] = v;
}

std::uint32_t mftbl() {
    auto v = static_cast<std::uint32_t>(timebase());
    after_read(ReadKind::TimeBaseLower, 0);
    return v;
}
std::uint32_t mftbu() {
    auto v = static_cast<std::uint32_t>(timebase() >> 32);
    after_read(ReadKind::TimeBaseUpper, 0);
    return v;
}

void mttbl(std::uint32_t v) {
    std::uint64_t want = (timebase() & 0xFFFFFFFF00000000ull) | v;
    st().tb_offset = want - raw_ticks();
}
void mttbu(std::uint32_t v) {
    std::uint64_t want = (std::uint64_t{v} << 32) | (timebase() & 0xFFFFFFFFull);
    st().tb_offset = want - raw_ticks();
}

std::uint32_t mfdec() {
    return static_cast<std::uint32_t>(dec_now());
}

void mtdec(std::uint32_t v) {
    auto& s = st();
    std::int32_t old = dec_now();
    s.dec_written = v;
    s.dec_written_at = raw_ticks();
    // Setting the top bit by a write signals the exception, as the processor does.
    if (old >= 0 && static_cast<std::int32_t>(v) < 0)
        s.dec_pending = true;
}

void set_vector_entry(std::uint32_t offset, VectorEntry entry) {
    st().vectors[offset] = entry;
}
VectorEntry get_vector_entry(std::uint32_t offset) {
    auto it = st().vectors.find(offset);
    return it == st().vectors.end() ? nullptr : it->second;
}

void set_external_interrupt(bool asserted) {
    st().ext_level = asserted;
}
bool external_interrupt_asserted() {
    return st().ext_level;
}

void set_system_management_interrupt(bool asserted) {
    st().smi_level = asserted;
}
bool system_management_interrupt_asserted() {
    return st().smi_level;
}

void deliver_interrupts() {
    auto& s = st();
    if (s.delivery_depth > 8)
        return;
    ++s.delivery_depth;
    int taken = 0;
    while (s.msr & MSR_EE) {
        std::uint32_t vector;
        if (s.dec_pending) {
            s.dec_pending = false;
            vector = 0x900;
        } else if (s.ext_level) {
            vector = 0x500;
        } else if (s.smi_level) {
            vector = 0x1400;
        } else {
            break;
        }
        if (++taken > 100000) {
            --s.delivery_depth;
            board_fault("interrupt at vector 0x%04X is taken again and again: its source is never "
                        "acknowledged",
                        vector);
        }
        try {
            take_exception(vector);
        } catch (...) {
            --s.delivery_depth;
            throw;
        }
    }
    --s.delivery_depth;
}

std::uint64_t bus_cycles() {
    return st().cycles;
}
std::uint32_t bus_clock_hz() {
    return st().clocks.bus_clock_hz;
}

void advance_clock(std::uint64_t cycles) {
    auto& s = st();
    std::int32_t before = dec_now();
    s.cycles += cycles;
    std::int64_t ticks = static_cast<std::int64_t>(raw_ticks() - (s.cycles - cycles) / 4);
    if (before >= 0 && std::int64_t{before} - ticks < 0)
        s.dec_pending = true;
    advance_devices(s.cycles);
}

void set_clock_gate(ClockGate gate) {
    st().clock_gate = gate;
}

void poll() {
    auto& s = st();
    std::uint64_t want = s.cycles + s.clocks.poll_step_cycles;
    std::uint64_t real = 0;
    if (s.clocks.paced) {
        real = real_elapsed_cycles();
        // A board behind real time (a loaded machine took its processor)
        // catches up in steps of at most 0.1 ms, never in one jump: the
        // devices, the bus and every timer period run between any two reads
        // of the board program, so a program that waits a fixed board time
        // for an answer sees the same steps however busy the machine is, and
        // a command it hands a device is taken within 0.1 ms of board time
        // (a frame's time stamp keeps to a few bit times). Nor does it race:
        // over any stretch its clock moves at most twice as far as real time
        // plus 40 ms, so a stretch of board time a host process waits for (an
        // erase it sends a command during) lasts about half as long for the
        // host at least. The allowance grows while the process does not run,
        // so a board with a small share of a processor still keeps time.
        want = s.pacer.next(real, s.cycles, want);
    }
    if (s.clock_gate) {
        const std::uint64_t planned = want;
        want = std::max(s.clock_gate(s.cycles, want), s.cycles + 1);
        if (s.clocks.paced && want < planned)
            s.pacer.held_back(planned, want);
    }
    advance_clock(want - s.cycles);
    if (s.clocks.paced) {
        if (real > s.cycles) {
            // still behind real time: no wait
        } else if (s.awake_polls > 0) {
            --s.awake_polls;
        } else if (s.cycles - real > s.clocks.bus_clock_hz / 500) {
            // more than 2 ms ahead of real time: let the wall clock catch up,
            // or the host's next write
            wait_ahead(double(s.cycles - real) / s.clocks.bus_clock_hz);
        }
        note_doorbell();
    }
    if (s.poll_hook)
        s.poll_hook();
    runtime_poll_check();
    if (s.clocks.time_limit_s > 0.0 &&
        double(s.cycles) / s.clocks.bus_clock_hz > s.clocks.time_limit_s) {
        throw BoardStop{BoardStop::TimeLimit, 0, "virtual time limit reached"};
    }
    if (s.stop_pending) {
        s.stop_pending = false;
        throw s.stop;
    }
    if (g_signal_stop) {
        g_signal_stop = 0;
        throw BoardStop{BoardStop::Stopped, 0, "stopped by a signal"};
    }
    deliver_interrupts();
}

void data_access_fault(std::uint32_t addr, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "board fault: %s\n", text);
    auto& s = st();
    VectorEntry entry = get_vector_entry(0x300);
    // A fault inside the exception entry itself ends the run at once.
    static bool in_entry = false;
    if (entry != nullptr && !in_entry) {
        in_entry = true;
        s.spr[SPR_DAR] = addr;
        s.spr[SPR_DSISR] = 0x40000000; // no translation for the address
        s.spr[SPR_SRR1] = s.msr;
        s.msr &= ~MSR_EE;
        try {
            entry();
        } catch (...) {
            in_entry = false;
            throw;
        }
        in_entry = false;
    }
    throw BoardStop{BoardStop::Fault, 1, text};
}

// A paced clock behind real time takes at most 0.1 ms at one poll point, out
// of an allowance of at most 40 ms: that covers the time a scheduler leaves a
// process of a busy machine waiting, so a board that gets a small share of a
// processor keeps real time on average.
CatchUpPacer paced_catch_up(const ClockSettings& clocks) {
    const std::uint64_t hz = clocks.bus_clock_hz;
    return CatchUpPacer(std::max<std::uint64_t>(hz / 10000, 1),
                        std::max<std::uint64_t>(hz / 25, 1));
}

std::uint64_t CatchUpPacer::next(std::uint64_t real, std::uint64_t now, std::uint64_t wanted) {
    const std::uint64_t since = real > last_real_ ? real - last_real_ : 0;
    last_real_ = std::max(last_real_, real);
    allowance_ = std::min(cap_, allowance_ + std::min(cap_, 2 * since));
    charged_ = 0;
    if (real <= wanted)
        return wanted; // not behind: the poll point's own step
    const std::uint64_t step = std::max<std::uint64_t>(std::min(max_step_, allowance_), 1);
    const std::uint64_t target = std::min(real, now + step);
    charged_ = std::min(allowance_, target - now);
    allowance_ -= charged_;
    return target;
}

void CatchUpPacer::held_back(std::uint64_t planned, std::uint64_t reached) {
    const std::uint64_t back = std::min(charged_, planned > reached ? planned - reached : 0);
    allowance_ = std::min(cap_, allowance_ + back);
    charged_ -= back;
}

void set_poll_hook(PollHook hook) {
    st().poll_hook = hook;
}

void set_read_hook(ReadHook hook) {
    st().read_hook = hook;
}

void after_read(ReadKind kind, std::uint32_t addr) {
    auto& s = st();
    if (s.read_hook == nullptr || s.in_read_hook)
        return;
    s.in_read_hook = true;
    try {
        s.read_hook(kind, addr);
    } catch (...) {
        s.in_read_hook = false;
        throw;
    }
    s.in_read_hook = false;
}

void request_stop(BoardStop::Reason reason, int status, const char* message) {
    st().stop_pending = true;
    st().stop = BoardStop{reason, status, message ? message : ""};
}

void request_stop_from_signal() {
    g_signal_stop = 1;
}

void raise_exception(std::uint32_t vector, std::uint32_t srr0) {
    st().spr[SPR_SRR0] = srr0;
    take_exception(vector);
}

bool raise_machine_check(std::uint32_t srr0) {
    if (!(st().spr[SPR_HID0] & HID0_EMCP))
        return false;
    raise_exception(0x200, srr0);
    return true;
}

void set_junction_temperature(int celsius) {
    st().junction_celsius = celsius;
}

void record_write(std::uint32_t addr, std::uint32_t value) {
    st().writes.push_back(RecordedWrite{addr, value});
    if (BoardDirectory* d = active_board_directory())
        d->append_write_record(addr, value);
}

const RecordedWrite* recorded_writes(std::size_t* count) {
    *count = st().writes.size();
    return st().writes.data();
}

} // namespace bsim

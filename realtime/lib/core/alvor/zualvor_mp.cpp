/*
 * Joins processors connected by optical links into one system. zualvor_mp_init checks the
 * topology, turns it into a matrix of direct links for the host service's trigger dispatching,
 * waits until the required partners answer, and then sets up interrupts, routing and the time
 * base. Routing follows the link roles in hsvc_links and the own number in tessal_cpu_id, so it
 * has to come after these are set. zualvor_mp_optional_cpu_reduce edits the topology in place and
 * belongs before initialisation, while zualvor_mp_synchronize is a barrier that runs over the
 * dispatch tables afterwards.
 */
#include "alvor/zualvor_mp.h"

#include <cstdio>
#include <cstring>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_ipi.h"
#include "alvor/zualvor_tmr.h"
#include "boardmem.h"
#include "cpu.h"
#include "hostsvc_remote.h"
#include "hwaccess.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

// These defaults describe a single processor; zualvor_mp_gl_synchronize overwrites both before it
// looks at any link.
std::int32_t tessal_cpu_id = 0;
std::uint32_t tessal_num_cpus = 1;

namespace {

constexpr std::uint32_t kCtrlTsRun = 0x10000;
// A bit of the timer control register; the barrier flag below has the same value but belongs to
// the interrupt flag register.
constexpr std::uint32_t kCtrlRelease = 0x40000;
constexpr std::uint32_t kFlagBarrier = 0x40000; // line 19 in the flag register
constexpr std::uint32_t kLineBarrier = 19;
// The longest text zualvor_cpu_gl_str can build, a ten-digit negative processor number with
// NOT_CONNECTED, takes 32 characters and the terminator.
constexpr std::size_t kNameSize = 40;

bool debug() {
    return (zualvor_debug & 1u) != 0;
}

// Only tells real numbers from the three special targets. The range is not tested here, so a
// number must pass the topology check before it is used as an index.
bool is_cpu(std::int32_t cpu) {
    return cpu != MP_CPU_NONE && cpu != MP_CPU_EXT && cpu != MP_CPU_EXT_OPT;
}

// The first inconsistency as (processor, link), or false when none.
bool find_inconsistency(std::int32_t n, const mp_topology_type* t, std::int32_t* at_cpu,
                        std::int32_t* at_link) {
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t l = 0; l < 4; ++l) {
            std::int32_t cpu = t[i].target[l].cpu_no;
            std::int32_t gl = t[i].target[l].gl_no;
            bool ok;
            // A target with a fixed link must be named back by its partner: if processor 0 link 1
            // points to processor 2 link 3, then processor 2 link 3 must point to processor 0 link
            // 1. The range tests stand first because the later terms index the table with these
            // values.
            if (is_cpu(cpu) && gl != MP_GL_ANY) {
                ok = cpu >= 0 && cpu < n && gl >= 0 && gl <= 3 && t[cpu].target[gl].cpu_no == i &&
                     t[cpu].target[gl].gl_no == l;
            } else {
                // Without a fixed partner link there is nothing to compare on the other side, so
                // only the ranges are checked.
                ok = (gl == -1 || gl == MP_GL_ANY || (gl >= 0 && gl <= 3)) &&
                     (!is_cpu(cpu) || (cpu >= 0 && cpu < n));
            }
            if (!ok) {
                *at_cpu = i;
                *at_link = l;
                return true;
            }
        }
    }
    return false;
}

// No message is needed here, as mp_topology_check has already reported the place.
void check_or_exit(std::int32_t n, const mp_topology_type* t) {
    if (mp_topology_check(n, t) == 0)
        brt::exit(1);
}

[[noreturn]] void fatal(std::int32_t number, const char* text) {
    msg_error_set(5, number, text);
    brt::exit(1);
}

// Finds the parent entry or creates it, so that initialisation and the optional processor step
// share one entry whichever runs first.
vcm_module_descriptor_type* mp_modules_entry() {
    vcm_module_descriptor_type* e = vcm_module_find(ZUALVOR_VCM_ID_MP_MODULES, nullptr);
    if (e != nullptr)
        return e;
    return vcm_module_register(ZUALVOR_VCM_ID_MP_MODULES,
                               vcm_module_find(VCM_ID_TESSAL_ALVOR, nullptr),
                               "Multiprocessing Modules", 0, 0, 0, 0, 0, 0, 0, 6);
}

// Applies a route: processor 0 sets master_mode on its tree links; the
// others set away_mode on links away from 0 and call towards() for the link
// to 0.
template <typename Towards>
void route(std::uint32_t interrupt, std::uint32_t master_mode, std::uint32_t away_mode,
           Towards towards) {
    // Links whose role is neither 1 nor 2 are left as they are, and processor 0 ignores role 2
    // because no link leads from it to itself.
    for (std::uint32_t l = 0; l < 4; ++l) {
        std::int32_t role = hsvc_links[l];
        if (tessal_cpu_id == 0) {
            if (role == 1)
                zualvor_ipi_configure(l, interrupt, master_mode);
            continue;
        }
        if (role == 1)
            zualvor_ipi_configure(l, interrupt, away_mode);
        else if (role == 2)
            towards(l);
    }
}

// Bit 0 of each processor's status as it was on entry to the barrier. Allocated at the first
// barrier and kept for later ones.
std::int32_t* barrier_reference = nullptr;

// Turns the board address of a trigger entry back into its processor number. An address below the
// array wraps to a large unsigned value, which is why the caller compares the result with n.
std::uint32_t entry_index(std::uint32_t entry_addr) {
    return (entry_addr - bsim::board_addr(hsvc_trigger_array)) /
           static_cast<std::uint32_t>(sizeof(hsvc_trigger_array_type));
}

bool barrier_flag() {
    return (bsim::hw_read32(ZUALVOR_INT_FLAG_REG) & kFlagBarrier) != 0;
}

} // namespace

// Returns the buffer so that it can be used directly as a message argument. Two names in the same
// message need two buffers, or both would show the same text.
char* zualvor_cpu_gl_str(char* buffer, std::int32_t cpu, std::int32_t link) {
    char c[16], g[16];
    switch (cpu) {
    case MP_CPU_NONE:
        std::strcpy(c, "NONE");
        break;
    case MP_CPU_EXT:
        std::strcpy(c, "EXT");
        break;
    case MP_CPU_EXT_OPT:
        std::strcpy(c, "EXT_OPT");
        break;
    default:
        std::snprintf(c, sizeof c, "%d", static_cast<int>(cpu));
    }
    switch (link) {
    case -1:
        std::strcpy(g, "NONE");
        break;
    case MP_GL_ANY:
        std::strcpy(g, "ANY");
        break;
    case ZUALVOR_GL_NOT_CONNECTED:
        std::strcpy(g, "NOT_CONNECTED");
        break;
    default:
        std::snprintf(g, sizeof g, "%d", static_cast<int>(link));
    }
    // Callers pass buffers of at least 40 characters.
    std::snprintf(buffer, kNameSize, "CPU_%s-GL_%s", c, g);
    return buffer;
}

// Returns 1 for a consistent topology. Otherwise it reports the first bad place only and returns
// 0. An empty topology passes, so zualvor_mp_init tests n separately.
std::int32_t mp_topology_check(std::int32_t n, const mp_topology_type* topology) {
    std::int32_t cpu = 0, link = 0;
    if (!find_inconsistency(n, topology, &cpu, &link))
        return 1;
    char name[kNameSize];
    msg_error_printf(5, 121, "zualvor_mp_init(): MP topology inconsistency found at %s",
                     zualvor_cpu_gl_str(name, cpu, link));
    return 0;
}

// Returns 1 when the required partners are connected or their absence is tolerated, and 0 after
// reporting an error. Each attempt polls all links for up to timeout; the sign of attempts decides
// whether running out is a failure.
std::int32_t zualvor_mp_gl_synchronize(std::int32_t n, std::int32_t me, mp_topology_type* topology,
                                       std::int32_t attempts, double timeout) {
    tessal_num_cpus = static_cast<std::uint32_t>(n);
    tessal_cpu_id = me;
    const mp_target_type* targets = topology[me].target;
    // Without the module there is no scan table either: what the targets
    // need decides the result.
    if (!zualvor_gl_module_present()) {
        if (debug())
            msg_info_set(5, 0, "mp_init(): no Optirell Module present");
        if (attempts < 0)
            return 1;
        // Only links with no target or an optional external one can do without the module; a plain
        // external target counts as required.
        for (int l = 0; l < 4; ++l) {
            if (targets[l].cpu_no != MP_CPU_NONE && targets[l].cpu_no != MP_CPU_EXT_OPT) {
                msg_error_set(5, 122,
                              "zualvor_mp_init(): ZuHymet module not present! MP system "
                              "can not be initialized.");
                return 0;
            }
        }
        return 1;
    }
    vcm_module_descriptor_type* scanner = vcm_module_find(ZUALVOR_VCM_ID_GL_SCANNER, nullptr);
    auto* table = scanner != nullptr ? static_cast<gl_scantbl_entry_t*>(vcm_memory_ptr_get(scanner))
                                     : nullptr;
    gl_svc_type* svc = zualvor_gl_svc_ptr;
    if (table == nullptr || svc == nullptr) {
        msg_error_set(5, 127, "zualvor_mp_init(): GL scanner not initialized");
        return 0;
    }
    if (debug())
        msg_info_set(5, 0, "mp_init(): beginning synchronization");
    // The kind of target decides how the scanner treats the link, and an optional external partner
    // also hands over the link number expected at its far end.
    for (int l = 0; l < 4; ++l) {
        std::int32_t cpu = targets[l].cpu_no;
        if (cpu == MP_CPU_NONE) {
            svc->gl_scan_type[l] = GL_SCAN_SCAN;
        } else if (cpu == MP_CPU_EXT_OPT) {
            svc->gl_scan_type[l] = GL_SCAN_SYNC;
            svc->gl_bg_sync_target_gl[l] = targets[l].gl_no;
        } else {
            svc->gl_scan_type[l] = GL_SCAN_AGAIN;
        }
    }
    char own[kNameSize], found[kNameSize], expect[kNameSize];
    std::int32_t count = 0;
    for (;;) {
        double t0 = ts_time_read();
        bool synchronised = false;
        for (;;) {
            // Starts true and is only ever lowered by a required link that is not connected yet.
            // Links without a target and optional external ones never hold up the result.
            synchronised = true;
            bool changed = false;
            for (std::int32_t l = 0; l < 4; ++l) {
                std::int32_t cpu = targets[l].cpu_no;
                std::int32_t gl = targets[l].gl_no;
                gl_scantbl_entry_t& e = table[l];
                if (cpu == MP_CPU_NONE) {
                    // The old entry is kept to detect a different board, processor or link at the
                    // far end, which has to be announced even if the link was connected before.
                    gl_scantbl_entry_t before = e;
                    gl_scantbl_entry_t got = e;
                    int r = zualvor_gl_scan(static_cast<std::uint32_t>(l), &got);
                    e = got;
                    // Any nonzero scan result leaves the flag nonzero, and a later 0 does not
                    // clear it.
                    svc->gl_connected[l] |= -r;
                    if (svc->gl_connected[l] != 0 && svc->gl_vcm_entry_ptr->vcm_xtra_info != 1u) {
                        svc->gl_vcm_entry_ptr->vcm_xtra_info = 1u;
                        changed = true;
                    } else if (e.target_board_snr != before.target_board_snr ||
                               e.target_cpu_id != before.target_cpu_id ||
                               e.target_gl_no != before.target_gl_no) {
                        changed = true;
                    }
                    continue;
                }
                // A connected link is not tested again, so later passes only deal with the missing
                // ones.
                if (svc->gl_connected[l] == 0) {
                    int ok = zualvor_gl_synchronized(static_cast<std::uint32_t>(l), &e);
                    // An optional partner plugged into the wrong link is treated as absent and
                    // waiting goes on, whereas the same mismatch on a required link fails further
                    // down.
                    if (ok != 0 && cpu == MP_CPU_EXT_OPT && gl != MP_GL_ANY &&
                        gl != e.target_gl_no) {
                        ok = 0;
                        if (debug())
                            msg_info_printf(
                                5, 0, "ignored: %s linked with %s instead of %s",
                                zualvor_cpu_gl_str(own, me, l),
                                zualvor_cpu_gl_str(found, e.target_cpu_id, e.target_gl_no),
                                zualvor_cpu_gl_str(expect, cpu, gl));
                    }
                    if (ok != 0) {
                        svc->gl_connected[l] = 1;
                        changed = true;
                        svc->gl_vcm_entry_ptr->vcm_xtra_info = 1u;
                        zualvor_cpu_gl_str(own, me, l);
                        zualvor_cpu_gl_str(found, e.target_cpu_id, e.target_gl_no);
                        zualvor_cpu_gl_str(expect, cpu, gl);
                        if (debug())
                            msg_info_printf(5, 0, "%s <--> %s [expect: %s] ", own, found, expect);
                        // A wrong partner will not correct itself by waiting, so this fails at
                        // once, whatever attempts says. For an external target there is no
                        // processor number to compare, only the link.
                        if ((is_cpu(cpu) && cpu != e.target_cpu_id) ||
                            (gl != MP_GL_ANY && gl != e.target_gl_no)) {
                            msg_error_printf(5, 124,
                                             "zualvor_mp_init(): %s linked with %s instead of %s",
                                             own, found, expect);
                            return 0;
                        }
                        if (cpu == MP_CPU_EXT_OPT)
                            zualvor_gl_write32(l, 8, GL_MB_MARKER,
                                               static_cast<std::int32_t>(ZUALVOR_GL_MARKER_LOBK));
                    }
                }
                if (cpu != MP_CPU_EXT_OPT)
                    synchronised = synchronised && svc->gl_connected[l] != 0;
            }
            zualvor_cfg_section->__cfg_bs_hw_check_counter += 1u;
            if (changed)
                vcm_entry_changed();
            // The time is tested after a full pass, so even a timeout of 0 tries each link once
            // per attempt.
            if (synchronised || ts_time_read() - t0 > timeout)
                break;
            bsim::poll();
        }
        ++count;
        if (synchronised) {
            svc->pre_bg_scan = 1;
            for (int k = 0; k < 5; ++k)
                zualvor_gl_background_scan();
            svc->pre_bg_scan = 0;
            return 1;
        }
        // Widened so that the most negative count has a limit too.
        std::int64_t limit = attempts > 0 ? std::int64_t{attempts} : -std::int64_t{attempts};
        // One attempt more than the number given is made: 3 gives up after the fourth, 0 after the
        // first, and -3 returns success after the fourth. 0x7FFFFFFF waits without end.
        if (attempts != 0x7FFFFFFF && count > limit) {
            // A negative count tolerates missing partners: the caller goes on
            // with the links it has, so nothing is reported.
            if (attempts < 0)
                return 1;
            for (std::int32_t l = 0; l < 4; ++l) {
                std::int32_t cpu = targets[l].cpu_no;
                // Missing optional partners are left out here, as they cannot be the reason for
                // the timeout.
                if ((is_cpu(cpu) || cpu == MP_CPU_EXT) && svc->gl_connected[l] == 0)
                    msg_error_printf(5, 123,
                                     "zualvor_mp_init(): %s synchronization with %s timed out",
                                     zualvor_cpu_gl_str(own, me, l),
                                     zualvor_cpu_gl_str(expect, cpu, targets[l].gl_no));
            }
            return 0;
        }
        // Before the next attempt the links still open are listed, this time including optional
        // partners.
        for (std::int32_t l = 0; l < 4; ++l) {
            std::int32_t cpu = targets[l].cpu_no;
            if (cpu != MP_CPU_NONE && svc->gl_connected[l] == 0)
                msg_info_printf(5, 121, "zualvor_mp_init(): %s waiting for synchronization with %s",
                                zualvor_cpu_gl_str(own, me, l),
                                zualvor_cpu_gl_str(expect, cpu, targets[l].gl_no));
        }
    }
}

// Ends the program on any failure, so a return means the system is up. The matrix must exist
// before trigger dispatching is set up, and synchronisation sets tessal_cpu_id, which the routing
// call needs.
void zualvor_mp_init(std::int32_t n, std::int32_t me, mp_topology_type* topology,
                     std::int32_t attempts, double period, double timeout) {
    if (!zualvor_gl_module_present())
        fatal(122, "zualvor_mp_init(): ZuHymet module not present! MP system can not be "
                   "initialized.");
    vcm_module_descriptor_type* entry = vcm_module_register(
        4614, mp_modules_entry(), "ZuAlvor Multiprocessing Module", 1, 2, 0, 15, 0, 0, 0, 0);
    check_or_exit(n, topology);
    // Checked before the matrix is sized and before topology[me] is read.
    if (n <= 0 || n > static_cast<std::int32_t>(HSVC_MAX_CPUS) || me < 0 || me >= n) {
        msg_error_printf(5, 1003, "Processor ID %d is invalid in a %d processor system!",
                         static_cast<int>(me), static_cast<int>(n));
        brt::exit(1);
    }
    // Row i, column j holds the link of processor i that leads to j, or -1 without a direct link.
    // It is freed at the end of this function.
    auto* c = static_cast<std::int32_t*>(brt::malloc(std::size_t(n) * std::size_t(n) * 4));
    if (c == nullptr)
        fatal(125, "zualvor_mp_init(): Memory allocation error");
    for (std::int32_t k = 0; k < n * n; ++k)
        c[k] = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t l = 0; l < 4; ++l) {
            std::int32_t cpu = topology[i].target[l].cpu_no;
            std::int32_t gl = topology[i].target[l].gl_no;
            if (!is_cpu(cpu) || gl == MP_GL_ANY)
                continue;
            // The first link found between two processors wins, and both directions are filled
            // together so that they name the two ends of the same link. With n = 3, processor 0
            // link 1 joined to processor 2 link 3 gives c[2] = 1 and c[6] = 3.
            if (c[i * n + cpu] == -1) {
                c[i * n + cpu] = l;
                c[cpu * n + i] = gl;
            }
        }
    }
    hsvc_init_trigger_dispatching(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(me), c);
    if (zualvor_mp_gl_synchronize(n, me, topology, attempts, timeout) == 0)
        brt::exit(1);
    if (zualvor_ipi_init() != 0 && debug())
        msg_info_set(5, 0, "IPIAlvor Module initialized.");
    zualvor_mp_route_mat();
    // Processor 0 starts its time base in mode 1 and all others in mode 2.
    ts_init(me == 0 ? 1 : 2, period);
    brt::free(c);
    vcm_module_status_set(entry, 1);
}

// Checks and synchronises only; interrupts, routing, trigger dispatching and the time base are
// left alone. It never returns 0, because that result ends the program.
std::int32_t zualvor_mp_xc_init(std::int32_t n, std::int32_t me, mp_topology_type* topology,
                                std::int32_t attempts, double timeout) {
    check_or_exit(n, topology);
    std::int32_t r = zualvor_mp_gl_synchronize(n, me, topology, attempts, timeout);
    if (r == 0)
        brt::exit(1);
    return r;
}

// Cuts absent optional processors out of the topology, so that the others do not wait for them.
// Without a valid presence record nothing is changed, and an absent required processor ends the
// program.
void zualvor_mp_optional_cpu_reduce(std::int32_t n, mp_topology_type* topology,
                                    std::uint32_t* kinds) {
    cfg_section_type* cfg = zualvor_cfg_section;
    std::uint32_t offs = cfg->__cfg_mp_opt_offs;
    std::uint32_t size = cfg->__cfg_mp_opt_size;
    // Presence words must lie inside the configuration section.
    bool inside = offs < ZUALVOR_CFG_SECTION_SIZE && size <= (ZUALVOR_CFG_SECTION_SIZE - offs) / 4;
    // The size was compared with the remaining bytes divided by four instead of being multiplied,
    // so a huge count cannot overflow, and testing the offset first keeps that subtraction from
    // wrapping.
    if (cfg->__cfg_mp_opt_host_valid_word != ZUALVOR_MP_OPT_HOST_VALID ||
        cfg->__cfg_mp_opt_rtp_valid_word != ZUALVOR_MP_OPT_RTP_VALID || !inside) {
        if (debug())
            msg_info_set(
                5, 0, "zualvor_mp_optional_cpu_reduce(): MPOpt Config Section entries not valid");
        return;
    }
    cfg->__cfg_mp_opt_host_valid_word = ZUALVOR_MP_OPT_HOST_ANSWER;
    std::uint32_t high = cfg->__cfg_mp_opt_version_high;
    std::uint32_t low = cfg->__cfg_mp_opt_version_low;
    // The version is packed into two words: high 0x01020304 gives 1, 2, 3 and 4, and low
    // 0x00050006 gives 5 and 6.
    vcm_module_descriptor_type* entry = vcm_module_register(
        4615, mp_modules_entry(), "ZuAlvor Optional MP Members", high >> 24, (high >> 16) & 0xFF,
        (high >> 8) & 0xFF, high & 0xFF, low >> 16, low & 0xFFFF, 0, 0);
    auto* words = bsim::board_ptr<bsim::be_u32>(ZUALVOR_CFG_SECTION_ADDR + offs);
    vcm_memory_ptr_set(entry, const_cast<bsim::be_u32*>(words), size * 4);
    check_or_exit(n, topology);
    char a[kNameSize], b[kNameSize];
    for (std::int32_t i = 0; i < n; ++i) {
        // Processors beyond the record's words count as present.
        bool present = static_cast<std::uint32_t>(i) >= size || words[i] != 0u;
        if (present) {
            if (debug() && kinds[i] == MP_KIND_OPTIONAL)
                msg_info_printf(5, 0,
                                "zualvor_mp_optional_cpu_reduce(): optional CPU_%d is present",
                                static_cast<int>(i));
            if (debug() && kinds[i] == MP_KIND_REQUIRED)
                msg_info_printf(5, 0,
                                "zualvor_mp_optional_cpu_reduce(): required CPU_%d is present",
                                static_cast<int>(i));
            continue;
        }
        if (kinds[i] == MP_KIND_REQUIRED) {
            msg_error_printf(5, 131,
                             "zualvor_mp_optional_cpu_reduce(): Required CPU_%d is not present",
                             static_cast<int>(i));
            brt::exit(1);
        }
        if (kinds[i] != MP_KIND_OPTIONAL)
            continue;
        if (debug())
            msg_info_printf(5, 0,
                            "zualvor_mp_optional_cpu_reduce(): optional CPU_%d is not present...",
                            static_cast<int>(i));
        // With this kind the processor is no longer treated as optional, so a repeated call skips
        // it.
        kinds[i] = MP_KIND_MEMBER;
        for (std::int32_t l = 0; l < 4; ++l) {
            mp_target_type& t = topology[i].target[l];
            // Where the far link is open to any, the partner's entry is unknown and only this side
            // is cleared.
            if (is_cpu(t.cpu_no) && t.gl_no != MP_GL_ANY) {
                if (debug())
                    msg_info_printf(5, 0, "...removing link from %s to %s",
                                    zualvor_cpu_gl_str(a, i, l),
                                    zualvor_cpu_gl_str(b, t.cpu_no, t.gl_no));
                // The partner's entry must go as well, since a one-sided link would fail the
                // topology check. It is cleared before t, which still supplies the indices.
                topology[t.cpu_no].target[t.gl_no] = mp_target_type{-1, -1};
            }
            t = mp_target_type{-1, -1};
        }
    }
    vcm_module_status_set(entry, 1);
}

// Interrupt 15 gets mode 2 on links away from processor 0 and mode 1 on the link towards it.
void zualvor_mp_route_mat() {
    route(15, 2, 2, [](std::uint32_t l) { zualvor_ipi_configure(l, 15, 1); });
}

// On the link towards processor 0 bit 30 of the mask is cleared instead of a mode being set;
// zualvor_mp_route_syncout does the same with bit 31.
void zualvor_mp_route_syncin() {
    route(2, 1, 2, [](std::uint32_t l) { zualvor_ipi_enable_bm(l, 0x40000000u); });
}

void zualvor_mp_route_syncout() {
    route(3, 1, 2, [](std::uint32_t l) { zualvor_ipi_enable_bm(l, 0x80000000u); });
}

void zualvor_mp_global_srt_init(void (*handler)(), double period) {
    static void (*srt_handler)() = nullptr;
    srt_handler = handler;
    route(0, 1, 2, [](std::uint32_t l) {
        zualvor_ipi_install_handler(l, 0, srt_handler);
        zualvor_ipi_enable(l, 0);
    });
    if (tessal_cpu_id != 0)
        return;
    // The vector is in place before the line is enabled, and the timer starts last, so the first
    // interrupt already finds its handler.
    zualvor_set_interrupt_vector(11, handler, 1);
    zualvor_enable_hardware_int(11);
    zualvor_timerA_period_set(period);
    zualvor_timerA_start();
}

// Barrier over all processors. Each one signals arrival by flipping bit 0 of its status, and
// processor 0 releases the others once all have answered. Because arrival is a change and not a
// fixed value, nothing has to be reset between barriers: a bit that went from 0 to 1 this time
// goes back to 0 the next. Interrupts stay masked throughout.
void zualvor_mp_synchronize() {
    tessal_interrupts_masked guard;
    bsim::hw_write32(ZUALVOR_TMR_CTRL_REG, bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) & ~kCtrlTsRun);
    // The release is polled in the flag register, so the line must not be served by a handler
    // meanwhile. It is still disabled on return.
    zualvor_disable_hardware_int(kLineBarrier);
    const std::uint32_t n = tessal_num_cpus;
    if (barrier_reference == nullptr) {
        barrier_reference = static_cast<std::int32_t*>(brt::malloc(std::size_t{n} * 4));
        if (barrier_reference == nullptr)
            fatal(129, "zualvor_mp_synchronize(): Memory allocation error");
    }
    // The loops below index the trigger array up to n - 1, so it must exist and be large enough.
    if (hsvc_trigger_array == nullptr || hsvc_dispatch_array == nullptr ||
        hsvc_trigger_array_size() < n) {
        zualvor_reset_interrupt_flag(kLineBarrier);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        barrier_reference[i] = static_cast<std::int32_t>(hsvc_trigger_array[i].status & 1u);
    // The first L words of D are the entries that receive the own status. Block b from 1 on starts
    // at D[b * B], for B = 5 and b = 2 at D[10]; its word 0 is the entry to read and the following
    // words are where to copy it. The status lies 4 bytes into an entry.
    const std::uint32_t B = hsvc_dispatch_block_words;
    const std::uint32_t L = hsvc_links_used;
    const std::uint32_t* D = hsvc_dispatch_array;
    const std::uint32_t E = hsvc_num_existing_cpus;
    hsvc_trigger_array_type& own = *hsvc_trigger_ptr;
    if (tessal_cpu_id != 0) {
        bool answered = false;
        bool done = false;
        while (!done) {
            // Answers once processor 0 has flipped its bit. The flag is cleared before the own bit
            // is flipped: the release needs this answer, so it cannot be lost, while an older flag
            // is removed.
            if (!answered && static_cast<std::int32_t>(hsvc_trigger_array[0].status & 1u) !=
                                 barrier_reference[0]) {
                zualvor_reset_interrupt_flag(kLineBarrier);
                own.status = own.status ^ 1u;
                answered = true;
            }
            // The flag is polled after each single write, so that the processor leaves soon after
            // the release instead of finishing the round. Before the answer it does not count, as
            // it may be left over.
            for (std::uint32_t x = 0; x < L && !done; ++x) {
                bsim::hw_write32(D[x] + 4, own.status);
                done = answered && barrier_flag();
            }
            // Passes on the states of other processors, so that those without a direct link see
            // each other's bits. This also runs before the own answer.
            for (std::uint32_t b = 1; b < E && !done; ++b) {
                const std::uint32_t* block = D + b * B;
                std::uint32_t st = bsim::hw_read32(block[0] + 4);
                for (std::uint32_t x = 1; x < B && !done; ++x) {
                    bsim::hw_write32(block[x] + 4, st);
                    done = answered && barrier_flag();
                }
            }
            bsim::sync();
            bsim::poll();
        }
    } else {
        own.status = own.status ^ 1u;
        for (;;) {
            // Evaluated before the writes of this round, so once everybody has answered, the
            // states still go out one last time before the loop ends.
            bool waiting = false;
            for (std::uint32_t b = 1; b < E; ++b) {
                std::uint32_t k = entry_index(D[b * B + 1]);
                if (k < n && static_cast<std::int32_t>(hsvc_trigger_array[k].status & 1u) ==
                                 barrier_reference[k])
                    waiting = true;
            }
            for (std::uint32_t x = 0; x < L; ++x)
                bsim::hw_write32(D[x] + 4, own.status);
            // Fetches the other processors' states into the local trigger array, where the next
            // round compares them with the reference.
            for (std::uint32_t b = 1; b < E; ++b) {
                const std::uint32_t* block = D + b * B;
                bsim::hw_write32(block[1] + 4, bsim::hw_read32(block[0] + 4));
            }
            bsim::sync();
            if (!waiting)
                break;
            bsim::poll();
        }
        bsim::hw_write32(ZUALVOR_TMR_CTRL_REG,
                         bsim::hw_read32(ZUALVOR_TMR_CTRL_REG) | kCtrlRelease);
        bsim::sync();
    }
    // Leaves no flag behind that the next barrier or a later enabled handler could take for a new
    // release.
    zualvor_reset_interrupt_flag(kLineBarrier);
}

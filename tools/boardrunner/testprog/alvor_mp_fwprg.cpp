// Multiprocessor test program: one processor of a network of processor
// boards that the runner starts from a topology file (boardrunner
// --network). It removes absent optional processors, sets the network up
// (links, trigger tree, inter-processor interrupts, time stamps), routes
// the synchronisation lines, starts the global sample-rate timer on
// processor 0 and meets the others at the barrier. Its sample task (1 ms,
// driven by processor 0's timer on every board) serves host-service group 1
// every tick and group 2 every tenth tick with time stamps, and group 3
// every tick without; the background loop serves the command server, the
// trigger dispatch and group 0 and supervises the links. Its variables are
// functions of the network time, so captures on different processors can
// be compared. The program writes alvor_mp_fwprg.trc and the application
// file alvor_mp_fwprg.ppc beside its map.
//
// Host commands for other processors: processor 0 sets its command server
// up for the whole system and registers a mailbox for every other
// processor, so that a record whose DestProcId names another processor is
// passed into that processor's mailbox. A relay carries the mailboxes'
// records along the optical links of the topology, processor to processor,
// and the processor a record names executes it with its own command handlers
// (its answers go to its own acknowledge queue).
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_mp.h"
#include "boarddir.h"
#include "boardmem.h"
#include "boardnetwork.h"
#include "boardprogram.h"
#include "cpu.h"
#include "hostsvc.h"
#include "hostsvc_remote.h"
#include "mastserv.h"
#include "ppcmath.h"
#include "runtime.h"
#include "symbols.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

namespace {

constexpr double kSamplePeriod = 0.001;
constexpr std::int32_t kAttempts = 100; // attempts of 0.1 s: 10 s for the network
constexpr double kAttemptTime = 0.1;

bsim::BoardVariable<bsim::be_u32> mp_state("mp_state"); // 1 set up, 2 past the barrier, 3 ended
bsim::BoardVariable<bsim::be_u32> mp_cpu("mp_cpu");
bsim::BoardVariable<bsim::be_u32> mp_ticks("mp_ticks");
bsim::BoardVariable<bsim::be_u32> mp_passes("mp_passes");
bsim::BoardVariable<bsim::be_u32> mp_end_request("mp_end_request");
bsim::BoardVariable<bsim::be_f64> mp_run_time("mp_run_time", 3600.0);
bsim::BoardVariable<bsim::be_f64> mp_time("mp_time");
bsim::BoardVariable<bsim::be_f64> mp_f64("mp_f64");
bsim::BoardVariable<bsim::be_f32> mp_f32("mp_f32");
bsim::BoardVariable<bsim::be_i32> mp_i32("mp_i32");
bsim::BoardVariable<bsim::be_u32> mp_u32("mp_u32");
bsim::BoardVariable<bsim::be_i16> mp_i16("mp_i16");
bsim::BoardVariable<bsim::be_u16> mp_u16("mp_u16");
bsim::BoardVariable<std::int8_t> mp_i8("mp_i8");
bsim::BoardVariable<std::uint8_t> mp_u8("mp_u8");
bsim::BoardVariable<bsim::be_u32> mp_pf64("mp_pf64"); // points at mp_f64
bsim::BoardVariable<bsim::be_u32> mp_pi32("mp_pi32"); // points at mp_i32
// Written by the host: bits to toggle in this processor's trigger word.
bsim::BoardVariable<bsim::be_u32> mp_fire("mp_fire");
// Processor 0's trigger word as this processor last received it.
bsim::BoardVariable<bsim::be_u32> mp_trigger0("mp_trigger0");
// Written by the host's tests: while nonzero the background loop leaves the
// command queue alone, or the sample task its host services.
bsim::BoardVariable<bsim::be_u32> mp_no_server("mp_no_server");
bsim::BoardVariable<bsim::be_u32> mp_no_samples("mp_no_samples");
// Written by the host's tests: a host-application handle that holds every
// free entry of the reservation table (0 gives them back).
bsim::BoardVariable<bsim::be_u32> mp_reserve_hold("mp_reserve_hold");
// Written by the host's tests: a version word (major, minor, sub-version,
// type from bit 31 down) the host-service module then reports; 0 keeps it.
bsim::BoardVariable<bsim::be_u32> mp_hsvc_version("mp_hsvc_version");
// For the host's tests: service tables installed in all groups, and
// reservation-table entries taken.
bsim::BoardVariable<bsim::be_u32> mp_tables("mp_tables");
bsim::BoardVariable<bsim::be_u32> mp_reserved("mp_reserved");
std::optional<bsim::BoardVariable<bsim::be_u32>> zu_master;
// Written only by the host's commands (a target for records sent to another
// processor through processor 0).
bsim::BoardVariable<bsim::be_u32> mp_host_word("mp_host_word");
// Records the relay carried on for other processors, and executed here.
bsim::BoardVariable<bsim::be_u32> mp_relayed("mp_relayed");
bsim::BoardVariable<bsim::be_u32> mp_executed("mp_executed");

std::vector<mp_topology_type> g_topology;
std::vector<std::uint32_t> g_kinds;
std::uint32_t g_tick = 0;

void set_variables() {
    ts_timestamp_type now;
    ts_timestamp_read_fast(&now);
    double t = ts_time_calculate(&now);
    mp_time = t;
    mp_f64 = bsim::board_sin(t);
    mp_f32 = static_cast<float>(bsim::board_cos(t));
    mp_i32 = static_cast<std::int32_t>(std::floor(t * 1000.0)) - 500000;
    mp_u32 = static_cast<std::uint32_t>(t * 1000.0);
    mp_i16 = static_cast<std::int16_t>(static_cast<std::int32_t>(t * 1000.0) % 30000 - 15000);
    mp_u16 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(t * 1000.0) % 65536);
    mp_i8 = static_cast<std::int8_t>(static_cast<std::int32_t>(t * 100.0) % 200 - 100);
    mp_u8 = static_cast<std::uint8_t>(static_cast<std::uint32_t>(t * 100.0) % 256);
}

void sample_task() {
    ts_timestamp_type ts;
    ts_timestamp_read_fast(&ts);
    set_variables();
    mp_ticks = ++g_tick;
    if (mp_no_samples->load() != 0)
        return;
    hsvc_service_interpreter(1, &ts);
    if (g_tick % 10 == 0)
        hsvc_service_interpreter(2, &ts);
    hsvc_service_interpreter(3, nullptr);
}

// The relay of host command records between processors. Each link carries
// one record at a time in page 9 (a plain page: what one side writes there
// the other side reads at the same word): the sender writes the record's six
// words, then its sequence number; the receiver takes the record, executes
// or passes it on, and then writes that number back as taken. A record for a
// processor no link leads to is dropped, as the command server drops one for
// a processor it has no route to.
namespace relay {

constexpr std::int32_t kPage = 9;
constexpr std::int32_t kSeqWord = 6;   // on the sender's side
constexpr std::int32_t kTakenWord = 7; // on the receiver's side
constexpr std::int32_t kRecordWords = 6;

std::int32_t g_me = 0;
std::vector<std::int32_t> g_next_link; // per processor: the link toward it, -1 none
bool g_to_cpu[4] = {};                 // links that lead to a processor
std::uint32_t g_sent[4] = {}, g_taken[4] = {};
ZuCmdRec* g_mailboxes = nullptr; // processor 0: one per processor (0 unused)
std::int32_t g_cpus = 0;
ZuCmdRec g_record; // the record being executed here

// Breadth-first over the topology's processor links from this processor.
void routes(std::int32_t n, std::int32_t me) {
    g_me = me;
    g_next_link.assign(static_cast<std::size_t>(n), -1);
    std::vector<std::int32_t> queue{me};
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    seen[static_cast<std::size_t>(me)] = true;
    for (std::size_t q = 0; q < queue.size(); ++q) {
        std::int32_t cpu = queue[q];
        for (int l = 0; l < 4; ++l) {
            std::int32_t to = g_topology[static_cast<std::size_t>(cpu)].target[l].cpu_no;
            if (to < 0 || to >= n || seen[static_cast<std::size_t>(to)])
                continue;
            seen[static_cast<std::size_t>(to)] = true;
            g_next_link[static_cast<std::size_t>(to)] =
                cpu == me ? l : g_next_link[static_cast<std::size_t>(cpu)];
            queue.push_back(to);
        }
    }
    for (int l = 0; l < 4; ++l) {
        std::int32_t to = g_topology[static_cast<std::size_t>(me)].target[l].cpu_no;
        g_to_cpu[l] = to >= 0 && to < n;
    }
}

// Processor 0: the server for the whole system, with a mailbox for every
// other processor. A record for a processor that no link reaches (an absent
// optional one) goes to its mailbox too and is dropped there, rather than be
// executed here for lack of a route.
void mailboxes_init(std::int32_t n) {
    master_cmd_server_init(n);
    g_cpus = n;
    g_mailboxes = static_cast<ZuCmdRec*>(malloc_global(sizeof(ZuCmdRec) * std::size_t(n)));
    // Each mailbox's result buffer is as long as the service table says.
    auto* results =
        static_cast<bsim::be_i32*>(malloc_global(4u * std::size_t(kRecordWords) * std::size_t(n)));
    if (g_mailboxes == nullptr || results == nullptr) {
        msg_error_printf(0, 1, "alvor_mp_fwprg: no memory for the mailboxes");
        brt::exit(1);
    }
    for (std::int32_t k = 1; k < n; ++k) {
        ZuCmdRec& box = g_mailboxes[k];
        box.Command = 0;
        box.DestProcId = 0;
        box.Adr = 0;
        box.Ofs = 0;
        box.OutpPos = 0;
        box.Val = 0;
        bsim::be_i32* result = results + std::size_t(k) * kRecordWords;
        for (std::int32_t w = 0; w < kRecordWords; ++w)
            result[w] = 0;
        master_cmd_add_svc_entry(k + 1, &box.Command, result, kRecordWords);
    }
}

bool link_free(std::int32_t l) {
    return static_cast<std::uint32_t>(zualvor_gl_read32(l, kPage, kTakenWord)) == g_sent[l];
}

void send(std::int32_t l, const std::int32_t (&words)[kRecordWords]) {
    for (std::int32_t w = 0; w < kRecordWords; ++w)
        zualvor_gl_write32(l, kPage, w, words[w]);
    // The record's words are in place before the number that offers it.
    g_sent[l] += 1;
    zualvor_gl_write32(l, kPage, kSeqWord, static_cast<std::int32_t>(g_sent[l]));
}

void execute(const std::int32_t (&words)[kRecordWords]) {
    g_record.Command = words[0];
    g_record.DestProcId = words[1];
    g_record.Adr = words[2];
    g_record.Ofs = words[3];
    g_record.OutpPos = words[4];
    g_record.Val = words[5];
    auto code = static_cast<std::uint32_t>(words[0]);
    if (code >= ZU_CMD_COUNT)
        return; // no handler: consumed without effect
    CmdPtr = &g_record;
    ZuMCmdFunction[code]();
    mp_executed = mp_executed->load() + 1u;
}

// Passes a record on toward its processor; false while that link is busy.
bool pass_on(const std::int32_t (&words)[kRecordWords]) {
    std::int32_t dest = words[1];
    if (dest < 0 || static_cast<std::size_t>(dest) >= g_next_link.size())
        return true; // no such processor: dropped
    if (dest == g_me) {
        execute(words);
        return true;
    }
    std::int32_t l = g_next_link[static_cast<std::size_t>(dest)];
    if (l < 0)
        return true; // not reachable: dropped
    if (!link_free(l))
        return false;
    send(l, words);
    mp_relayed = mp_relayed->load() + 1u;
    return true;
}

// One pass: the records arrived on the links, then processor 0's mailboxes.
void step() {
    for (std::int32_t l = 0; l < 4; ++l) {
        if (!g_to_cpu[l])
            continue;
        auto seq = static_cast<std::uint32_t>(zualvor_gl_read32(l, kPage, kSeqWord));
        if (seq == g_taken[l])
            continue;
        std::int32_t words[kRecordWords];
        for (std::int32_t w = 0; w < kRecordWords; ++w)
            words[w] = zualvor_gl_read32(l, kPage, w);
        if (!pass_on(words))
            continue; // taken when the next link is free
        g_taken[l] = seq;
        zualvor_gl_write32(l, kPage, kTakenWord, static_cast<std::int32_t>(seq));
    }
    for (std::int32_t k = 1; k < g_cpus; ++k) {
        ZuCmdRec& box = g_mailboxes[k];
        if (static_cast<std::int32_t>(box.Command) == 0)
            continue;
        const std::int32_t words[kRecordWords] = {box.Command, box.DestProcId, box.Adr,
                                                  box.Ofs,     box.OutpPos,    box.Val};
        if (!pass_on(words))
            continue;
        box.Command = 0; // a zero command word frees the mailbox for the server
    }
}

} // namespace relay

// The test hooks of mp_reserve_hold and mp_hsvc_version, applied when the
// host changes them.
void apply_test_hooks() {
    static std::uint32_t held = 0;
    static std::uint32_t version = 0;
    const std::uint32_t hold = mp_reserve_hold->load();
    if (hold != held && hsvc_trigger_descriptor != nullptr) {
        for (auto& entry : hsvc_trigger_descriptor->array) {
            if (held != 0 && entry == held)
                entry = 0u;
            if (hold != 0 && entry == 0u)
                entry = hold;
        }
        held = hold;
    }
    if (t_HostServiceStruct* hs = hsvc_host_service_record()) {
        std::uint32_t n = 0;
        for (std::uint32_t g = 0; g < HSVC_MAX_TASKS; ++g)
            n += hs->InstListCount[g];
        mp_tables = n;
    }
    if (hsvc_trigger_descriptor != nullptr) {
        std::uint32_t n = 0;
        for (auto& entry : hsvc_trigger_descriptor->array)
            n += entry != 0u ? 1u : 0u;
        mp_reserved = n;
    }
    const std::uint32_t v = mp_hsvc_version->load();
    if (v != 0 && v != version) {
        if (vcm_module_descriptor_type* m = vcm_module_find(HSVC_VCM_ID, nullptr)) {
            m->vcm_version.mar = static_cast<std::uint8_t>(v >> 24);
            m->vcm_version.mir = static_cast<std::uint8_t>(v >> 16);
            m->vcm_version.mai = static_cast<std::uint8_t>(v >> 8);
            m->vcm_version.spb = static_cast<std::uint8_t>(v);
        }
        version = v;
    }
}

bool load_topology(std::int32_t* n, std::string* error) {
    const boardprogram::NetworkRole& role = boardprogram::network_role();
    if (role.cpu < 0 || role.topology.empty()) {
        *error = "no processor number or topology (start it with boardrunner --network FILE)";
        return false;
    }
    boardnetwork::Network net;
    if (!boardnetwork::read_network(role.topology, &net, error))
        return false;
    if (static_cast<std::size_t>(role.cpu) >= net.boards.size()) {
        *error = "processor number beyond the topology";
        return false;
    }
    std::vector<std::int32_t> words = boardnetwork::topology_words(net);
    g_topology.assign(net.boards.size(), mp_topology_type{});
    g_kinds.clear();
    for (std::size_t i = 0; i < net.boards.size(); ++i) {
        for (int l = 0; l < 4; ++l)
            g_topology[i].target[l] = {words[i * 8 + l * 2], words[i * 8 + l * 2 + 1]};
        g_kinds.push_back(net.boards[i].kind);
    }
    *n = static_cast<std::int32_t>(net.boards.size());
    return true;
}

// The services of the sample task for the host, beside the map.
void write_trc() {
    bsim::BoardDirectory* dir = bsim::active_board_directory();
    if (dir == nullptr || dir->folder().empty())
        return;
    std::string path = dir->folder() + "/alvor_mp_fwprg.trc";
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr)
        return;
    std::fprintf(f,
                 "-- Variables of the multiprocessor test program (alvor_mp_fwprg).\n"
                 "_genname \"Quorv\"\n_genversion \"3.6\"\n"
                 "_description \"multiprocessor test program\"\n"
                 "sampling_period[0]\n{\n value: 0.001\n alias: \"fast\"\n unit: \"s\"\n}\n"
                 "sampling_period[1]\n{\n value: 0.01\n alias: \"slow\"\n unit: \"s\"\n}\n"
                 "sampling_period[2]\n{\n value: 0.001\n alias: \"nostamp\"\n unit: \"s\"\n}\n"
                 "group \"Network\"\n"
                 " mp_time flt(64,IEEE)\n mp_cpu uint(32)\n mp_ticks uint(32)\n"
                 " mp_f64 flt(64,IEEE)\n mp_f32 flt(32,IEEE)\n mp_i32 int(32)\n mp_u32 uint(32)\n"
                 " mp_i16 int(16)\n mp_u16 uint(16)\n mp_i8 int(8)\n mp_u8 uint(8)\n"
                 " mp_pf64 flt(64,IEEE)*\n mp_pi32 int(32)*\n"
                 " mp_fire uint(32)\n mp_trigger0 uint(32)\n"
                 "endgroup\n");
    bool ok = std::fclose(f) == 0;
    if (ok)
        std::rename(tmp.c_str(), path.c_str());
    else
        std::remove(tmp.c_str());
    // The application file the host's system description names: the board
    // reports it as the loaded application (the map's name with .ppc).
    if (std::FILE* app = std::fopen((dir->folder() + "/alvor_mp_fwprg.ppc").c_str(), "w")) {
        std::fputs("alvor_mp_fwprg\n", app);
        std::fclose(app);
    }
}

int mp_main() {
    zualvor_debug = 1;
    zualvor_init();
    write_trc();
    std::int32_t n = 0;
    std::string error;
    if (!load_topology(&n, &error)) {
        msg_error_printf(0, 1, "alvor_mp_fwprg: %s", error.c_str());
        return 1;
    }
    std::int32_t me = boardprogram::network_role().cpu;
    mp_cpu = static_cast<std::uint32_t>(me);
    mp_pf64 = bsim::board_addr(&mp_f64);
    mp_pi32 = bsim::board_addr(&mp_i32);
    bool optional = false;
    for (std::uint32_t k : g_kinds)
        optional = optional || k != MP_KIND_MEMBER;
    if (optional)
        zualvor_mp_optional_cpu_reduce(n, g_topology.data(), g_kinds.data());
    zualvor_mp_init(n, me, g_topology.data(), kAttempts, kSamplePeriod, kAttemptTime);
    // Processor links are supervised with the alive counter, so a partner
    // whose program ended shows as lost.
    for (int l = 0; l < 4; ++l) {
        if (g_topology[me].target[l].cpu_no >= 0 && g_topology[me].target[l].cpu_no < n)
            zualvor_gl_svc_ptr->gl_scan_type[l] |= GL_SCAN_SYNC;
    }
    // Boards of a loaded test machine may pause for a while: a link counts as
    // lost after two seconds without news.
    zualvor_gl_bg_unsync_time_set(2.0f);
    zualvor_gl_svc_ptr->gl_bg_sync_target_gl[0] = zualvor_gl_svc_ptr->gl_bg_sync_target_gl[1] =
        zualvor_gl_svc_ptr->gl_bg_sync_target_gl[2] = zualvor_gl_svc_ptr->gl_bg_sync_target_gl[3] =
            0x7E00;
    zualvor_mp_route_syncin();
    zualvor_mp_route_syncout();
    relay::routes(n, me);
    if (me == 0 && n > 1)
        relay::mailboxes_init(n);
    if (t_HostServiceStruct* hs = hsvc_host_service_record())
        hs->ServiceAvailability |= 0xFu; // groups 0 to 3
    mp_state = 1u;
    msg_info_printf(0, 1, "alvor_mp_fwprg: CPU %d of %d set up.", static_cast<int>(me),
                    static_cast<int>(n));
    zualvor_mp_synchronize();
    mp_state = 2u;
    msg_info_printf(0, 2, "alvor_mp_fwprg: CPU %d passed the barrier.", static_cast<int>(me));
    zualvor_mp_global_srt_init(sample_task, kSamplePeriod);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
    double start = ts_time_read();
    std::uint32_t passes = 0;
    while (mp_end_request->load() == 0 && ts_time_read() - start < mp_run_time->load()) {
        if (mp_no_server->load() == 0)
            master_cmd_server();
        relay::step();
        apply_test_hooks();
        hsvc_remote_trigger_dispatch();
        hsvc_service_interpreter(0, nullptr);
        hsvc_local_trigger_dispatch();
        zualvor_gl_background_scan();
        if (std::uint32_t fire = mp_fire->load(); fire != 0) {
            mp_fire = 0u;
            hsvc_trigger_toggle(fire);
        }
        mp_trigger0 = static_cast<std::uint32_t>(hsvc_trigger_array[0].trigger);
        mp_passes = ++passes;
        bsim::poll();
    }
    mp_state = 3u;
    msg_info_printf(0, 3, "alvor_mp_fwprg: CPU %d ended after %u passes.", static_cast<int>(me),
                    static_cast<unsigned>(passes));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Processor 0 alone publishes the master's symbol.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--mp-cpu" && std::string(argv[i + 1]) == "0")
            zu_master.emplace("__ZuMaster");
    }
    return boardprogram::board_program_main(argc, argv,
                                            {"alvor_mp_fwprg", mp_main, _zualvor_reset});
}

#include "fwhandshake.h"

#include "cpu.h"
#include "hostsvc.h"
#include "mastserv.h"
#if defined(TESSAL_BOARD_CENDRA)
// The prototyping unit's build: one processor, the unit's time base and
// clocks; the stopwatch words are the unit's own (zucendra_int).
#include "zucendra_int.h"
#else
#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_mp.h"
#include "alvor/zualvor_tmr.h"
#include "hostsvc_remote.h"
#endif

// The two words open the program's initialised data, state word first: the
// host's update tool finds them there as well as by name.
bsim::BoardVariable<bsim::be_u32> hwm_fw_appl_state("hwm_fw_appl_state");
bsim::BoardVariable<bsim::be_u32> hwm_fw_dest_addr("hwm_fw_dest_addr");

#if defined(TESSAL_BOARD_CENDRA)
void fw_stopwatch_start() {
    tic_halt_count = 0;
    tic_idle_count = 0;
    tic_start_count = zucendra_timebase_low_read();
}

double fw_stopwatch_elapsed() {
    std::uint32_t ticks = zucendra_timebase_low_read() - tic_start_count - tic_idle_count;
    return static_cast<double>(ticks) * 4.0 * zucendra_bus_prd;
}

void fw_host_service_pass() {
    master_cmd_server();
    if (t_HostServiceStruct* hs = hsvc_host_service_record())
        hs->ServiceAvailability = hs->ServiceAvailability | 1u;
    hsvc_service_interpreter(0, nullptr);
    bsim::poll();
}
#else
std::uint32_t tic_halt_count = 0;
std::uint32_t tic_idle_count = 0;
std::uint32_t tic_start_count = 0;

void fw_stopwatch_start() {
    tic_halt_count = 0;
    tic_idle_count = 0;
    tic_start_count = zualvor_timebase_low_read();
}

double fw_stopwatch_elapsed() {
    std::uint32_t ticks = zualvor_timebase_low_read() - tic_start_count - tic_idle_count;
    return static_cast<double>(ticks) * 4.0 * zualvor_bus_prd;
}

void fw_host_service_pass() {
    master_cmd_server();
    t_HostServiceStruct* hs = hsvc_host_service_record();
    if (tessal_num_cpus > 1)
        hsvc_remote_trigger_dispatch();
    if (hs != nullptr)
        hs->ServiceAvailability = hs->ServiceAvailability | 1u;
    hsvc_service_interpreter(0, nullptr);
    if (tessal_num_cpus > 1)
        hsvc_local_trigger_dispatch();
    bsim::poll();
}
#endif

void fw_serve_forever() {
    for (;;)
        fw_host_service_pass();
}

std::uint32_t appl_addr_handshake(fw_timeout_fcn on_timeout) {
    while (hwm_fw_dest_addr->load() == 0) {
        hwm_fw_appl_state = FW_STATE_WAITING;
        fw_host_service_pass();
        if (fw_stopwatch_elapsed() > 30.0) {
            on_timeout();
            fw_serve_forever();
        }
    }
    return hwm_fw_dest_addr->load();
}

void change_vcm_entry(std::uint32_t base, std::int32_t id, vcm_module_descriptor_type* entry,
                      const char* name, std::uint8_t mar, std::uint8_t mir, std::uint8_t mai,
                      std::uint8_t spb, std::uint16_t spn, std::uint16_t plv,
                      std::uint32_t xtra_info, std::uint32_t control, std::uint32_t burn_count) {
    std::size_t i = 0;
    for (; i < 31 && name[i] != '\0'; ++i)
        entry->vcm_module_name[i] = name[i];
    for (; i < 32; ++i)
        entry->vcm_module_name[i] = '\0';
    entry->vcm_version.mar = mar;
    entry->vcm_version.mir = mir;
    entry->vcm_version.mai = mai;
    entry->vcm_version.spb = spb;
    entry->vcm_version.spn = spn;
    entry->vcm_version.plv = plv;
    entry->vcm_mod_id = id;
    entry->vcm_timestamp.mat = 0;
    entry->vcm_timestamp.mit = 0;
    entry->vcm_reserved_offs = 0;
    entry->vcm_xtra_info = xtra_info;
    entry->vcm_control = control;
    if (auto* block = static_cast<bsim::be_u32*>(vcm_memory_ptr_get(entry))) {
        block[0] = 1;
        block[1] = base;
        block[2] = burn_count;
        block[3] = 0;
        block[4] = 0;
    }
    entry->vcm_status = 1;
}

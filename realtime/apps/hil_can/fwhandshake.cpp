/*
 * Keeps the board answering its host while an update program waits for a destination, and rewrites
 * a version-control entry in place. The wait polls one shared word that must be set from outside,
 * with a service pass between looks; after a timeout the caller's hook runs once and control never
 * returns. The entry rewrite does not depend on the wait.
 */
#include "fwhandshake.h"

#include "cpu.h"
#include "hostsvc.h"
#include "hostsvc_remote.h"
#include "mastserv.h"
#include "tessal_board.h"

// The two words open the program's initialised data, state word first (the
// simulator places them ahead of every other variable): the host's update
// tool finds them there as well as by name.
bsim::BoardVariable<bsim::be_u32> hwm_fw_appl_state("hwm_fw_appl_state");
bsim::BoardVariable<bsim::be_u32> hwm_fw_dest_addr("hwm_fw_dest_addr");

// In a multiprocessor system the trigger relay runs around the host services.
void fw_host_service_pass() {
    const bool network = tessal_processor_count() > 1;
    master_cmd_server();
    if (network)
        hsvc_remote_trigger_dispatch();
    if (t_HostServiceStruct* hs = hsvc_host_service_record())
        hs->ServiceAvailability = hs->ServiceAvailability | 1u;
    hsvc_service_interpreter(0, nullptr);
    if (network)
        hsvc_local_trigger_dispatch();
    bsim::poll();
}

void fw_serve_forever() {
    for (;;)
        fw_host_service_pass();
}

std::uint32_t appl_addr_handshake(fw_timeout_fcn on_timeout) {
    // A non-zero word skips the loop, so a destination set beforehand is returned without the
    // waiting state being written here.
    while (hwm_fw_dest_addr->load() == 0) {
        hwm_fw_appl_state = FW_STATE_WAITING;
        fw_host_service_pass();
        // The stopwatch is not started here. Once it passes 30.0 the wait is over for good, and a
        // destination written later is not picked up.
        if (tessal_stopwatch_elapsed() > 30.0) {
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
    // Clearing the rest of the 32 bytes leaves no tail of a longer old name: 27 characters get
    // five zeros, 31 get one.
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

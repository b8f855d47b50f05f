// The current multiprocessor system: the one door through which commands,
// look-ups, transfers and captures ask about it. Each function dispatches on
// the current system type (103 SDF system of Alvor boards, 104 APL system of
// Jorvan and Kestrin boards) and returns 0 or a code.
#pragma once

#include "mp_apl.h"
#include "mp_sdf.h"

#include <cstdint>
#include <string>

struct VAR_AddrTable;

struct MpProcessorEntry {
    std::int32_t service_id = 0;
    std::string name;
    std::string application;
    std::string board;
    unsigned board_type = 0;
    int enabled = 1;
};

void mp_system_push();
void mp_system_pop();
std::int32_t mp_system_load_sdf(const std::string& path);
std::int32_t mp_system_get_type();
std::int32_t mp_system_current_type();
std::int32_t mp_system_check_running(std::int32_t handle);
void mp_system_create_apl(std::int32_t handle);
std::int32_t mp_system_load_trc();
std::string mp_system_get_error_file();
std::int32_t mp_system_get_trc_tree(const std::string& name, TrcGroupNode** tree, std::string* trc);
std::int32_t mp_system_get_trc_services(const std::string& name, TrcServiceList** services,
                                        std::string* trc);
std::int32_t mp_system_get_addr_table(const std::string& name, VAR_AddrTable** table);
std::int32_t mp_system_get_server_level(std::int32_t index, int* level);
std::int32_t mp_system_get_processor_type(const std::string& name, unsigned* type);
std::int32_t mp_system_get_processor_count(std::int32_t handle);
// n from 1; n = 1 restarts the walk.
std::int32_t mp_system_get_processor(std::int32_t handle, std::int32_t n, MpProcessorEntry& p);
std::int32_t mp_system_find_processor(std::int32_t handle, const std::string& name,
                                      std::int32_t* index, MpProcessorEntry& p);
std::int32_t mp_system_read_var(std::int32_t type, double* out, std::uint32_t n,
                                std::uint32_t address, std::uint32_t offset,
                                const std::string& name);
std::int32_t mp_system_write_var(std::int32_t type, const double* values, std::uint32_t n,
                                 std::uint32_t address, std::uint32_t offset,
                                 const std::string& name);
void mp_system_close();
void mp_system_release_all();
std::int32_t mp_system_is_processor_enabled(const std::string& name, int* enabled);

// The objects, for the service groups and for tests.
CMpSystem* mp_system_sdf();
CMpAplSystem* mp_system_apl();

// The multiprocessor step of a board change, loadvarfile and the exit:
// both system objects released, the command-library system closed, mode off.
void mp_release_mode();

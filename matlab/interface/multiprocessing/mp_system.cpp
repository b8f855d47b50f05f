/*
 * Keeps one SDF object, one APL object and the number of the current system type, and sends each
 * question to the object that the type selects. Most functions need both the matching type and its
 * object and otherwise answer MP_NOT_OPEN. Reading an SDF does not switch the type:
 * mp_system_load_sdf must be followed by mp_system_get_type, which makes the type just read
 * current. An APL object is created only while the APL type is current. Push and pop set the SDF
 * object and the type aside for a while; the APL object takes no part in that.
 */
#include "mp_system.h"

#include "commands/library_state.h"
#include "link/board_link.h"
#include "mpcmd.h"
#include "servicegroups/svcgrp.h"

#include <memory>
#include <strings.h>

namespace {

// APL is the type before anything is loaded and again after mp_system_release_all, so
// mp_system_create_apl works without a preceding load.
std::int32_t current_type = MP_SYSTEM_APL;
std::unique_ptr<CMpSystem> sdf_system;
std::unique_ptr<CMpSystem> saved_system;
std::int32_t saved_type = MP_SYSTEM_APL;
// Kept apart from saved_system because a push without an SDF object saves a null pointer, and the
// pop must still restore the type.
bool saved = false;
std::unique_ptr<CMpAplSystem> apl_system;

// The path comes without an extension: "fan" becomes "fan.axp" for board type 3 and "fan.obj" for
// the others.
std::string object_file(const std::string& path, int board_type) {
    return path + (board_type == 3 ? ".axp" : ".obj");
}

} // namespace

// The object stays owned here. The pointer dies with a pop, a close or a release; a new load keeps
// the object but clears its contents.
CMpSystem* mp_system_sdf() {
    return sdf_system.get();
}
CMpAplSystem* mp_system_apl() {
    return apl_system.get();
}

std::int32_t mp_system_current_type() {
    return current_type;
}

void mp_system_push() {
    // One level: a second push drops what the first one kept.
    saved_system = std::move(sdf_system);
    // The current type itself stays as it is, so with the SDF type the look-ups answer MP_NOT_OPEN
    // until a new SDF is loaded.
    saved_type = current_type;
    saved = true;
}

// The present SDF object is dropped even when nothing was pushed; in that case the type stays
// unchanged.
void mp_system_pop() {
    sdf_system.reset();
    if (!saved)
        return;
    sdf_system = std::move(saved_system);
    current_type = saved_type;
    saved = false;
}

// An existing object is cleared and reused, so processors of the previous file cannot mix with the
// new ones. The object stays in place when the read fails.
std::int32_t mp_system_load_sdf(const std::string& path) {
    if (!sdf_system)
        sdf_system = std::make_unique<CMpSystem>();
    else
        sdf_system->Clear();
    return sdf_system->ReadSdf(path);
}

// More than a getter: it makes the loaded SDF's type the current one. Without an SDF object it
// returns MP_SYSTEM_NONE and leaves the current type alone; mp_system_current_type reads without
// any change.
std::int32_t mp_system_get_type() {
    if (!sdf_system)
        return MP_SYSTEM_NONE;
    current_type = sdf_system->GetType();
    return current_type;
}

// For an APL system every failure code of the command library becomes MP_NOT_RUNNING, and an
// outdated application still counts as running. The handle matters only there.
std::int32_t mp_system_check_running(std::int32_t handle) {
    if (current_type == MP_SYSTEM_APL) {
        std::int32_t running = 0, up_to_date = 0;
        return mpcmd_check_system_running(handle, &running, &up_to_date) ? MP_NOT_RUNNING : 0;
    }
    if (current_type != MP_SYSTEM_SDF || !sdf_system)
        return MP_NOT_OPEN;
    std::int32_t result = 0;
    // ForEach cannot be stopped, so once a processor has failed the remaining ones return at once
    // without touching their boards.
    sdf_system->ForEach([&](const MpProcessorInfo& p) {
        if (result || !p.enabled)
            return;
        std::int32_t board = -1;
        std::uint32_t running = 0;
        char path[256] = {};
        char stamp[16] = {};
        // The order matters: the board index found first feeds the later calls, and path is filled
        // before it is compared. Case is ignored as in Windows file names.
        if (link_find_board(p.board_name.c_str(), &board) != 0 ||
            link_is_appl_running(board, &running) != 0 || !running ||
            link_get_appl_info(board, path, stamp) != 0 ||
            ::strcasecmp(path, p.application_file.c_str()) != 0)
            result = MP_NOT_RUNNING;
    });
    return result;
}

// Replaces an earlier APL object, so pointers taken from mp_system_apl before this call are no
// longer valid.
void mp_system_create_apl(std::int32_t handle) {
    if (current_type != MP_SYSTEM_APL)
        return;
    apl_system = std::make_unique<CMpAplSystem>();
    apl_system->Attach(handle);
}

// MP_NO_OBJECT means the type is known but its object was not created; MP_NOT_OPEN means no usable
// type is current.
std::int32_t mp_system_load_trc() {
    if (current_type == MP_SYSTEM_SDF)
        return sdf_system ? sdf_system->LoadTrcFiles() : MP_NO_OBJECT;
    if (current_type == MP_SYSTEM_APL)
        return apl_system ? apl_system->LoadTrcFiles() : MP_NO_OBJECT;
    return MP_NOT_OPEN;
}

std::string mp_system_get_error_file() {
    if (current_type == MP_SYSTEM_SDF && sdf_system)
        return sdf_system->GetErrorFile();
    if (current_type == MP_SYSTEM_APL && apl_system)
        return apl_system->GetErrorFile();
    return "";
}

// The tree is set to null before the dispatch, so the caller never keeps an old pointer when no
// system is open.
std::int32_t mp_system_get_trc_tree(const std::string& name, TrcGroupNode** tree,
                                    std::string* trc) {
    *tree = nullptr;
    if (current_type == MP_SYSTEM_SDF && sdf_system)
        return sdf_system->GetTrcTree(name, tree, trc);
    if (current_type == MP_SYSTEM_APL && apl_system)
        return apl_system->GetTrcTree(name, tree, trc);
    return MP_NOT_OPEN;
}

std::int32_t mp_system_get_trc_services(const std::string& name, TrcServiceList** services,
                                        std::string* trc) {
    *services = nullptr;
    if (current_type == MP_SYSTEM_SDF && sdf_system)
        return sdf_system->GetTrcServices(name, services, trc);
    if (current_type == MP_SYSTEM_APL && apl_system)
        return apl_system->GetTrcServices(name, services, trc);
    return MP_NOT_OPEN;
}

std::int32_t mp_system_get_addr_table(const std::string& name, VAR_AddrTable** table) {
    *table = nullptr;
    if (current_type == MP_SYSTEM_SDF && sdf_system)
        return sdf_system->GetAddrTable(name, table);
    if (current_type == MP_SYSTEM_APL && apl_system) {
        std::int32_t index = 0;
        if (std::int32_t code = apl_system->FindProcessor(name, &index))
            return code;
        // FindProcessor counts from 1 and the command library from 0: index 3 asks for processor
        // 2. A successful call that yields no table is reported as missing too.
        if (mpcmd_get_addr_table(apl_system->GetHandle(), index - 1, table) != 0 || !*table)
            return MP_NO_ADDR_TABLE;
        return 0;
    }
    return MP_NOT_OPEN;
}

// Asks only for the APL object, whatever type is current.
std::int32_t mp_system_get_server_level(std::int32_t index, int* level) {
    if (!apl_system)
        return MP_NOT_OPEN;
    return apl_system->GetServerLevel(index, level);
}

std::int32_t mp_system_get_processor_type(const std::string& name, unsigned* type) {
    *type = 0;
    if (current_type == MP_SYSTEM_SDF && sdf_system) {
        MpProcessorInfo* p = nullptr;
        if (std::int32_t code = sdf_system->FindProcessor(name, &p))
            return code;
        *type = static_cast<unsigned>(p->model);
        return 0;
    }
    if (current_type == MP_SYSTEM_APL && apl_system) {
        int t = 0;
        const std::int32_t code = apl_system->GetBoardType(name, &t);
        *type = static_cast<unsigned>(t);
        return code;
    }
    return MP_NOT_OPEN;
}

// The APL count comes from the command library by handle and needs no APL object; a bad handle
// gives 0.
std::int32_t mp_system_get_processor_count(std::int32_t handle) {
    if (current_type == MP_SYSTEM_SDF && sdf_system)
        return sdf_system->GetProcessorCount();
    if (current_type == MP_SYSTEM_APL) {
        std::int32_t count = 0;
        mpcmd_get_processor_count(handle, &count);
        return count;
    }
    return 0;
}

std::int32_t mp_system_get_processor(std::int32_t handle, std::int32_t n, MpProcessorEntry& p) {
    p = MpProcessorEntry{};
    if (current_type == MP_SYSTEM_SDF && sdf_system) {
        // For an SDF system n only tells whether to restart. Every other value takes the next
        // processor, so callers must count 1, 2, 3 without gaps: asking for 1 and then 3 yields
        // the second processor.
        if (n == 1)
            if (std::int32_t code = sdf_system->Rewind())
                return code;
        int model = 0;
        const std::int32_t code = sdf_system->NextProcessor(&p.service_id, &p.name, &p.application,
                                                            &p.board, &model, &p.enabled);
        p.board_type = static_cast<unsigned>(model);
        return code;
    }
    if (current_type == MP_SYSTEM_APL) {
        std::int32_t type = 0;
        // APL processors can be asked for in any order. With n = 0 the index is -1, which the
        // command library refuses.
        if (mpcmd_get_processor_info(handle, n - 1, &p.name, &type, &p.board) != 0)
            return MP_NO_PROCESSOR_OBJECT;
        std::string file;
        mpcmd_get_processor_file(handle, n - 1, &file);
        p.service_id = n - 1;
        p.board_type = static_cast<unsigned>(type);
        p.application = object_file(file, type);
        p.enabled = 1;
        return 0;
    }
    return MP_NOT_OPEN;
}

// The index differs by system: the service id for SDF, the position counted from 1 for APL. The
// third APL processor gives index 3 but service id 2.
std::int32_t mp_system_find_processor(std::int32_t handle, const std::string& name,
                                      std::int32_t* index, MpProcessorEntry& p) {
    p = MpProcessorEntry{};
    *index = 0;
    if (current_type == MP_SYSTEM_SDF && sdf_system) {
        MpProcessorInfo* info = nullptr;
        if (std::int32_t code = sdf_system->FindProcessor(name, &info))
            return code;
        *index = info->service_id;
        p.service_id = info->service_id;
        p.name = info->name;
        p.application = info->application_file;
        p.board = info->board_name;
        p.board_type = static_cast<unsigned>(info->model);
        p.enabled = info->enabled;
        return 0;
    }
    if (current_type == MP_SYSTEM_APL) {
        std::int32_t count = 0;
        mpcmd_get_processor_count(handle, &count);
        for (std::int32_t i = 0; i < count; ++i) {
            std::string n;
            std::int32_t type = 0;
            std::string board;
            // A processor whose data cannot be read is passed over, so the search still reaches
            // the later ones.
            if (mpcmd_get_processor_info(handle, i, &n, &type, &board) != 0)
                continue;
            if (::strcasecmp(n.c_str(), name.c_str()) != 0)
                continue;
            std::string file;
            mpcmd_get_processor_file(handle, i, &file);
            *index = i + 1;
            p.service_id = i;
            p.name = n;
            p.board = board;
            p.board_type = static_cast<unsigned>(type);
            p.application = object_file(file, type);
            p.enabled = 1;
            return 0;
        }
        return MP_UNKNOWN_PROCESSOR;
    }
    return MP_NOT_OPEN;
}

// Transfers through this door exist for APL systems only; an SDF system gets MP_NOT_OPEN.
std::int32_t mp_system_read_var(std::int32_t type, double* out, std::uint32_t n,
                                std::uint32_t address, std::uint32_t offset,
                                const std::string& name) {
    if (current_type != MP_SYSTEM_APL || !apl_system)
        return MP_NOT_OPEN;
    return apl_system->ReadVariable(type, out, n, address, offset, name);
}

std::int32_t mp_system_write_var(std::int32_t type, const double* values, std::uint32_t n,
                                 std::uint32_t address, std::uint32_t offset,
                                 const std::string& name) {
    if (current_type != MP_SYSTEM_APL || !apl_system)
        return MP_NOT_OPEN;
    return apl_system->WriteVariable(type, values, n, address, offset, name);
}

// Type NONE matches no branch, so later queries find nothing open even though the APL object still
// exists.
void mp_system_close() {
    sdf_system.reset();
    current_type = MP_SYSTEM_NONE;
}

void mp_system_release_all() {
    apl_system.reset();
    sdf_system.reset();
    current_type = MP_SYSTEM_APL;
}

// An APL processor has no switch of its own: being found is enough to count as enabled.
std::int32_t mp_system_is_processor_enabled(const std::string& name, int* enabled) {
    *enabled = 0;
    if (current_type == MP_SYSTEM_SDF && sdf_system)
        return sdf_system->IsEnabled(name, enabled);
    if (current_type == MP_SYSTEM_APL && apl_system) {
        std::int32_t index = 0;
        if (std::int32_t code = apl_system->FindProcessor(name, &index))
            return code;
        *enabled = 1;
        return 0;
    }
    return MP_NOT_OPEN;
}

void mp_release_mode() {
    if (!library_state.mp_mode)
        return;
    // Users go before what they use: first the service groups, then the system objects, and last
    // the command-library record whose handle the APL object was attached to. Handle -1 is refused
    // by the library, and the cleared mode makes a second call do nothing.
    svcgrp_delete_manager();
    mp_system_release_all();
    mpcmd_close_system(library_state.mp_system);
    library_state.mp_system = -1;
    library_state.mp_mode = 0;
}

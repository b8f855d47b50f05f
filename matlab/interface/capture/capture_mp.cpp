/*
 * Lets a capture on the selected board record variables that live on other processors of an APL
 * system. For each such variable one remote read is requested under the board lock, and the
 * address of its result word replaces the variable's own address in the capture instance. The
 * prepare functions first drop what an earlier call kept, then record target, kind and slot of
 * each new read. The remove functions need that record to give the reads back. Failures are
 * raised, except in capture_release_mp, which ignores them.
 */
#include "capture_mp.h"

#include "capture_instance.h"
#include "commands/library_state.h"
#include "commands/sarnic_errors.h"
#include "link/board_link.h"
#include "multiprocessing/mp_system.h"
#include "multiprocessing/mpcmd.h"
#include "variables/data_types.h"

#include <string>
#include <strings.h>

namespace {

// Instance numbers run from 1 to 10 and index the table unshifted. Any other number gives null, as
// does an empty entry, so callers test the result.
CaptureInstance* instance(int i) {
    return i >= 1 && i <= 10 ? library_state.capture_instances[i] : nullptr;
}

std::string selected_board_name() {
    char name[12] = {};
    link_get_board_name(library_state.board_index, name);
    return name;
}

// The processor object of a 1-based index, its serving processor's board
// compared with the selected board.
bool served_from_selected_board(std::int32_t processor) {
    // Each lookup depends on the one before, so a null at any step ends in false instead of a
    // dereference.
    CMpAplSystem* apl = mp_system_apl();
    CMpAplProcessor* p = apl ? apl->Processor(processor) : nullptr;
    CMpAplProcessor* master = p && apl ? apl->Processor(p->serving) : nullptr;
    return master && ::strcasecmp(master->board_name.c_str(), selected_board_name().c_str()) == 0;
}

// Needs board type 2 as well as a matching name, compared without regard to case; only then can
// the capture routine read the variable directly.
bool on_selected_board(std::int32_t processor) {
    CMpAplSystem* apl = mp_system_apl();
    CMpAplProcessor* p = apl ? apl->Processor(processor) : nullptr;
    return p && p->board_type == 2 &&
           ::strcasecmp(p->board_name.c_str(), selected_board_name().c_str()) == 0;
}

// The 64-bit floats are tested first because the parity rule below would fold them into 0 and 1.
// For the other types an odd code marks the pointer variant.
std::int32_t kind_of(std::int32_t type) {
    if (type == FloatIeee64)
        return 2;
    if (type == FloatIeee64Ptr)
        return 3;
    return (type & 1) ? 1 : 0;
}

// Running out of result slots has an error of its own; other codes go out as 302 with the
// variable's name.
[[noreturn]] void raise_request(std::int32_t code, const char* name) {
    if (code == MPCMD_NO_RESULT_SLOT)
        error_raise(113);
    error_raise_mpcmd(code, 302, name);
}

// One remote read under the board lock; the result word's address.
std::uint32_t request(std::int32_t processor, std::int32_t kind, std::uint32_t address,
                      std::uint32_t offset, std::int32_t* slot, const char* name) {
    const std::int32_t h = library_state.mp_system;
    mpcmd_select_master(h, selected_board_name().c_str());
    if (link_lock_board(library_state.board_index) != 0)
        error_raise(104);
    MpcmdRequest r;
    // Processor indexes are 1-based, request targets 0-based: processor 3 becomes target 2.
    r.target = processor - 1;
    r.kind = kind;
    r.address = static_cast<std::int32_t>(address);
    r.offset = static_cast<std::int32_t>(offset);
    MpcmdRequest result;
    const std::int32_t code = mpcmd_request_read(h, r, &result);
    // The unlock comes before the check of code, because raise_request does not return and would
    // leave the board locked.
    link_unlock_board(library_state.board_index);
    if (code)
        raise_request(code, name);
    *slot = result.value;
    return static_cast<std::uint32_t>(result.address);
}

// Takes the values recorded at request time: the 0-based target, the kind and the slot, which
// travels in the value field. Only a failed lock is reported.
std::int32_t release(std::int32_t target, std::int32_t kind, std::int32_t slot) {
    if (link_lock_board(library_state.board_index) != 0)
        return 104;
    MpcmdRequest r;
    r.target = target;
    r.kind = kind;
    r.value = slot;
    mpcmd_select_master(library_state.mp_system, selected_board_name().c_str());
    mpcmd_release_read(library_state.mp_system, r);
    link_unlock_board(library_state.board_index);
    return 0;
}

void free_trace_arrays(CaptureInstance* c) {
    capture_free(c->mp_trace_processors);
    capture_free(c->mp_trace_addresses);
    capture_free(c->mp_trace_sizes);
    c->mp_trace_processors = nullptr;
    c->mp_trace_addresses = nullptr;
    c->mp_trace_sizes = nullptr;
    // A count of -1 means that nothing is kept, which differs from 0, where arrays exist for a
    // capture without direct variables.
    c->mp_trace_services = -1;
}

// Releases what is kept; 104 when the board lock could not be had.
std::int32_t remove_trace(CaptureInstance* c) {
    std::int32_t result = 0;
    for (std::int32_t k = 0; k < c->mp_trace_services; ++k) {
        // Entries still at -1 own no remote read: the variable is on the selected board, or
        // preparation stopped before reaching it.
        if (c->mp_trace_processors[k] < 0)
            continue;
        // Despite their names, mp_trace_sizes holds the request kind and mp_trace_addresses the
        // slot number.
        if (release(c->mp_trace_processors[k], static_cast<std::int32_t>(c->mp_trace_sizes[k]),
                    static_cast<std::int32_t>(c->mp_trace_addresses[k])) != 0)
            result = 104;
    }
    // The arrays go even when a release failed, so the failure is reported once and not tried
    // again.
    free_trace_arrays(c);
    return result;
}

std::int32_t remove_trigger(CaptureInstance* c) {
    if (c->mp_trigger_service < 0)
        return 0;
    const std::int32_t code =
        release(c->mp_trigger_service, static_cast<std::int32_t>(c->mp_trigger_service_words[1]),
                static_cast<std::int32_t>(c->mp_trigger_service_words[0]));
    c->mp_trigger_service = -1;
    return code;
}

} // namespace

bool capture_apl_mode() {
    return library_state.mp_mode && mp_system_current_type() == MP_SYSTEM_APL && mp_system_apl();
}

void capture_prepare_mp_trace_vars(int i) {
    CaptureInstance* c = instance(i);
    if (!c || !c->trace_vars_set || (c->older_direct_count + c->older_pointer_count) == 0)
        error_raise(36);
    // Must come before the allocations, which overwrite the pointers and the slot numbers needed
    // for the release.
    capture_remove_mp_trace_vars(i);
    const std::int32_t n = c->older_direct_count;
    // The extra element keeps the size above zero when the capture has pointer variables only (n =
    // 0).
    c->mp_trace_processors =
        static_cast<std::int32_t*>(capture_alloc(sizeof(std::int32_t) * (n + 1)));
    c->mp_trace_addresses =
        static_cast<std::uint32_t*>(capture_alloc(sizeof(std::uint32_t) * (n + 1)));
    c->mp_trace_sizes = static_cast<std::uint32_t*>(capture_alloc(sizeof(std::uint32_t) * (n + 1)));
    if (!c->mp_trace_processors || !c->mp_trace_addresses || !c->mp_trace_sizes) {
        free_trace_arrays(c);
        error_raise(200);
    }
    c->mp_trace_services = n;
    // All entries are marked unused before the first request. If one raises midway, a later
    // removal then releases just the reads that were obtained.
    for (std::int32_t k = 0; k < n; ++k)
        c->mp_trace_processors[k] = -1;
    for (std::int32_t k = 0; k < n; ++k) {
        TraceVarEntry& e = c->older_direct_vars[k];
        if (on_selected_board(e.processor)) {
            c->older_direct_words[k] = e.address;
            continue;
        }
        if (!served_from_selected_board(e.processor)) {
            library_state.error_arg1 = e.name ? e.name : "";
            error_raise(122);
        }
        const std::int32_t kind = kind_of(e.type);
        std::int32_t slot = -1;
        // The slot is recorded only after request has returned, so a failed request leaves its
        // entry at -1.
        c->older_direct_words[k] = request(e.processor, kind, e.address, e.offset, &slot, e.name);
        c->mp_trace_processors[k] = e.processor - 1;
        c->mp_trace_addresses[k] = static_cast<std::uint32_t>(slot);
        c->mp_trace_sizes[k] = static_cast<std::uint32_t>(kind);
    }
    // Pointer entries keep their own address and offset; no remote read is made for them.
    for (std::int32_t k = 0; k < c->older_pointer_count; ++k)
        c->older_pointer_words[k] = {c->older_pointer_vars[k].address,
                                     c->older_pointer_vars[k].offset};
}

void capture_prepare_mp_trigger(int i) {
    CaptureInstance* c = instance(i);
    if (!c)
        return;
    // The read of an earlier trigger goes first: with the trigger off, or
    // on a variable of the selected board, nothing reads it any more.
    capture_remove_mp_trigger(i);
    if (!c->trigger_on)
        return;
    const std::int32_t p = c->trigger_processor;
    const std::int32_t type = c->mp_trigger_type;
    if (on_selected_board(p)) {
        switch (type) {
        case FloatDSP32:
        case Int32:
        case UInt32:
            // A direct variable has its offset folded into the address. The pointer case below
            // keeps the two apart, as the offset can be added only after the pointer has been
            // read.
            c->trigger_address = c->mp_trigger_address + c->mp_trigger_offset;
            c->trigger_offset = 0;
            c->older_trigger_direct = 1;
            c->trigger_type = type == UInt32 ? Int32 : type;
            return;
        case FloatDSP32Ptr:
        case Int32Ptr:
        case UInt32Ptr:
            c->trigger_address = c->mp_trigger_address;
            c->trigger_offset = c->mp_trigger_offset;
            c->older_trigger_direct = 0;
            c->trigger_type = type == UInt32Ptr ? Int32Ptr : type;
            return;
        default:
            error_raise(33);
        }
    }
    if (!served_from_selected_board(p)) {
        library_state.error_arg1 = c->trigger_name ? c->trigger_name : "";
        error_raise(123);
    }
    // The system pointer can be used unchecked here, because served_from_selected_board has just
    // returned true, which it cannot do without an open system.
    CMpAplProcessor* proc = mp_system_apl()->Processor(p);
    const bool kestrin = proc && proc->board_type == 3;
    const std::uint32_t size = kestrin ? apl_type_size(type) : 1;
    std::int32_t kind = (type & 1) ? 1 : 0;
    std::uint32_t address = c->mp_trigger_address;
    std::uint32_t offset = 0;
    // The result word holds the value itself, so the pointer bit is dropped. 64-bit floats are
    // treated as arriving in single precision.
    std::int32_t delivered = type & ~1;
    if (type == FloatIeee64 || type == FloatIeee64Ptr) {
        kind = type == FloatIeee64 ? 2 : 3;
        delivered = FloatIeee32;
    }
    // With a size of 4, address 0x100 and offset 3, a direct variable is requested at 0x10C, while
    // a pointer variable sends 0x100 with offset 12.
    if (type & 1)
        offset = c->mp_trigger_offset * size;
    else
        address += c->mp_trigger_offset * size;
    std::int32_t slot = -1;
    c->trigger_address = request(p, kind, address, offset, &slot, c->trigger_name);
    c->trigger_offset = 0;
    // Whatever the variable was, the routine now sees a direct trigger at the result word.
    c->older_trigger_direct = 1;
    c->trigger_type = delivered == UInt32 ? Int32 : delivered;
    c->mp_trigger_service = p - 1;
    c->mp_trigger_service_words[0] = static_cast<std::uint32_t>(slot);
    c->mp_trigger_service_words[1] = static_cast<std::uint32_t>(kind);
}

void capture_remove_mp_trace_vars(int i) {
    CaptureInstance* c = instance(i);
    if (c && c->mp_trace_services >= 0 && remove_trace(c) != 0)
        error_raise(104);
}

void capture_remove_mp_trigger(int i) {
    CaptureInstance* c = instance(i);
    if (c && remove_trigger(c) != 0)
        error_raise(104);
}

// Without an open APL system there is nothing to send a release to, so only the local arrays are
// freed and the trigger record is reset.
void capture_release_mp(int i) {
    CaptureInstance* c = instance(i);
    if (!c)
        return;
    const bool open = capture_apl_mode();
    if (c->mp_trace_services >= 0) {
        if (open)
            remove_trace(c);
        else
            free_trace_arrays(c);
    }
    if (open)
        remove_trigger(c);
    c->mp_trigger_service = -1;
}

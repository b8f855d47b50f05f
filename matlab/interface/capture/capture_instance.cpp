/*
 * Creates and destroys the capture records held in library_state, with their memory drawn from one
 * replaceable pair of allocation functions. A record passes through capture_instance_alloc, is
 * taken off the board by capture_instance_release_board and ends in capture_instance_free. Both
 * ending steps take the service out before the memory it uses is given up.
 */
#include "capture_instance.h"
#include "capture_mp.h"

#include "../commands/library_state.h"
#include "capture_gen.h"
#include "capture_install.h"
#include "link/board_link.h"

#include <cstdlib>
#include <cstring>

namespace {
void* heap_alloc(std::size_t bytes) {
    return std::calloc(1, bytes);
}
CaptureAllocFn alloc_fn = heap_alloc;
CaptureFreeFn free_fn = std::free;
} // namespace

void capture_instance_set_defaults(CaptureInstance* c) {
    c->downsampling = 1;
    c->num_samples = 200;
    c->frame_set = 1;
    c->auto_clear_buffer = 1;
    c->timeout = 5;
    // Slot 0 is a valid entry, so the zero fill cannot stand for "none".
    c->svc_slot = -1;
    c->mp_trace_services = -1;
    c->mp_trigger_service = -1;
}

// A null argument selects the C heap function. Memory goes back through whichever free function is
// current, so the pair must not change while blocks are in use.
void capture_set_allocator(CaptureAllocFn alloc, CaptureFreeFn free) {
    alloc_fn = alloc ? alloc : heap_alloc;
    free_fn = free ? free : std::free;
}

bool capture_instance_alloc(int i) {
    if (i < 1 || i > 10)
        return false;
    auto* c = static_cast<CaptureInstance*>(alloc_fn(sizeof(CaptureInstance)));
    if (!c)
        return false;
    capture_instance_set_defaults(c);
    library_state.capture_instances[i] = c;
    return true;
}

void* capture_alloc(std::size_t bytes) {
    return alloc_fn(bytes);
}

void capture_free(void* memory) {
    if (memory)
        free_fn(memory);
}

char* capture_strdup(const char* text) {
    const std::size_t n = std::strlen(text ? text : "");
    auto* copy = static_cast<char*>(alloc_fn(n + 1));
    // The terminating zero comes from the zero-filled allocation; null text gives an empty string.
    if (copy && n)
        std::memcpy(copy, text, n);
    return copy;
}

namespace {
void free_entries(TraceVarEntry*& entries, std::int32_t count) {
    if (!entries)
        return;
    for (std::int32_t k = 0; k < count; ++k)
        capture_free(entries[k].name);
    capture_free(entries);
    entries = nullptr;
}
} // namespace

void capture_free_trace_vars(int i) {
    if (i < 0 || i > 10 || !library_state.capture_instances[i])
        return;
    CaptureInstance* c = library_state.capture_instances[i];
    // The counts bound the walk over the names, so they must still match the arrays here.
    for (int k = 0; k < 8; ++k)
        free_entries(c->hs_vars[k], c->hs_counts[k]);
    free_entries(c->older_direct_vars, c->older_direct_count);
    free_entries(c->older_pointer_vars, c->older_pointer_count);
}

int capture_instance_release_board(int i) {
    if (i < 1 || i > 10 || !library_state.capture_instances[i])
        return 0;
    CaptureInstance* c = library_state.capture_instances[i];
    const std::int32_t board = library_state.board_index;
    if (c->svc_slot != -1) {
        svctable_deactivate(c->svc_number, c->svc_slot, c->svc_struct, board, c->svc_instance_count,
                            c->svc_service_count);
        // Without the lock the slot number is kept and the caller can try again; other results
        // give the slot up.
        if (svctable_remove(c->svc_number, c->svc_slot, c->svc_struct, board, c->svc_instance_count,
                            c->svc_service_count) == 3)
            return 3;
        c->svc_slot = -1;
    }
    // The svctable functions above take the lock themselves, so it is taken here only after them.
    if (link_lock_board(board) != 0)
        return 3;
    if (hsvc_download[i].handle != -1)
        hostsvc_remove(board, i);
    c->hostsvc_installed = 0;
    if (c->board_buffer != 0)
        link_free_board_mem(board, c->board_buffer);
    link_unlock_board(board);
    c->board_buffer = 0;
    c->capture_started = 0;
    return 0;
}

void capture_instance_free(int i) {
    if (i < 0 || i > 10 || !library_state.capture_instances[i])
        return;
    CaptureInstance* c = library_state.capture_instances[i];
    // A table still installed on the board would keep writing into a buffer
    // that its owner has just released: take it out first.
    if (i > 0 && hsvc_download[i].handle != -1 && library_state.board_selected &&
        link_lock_board(library_state.board_index) == 0) {
        hostsvc_remove(library_state.board_index, i);
        link_unlock_board(library_state.board_index);
    }
    // Sets the handle back to -1, so the next instance in this slot does not inherit the old
    // table.
    hsvc_download[i] = HsvcDownload{};
    // Result slots claimed on a serving board for remote reads go back.
    capture_release_mp(i);
    // The owned parts are reached through the record and must go before it.
    capture_free_trace_vars(i);
    capture_free(c->file_name);
    capture_free(c->trigger_name);
    library_state.capture_instances[i] = nullptr;
    free_fn(c);
}

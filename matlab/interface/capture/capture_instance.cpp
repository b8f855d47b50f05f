#include "capture_instance.h"

#include "../commands/library_state.h"

#include <cstdlib>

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
    c->svc_slot = -1;
    c->mp_trace_services = -1;
    c->mp_trigger_service = -1;
}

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

void capture_instance_free(int i) {
    if (i < 0 || i > 10 || !library_state.capture_instances[i])
        return;
    CaptureInstance* c = library_state.capture_instances[i];
    free_fn(c->file_name);
    free_fn(c->trigger_name);
    library_state.capture_instances[i] = nullptr;
    free_fn(c);
}

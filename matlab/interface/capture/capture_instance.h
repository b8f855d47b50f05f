// The capture-instance record: every setting of one acquisition and the state
// of its board buffer and installed service. The record is plain data, zero
// filled at allocation, so that it can live in MATLAB memory made persistent.
#pragma once

#include <cstddef>
#include <cstdint>

struct TraceVarEntry {
    char* name;
    std::int32_t processor;
    std::uint32_t address;
    std::uint32_t offset;
    std::int32_t type;
    std::int32_t position;
    std::int32_t length;
    std::int32_t element;
    std::int32_t descriptor;
};

struct CaptureInstance {
    std::int32_t service_number;
    std::int32_t downsampling;
    std::int32_t num_samples;
    double step_size;
    double start_time;
    double stop_time;
    std::int32_t acquisition_mode;
    std::int32_t stream_to_disk;
    char* file_name;
    std::int32_t older_direct_count;
    std::int32_t older_pointer_count;
    std::uint32_t trigger_address;
    std::uint32_t trigger_offset;
    std::int32_t trigger_level_int;
    double trigger_level;
    std::int32_t trigger_type;
    std::int32_t older_trigger_direct;
    std::int32_t trigger_edge;
    std::int32_t trigger_on;
    std::int32_t delay;
    std::int32_t capture_started;
    std::int32_t trace_vars_set;
    std::int32_t trigger_var_set;
    std::int32_t frame_set;
    std::uint32_t board_buffer;
    std::int32_t auto_clear_buffer;
    std::uint32_t older_buffer_last;
    std::int32_t descriptor_count;
    std::int32_t fetch_started;
    char* trigger_name;
    std::int32_t trigger_processor;
    std::uint32_t mp_trigger_address;
    std::uint32_t mp_trigger_offset;
    std::int32_t mp_trigger_type;
    std::int32_t output_format;
    std::int32_t use_absolute_time;
    std::int32_t timeout;
    std::int32_t stream_header[14];
    std::uint32_t older_direct_words[1024];
    struct {
        std::uint32_t address, offset;
    } older_pointer_words[1024];
    std::int32_t svc_number;
    std::int32_t svc_slot;
    std::uint32_t svc_instance_count;
    std::uint32_t svc_service_count;
    std::uint32_t svc_struct;
    TraceVarEntry* older_direct_vars;
    TraceVarEntry* older_pointer_vars;
    std::int32_t mp_trace_services;
    std::int32_t* mp_trace_processors;
    std::uint32_t* mp_trace_addresses;
    std::uint32_t* mp_trace_sizes;
    std::int32_t mp_trigger_service;
    std::uint32_t mp_trigger_service_words[2];
    TraceVarEntry* hs_vars[8];
    std::int32_t hs_counts[8];
    std::int32_t record_size;
    std::int32_t time_stamping;
    std::int32_t hostsvc_installed;
};

// The defaults of a new instance on a zero-filled record.
void capture_instance_set_defaults(CaptureInstance* instance);

// Allocation of the record's memory: MATLAB's persistent memory inside the MEX
// file, the C heap elsewhere. Both return zero-filled memory or null.
using CaptureAllocFn = void* (*)(std::size_t bytes);
using CaptureFreeFn = void (*)(void* memory);
void capture_set_allocator(CaptureAllocFn alloc, CaptureFreeFn free);

// Allocates instance i (1..10) with its defaults into library_state's slot i.
// False when i is out of range or no memory is left.
bool capture_instance_alloc(int i);

// Memory of the record's owned parts (names, entry arrays), from the same
// allocator as the record.
void* capture_alloc(std::size_t bytes);
void capture_free(void* memory);
char* capture_strdup(const char* text);

// Frees the names of all trace entries of instance i and their arrays and
// clears the pointers; the counts stay as they are.
void capture_free_trace_vars(int i);

// Takes what instance i has on the selected board off it, in the order that
// keeps the board from writing into freed memory: the installed service
// (host-service table or trace-service entry) first, then the buffer. For the
// exit callback and a board change, before the record is freed. 0 when done,
// 3 when the board lock could not be had.
int capture_instance_release_board(int i);

// Frees the record in slot i with its owned texts and clears the slot. The
// board-side release (services, buffer) comes first, by the caller.
void capture_instance_free(int i);

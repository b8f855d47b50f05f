// Triggers shared between processors: the trigger array (one trigger word per
// processor with its change bits), the host-visible trigger descriptor, their
// set-up, and the operations of service tables that signal or wait for a
// trigger of another processor.
//
// This board runs them in their one-processor form: the trigger word of this
// processor is the only one, and no word travels over optical links (the
// spanning tree and the dispatch over the links belong to the
// multiprocessing module).
#pragma once

#include <cstdint>

#include "bigendian.h"
#include "hostsvc.h"

struct hsvc_trigger_array_type {
    bsim::be_u32 trigger;
    bsim::be_u32 status;
    bsim::be_u32 changes;
};
static_assert(sizeof(hsvc_trigger_array_type) == 12);

struct hsvc_trigger_descriptor_type {
    bsim::be_u32 proc_id;
    bsim::be_u32 num_proc;
    bsim::be_u32 array_len;
    bsim::be_u32 reserved;
    bsim::be_u32 array[32];
};
static_assert(sizeof(hsvc_trigger_descriptor_type) == 144);

extern hsvc_trigger_array_type* hsvc_trigger_array;
extern hsvc_trigger_array_type* hsvc_trigger_ptr;
extern hsvc_trigger_descriptor_type* hsvc_trigger_descriptor;

void hsvc_init_trigger_dispatching(std::uint32_t n, std::uint32_t me,
                                   const std::int32_t* connections);

// Number of entries of the trigger array (0 before the set-up).
std::uint32_t hsvc_trigger_array_size();
// Toggles bits of this processor's trigger word (a trigger that fired).
void hsvc_trigger_toggle(std::uint32_t mask);
// Clears the bits mask of the change bits of entry cpu; false when there is
// no such entry.
bool hsvc_trigger_acknowledge(std::uint32_t cpu, std::uint32_t mask);

void hsvc_trigger_set(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_trigger_remote(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_trigger_remote_stop(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_pre_trigger_remote_ts(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_post_trigger_remote_ts(hsvc_word** ip, ts_timestamp_type* ts);

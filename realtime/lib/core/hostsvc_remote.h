// Triggers shared between processors: the trigger array (one trigger word per
// processor with its change bits), the host-visible trigger descriptor, their
// set-up, and the operations of service tables that signal or wait for a
// trigger of another processor.
//
// In a multiprocessor system the set-up builds a spanning tree of the
// optical links from processor 0 and the dispatch blocks through which the
// background loop takes over and passes on the other processors' trigger
// words (trigger slots in page 8 of every link) and sends its own.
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

// Largest system: slots of processors from 32 on would reach page 8's
// interrupt and scan words.
inline constexpr std::uint32_t HSVC_MAX_CPUS = 32;
inline constexpr std::uint32_t HSVC_TRIGGER_SLOT_OFFSET = 0x1E00;

// Tree role of each link (0 unused, 1 tree link, 2 towards processor 0), the
// number of tree links, the link towards processor 0 (-2 on processor 0,
// -1 when this processor is not reached) and the processors reached.
extern std::int32_t hsvc_links[4];
extern std::uint32_t hsvc_links_used;
extern std::int32_t hsvc_master_link;
extern std::uint32_t hsvc_num_existing_cpus;
// Dispatch blocks of hsvc_dispatch_block_words words (links used + 1): board
// addresses of link slots and trigger-array entries.
extern std::uint32_t* hsvc_dispatch_array;
extern std::uint32_t hsvc_dispatch_block_words;

// Background steps of a multiprocessor system: take over and pass on the
// other processors' words; send this processor's word when it changed.
void hsvc_remote_trigger_dispatch();
void hsvc_local_trigger_dispatch();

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

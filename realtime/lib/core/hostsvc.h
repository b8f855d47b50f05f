// Host services: the host-service record, the one-time set-up and the
// service-table interpreter.
//
// The host installs small word programs (service tables) through the command
// server; each place of the board program that offers host services is a
// service group and runs the interpreter for its group on every pass. The
// operations of the tables live in hostsvc_capture (buffers, capture,
// downsampling), hostsvc_trigger (trigger conditions) and hostsvc_remote
// (triggers shared between processors).
#pragma once

#include <cstdint>

#include "bigendian.h"
#include "boardmem.h"
#include "zuts.h"

// One word of a service table. Tables live in board memory, big-endian, as
// the host wrote them.
using hsvc_word = bsim::be_u32;

inline constexpr std::uint32_t HSVC_MAX_TASKS = 5;
inline constexpr std::uint32_t HSVC_MAX_INSTANCES = 8;
inline constexpr std::uint32_t HSVC_NUM_FUNCTIONS = 79;
inline constexpr std::uint32_t HSVC_PAD_WORD = 0xFFFFFFFFu;
inline constexpr std::uint32_t HSVC_DESCRIPTOR_WORDS = 16;
inline constexpr std::uint32_t HSVC_NO_INDEX = 0xFFFFFFFFu;
inline constexpr std::int32_t HSVC_VCM_ID = 4371;

// Descriptor words of a table (the words after its end word).
enum hsvc_descriptor_word : unsigned {
    HSVC_D_START = 0,
    HSVC_D_END = 1,
    HSVC_D_WRITE = 2,
    HSVC_D_READ_LIMIT = 3,
    HSVC_D_FINISHED = 4,
    HSVC_D_TRIGGER_STATE = 5,
    HSVC_D_SAMPLE_SIZE = 6,
    HSVC_D_TRIGGER_POS = 7,
    HSVC_D_FLAGS = 8,
    HSVC_D_COPY_DEST = 9,
    HSVC_D_COPY_COUNT = 10,
    HSVC_D_SAMPLE_COUNT = 11,
    HSVC_D_TRIGGER_MAT = 12,
    HSVC_D_TRIGGER_MIT = 13
};

// Host-service record, 72 bytes, published in __cfg_HostService_Struct.
struct t_HostServiceStruct {
    bsim::be_u32 ServiceAvailability;
    bsim::be_u32 MaxTasks;
    bsim::be_u32 MaxInstances;
    bsim::be_u32 TaskTable[HSVC_MAX_TASKS];
    bsim::be_u32 InstListBegin[HSVC_MAX_TASKS];
    bsim::be_u32 InstListCount[HSVC_MAX_TASKS];
};
static_assert(sizeof(t_HostServiceStruct) == 72);

// Index entry of one installed table, 12 bytes, 8 per group.
struct t_IndexListEntry {
    bsim::be_u32 ServiceTablePointer;
    bsim::be_u32 SuccessorIndex;
    bsim::be_u32 OwnersHostAppIndex;
};
static_assert(sizeof(t_IndexListEntry) == 12);

using hsvc_function_type = void (*)(hsvc_word** ip, ts_timestamp_type* ts);

extern hsvc_function_type hsvc_function_table[HSVC_NUM_FUNCTIONS];

void hsvc_init_hostsvc();
void hsvc_init_function_table();
void hsvc_service_interpreter(std::uint32_t group, ts_timestamp_type* ts);
void hsvc_call_svc_fcn(hsvc_word** ip, ts_timestamp_type* ts);

// The record and the entries of group g (null before the set-up), for the
// command server that installs and removes tables.
t_HostServiceStruct* hsvc_host_service_record();
t_IndexListEntry* hsvc_group_entries(std::uint32_t group);

// Checks a table copy before it is installed: its layout, its descriptor and
// every address it names. A table that fails would make the interpreter read
// or write outside board memory.
bool hsvc_table_check(const hsvc_word* table, std::uint32_t length_bytes);

// --- helpers shared by the operations ---

// True when [addr, addr + size) lies in one RAM region of the board's memory
// map, above the first 64 KB (which only the accessors reach).
inline bool hsvc_mem_ok(std::uint32_t addr, std::uint64_t size) {
    std::uint32_t offset = 0;
    return addr >= 0x00010000u && size <= 0xFFFFFFFFu &&
           bsim::ram_offset(addr, static_cast<std::uint32_t>(size), &offset);
}

// Pointer for a board address already checked with hsvc_mem_ok.
inline unsigned char* hsvc_bytes(std::uint32_t addr) {
    return reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(addr));
}

// Big-endian word at any checked address (variables need not be aligned).
std::uint32_t hsvc_load32(std::uint32_t addr);
void hsvc_store32(std::uint32_t addr, std::uint32_t value);

// The descriptor of the operation at ip, reached through its N word.
inline hsvc_word* hsvc_descriptor(hsvc_word* ip) {
    return ip + 1 + static_cast<std::uint32_t>(ip[1]);
}

// Ends the pass: the instruction pointer goes to the end word before the
// descriptor.
inline void hsvc_end_pass(hsvc_word** ip, hsvc_word* d) {
    *ip = d - 1;
}

// Records the trigger sample's time stamp, all ones without one.
inline void hsvc_stamp(hsvc_word* at, const ts_timestamp_type* ts) {
    at[0] = ts ? ts->mat : 0xFFFFFFFFu;
    at[1] = ts ? ts->mit : 0xFFFFFFFFu;
}

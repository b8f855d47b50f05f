#include "hostsvc.h"

#include <cstring>

#include "hostsvc_capture.h"
#include "hostsvc_remote.h"
#include "hostsvc_trigger.h"
#include "mastserv.h"
#include "runtime.h"
#include "symbols.h"
#include "tessal_board.h"
#include "zumsg.h"
#include "zuvcm.h"

hsvc_function_type hsvc_function_table[HSVC_NUM_FUNCTIONS] = {};

namespace {

bsim::BoardVariable<t_HostServiceStruct> HostServiceStruct("HostServiceStruct");

bool hostsvc_initialized = false;
// The 40 index entries, 8 per group. The board reaches them through this
// block rather than the host-visible TaskTable words, which the host could
// overwrite.
t_IndexListEntry* index_entries = nullptr;

// Words of the operation at t[i] for the layout check; 0 for an opcode
// without operation. Capture and the general triggers take their item
// counts from their own words, so the caller passes what lies in the table.
std::uint64_t operation_length(const hsvc_word* t, std::uint32_t i, std::uint32_t limit) {
    std::uint32_t op = t[i];
    switch (op) {
    case 1:
    case 2:
    case 3:
        return 2;
    case 16:
    case 71:
        if (std::uint64_t{i} + 10 > limit)
            return 0;
        return 10 + hsvc_capture_item_words(t + i + 2);
    case 17:
    case 70:
    case 72:
        return 4;
    case 73:
    case 76:
        return 6;
    case 74:
        if (std::uint64_t{i} + 16 > limit)
            return 0;
        return 17 + std::uint64_t{t[i + 15]};
    case 75:
        if (std::uint64_t{i} + 15 > limit)
            return 0;
        return 16 + std::uint64_t{t[i + 14]};
    case 77:
        return 10;
    case 78:
        return 9;
    default:
        return hsvc_trigger_family_length(op);
    }
}

bool items_ok(const hsvc_word* counts, const hsvc_word* item) {
    constexpr std::uint32_t kSize[8] = {8, 8, 4, 4, 2, 2, 1, 1};
    for (int c = 0; c < 8; ++c) {
        bool pointer = (c & 1) != 0;
        for (std::uint32_t k = 0; k < counts[c]; ++k) {
            // a pointer item names the pointer variable; its target is
            // checked on every capture, since the application may move it
            if (!hsvc_mem_ok(*item, pointer ? 4 : kSize[c]))
                return false;
            item += pointer ? 2 : 1;
        }
    }
    return true;
}

// Checks the addresses and sizes an operation names; its words lie inside
// the table (checked by the caller).
bool operation_ok(const hsvc_word* w, const hsvc_word* d) {
    std::uint32_t op = w[0];
    switch (op) {
    case 16:
    case 71:
        return hsvc_capture_sample_size(w + 2, op == 71) == d[HSVC_D_SAMPLE_SIZE] &&
               items_ok(w + 2, w + 10);
    case 70:
        return hsvc_mem_ok(w[3], 4);
    case 74:
    case 75: {
        const hsvc_word* chain = w + (op == 74 ? 15 : 14);
        std::uint32_t size = hsvc_trigger_type_size(op == 74 ? w[14] : w[9]);
        // the base is read as a pointer when a chain follows, else as the value
        std::uint32_t base_size = chain[0] != 0 ? 4 : size;
        return base_size == 0 || hsvc_mem_ok(chain[1], base_size);
    }
    default:
        break;
    }
    std::uint32_t value_size = hsvc_trigger_family_value_size(op);
    if (value_size == 0)
        return true;
    bool pre = (op - (op >= 18 ? 18u : 4u)) % 4 < 2;
    std::uint32_t words = value_size == 8 ? 2 : 1;
    std::uint32_t ref = pre ? 4 + 2 * words : 2 + 2 * words;
    return hsvc_mem_ok(w[ref], hsvc_trigger_family_is_pointer(op) ? 4 : value_size);
}

} // namespace

bool hsvc_table_check(const hsvc_word* t, std::uint32_t length_bytes) {
    if (length_bytes % 4 != 0)
        return false;
    std::uint32_t nw = length_bytes / 4;
    if (nw < 1 + 1 + HSVC_DESCRIPTOR_WORDS)
        return false;
    // The interpreter finds the descriptor through the first operation's N.
    std::uint64_t di = 1 + std::uint64_t{t[1]};
    if (di + HSVC_DESCRIPTOR_WORDS > nw || t[di - 1] != 0)
        return false;
    const hsvc_word* d = t + di;
    std::uint32_t end = static_cast<std::uint32_t>(di - 1); // the end word operations jump to
    bool captures = false;
    std::uint32_t i = 0;
    while (t[i] != 0) {
        if (t[i] == HSVC_PAD_WORD) {
            ++i;
            if (i >= end || t[i] == 0 || t[i] == HSVC_PAD_WORD)
                return false;
        }
        std::uint32_t op = t[i];
        if (op >= HSVC_NUM_FUNCTIONS || !hsvc_function_table[op])
            return false;
        if (std::uint64_t{i} + 2 > end)
            return false;
        // every operation must reach the same descriptor through its N
        if (std::uint64_t{i} + 1 + std::uint64_t{t[i + 1]} != di)
            return false;
        std::uint64_t len = operation_length(t, i, end);
        if (len == 0 || i + len > end)
            return false;
        if (!operation_ok(t + i, d))
            return false;
        captures = captures || op == 16 || op == 71;
        i += static_cast<std::uint32_t>(len);
    }
    if (captures) {
        std::uint32_t start = d[HSVC_D_START];
        std::uint32_t stop = d[HSVC_D_END];
        std::uint32_t write = d[HSVC_D_WRITE];
        if (start > stop || !hsvc_mem_ok(start, std::uint64_t{stop} - start) || write < start ||
            write > stop)
            return false;
    }
    std::uint32_t count = d[HSVC_D_COPY_COUNT];
    if (count > HSVC_DESCRIPTOR_WORDS)
        return false;
    return count == 0 || hsvc_mem_ok(d[HSVC_D_COPY_DEST], 4 * count);
}

void hsvc_init_function_table() {
    hsvc_function_table[0] = nullptr;
    hsvc_function_table[1] = hsvc_lin_buffer_prepare;
    hsvc_function_table[2] = hsvc_ring_buffer_prepare;
    hsvc_function_table[3] = hsvc_stream_buffer_prepare;
    hsvc_trigger_family_fill(hsvc_function_table);
    hsvc_function_table[16] = hsvc_data_capture;
    hsvc_function_table[17] = hsvc_downsampling;
    hsvc_function_table[70] = hsvc_set_global_from_pointer;
    hsvc_function_table[71] = hsvc_data_capture_ts;
    hsvc_function_table[74] = hsvc_pre_trigger_ts;
    hsvc_function_table[75] = hsvc_post_trigger_ts;
#ifndef TESSAL_HSVC_NO_MP_TRIGGER
    // The multiprocessor trigger operations; the builds without them leave
    // the entries empty, so the install check refuses tables that name them.
    hsvc_function_table[72] = hsvc_trigger_set;
    hsvc_function_table[73] = hsvc_trigger_remote;
    hsvc_function_table[76] = hsvc_trigger_remote_stop;
    hsvc_function_table[77] = hsvc_pre_trigger_remote_ts;
    hsvc_function_table[78] = hsvc_post_trigger_remote_ts;
#endif
}

void hsvc_init_hostsvc() {
    if (hostsvc_initialized)
        return;
    vcm_module_descriptor_type* entry =
        vcm_module_register(HSVC_VCM_ID, vcm_module_find(TESSAL_VCM_ROOT_ID, nullptr),
                            "Host Services Module", 2, 3, 0, 15, 0, 0, 0, 0);
    hsvc_init_function_table();
    t_HostServiceStruct& rec = HostServiceStruct.ref();
    rec.ServiceAvailability = 0u;
    rec.MaxTasks = HSVC_MAX_TASKS;
    rec.MaxInstances = HSVC_MAX_INSTANCES;
    index_entries = static_cast<t_IndexListEntry*>(
        brt::malloc(HSVC_MAX_TASKS * HSVC_MAX_INSTANCES * sizeof(t_IndexListEntry)));
    if (!index_entries) {
        msg_error_set(5, 1001, "hsvc_init_hostsvc(): Memory allocation error!");
        brt::exit(1);
    }
    for (std::uint32_t g = 0; g < HSVC_MAX_TASKS; ++g) {
        rec.TaskTable[g] = bsim::board_addr(&index_entries[g * HSVC_MAX_INSTANCES]);
        rec.InstListBegin[g] = HSVC_NO_INDEX;
        rec.InstListCount[g] = 0u;
        for (std::uint32_t i = 0; i < HSVC_MAX_INSTANCES; ++i)
            index_entries[g * HSVC_MAX_INSTANCES + i] =
                t_IndexListEntry{0u, HSVC_NO_INDEX, HSVC_NO_INDEX};
    }
    master_cmd_server_init(1);
#ifndef TESSAL_HSVC_NO_MP_TRIGGER
    const std::int32_t one_processor[1] = {-1};
    hsvc_init_trigger_dispatching(1, 0, one_processor);
#endif
    hostsvc_initialized = true;
    vcm_module_status_set(entry, 1);
}

t_HostServiceStruct* hsvc_host_service_record() {
    return index_entries ? &HostServiceStruct.ref() : nullptr;
}

t_IndexListEntry* hsvc_group_entries(std::uint32_t group) {
    if (!index_entries || group >= HSVC_MAX_TASKS)
        return nullptr;
    return index_entries + group * HSVC_MAX_INSTANCES;
}

void hsvc_call_svc_fcn(hsvc_word** ip, ts_timestamp_type* ts) {
    std::uint32_t op = **ip;
    if (op >= HSVC_NUM_FUNCTIONS || !hsvc_function_table[op]) {
        // never call through a missing entry: end the pass instead
        hsvc_end_pass(ip, hsvc_descriptor(*ip));
        return;
    }
    hsvc_function_table[op](ip, ts);
}

void hsvc_service_interpreter(std::uint32_t group, ts_timestamp_type* ts) {
    std::uint32_t g = group & 0xFFFFu;
    if (g >= HSVC_MAX_TASKS || !index_entries)
        return;
    t_HostServiceStruct& rec = HostServiceStruct.ref();
    t_IndexListEntry* entries = index_entries + g * HSVC_MAX_INSTANCES;
    std::uint32_t idx = rec.InstListBegin[g];
    // A chain holds at most MaxInstances tables; the bound keeps a damaged
    // chain from looping forever.
    for (std::uint32_t run = 0; idx != HSVC_NO_INDEX && run < HSVC_MAX_INSTANCES; ++run) {
        if (idx >= HSVC_MAX_INSTANCES)
            return;
        t_IndexListEntry& e = entries[idx];
        std::uint32_t table = e.ServiceTablePointer;
        if (table == 0)
            return;
        hsvc_word* t = bsim::board_ptr<hsvc_word>(table);
        hsvc_word* d = t + 1 + static_cast<std::uint32_t>(t[1]);
        std::uint32_t next = e.SuccessorIndex;
        hsvc_word* ip = t;
        for (;;) {
            std::uint32_t op = *ip;
            if (op == 0)
                break;
            if (op == HSVC_PAD_WORD) {
                ++ip;
                op = *ip;
            }
            if (op >= HSVC_NUM_FUNCTIONS || !hsvc_function_table[op])
                break;
            hsvc_function_table[op](&ip, ts);
        }
        std::uint32_t count = d[HSVC_D_COPY_COUNT];
        if (count > HSVC_DESCRIPTOR_WORDS)
            count = HSVC_DESCRIPTOR_WORDS;
        std::uint32_t dest = d[HSVC_D_COPY_DEST];
        // the descriptor words are big-endian already: a straight copy
        if (count != 0 && hsvc_mem_ok(dest, 4 * count))
            std::memcpy(hsvc_bytes(dest), d, 4 * count);
        idx = next;
    }
}

#include "elog.h"

#include <cstring>

#include "boardmem.h"
#include "hwaccess.h"
#include "runtime.h"
#include "tessal_board.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuvcm.h"

elog_info_struct_type* elog_info_struct_ptr = nullptr;
elog_buffer_type* elog_buffers_ptr[2] = {nullptr, nullptr};
elog_buffer_type* elog_buffer_ptr = nullptr;
std::uint32_t elog_buffer_index = 0;
std::uint32_t elog_buffer_size = ELOG_BUFFER_ENTRIES;
int elog_buffer_mode = 0;
std::uint32_t elog_current_category = 0;
std::uint32_t elog_event_count = 0;
std::uint32_t elog_store_num = 0;
std::uint32_t elog_store_addr = 0;
std::uint32_t elog_byte_count = 0;

namespace {

constexpr std::uint32_t kCacheLine = 32;

[[noreturn]] void fatal_no_memory(const char* text) {
    msg_error_set(5, 15, text);
    brt::exit(1);
}

void fresh_buffer(elog_buffer_type* buffer) {
    // No fresh entry may look complete: count2 differs from count1.
    for (elog_event_type& e : buffer->event) {
        e.count1 = 0;
        e.ts.mat = 0xFFFFFFFFu;
        e.ts.mit = 0xFFFFFFFFu;
        e.spec = 0;
        e.data.high = 0;
        e.data.low = 0;
        e.count2 = 0xFFFFFFFFu;
    }
}

std::uint32_t line_start(std::uint32_t addr) {
    return addr & ~(kCacheLine - 1);
}

#ifndef TESSAL_ELOG_HOST_COPIES
// Stores the data cache's lines of a buffer to memory, where the host reads
// over the bus. The simulated board has no cache: the stores become ordering
// barriers, and the bookkeeping stays that of the board.
void write_back(const elog_buffer_type* buffer) {
    elog_store_addr = line_start(bsim::board_addr(buffer));
    for (elog_byte_count = 0; elog_byte_count < elog_store_num; elog_byte_count += kCacheLine)
        bsim::eieio();
    bsim::sync();
}
#endif

// A table the host reads; the board keeps its own copy of where it is and
// how long, since the host could write the published words.
struct host_table {
    void* entries;
    std::uint32_t count;
};
host_table elog_display_table = {nullptr, 0};
host_table elog_descriptor_table = {nullptr, 0};

// Grows a host-visible table by one entry of entry_size bytes: the new table
// receives the old entries and the new one, its address is published before
// its larger size (so a host never reads past the table it found), and only
// then the old table goes. Interrupts stay masked while the table moves.
bool grow_table(host_table& table, bsim::be_u32& published_ptr, bsim::be_u32& published_size,
                std::uint32_t entry_size, const void* entry) {
    tessal_interrupts_masked masked;
    std::uint32_t count = table.count;
    std::uint64_t bytes = (std::uint64_t{count} + 1) * entry_size;
    void* grown = bytes > 0xFFFFFFFFu ? nullptr : malloc_global(static_cast<std::uint32_t>(bytes));
    if (grown == nullptr) {
        return false;
    }
    if (count != 0)
        zu_memcpyx(grown, table.entries, count * entry_size);
    zu_memcpyx(static_cast<char*>(grown) + count * entry_size, entry, entry_size);
    void* old = table.entries;
    table.entries = grown;
    table.count = count + 1;
    published_ptr = bsim::board_addr(grown);
    published_size = count + 1;
    free_global(old);
    return true;
}

#ifdef TESSAL_ELOG_HOST_COPIES
// Builds whose host reads only global memory: the board writes its events
// into buffers of its own and the host reads copies of them in global
// memory, which init and the service refresh in place of the cache
// write-back.
elog_buffer_type* elog_host_buffers[2] = {nullptr, nullptr};

void copy_to_host(std::uint32_t index) {
    const auto* from = reinterpret_cast<const unsigned char*>(elog_buffers_ptr[index]);
    auto* to = reinterpret_cast<unsigned char*>(elog_host_buffers[index]);
    // 448 8-byte words, as the board's double-word moves copy them.
    for (std::uint32_t w = 0; w < sizeof(elog_buffer_type) / 8; ++w)
        std::memcpy(to + 8 * w, from + 8 * w, 8);
    bsim::sync();
}
#endif

void copy_text(char* dest, std::uint32_t size, const char* text) {
    std::memset(dest, 0, size);
    if (text == nullptr)
        return;
    std::size_t n = ::strnlen(text, size - 1);
    std::memcpy(dest, text, n);
}

void publish_category() {
    elog_info_struct_ptr->category = elog_current_category;
    elog_info_struct_ptr->category_set = 1;
}

} // namespace

int elog_init() {
    vcm_module_descriptor_type* entry = vcm_module_find(ELOG_VCM_ID, nullptr);
    if (vcm_module_status_get(entry) == 1)
        return 1;
    vcm_module_descriptor_type* root = vcm_module_find(TESSAL_VCM_ROOT_ID, nullptr);
    entry = vcm_module_register(ELOG_VCM_ID, root, "Event Logging Module", 2, 0, 0, 15, 0, 0, 0, 0);
    auto* info = static_cast<elog_info_struct_type*>(vcm_cfg_malloc(sizeof(elog_info_struct_type)));
    if (entry == nullptr || info == nullptr)
        fatal_no_memory("elog_init(): Memory allocation error.");
    vcm_memory_ptr_set(entry, info, sizeof(elog_info_struct_type));

    for (elog_buffer_type*& b : elog_buffers_ptr) {
        b = static_cast<elog_buffer_type*>(brt::malloc(sizeof(elog_buffer_type)));
        if (b == nullptr)
            fatal_no_memory("elog_init(): Memory allocation error.");
        fresh_buffer(b);
    }
#ifdef TESSAL_ELOG_HOST_COPIES
    for (elog_buffer_type*& h : elog_host_buffers) {
        h = static_cast<elog_buffer_type*>(malloc_global(sizeof(elog_buffer_type)));
        if (h == nullptr)
            fatal_no_memory("elog_init(): Memory allocation error.");
    }
    elog_buffer_type* const* published = elog_host_buffers;
#else
    elog_buffer_type* const* published = elog_buffers_ptr;
#endif

    elog_info_struct_ptr = info;
    elog_display_table = {nullptr, 0};
    elog_descriptor_table = {nullptr, 0};
    elog_buffer_ptr = elog_buffers_ptr[0];
    elog_buffer_index = 0;
    elog_buffer_size = ELOG_BUFFER_ENTRIES;
    elog_buffer_mode = 0;
    elog_current_category = 0;
    elog_event_count = 0;

    info->buffers_ptr[0] = bsim::board_addr(published[0]);
    info->buffers_ptr[1] = bsim::board_addr(published[1]);
    info->buffer_ptr = info->buffers_ptr[0];
    info->buffer_size = ELOG_BUFFER_ENTRIES;
    info->display_table_ptr = 0;
    info->display_table_size = 0;
    info->descriptor_table_ptr = 0;
    info->descriptor_table_size = 0;
    info->display_label_length = ELOG_DISPLAY_LABEL_LENGTH;
    info->symbol_length = ELOG_SYMBOL_LENGTH;
    info->current_buffer = 0;
    info->buffer_switch = 0;
    info->category = 0;
    info->category_set = 0;

    std::uint32_t start = bsim::board_addr(elog_buffers_ptr[0]);
    elog_store_num =
        line_start(start + sizeof(elog_buffer_type) - 1) - line_start(start) + kCacheLine;
#ifdef TESSAL_ELOG_HOST_COPIES
    copy_to_host(0);
    copy_to_host(1);
#else
    write_back(elog_buffers_ptr[0]);
    write_back(elog_buffers_ptr[1]);
#endif

    vcm_module_status_set(entry, 1);
    return 0;
}

std::uint32_t elog_define_display(const char* label) {
    // Before elog_init there is no info record to hang a table on.
    if (elog_info_struct_ptr == nullptr)
        return 0xFFFFFFFFu;
    elog_display_entry_type slot;
    copy_text(slot.label, sizeof slot.label, label);
    std::uint32_t index = elog_display_table.count;
    if (!grow_table(elog_display_table, elog_info_struct_ptr->display_table_ptr,
                    elog_info_struct_ptr->display_table_size, sizeof slot, &slot))
        fatal_no_memory("elog_define_display(): Memory allocation error.");
    return index;
}

int elog_describe_event(std::uint32_t id, std::uint32_t display_id, std::uint32_t control,
                        std::uint32_t key_high, std::uint32_t key_low, const char* symbol) {
    if (elog_info_struct_ptr == nullptr)
        return 2;
    if (display_id >= elog_display_table.count)
        return 2;
    elog_descriptor_type d;
    d.id = id & 0xFF;
    d.display_id = display_id;
    d.control = control;
    d.key_high = key_high;
    d.key_low = key_low;
    copy_text(d.symbol, sizeof d.symbol, symbol);
    if (!grow_table(elog_descriptor_table, elog_info_struct_ptr->descriptor_table_ptr,
                    elog_info_struct_ptr->descriptor_table_size, sizeof d, &d))
        fatal_no_memory("elog_describe_event(): Memory allocation error.");
    return 0;
}

void elog_service() {
    elog_info_struct_type* info = elog_info_struct_ptr;
    if (info == nullptr)
        return;
    if (info->category_set & ELOG_HOST_CATEGORY_REQUEST) {
        elog_current_category = info->category;
        info->category_set = 0;
    }
    if (elog_current_category & ELOG_RECORDING_CATEGORIES) {
#ifdef TESSAL_ELOG_HOST_COPIES
        copy_to_host(elog_buffer_ptr == elog_buffers_ptr[0] ? 0 : 1);
#else
        write_back(elog_buffer_ptr);
#endif
    }
    if (info->buffer_switch != 0) {
        // The board's own pointer says which buffer is current: the host's
        // copy of that word is no index to trust.
        std::uint32_t next = elog_buffer_ptr == elog_buffers_ptr[0] ? 1 : 0;
        elog_buffer_ptr = elog_buffers_ptr[next];
        info->current_buffer = next;
        info->buffer_switch = 0;
        elog_store_addr = line_start(bsim::board_addr(elog_buffer_ptr));
    }
}

void elog_category_write(std::uint32_t mask) {
    elog_current_category = mask;
    if (elog_info_struct_ptr != nullptr)
        publish_category();
}

void elog_category_set(std::uint32_t mask) {
    elog_current_category |= mask;
    if (elog_info_struct_ptr != nullptr)
        publish_category();
}

void elog_category_reset(std::uint32_t mask) {
    elog_current_category &= ~mask;
    if (elog_info_struct_ptr != nullptr)
        publish_category();
}

int elog_buffer_mode_set(int mode) {
    int previous = elog_buffer_mode;
    elog_buffer_mode = mode;
    return previous;
}

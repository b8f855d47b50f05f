/*
 * Keeps ring buffers in which one stored element can be read by several clients, each at its own
 * pace. Set-up runs in order: zumcr_init, then zumcr_buffer for a ring, then zumcr_client for each
 * reader; the indices handed out are what zumcr_read and zumcr_write take. The buffer table is
 * shared by all functions, and each ring has one write index and a read index per client. A client
 * is empty when the two are equal, and a write that would make them equal is an overrun, settled
 * by the policies of the clients concerned.
 */
#include "zumcr.h"

#include <cstring>

#include "runtime.h"
#include "tessal_board.h"
#include "zumsg.h"
#include "zuvcm.h"

zumcr_t_buffer_descriptor zumcr_buffers = {0, nullptr};

namespace {

vcm_module_descriptor_type* zumcr_vcm_entry = nullptr;

[[noreturn]] void fatal(std::int32_t number, const char* text) {
    msg_error_set(5, number, text);
    brt::exit(1);
}

// Guards the set-up functions and zumcr_clear. Reading and writing do without it: before set-up
// the table has no buffers, so their index checks turn the call away.
void require_init(const char* text) {
    if (vcm_module_status_get(zumcr_vcm_entry) != 1)
        fatal(210, text);
}

// Valid indices run from 0 to number_of_elements inclusive, one slot more than the ring can hold.
// With 3 elements the order is 0, 1, 2, 3, 0.
std::uint32_t successor(const zumcr_t_buffer_data& b, std::uint32_t index) {
    return index >= b.number_of_elements ? 0 : index + 1;
}

// Moves an array of records into one a record longer. The array is replaced
// with interrupts masked: a writer on an interrupt level may be walking it.
template <typename T> T* grow_by_one(T* old, std::uint32_t count) {
    // The old array is neither changed nor freed here; the caller installs the new one and then
    // releases the old.
    auto* grown = static_cast<T*>(brt::malloc((std::size_t{count} + 1) * sizeof(T)));
    if (grown == nullptr)
        return nullptr;
    // On the first growth old is null, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (count != 0)
        std::memcpy(grown, old, std::size_t{count} * sizeof(T));
    std::memset(grown + count, 0, sizeof(T));
    return grown;
}

} // namespace

// Returns 1 if the module was already set up, leaving existing buffers alone, and 0 when this call
// did it. Status 1 is set last, after the table has been reset.
std::uint32_t zumcr_init() {
    zumcr_vcm_entry = vcm_module_find(ZUMCR_VCM_ID, nullptr);
    if (vcm_module_status_get(zumcr_vcm_entry) == 1)
        return 1;
    vcm_module_descriptor_type* root = vcm_module_find(TESSAL_VCM_ROOT_ID, nullptr);
    zumcr_vcm_entry =
        vcm_module_register(ZUMCR_VCM_ID, root, "Multi Client Ringbuffer", 1, 0, 0, 15, 0, 0, 0, 0);
    if (zumcr_vcm_entry == nullptr)
        fatal(15, "zumcr_init(): Memory allocation error.");
    zumcr_buffers.number = 0;
    zumcr_buffers.p_buffers = nullptr;
    vcm_module_status_set(zumcr_vcm_entry, 1);
    return 0;
}

// Allocates one slot beyond number_of_elements, which keeps a full ring distinct from an empty
// one: 3 elements of 8 bytes take 32 bytes. Buffers are only ever added, so an index stays valid
// while the table itself moves.
std::uint32_t zumcr_buffer(std::uint32_t element_size, std::uint32_t number_of_elements,
                           std::uint32_t* buffer_index) {
    require_init("zumcr_buffer(): ZUMCR initialization missing.");
    if (zumcr_buffers.number == 0xFFFFFFFFu)
        fatal(212, "zumcr_buffer(): Maximum number of buffers reached.");
    // A ring larger than the address space cannot exist; a wrapped size
    // would give a short block that the writer runs past.
    std::uint64_t bytes = std::uint64_t{element_size} * (std::uint64_t{number_of_elements} + 1);
    if (bytes > 0xFFFFFFFFu)
        fatal(15, "zumcr_buffer(): Memory allocation error.");
    auto* storage = static_cast<std::uint8_t*>(brt::malloc(static_cast<std::size_t>(bytes)));
    zumcr_t_buffer_data* grown = grow_by_one(zumcr_buffers.p_buffers, zumcr_buffers.number);
    if (storage == nullptr || grown == nullptr)
        fatal(15, "zumcr_buffer(): Memory allocation error.");
    std::uint32_t index = zumcr_buffers.number;
    zumcr_t_buffer_data& b = grown[index];
    b.p_buffer = storage;
    b.write_index = 0;
    b.element_size = element_size;
    b.number_of_elements = number_of_elements;
    b.number_of_clients = 0;
    b.p_clients = nullptr;
    zumcr_t_buffer_data* old = zumcr_buffers.p_buffers;
    {
        // Pointer and count change together under the mask, so an interrupt never sees the new
        // count with the shorter table.
        tessal_interrupts_masked masked;
        zumcr_buffers.p_buffers = grown;
        zumcr_buffers.number = index + 1;
    }
    brt::free(old);
    if (buffer_index != nullptr)
        *buffer_index = index;
    return 0;
}

std::uint32_t zumcr_client(std::uint32_t buffer_index, int overrun_policy,
                           zumcr_t_p_overrun_fcn overrun_fcn, std::uint32_t* client_index) {
    require_init("zumcr_client(): ZUMCR initialization missing.");
    if (buffer_index >= zumcr_buffers.number) {
        msg_error_printf(5, 211, "zumcr_client(): Invalid buffer index (%d).",
                         static_cast<int>(buffer_index));
        brt::exit(1);
    }
    zumcr_t_buffer_data& b = zumcr_buffers.p_buffers[buffer_index];
    if (b.number_of_clients == 0xFFFFFFFFu) {
        msg_error_printf(5, 213, "zumcr_client(): Maximum number of clients reached (%d).",
                         static_cast<int>(buffer_index));
        brt::exit(1);
    }
    zumcr_t_client_data* grown = grow_by_one(b.p_clients, b.number_of_clients);
    if (grown == nullptr)
        fatal(15, "zumcr_client(): Memory allocation error.");
    // An unknown policy is turned into the fatal one, so a wrong argument shows at the first
    // overrun instead of silently losing data.
    if (overrun_policy < ZUMCR_OVERRUN_DROP_OLDEST || overrun_policy > ZUMCR_OVERRUN_CALLBACK)
        overrun_policy = ZUMCR_OVERRUN_FATAL;
    std::uint32_t index = b.number_of_clients;
    zumcr_t_client_data* old = b.p_clients;
    {
        tessal_interrupts_masked masked;
        // The client joins at the write index, so it sees only what comes next.
        grown[index].read_index = b.write_index;
        grown[index].overrun_policy = overrun_policy;
        grown[index].p_overrun_fcn = overrun_fcn;
        b.p_clients = grown;
        b.number_of_clients = index + 1;
    }
    brt::free(old);
    if (client_index != nullptr)
        *client_index = index;
    return 0;
}

// Empties the ring for all its clients at once by moving them to the write index; the stored bytes
// are left as they are.
std::uint32_t zumcr_clear(std::uint32_t buffer_index) {
    require_init("zumcr_clear(): ZUMCR initialization missing.");
    if (buffer_index >= zumcr_buffers.number) {
        msg_error_printf(5, 211, "zumcr_clear(): Invalid buffer index (%d).",
                         static_cast<int>(buffer_index));
        brt::exit(1);
    }
    tessal_interrupts_masked masked;
    zumcr_t_buffer_data& b = zumcr_buffers.p_buffers[buffer_index];
    for (std::uint32_t c = 0; c < b.number_of_clients; ++c)
        b.p_clients[c].read_index = b.write_index;
    return 0;
}

// Returns 0 after consuming an element and 1 when there is none. Only this client's index moves,
// so the element remains for the others. A null element pointer skips one element without copying.
std::uint32_t zumcr_read(std::uint32_t buffer_index, std::uint32_t client_index, void* element) {
    tessal_interrupts_masked masked;
    // Indices that set-up never handed out would reach outside the tables:
    // such a client has nothing to read.
    if (buffer_index >= zumcr_buffers.number ||
        client_index >= zumcr_buffers.p_buffers[buffer_index].number_of_clients) {
        return 1;
    }
    zumcr_t_buffer_data& b = zumcr_buffers.p_buffers[buffer_index];
    zumcr_t_client_data& c = b.p_clients[client_index];
    if (c.read_index == b.write_index) {
        return 1;
    }
    if (element != nullptr)
        std::memcpy(element, b.p_buffer + std::size_t{c.read_index} * b.element_size,
                    b.element_size);
    c.read_index = successor(b, c.read_index);
    return 0;
}

// Returns 0 when the element was stored, 1 when it was stored at the cost of some client's oldest
// element, and 2 when nothing was written.
std::uint32_t zumcr_write(std::uint32_t buffer_index, const void* element) {
    tessal_interrupts_masked masked;
    // An index that set-up never handed out gets nothing written anywhere.
    if (buffer_index >= zumcr_buffers.number) {
        return 2;
    }
    zumcr_t_buffer_data& b = zumcr_buffers.p_buffers[buffer_index];
    std::uint32_t next = successor(b, b.write_index);
    int largest_policy = 0;
    std::uint32_t largest_answer = 0;
    bool asked = false;
    for (std::uint32_t i = 0; i < b.number_of_clients; ++i) {
        zumcr_t_client_data& c = b.p_clients[i];
        // Only clients whose read index is the next write position are full; the others have no
        // say in what happens.
        if (c.read_index != next)
            continue;
        int policy = c.overrun_policy;
        if (policy == ZUMCR_OVERRUN_CALLBACK && c.p_overrun_fcn == nullptr)
            policy = ZUMCR_OVERRUN_FATAL;
        if (policy > largest_policy)
            largest_policy = policy;
        if (policy != ZUMCR_OVERRUN_CALLBACK)
            continue;
        // The callback runs before anything is stored and while the mask object is still in force,
        // so it has to be short. Answers outside 1 to 3 count as 3, the highest.
        std::uint32_t answer = c.p_overrun_fcn(buffer_index, i, element);
        if (answer == 0 || answer > 3)
            answer = 3;
        if (answer > largest_answer)
            largest_answer = answer;
        asked = true;
    }
    // Once a callback has answered, the highest answer decides and the fixed policies are not
    // consulted; otherwise the highest policy does. With no full client the action is 0.
    std::uint32_t action = asked ? largest_answer : static_cast<std::uint32_t>(largest_policy);
    if (action == ZUMCR_OVERRUN_REJECT)
        return 2;
    if (action == ZUMCR_OVERRUN_FATAL) {
        masked.open();
        for (std::uint32_t i = 0; i < b.number_of_clients; ++i) {
            if (b.p_clients[i].read_index == next)
                msg_error_printf(5, 214, "zumcr_write(): Overrun for client %d, buffer %d",
                                 static_cast<int>(i), static_cast<int>(buffer_index));
        }
        brt::exit(1);
    }
    // A null element still uses up a slot, which keeps its earlier bytes.
    if (element != nullptr)
        std::memcpy(b.p_buffer + std::size_t{b.write_index} * b.element_size, element,
                    b.element_size);
    // A full client must step ahead, or its index would equal the new write index and its whole
    // backlog would look empty. With 3 elements, write index 2 and read index 3, the client moves
    // to 0 and then holds slots 0, 1 and 2.
    if (action == ZUMCR_OVERRUN_DROP_OLDEST) {
        for (std::uint32_t i = 0; i < b.number_of_clients; ++i) {
            if (b.p_clients[i].read_index == next)
                b.p_clients[i].read_index = successor(b, next);
        }
    }
    b.write_index = next;
    return action == ZUMCR_OVERRUN_DROP_OLDEST ? 1 : 0;
}

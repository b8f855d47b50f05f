/*
 * Implements a cursor-driven doubly linked list and a ring queue on one header type, where mode
 * decides how first and last are read. List insertions pass their node through link_before, which
 * sets the links and raises both counters; zulist_node_take reverses this and hands the node to
 * the caller. A queue gets its nodes in zulist_queue_init, and after that writes and reads only
 * move first and last round the ring. List insertion, removal and cursor moves mask nothing beyond
 * their heap calls, so a list must not be worked on from two interrupt levels at once.
 */
#include "zulist.h"

#include <cstring>
#include <initializer_list>

#include "runtime.h"
#include "tessal_board.h"

namespace {

// The heap is shared with interrupt handlers that create or free nodes.
void* heap_alloc(std::uint32_t size) {
    tessal_interrupts_masked masked;
    return brt::malloc(size);
}

void heap_free(void* p) {
    tessal_interrupts_masked masked;
    brt::free(p);
}

bool is_list(const zuList* list) {
    return list != nullptr && list->mode == ZULIST_MODE_LIST;
}

bool is_queue(const zuList* list) {
    return list != nullptr && list->mode == ZULIST_MODE_QUEUE;
}

// An item of a list, as opposed to one of its two sentinels.
bool is_item(const zuListNode* n) {
    // The head sentinel has no prev and the tail sentinel no next, so only nodes between them
    // pass. In a queue's closed ring both links are always set.
    return n != nullptr && n->next != nullptr && n->prev != nullptr;
}

bool list_empty(const zuList* list) {
    return list->first->next == list->last;
}

// A null data pointer is accepted and leaves the item zero-filled, since zulist_node_malloc clears
// the block. Null comes back only when the heap gives no memory.
zuListNode* make_node(const void* data, std::uint32_t size) {
    zuListNode* node = zulist_node_malloc(size);
    if (node != nullptr && data != nullptr && size != 0)
        std::memcpy(node->data, data, size);
    return node;
}

// Links node before at. Before the head sentinel there is no place, so an
// item meant to go there goes behind it, at the front.
void link_before(zuList* list, zuListNode* node, zuListNode* at) {
    if (at->prev == nullptr)
        at = at->next;
    // The order matters: at->prev is the only way used to reach the left neighbour, so it is
    // overwritten last, after that neighbour points at the new node.
    node->prev = at->prev;
    node->next = at;
    at->prev->next = node;
    at->prev = node;
    ++list->listsize;
    ++list->level;
}

// Leaves the cursor on its item, except when it rests on the tail sentinel, as in an empty list.
// It then moves to the new node, so that a read straight after the first append finds the item.
void link_at_end(zuList* list, zuListNode* node, zuListNode* at) {
    bool cursor_on_tail = list->current->next == nullptr;
    link_before(list, node, at);
    if (cursor_on_tail)
        list->current = node;
}

int prepend_node(zuList* list, zuListNode* node) {
    link_at_end(list, node, list->first->next);
    return ZULIST_OK;
}

int append_node(zuList* list, zuListNode* node) {
    link_at_end(list, node, list->last);
    return ZULIST_OK;
}

// The new item becomes the cursor item, so repeated insertions come out in reverse: with A, B and
// the cursor on B, inserting X and then Y gives A, Y, X, B.
int insert_node(zuList* list, zuListNode* node) {
    link_before(list, node, list->current);
    list->current = node;
    return ZULIST_OK;
}

// Checks the list before allocating, so a refused call has no node to release. The place functions
// have no failure path, and once one has run the list owns the node.
int add_item(zuList* list, const void* data, std::uint32_t size,
             int (*place)(zuList*, zuListNode*)) {
    if (!is_list(list))
        return ZULIST_NULL_ARGUMENT;
    zuListNode* node = make_node(data, size);
    if (node == nullptr)
        return ZULIST_NO_MEMORY;
    return place(list, node);
}

// On success the list owns the node and frees it later with zulist_node_free; on refusal it stays
// with the caller. The node must not be linked anywhere else, because its old links are simply
// overwritten.
int add_node(zuList* list, zuListNode* node, int (*place)(zuList*, zuListNode*)) {
    if (!is_list(list) || node == nullptr)
        return ZULIST_NULL_ARGUMENT;
    return place(list, node);
}

// The cursor follows the search, so a hit leaves it on the matching item and a miss on the last
// item. A miss returns the last nonzero comparison result, and 1 if there was no item to compare.
int search_from_cursor(zuList* list, const void* key, zuListCompareFunc compare) {
    int result = 1;
    for (zuListNode* n = list->current; is_item(n); n = n->next) {
        list->current = n;
        result = compare(key, n->data);
        if (result == 0)
            return 0;
    }
    return result;
}

// Needs a chain that ends in null; a closed ring would lead back to nodes already freed.
void free_chain(zuListNode* n) {
    while (n != nullptr) {
        zuListNode* next = n->next;
        zulist_node_free(n);
        n = next;
    }
}

// Walks the ring once from start: every node linked both ways, at most
// listsize + 1 nodes, the cursor among them.
int check_ring_from(const zuList* queue, const zuListNode* start) {
    if (start == nullptr)
        return 19;
    // The bound makes the walk end even if damaged links form a loop that misses start. With
    // listsize 3 the ring has 4 nodes: counts 0 to 3 pass, and a fifth node is reported as 18.
    std::uint64_t limit = std::uint64_t{queue->listsize} + 1;
    bool cursor_seen = false;
    const zuListNode* n = start;
    for (std::uint64_t count = 0;; ++count) {
        if (count >= limit || n == nullptr || n->prev == nullptr || n->prev->next != n)
            return 18;
        if (n == queue->current)
            cursor_seen = true;
        n = n->next;
        if (n == start)
            break;
    }
    return cursor_seen ? 0 : 18;
}

// Follows next links only, and gives up after limit + 1 nodes so that a loop in a damaged list
// cannot trap it.
bool walk_reaches(const zuListNode* from, const zuListNode* to, std::uint64_t limit) {
    const zuListNode* n = from;
    for (std::uint64_t i = 0; i <= limit && n != nullptr; ++i) {
        if (n == to)
            return true;
        n = n->next;
    }
    return false;
}

// Each return value names the test that failed. A filled list must lead by next links from the
// head to the cursor and from there to the tail; in an empty one the cursor must be on the tail
// sentinel. The prev links of a filled list are not compared.
int check_list(const zuList* list) {
    const zuListNode* head = list->first;
    if (head == nullptr || head->next == nullptr || head->prev != nullptr)
        return 17;
    std::uint64_t limit = std::uint64_t{list->listsize} + 2;
    if (list->listsize > 0) {
        if (list->current->next == nullptr)
            return 16;
        if (!walk_reaches(head, list->current, limit))
            return 15;
        if (list->last == nullptr)
            return 14;
        if (!walk_reaches(list->current, list->last, limit))
            return 13;
        if (list->last->next != nullptr)
            return 12;
        return 0;
    }
    if (list->current != head->next)
        return 11;
    if (head->next != list->last || list->current->prev == nullptr ||
        list->current->prev->next != list->last)
        return 10;
    return 0;
}

} // namespace

zuList* zulist_init(std::uint32_t mode) {
    // Bit 128 asks for overwriting, which a list has no use for; any other
    // mode would make a header that no list operation understands.
    if ((mode & ~ZULIST_MODE_OVERWRITE) != ZULIST_MODE_LIST)
        return nullptr;
    auto* list = static_cast<zuList*>(heap_alloc(sizeof(zuList)));
    if (list == nullptr)
        return nullptr;
    // The sentinels carry no data and an itemsize of 0, which lets the read and write functions
    // treat a cursor on one of them as an item of zero bytes.
    zuListNode* head = zulist_node_malloc(0);
    zuListNode* tail = zulist_node_malloc(0);
    if (head == nullptr || tail == nullptr) {
        // Either allocation may have succeeded alone; zulist_node_free ignores null, so both can
        // be passed.
        zulist_node_free(head);
        zulist_node_free(tail);
        heap_free(list);
        return nullptr;
    }
    head->next = tail;
    tail->prev = head;
    list->current = tail;
    list->first = head;
    list->last = tail;
    list->listsize = 0;
    list->mode = ZULIST_MODE_LIST;
    list->blocked = 1;
    list->level = 0;
    return list;
}

// For a queue this is its capacity, not its fill; zulist_queue_level gives the number of items
// held.
int zulist_size(zuList* list) {
    return list == nullptr ? 0 : static_cast<int>(list->listsize);
}

int zulist_item_size(zuList* list) {
    if (list == nullptr || list->current == nullptr)
        return 0;
    return static_cast<int>(list->current->itemsize);
}

int zulist_item_prepend_from(zuList* list, const void* data, std::uint32_t size) {
    return add_item(list, data, size, prepend_node);
}

int zulist_item_append_from(zuList* list, const void* data, std::uint32_t size) {
    return add_item(list, data, size, append_node);
}

int zulist_item_insert_from(zuList* list, const void* data, std::uint32_t size) {
    return add_item(list, data, size, insert_node);
}

int zulist_node_prepend_from(zuList* list, zuListNode* node) {
    return add_node(list, node, prepend_node);
}

int zulist_node_append_from(zuList* list, zuListNode* node) {
    return add_node(list, node, append_node);
}

int zulist_node_insert_from(zuList* list, zuListNode* node) {
    return add_node(list, node, insert_node);
}

// Here compare decides the place: the new item goes in front of the first item for which it
// returns 0, and any other result means go on. Equal items are not detected unless compare does
// so.
int zulist_item_insert_from_sorted(zuList* list, const void* data, std::uint32_t size,
                                   zuListCompareFunc compare) {
    if (!is_list(list) || data == nullptr || compare == nullptr)
        return ZULIST_NULL_ARGUMENT;
    zuListNode* node = make_node(data, size);
    if (node == nullptr)
        return ZULIST_NO_MEMORY;
    if (list_empty(list))
        return insert_node(list, node);
    for (zuListNode* n = list->first->next; is_item(n); n = n->next) {
        list->current = n;
        if (compare(data, n->data) == 0) {
            link_before(list, node, n);
            list->current = node;
            return ZULIST_OK;
        }
    }
    // No item claimed the place, so the new one goes to the end. The cursor stays on the item
    // compared last, not on the new one.
    link_before(list, node, list->last);
    return ZULIST_OK;
}

// Returns 1 for an empty list, with the cursor then on the tail sentinel; 0 means that there is an
// item to read.
int zulist_first(zuList* list) {
    if (!is_list(list))
        return 1;
    list->current = list->first->next;
    return list_empty(list) ? 1 : 0;
}

int zulist_last(zuList* list) {
    if (!is_list(list))
        return 1;
    // An empty list keeps its cursor on the tail sentinel, where an insertion
    // before the cursor has a place.
    list->current = list_empty(list) ? list->last : list->last->prev;
    return list_empty(list) ? 1 : 0;
}

// Refuses to step onto the tail sentinel, so at the last item it returns 1 and the cursor stays
// there. A loop can therefore run zulist_first and then zulist_next until one of them returns 1.
int zulist_next(zuList* list) {
    if (list == nullptr || list->current == nullptr)
        return 1;
    zuListNode* n = list->current->next;
    if (n == nullptr || n->next == nullptr)
        return 1;
    list->current = n;
    return 0;
}

int zulist_prev(zuList* list) {
    if (list == nullptr || list->current == nullptr)
        return 1;
    zuListNode* n = list->current->prev;
    if (n == nullptr || n->prev == nullptr)
        return 1;
    list->current = n;
    return 0;
}

// Overwrites the cursor item in place and always copies its full itemsize, so data must point to
// at least that many bytes. The result is that size, even when data is null and nothing is copied.
int zulist_write(zuList* list, const void* data) {
    if (list == nullptr || list->current == nullptr)
        return 0;
    zuListNode* n = list->current;
    if (data != nullptr && n->itemsize != 0)
        std::memcpy(n->data, data, n->itemsize);
    return static_cast<int>(n->itemsize);
}

// Passing a null out asks for the size alone, which lets a caller provide a large enough buffer
// before the real read.
int zulist_read(zuList* list, void* out) {
    if (list == nullptr || list->current == nullptr)
        return 0;
    zuListNode* n = list->current;
    if (out != nullptr && n->itemsize != 0)
        std::memcpy(out, n->data, n->itemsize);
    return static_cast<int>(n->itemsize);
}

void* zulist_read_ptr(zuList* list) {
    if (list == nullptr || list->current == nullptr)
        return nullptr;
    return list->current->data;
}

int zulist_item_find(zuList* list, const void* key, zuListCompareFunc compare) {
    if (!is_list(list) || compare == nullptr || list_empty(list))
        return 1;
    list->current = list->first->next;
    return search_from_cursor(list, key, compare);
}

// The search starts with the cursor item itself. After a hit the caller has to move on with
// zulist_next first, or the same item is found again.
int zulist_item_find_next(zuList* list, const void* key, zuListCompareFunc compare) {
    if (!is_list(list) || compare == nullptr || !is_item(list->current))
        return 1;
    return search_from_cursor(list, key, compare);
}

// Unlinks the cursor item and passes ownership to the caller, who can link it into a list again or
// release it with zulist_node_free.
zuListNode* zulist_node_take(zuList* list) {
    // Taking a node out of a queue's ring would shrink storage that the
    // queue's indices still count on.
    if (!is_list(list) || list->level == 0 || !is_item(list->current))
        return nullptr;
    zuListNode* n = list->current;
    n->prev->next = n->next;
    n->next->prev = n->prev;
    --list->listsize;
    --list->level;
    // The cursor goes to the following item, or to the preceding one if the last was taken: from
    // A, B, C taking B leaves it on C, and taking C then leaves it on A.
    list->current = n->next->next != nullptr ? n->next : n->prev;
    // Once empty, the cursor goes to the tail sentinel, where a list starts:
    // before the head sentinel nothing can be inserted.
    if (list->current->prev == nullptr)
        list->current = list->last;
    n->next = nullptr;
    n->prev = nullptr;
    return n;
}

void zulist_item_delete(zuList* list) {
    zulist_node_free(zulist_node_take(list));
}

// Returns an unlinked node, or null with nothing left allocated. Data is a separate block, so the
// node and its data are always freed as a pair by zulist_node_free.
zuListNode* zulist_node_malloc(std::uint32_t itemsize) {
    auto* node = static_cast<zuListNode*>(heap_alloc(sizeof(zuListNode)));
    if (node == nullptr)
        return nullptr;
    node->next = nullptr;
    node->prev = nullptr;
    node->itemsize = itemsize;
    node->data = nullptr;
    if (itemsize == 0)
        return node;
    node->data = heap_alloc(itemsize);
    if (node->data == nullptr) {
        heap_free(node);
        return nullptr;
    }
    std::memset(node->data, 0, itemsize);
    return node;
}

void zulist_node_free(zuListNode* node) {
    if (node == nullptr)
        return;
    if (node->data != nullptr)
        heap_free(node->data);
    heap_free(node);
}

void zulist_clear_data(zuList* list) {
    if (list == nullptr || list->level == 0)
        return;
    tessal_interrupts_masked masked;
    // A queue's ring has one node more than its capacity, and a list has two sentinels besides its
    // items: listsize 3 means 4 nodes or 5. Counting is what stops the walk in a ring, which has
    // no null end.
    std::uint64_t nodes = std::uint64_t{list->listsize} + (is_queue(list) ? 1 : 2);
    zuListNode* n = list->first;
    for (std::uint64_t i = 0; i < nodes && n != nullptr; ++i, n = n->next) {
        if (n->data != nullptr)
            std::memset(n->data, 0, n->itemsize);
    }
    list->level = 0;
    // The read position follows the write position, or the next write would
    // be read only after every zeroed slot before it.
    if (is_queue(list))
        list->last = list->first->prev;
}

void zulist_free(zuList* list) {
    if (list == nullptr)
        return;
    if (is_queue(list)) {
        zulist_queue_free(list);
        return;
    }
    // Starting at the head sentinel, the chain takes in the items and the tail sentinel too.
    free_chain(list->first);
    heap_free(list);
}

void zulist_clear(zuList* list) {
    if (list == nullptr)
        return;
    if (is_queue(list)) {
        tessal_interrupts_masked masked;
        // Emptying a queue resets only the count and the read position; the nodes and their old
        // bytes remain for reuse.
        list->level = 0;
        list->last = list->first->prev;
        return;
    }
    // The list stays usable: its items go, its sentinels stay.
    zuListNode* head = list->first;
    zuListNode* tail = list->last;
    zuListNode* n = head->next;
    while (n != nullptr && n != tail) {
        zuListNode* next = n->next;
        zulist_node_free(n);
        n = next;
    }
    head->next = tail;
    tail->prev = head;
    list->current = tail;
    list->listsize = 0;
    list->level = 0;
}

// Returns 0 for a consistent structure, otherwise a number for the failed test. The header is
// tested before any link is followed, since the walks rely on a non-null cursor and a known mode.
int zulist_check(zuList* list) {
    if (list == nullptr)
        return 23;
    if (list->level > list->listsize)
        return 22;
    if (list->current == nullptr)
        return 21;
    if (list->mode != ZULIST_MODE_LIST && list->mode != ZULIST_MODE_QUEUE)
        return 20;
    if (is_list(list))
        return check_list(list);
    // All three header pointers must lie on a complete ring, and each walk must also meet the
    // cursor, which ties them to the same ring.
    for (const zuListNode* start : {list->current, list->first, list->last}) {
        int r = check_ring_from(list, start);
        if (r != 0)
            return r;
    }
    return 0;
}

// Only the overwrite bit of mode is looked at. A count of 0 still gives a capacity of 1, because
// two nodes are the least the ring is built with.
zuList* zulist_queue_init(std::uint32_t mode, std::uint32_t count, std::uint32_t itemsize) {
    auto* queue = static_cast<zuList*>(heap_alloc(sizeof(zuList)));
    if (queue == nullptr)
        return nullptr;
    // The ring starts with two nodes (capacity 1) and grows node by node.
    zuListNode* a = zulist_node_malloc(itemsize);
    zuListNode* b = zulist_node_malloc(itemsize);
    if (a == nullptr || b == nullptr) {
        zulist_node_free(a);
        zulist_node_free(b);
        heap_free(queue);
        return nullptr;
    }
    a->next = b;
    a->prev = b;
    b->next = a;
    b->prev = a;
    queue->current = a;
    queue->first = a;
    queue->last = b;
    queue->listsize = 1;
    queue->mode = ZULIST_MODE_QUEUE;
    queue->blocked = (mode & ZULIST_MODE_OVERWRITE) ? 0 : 1;
    queue->level = 0;
    // Each new node goes in before current, which stays on a, and so at the end of the ring as
    // seen from first. The ring is closed after every step, so zulist_queue_free can release a
    // partly built queue.
    while (queue->listsize < count) {
        zuListNode* n = zulist_node_malloc(itemsize);
        if (n == nullptr) {
            zulist_queue_free(queue);
            return nullptr;
        }
        zuListNode* at = queue->current;
        n->prev = at->prev;
        n->next = at;
        at->prev->next = n;
        at->prev = n;
        ++queue->listsize;
    }
    // Growth has put nodes between b and a, so last is set again to the node just before first;
    // the first item read is then the first one written.
    queue->last = queue->first->prev;
    return queue;
}

// Writing and taking both update level, which the other side updates too:
// each runs masked so that neither update can be lost between its read and
// its write of the word.
int zulist_queue_write(zuList* queue, const void* item) {
    if (queue == nullptr)
        return 0;
    if (!is_queue(queue))
        return 1;
    tessal_interrupts_masked masked;
    // With capacity 3 and nodes N0 to N3, three writes fill N0 to N2 and first stands on the spare
    // N3. An overwriting fourth write fills N3 and moves last from N3 to N0, so the next read
    // gives N1; level stays 3 and the result is 1.
    bool full = queue->level >= queue->listsize;
    if (full && queue->blocked)
        return 1;
    zuListNode* n = queue->first;
    if (item != nullptr && n->itemsize != 0)
        std::memcpy(n->data, item, n->itemsize);
    queue->current = n;
    queue->first = n->next;
    if (full) {
        queue->last = queue->last->next; // the oldest item is dropped
        return 1;
    }
    ++queue->level;
    return 0;
}

// The oldest item sits behind last. Moving last onto it marks its node as the spare one, which the
// writer reaches only after the other free nodes.
int zulist_queue_read(zuList* queue, void* out) {
    if (!is_queue(queue))
        return 1;
    tessal_interrupts_masked masked;
    if (queue->level == 0)
        return 1;
    zuListNode* n = queue->last->next;
    if (out != nullptr && n->itemsize != 0)
        std::memcpy(out, n->data, n->itemsize);
    queue->current = n;
    queue->last = n;
    --queue->level;
    return 0;
}

// Consumes the item just as zulist_queue_read does, but returns the node's own storage instead of
// copying; the caller must not free it.
void* zulist_queue_read_ptr(zuList* queue) {
    if (!is_queue(queue))
        return nullptr;
    tessal_interrupts_masked masked;
    if (queue->level == 0)
        return nullptr;
    zuListNode* n = queue->last->next;
    queue->current = n;
    queue->last = n;
    --queue->level;
    return n->data;
}

int zulist_queue_level(zuList* queue) {
    return queue == nullptr ? 0 : static_cast<int>(queue->level);
}

void zulist_queue_free(zuList* queue) {
    if (queue == nullptr)
        return;
    if (!is_queue(queue)) {
        zulist_free(queue);
        return;
    }
    zuListNode* first = queue->first;
    // Opening the ring just before first gives free_chain the null end it needs, with each node
    // still reachable from first.
    first->prev->next = nullptr;
    free_chain(first);
    heap_free(queue);
}

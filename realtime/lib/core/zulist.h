// Lists and queues of items that carry their own data.
//
// A list (mode 0) is doubly linked between a head and a tail sentinel node
// and has a cursor that most operations work at. A queue (mode 1) is a ring
// of capacity + 1 preallocated nodes whose storage is reused, so writing and
// reading a queue never touch the heap; the CAN drivers keep their message
// queues in it and write them from interrupt handlers.
//
// Interrupts: heap calls are masked, and every queue operation runs wholly
// masked (writer and reader both update the item count). A pointer from
// `zulist_queue_read_ptr` stays valid until the next read, except in an
// overwriting queue that is written full meanwhile.
#pragma once

#include <cstdint>

typedef struct zuListNode {
    struct zuListNode* next;
    struct zuListNode* prev;
    std::uint32_t itemsize;
    void* data; // itemsize bytes of the node's own; null when itemsize is 0
} zuListNode;

typedef struct zuList {
    zuListNode* current; // the cursor
    zuListNode* first;   // list: head sentinel; queue: the node written next
    zuListNode* last;    // list: tail sentinel; queue: the node before the oldest item
    std::uint32_t listsize;
    std::uint32_t mode;    // ZULIST_MODE_LIST or ZULIST_MODE_QUEUE
    std::uint32_t blocked; // 1: a full queue refuses writes; 0: it overwrites its oldest item
    std::uint32_t level;   // items held
} zuList;

using zuListCompareFunc = int (*)(const void* key, const void* item);

inline constexpr std::uint32_t ZULIST_MODE_LIST = 0;
inline constexpr std::uint32_t ZULIST_MODE_QUEUE = 1;
inline constexpr std::uint32_t ZULIST_MODE_OVERWRITE = 128;

inline constexpr int ZULIST_OK = 0;
inline constexpr int ZULIST_NULL_ARGUMENT = 1;
inline constexpr int ZULIST_NO_MEMORY = 2;

// Lists.
zuList* zulist_init(std::uint32_t mode);
int zulist_size(zuList* list);
int zulist_item_size(zuList* list);
int zulist_item_prepend_from(zuList* list, const void* data, std::uint32_t size);
int zulist_item_append_from(zuList* list, const void* data, std::uint32_t size);
int zulist_item_insert_from(zuList* list, const void* data, std::uint32_t size);
int zulist_node_prepend_from(zuList* list, zuListNode* node);
int zulist_node_append_from(zuList* list, zuListNode* node);
int zulist_node_insert_from(zuList* list, zuListNode* node);
int zulist_item_insert_from_sorted(zuList* list, const void* data, std::uint32_t size,
                                   zuListCompareFunc compare);
int zulist_first(zuList* list);
int zulist_last(zuList* list);
int zulist_next(zuList* list);
int zulist_prev(zuList* list);
int zulist_write(zuList* list, const void* data);
int zulist_read(zuList* list, void* out);
void* zulist_read_ptr(zuList* list);
int zulist_item_find(zuList* list, const void* key, zuListCompareFunc compare);
int zulist_item_find_next(zuList* list, const void* key, zuListCompareFunc compare);
zuListNode* zulist_node_take(zuList* list);
void zulist_item_delete(zuList* list);
zuListNode* zulist_node_malloc(std::uint32_t itemsize);
void zulist_node_free(zuListNode* node);
void zulist_clear_data(zuList* list);
void zulist_free(zuList* list);
void zulist_clear(zuList* list);
int zulist_check(zuList* list);

// Queues.
zuList* zulist_queue_init(std::uint32_t mode, std::uint32_t count, std::uint32_t itemsize);
int zulist_queue_write(zuList* queue, const void* item);
int zulist_queue_read(zuList* queue, void* out);
void* zulist_queue_read_ptr(zuList* queue);
int zulist_queue_level(zuList* queue);
void zulist_queue_free(zuList* queue);

/*
 * Covers a doubly linked list with a cursor, and the fixed-size queue built on the same zuList
 * type. In the list, first and last are sentinel nodes and the items lie between them; reading,
 * writing, inserting and deleting work at the cursor, so the order of calls matters. The queue
 * reuses a ring of nodes and either refuses a write when full or overwrites its oldest item,
 * depending on its mode. zulist_check returns 0 for a consistent structure and a number for the
 * inconsistency found, so tests call it after changes, and two of them break links by hand to see
 * that number. The final test lets an interrupt handler write to a queue during a read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core_fixture.h"
#include "structures_fixture.h"
#include "zulist.h"

using coretest::run_on_board;

namespace {

// Copies the bytes out, so the item's storage needs no particular alignment. The pointer must
// refer to at least sizeof(int) bytes.
int as_int(const void* p) {
    int v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int append_int(zuList* l, int v) {
    // The list makes its own copy of the value, so passing the address of a parameter is enough.
    return zulist_item_append_from(l, &v, sizeof v);
}

// The list's items front to back, as digits ("" when empty); the cursor is
// left on the last item.
bool items_are(zuList* l, const char* expected) {
    // Zero-filled, and the loop stops at 31 items, so the text stays terminated. Each item has to
    // be between 0 and 9 to come out as one digit.
    char got[32] = {};
    int n = 0;
    // zulist_first and zulist_next return 0 while they land on an item. On the last item
    // zulist_next returns nonzero and leaves the cursor there.
    for (int r = zulist_first(l); r == 0 && n < 31; r = zulist_next(l))
        got[n++] = static_cast<char>('0' + as_int(zulist_read_ptr(l)));
    // The size is compared too, so a count that disagrees with the links fails even when the
    // digits match.
    return std::strcmp(got, expected) == 0 && zulist_size(l) == n;
}

// The search takes 0 as a match, so equality has to be turned into 0.
int equal_to(const void* key, const void* item) {
    return as_int(key) == as_int(item) ? 0 : 1;
}

// 0 where the new item belongs: before the first larger one.
int sorts_before(const void* key, const void* item) {
    return as_int(key) < as_int(item) ? 0 : 1;
}

int never_equal(const void*, const void*) {
    // An unusual nonzero value, so a test can tell the comparison's own result from the list's
    // general failure value of 1.
    return 7;
}

TEST(ZuList, NewListIsEmptyAndConsistent) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* l = zulist_init(0);
                  BOARD_REQUIRE(l != nullptr && l->blocked == 1 && l->mode == 0);
                  BOARD_REQUIRE(zulist_check(l) == 0);
                  // With no item to stand on, both moves return 1, and the check after them shows
                  // that they left the cursor where an empty list needs it.
                  BOARD_REQUIRE(zulist_first(l) == 1);
                  BOARD_REQUIRE(zulist_last(l) == 1);
                  BOARD_REQUIRE(zulist_check(l) == 0);
                  BOARD_REQUIRE(zulist_node_take(l) == nullptr);
                  // Deleting from an empty list does nothing; the sentinels must not be removed.
                  zulist_item_delete(l);
                  BOARD_REQUIRE(zulist_check(l) == 0);
                  zuList* overwriting = zulist_init(128); // a list always blocks
                  BOARD_REQUIRE(overwriting != nullptr && overwriting->blocked == 1);
                  // Modes 0 and 128 are accepted, 1 is not.
                  BOARD_REQUIRE(zulist_init(1) == nullptr);
                  BOARD_REQUIRE(zulist_check(nullptr) == 23);
                  zulist_free(l);
                  zulist_free(overwriting);
                  zulist_free(nullptr);
                  return 0;
              }));
}

TEST(ZuList, CursorFollowsTheFirstItemAndStopsAtTheEnds) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* l = zulist_init(0);
                  BOARD_REQUIRE(append_int(l, 1) == 0);
                  BOARD_REQUIRE(as_int(zulist_read_ptr(l)) == 1); // cursor left the tail sentinel
                  // With a single item there is nowhere to go in either direction, and the cursor
                  // must not slip onto a sentinel.
                  BOARD_REQUIRE(zulist_next(l) == 1);
                  BOARD_REQUIRE(zulist_prev(l) == 1);
                  BOARD_REQUIRE(append_int(l, 2) == 0);
                  BOARD_REQUIRE(as_int(zulist_read_ptr(l)) == 1); // cursor stays on an item
                  int zero = 0;
                  BOARD_REQUIRE(zulist_item_prepend_from(l, &zero, sizeof zero) == 0);
                  BOARD_REQUIRE(items_are(l, "012"));
                  BOARD_REQUIRE(zulist_last(l) == 0 && as_int(zulist_read_ptr(l)) == 2);
                  BOARD_REQUIRE(zulist_prev(l) == 0 && as_int(zulist_read_ptr(l)) == 1);
                  int five = 5;
                  // Insertion goes in front of the cursor, which stands on 1, and moves the cursor
                  // to the new item: 0 1 2 becomes 0 5 1 2.
                  BOARD_REQUIRE(zulist_item_insert_from(l, &five, sizeof five) == 0);
                  BOARD_REQUIRE(as_int(zulist_read_ptr(l)) == 5);
                  BOARD_REQUIRE(items_are(l, "0512"));
                  BOARD_REQUIRE(zulist_check(l) == 0);
                  BOARD_REQUIRE(zulist_item_append_from(nullptr, &five, 4) == 1);
                  return 0;
              }));
}

TEST(ZuList, WriteAndReadCopyTheCursorsItem) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* l = zulist_init(0);
                  // Six bytes with the terminator, which is the item size the calls below return.
                  char text[6] = "hello";
                  zulist_item_append_from(l, text, sizeof text);
                  BOARD_REQUIRE(zulist_item_size(l) == 6);
                  // The length comes from the item, not from the caller, so the source must supply
                  // six bytes. "world" with its terminator does.
                  BOARD_REQUIRE(zulist_write(l, "world") == 6);
                  char out[6] = {};
                  BOARD_REQUIRE(zulist_read(l, out) == 6);
                  BOARD_REQUIRE(std::strcmp(out, "world") == 0);
                  // A null buffer still yields the item size, so the return value alone does not
                  // show that bytes were copied.
                  BOARD_REQUIRE(zulist_write(l, nullptr) == 6 && zulist_read(l, nullptr) == 6);
                  return 0;
              }));
}

TEST(ZuList, FindStopsAtTheFirstMatchOrTheLastItem) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* l = zulist_init(0);
                  int key = 3;
                  BOARD_REQUIRE(zulist_item_find(l, &key, equal_to) == 1); // empty
                  for (int v : {1, 3, 2, 3})
                      append_int(l, v);
                  // A missing comparison gives 1, the same answer as for the empty list.
                  BOARD_REQUIRE(zulist_item_find(l, &key, nullptr) == 1);
                  BOARD_REQUIRE(zulist_item_find(l, &key, equal_to) == 0);
                  zuListNode* first_three = l->current;
                  // find_next begins with the cursor's own item, so repeating it without moving
                  // finds the same node again.
                  BOARD_REQUIRE(zulist_item_find_next(l, &key, equal_to) == 0);
                  BOARD_REQUIRE(l->current == first_three); // the cursor's own item first
                  // This step past the match is what lets the next search reach the second 3.
                  BOARD_REQUIRE(zulist_next(l) == 0);
                  BOARD_REQUIRE(zulist_item_find_next(l, &key, equal_to) == 0);
                  BOARD_REQUIRE(l->current != first_three && as_int(zulist_read_ptr(l)) == 3);
                  // Without a match the search returns the last comparison's result, here 7,
                  // instead of a fixed failure value.
                  BOARD_REQUIRE(zulist_item_find(l, &key, never_equal) == 7);
                  // last is the tail sentinel, so the last real item is the one before it.
                  BOARD_REQUIRE(l->current == l->last->prev);
                  return 0;
              }));
}

TEST(ZuList, SortedInsertKeepsOrderAndPlacesTheCursor) {
    EXPECT_EQ(
        0, run_on_board([] {
            zuList* l = zulist_init(0);
            struct {
                int value;
                const char* after;
                // A value placed before a larger item becomes the cursor's item. When no larger
                // item exists, the value goes behind the last one and the cursor stays on the
                // former last item: adding 8 to 2 5 leaves it on 5.
                int cursor;
            } steps[] = {{5, "5", 5}, {2, "25", 2}, {8, "258", 5}, {6, "2568", 6}, {1, "12568", 1}};
            for (const auto& s : steps) {
                BOARD_REQUIRE(
                    zulist_item_insert_from_sorted(l, &s.value, sizeof s.value, sorts_before) == 0);
                // Read before items_are, which walks the cursor to the last item.
                BOARD_REQUIRE(as_int(zulist_read_ptr(l)) == s.cursor);
                BOARD_REQUIRE(zulist_check(l) == 0);
                BOARD_REQUIRE(items_are(l, s.after));
            }
            int v = 4;
            // A missing value and a missing comparison are both refused with 1.
            BOARD_REQUIRE(zulist_item_insert_from_sorted(l, nullptr, 4, sorts_before) == 1);
            BOARD_REQUIRE(zulist_item_insert_from_sorted(l, &v, 4, nullptr) == 1);
            return 0;
        }));
}

TEST(ZuList, TakingAndDeletingMoveTheCursorAndEmptyListsStayUsable) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* l = zulist_init(0);
                  for (int v : {1, 2, 3})
                      append_int(l, v);
                  // Appending leaves the cursor on the first item, but the start is set
                  // explicitly, and one step then puts it on 2.
                  zulist_first(l);
                  zulist_next(l);
                  // Taking unlinks the node without freeing it. The caller holds it with its data
                  // intact, which is why it can go back in further down.
                  zuListNode* n = zulist_node_take(l);
                  BOARD_REQUIRE(n != nullptr && as_int(n->data) == 2);
                  // Both links are cleared, so the taken node no longer points into the list.
                  BOARD_REQUIRE(n->next == nullptr && n->prev == nullptr);
                  BOARD_REQUIRE(as_int(zulist_read_ptr(l)) == 3); // the next item
                  zulist_item_delete(l);
                  BOARD_REQUIRE(as_int(zulist_read_ptr(l)) == 1); // no next item: the previous
                  zulist_item_delete(l);
                  // In a list, level follows the number of items and has to return to 0 with it.
                  BOARD_REQUIRE(zulist_size(l) == 0 && l->level == 0);
                  BOARD_REQUIRE(zulist_check(l) == 0);
                  // insertion before the cursor of a list that just became empty
                  int seven = 7;
                  BOARD_REQUIRE(zulist_item_insert_from(l, &seven, sizeof seven) == 0);
                  BOARD_REQUIRE(items_are(l, "7"));
                  BOARD_REQUIRE(zulist_check(l) == 0);
                  // a node the caller took goes back in elsewhere
                  BOARD_REQUIRE(zulist_node_prepend_from(l, n) == 0);
                  // The node put in front still carries its 2 from before it was taken.
                  BOARD_REQUIRE(items_are(l, "27"));
                  BOARD_REQUIRE(zulist_node_append_from(l, nullptr) == 1);
                  zulist_free(l);
                  return 0;
              }));
}

TEST(ZuList, ClearEmptiesTheListAndKeepsItUsable) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* l = zulist_init(0);
                  for (int v : {1, 2, 3})
                      append_int(l, v);
                  // Removes the items but leaves the list itself and its sentinels in place, so
                  // the append below needs no new init.
                  zulist_clear(l);
                  BOARD_REQUIRE(zulist_size(l) == 0 && zulist_check(l) == 0);
                  // The first item after a clear must work as it does in a new list, cursor
                  // included.
                  append_int(l, 4);
                  BOARD_REQUIRE(items_are(l, "4"));
                  zulist_free(l);
                  return 0;
              }));
}

TEST(ZuList, CheckNamesTheFirstInconsistency) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* l = zulist_init(0);
                  append_int(l, 1);
                  append_int(l, 2);
                  // Each entry breaks one field of a list holding 1 and 2, gives the number the
                  // check must return, and puts the old value back. The repair values fit this
                  // list only: level 2 for two items, and the cursor on the first item, where
                  // appending left it.
                  struct {
                      int expected;
                      void (*damage)(zuList*);
                      void (*repair)(zuList*);
                  } cases[] = {
                      {22, [](zuList* x) { x->level = 5; }, [](zuList* x) { x->level = 2; }},
                      {20, [](zuList* x) { x->mode = 3; }, [](zuList* x) { x->mode = 0; }},
                      {17, [](zuList* x) { x->first->prev = x->last; },
                       [](zuList* x) { x->first->prev = nullptr; }},
                      {16, [](zuList* x) { x->current = x->last; },
                       [](zuList* x) { x->current = x->first->next; }},
                      {12, [](zuList* x) { x->last->next = x->first; },
                       [](zuList* x) { x->last->next = nullptr; }},
                  };
                  for (const auto& c : cases) {
                      c.damage(l);
                      // The result is kept and the damage undone before anything is judged, so the
                      // next entry starts from a sound list.
                      int r = zulist_check(l);
                      c.repair(l);
                      BOARD_REQUIRE(r == c.expected);
                      BOARD_REQUIRE(zulist_check(l) == 0);
                  }
                  zuListNode* saved = l->current;
                  l->current = nullptr;
                  // A null cursor has its own number, 21, unlike a cursor that stands on the tail
                  // sentinel, which gives 16.
                  BOARD_REQUIRE(zulist_check(l) == 21);
                  l->current = saved;
                  return 0;
              }));
}

TEST(ZuList, CheckFindsBrokenLinksOfEmptyAndFilledLists) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* empty = zulist_init(0);
                  // The cursor of an empty list rests on the tail sentinel. Moving it to the head
                  // sentinel gives 11.
                  zuListNode* tail = empty->last;
                  empty->current = empty->first;
                  BOARD_REQUIRE(zulist_check(empty) == 11);
                  empty->current = tail;
                  // A loose node now follows the head and carries the cursor, so the cursor is on
                  // neither sentinel of a list without items.
                  empty->first->next = zulist_node_malloc(0);
                  empty->current = empty->first->next;
                  BOARD_REQUIRE(zulist_check(empty) == 10);

                  zuList* l = zulist_init(0);
                  for (int v : {1, 2, 3})
                      append_int(l, v);
                  // first is the head sentinel, so two steps lead to item 2, and saved is item 3.
                  zuListNode* second = l->first->next->next;
                  zuListNode* saved = second->next;
                  l->current = second;
                  // Puts the cursor on item 3, beyond the link that is about to be cut.
                  zulist_last(l);
                  second->next = nullptr; // the walk from the head never reaches the cursor
                  BOARD_REQUIRE(zulist_check(l) == 15);
                  second->next = saved;
                  // With the cursor on item 2 the walk from the head succeeds again, so the fault
                  // lies only between the cursor and the tail.
                  l->current = second;
                  second->next = zulist_node_malloc(4); // nor from the cursor to the tail
                  BOARD_REQUIRE(zulist_check(l) == 13);
                  second->next = saved;
                  zuListNode* last = l->last;
                  l->last = nullptr;
                  BOARD_REQUIRE(zulist_check(l) == 14);
                  l->last = last;
                  // Each link is back in place, which shows that the earlier numbers came from the
                  // damage alone.
                  BOARD_REQUIRE(zulist_check(l) == 0);
                  return 0;
              }));
}

TEST(ZuList, ClearDataZeroesItemsButKeepsThemLinked) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* l = zulist_init(0);
                  for (int v : {1, 2})
                      append_int(l, v);
                  // Only the bytes are zeroed and the level reset. The nodes stay linked, so size
                  // remains 2 while level is 0, and both items then read as 0.
                  zulist_clear_data(l);
                  BOARD_REQUIRE(l->level == 0 && zulist_size(l) == 2);
                  BOARD_REQUIRE(zulist_first(l) == 0 && as_int(zulist_read_ptr(l)) == 0);
                  BOARD_REQUIRE(zulist_next(l) == 0 && as_int(zulist_read_ptr(l)) == 0);
                  return 0;
              }));
}

TEST(ZuQueue, BlockingQueueRefusesWhenFull) {
    EXPECT_EQ(0, run_on_board([] {
                  // The arguments are the mode, the number of slots and the item size. Mode 0
                  // refuses writes when full.
                  zuList* q = zulist_queue_init(0, 2, sizeof(int));
                  BOARD_REQUIRE(q != nullptr && zulist_check(q) == 0);
                  int a = 1, b = 2, c = 3, out = 0;
                  BOARD_REQUIRE(zulist_queue_write(q, &a) == 0);
                  BOARD_REQUIRE(zulist_queue_write(q, &b) == 0);
                  // 1 means refused: the two reads below return 1 and 2, and the third value never
                  // appears.
                  BOARD_REQUIRE(zulist_queue_write(q, &c) == 1);
                  BOARD_REQUIRE(zulist_queue_level(q) == 2);
                  BOARD_REQUIRE(zulist_queue_read(q, &out) == 0 && out == 1);
                  BOARD_REQUIRE(zulist_queue_read(q, &out) == 0 && out == 2);
                  BOARD_REQUIRE(zulist_queue_read(q, &out) == 1);
                  BOARD_REQUIRE(zulist_check(q) == 0);
                  zulist_queue_free(q);
                  return 0;
              }));
}

TEST(ZuQueue, OverwritingQueueDropsItsOldestItem) {
    EXPECT_EQ(0, run_on_board([] {
                  // Mode 128 makes room by dropping the oldest item.
                  zuList* q = zulist_queue_init(128, 2, sizeof(int));
                  int x = 1, y = 2, z = 3;
                  BOARD_REQUIRE(zulist_queue_write(q, &x) == 0);
                  BOARD_REQUIRE(zulist_queue_write(q, &y) == 0);
                  // This write also returns 1, but the item is stored. The value only says that
                  // the queue was full, so a caller has to know the mode to tell a refusal from a
                  // lost old item.
                  BOARD_REQUIRE(zulist_queue_write(q, &z) == 1);
                  BOARD_REQUIRE(zulist_queue_level(q) == 2);
                  // Reading by pointer consumes the item just as a copying read does, so the next
                  // call returns 3.
                  BOARD_REQUIRE(as_int(zulist_queue_read_ptr(q)) == 2);
                  BOARD_REQUIRE(as_int(zulist_queue_read_ptr(q)) == 3);
                  BOARD_REQUIRE(zulist_queue_read_ptr(q) == nullptr);
                  BOARD_REQUIRE(zulist_check(q) == 0);
                  zulist_queue_free(q);
                  return 0;
              }));
}

TEST(ZuQueue, WrapsAroundTheRingManyTimes) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* q = zulist_queue_init(0, 3, sizeof(int));
                  int next_in = 0, next_out = 0;
                  // fill levels 1, 2, 3 in turn, so every node is first and last
                  for (int round = 0; round < 12; ++round) {
                      // The fill level cycles through 1, 2 and 3. Twelve rounds make 24 writes,
                      // eight laps of a ring with three nodes.
                      int n = 1 + round % 3;
                      // The counter goes up inside the condition, only after a successful write.
                      // It is at least 1 by then, so the increment does not make the condition
                      // false.
                      for (int i = 0; i < n; ++i)
                          BOARD_REQUIRE(zulist_queue_write(q, &next_in) == 0 && ++next_in);
                      for (int i = 0; i < n; ++i) {
                          // -1 is never written to the queue, so a read that leaves the variable
                          // untouched is noticed.
                          int out = -1;
                          BOARD_REQUIRE(zulist_queue_read(q, &out) == 0 && out == next_out++);
                      }
                      // Level and links are checked after each round, so a fault shows in the
                      // round that causes it.
                      BOARD_REQUIRE(zulist_queue_level(q) == 0 && zulist_check(q) == 0);
                  }
                  zulist_queue_free(q);
                  return 0;
              }));
}

TEST(ZuQueue, ClearDataEmptiesTheQueueAndTheNextWriteIsReadNext) {
    EXPECT_EQ(0, run_on_board([] {
                  zuList* q = zulist_queue_init(0, 4, sizeof(int));
                  for (int v : {1, 2, 3})
                      zulist_queue_write(q, &v);
                  int out;
                  // One read moves the read position off the first node, so the clear meets a
                  // queue whose ends lie inside the ring.
                  zulist_queue_read(q, &out);
                  // For a queue this discards the two items still held, whereas a plain list keeps
                  // its nodes linked.
                  zulist_clear_data(q);
                  BOARD_REQUIRE(zulist_queue_level(q) == 0);
                  BOARD_REQUIRE(zulist_queue_read(q, &out) == 1);
                  int nine = 9;
                  BOARD_REQUIRE(zulist_queue_write(q, &nine) == 0);
                  // 9 comes out at once, so the read and write positions agree again after the
                  // clear.
                  BOARD_REQUIRE(zulist_queue_read(q, &out) == 0 && out == 9);
                  BOARD_REQUIRE(zulist_check(q) == 0);
                  zulist_clear_data(nullptr);
                  return 0;
              }));
}

TEST(ZuQueue, NullQueueAnswers) {
    EXPECT_EQ(0, run_on_board([] {
                  int v = 1;
                  // A null queue answers a write with 0, the same value as a stored item, while a
                  // read answers 1.
                  BOARD_REQUIRE(zulist_queue_write(nullptr, &v) == 0);
                  BOARD_REQUIRE(zulist_queue_read(nullptr, &v) == 1);
                  BOARD_REQUIRE(zulist_queue_read_ptr(nullptr) == nullptr);
                  BOARD_REQUIRE(zulist_queue_level(nullptr) == 0);
                  zulist_queue_free(nullptr);
                  zuList* l = zulist_init(0); // a list is no queue
                  // The write is refused with 1, and the list must still be consistent afterwards.
                  BOARD_REQUIRE(zulist_queue_write(l, &v) == 1 && zulist_check(l) == 0);
                  // more than the heap holds: nothing of the attempt stays allocated
                  BOARD_REQUIRE(zulist_queue_init(0, 200, 0x100000) == nullptr);
                  // The attempt above asked for 200 blocks of 1 MiB and failed partway. These 60
                  // blocks can only be had if it gave back what it had already taken.
                  zuList* big = zulist_queue_init(0, 60, 0x100000);
                  BOARD_REQUIRE(big != nullptr);
                  zulist_queue_free(big);
                  zuList* q = zulist_queue_init(0, 2, 4);
                  BOARD_REQUIRE(zulist_node_take(q) == nullptr); // the ring keeps its nodes
                  return 0;
              }));
}

// The handler takes no arguments, so the queue and the count are globals.
zuList* g_queue = nullptr;
int g_received = 0;
void can_receive_interrupt() {
    ++g_received;
    // Numbers from 101 on, so the handler's items cannot be confused with the 1 and 2 the test
    // writes.
    int item = 100 + g_received;
    zulist_queue_write(g_queue, &item);
}

TEST(ZuQueue, ReceiveInterruptDuringAReadLandsBehindTheReadItem) {
    EXPECT_EQ(0, run_on_board([] {
                  // Mode 0 with two slots: a handler that ran before the read had freed a slot
                  // would be refused and its item lost.
                  g_queue = zulist_queue_init(0, 2, sizeof(int));
                  structtest::install_line_handler(5, can_receive_interrupt);
                  int a = 1, b = 2, out = 0;
                  zulist_queue_write(g_queue, &a);
                  zulist_queue_write(g_queue, &b); // full
                  // Raised while the queue is full. The handler runs within the read below, after
                  // the item has been removed.
                  structtest::raise_line(5);
                  BOARD_REQUIRE(zulist_queue_read(g_queue, &out) == 0 && out == 1);
                  BOARD_REQUIRE(g_received == 1); // its write found the slot just freed
                  // One item of the test's own and the handler's 101 fill both slots again.
                  BOARD_REQUIRE(zulist_queue_level(g_queue) == 2);
                  structtest::raise_line(5);
                  // The pointer variant has to keep the same order: item 2 is still intact when it
                  // is looked at, although the handler has already written 102.
                  BOARD_REQUIRE(as_int(zulist_queue_read_ptr(g_queue)) == 2);
                  BOARD_REQUIRE(g_received == 2);
                  // The handler's items come out behind the test's own and in the order of the
                  // interrupts, 101 and then 102.
                  BOARD_REQUIRE(zulist_queue_read(g_queue, &out) == 0 && out == 101);
                  BOARD_REQUIRE(zulist_queue_read(g_queue, &out) == 0 && out == 102);
                  BOARD_REQUIRE(zulist_check(g_queue) == 0);
                  return 0;
              }));
}

} // namespace

// Replies of the HIL board's CAN slave: the slave answers the messages of a
// master-slave channel (their queue) with variable-length replies tagged
// with the message's command-table index. A collection sorts them into the
// reply queues of the message records; the slave's buffer warning
// (sub-interrupt 15) has the queue it names collected before its ring fills.
#pragma once

#include <cstdint>

// Collects the replies of one queue of a board into the messages' reply
// queues: 0. A reply of an entry without a message record is dropped (a
// memory entry's reply on a message queue too: give it a queue of its own).
int zudorvel_can_msg_update_all(std::uint32_t slot, std::uint32_t queue);
// Collects the replies of queues 0 to 5 of the board at base: 0.
int zudorvel_can_msg_copy_all_to_mem(std::uint32_t base);

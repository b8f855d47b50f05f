// Helpers the CAN driver's files share.
#pragma once

#include <cstdint>

#include "tessal_board.h"
#include "zubremic_can.h"
#include "zubremic_int.h"

namespace zubremic_can_detail {

void* masked_malloc(std::uint32_t size);
void masked_free(void* p);
// Words for a data length: 0 beyond the table (never past it).
inline std::uint32_t data_words(std::uint32_t length) {
    return length < 12 ? zubremic_can_len_arr[length] : 0;
}
inline bool queue_ok(std::uint32_t q) {
    return q < ZUBREMIC_CAN_CHANNELS && zubremic_can_task_list != nullptr;
}
// The record at a command-table index of a queue, null beyond the map.
zubremic_canMsg* mapped(std::uint32_t q, std::uint32_t index);
// Decodes a report (or ring entry) into the record.
void decode(zubremic_canMsg* m, const std::uint32_t* w, bool data);
// Copies the error into a record's clients.
void spread_error(zubremic_canMsg* m, std::uint32_t error);

} // namespace zubremic_can_detail

/*
 * Converts between the unit's values and the module's words: seconds to and from tick counts,
 * inform flags to record sizes, and the firmware word to its fields. Both time conversions use
 * can_vexa_timerticks, so they give usable results only after start-up has set it.
 */
#include "can_vexa_if.h"

#include "ppcmath.h"

double can_vexa_timerticks = 0.0;
const std::uint32_t can_len_arr[9] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
zumcom_channels can_vexa_task_list[16] = {};
ser_vexa_fifo_header_t** ser_vexa_fifo_list[16] = {};

void can_vexa_time_to_count(double seconds, std::uint16_t out[2]) {
    float quotient = static_cast<float>(seconds) / static_cast<float>(can_vexa_timerticks);
    auto count = static_cast<std::uint32_t>(bsim::ppc_double_to_i32(static_cast<double>(quotient)));
    out[0] = static_cast<std::uint16_t>(count & 0xFFFFu);
    out[1] = static_cast<std::uint16_t>(count >> 16);
}

double can_vexa_stamp_seconds(std::uint32_t lower32, std::uint32_t upper_part) {
    return (static_cast<double>(upper_part) * 2147483648.0 + static_cast<double>(lower32)) *
           can_vexa_timerticks;
}

// Inform flags 0x07 (data, identifier, time) give 5 + 3 + 3 = 11 words.
std::uint32_t can_vexa_record_words(std::uint32_t inform) {
    std::uint32_t words = 0;
    if (inform & CAN_VEXA_INFORM_DATA)
        words += 5;
    if (inform & CAN_VEXA_INFORM_ID)
        words += 3;
    if (inform & CAN_VEXA_INFORM_TIME)
        words += 3;
    if (inform & CAN_VEXA_INFORM_DELAY)
        words += 2;
    return words;
}

// The word 0x091A decodes to major 1, minor 2, sub 3, kind 'b', with makers_own false.
can_vexa_fw_version can_vexa_fw_version_decode(std::uint16_t w) {
    can_vexa_fw_version v{};
    v.major = (w >> 11) & 0x1Fu;
    v.minor = (w >> 7) & 0xFu;
    v.sub = (w >> 3) & 0xFu;
    std::uint32_t kind = w & 6u;
    v.kind = kind == 2 ? 'b' : kind == 4 ? 'a' : 0;
    v.makers_own = (w & 1u) != 0;
    return v;
}

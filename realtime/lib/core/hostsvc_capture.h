// Host-service operations that manage the capture buffer and write samples:
// linear, ring and stream buffer preparation, capture with and without time
// stamp, downsampling, and the copy of a global word into the descriptor.
#pragma once

#include <cstdint>

#include "hostsvc.h"

void hsvc_lin_buffer_prepare(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_ring_buffer_prepare(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_stream_buffer_prepare(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_data_capture(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_data_capture_ts(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_downsampling(hsvc_word** ip, ts_timestamp_type* ts);
void hsvc_set_global_from_pointer(hsvc_word** ip, ts_timestamp_type* ts);

// Bytes one sample of a capture operation takes (rounded up to 8), from its
// eight class counts; with_ts adds the 8-byte time stamp. Computed without
// 32-bit wrap, for checks of tables the host wrote.
std::uint64_t hsvc_capture_sample_size(const hsvc_word* counts, bool with_ts);
// Operand words the items of a capture operation take, after its 10 words.
std::uint64_t hsvc_capture_item_words(const hsvc_word* counts);

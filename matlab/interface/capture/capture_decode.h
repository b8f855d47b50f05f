// Sample records of a capture buffer turned into doubles, one row per traced
// element (its position), one column per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CaptureInstance;

// Number of traced elements of the instance (rows of fetched data).
int capture_entry_count(const CaptureInstance* c);

// Host-service boards: records of record_size bytes as host-order words.
// out receives entries x n doubles, column-major; stamps (when the instance
// takes time stamps) the macro and micro ticks of every record.
void hs_decode_records(const CaptureInstance* c, const std::uint32_t* words, std::size_t n,
                       std::vector<double>& out, std::vector<std::uint32_t>* stamps);
// The same straight into a matrix: record s fills rows row0 .. row0 +
// entries - 1 of column s (at out + s * stride; rows no entry names get 0),
// and, when stamps is given and the instance takes time stamps, stamps[2s]
// and stamps[2s + 1].
void hs_decode_into(const CaptureInstance* c, const std::uint32_t* words, std::size_t n,
                    double* out, std::size_t stride, std::size_t row0, std::uint32_t* stamps);

// Older boards: records of one word per entry, direct entries then pointer
// entries, already in order.
void older_decode_records(const CaptureInstance* c, const std::uint32_t* words, std::size_t n,
                          std::vector<double>& out);

// Streaming fetched samples into a capture file: double matrices of MAT-file
// level 5 appended as raw data elements ("rt_data", then "rt_data_1", ...),
// each rewritten in place as it grows so the file stays readable after every
// fetch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct StreamState {
    int chunk = 0;                 // number of the matrix being written (0 = "rt_data")
    std::uint64_t chunk_bytes = 0; // data bytes in it
    long header_pos = -1;          // file offset of its 48-byte header
    long tag_pos = -1;             // file offset of its data tag
    std::uint32_t name_padded = 0;
};

constexpr std::uint64_t stream_chunk_limit = 0x200000;

// The stream header template of an instance: miMATRIX element of a double
// matrix with the given rows, named "rt_data".
void stream_header_init(std::int32_t header[14], std::int32_t rows);

// The name of matrix number k: "rt_data", "rt_data_1", ...
std::string stream_chunk_name(const std::string& base, int k);

// Appends columns x rows doubles (column-major) to the file. first resets the
// state. The matrices are named after base ("rt_data", or a processor's
// "cpu1_rt_data" in service-group captures). Returns 0, 203 (cannot open) or
// 206 (write failed).
int stream_append(const std::string& file, StreamState& st, std::int32_t header[14],
                  std::int32_t rows, const double* data, std::size_t columns, bool first,
                  const std::string& base = "rt_data");

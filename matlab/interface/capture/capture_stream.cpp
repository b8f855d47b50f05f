/*
 * Appends columns of doubles to a capture file as a chain of growing MAT-file matrices. New data
 * goes behind the current matrix's last byte, then its header and data tag are rewritten with the
 * new sizes; once the next column would pass the chunk limit, a further matrix is started at the
 * end of the file. StreamState carries positions and byte counts between calls, so a stream must
 * keep its state, and nothing else may be appended to the file meanwhile.
 */
#include "capture_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f)
            std::fclose(f);
    }
};

// Words 0 to 11 go to the matrix header and words 12 and 13 to the data tag; the name bytes
// between them stay untouched.
bool write_header(std::FILE* f, const StreamState& st, const std::int32_t header[14],
                  const std::string& name) {
    if (std::fseek(f, st.header_pos, SEEK_SET) != 0)
        return false;
    std::uint32_t words[12];
    for (int k = 0; k < 12; ++k)
        words[k] = static_cast<std::uint32_t>(header[k]);
    // Each matrix carries its own name's length; a fixed seven would make
    // every numbered chunk unreadable.
    words[11] = static_cast<std::uint32_t>(name.size());
    if (std::fwrite(words, 4, 12, f) != 12)
        return false;
    if (std::fseek(f, st.tag_pos, SEEK_SET) != 0)
        return false;
    const std::uint32_t tag[2] = {static_cast<std::uint32_t>(header[12]),
                                  static_cast<std::uint32_t>(header[13])};
    return std::fwrite(tag, 4, 2, f) == 2;
}

bool start_chunk(std::FILE* f, StreamState& st, const std::string& name) {
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    st.header_pos = std::ftell(f);
    // Rounds the name up to a multiple of 8: 7 characters take 8 bytes, 9 take 16.
    st.name_padded = static_cast<std::uint32_t>((name.size() + 7) & ~std::size_t{7});
    std::vector<char> head(48 + st.name_padded, 0);
    std::memcpy(head.data() + 48, name.data(), name.size());
    if (std::fwrite(head.data(), 1, head.size(), f) != head.size())
        return false;
    st.tag_pos = std::ftell(f);
    const std::uint32_t tag[2] = {9, 0};
    if (std::fwrite(tag, 4, 2, f) != 2)
        return false;
    st.chunk_bytes = 0;
    return true;
}

} // namespace

void stream_header_init(std::int32_t h[14], std::int32_t rows) {
    const std::int32_t t[14] = {14, 0, 6, 8, 6, 0, 5, 8, rows, 0, 1, 7, 9, 0};
    std::memcpy(h, t, sizeof t);
}

std::string stream_chunk_name(const std::string& base, int k) {
    if (k == 0)
        return base;
    char text[64];
    std::snprintf(text, sizeof text, "%s_%d", base.c_str(), k);
    return text;
}

int stream_append(const std::string& file, StreamState& st, std::int32_t header[14],
                  std::int32_t rows, const double* data, std::size_t columns, bool first,
                  const std::string& base) {
    File out;
    out.f = std::fopen(file.c_str(), "r+b");
    if (!out.f)
        return 203;
    // Also keeps column_bytes from being zero, which is a divisor below.
    if (rows <= 0)
        return 0;
    const std::uint64_t column_bytes = 8ull * static_cast<std::uint64_t>(rows);
    if (first) {
        st = StreamState{};
        if (!start_chunk(out.f, st, stream_chunk_name(base, 0)))
            return 206;
    }
    std::size_t done = 0;
    while (done < columns) {
        // The second condition stops an oversized column from opening one empty chunk after
        // another; it is written alone in its chunk instead.
        if (st.chunk_bytes + column_bytes > stream_chunk_limit && st.chunk_bytes > 0) {
            ++st.chunk;
            if (!start_chunk(out.f, st, stream_chunk_name(base, st.chunk)))
                return 206;
        }
        // With 3 rows a column is 24 bytes, so an empty chunk takes 2097152 / 24 = 87381 columns.
        std::size_t fit =
            static_cast<std::size_t>((stream_chunk_limit - st.chunk_bytes) / column_bytes);
        if (fit == 0)
            fit = 1;
        const std::size_t n = std::min(fit, columns - done);
        const std::uint64_t data_end = static_cast<std::uint64_t>(st.tag_pos) + 8 + st.chunk_bytes;
        if (std::fseek(out.f, static_cast<long>(data_end), SEEK_SET) != 0)
            return 206;
        if (std::fwrite(data + done * static_cast<std::size_t>(rows), 8,
                        n * static_cast<std::size_t>(rows),
                        out.f) != n * static_cast<std::size_t>(rows))
            return 206;
        st.chunk_bytes += n * column_bytes;
        done += n;
        // The element size leaves out its own first 8 bytes, hence 40 and not 48. An 8-byte name
        // with 24 data bytes gives 40 + 8 + 8 + 24 = 80.
        header[1] = static_cast<std::int32_t>(40 + st.name_padded + 8 + st.chunk_bytes);
        header[8] = rows;
        header[9] = static_cast<std::int32_t>(st.chunk_bytes / column_bytes);
        header[13] = static_cast<std::int32_t>(st.chunk_bytes);
        // Sizes are updated after the data, so a failed data write leaves a header that still
        // describes the earlier content.
        if (!write_header(out.f, st, header, stream_chunk_name(base, st.chunk)))
            return 206;
    }
    // Buffered write errors surface here; the closing destructor discards its result.
    if (std::fflush(out.f) != 0)
        return 206;
    return 0;
}

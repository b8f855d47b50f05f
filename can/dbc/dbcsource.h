// Byte sources the DBC scanner and the line counter read from, in blocks.
//
// Reading a whole block at a time (rather than one character per call, as
// the scanner's original character hook did) keeps file access off the
// per-token path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace netlex {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `size` bytes; returns the count, 0 at the end of the input
    // and -1 when the input cannot be read.
    virtual std::ptrdiff_t Read(char* destination, std::size_t size) = 0;
};

// A file read through its descriptor. Opening fails for paths that cannot
// be read as a file (missing, no permission, a directory).
class FileSource final : public ByteSource {
public:
    explicit FileSource(const char* path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // Size of a regular file, -1 for anything else (a pipe, a device).
    std::int64_t Size() const;
    std::ptrdiff_t Read(char* destination, std::size_t size) override;

private:
    int fd_ = -1;
};

// Bytes already in memory (tests and the fuzzer).
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view data) : data_(data) {}
    std::ptrdiff_t Read(char* destination, std::size_t size) override;

private:
    std::string_view data_;
};

// Line count as DBCNumRows reports it: 1 plus one per line feed, where a
// carriage return directly before a line feed belongs to that line end and a
// stray carriage return directly after a line feed takes one away (the line
// feed stays the previous character). Never less than 0.
class RowCounter {
public:
    void Feed(std::string_view block);
    std::int32_t Result();

private:
    void LoneCarriageReturn();

    std::int64_t rows_ = 1;
    bool previous_is_lf_ = false;
    bool pending_cr_ = false; // a carriage return at a block end, next byte unknown
};

// The line count of a whole source; -1 when it cannot be read.
std::int32_t CountRows(ByteSource& source);
std::int32_t CountRows(std::string_view text);

} // namespace netlex

// The board's version-control table read into host memory: a header and a
// tree of module entries with id, version, name and optional extra data, as
// the real-time application registered its modules.
#pragma once

#include <cstdint>
#include <string>

class CBoardLink;

// Result codes of CVcmTable::Read and CVcmTable::ReadHeader.
enum : std::int32_t {
    VCM_OK = 0,
    VCM_NOT_ATTACHED = 301,
    VCM_BOARD_UNKNOWN = 302,
    VCM_CHECK_WORD = 303,
    VCM_INVALID = 304,
    VCM_NO_TABLE = 305,
    VCM_NOT_RUNNING = 306,
    VCM_TOO_MANY = 307,
    VCM_LINK_BASE = 10000,
};

constexpr std::uint32_t vcm_valid_word = 0xA56BDCE7u;
// Limits of a table read from a board: what a sane application registers,
// checked before anything is allocated or followed.
constexpr std::uint32_t vcm_max_modules = 4096;
constexpr std::uint32_t vcm_max_name_length = 256;

class CVcmTable {
public:
    CVcmTable() = default;
    CVcmTable(const CVcmTable&) = delete;
    CVcmTable& operator=(const CVcmTable&) = delete;
    virtual ~CVcmTable();

    void Attach(CBoardLink* link, std::int32_t host_app_handle);
    void SetBoard(const std::string& name);
    void Reset();
    virtual std::int32_t Read(int skip_application_check);
    const std::uint32_t* GetEntry(int i) const;
    const std::uint32_t* GetExtraData(int i) const;
    std::string GetVersionText(int i) const;
    int FindModule(std::uint32_t id) const;
    std::int64_t GetBoardAddress(std::uint32_t offset) const;
    // The name of entry i, up to its first NUL.
    std::string GetName(int i) const;

    int EntryCount() const { return entry_count_; }
    const std::uint32_t* Header() const { return header_; }
    std::int32_t BoardIndex() const { return board_index_; }
    std::uint16_t BoardType() const { return board_type_; }

protected:
    virtual std::int32_t AllocEntries();
    virtual void FreeEntries();
    virtual std::int32_t ReadEntry(int& i, std::uint32_t offset, int depth);
    virtual std::int32_t ReadHeader(int skip_application_check);

private:
    std::uint32_t address_unit_ = 1;
    int entry_count_ = 0;
    std::uint32_t table_base_ = 0;
    std::uint32_t chars_per_word_ = 1;
    int swap_ = 0;
    CBoardLink* link_ = nullptr;
    std::int32_t host_app_ = 0;
    std::string board_name_;
    std::uint16_t board_type_ = 0;
    std::int32_t board_index_ = -1;
    std::uint32_t header_[6] = {};
    std::uint32_t* entries_ = nullptr; // entry count x 16 words
    unsigned char* names_ = nullptr;   // entry count x name slot bytes
    std::uint32_t** extra_ = nullptr;  // entry count pointers
    std::size_t name_slot_ = 0;
};

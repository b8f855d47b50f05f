// APL systems: the processors of a command-library system (Jorvan and
// Kestrin boards) with their TRC trees, and the variable transfers to a
// processor through the processor that serves it: an event channel in the
// serving board's memory, or the command library's result slots.
#pragma once

#include "apl_file.h"
#include "mfc/mfcmap.h"
#include "trc/trc_tree.h"

#include <cstdint>
#include <string>
#include <vector>

// Codes of the APL transfers.
enum : std::int32_t {
    APLX_NO_PROCESSORS = 101,
    APLX_LINK = 102,
    APLX_WORD_ZERO = 103,
    APLX_NO_ROUTE = 104,
    APLX_LOCKED = 105,
    APLX_NOT_REACHABLE = 106,
    APLX_CHANNEL_USELESS = 107,
    APLX_CHANNEL_TIMEOUT = 108,
    APLX_TYPE = 112,
};

class CMpAplProcessor {
public:
    CMpAplProcessor() = default;
    CMpAplProcessor(const CMpAplProcessor&) = delete;
    CMpAplProcessor& operator=(const CMpAplProcessor&) = delete;
    ~CMpAplProcessor();

    std::int32_t Init(std::int32_t handle, std::int32_t index);
    std::int32_t ParseTrc();
    std::int32_t LoadServiceTables();

    // n elements of type into buffer (bytes in the board's order: big-endian);
    // delivered gets the type actually read.
    std::int32_t ReadVariable(std::int32_t type, std::vector<std::uint8_t>& buffer, std::uint32_t n,
                              std::uint32_t address, std::uint32_t offset, std::int32_t target,
                              std::int32_t* delivered);
    std::int32_t WriteVariable(std::int32_t type, const std::vector<std::uint8_t>& buffer,
                               std::uint32_t n, std::uint32_t address, std::uint32_t offset,
                               std::int32_t target);
    std::int32_t ChannelRead(bool pointer, std::uint32_t channel, std::uint8_t* buffer,
                             std::uint32_t bytes, std::uint32_t address, std::uint32_t offset);
    std::int32_t ChannelWrite(bool pointer, std::uint32_t channel, const std::uint8_t* buffer,
                              std::uint32_t bytes, std::uint32_t address, std::uint32_t offset);
    std::int32_t ChannelWait(std::int32_t expected, std::uint32_t channel, std::uint32_t* header);
    std::int32_t CommandRead(std::int32_t kind, std::int32_t type, std::uint8_t* out,
                             std::uint32_t n, std::uint32_t address, std::uint32_t offset,
                             std::int32_t target);
    std::int32_t CommandWrite(std::int32_t kind, std::int32_t type, const std::uint8_t* in,
                              std::uint32_t n, std::uint32_t address, std::uint32_t offset,
                              std::int32_t target);

    int server_level = 201;
    std::uint32_t stp_word = 0;
    std::uint32_t strp_word = 0;
    std::int32_t entry_count = 0;
    std::int32_t route_count = 0;
    std::vector<std::int32_t> route;
    int tables_loaded = 0;
    std::int32_t handle = -1;
    std::int32_t processor_count = 0;
    std::string name;
    std::string board_name;
    std::int32_t index = 0;
    std::int32_t serving = 0;
    int board_type = 0;
    std::int32_t board_index = -1;
    std::string trc_file;
    char* application_name = nullptr;
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    VAR_AddrTable* table = nullptr; // borrowed from the command library
    std::vector<MpServiceEntry> entries;

private:
    void FreeParsed();
};

using MpAplProcessorMap = CMap<int, int, CMpAplProcessor*, CMpAplProcessor*>;

class CMpAplSystem {
public:
    CMpAplSystem() = default;
    CMpAplSystem(const CMpAplSystem&) = delete;
    CMpAplSystem& operator=(const CMpAplSystem&) = delete;
    ~CMpAplSystem();

    std::int32_t Attach(std::int32_t handle);
    std::int32_t LoadTrcFiles();
    std::int32_t FindProcessor(const std::string& name, std::int32_t* index) const;
    std::int32_t GetServerLevel(std::int32_t index, int* level) const;
    std::int32_t GetTrcTree(const std::string& name, TrcGroupNode** tree, std::string* trc);
    std::int32_t GetTrcServices(const std::string& name, TrcServiceList** services,
                                std::string* trc);
    std::int32_t GetBoardType(const std::string& name, int* type) const;
    CMpAplProcessor* Processor(std::int32_t index) const;
    // n values of the variable converted to doubles, and back.
    std::int32_t ReadVariable(std::int32_t type, double* out, std::uint32_t n,
                              std::uint32_t address, std::uint32_t offset, const std::string& name);
    std::int32_t WriteVariable(std::int32_t type, const double* values, std::uint32_t n,
                               std::uint32_t address, std::uint32_t offset,
                               const std::string& name);

    const std::string& GetErrorFile() const { return error_file_; }
    std::int32_t GetHandle() const { return handle_; }
    std::int32_t GetProcessorCount() const { return count_; }

    // Every processor in walk order.
    template <class F> void ForEach(F f) const {
        POSITION pos = map_.GetStartPosition();
        while (pos) {
            int key = 0;
            CMpAplProcessor* p = nullptr;
            map_.GetNextAssoc(pos, key, p);
            f(*p);
        }
    }

private:
    void Clear();
    MpAplProcessorMap map_;
    std::int32_t handle_ = -1;
    std::int32_t count_ = 0;
    std::string error_file_;
};

// Element size in bytes of a data type as the APL transfers move it.
std::uint32_t apl_type_size(std::int32_t type);
// Board bytes (big-endian) of n elements to doubles and back; false when the
// type has no conversion.
bool apl_bytes_to_doubles(std::int32_t type, const std::uint8_t* bytes, std::uint32_t n,
                          double* out);
bool apl_doubles_to_bytes(std::int32_t type, const double* values, std::uint32_t n,
                          std::uint8_t* bytes);

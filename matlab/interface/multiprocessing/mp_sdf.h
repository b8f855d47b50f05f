// SDF systems: the system description file of a multiprocessor system read
// into a CMpSystem, one MpProcessorInfo per processor, keyed by the lower-case
// processor name in the class library's hash map (its walk order is the
// order in which processors are visited and failures reported).
#pragma once

#include "link/vcm_table.h"
#include "mfc/mfcmap.h"
#include "mfc/mfcstring.h"
#include "trc/trc_tree.h"

#include <cstdint>
#include <string>

struct VAR_AddrTable;

// Codes of CMpSystem::ReadSdf.
enum : std::int32_t {
    // The numbers skip 8 and 12, so a code cannot serve as an index into a gapless list of
    // messages.
    SDF_OK = 0,
    SDF_NO_SYSTEM = 1,
    SDF_NO_SYSTEM_TYPE = 2,
    SDF_TOO_FEW_RTP = 3,
    SDF_NO_PROCESSOR_SECTION = 4,
    SDF_NO_TYPE = 5,
    SDF_NO_SERVICE_ID = 6,
    SDF_NO_FILE = 7,
    SDF_NO_BOARD_INI = 9,
    SDF_CANNOT_OPEN = 10,
    SDF_NOT_IN_BOARD_INI = 11,
    SDF_UNKNOWN_SYSTEM_TYPE = 13,
    SDF_SINGLE_PROCESSOR = 14,
    SDF_UNKNOWN_BOARD = 15,
};

// System types.
enum : std::int32_t {
    MP_SYSTEM_SINGLE = 100,
    MP_SYSTEM_SDF = 103,
    MP_SYSTEM_APL = 104,
    MP_SYSTEM_NONE = 105,
};

// Further codes of the system functions.
enum : std::int32_t {
    // MP_NO_OBJECT has the same number as SDF_NOT_IN_BOARD_INI, so a bare 11 can be told apart
    // only by knowing which function returned it.
    MP_NO_OBJECT = 11,
    MP_NOT_OPEN = 109,
    MP_UNKNOWN_PROCESSOR = 110,
    MP_NOT_RUNNING = 113,
    MP_NO_PROCESSOR_OBJECT = 115,
    MP_NO_ADDR_TABLE = 117,
    MP_EMPTY = 118,
    MP_NOT_PARSED = 119,
    MP_MAP_FAILED = 1001,
};

// A memberwise copy would leave two objects sharing the raw pointers, so copying is deleted and
// the map stores pointers to these objects.
struct MpProcessorInfo {
    std::string name; // lower case
    std::string board_name;
    std::string application_file; // absolute
    std::string trc_file;
    int model = 0; // board type code of the Type value
    std::int32_t service_id = 0;
    char* application_name = nullptr;
    TrcGroupNode* tree = nullptr;
    TrcServiceList* services = nullptr;
    VAR_AddrTable* table = nullptr;
    CVcmTable vcm;
    // Zero takes the processor out of mp_system_check_running, which then does not ask its board
    // at all.
    int enabled = 1;

    MpProcessorInfo() = default;
    MpProcessorInfo(const MpProcessorInfo&) = delete;
    MpProcessorInfo& operator=(const MpProcessorInfo&) = delete;
    ~MpProcessorInfo();
    void FreeParsed();
};

using MpProcessorMap = CMap<CStringA, const char*, MpProcessorInfo*, MpProcessorInfo*>;

class CMpSystem {
public:
    CMpSystem() = default;
    CMpSystem(const CMpSystem&) = delete;
    CMpSystem& operator=(const CMpSystem&) = delete;
    ~CMpSystem();

    std::int32_t ReadSdf(const std::string& path);
    void Clear();
    std::int32_t LoadTrcFiles();
    std::int32_t LoadMapFiles();

    // MP_SYSTEM_NONE until a type is set; mp_system_get_type copies this value into the current
    // system type.
    std::int32_t GetType() const { return type_; }
    std::int32_t GetProcessorCount() const { return processor_count_; }
    const std::string& GetSystemTypeText() const { return system_type_text_; }
    const std::string& GetErrorFile() const { return error_file_; }
    const std::string& GetDirectory() const { return directory_; }

    // Rewind restarts the walk that the Next methods continue. The position lives in the object,
    // so two callers stepping through it in turn would take processors from each other.
    std::int32_t Rewind();
    std::int32_t NextProcessorInfo(MpProcessorInfo** info);
    std::int32_t NextProcessor(std::int32_t* service_id, std::string* name,
                               std::string* application, std::string* board, int* model,
                               int* enabled);
    std::int32_t FindProcessor(const std::string& name, MpProcessorInfo** info) const;
    std::int32_t GetAddrTable(const std::string& name, VAR_AddrTable** table) const;
    std::int32_t GetTrcTree(const std::string& name, TrcGroupNode** tree, std::string* trc);
    std::int32_t GetTrcServices(const std::string& name, TrcServiceList** services,
                                std::string* trc);
    std::int32_t IsEnabled(const std::string& name, int* enabled) const;

    // Every processor in walk order.
    template <class F> void ForEach(F f) const {
        // The position is local, so this walk leaves walk_ alone. GetNextAssoc moves pos on and
        // makes it null after the last pair. f cannot end the walk early: a caller that wants the
        // first failure keeps a flag, as mp_system_check_running does. f must not add or remove
        // processors, since that could invalidate pos.
        POSITION pos = map_.GetStartPosition();
        while (pos) {
            CStringA key;
            MpProcessorInfo* info = nullptr;
            map_.GetNextAssoc(pos, key, info);
            f(*info);
        }
    }

    void SetDirectory(const std::string& sdf_path);
    std::string MakePath(const std::string& file) const;

private:
    MpProcessorMap map_;
    std::string system_type_text_;
    std::string directory_;
    std::int32_t type_ = MP_SYSTEM_NONE;
    std::int32_t processor_count_ = 0;
    std::string error_file_;
    // Refers into map_, so it loses its meaning once the processor it stands on is removed.
    POSITION walk_ = nullptr;
};

std::string mp_lower(const std::string& s);

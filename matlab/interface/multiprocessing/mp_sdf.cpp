/*
 * Reads a system description into a map of processors keyed by lower-case name, then attaches the
 * parsed TRC data and the address table to the entries. ReadSdf comes first: it fills the map and
 * settles the system type. LoadTrcFiles then derives the .trc and .map names from the application
 * paths stored there. The lookups and the Rewind/NextProcessorInfo walk hand out pointers that the
 * map keeps owning, so another ReadSdf invalidates them, and another LoadTrcFiles replaces the
 * trees, services and tables.
 */
#include "mp_sdf.h"

#include "Zucoml32.h"
#include "commands/arg_helpers.h"
#include "commands/ini_file.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace {

// The board type code of a Type value: Alvor 10, Jorvan 2, Kestrin 3.
int model_of(const std::string& type) {
    if (::strcasecmp(type.c_str(), "zualvor") == 0)
        return 10;
    if (::strcasecmp(type.c_str(), "zujorvan") == 0)
        return 2;
    if (::strcasecmp(type.c_str(), "zukestrin") == 0)
        return 3;
    // 0 stands for a type that is none of the three.
    return 0;
}

// A second character ':' is enough, so "C:app.x" counts as absolute even without a slash after the
// colon. An empty name is relative.
bool is_absolute(const std::string& name) {
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
           (name.size() > 1 && name[1] == ':');
}

} // namespace

// Builds the form used for map keys. The cast to unsigned char matters because tolower is
// undefined for negative char values other than EOF.
std::string mp_lower(const std::string& s) {
    std::string lower = s;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

MpProcessorInfo::~MpProcessorInfo() {
    FreeParsed();
}

// Releases what the TRC and map loading attached. Each pointer is nulled after its release, so the
// function can run again, first before a new parse and later from the destructor.
void MpProcessorInfo::FreeParsed() {
    std::free(application_name);
    application_name = nullptr;
    if (tree)
        trc_free_tree(tree, 1);
    tree = nullptr;
    if (services)
        trc_free_services(services);
    services = nullptr;
    if (table)
        VAR_dispose_addr_table(table);
    table = nullptr;
}

CMpSystem::~CMpSystem() {
    Clear();
}

// The map holds plain pointers, so the entries are deleted one by one before RemoveAll drops them.
// walk_ is reset too, as it would otherwise point into the emptied map.
void CMpSystem::Clear() {
    POSITION pos = map_.GetStartPosition();
    while (pos) {
        CStringA key;
        MpProcessorInfo* info = nullptr;
        map_.GetNextAssoc(pos, key, info);
        delete info;
    }
    map_.RemoveAll();
    system_type_text_.clear();
    type_ = MP_SYSTEM_NONE;
    processor_count_ = 0;
    error_file_.clear();
    walk_ = nullptr;
}

void CMpSystem::SetDirectory(const std::string& sdf_path) {
    // Relative SDF names count from the current directory, so the directory
    // is that of the file's full path ("/" and "X:" both start absolute ones).
    std::string full;
    if (!make_full_path(sdf_path, full))
        full = sdf_path;
    const std::size_t slash = full.find_last_of("/\\");
    // The trailing slash is kept because MakePath simply appends: "/a/b/x.sdf" gives "/a/b/", and
    // "app.x" then becomes "/a/b/app.x".
    directory_ = slash == std::string::npos ? get_current_dir() : full.substr(0, slash + 1);
}

std::string CMpSystem::MakePath(const std::string& file) const {
    if (is_absolute(file))
        return file;
    return directory_ + file;
}

std::int32_t CMpSystem::ReadSdf(const std::string& path) {
    Clear();
    type_ = MP_SYSTEM_NONE;
    SetDirectory(path);
    CIniFile sdf;
    // A system description is read, never made: a mistyped name must not
    // leave an empty file behind.
    if (sdf.Open(path, IniMissing::Refuse) != 0)
        return SDF_CANNOT_OPEN;
    CBoardIniFile boards;
    if (boards.Open() != 0)
        return SDF_NO_BOARD_INI;
    // Exits from here on go through done, so that both files are closed whatever the result.
    auto done = [&](std::int32_t code) {
        sdf.Close(0);
        boards.Close();
        return code;
    };
    const IniSection* system = nullptr;
    if (sdf.FindSection(&system, "System") != 0 || !system)
        return done(SDF_NO_SYSTEM);
    if (CIniFile::GetValue(*system, "SystemType", 1, system_type_text_) != 0)
        return done(SDF_NO_SYSTEM_TYPE);
    // The system type is compared case-sensitively, unlike the board types and the state below.
    if (system_type_text_ == "SingleProcessorSystem") {
        type_ = MP_SYSTEM_SINGLE;
        return done(SDF_SINGLE_PROCESSOR);
    }
    if (system_type_text_ != "Tassock" && system_type_text_ != "MultiProcessorSystem")
        return done(SDF_UNKNOWN_SYSTEM_TYPE);
    std::vector<std::string> rtp;
    // RTP values are requested with n = 1, 2, 3 and so on until one is not found; their count is
    // the number of processors.
    for (int n = 1;; ++n) {
        std::string value;
        if (CIniFile::GetValue(*system, "RTP", n, value) != 0)
            break;
        rtp.push_back(value);
    }
    if (rtp.size() < 2) {
        type_ = MP_SYSTEM_NONE;
        return done(SDF_TOO_FEW_RTP);
    }
    processor_count_ = static_cast<std::int32_t>(rtp.size());
    for (const std::string& name : rtp) {
        const IniSection* section = nullptr;
        if (sdf.FindSection(&section, name) != 0 || !section)
            return done(SDF_NO_PROCESSOR_SECTION);
        std::string type;
        if (CIniFile::GetValue(*section, "Type", 1, type) != 0)
            return done(SDF_NO_TYPE);
        // A Jorvan or Kestrin board makes this an APL system and ends the reading at once with
        // SDF_OK. No entry is stored for it, so a description that begins with such a board leaves
        // the map empty.
        if (::strcasecmp(type.c_str(), "zujorvan") == 0 ||
            ::strcasecmp(type.c_str(), "zukestrin") == 0) {
            type_ = MP_SYSTEM_APL;
            return done(SDF_OK);
        }
        if (::strcasecmp(type.c_str(), "zualvor") != 0)
            return done(SDF_UNKNOWN_BOARD);
        type_ = MP_SYSTEM_SDF;
        std::string service_id, file, state;
        if (CIniFile::GetValue(*section, "ServiceId", 1, service_id) != 0) {
            type_ = MP_SYSTEM_NONE;
            return done(SDF_NO_SERVICE_ID);
        }
        if (CIniFile::GetValue(*section, "File", 1, file) != 0) {
            type_ = MP_SYSTEM_NONE;
            return done(SDF_NO_FILE);
        }
        // State is optional, and a processor without it counts as enabled. Any text other than
        // "enabled", in whatever case, disables it.
        if (CIniFile::GetValue(*section, "State", 1, state) != 0)
            state = "enabled";
        auto info = std::make_unique<MpProcessorInfo>();
        info->name = name;
        info->service_id = static_cast<std::int32_t>(std::atol(service_id.c_str()));
        info->application_file = MakePath(file);
        info->model = model_of(type);
        info->enabled = ::strcasecmp(state.c_str(), "enabled") == 0 ? 1 : 0;
        // The board lookup gets the name as spelled in the description; only afterwards is it
        // lowered to serve as the map key.
        if (!boards.FindBoardByProcessor(name, info->board_name)) {
            type_ = MP_SYSTEM_NONE;
            return done(SDF_NOT_IN_BOARD_INI);
        }
        info->name = mp_lower(name);
        // Names differing only in case share one key. The later entry replaces the earlier one,
        // which must be deleted here because SetAt would just overwrite the pointer.
        MpProcessorInfo* old = nullptr;
        if (map_.Lookup(info->name.c_str(), old))
            delete old;
        map_.SetAt(info->name.c_str(), info.get());
        // Ownership passes to the map only once the entry is stored; until then the unique_ptr
        // frees it on an early return.
        info.release();
    }
    return done(SDF_OK);
}

// Parses the .trc file of each processor, then loads the address tables. A missing .trc file does
// not stop the work and is reported at the end, while any other parse error returns immediately
// and leaves the remaining processors untouched.
std::int32_t CMpSystem::LoadTrcFiles() {
    std::int32_t result = 0;
    POSITION pos = map_.GetStartPosition();
    while (pos) {
        CStringA key;
        MpProcessorInfo* p = nullptr;
        map_.GetNextAssoc(pos, key, p);
        std::string base = p->application_file;
        const std::size_t dot = base.rfind('.');
        const std::size_t slash = base.find_last_of("/\\");
        // Only a dot after the last slash starts an extension: "/a/app.x" becomes "/a/app", but
        // "/a.b/app" stays whole.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            base.resize(dot);
        // 251 characters plus a four-character extension make at most 255.
        if (base.size() > 251)
            base.resize(251);
        p->trc_file = base + ".trc";
        // Set before the parse, so that a returned error leaves the name of the file concerned.
        error_file_ = p->trc_file;
        const std::string err = base + ".err";
        // The parser overwrites these pointers, so earlier results must be freed first. This also
        // drops the address table, which LoadMapFiles loads again below.
        p->FreeParsed();
        const std::int32_t code = trc_parse_file(p->trc_file.c_str(), err.c_str(),
                                                 &p->application_name, &p->tree, &p->services);
        if (code == TRC_ERR_MISSING) {
            result = TRC_ERR_MISSING;
            continue;
        }
        if (code != 0)
            return code;
    }
    // A failure here takes precedence over a remembered TRC_ERR_MISSING.
    if (std::int32_t code = LoadMapFiles())
        return code;
    return result;
}

// Needs the trc_file names set by LoadTrcFiles. The first map that cannot be loaded ends the loop,
// and tables loaded before it stay attached.
std::int32_t CMpSystem::LoadMapFiles() {
    POSITION pos = map_.GetStartPosition();
    while (pos) {
        CStringA key;
        MpProcessorInfo* p = nullptr;
        map_.GetNextAssoc(pos, key, p);
        // Cuts the four characters of ".trc", so "/a/app.trc" leads to "/a/app.map".
        std::string base = p->trc_file.substr(0, p->trc_file.size() - 4);
        const std::string map = base + ".map";
        error_file_ = map;
        if (p->table)
            VAR_dispose_addr_table(p->table);
        p->table = nullptr;
        if (VAR_init_addr_table(map.c_str(), &p->table) != 0 || !p->table) {
            p->table = nullptr;
            return MP_MAP_FAILED;
        }
    }
    return 0;
}

// Must be called before a walk, since Clear leaves walk_ null and NextProcessorInfo then reports
// MP_EMPTY.
std::int32_t CMpSystem::Rewind() {
    walk_ = map_.GetStartPosition();
    return map_.IsEmpty() ? MP_EMPTY : 0;
}

std::int32_t CMpSystem::NextProcessorInfo(MpProcessorInfo** info) {
    *info = nullptr;
    if (map_.IsEmpty() || !walk_)
        return MP_EMPTY;
    CStringA key;
    // GetNextAssoc moves walk_ on and nulls it after the last entry, so the end of a walk gives
    // the same MP_EMPTY as an empty map.
    map_.GetNextAssoc(walk_, key, *info);
    return *info ? 0 : MP_EMPTY;
}

// Output pointers may be null when a value is not wanted; the walk advances by one processor
// regardless.
std::int32_t CMpSystem::NextProcessor(std::int32_t* service_id, std::string* name,
                                      std::string* application, std::string* board, int* model,
                                      int* enabled) {
    MpProcessorInfo* p = nullptr;
    if (std::int32_t code = NextProcessorInfo(&p))
        return code;
    if (service_id)
        *service_id = p->service_id;
    if (name)
        *name = p->name;
    if (application)
        *application = p->application_file;
    if (board)
        *board = p->board_name;
    if (model)
        *model = p->model;
    if (enabled)
        *enabled = p->enabled;
    return 0;
}

// Lowers the name to match the keys, which makes the lookup case-insensitive.
std::int32_t CMpSystem::FindProcessor(const std::string& name, MpProcessorInfo** info) const {
    *info = nullptr;
    if (!map_.Lookup(mp_lower(name).c_str(), *info) || !*info)
        return MP_UNKNOWN_PROCESSOR;
    return 0;
}

std::int32_t CMpSystem::GetAddrTable(const std::string& name, VAR_AddrTable** table) const {
    *table = nullptr;
    MpProcessorInfo* p = nullptr;
    if (std::int32_t code = FindProcessor(name, &p))
        return code;
    // A known processor without a loaded table gives the same code as an unknown name.
    if (!p->table)
        return MP_UNKNOWN_PROCESSOR;
    *table = p->table;
    return 0;
}

std::int32_t CMpSystem::GetTrcTree(const std::string& name, TrcGroupNode** tree, std::string* trc) {
    *tree = nullptr;
    MpProcessorInfo* p = nullptr;
    if (std::int32_t code = FindProcessor(name, &p))
        return code;
    // Filled in before the check below, so the caller learns the file name even when MP_NOT_PARSED
    // is returned.
    if (trc)
        *trc = p->trc_file;
    if (!p->tree) {
        error_file_ = p->trc_file;
        return MP_NOT_PARSED;
    }
    *tree = p->tree;
    return 0;
}

std::int32_t CMpSystem::GetTrcServices(const std::string& name, TrcServiceList** services,
                                       std::string* trc) {
    *services = nullptr;
    MpProcessorInfo* p = nullptr;
    if (std::int32_t code = FindProcessor(name, &p))
        return code;
    if (trc)
        *trc = p->trc_file;
    // The tree, not the service list, tells whether the file was parsed. On success *services is
    // whatever the parser left, which may be null.
    if (!p->tree) {
        error_file_ = p->trc_file;
        return MP_NOT_PARSED;
    }
    *services = p->services;
    return 0;
}

// An unknown name leaves *enabled at 0, so the return code is needed to tell it from a disabled
// processor.
std::int32_t CMpSystem::IsEnabled(const std::string& name, int* enabled) const {
    *enabled = 0;
    MpProcessorInfo* p = nullptr;
    if (std::int32_t code = FindProcessor(name, &p))
        return code;
    *enabled = p->enabled;
    return 0;
}

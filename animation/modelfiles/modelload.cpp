// Finding a model file, recognising its type by its first bytes, and handing
// it to the reader of that type: the toolkit's own neutral files and light
// files here, VRML97 to the stand-in's VRML reader; other types are refused.
#include "modelfiles_internal.h"

#include "wtk_internal.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

using namespace korvant::modelfiles;

namespace korvant::modelfiles {
// WTnode_load takes false as a failed load and returns null; on true it returns whatever node was
// left in first.
bool LoadLights(WTnode* parent, const char* path, WTnode** first);
}

namespace {

// An empty path counts as not found, and folders and devices are refused, so Search never returns
// a directory that happens to share a model's name. stat follows symbolic links, so a link to a
// regular file passes.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Splits a search list at ';' into its non-empty folders, keeping their order, which is the order
// Search tries them in. The image and model paths held by the universe win over environment
// variables of the same names; a null or empty variable name consults neither.
std::vector<std::string> SearchFolders(const char* variable) {
    std::string list;
    const std::string var = variable ? variable : "";
    if (var == "WTIMAGES" && WTuniverse_getimagepath()) {
        list = WTuniverse_getimagepath();
    } else if (var == "WTMODELS" && WTuniverse_getmodelpath()) {
        list = WTuniverse_getmodelpath();
    } else if (const char* env = var.empty() ? nullptr : std::getenv(var.c_str())) {
        list = env;
    }
    std::vector<std::string> folders;
    size_t start = 0;
    // After a trailing ';' start equals the length, where substr is still valid and gives an empty
    // piece. So "a;;b;" yields "a" and "b", and its two empty pieces are dropped.
    while (start <= list.size()) {
        const size_t end = list.find(';', start);
        std::string folder = list.substr(start, end == std::string::npos ? end : end - start);
        if (!folder.empty())
            folders.push_back(folder);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Material tables and other files a model names are also found beside
    // the model being read.
    if (var == "WTMODELS" && !ModelFolder().empty())
        folders.push_back(ModelFolder());
    return folders;
}

// Returns the first regular file found, or an empty string. The name as given is tried before any
// folder, so a file relative to the working directory hides one of the same name in the search
// folders.
std::string Search(const std::string& name, const std::vector<std::string>& folders) {
    if (IsRegularFile(name))
        return name;
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    if (slashed != name && IsRegularFile(slashed))
        return slashed;
    // A rooted path has had its chance above; joining it to a folder would look for a different
    // file.
    if (!slashed.empty() && slashed[0] == '/')
        return {};
    for (const std::string& folder : folders) {
        // back() needs a non-empty string, which SearchFolders provides by dropping empty pieces.
        const std::string path = folder.back() == '/' || folder.back() == '\\'
                                     ? folder + slashed
                                     : folder + "/" + slashed;
        if (IsRegularFile(path))
            return path;
    }
    return {};
}

bool IsWebAddress(const std::string& name) {
    return name.find("://") != std::string::npos || name.rfind("www.", 0) == 0;
}

// The length is tested first so that memcmp stays within the bytes actually read.
bool StartsWith(const unsigned char* head, size_t length, const char* prefix, size_t n) {
    return length >= n && std::memcmp(head, prefix, n) == 0;
}

WTnode* LoadVrmlNode(WTnode* parent, const std::string& path, float scale) {
    // Built unattached, so a failed load leaves the parent as it was.
    WTnode* top = WTxformsepnode_new(nullptr);
    // The transform is made under top before the VRML reader is handed top, so that it comes ahead
    // of the model's own nodes.
    WTnode* xform = WTxformnode_new(top);
    // VRML's +Y is up and +Z toward the viewer; the kit's +Y is down and +Z
    // into the picture: a VRML model turns by pi about X on its way in.
    WTm4 m;
    WTm4_init(m);
    // Turning by pi about X negates Y and Z together, so the model is not mirrored. With scale 2
    // the point (1, 2, 3) becomes (2, -4, -6).
    m[0][0] = scale;
    m[1][1] = -scale;
    m[2][2] = -scale;
    WTnode_settransform(xform, m);
    std::string error;
    if (!korvant::wtk::LoadVrml(path, top, error)) {
        WTwarning("%s\n", error.c_str());
        korvant::wtk::SetLastError(error);
        WTnode_delete(top);
        return nullptr;
    }
    if (parent)
        WTnode_addchild(parent, top);
    return top;
}

// Keeps the folder of the model being read for the files it names.
class ModelFolderScope {
public:
    // Saves a copy of the current folder before replacing it; the destructor puts it back on every
    // return path of WTnode_load. While the scope lives, SearchFolders adds the model's folder to
    // the end of the "WTMODELS" list.
    explicit ModelFolderScope(const std::string& path) : saved_(ModelFolder()) {
        SetModelFolder(FolderOf(path));
    }
    ~ModelFolderScope() { SetModelFolder(saved_); }

private:
    std::string saved_;
};

} // namespace

// Compares the start of the data with known signatures and returns the first match, or
// WTFILE_OTHER. Empty data matches nothing, because every signature is longer than zero bytes.
int WTfile_type(const unsigned char* data, size_t length) {
    // The first 8 bytes, then without their carriage returns: a signature
    // that carriage returns push beyond the eighth byte is not recognised.
    unsigned char head[8];
    // n counts the bytes kept, so "0\r\n" is compared as "0\n" and matches the same signature as a
    // file with plain line ends.
    size_t n = 0;
    for (size_t i = 0; i < length && i < sizeof head; ++i)
        if (data[i] != '\r')
            head[n++] = data[i];
    auto is = [&](const char* prefix) { return StartsWith(head, n, prefix, std::strlen(prefix)); };
    if (is("//lights"))
        return WTFILE_LIGHTS;
    if (is("2424"))
        return WTFILE_OLD2424;
    if (is("2323"))
        return WTFILE_OLD2323;
    if (is("  0\n") || is("0\n") || is("999\n"))
        return WTFILE_DXF;
    if (is("3DG1"))
        return WTFILE_3DG1;
    if (is("nff") || is("s8"))
        return WTFILE_NFF;
    if (is("bnff"))
        return WTFILE_BNFF;
    if (is("mat"))
        return WTFILE_MAT;
    // This signature begins with a zero byte, so the lambda's strlen would measure it as empty and
    // match any file; its length is passed by hand instead.
    if (StartsWith(head, n, "\x00\x01", 2))
        return WTFILE_BINARY8;
    if (is("MM") || is("=="))
        return WTFILE_MM;
    if (is("solid"))
        return WTFILE_STL;
    if (is("#VRML V1"))
        return WTFILE_VRML1;
    if (is("#VRML V2"))
        return WTFILE_VRML2;
    if (is("WBDF"))
        return WTFILE_WBDF;
    if (is("Version"))
        return WTFILE_VERSION;
    return WTFILE_OTHER;
}

// Returns -1 when the path is null or cannot be opened, which differs from WTFILE_OTHER for a file
// that was read but not recognised. A file shorter than 8 bytes is judged by what it has.
int WTfile_typeofpath(const char* path) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return -1;
    unsigned char head[8];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return WTfile_type(head, n);
}

// Looks for the name as given in all places first, and only then for the name with ".nff" added.
// An empty result means not found.
std::string _WTfile_findpath(const char* name, const char* variable) {
    if (!name || !*name)
        return {};
    const std::string n = name;
    const std::vector<std::string> folders = SearchFolders(variable);
    std::string path = Search(n, folders);
    if (!path.empty())
        return path;
    // Only the last path component decides whether an extension is present: "parts.v2/chair" has
    // none and is also tried as "parts.v2/chair.nff", while "chair.old" is not extended.
    const size_t sep = n.find_last_of("/\\");
    const std::string last = sep == std::string::npos ? n : n.substr(sep + 1);
    if (last.find('.') == std::string::npos)
        path = Search(n + ".nff", folders);
    return path;
}

// Hands the file to the reader for its type; for other types it closes the file itself and returns
// an empty list. The null portal list makes nff_read leave out portal names, which nff_read_nodes
// collects instead.
WTgeometrylist _WTgeometry_load(FILE* file, const char* path, int type, WTviewrecord* view,
                                float scale, FLAG merge) {
    if (type == WTFILE_NFF)
        return nff_read(file, path, view, scale, merge, nullptr);
    if (type == WTFILE_BNFF)
        return bff_read(file, path, view, scale, merge, nullptr);
    if (file)
        std::fclose(file);
    WTwarning("Unknown file type: %d of file %s\n", type, path ? path : "");
    return {};
}

// Writes to "<path>.tmp" and renames it over the target only when everything succeeded, so a
// failed save leaves an existing file as it was. Refuses when the saving option is off or the type
// is not one of the two neutral formats.
bool WTgeometry_save(WTgeometry* g, const char* path, const WTviewrecord* view, int type) {
    if (!g || !path || !WTuniverse_getoption(WTOPTION_SAVING))
        return false;
    if (type != WTFILE_NFF && type != WTFILE_BNFF) {
        WTwarning("Unknown file type: %d of file %s\n", type, path);
        return false;
    }
    const std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        WTwarning("Can't open '%s' for output\n", path);
        return false;
    }
    // The output folder is shared state that tells the writers where material-table files go. The
    // old value is copied here and put back as soon as the writer returns, whether or not it
    // succeeded.
    const std::string savedOutput = OutputFolder();
    SetOutputFolder(FolderOf(path));
    bool ok = type == WTFILE_NFF ? nff_write_geometry(f, g, view) : bff_write_geometry(f, g);
    SetOutputFolder(savedOutput);
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, since buffered data may only reach the disk, and fail, at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Follows the same steps as WTgeometry_save for a list of nodes: temporary file, output folder set
// for the duration, rename at the end. No viewpoint is written.
bool WTnodelist_save(const WTnodelist& nodes, const char* path, int type) {
    if (!path || !WTuniverse_getoption(WTOPTION_SAVING))
        return false;
    if (type != WTFILE_NFF && type != WTFILE_BNFF) {
        WTwarning("Unknown file type: %d of file %s\n", type, path);
        return false;
    }
    const std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        WTwarning("Can't open '%s' for output\n", path);
        return false;
    }
    const std::string savedOutput = OutputFolder();
    SetOutputFolder(FolderOf(path));
    bool ok = type == WTFILE_NFF ? nff_write_nodes(f, nodes) : bff_write_nodes(f, nodes);
    SetOutputFolder(savedOutput);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// Finds the file, recognises it by content rather than by extension, and adds what it holds under
// the parent. Returns the first node made, or null on failure.
WTnode* WTnode_load(WTnode* parent, const char* filename, float scale) {
    const std::string name = filename ? filename : "";
    korvant::wtk::SetLastError("");
    // Written as a negated comparison so that NaN is refused along with zero, negative and tiny
    // scales; NaN fails every ordered comparison.
    if (!(scale >= 1e-20f)) {
        WTwarning("Nonsensical scale factor.\n");
        return nullptr;
    }
    if (IsWebAddress(name)) {
        // No network here: remote models are not fetched.
        WTwarning("Can't load remote model file %s: no network access\n", name.c_str());
        return nullptr;
    }
    const std::string path = _WTfile_findpath(name.c_str(), "WTMODELS");
    if (path.empty()) {
        WTwarning("Couldn't find file %s\n", name.c_str());
        return nullptr;
    }
    const int type = WTfile_typeofpath(path.c_str());
    // Set only after the path is found, so the model's own folder plays no part in finding the
    // model itself. It must outlive the readers below, which look up material tables through it.
    ModelFolderScope scope(path);
    switch (type) {
    case WTFILE_LIGHTS: {
        WTnode* first = nullptr;
        if (!LoadLights(parent, path.c_str(), &first))
            return nullptr;
        return first;
    }
    case WTFILE_OLD2424:
    case WTFILE_OLD2323:
        WTwarning("WTK 1.01 binary format is no longer supported.\n");
        return nullptr;
    // A material table is a known type but not a model; mat_load reads those.
    case WTFILE_WBDF:
    case WTFILE_MAT:
        WTwarning("Unknown file type: %s\n", path.c_str());
        return nullptr;
    case WTFILE_VRML2:
        return LoadVrmlNode(parent, path, scale);
    case WTFILE_NFF:
    case WTFILE_BNFF:
        break;
    default:
        // VRML 1.0 and X3D files go to the VRML97 reader, which says what they are.
        if (!korvant::wtk::VrmlRelativeKind(path).empty())
            return LoadVrmlNode(parent, path, scale);
        WTwarning("Unknown file type: %d of file %s\n", type, path.c_str());
        return nullptr;
    }
    FILE* f = std::fopen(path.c_str(), type == WTFILE_NFF ? "r" : "rb");
    if (!f) {
        WTwarning("Couldn't find file %s\n", name.c_str());
        return nullptr;
    }
    WTviewrecord view;
    WTgeometrylist geometries = _WTgeometry_load(f, path.c_str(), type, &view, scale, TRUE);
    std::fclose(f);
    WTnode* first = nullptr;
    // Each geometry becomes a node of its own under the parent, named after the geometry. With an
    // empty list the loop does not run and null is returned.
    for (WTgeometry* g : geometries) {
        for (WTpoly* poly = WTgeometry_getpolys(g); poly; poly = WTpoly_next(poly))
            if (const char* texture = WTpoly_gettextureinfo(poly))
                korvant::wtk::NoteTextureModel(texture, path);
        WTnode* node = WTgeometrynode_new(parent, g);
        WTnode_setname(node, WTgeometry_getname(g));
        if (!first)
            first = node;
    }
    // At least one geometry arrived, so the load counts as a success and error text set along the
    // way is cleared.
    if (first)
        korvant::wtk::SetLastError("");
    return first;
}

// Puts the model under a separator with its own transform and returns that separator, not the
// first geometry node. The parent is touched only after the load has succeeded.
WTnode* WTnode_loadattach(WTnode* parent, const char* path, float scale) {
    WTnode* top = WTxformsepnode_new(nullptr);
    WTnode* xform = WTxformnode_new(top);
    WTm4 m;
    WTm4_init(m);
    for (int i = 0; i < 3; ++i)
        m[i][i] = scale;
    WTnode_settransform(xform, m);
    // The scale already sits in the transform, so the file is read at 1; passing it here as well
    // would apply it twice.
    if (!WTnode_load(top, path, 1.0f)) {
        WTnode_delete(top);
        return nullptr;
    }
    if (parent)
        WTnode_addchild(parent, top);
    return top;
}

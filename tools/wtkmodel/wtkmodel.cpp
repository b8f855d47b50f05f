// wtkmodel: the 3D toolkit's own model files from the command line.
//
//   wtkmodel info FILE        geometries, vertices, polygons, materials and
//                             lights of a model, light or material-table file
//   wtkmodel convert IN OUT   writes the model as a text (".nff") or binary
//                             (".bnff") neutral file, by OUT's extension
//
// Files are found as the toolkit finds them (the folders of "WTMODELS");
// the toolkit's messages go to standard error.
#include "modelfiles.h"

#include "cli.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// Maps the two commands onto toolkit calls inside one universe that main creates first and deletes
// last. Info and Convert load a file below a new group, and Walk gathers totals and node lists
// from it into a Counts, which Info prints and Convert saves from. Material tables take a separate
// route in Info, read directly and not through the scene. A file that cannot be found, loaded or
// written gives status 1.
const char* const kUsage =
    "usage: wtkmodel info FILE         geometries, vertices, polygons, materials and lights\n"
    "                                  of a model, light or material-table file\n"
    "       wtkmodel convert IN OUT   writes the model as a text (.nff) or binary (.bnff)\n"
    "                                  neutral file, by OUT's extension\n"
    "       wtkmodel -h | --help      this text\n"
    "Files are found on the folders of WTMODELS, as the toolkit finds them.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return korvant::cli::kExitUsage;
}

// Only a label for Info's heading: a type without a case here prints as "foreign file", and
// loading is still attempted.
const char* TypeName(int type) {
    switch (type) {
    case WTFILE_NFF:
        return "text neutral file";
    case WTFILE_BNFF:
        return "binary neutral file";
    case WTFILE_MAT:
        return "material table";
    case WTFILE_LIGHTS:
        return "light file";
    case WTFILE_VRML2:
        return "VRML97 file";
    default:
        return "foreign file";
    }
}

// Kinds other than the three cases print as "ambient", so a further kind needs its own case to be
// told apart.
const char* LightName(int kind) {
    switch (kind) {
    case WTLIGHT_POINT:
        return "point";
    case WTLIGHT_SPOT:
        return "spot";
    case WTLIGHT_DIRECTED:
        return "directed";
    default:
        return "ambient";
    }
}

// Filled by Walk in one pass. The pointers are borrowed from the scene, so they must not be used
// after the universe is deleted.
struct Counts {
    int geometries = 0, vertices = 0, polygons = 0, materials = 0, lights = 0;
    std::set<WTmtable*> tables;
    std::vector<WTnode*> geometryNodes, lightNodes;
};

// Visits a node before its children, so both lists follow scene order. Totals are added to what c
// already holds, so each caller starts with a fresh Counts.
void Walk(WTnode* node, Counts& c) {
    if (WTgeometry* g = WTnode_getgeometry(node)) {
        ++c.geometries;
        c.vertices += WTgeometry_numvertices(g);
        c.polygons += WTgeometry_numpolys(g);
        // insert().second is true only for a table not met before, so a shared table counts once:
        // two geometries using one table of 5 entries add 5 materials, not 10.
        if (WTmtable* t = WTgeometry_getmtable(g); t && c.tables.insert(t).second)
            c.materials += WTmtable_numentries(t);
        c.geometryNodes.push_back(node);
    }
    if (WTnode_gettype(node) == WTNODE_LIGHT) {
        ++c.lights;
        c.lightNodes.push_back(node);
    }
    for (int i = 0; i < WTnode_numchildren(node); ++i)
        Walk(WTnode_getchild(node, i), c);
}

// Loads the file below a new group; false (after the toolkit's messages)
// when nothing was loaded.
bool Load(const char* file, WTnode*& group) {
    // A group of its own lets Walk see just what this file brought in. It is set even when the
    // load fails, so callers must go by the return value.
    group = WTgroupnode_new(WTuniverse_getrootnodes());
    if (WTnode_load(group, file, 1.0f))
        return true;
    std::fprintf(stderr, "wtkmodel: %s: nothing loaded\n", file);
    return false;
}

int Info(const char* file) {
    // Resolved first because the type is taken from the found path, and that same path is then
    // loaded.
    const std::string path = _WTfile_findpath(file, "WTMODELS");
    if (path.empty()) {
        std::fprintf(stderr, "wtkmodel: %s: not found\n", file);
        return 1;
    }
    const int type = WTfile_typeofpath(path.c_str());
    std::printf("file %s\ntype %d (%s)\n", path.c_str(), type, TypeName(type));
    if (type == WTFILE_MAT) {
        std::string base = path;
        // mat_load is given the path without its extension, so "wood.mat" becomes "wood". The size
        // test leaves a path that is just ".mat" as it is.
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".mat") == 0)
            base.resize(base.size() - 4);
        WTmtable* t = mat_load(base.c_str());
        if (!t) {
            std::fprintf(stderr, "wtkmodel: %s: not a readable material table\n", file);
            return 1;
        }
        std::printf("materials %d\n", WTmtable_numentries(t));
        for (int i = 0; i < WTmtable_numentries(t); ++i) {
            const char* name = mat_getentryname(t, i);
            std::printf("material %d %s colour 0x%06x\n", i, name ? name : "-",
                        WTmtable_getcolor(t, i));
        }
        return 0;
    }
    WTnode* group = nullptr;
    if (!Load(path.c_str(), group))
        return 1;
    Counts c;
    Walk(group, c);
    std::printf("geometries %d\nvertices %d\npolygons %d\nmaterials %d\nlights %d\n", c.geometries,
                c.vertices, c.polygons, c.materials, c.lights);
    for (WTnode* node : c.geometryNodes)
        std::printf("geometry %s: %d vertices, %d polygons\n", WTnode_getname(node),
                    WTgeometry_numvertices(WTnode_getgeometry(node)),
                    WTgeometry_numpolys(WTnode_getgeometry(node)));
    for (WTnode* light : c.lightNodes) {
        float r = 0, g = 0, b = 0;
        WTlightnode_getdiffuse(light, &r, &g, &b);
        std::printf("light %s intensity %.3f diffuse %.3f %.3f %.3f\n",
                    LightName(WTlightnode_gettype(light)), WTlightnode_getintensity(light), r, g,
                    b);
    }
    return 0;
}

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The size test must come first: for a string shorter than the suffix, s.size() - n would wrap
    // round to a huge position.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

int Convert(const char* in, const char* out) {
    const std::string target = out;
    // The dot in the suffix keeps the two apart: the last four characters of "a.bnff" are "bnff",
    // not ".nff". 0 stands for neither, and is refused before anything is loaded.
    const int type = EndsWith(target, ".bnff")  ? WTFILE_BNFF
                     : EndsWith(target, ".nff") ? WTFILE_NFF
                                                : 0;
    if (!type) {
        std::fprintf(stderr, "wtkmodel: %s: the output must end in .nff or .bnff\n", out);
        return 2;
    }
    WTnode* group = nullptr;
    if (!Load(in, group))
        return 1;
    Counts c;
    Walk(group, c);
    // A file holding only lights loads without error but leaves this list empty. The save below
    // gets geometry nodes alone, so there would be nothing to write.
    if (c.geometryNodes.empty()) {
        std::fprintf(stderr, "wtkmodel: %s holds no geometry to convert\n", in);
        return 1;
    }
    if (!WTnodelist_save(c.geometryNodes, out, type)) {
        std::fprintf(stderr, "wtkmodel: cannot write %s\n", out);
        return 1;
    }
    std::printf("wrote %s: %d geometries, %d vertices, %d polygons\n", out, c.geometries,
                c.vertices, c.polygons);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (korvant::cli::IsHelp(command))
        return korvant::cli::Help(kUsage);
    if (korvant::cli::IsOption(command))
        return korvant::cli::UnknownOption("wtkmodel", command, kUsage);
    // Created after the help and option exits, which need no toolkit. Both commands hang their
    // group below its root nodes, so it must exist before they run.
    WTuniverse_new();
    int result = 2;
    // The argument count is part of the match, so "info" without a file ends in Usage and still
    // reaches WTuniverse_delete.
    if (command == "info" && argc == 3)
        result = Info(argv[2]);
    else if (command == "convert" && argc == 4)
        result = Convert(argv[2], argv[3]);
    else
        result = Usage();
    WTuniverse_delete();
    return result;
}

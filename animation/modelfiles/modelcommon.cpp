// Helpers the model-file readers and writers share: texture modes and their
// application, view directions, search folders, table loading and merging,
// the vertex plan of the writers and the universe as one geometry.
#include "modelfiles_internal.h"

#include "wtk_internal.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace korvant::modelfiles {

namespace {

// These helpers sit between file contents and the toolkit's objects: they turn letters and
// directions into flags and orientations, find, name and merge material tables, and prepare
// geometry for writing. Most keep no state; the exceptions are the two folder strings here, empty
// until their setters run, of which WriteTableBeside uses the output folder. Several helpers
// change what they are given: MergeIntoCallerTable renumbers materials, WriteTableBeside may name
// a table, and CloseGeometries deletes geometries that fail.
std::string g_modelFolder;
std::string g_outputFolder;

// ApplyTexture uses this to skip adjustments too small to matter: 0.003 counts as zero, 0.01 does
// not.
bool NearlyZero(float v) {
    return std::fabs(v) < 0.004f;
}

} // namespace

// Either case is accepted, and any other letter gives 0. LetterOfTextureFlags is the inverse and
// writes 'V' for 0, which reads back as 0.
int TextureFlagsOfLetter(char letter) {
    switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 's':
        return WTTEXTURE_FIRST;
    case 't':
        return WTTEXTURE_SECOND;
    case 'u':
        return WTTEXTURE_FIRST | WTTEXTURE_SECOND;
    default:
        return 0;
    }
}

char LetterOfTextureFlags(int flags) {
    switch (flags & (WTTEXTURE_FIRST | WTTEXTURE_SECOND)) {
    case WTTEXTURE_FIRST | WTTEXTURE_SECOND:
        return 'U';
    case WTTEXTURE_SECOND:
        return 'T';
    case WTTEXTURE_FIRST:
        return 'S';
    default:
        return 'V';
    }
}

// Explicit texture coordinates are tried first. When they are accepted, mirroring, rotation, scale
// and translation are skipped; the tint is set either way.
void ApplyTexture(WTpoly* poly, WTgeometry* g, const std::string& name, int flags, float rotation,
                  float scale, const float translation[2], bool mirror, bool tint) {
    if (!WTpoly_settextureuv(poly, g, name.c_str(), flags)) {
        WTpoly_settexture(poly, name.c_str(), flags);
        if (mirror)
            WTpoly_mirrortexture(poly);
        if (!NearlyZero(rotation))
            WTpoly_rotatetexture(poly, rotation);
        // The neutral scale is 1, not 0, hence the subtraction.
        if (!NearlyZero(scale - 1.0f))
            WTpoly_scaletexture(poly, scale);
        if (!NearlyZero(translation[0]) || !NearlyZero(translation[1]))
            WTpoly_translatetexture(poly, translation[0], translation[1]);
    }
    WTpoly_settint(poly, tint);
}

void OrientationOfDirection(const float direction[3], WTq orientation) {
    const float len = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                direction[2] * direction[2]);
    WTq_init(orientation);
    // Written as a negation so that a NaN length is caught along with zero; both return the
    // initial orientation and avoid the division below.
    if (!(len > 0))
        return;
    const float d[3] = {direction[0] / len, direction[1] / len, direction[2] / len};
    // The turn from +z to d: about z x d by the angle between them.
    const float dot = d[2];
    // The cross product z x d is (-d[1], d[0], 0). For d = (1, 0, 0) the axis is +y and the angle
    // acos(0), a quarter turn.
    WTp3 axis = {-d[1], d[0], 0};
    // Along the z axis the cross product vanishes and gives no axis. Facing +z needs no turn;
    // facing -z takes a half turn about y.
    if (std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]) < 1e-6f) {
        if (dot > 0)
            return;
        axis[0] = 0;
        axis[1] = 1;
    }
    // Rounding can push the dot product slightly past 1 or -1, where acos would return NaN, so it
    // is clamped.
    WTq_fromaxis(orientation, axis, std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot))));
}

void DirectionOfOrientation(const WTq orientation, float direction[3]) {
    const WTp3 z = {0, 0, 1};
    WTp3_rotate(z, orientation, direction);
}

void UniverseView(WTviewrecord& view) {
    view = WTviewrecord{};
    // Both flags are set even without a current viewpoint; the record then holds its defaults, the
    // origin and an unturned view.
    view.hasPosition = view.hasOrientation = true;
    if (WTviewpoint* vp = korvant::wtk::CurrentViewpoint()) {
        WTviewpoint_getposition(vp, view.position);
        WTviewpoint_getorientation(vp, view.orientation);
    }
}

void SetModelFolder(const std::string& folder) {
    g_modelFolder = folder;
}

const std::string& ModelFolder() {
    return g_modelFolder;
}

void SetOutputFolder(const std::string& folder) {
    g_outputFolder = folder;
}

const std::string& OutputFolder() {
    return g_outputFolder;
}

// The last slash of either style ends the folder: "a/b.nff" gives "a", and a bare "b.nff" gives an
// empty string.
std::string FolderOf(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// A table already in memory wins over the file of the same name. loaded is true only when this
// call read the table, so the caller can tell the two cases apart.
WTmtable* FindOrLoadTable(const std::string& name, bool& loaded) {
    loaded = false;
    for (WTmtable* table : korvant::wtk::Tables())
        if (table->name == name)
            return table;
    WTmtable* table = mat_load(name.c_str());
    loaded = table != nullptr;
    return table;
}

std::string GeneratedTableName() {
    long highest = 0;
    for (WTmtable* table : korvant::wtk::Tables()) {
        const std::string& n = table->name;
        // Only "mt" with one to six digits takes part, which also keeps the number within range
        // for strtol.
        if (n.size() < 3 || n.size() > 8 || n.compare(0, 2, "mt") != 0)
            continue;
        bool digits = true;
        for (size_t i = 2; i < n.size(); ++i)
            digits = digits && std::isdigit(static_cast<unsigned char>(n[i]));
        if (!digits)
            continue;
        const long v = std::strtol(n.c_str() + 2, nullptr, 10);
        if (v < 1000000 && v > highest)
            highest = v;
    }
    // One past the highest number, without filling gaps: mt2 and mt7 lead to mt8, and no such
    // table gives mt1.
    return "mt" + std::to_string(highest + 1);
}

bool WriteTableBeside(WTmtable* table) {
    if (!table)
        return false;
    // The generated name stays on the table, so its name and its file agree afterwards.
    if (table->name.empty())
        table->name = GeneratedTableName();
    const std::string folder = OutputFolder();
    return WriteTable(table,
                      folder.empty() ? table->name + ".mat" : folder + "/" + table->name + ".mat");
}

void MergeIntoCallerTable(WTgeometry* g, WTmtable* caller) {
    WTmtable* own = WTgeometry_getmtable(g);
    if (!caller || !own || own == caller)
        return;
    // The geometry's material numbers move up by the offset: with an offset of 5, entry 2 becomes
    // 7.
    const int offset = WTmtable_merge(caller, own);
    for (auto& poly : g->polys)
        poly->matid += offset;
    // A negative number means the vertex has no material of its own, so it must not be shifted.
    for (auto& v : g->vertices)
        if (v.matid >= 0)
            v.matid += offset;
    // The numbers now count in the caller's table, so the geometry has to switch to it as well.
    WTgeometry_setmtable(g, caller);
}

// The first n planned vertices match the geometry's own one to one, so corner numbers stay valid
// as they are; copies are only appended. Without saveUv no copies are made.
WritePlan PlanVertices(WTgeometry* g, bool saveUv) {
    WritePlan plan;
    const int n = WTgeometry_numvertices(g);
    plan.vertices.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        OutVertex v;
        v.source = i;
        v.hasUv = saveUv && WTgeometry_getvertexuv(g, i, &v.uv[0], &v.uv[1]);
        plan.vertices.push_back(v);
    }
    // Copies of a vertex per further coordinate pair, found by (vertex, u, v).
    std::map<std::tuple<int, float, float>, int> copies;
    std::vector<float> pairs;
    pairs.reserve(512 * 2);
    plan.corners.reserve(g->polys.size());
    for (const auto& poly : g->polys) {
        std::vector<int> corners(poly->vertices.begin(), poly->vertices.end());
        if (saveUv && poly->textureUv) {
            for (size_t c = 0; c < corners.size(); ++c) {
                const int source = poly->vertices[c];
                const float u = poly->uvs[c * 2], w = poly->uvs[c * 2 + 1];
                // This reference is good only until the push_back below, which may move the
                // vector's storage.
                OutVertex& own = plan.vertices[static_cast<size_t>(source)];
                // The first pair met claims a vertex that has none. If vertex 3 of 8 is then used
                // with (0,0), (1,0) and (1,0), it stays 3 for the first corner, and the others
                // share copy 8.
                if (!own.hasUv) {
                    own.hasUv = true;
                    own.uv[0] = u;
                    own.uv[1] = w;
                }
                if (own.uv[0] == u && own.uv[1] == w)
                    continue;
                const auto key = std::make_tuple(source, u, w);
                auto found = copies.find(key);
                if (found == copies.end()) {
                    OutVertex copy;
                    copy.source = source;
                    copy.hasUv = true;
                    copy.uv[0] = u;
                    copy.uv[1] = w;
                    plan.vertices.push_back(copy);
                    pairs.push_back(u);
                    pairs.push_back(w);
                    found = copies.emplace(key, static_cast<int>(plan.vertices.size()) - 1).first;
                }
                corners[c] = found->second;
            }
        }
        plan.corners.push_back(std::move(corners));
    }
    return plan;
}

// Blanks would split the name into several tokens in a text file, so "red car" becomes "red_car".
// The fallback replaces only a null or empty name.
std::string TokenName(const char* name, const char* fallback) {
    std::string text = name ? name : "";
    for (char& c : text)
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            c = '_';
    return text.empty() ? std::string(fallback) : text;
}

// When colours is given, it receives one entry for each vertex added, so an initially empty list
// runs parallel to the result's vertices.
WTgeometry* UniverseGeometry(std::vector<unsigned>* colours) {
    WTgeometry* all = WTgeometry_new();
    std::map<std::tuple<float, float, float>, int> index;
    std::vector<WTnode*> stack = {WTuniverse_getrootnodes()};
    while (!stack.empty()) {
        WTnode* node = stack.back();
        stack.pop_back();
        // Children are pushed in reverse so that they are popped in order, giving a depth-first
        // walk with each parent before its children.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(*it);
        WTgeometry* g = node->geometry;
        if (!g)
            continue;
        for (const auto& poly : g->polys) {
            std::vector<int> corners;
            for (int v : poly->vertices) {
                WTp3 p;
                WTp3_mult(g->vertices[static_cast<size_t>(v)].position, node->accumulated, p);
                // Vertices merge across nodes only when their transformed coordinates are exactly
                // equal. The first one met decides the material and the colour.
                const auto key = std::make_tuple(p[0], p[1], p[2]);
                auto found = index.find(key);
                if (found == index.end()) {
                    const int id = WTgeometry_addvertex(all, p);
                    const int matid = g->vertices[static_cast<size_t>(v)].matid;
                    all->vertices.back().matid = matid;
                    if (colours)
                        colours->push_back(
                            WTmtable_getcolor(g->table, matid >= 0 ? matid : poly->matid));
                    found = index.emplace(key, id).first;
                }
                corners.push_back(found->second);
            }
            // The copy keeps the polygon's other fields but needs corners numbered in the new
            // geometry, and its next pointer must not lead into the source's list.
            auto copy = std::make_unique<WTpoly>(*poly);
            copy->vertices = corners;
            copy->next = nullptr;
            all->polys.push_back(std::move(copy));
        }
    }
    return all;
}

// Geometries that fail are deleted here, so the caller must go on with the returned list and drop
// the input, whose pointers may be dangling.
WTgeometrylist CloseGeometries(const WTgeometrylist& geometries, const std::string& file) {
    WTgeometrylist closed;
    for (WTgeometry* g : geometries) {
        if (WTgeometry_close(g)) {
            closed.push_back(g);
            continue;
        }
        // The warning has to come before the delete because it reads the geometry's name.
        WTwarning("Geometry '%s' of file '%s' cannot be closed: a vertex is not a finite "
                  "number.\n",
                  WTgeometry_getname(g), file.c_str());
        WTgeometry_delete(g);
    }
    return closed;
}

} // namespace korvant::modelfiles

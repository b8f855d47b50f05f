// Text neutral files (".nff"): a header, then named geometries, each a list
// of vertices and a list of polygons with materials or colours and texture
// settings. The reader builds toolkit geometries; the writers write one
// geometry, a list of them or the whole universe.
#include "modelfiles_internal.h"

#include "wtk_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace korvant::modelfiles;
using korvant::wtk::Vertex;

namespace {

// Size of the index array in ReadPolygon, so the count must be checked against it before any index
// is stored.
constexpr int kMaxPolygonVertices = 256;
// 259 characters and the terminating zero make the 260 that a texture item may take.
constexpr size_t kMaxTextureItem = 259;

// What the reading functions share while one file is read: the stream, the version that selects
// the rules, and the settings passed to nff_read.
struct NffState {
    TokenStream* ts = nullptr;
    std::string path;
    // Holds for files without a version statement. Being below 2, it allows bare vertex normals
    // and vertex colours and gives geometries a default table.
    float version = 1.01f;
    // Applied to vertex positions as they are read; normals and texture coordinates are left
    // alone.
    float scale = 1;
    // Null when the caller does not want portals; polygons then get no portal either.
    WTportallist* portals = nullptr;
    size_t fileBytes = 0; // bounds what the counts may reserve
};

// Failed and End both come with a null geometry, and nff_read stops at the first null. End stands
// for a geometry that was read but has no valid polygons.
enum class Outcome { Done, Failed, End };

// Offers the message to the stream first and falls back to a plain warning when tokstream_error
// returns false.
void Report(TokenStream* ts, const char* message) {
    if (!tokstream_error(ts, 0, message))
        WTwarning("%s", message);
}

// A decimal count or index as the next token of the statement (any token
// when any is set).
bool ReadInt(TokenStream* ts, long& value, const char* what, bool any) {
    char* token = any ? tokstream_getany(ts) : tokstream_get(ts);
    char message[200];
    if (!token) {
        std::snprintf(message, sizeof message, "%s missing.\n", what);
        Report(ts, message);
        return false;
    }
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(token, &end, 10);
    // The whole token must be a number, and the INT limits are tested separately because long can
    // be wider than int.
    if (end == token || *end != '\0' || errno == ERANGE || value > INT_MAX || value < INT_MIN) {
        std::snprintf(message, sizeof message, "%s invalid.\n", what);
        // Points at the first bad character: "12abc" gives offset 2, while "abc" gives 0.
        if (!tokstream_error(ts, end && end != token ? static_cast<int>(end - token) : 0, message))
            WTwarning("%s", message);
        return false;
    }
    return true;
}

// Uses up the rest of the current statement, so that the next tokstream_getany starts on the
// following one.
void SkipStatement(TokenStream* ts) {
    while (tokstream_get(ts)) {
    }
}

// For geometries that give plain colours instead of a table: WTmtable_colorindex turns each colour
// into a material index in it.
WTmtable* DefaultTable() {
    WTmtable* table = WTmtable_new(WTMAT_AMBIENTDIFFUSE, 0, nullptr);
    table->entries.reserve(10);
    return table;
}

// Gives the geometry a table it holds alone (the creator's reference goes).
void GiveTable(WTgeometry* g, WTmtable* table, bool created) {
    // The geometry must take the table before the creator lets go of it; the other way round the
    // table could be gone already.
    WTgeometry_setmtable(g, table);
    if (created)
        WTmtable_delete(table);
}

// Reads one vertex statement: three coordinates, then attributes in any order. False makes
// ReadGeometry give up the whole geometry. From version 2 on, unknown attributes are passed over
// without a message.
bool ReadVertex(NffState& s, WTgeometry* g) {
    TokenStream* ts = s.ts;
    // Moves on to the next statement and puts its first token back, because tokstream_float3 is to
    // read all three coordinates from it.
    if (!tokstream_getany(ts)) {
        Report(ts, "Vertex coordinate missing.\n");
        return false;
    }
    tokstream_unget(ts);
    WTp3 p;
    if (!tokstream_float3(ts, p, "Vertex coordinate"))
        return false;
    for (float& c : p)
        c *= s.scale;
    const int index = WTgeometry_addvertex(g, p);
    while (char* token = tokstream_get(ts)) {
        if (std::strcmp(token, "norm") == 0) {
            WTp3 n;
            if (!tokstream_float3(ts, n, "Vertex normal"))
                return false;
            WTgeometry_setvertexnormal(g, index, n);
        } else if (std::strcmp(token, "uv") == 0) {
            float uv[2];
            if (!tokstream_float2(ts, uv, "Vertex uv"))
                return false;
            WTgeometry_setvertexuv(g, index, uv[0], uv[1]);
        } else if (std::strcmp(token, "matid") == 0) {
            long id = 0;
            if (!ReadInt(ts, id, "Material index", false))
                return false;
            // A negative index is only a warning, and the vertex keeps the material it had when
            // added.
            if (id < 0)
                WTwarning("negative material index parsed from nff file\n");
            else
                WTgeometry_setvertexmatid(g, index, static_cast<int>(id));
        } else if (std::strcmp(token, "rgb") == 0) {
            // From 3.0 on a vertex names its material with "matid"; a colour fails the geometry.
            if (s.version >= 3.0f) {
                Report(ts, "nff file format v3.0 does not allow rgb \t\t\t\t\t\t\t\tcolors for "
                           "vertices\n");
                return false;
            }
            unsigned rgb = 0;
            if (!ReadColor(ts, rgb, "Vertex color", true))
                return false;
            // Reached when neither a caller's table nor the default one was given, as for version
            // 2.99.
            if (!WTgeometry_getmtable(g))
                GiveTable(g, DefaultTable(), true);
            WTgeometry_setvertexmatid(g, index, WTmtable_colorindex(WTgeometry_getmtable(g), rgb));
        } else if (std::strcmp(token, "N") == 0) {
            // The flag is added to those already set, so attributes read earlier in the statement
            // are kept.
            WTgeometry_setvertexflags(g, index,
                                      WTgeometry_getvertexflags(g, index) | WTVERTEX_NORMALISED);
        } else if (s.version < 2.0f) {
            // Old files give the normal as three bare numbers.
            tokstream_unget(ts);
            // The token put back is the first of the three numbers, so in such files any unknown
            // word is read as a normal and fails the vertex.
            WTp3 n;
            if (!tokstream_float3(ts, n, "Vertex normal"))
                return false;
            WTgeometry_setvertexnormal(g, index, n);
        }
    }
    return true;
}

// Tests only the first character, so a word starting with a to f passes as well. Of the polygon
// keywords only "both" does, which is why ReadPolygon excludes it by name.
bool IsColorToken(const char* token) {
    if (token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
        return true;
    return std::isxdigit(static_cast<unsigned char>(token[0])) != 0;
}

// One polygon statement. ignored counts polygons skipped; false fails the
// geometry.
bool ReadPolygon(NffState& s, WTgeometry* g, int& ignored) {
    TokenStream* ts = s.ts;
    long count = 0;
    if (!ReadInt(ts, count, "Number of polygon vertices", true))
        return false;
    // Zero or fewer fails the geometry, while 1 or 2 vertices, or more than 256, cost only this
    // polygon.
    if (count <= 0) {
        Report(ts, "This polygon does not have any vertices.\n");
        return false;
    }
    if (count < 3) {
        Report(ts, "A polygon cannot have fewer than 3 vertices.\n");
        SkipStatement(ts);
        ++ignored;
        return true;
    }
    // The index list holds 256 vertices; a longer polygon is skipped whole.
    if (count > kMaxPolygonVertices) {
        Report(ts, "A polygon cannot have more than 256 vertices.\n");
        // The rest of the statement has to go, or its indices would be read as the next polygon's
        // count.
        SkipStatement(ts);
        ++ignored;
        return true;
    }
    int indices[kMaxPolygonVertices];
    const int nv = WTgeometry_numvertices(g);
    for (long i = 0; i < count; ++i) {
        long index = 0;
        if (!ReadInt(ts, index, "Vertex index", false))
            return false;
        // All vertices are read before the first polygon, so nv is final. An index outside 0 to nv
        // - 1 fails the whole geometry, not just this polygon.
        if (index < 0 || index >= nv) {
            char message[120];
            std::snprintf(message, sizeof message, "Vertex index %ld is out of range.\n", index);
            Report(ts, message);
            return false;
        }
        indices[i] = static_cast<int>(index);
    }
    // Material 0 is used when the statement names neither a material nor a colour, or gives a
    // negative index.
    int matid = 0;
    // At most one material or colour may follow the indices. Any other token stays in hand and
    // becomes the first one the attribute loop looks at.
    char* token = tokstream_get(ts);
    if (token && std::strcmp(token, "matid") == 0) {
        long id = 0;
        if (!ReadInt(ts, id, "Material index", false))
            return false;
        if (id < 0)
            WTwarning("negative material index parsed from nff file\n");
        else
            matid = static_cast<int>(id);
        token = tokstream_get(ts);
    } else if (token && IsColorToken(token) && std::strcmp(token, "both") != 0) {
        tokstream_unget(ts);
        unsigned rgb = 0;
        if (!ReadColor(ts, rgb, "Polygon color", false))
            return false;
        if (!WTgeometry_getmtable(g))
            GiveTable(g, DefaultTable(), true);
        matid = WTmtable_colorindex(WTgeometry_getmtable(g), rgb);
        token = tokstream_get(ts);
    }
    // Attributes are gathered first and applied once the polygon exists, so "rot" or "scale" may
    // stand before or after the texture they belong to.
    bool both = false, mirror = false, tint = false, textured = false, skip = false;
    long id = 0;
    int flags = 0;
    float rotation = 0, texScale = 1, translation[2] = {0, 0};
    std::string texture, portal;
    for (; token; token = tokstream_get(ts)) {
        if (std::strcmp(token, "both") == 0) {
            both = true;
        } else if (std::strcmp(token, "mirror") == 0) {
            mirror = true;
        } else if (std::strcmp(token, "tint") == 0) {
            tint = true;
        } else if (std::strcmp(token, "rot") == 0) {
            if (!tokstream_float(ts, &rotation, "Texture rotation"))
                return false;
        } else if (std::strcmp(token, "scale") == 0) {
            if (!tokstream_float(ts, &texScale, "Texture scale"))
                return false;
        } else if (std::strcmp(token, "trans") == 0) {
            if (!tokstream_float2(ts, translation, "Texture translation"))
                return false;
        } else if (token[0] == '_') {
            // The item after "_" is held in 260 characters; a longer one
            // skips the polygon.
            if (std::strlen(token + 1) > kMaxTextureItem) {
                Report(ts, "Texture name too long.\n");
                // Parsing goes on to the end of the statement, so the stream ends up at the next
                // polygon and a later bad attribute still fails the geometry.
                skip = true;
                continue;
            }
            // The shortest item is a mark, a letter, a separator and one character of name.
            // "_s_wood" gives the flags of 's' and the texture "wood".
            if (std::strlen(token) < 4) {
                Report(ts, "Polygon attribute unknown.\n");
                return false;
            }
            textured = true;
            flags = TextureFlagsOfLetter(token[1]);
            texture = token + 3;
        } else if (token[0] == '-' && token[1] != '\0') {
            portal = token + 1;
        } else if (const char* eq = std::strchr(token, '=')) {
            // Only "id=" is an assignment: in "id=7" the sign stands at offset 2 and the number
            // starts at 3. The whole remainder must be a number within int range.
            if (eq - token != 2 || std::strncmp(token, "id", 2) != 0) {
                Report(ts, "Polygon assignment unknown.\n");
                return false;
            }
            char* end = nullptr;
            errno = 0;
            id = std::strtol(eq + 1, &end, 10);
            if (end == eq + 1 || *end != '\0' || errno == ERANGE || id > INT_MAX || id < INT_MIN) {
                Report(ts, "ID number invalid.\n");
                return false;
            }
        } else {
            Report(ts, "Polygon attribute unknown.\n");
            return false;
        }
    }
    if (skip) {
        ++ignored;
        return true;
    }
    // A polygon the geometry refuses is counted as ignored, and reading continues with the next
    // one.
    WTpoly* poly = WTgeometry_closepoly(g, indices, static_cast<int>(count), matid);
    if (!poly) {
        Report(ts, "Problem is with this polygon.\n");
        ++ignored;
        return true;
    }
    WTpoly_setbothsides(poly, both);
    WTpoly_setid(poly, static_cast<int>(id));
    // Comes after closepoly because the texture and its settings belong to the finished polygon.
    if (textured)
        ApplyTexture(poly, g, texture, flags, rotation, texScale, translation, mirror, tint);
    // The name goes both to the polygon and to the list from which nff_read_nodes registers
    // portals. The list may hold the same name several times.
    if (s.portals && !portal.empty()) {
        WTpoly_setportal(poly, portal.c_str());
        s.portals->push_back(portal);
    }
    return true;
}

// One geometry starting at its name token; null with Failed or End.
WTgeometry* ReadGeometry(NffState& s, const char* name, WTmtable* callerTable, Outcome& outcome) {
    TokenStream* ts = s.ts;
    // Set in advance, so that each early return reports a failure without having to say so.
    outcome = Outcome::Failed;
    WTgeometry* g = WTgeometry_new();
    WTgeometry_setname(g, name);
    auto fail = [&]() -> WTgeometry* {
        WTgeometry_delete(g);
        return nullptr;
    };
    // The caller's table, from the previous geometry, comes before a default one. From version
    // 2.99 on a geometry without either starts with no table and gets one from an "mtable"
    // statement or its first colour.
    if (callerTable)
        WTgeometry_setmtable(g, callerTable);
    else if (s.version < 2.99f)
        GiveTable(g, DefaultTable(), true);
    while (char* token = tokstream_get(ts)) {
        // The name is one token. Further words on its line are ignored when they contain '=', and
        // otherwise fail the geometry.
        if (!std::strchr(token, '=')) {
            Report(ts, "Geometry attribute unknown.\n");
            return fail();
        }
    }
    char* token = tokstream_getany(ts);
    if (!token) {
        Report(ts, "Number of vertices missing.\n");
        return fail();
    }
    bool loadedHere = false;
    // The "mtable" statement is optional; any other token must be the vertex count and goes back
    // for ReadInt.
    if (std::strcmp(token, "mtable") == 0) {
        char* tableName = tokstream_get(ts);
        WTmtable* table = nullptr;
        if (tableName) {
            // loadedHere tells whether the table was read from its file just now. Only then is
            // there a creator's reference for GiveTable to drop; a table loaded earlier keeps its
            // holder.
            table = FindOrLoadTable(tableName, loadedHere);
            if (table)
                GiveTable(g, table, loadedHere);
        }
        // A missing table does not stop the load: the geometry goes on with the table it already
        // has, if any.
        if (!table)
            WTwarning("Couldn't load mtable '%s' for geometry '%s' in file '%s'.\n",
                      tableName ? tableName : "", name, s.path.c_str());
        SkipStatement(ts);
    } else {
        tokstream_unget(ts);
    }
    long vertices = 0;
    if (!ReadInt(ts, vertices, "Number of vertices", true) || vertices < 0) {
        if (vertices < 0)
            Report(ts, "Number of vertices invalid.\n");
        return fail();
    }
    // A vertex line takes at least 6 bytes ("0 0 0\n"), a polygon line 4.
    g->vertices.reserve(std::min(static_cast<size_t>(vertices), s.fileBytes / 6));
    for (long i = 0; i < vertices; ++i)
        if (!ReadVertex(s, g))
            return fail();
    long polygons = 0;
    if (!ReadInt(ts, polygons, "Number of polygons", true) || polygons < 0) {
        if (polygons < 0)
            Report(ts, "Number of polygons invalid.\n");
        return fail();
    }
    // The count comes from the file, so the reservation is limited by what the file could hold:
    // 600 bytes claiming a million polygons reserve 150 places. The loop still expects the full
    // count and fails when the data runs out.
    g->polys.reserve(std::min(static_cast<size_t>(polygons), s.fileBytes / 4));
    int ignored = 0;
    for (long i = 0; i < polygons; ++i)
        if (!ReadPolygon(s, g, ignored))
            return fail();
    if (ignored > 0)
        WTwarning("%d polygons were ignored.\n", ignored);
    // A geometry whose polygons were all ignored, or that lists none, is deleted and ends the
    // reading of the file.
    if (WTgeometry_numpolys(g) == 0) {
        WTwarning("No valid polygons in object.\n");
        outcome = Outcome::End;
        return fail();
    }
    // Done last, when all vertices and polygons have their material indices, because the merge has
    // to move them.
    if (loadedHere)
        MergeIntoCallerTable(g, callerTable);
    outcome = Outcome::Done;
    return g;
}

// Takes header statements in any order until a token that is not a header keyword, which is the
// first geometry's name. True with first null means that the file ended inside the header. first
// points into the stream's buffer, so it must be copied before reading on.
bool ReadHeader(NffState& s, WTviewrecord* view, bool& distinct, char*& first) {
    TokenStream* ts = s.ts;
    first = nullptr;
    while (char* token = tokstream_getany(ts)) {
        if (std::strcmp(token, "version") == 0) {
            if (!tokstream_float(ts, &s.version, "Version number"))
                return false;
        } else if (std::strcmp(token, "viewpos") == 0) {
            WTp3 p;
            if (!tokstream_float3(ts, p, "View position"))
                return false;
            // The numbers are read and checked even when the caller wants no view.
            if (view) {
                std::copy(p, p + 3, view->position);
                view->hasPosition = true;
            }
        } else if (std::strcmp(token, "viewdir") == 0) {
            WTp3 d;
            if (!tokstream_float3(ts, d, "View direction"))
                return false;
            if (view) {
                OrientationOfDirection(d, view->orientation);
                view->hasOrientation = true;
            }
        } else if (std::strcmp(token, "distinct") == 0) {
            distinct = true;
        } else {
            first = token;
            return true;
        }
    }
    return true;
}

} // namespace

// Reads the header, then geometries until the file ends or one fails; those read before the
// failure are kept. With merge on, geometries share one table and are joined into one unless the
// header says "distinct".
WTgeometrylist nff_read(FILE* file, const char* path, WTviewrecord* view, float scale, FLAG merge,
                        WTportallist* portals) {
    const std::string name = path ? path : "";
    TokenStream* ts = tokstream_open(name.c_str(), file, "//");
    if (!ts)
        return {};
    WTgeometrylist result;
    char* token = tokstream_getany(ts);
    if (!token) {
        WTwarning("File %s has no data\n", name.c_str());
        tokstream_close(ts);
        return {};
    }
    if (std::strcmp(token, "nff") != 0 && std::strcmp(token, "s8") != 0) {
        WTwarning("File %s. '%s' is not the magic string ('%s')\n", name.c_str(), token, "nff");
        tokstream_close(ts);
        return {};
    }
    NffState s;
    s.ts = ts;
    s.path = name;
    s.scale = scale;
    s.portals = portals;
    struct stat st {};
    // If the size cannot be found it stays 0: nothing is reserved ahead and the vectors grow as
    // they are filled.
    if (::fstat(::fileno(ts->file), &st) == 0 && st.st_size > 0)
        s.fileBytes = static_cast<size_t>(st.st_size);
    bool distinct = false;
    char* first = nullptr;
    if (!ReadHeader(s, view, distinct, first)) {
        tokstream_close(ts);
        return {};
    }
    WTmtable* previous = nullptr;
    for (char* geometryName = first; geometryName; geometryName = tokstream_getany(ts)) {
        // The name lives in the line buffer, which the next line replaces.
        const std::string copy = geometryName;
        Outcome outcome;
        // Passing the last table on gives merged geometries a common set of material indices.
        // Without merge each starts on its own.
        WTgeometry* g = ReadGeometry(s, copy.c_str(), merge ? previous : nullptr, outcome);
        if (!g)
            break;
        result.push_back(g);
        previous = WTgeometry_getmtable(g);
    }
    tokstream_close(ts);
    if (result.empty()) {
        WTwarning("File '%s' has no readable geometries\n", name.c_str());
        return {};
    }
    if (result.size() > 1 && !distinct && merge) {
        WTgeometry* merged = WTgeometry_merge(result.data(), static_cast<int>(result.size()));
        result.assign(1, merged);
    }
    // Runs after the merge, so a merged model is closed once, as a whole.
    return CloseGeometries(result, name);
}

// Gives each geometry a node without a parent, for the caller to attach. Portals are registered
// with the universe only after all nodes exist.
WTnodelist nff_read_nodes(FILE* file, const char* path, WTviewrecord* view, float scale, FLAG merge,
                          FLAG) {
    WTportallist portals;
    WTnodelist nodes;
    for (WTgeometry* g : nff_read(file, path, view, scale, merge, &portals)) {
        WTnode* node = WTgeometrynode_new(nullptr, g);
        WTnode_setname(node, WTgeometry_getname(g));
        nodes.push_back(node);
    }
    for (const std::string& portal : portals)
        WTuniverse_addportal(portal.c_str());
    return nodes;
}

// ------------------------------------------------------------------ writers
namespace {

// The version written decides how the file is read back: 2.10 leads to a default table filled from
// colours, 3.00 to an "mtable" statement and material indices. WriteGeometry tests the same option
// and has to agree.
bool WriteHeader(FILE* f) {
    if (WTuniverse_getoption(WTOPTION_FILE210))
        return std::fputs("nff\nversion 2.10\n", f) >= 0;
    return std::fprintf(f, "nff\nversion %1.2f\n", 3.0) >= 0;
}

// The file holds a direction, not a full orientation, so any roll about the line of sight is not
// saved.
bool WriteView(FILE* f, const WTviewrecord& view) {
    float d[3];
    DirectionOfOrientation(view.orientation, d);
    return std::fprintf(f, "viewpos  %f %f %f\n", view.position[0], view.position[1],
                        view.position[2]) >= 0 &&
           std::fprintf(f, "viewdir  %f %f %f\n", d[0], d[1], d[2]) >= 0;
}

// Writes the parts in the order ReadGeometry expects them: name, table, vertices, polygons. False
// means that a write failed and the file is incomplete.
bool WriteGeometry(FILE* f, WTgeometry* g) {
    const bool v210 = WTuniverse_getoption(WTOPTION_FILE210);
    const bool saveUv = WTuniverse_getoption(WTOPTION_SAVETEXTUREUV);
    const bool color24 = WTuniverse_getoption(WTOPTION_COLOR24);
    const bool portals = WTuniverse_getoption(WTOPTION_PORTALS);
    WTmtable* table = WTgeometry_getmtable(g);
    // A blank in the name would be fatal on reading, since ReadGeometry fails on a second word
    // without '='.
    const std::string name = TokenName(WTgeometry_getname(g), "geometry");
    if (std::fprintf(f, "\n%s\n", name.c_str()) < 0)
        return false;
    if (!v210 && table) {
        // Must come before the name is printed, because writing the table also gives an unnamed
        // one its name.
        if (!WriteTableBeside(table))
            return false;
        if (std::fprintf(f, "mtable %s\n", table->name.c_str()) < 0)
            return false;
    }
    // Polygons below use the plan's corners, which count the plan's vertices and not the
    // geometry's, as a vertex may have been written more than once.
    const WritePlan plan = PlanVertices(g, saveUv);
    if (std::fprintf(f, "%d\n", static_cast<int>(plan.vertices.size())) < 0)
        return false;
    for (const OutVertex& out : plan.vertices) {
        const Vertex& v = g->vertices[static_cast<size_t>(out.source)];
        bool ok = std::fprintf(f, "%f %f %f", v.position[0], v.position[1], v.position[2]) >= 0;
        if (ok && v.hasNormal)
            ok = std::fprintf(f, " norm %f %f %f", v.normal[0], v.normal[1], v.normal[2]) >= 0;
        if (ok && out.hasUv)
            ok = std::fprintf(f, " uv %f %f", out.uv[0], out.uv[1]) >= 0;
        if (ok && v.matid >= 0) {
            // The old format has no table to refer to, so the material is written as its colour.
            ok = v210 ? std::fprintf(f, " rgb 0x%06x", WTmtable_getcolor(table, v.matid)) >= 0
                      : std::fprintf(f, " matid %d", v.matid) >= 0;
        }
        if (!ok || std::fputs("\n", f) < 0)
            return false;
    }
    if (std::fprintf(f, "%d\n", static_cast<int>(g->polys.size())) < 0)
        return false;
    for (size_t i = 0; i < g->polys.size(); ++i) {
        WTpoly* poly = g->polys[i].get();
        const auto& corners = plan.corners[i];
        // The polygon count is already in the file, so a short polygon is written all the same.
        // ReadPolygon skips one that has 1 or 2 corners.
        if (corners.size() < 3)
            WTwarning("Polygon %d has only %d verts!\n", static_cast<int>(i),
                      static_cast<int>(corners.size()));
        bool ok = std::fprintf(f, "%d", static_cast<int>(corners.size())) >= 0;
        for (int c : corners)
            ok = ok && std::fprintf(f, " %d", c) >= 0;
        if (!v210) {
            ok = ok && std::fprintf(f, " matid %d", poly->matid) >= 0;
        } else {
            const unsigned rgb = WTmtable_getcolor(table, poly->matid);
            // Keeps the upper four bits of each component: 0x12ab9f becomes 0x1a9. With "0x" that
            // makes five characters, the length by which ReadColor knows the short form.
            const unsigned rgb12 = (rgb >> 12 & 0xf00) | (rgb >> 8 & 0xf0) | (rgb >> 4 & 0xf);
            ok = ok && (color24 ? std::fprintf(f, " 0x%06x", rgb)
                                : std::fprintf(f, " 0x%03x", rgb12)) >= 0;
        }
        if (ok && poly->bothSides)
            ok = std::fputs(" both", f) >= 0;
        // 0 is what ReadPolygon assumes when no id is given, so it can be left out.
        if (ok && poly->id != 0)
            ok = std::fprintf(f, " id=%d", poly->id) >= 0;
        if (ok && !poly->texture.empty()) {
            ok = std::fprintf(f, " _%c_%s", LetterOfTextureFlags(poly->textureFlags),
                              TokenName(poly->texture.c_str(), "texture").c_str()) >= 0;
            // "tint" is written only in the 3.00 format.
            if (ok && poly->textureTint && !v210)
                ok = std::fputs(" tint ", f) >= 0;
            // Rotation, scale and translation are left out when within 0.004 of the reader's
            // defaults of 0, 1 and 0, so very small settings are not kept.
            if (ok && std::fabs(poly->textureRotation) >= 0.004f)
                ok = std::fprintf(f, " rot %f", poly->textureRotation) >= 0;
            if (ok && poly->textureMirror)
                ok = std::fputs(" mirror", f) >= 0;
            if (ok && std::fabs(poly->textureScale - 1.0f) >= 0.004f)
                ok = std::fprintf(f, " scale %f", poly->textureScale) >= 0;
            if (ok && (std::fabs(poly->textureTranslation[0]) >= 0.004f ||
                       std::fabs(poly->textureTranslation[1]) >= 0.004f))
                ok = std::fprintf(f, " trans %f %f", poly->textureTranslation[0],
                                  poly->textureTranslation[1]) >= 0;
        }
        if (ok && portals && !poly->portal.empty())
            ok = std::fprintf(f, " -%s", poly->portal.c_str()) >= 0;
        if (!ok || std::fputs("\n", f) < 0)
            return false;
    }
    return true;
}

} // namespace

// The view has to stand before the geometry, because ReadHeader looks for it only ahead of the
// first geometry name. The file stays open for the caller to close.
bool nff_write_geometry(FILE* f, WTgeometry* g, const WTviewrecord* view) {
    if (!f || !g || !WriteHeader(f))
        return false;
    if (view && !WriteView(f, *view))
        return false;
    return WriteGeometry(f, g);
}

// Nodes without a geometry are passed over. The first failed write ends the job, and the caller
// then discards the file.
bool nff_write_nodes(FILE* f, const WTnodelist& nodes) {
    if (!f || !WriteHeader(f))
        return false;
    for (WTnode* node : nodes)
        if (WTgeometry* g = WTnode_getgeometry(node))
            if (!WriteGeometry(f, g))
                return false;
    return true;
}

// Null entries are skipped. An empty list gives a file with only a header, which nff_read reports
// as having no readable geometries.
bool nff_write_geometries(FILE* f, const WTgeometrylist& geometries) {
    if (!f || !WriteHeader(f))
        return false;
    for (WTgeometry* g : geometries)
        if (g && !WriteGeometry(f, g))
            return false;
    return true;
}

// Writes the current viewpoint and then all polygons as a single geometry in world coordinates, so
// the division into nodes is not kept.
bool nff_write_universe(FILE* f) {
    if (!f || !WriteHeader(f))
        return false;
    WTviewrecord view;
    UniverseView(view);
    if (!WriteView(f, view))
        return false;
    WTgeometry* all = UniverseGeometry(nullptr);
    const char* name = WTuniverse_getname();
    WTgeometry_setname(all, name ? name : "WTuniverse");
    // The universe's polygons keep their material indices without a table
    // of their own.
    const bool ok = WriteGeometry(f, all);
    // The combined geometry was made for this call and belongs to it, so it is deleted whether or
    // not the write succeeded.
    WTgeometry_delete(all);
    return ok;
}

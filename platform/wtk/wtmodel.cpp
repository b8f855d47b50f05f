// What the model-file readers and writers need of the toolkit stand-in:
// universe options and search folders, the message output, vertex and
// polygon attributes, polygon closing, geometry and table merging, colour
// look-up in material tables, and the spot and ambient lights.
#include "wt.h"

#include "wtk_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

using namespace korvant::wtk;

namespace {

// The has... flags keep a setting that was never given, or was cleared with null, apart from one
// set to an empty string; the getters return null for the first and a pointer for the second. The
// initial values here are also what ResetUniverseSettings goes back to.
struct Settings {
    bool saving = true;
    bool saveUv = false;
    bool file210 = false;
    bool color24 = false;
    bool portals = false;
    bool hasName = false;
    std::string name;
    bool hasModelPath = false;
    std::string modelPath;
    bool hasImagePath = false;
    std::string imagePath;
    std::vector<std::string> portalNames;
    WTmessage_sinkfn sink = nullptr;
    std::map<int, bool> others; // options the headless toolkit only keeps
};

// The settings are built on the first call, so code running during static initialisation elsewhere
// can already use them.
Settings& S() {
    static Settings settings;
    return settings;
}

// A sink takes the place of stderr. The pointer it gets belongs to the caller's string, so a sink
// that keeps the text has to copy it. No line break is added.
void Emit(const std::string& text) {
    if (S().sink) {
        S().sink(text.c_str());
        return;
    }
    std::fputs(text.c_str(), stderr);
}

// Formats in two passes: the first measures the text, the second writes it. Empty output and a
// formatting error both give an empty string.
std::string Format(const char* format, va_list args) {
    va_list copy;
    // Measuring uses up an argument list, so it runs on a copy and leaves args fresh for the
    // second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    // The extra byte holds the terminator vsnprintf writes; the resize below drops it again, so
    // "abc" is written into 4 bytes and returned with length 3.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

// The common guard of the vertex functions: a null geometry, a negative index and one past the end
// all fail here, before anything is indexed.
bool ValidVertex(WTgeometry* g, int index) {
    return g && index >= 0 && index < static_cast<int>(g->vertices.size());
}

bool IsLightNode(WTnode* node) {
    return node && node->type == WTNODE_LIGHT;
}

// Writes any three-float field of a light, the attenuation coefficients included. The target has
// to lie inside the same light's record.
bool SetRgb(WTnode* light, float* target, float r, float g, float b) {
    if (!IsLightNode(light))
        return false;
    target[0] = r;
    target[1] = g;
    target[2] = b;
    return true;
}

// All three outputs are required, and on failure none of them is written.
bool GetRgb(WTnode* light, const float* source, float* r, float* g, float* b) {
    if (!IsLightNode(light) || !r || !g || !b)
        return false;
    *r = source[0];
    *g = source[1];
    *b = source[2];
    return true;
}

unsigned char ColorByte(float v) {
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative
    // values, and does not reach the rounding.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    // Rounds to the nearest step: 0.5 becomes 127.5 and then 128.
    return static_cast<unsigned char>(std::lround(v * 255.0f));
}

// Picks the property that stands for an entry's colour. Plain diffuse is used just for a table
// that has it without ambient-diffuse; a table with neither falls to ambient-diffuse. The look-up
// and the reading of colours both go through here, so they compare the same property. The table
// must not be null.
int ColorProperty(WTmtable* table) {
    return (table->properties & WTMAT_AMBIENTDIFFUSE) || !(table->properties & WTMAT_DIFFUSE)
               ? WTMAT_AMBIENTDIFFUSE
               : WTMAT_DIFFUSE;
}

} // namespace

namespace korvant::wtk {

void ResetUniverseSettings() {
    const WTmessage_sinkfn sink = S().sink;
    // Replaces the whole record, so the sink has to be saved first and put back. Name, path and
    // portal pointers handed out earlier are no longer valid after this.
    S() = Settings{};
    S().sink = sink;
}

} // namespace korvant::wtk

// ------------------------------------------------------------------ options
void WTuniverse_setoption(int option, FLAG on) {
    Settings& s = S();
    switch (option) {
    case WTOPTION_SAVING:
        s.saving = on;
        break;
    case WTOPTION_SAVETEXTUREUV:
        s.saveUv = on;
        break;
    case WTOPTION_FILE210:
        s.file210 = on;
        break;
    case WTOPTION_COLOR24:
        s.color24 = on;
        break;
    case WTOPTION_PORTALS:
        s.portals = on;
        break;
    default:
        // Options without a field of their own are remembered by number, so WTuniverse_getoption
        // can give them back.
        s.others[option] = on;
        break;
    }
}

FLAG WTuniverse_getoption(int option) {
    const Settings& s = S();
    switch (option) {
    case WTOPTION_SAVING:
        return s.saving;
    case WTOPTION_SAVETEXTUREUV:
        return s.saveUv;
    case WTOPTION_FILE210:
        return s.file210;
    case WTOPTION_COLOR24:
        return s.color24;
    case WTOPTION_PORTALS:
        return s.portals;
    default: {
        // Uses find rather than the index operator, so asking for an option does not create it;
        // one that was not set reads as FALSE.
        const auto it = s.others.find(option);
        return it != s.others.end() && it->second ? TRUE : FALSE;
    }
    }
}

void WTuniverse_setname(const char* name) {
    S().hasName = name != nullptr;
    S().name = name ? name : "";
}

const char* WTuniverse_getname() {
    // The pointer is into the stored string and holds until the name is set again or the settings
    // are reset. The two path getters work the same way.
    return S().hasName ? S().name.c_str() : nullptr;
}

void WTuniverse_setmodelpath(const char* folders) {
    S().hasModelPath = folders != nullptr;
    S().modelPath = folders ? folders : "";
}

const char* WTuniverse_getmodelpath() {
    return S().hasModelPath ? S().modelPath.c_str() : nullptr;
}

void WTuniverse_setimagepath(const char* folder) {
    S().hasImagePath = folder != nullptr;
    S().imagePath = folder ? folder : "";
}

const char* WTuniverse_getimagepath() {
    return S().hasImagePath ? S().imagePath.c_str() : nullptr;
}

// Names are kept in the order they are added, duplicates included, and a null is ignored.
void WTuniverse_addportal(const char* name) {
    if (name)
        S().portalNames.emplace_back(name);
}

int WTuniverse_numportals() {
    return static_cast<int>(S().portalNames.size());
}

const char* WTuniverse_getportal(int index) {
    if (index < 0 || index >= WTuniverse_numportals())
        return nullptr;
    // Adding another portal can move the stored strings, so a caller should not hold this pointer
    // across WTuniverse_addportal.
    return S().portalNames[static_cast<size_t>(index)].c_str();
}

// ----------------------------------------------------------------- messages
void WTmessage_setsink(WTmessage_sinkfn fn) {
    // Null sends messages back to stderr.
    S().sink = fn;
}

WTmessage_sinkfn WTmessage_getsink() {
    return S().sink;
}

void WTwarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = "WTK Warning: " + Format(format, args);
    va_end(args);
    // Recorded before it is sent out, so the last error is already set when a sink runs. WTmessage
    // leaves the last error alone.
    SetLastError(text);
    Emit(text);
}

void WTmessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    Emit(text);
}

// --------------------------------------------------------------- geometries
void WTgeometry_delete(WTgeometry* g) {
    if (!g)
        return;
    // Gives back the one table reference the geometry holds. The polygons are owned by the
    // geometry and go with it, so WTpoly pointers taken from it end here.
    if (g->table)
        WTmtable_delete(g->table);
    delete g;
}

void WTgeometry_setname(WTgeometry* g, const char* name) {
    if (g)
        g->name = name ? name : "";
}

const char* WTgeometry_getname(WTgeometry* g) {
    return g ? g->name.c_str() : "";
}

FLAG WTgeometry_setvertexnormal(WTgeometry* g, int index, const WTp3 normal) {
    if (!ValidVertex(g, index))
        return FALSE;
    Vertex& v = g->vertices[static_cast<size_t>(index)];
    // Stored as given, without scaling to unit length; WTgeometry_close later refuses a normal
    // that is not finite.
    std::copy(normal, normal + 3, v.normal);
    v.hasNormal = true;
    return TRUE;
}

FLAG WTgeometry_hasvertexnormal(WTgeometry* g, int index) {
    return ValidVertex(g, index) && g->vertices[static_cast<size_t>(index)].hasNormal;
}

FLAG WTgeometry_setvertexuv(WTgeometry* g, int index, float u, float v) {
    if (!ValidVertex(g, index))
        return FALSE;
    Vertex& vx = g->vertices[static_cast<size_t>(index)];
    vx.uv[0] = u;
    vx.uv[1] = v;
    vx.hasUv = true;
    return TRUE;
}

FLAG WTgeometry_getvertexuv(WTgeometry* g, int index, float* u, float* v) {
    // A vertex whose uv was not set fails, rather than reporting the default 0, 0. Either output
    // may be null.
    if (!ValidVertex(g, index) || !g->vertices[static_cast<size_t>(index)].hasUv)
        return FALSE;
    const Vertex& vx = g->vertices[static_cast<size_t>(index)];
    if (u)
        *u = vx.uv[0];
    if (v)
        *v = vx.uv[1];
    return TRUE;
}

FLAG WTgeometry_setvertexmatid(WTgeometry* g, int index, int matid) {
    if (!ValidVertex(g, index))
        return FALSE;
    g->vertices[static_cast<size_t>(index)].matid = matid;
    return TRUE;
}

int WTgeometry_getvertexmatid(WTgeometry* g, int index) {
    // A bad index gives the same -1 as a vertex without a material of its own.
    return ValidVertex(g, index) ? g->vertices[static_cast<size_t>(index)].matid : -1;
}

FLAG WTgeometry_setvertexflags(WTgeometry* g, int index, int flags) {
    if (!ValidVertex(g, index))
        return FALSE;
    g->vertices[static_cast<size_t>(index)].flags = flags;
    return TRUE;
}

int WTgeometry_getvertexflags(WTgeometry* g, int index) {
    return ValidVertex(g, index) ? g->vertices[static_cast<size_t>(index)].flags : 0;
}

// Adds a polygon with its unit normal computed from the corner order. Everything is checked before
// WTgeometry_addpoly is called, so indices out of range, fewer than three corners or a shape
// without area leave the geometry unchanged and return null.
WTpoly* WTgeometry_closepoly(WTgeometry* g, const int* vertices, int count, int matid) {
    if (!g || !vertices || count < 3)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (!ValidVertex(g, vertices[i]))
            return nullptr;
    // Newell's normal: the summed cross products of the edges, zero for a
    // polygon without area.
    double n[3] = {0, 0, 0};
    // The modulo closes the ring from the last corner to the first. For (0,0,0), (1,0,0), (1,1,0)
    // the last edge alone contributes, (1-0)*(1+0) = 1 to n[2], giving +z; the reverse order gives
    // -z. Sums are in double to lose less to cancellation between nearly equal coordinates.
    for (int i = 0; i < count; ++i) {
        const float* a = g->vertices[static_cast<size_t>(vertices[i])].position;
        const float* b = g->vertices[static_cast<size_t>(vertices[(i + 1) % count])].position;
        n[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
        n[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
        n[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The negated test catches NaN as well as zero, and the second one infinity, so the division
    // below cannot produce a normal that is not finite.
    if (!(len > 0) || !std::isfinite(len))
        return nullptr;
    WTpoly* poly = WTgeometry_addpoly(g, vertices, count, matid);
    if (!poly)
        return nullptr;
    for (int i = 0; i < 3; ++i)
        poly->normal[i] = static_cast<float>(n[i] / len);
    return poly;
}

// Tests the geometry without changing it: it needs at least one polygon and finite positions.
// Normals are tested just where one was set.
FLAG WTgeometry_close(WTgeometry* g) {
    if (!g || g->polys.empty())
        return FALSE;
    for (const Vertex& v : g->vertices)
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(v.position[i]) || (v.hasNormal && !std::isfinite(v.normal[i])))
                return FALSE;
    return TRUE;
}

int WTpoly_getvertex(WTpoly* poly, int corner) {
    // The -1 for a bad corner is itself an invalid vertex index, so passing it on to the vertex
    // functions fails cleanly.
    if (!poly || corner < 0 || corner >= static_cast<int>(poly->vertices.size()))
        return -1;
    return poly->vertices[static_cast<size_t>(corner)];
}

void WTpoly_getnormal(WTpoly* poly, WTp3 normal) {
    for (int i = 0; i < 3; ++i)
        normal[i] = poly ? poly->normal[i] : 0.0f;
}

// Moves the contents of the other geometries into the first and deletes them, so the caller keeps
// just list[0]. Null entries and repeats of the first are skipped. Material ids are carried over
// unchanged and then count in the first geometry's table, so they have to fit that table
// beforehand.
WTgeometry* WTgeometry_merge(WTgeometry** list, int count) {
    if (!list || count <= 0 || !list[0])
        return nullptr;
    WTgeometry* first = list[0];
    for (int i = 1; i < count; ++i) {
        WTgeometry* other = list[i];
        if (!other || other == first)
            continue;
        // Taken before the vertices are appended, since it is the shift for the incoming indices:
        // with 4 vertices in the first geometry, a polygon 0, 1, 2 becomes 4, 5, 6.
        const int offset = static_cast<int>(first->vertices.size());
        first->vertices.insert(first->vertices.end(), other->vertices.begin(),
                               other->vertices.end());
        for (auto& poly : other->polys) {
            for (int& v : poly->vertices)
                v += offset;
            // Moving the owner leaves the polygon at its address, so pointers to it stay valid
            // after the other geometry is deleted.
            first->polys.push_back(std::move(poly));
        }
        WTgeometry_delete(other);
    }
    return first;
}

// ---------------------------------------------------------------- polygons
void WTpoly_setid(WTpoly* poly, int id) {
    if (poly)
        poly->id = id;
}

int WTpoly_getid(WTpoly* poly) {
    return poly ? poly->id : 0;
}

void WTpoly_setbothsides(WTpoly* poly, FLAG on) {
    if (poly)
        poly->bothSides = on != 0;
}

FLAG WTpoly_getbothsides(WTpoly* poly) {
    return poly && poly->bothSides;
}

FLAG WTpoly_settexture(WTpoly* poly, const char* name, int flags) {
    if (!poly || !name)
        return FALSE;
    poly->texture = name;
    // Other bits are dropped, so WTpoly_gettextureflags reports these two at most.
    poly->textureFlags = flags & (WTTEXTURE_FIRST | WTTEXTURE_SECOND);
    // A plain texture discards the uvs of an earlier WTpoly_settextureuv. Rotation, scale,
    // translation, mirroring and tint stay as they were.
    poly->textureUv = false;
    poly->uvs.clear();
    return TRUE;
}

FLAG WTpoly_settextureuv(WTpoly* poly, WTgeometry* g, const char* name, int flags) {
    if (!poly || !g || !name)
        return FALSE;
    // Collected in a local list first, so a corner without a uv fails with the polygon's old
    // texture untouched. The values are copies: changing a vertex uv later does not reach the
    // polygon.
    std::vector<float> uvs;
    for (int v : poly->vertices) {
        if (!ValidVertex(g, v) || !g->vertices[static_cast<size_t>(v)].hasUv)
            return FALSE;
        uvs.push_back(g->vertices[static_cast<size_t>(v)].uv[0]);
        uvs.push_back(g->vertices[static_cast<size_t>(v)].uv[1]);
    }
    // Has to come before the uvs are stored, because it clears them and the textureUv flag.
    WTpoly_settexture(poly, name, flags);
    poly->uvs = std::move(uvs);
    poly->textureUv = true;
    return TRUE;
}

int WTpoly_gettextureflags(WTpoly* poly) {
    return poly ? poly->textureFlags : 0;
}

FLAG WTpoly_gettextureuv(WTpoly* poly, int corner, float* u, float* v) {
    if (!poly || !poly->textureUv || corner < 0 ||
        corner >= static_cast<int>(poly->vertices.size()))
        return FALSE;
    // The corner counts within the polygon, not the geometry; corner 2 reads uvs[4] and uvs[5].
    if (u)
        *u = poly->uvs[static_cast<size_t>(corner) * 2];
    if (v)
        *v = poly->uvs[static_cast<size_t>(corner) * 2 + 1];
    return TRUE;
}

void WTpoly_rotatetexture(WTpoly* poly, float angle) {
    // Turns add up over calls, and the sum is not wrapped to a full circle.
    if (poly)
        poly->textureRotation += angle;
}

float WTpoly_gettexturerotation(WTpoly* poly) {
    return poly ? poly->textureRotation : 0.0f;
}

void WTpoly_scaletexture(WTpoly* poly, float scale) {
    // Factors multiply: 2 and then 0.5 gives 1 again. After a factor of 0 no finite factor brings
    // the scale back.
    if (poly)
        poly->textureScale *= scale;
}

float WTpoly_gettexturescale(WTpoly* poly) {
    return poly ? poly->textureScale : 1.0f;
}

void WTpoly_translatetexture(WTpoly* poly, float u, float v) {
    if (!poly)
        return;
    poly->textureTranslation[0] += u;
    poly->textureTranslation[1] += v;
}

void WTpoly_gettexturetranslation(WTpoly* poly, float* u, float* v) {
    if (u)
        *u = poly ? poly->textureTranslation[0] : 0.0f;
    if (v)
        *v = poly ? poly->textureTranslation[1] : 0.0f;
}

void WTpoly_mirrortexture(WTpoly* poly) {
    // A toggle, so a second call undoes the first.
    if (poly)
        poly->textureMirror = !poly->textureMirror;
}

FLAG WTpoly_gettexturemirror(WTpoly* poly) {
    return poly && poly->textureMirror;
}

void WTpoly_settint(WTpoly* poly, FLAG on) {
    if (poly)
        poly->textureTint = on != 0;
}

FLAG WTpoly_gettint(WTpoly* poly) {
    return poly && poly->textureTint;
}

void WTpoly_setportal(WTpoly* poly, const char* name) {
    if (poly)
        poly->portal = name ? name : "";
}

const char* WTpoly_getportal(WTpoly* poly) {
    // An empty name counts as no portal, so setting null or "" both read back as null.
    return poly && !poly->portal.empty() ? poly->portal.c_str() : nullptr;
}

// ---------------------------------------------------------- material tables
int WTmtable_getproperties(WTmtable* table) {
    return table ? table->properties : 0;
}

// Finds the entry with the given 0xRRGGBB colour, or appends one, so a lookup can grow the table.
// The lowest matching id wins, and just the colour property is compared, not shininess, opacity or
// the rest.
int WTmtable_colorindex(WTmtable* table, unsigned rgb) {
    if (!table)
        return -1;
    const int property = ColorProperty(table);
    const float want[3] = {static_cast<float>((rgb >> 16) & 0xff) / 255.0f,
                           static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                           static_cast<float>(rgb & 0xff) / 255.0f};
    const int n = static_cast<int>(table->entries.size());
    // Compares in whole bytes, not floats, so stored colours that round to the same bytes match.
    // Bits above the low 24 are ignored: 0xff336699 matches 0x336699.
    for (int id = 0; id < n; ++id)
        if (WTmtable_getcolor(table, id) == (rgb & 0xffffff))
            return id;
    const int id = WTmtable_newentry(table);
    WTmtable_setvalue(table, id, want, property);
    return id;
}

unsigned WTmtable_getcolor(WTmtable* table, int id) {
    float c[3] = {0, 0, 0};
    // The 0 returned for a null table or an unreadable id is also the value of black, so the
    // result alone does not tell them apart.
    if (!table || !WTmtable_getvalue(table, id, c, ColorProperty(table)))
        return 0;
    return (unsigned(ColorByte(c[0])) << 16) | (unsigned(ColorByte(c[1])) << 8) | ColorByte(c[2]);
}

// Appends copies of the source's entries and returns the shift for its ids: if the target had 5
// entries, source id 2 is now 7. The source stays with its owner.
int WTmtable_merge(WTmtable* target, WTmtable* source) {
    if (!target || !source)
        return -1;
    const int first = static_cast<int>(target->entries.size());
    // A table merged with itself is left as it is and its ids need no shift; appending a vector's
    // own range to itself would also be invalid.
    if (target == source)
        return 0;
    target->entries.insert(target->entries.end(), source->entries.begin(), source->entries.end());
    if (source->hasNames) {
        target->hasNames = true;
        // Pads with empty names up to the old entry count, so the first source name lands on the
        // first source entry even when the target had no names.
        target->names.resize(static_cast<size_t>(first));
        target->names.insert(target->names.end(), source->names.begin(), source->names.end());
    }
    return first;
}

const char* WTmtable_getname(WTmtable* table) {
    return table && !table->name.empty() ? table->name.c_str() : nullptr;
}

// ------------------------------------------------------------------- lights
WTnode* WTlightnode_newspot(WTnode* parent) {
    WTnode* node = WTlightnode_newpoint(parent);
    // A spot is a point light with its kind changed; the cone comes from the angle and exponent
    // fields.
    node->light.kind = WTLIGHT_SPOT;
    return node;
}

WTnode* WTlightnode_newambient(WTnode* parent) {
    WTnode* node = WTlightnode_newpoint(parent);
    node->light.kind = WTLIGHT_AMBIENT;
    // The record's own ambient default is black, so an ambient light is given a dim grey to start
    // with.
    const float grey[3] = {0.2f, 0.2f, 0.2f};
    std::copy(grey, grey + 3, node->light.ambient);
    return node;
}

FLAG WTlightnode_setambient(WTnode* light, float r, float g, float b) {
    // The node is tested here although SetRgb tests it again, because light->light may not be
    // formed from a null pointer as an argument. The colour and attenuation functions below follow
    // the same pattern.
    return IsLightNode(light) && SetRgb(light, light->light.ambient, r, g, b);
}

FLAG WTlightnode_getambient(WTnode* light, float* r, float* g, float* b) {
    return IsLightNode(light) && GetRgb(light, light->light.ambient, r, g, b);
}

FLAG WTlightnode_setspecular(WTnode* light, float r, float g, float b) {
    return IsLightNode(light) && SetRgb(light, light->light.specular, r, g, b);
}

FLAG WTlightnode_getspecular(WTnode* light, float* r, float* g, float* b) {
    return IsLightNode(light) && GetRgb(light, light->light.specular, r, g, b);
}

FLAG WTlightnode_setattenuation(WTnode* light, float c0, float c1, float c2) {
    return IsLightNode(light) && SetRgb(light, light->light.attenuation, c0, c1, c2);
}

FLAG WTlightnode_getattenuation(WTnode* light, float* c0, float* c1, float* c2) {
    return IsLightNode(light) && GetRgb(light, light->light.attenuation, c0, c1, c2);
}

FLAG WTlightnode_setangle(WTnode* light, float radians) {
    if (!IsLightNode(light))
        return FALSE;
    // Stored without a range check; the record's default is 0.5235988, which is 30 degrees.
    light->light.angle = radians;
    return TRUE;
}

float WTlightnode_getangle(WTnode* light) {
    return IsLightNode(light) ? light->light.angle : 0.0f;
}

FLAG WTlightnode_setexponent(WTnode* light, float exponent) {
    if (!IsLightNode(light))
        return FALSE;
    light->light.exponent = exponent;
    return TRUE;
}

float WTlightnode_getexponent(WTnode* light) {
    // The 0 for a node that is not a light is also the default exponent of a real one.
    return IsLightNode(light) ? light->light.exponent : 0.0f;
}

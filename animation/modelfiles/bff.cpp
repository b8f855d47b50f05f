// Binary neutral files (".bnff"): the content of the text neutral file in
// tagged records, every number big-endian whatever the host. The reader
// works on the whole file in memory and checks every count against what the
// rest of the file can hold before it reads or allocates anything.
#include "modelfiles_internal.h"

#include "wtk_internal.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace korvant::modelfiles;
using korvant::wtk::Vertex;

namespace {

// The reader and the writer share this limit, so a name that Out::Name accepts also passes
// Cursor::Name.
constexpr int kMaxName = 80;
constexpr uint32_t kMaxPolygonVertices = 256;
constexpr float kVersion = 6.01f;
// The smallest vertex (three floats and the flags) and polygon (count,
// material, end byte) a file can hold.
constexpr size_t kMinVertexBytes = 13;
constexpr size_t kMinPolygonBytes = 9;

// The order in which the writer lists properties and their values. A property's bit is also its
// tag byte in the file, so reordering changes the output but not what ScanTable accepts.
const int kPropertyOrder[] = {WTMAT_AMBIENT,  WTMAT_DIFFUSE,        WTMAT_SPECULAR, WTMAT_SHININESS,
                              WTMAT_EMISSION, WTMAT_AMBIENTDIFFUSE, WTMAT_OPACITY};

// Shininess and opacity are single numbers, the others colour triples. Both directions take the
// record length from here; a wrong count would shift everything read after it.
int PropertyFloats(int bit) {
    return bit == WTMAT_SHININESS || bit == WTMAT_OPACITY ? 1 : 3;
}

// Compares for equality rather than testing bits, so a byte that combines two listed properties
// counts only if that combination is itself in the list.
bool IsProperty(int byte) {
    for (int bit : kPropertyOrder)
        if (byte == bit)
            return true;
    return false;
}

// Owns the file's bytes and a read position that never passes their end. Every read checks what is
// left before it touches the data. A failed U8, U32 or Bytes moves nothing, but a failed Name or
// Floats may have consumed its first part, so callers give up rather than retry.
class Cursor {
public:
    explicit Cursor(std::vector<unsigned char> data) : data_(std::move(data)) {}
    size_t Left() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    // Looks without consuming: bff_read uses it to find the 3 that starts a geometry and leaves
    // that byte for ScanGeometry.
    bool Peek(int& byte) const {
        if (AtEnd())
            return false;
        byte = data_[pos_];
        return true;
    }
    bool U8(int& byte) {
        if (!Peek(byte))
            return false;
        ++pos_;
        return true;
    }
    bool U32(uint32_t& value) {
        if (Left() < 4)
            return false;
        // The bytes are widened to unsigned before the shift, since a byte of 128 or more shifted
        // by 24 would not fit an int. The bytes 00 00 01 02 give 258.
        value = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 |
                uint32_t(data_[pos_ + 2]) << 8 | uint32_t(data_[pos_ + 3]);
        pos_ += 4;
        return true;
    }
    bool F32(float& value) {
        uint32_t bits = 0;
        if (!U32(bits))
            return false;
        // Reinterprets the bits instead of converting the number: 3F 80 00 00 becomes 1.0.
        value = std::bit_cast<float>(bits);
        return true;
    }
    bool Floats(float* values, int n) {
        for (int i = 0; i < n; ++i)
            if (!F32(values[i]))
                return false;
        return true;
    }
    // A name: one length byte (at most 80), then that many characters.
    bool Name(std::string& name) {
        int len = 0;
        if (!U8(len) || len > kMaxName || Left() < static_cast<size_t>(len))
            return false;
        name.assign(reinterpret_cast<const char*>(&data_[pos_]), static_cast<size_t>(len));
        pos_ += static_cast<size_t>(len);
        return true;
    }
    bool Bytes(char* out, size_t n) {
        if (Left() < n)
            return false;
        std::memcpy(out, &data_[pos_], n);
        pos_ += n;
        return true;
    }

private:
    std::vector<unsigned char> data_;
    size_t pos_ = 0;
};

// Returns everything from the current position to the end. The measured size only reserves memory;
// a stream that cannot seek is still read in chunks until fread returns nothing.
std::vector<unsigned char> ReadAll(FILE* f) {
    std::vector<unsigned char> data;
    const long start = std::ftell(f);
    if (start >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end > start)
            data.reserve(static_cast<size_t>(end - start));
        // Back to where the caller stood, or the loop below would start at the end and read
        // nothing.
        std::fseek(f, start, SEEK_SET);
    }
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    return data;
}

// Reads the material part after its 4: an 8, the property bytes up to a 9, then entries up to a 5.
// The caller owns the returned table; null means that the 8 was missing or the data ran out.
WTmtable* ScanTable(Cursor& in) {
    int byte = 0;
    if (!in.U8(byte) || byte != 8) {
        WTwarning("No valid-property-list in the material part of the input file !!\n");
        WTwarning("_bff_scan_mtable returned NULL \n");
        return nullptr;
    }
    int properties = 0;
    for (;;) {
        if (!in.U8(byte))
            return nullptr;
        if (byte == 9)
            break;
        if (IsProperty(byte))
            properties |= byte;
    }
    if (properties == 0)
        WTwarning("no valid properties defined for material table\n");
    // Starts with no entries, because each 0 byte in the second part adds one.
    WTmtable* table = WTmtable_new(properties, 0, nullptr);
    table->entries.reserve(10);
    int current = -1;
    for (;;) {
        if (!in.U8(byte)) {
            WTmtable_delete(table);
            return nullptr;
        }
        if (byte == 5)
            return table;
        if (byte == 0) {
            current = WTmtable_newentry(table);
            continue;
        }
        // An unknown byte is skipped alone, as nothing tells how much data would belong to it.
        if (!IsProperty(byte))
            continue;
        float v[3] = {0, 0, 0};
        if (!in.Floats(v, PropertyFloats(byte))) {
            WTmtable_delete(table);
            return nullptr;
        }
        // Values that come before the first 0 byte have no entry to go to. They are still read, to
        // keep the position right, and then dropped.
        if (current >= 0)
            WTmtable_setvalue(table, current, v, byte);
    }
}

// Reads one vertex and adds it to the geometry. The vertex is added before its optional parts are
// read, so after false the geometry may hold an incomplete one and the caller has to discard it.
bool ScanVertex(Cursor& in, WTgeometry* g, float scale) {
    WTp3 p;
    int flags = 0;
    if (!in.Floats(p, 3) || !in.U8(flags))
        return false;
    // Only the position is scaled; normals and texture coordinates are kept as read.
    for (float& c : p)
        c *= scale;
    const int index = WTgeometry_addvertex(g, p);
    // The optional parts follow in the order normal, uv, colour, whatever bits are set. With flags
    // 7 a vertex takes 13 + 12 + 8 + 3 = 36 bytes.
    if (flags & 1) {
        WTp3 n;
        if (!in.Floats(n, 3))
            return false;
        WTgeometry_setvertexnormal(g, index, n);
    }
    if (flags & 2) {
        float uv[2];
        if (!in.Floats(uv, 2))
            return false;
        WTgeometry_setvertexuv(g, index, uv[0], uv[1]);
    }
    if (flags & 4) {
        int r = 0, gr = 0, b = 0;
        if (!in.U8(r) || !in.U8(gr) || !in.U8(b))
            return false;
        const unsigned rgb = unsigned(r) << 16 | unsigned(gr) << 8 | unsigned(b);
        // The colour is turned into an index in the geometry's own table, so that table must be
        // attached before any vertex is read. Bytes 17, 34, 51 pack to 0x112233.
        WTgeometry_setvertexmatid(g, index, WTmtable_colorindex(WTgeometry_getmtable(g), rgb));
    }
    return true;
}

// One polygon; false fails the geometry, ignored counts those not closed.
bool ScanPolygon(Cursor& in, WTgeometry* g, WTportallist* portals, int& ignored) {
    uint32_t count = 0;
    if (!in.U32(count))
        return false;
    // The index list holds 256 vertices; a longer polygon fails the geometry.
    if (count > kMaxPolygonVertices) {
        WTwarning("Polygon with %u vertices: at most 256 are allowed.\n", count);
        return false;
    }
    // The fixed size is enough only because of the count test above.
    int indices[kMaxPolygonVertices];
    const uint32_t nv = static_cast<uint32_t>(WTgeometry_numvertices(g));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        // All vertices are read before the first polygon, so nv is final here. The test is made on
        // the unsigned value, so a huge index cannot turn negative and slip through.
        if (!in.U32(index) || index >= nv)
            return false;
        indices[i] = static_cast<int>(index);
    }
    uint32_t matid = 0;
    if (!in.U32(matid))
        return false;
    // Attributes are collected first and applied once the polygon exists, so their order in the
    // file does not matter: a rotation may precede its texture. If a tag repeats, the last value
    // wins.
    bool both = false, mirror = false, textured = false;
    int flags = 0;
    float rotation = 0, scale = 1, translation[2] = {0, 0};
    std::string texture, portal;
    for (;;) {
        int tag = 0;
        if (!in.U8(tag))
            return false;
        if (tag == 0)
            break;
        std::string name;
        switch (tag) {
        case 1:
            both = true;
            break;
        case 2:
            if (!in.Name(name))
                return false;
            // The first character selects the texture flags, the second is a separator that is not
            // checked, and the rest is the texture: "V_brick" gives the flags of 'V' and "brick".
            // With fewer than three characters there would be no texture name left.
            if (name.size() >= 3) {
                textured = true;
                flags = TextureFlagsOfLetter(name[0]);
                texture = name.substr(2);
            }
            break;
        case 3:
            if (!in.Name(portal))
                return false;
            break;
        case 4:
            if (!in.F32(rotation))
                return false;
            break;
        case 5:
            if (!in.F32(scale))
                return false;
            break;
        case 6:
            if (!in.Floats(translation, 2))
                return false;
            break;
        case 7:
            mirror = true;
            break;
        default:
            break;
        }
    }
    // An id too large for an int becomes 0 instead of a negative number.
    const int id = matid > 0x7fffffffu ? 0 : static_cast<int>(matid);
    WTpoly* poly = WTgeometry_closepoly(g, indices, static_cast<int>(count), id);
    // Still a success for the caller: the record has been consumed up to its end byte, so the next
    // polygon can be read.
    if (!poly) {
        WTwarning("problem with polygon.\n");
        ++ignored;
        return true;
    }
    WTpoly_setbothsides(poly, both);
    if (textured)
        ApplyTexture(poly, g, texture, flags, rotation, scale, translation, mirror, false);
    // Without a list the portal name is read to get past it, but it is neither set nor collected.
    if (portals && !portal.empty()) {
        WTpoly_setportal(poly, portal.c_str());
        portals->push_back(portal);
    }
    return true;
}

// Reads one geometry: a 3, the name, the material part, the vertices and then the polygons. The
// caller owns the result. Null means that the position can no longer be relied on, so bff_read
// stops there.
WTgeometry* ScanGeometry(Cursor& in, float scale, WTmtable* callerTable, WTportallist* portals) {
    int byte = 0;
    std::string name;
    if (!in.U8(byte) || byte != 3)
        return nullptr;
    if (!in.Name(name)) {
        WTwarning("Geometry name unreadable (longer than 80 characters or cut off).\n");
        return nullptr;
    }
    if (!in.U8(byte) || byte != 4) {
        WTwarning("No material related information in the input file!!\n");
        return nullptr;
    }
    WTmtable* table = ScanTable(in);
    if (!table) {
        WTwarning("Cannot parse mtable for object.\n");
        return nullptr;
    }
    WTgeometry* g = WTgeometry_new();
    WTgeometry_setname(g, name.c_str());
    // From here on the table is reached through the geometry, which ScanVertex needs for its
    // colours; the local pointer is not used again.
    WTgeometry_setmtable(g, table);
    WTmtable_delete(table);
    // Every failure after this point has to go through here, since the geometry belongs to this
    // function until it is returned.
    auto fail = [&]() -> WTgeometry* {
        WTgeometry_delete(g);
        return nullptr;
    };
    uint32_t vertices = 0;
    if (!in.U32(vertices))
        return fail();
    // Dividing what is left avoids the overflow that multiplying the count could cause. With 130
    // bytes left, 10 vertices pass and 11 fail, before any memory is reserved.
    if (vertices > in.Left() / kMinVertexBytes) {
        WTwarning("Vertex count %u of geometry '%s' is more than the file holds.\n", vertices,
                  name.c_str());
        return fail();
    }
    g->vertices.reserve(vertices); // checked against the file's size above
    for (uint32_t i = 0; i < vertices; ++i)
        if (!ScanVertex(in, g, scale)) {
            WTwarning("bff_scan_vertex returned null in function bff_scan_geometry. \n");
            return fail();
        }
    uint32_t polygons = 0;
    if (!in.U32(polygons))
        return fail();
    if (polygons > in.Left() / kMinPolygonBytes) {
        WTwarning("Polygon count %u of geometry '%s' is more than the file holds.\n", polygons,
                  name.c_str());
        return fail();
    }
    g->polys.reserve(polygons);
    int ignored = 0;
    for (uint32_t i = 0; i < polygons; ++i)
        if (!ScanPolygon(in, g, portals, ignored)) {
            WTwarning("bff_scan_polygon returned null in function bff_scan_geometry. \n");
            return fail();
        }
    if (ignored > 0)
        WTwarning("%d polygons were ignored.\n", ignored);
    // Reached also when every polygon was ignored, so a returned geometry has at least one.
    if (WTgeometry_numpolys(g) == 0) {
        WTwarning("No valid polygons in object.\n");
        return fail();
    }
    // Done last, so that a geometry that failed never touches the caller's table, which is null
    // when nothing is to be merged.
    MergeIntoCallerTable(g, callerTable);
    return g;
}

// ------------------------------------------------------------------ writing
class Out {
public:
    // Collects output in memory and passes it on in blocks. Failure is sticky: after it the
    // writing methods can still be called but nothing more reaches the file, so callers need not
    // test each call. The FILE stays the caller's to close.
    explicit Out(FILE* f) : f_(f) { buffer_.reserve(kChunk); }
    // Writes the remainder, but its result is lost here; a caller that needs to know calls ok()
    // first.
    ~Out() { Flush(); }
    // Writes what is buffered; false once any write failed.
    bool Flush() {
        if (ok_ && !buffer_.empty())
            ok_ = std::fwrite(buffer_.data(), 1, buffer_.size(), f_) == buffer_.size();
        // Emptied even after a failure, so the buffer does not keep growing while callers carry
        // on.
        buffer_.clear();
        return ok_;
    }
    bool ok() { return Flush(); }
    bool good() const { return ok_; } // without flushing
    void U8(int v) { Put(static_cast<char>(v)); }
    void U16(uint32_t v) {
        Put(static_cast<char>(v >> 8));
        Put(static_cast<char>(v));
    }
    void U32(uint32_t v) {
        Put(static_cast<char>(v >> 24));
        Put(static_cast<char>(v >> 16));
        Put(static_cast<char>(v >> 8));
        Put(static_cast<char>(v));
    }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void Floats(const float* v, int n) {
        for (int i = 0; i < n; ++i)
            F32(v[i]);
    }
    void Raw(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Put(text[i]);
    }
    // Names longer than 80 characters do not fit the length byte's rule.
    void Name(const std::string& name) {
        if (name.size() > static_cast<size_t>(kMaxName)) {
            WTwarning(
                "Name '%s' is longer than 80 characters; a binary neutral file cannot hold it.\n",
                name.c_str());
            // Also stops bytes that are still buffered from being written, so the file ends at the
            // last block flushed.
            ok_ = false;
            return;
        }
        U8(static_cast<int>(name.size()));
        Raw(name.data(), name.size());
    }

private:
    static constexpr size_t kChunk = 65536;
    void Put(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= kChunk)
            Flush();
    }
    FILE* f_;
    std::string buffer_;
    bool ok_ = true;
};

void WriteStart(Out& out) {
    out.Raw("bnff", 4);
    out.F32(kVersion);
}

// Writes the two records that bff_read looks for ahead of the first geometry. The orientation is
// stored as a direction of three floats, which the reader turns back with OrientationOfDirection.
void WriteViewRecords(Out& out) {
    WTviewrecord view;
    UniverseView(view);
    float d[3];
    DirectionOfOrientation(view.orientation, d);
    out.U8(1);
    out.Floats(view.position, 3);
    out.U8(2);
    out.Floats(d, 3);
}

// The counterpart of ScanTable, including the 4 that ScanGeometry consumes. One entry with only
// ambientdiffuse takes 19 bytes: 4, 8, the property, 9, 0, the property, three floats, 5.
void WriteTableRecords(Out& out, WTmtable* table) {
    out.U8(4);
    out.U8(8);
    const int properties = WTmtable_getproperties(table);
    for (int bit : kPropertyOrder)
        if (properties & bit)
            out.U8(bit);
    out.U8(9);
    const int n = WTmtable_numentries(table);
    for (int id = 0; id < n; ++id) {
        out.U8(0);
        for (int bit : kPropertyOrder) {
            if (!(properties & bit))
                continue;
            float v[3] = {0, 0, 0};
            WTmtable_getvalue(table, id, v, bit);
            out.U8(bit);
            out.Floats(v, PropertyFloats(bit));
        }
    }
    out.U8(5);
}

// Writes what differs from the values ScanPolygon starts with, so an absent tag reads back as the
// default. The closing 0 is needed even when there are no attributes.
void WritePolygonAttributes(Out& out, WTpoly* poly, bool portals) {
    if (poly->bothSides)
        out.U8(1);
    if (!poly->texture.empty()) {
        out.U8(2);
        // The letter and the underscore count towards the name limit, which leaves 78 characters
        // for the texture.
        out.Name(std::string(1, LetterOfTextureFlags(poly->textureFlags)) + "_" + poly->texture);
        if (std::fabs(poly->textureRotation) >= 0.004f) {
            out.U8(4);
            out.F32(poly->textureRotation);
        }
        // Small differences are left out: a scale of 1.003 is not written and reads back as 1,
        // while 1.01 is written.
        if (std::fabs(poly->textureScale - 1.0f) >= 0.004f) {
            out.U8(5);
            out.F32(poly->textureScale);
        }
        if (std::fabs(poly->textureTranslation[0]) >= 0.004f ||
            std::fabs(poly->textureTranslation[1]) >= 0.004f) {
            out.U8(6);
            out.Floats(poly->textureTranslation, 2);
        }
        if (poly->textureMirror)
            out.U8(7);
    }
    if (portals && !poly->portal.empty()) {
        out.U8(3);
        out.Name(poly->portal);
    }
    out.U8(0);
}

// Writes one geometry in the order ScanGeometry reads it. The result covers everything sent to
// this Out so far, since ok() flushes and an earlier failure persists.
bool WriteGeometry(Out& out, WTgeometry* g) {
    const bool v210 = WTuniverse_getoption(WTOPTION_FILE210);
    const bool saveUv = WTuniverse_getoption(WTOPTION_SAVETEXTUREUV);
    const bool portals = WTuniverse_getoption(WTOPTION_PORTALS);
    out.U8(3);
    out.Name(TokenName(WTgeometry_getname(g), "geometry"));
    WTmtable* table = WTgeometry_getmtable(g);
    // The reader needs a material part: a geometry without a table gets a
    // one-entry ambientdiffuse table with the toolkit's defaults.
    WTmtable* fallback = nullptr;
    if (!table) {
        fallback = WTmtable_new(WTMAT_AMBIENTDIFFUSE, 1, nullptr);
        table = fallback;
    }
    WriteTableRecords(out, table);
    // The plan fixes the vertices that are written: each names its source in the geometry, and the
    // corners index the planned list. Count and polygon indices must therefore both come from the
    // plan, not from g->vertices.
    const WritePlan plan = PlanVertices(g, saveUv);
    out.U32(static_cast<uint32_t>(plan.vertices.size()));
    for (const OutVertex& o : plan.vertices) {
        const Vertex& v = g->vertices[static_cast<size_t>(o.source)];
        const bool colour = v210 && v.matid >= 0;
        out.Floats(v.position, 3);
        // These bits announce the blocks that follow, so each must use the same condition as its
        // block below. A normal with uv and no colour gives 3.
        out.U8((v.hasNormal ? 1 : 0) | (o.hasUv ? 2 : 0) | (colour ? 4 : 0));
        if (v.hasNormal)
            out.Floats(v.normal, 3);
        if (o.hasUv)
            out.Floats(o.uv, 2);
        if (colour) {
            const unsigned rgb = WTmtable_getcolor(table, v.matid);
            out.U8(static_cast<int>(rgb >> 16 & 0xff));
            out.U8(static_cast<int>(rgb >> 8 & 0xff));
            out.U8(static_cast<int>(rgb & 0xff));
        }
    }
    out.U32(static_cast<uint32_t>(g->polys.size()));
    // good() is asked for each polygon because ok() would flush the buffer every time.
    for (size_t i = 0; i < g->polys.size() && out.good(); ++i) {
        WTpoly* poly = g->polys[i].get();
        const auto& corners = plan.corners[i];
        // Only a warning: the polygon count is already written, so leaving this one out would
        // misalign the rest.
        if (corners.size() < 3)
            WTwarning("Polygon %d has only %d verts!\n", static_cast<int>(i),
                      static_cast<int>(corners.size()));
        out.U32(static_cast<uint32_t>(corners.size()));
        for (int c : corners)
            out.U32(static_cast<uint32_t>(c));
        out.U32(static_cast<uint32_t>(poly->matid));
        WritePolygonAttributes(out, poly, portals);
    }
    // Must stay after the last use of the table; no path above returns early, so the fallback is
    // released here.
    if (fallback)
        WTmtable_delete(fallback);
    return out.ok();
}

} // namespace

// Reads a whole file: magic, version, view records, then geometries. An empty list means no file,
// a wrong magic or no readable geometry. A damaged geometry ends the reading, but those before it
// are kept.
WTgeometrylist bff_read(FILE* file, const char* path, WTviewrecord* view, float scale, FLAG merge,
                        WTportallist* portals) {
    const std::string name = path ? path : "";
    if (!file)
        return {};
    Cursor in(ReadAll(file));
    char magic[4];
    if (!in.Bytes(magic, 4)) {
        WTwarning("File %s has no data\n", name.c_str());
        return {};
    }
    if (std::memcmp(magic, "bnff", 4) != 0) {
        // Unprintable bytes become '?' so that the warning stays readable when the file is binary
        // data of another kind.
        std::string shown(magic, 4);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
                c = '?';
        WTwarning("File %s. '%s' is not the magic string ('%s')\n", name.c_str(), shown.c_str(),
                  "bnff");
        return {};
    }
    float version = 0;
    // Read to move past the four bytes; files are not told apart by their version.
    in.F32(version);
    int byte = 0;
    while (in.Peek(byte) && byte != 3) {
        in.U8(byte);
        float v[3];
        // The floats are read before view is tested, so the record is passed over even when the
        // caller wants no view. A record that is cut off leaves the view unchanged.
        if ((byte == 1 || byte == 2) && in.Floats(v, 3) && view) {
            if (byte == 1) {
                std::copy(v, v + 3, view->position);
                view->hasPosition = true;
            } else {
                OrientationOfDirection(v, view->orientation);
                view->hasOrientation = true;
            }
        }
    }
    WTgeometrylist result;
    WTmtable* previous = nullptr;
    while (in.Peek(byte) && byte == 3) {
        // When merging, each geometry is given the table of the one before it; the first has none.
        WTgeometry* g = ScanGeometry(in, scale, merge ? previous : nullptr, portals);
        if (!g)
            break;
        result.push_back(g);
        previous = WTgeometry_getmtable(g);
    }
    if (result.empty()) {
        WTwarning("File '%s' has no readable geometries\n", name.c_str());
        return {};
    }
    if (result.size() > 1 && merge) {
        // The merged geometry takes the place of all the pointers in the list.
        WTgeometry* merged = WTgeometry_merge(result.data(), static_cast<int>(result.size()));
        result.assign(1, merged);
    }
    return CloseGeometries(result, name);
}

// Wraps each geometry in a node of the same name. The portal names gathered during reading are
// registered with the universe once all nodes exist.
WTnodelist bff_read_nodes(FILE* file, const char* path, WTviewrecord* view, float scale, FLAG merge,
                          FLAG) {
    WTportallist portals;
    WTnodelist nodes;
    for (WTgeometry* g : bff_read(file, path, view, scale, merge, &portals)) {
        WTnode* node = WTgeometrynode_new(nullptr, g);
        WTnode_setname(node, WTgeometry_getname(g));
        nodes.push_back(node);
    }
    for (const std::string& portal : portals)
        WTuniverse_addportal(portal.c_str());
    return nodes;
}

bool bff_write_geometry(FILE* f, WTgeometry* g) {
    if (!f || !g)
        return false;
    Out out(f);
    WriteStart(out);
    WriteViewRecords(out);
    // The start is flushed and checked first, so the geometry is not attempted on a file that
    // cannot be written.
    return out.ok() && WriteGeometry(out, g);
}

// Writes no view records, unlike the other two writers. Nodes without a geometry are passed over,
// and the first geometry that fails ends the file.
bool bff_write_nodes(FILE* f, const WTnodelist& nodes) {
    if (!f)
        return false;
    Out out(f);
    WriteStart(out);
    if (!out.ok()) {
        WTwarning("Unable to write to file.\n");
        return false;
    }
    for (WTnode* node : nodes)
        if (WTgeometry* g = WTnode_getgeometry(node))
            if (!WriteGeometry(out, g))
                return false;
    return out.ok();
}

// Writes the universe as one geometry in a layout of its own: no material part, a colour on every
// vertex, one byte for a polygon's vertex count and two or four for each index.
bool bff_write_universe(FILE* f) {
    if (!f)
        return false;
    Out out(f);
    WriteStart(out);
    WriteViewRecords(out);
    std::vector<unsigned> colours;
    // The colours run parallel to the vertices, one for each index. The geometry is owned here and
    // must be deleted on every way out.
    WTgeometry* all = UniverseGeometry(&colours);
    const char* name = WTuniverse_getname();
    out.U8(3);
    out.Name(name ? name : "WTuniverse");
    const size_t n = all->vertices.size();
    out.U32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const Vertex& v = all->vertices[i];
        out.Floats(v.position, 3);
        out.U8(4);
        out.U8(static_cast<int>(colours[i] >> 16 & 0xff));
        out.U8(static_cast<int>(colours[i] >> 8 & 0xff));
        out.U8(static_cast<int>(colours[i] & 0xff));
    }
    out.U32(static_cast<uint32_t>(all->polys.size()));
    // Chosen once for the whole file: with 65535 vertices the highest index is 65534 and fits two
    // bytes, while 65536 vertices already switch to four.
    const bool wide = n > 65535;
    const bool portals = WTuniverse_getoption(WTOPTION_PORTALS);
    for (const auto& poly : all->polys) {
        // Tested before the count is written, as one byte would turn 256 into 0.
        if (poly->vertices.size() > 255) {
            WTwarning("Polygon of %d vertices: the universe file holds at most 255.\n",
                      static_cast<int>(poly->vertices.size()));
            WTgeometry_delete(all);
            return false;
        }
        out.U8(static_cast<int>(poly->vertices.size()));
        for (int v : poly->vertices) {
            if (wide)
                out.U32(static_cast<uint32_t>(v));
            else
                out.U16(static_cast<uint32_t>(v));
        }
        WritePolygonAttributes(out, poly.get(), portals);
    }
    WTgeometry_delete(all);
    return out.ok();
}

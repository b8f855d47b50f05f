// Model loading of the toolkit stand-in: a small reader of the VRML97 nodes
// models use (Transform, Group and its grouping relatives, Shape,
// Appearance, Material, ImageTexture, IndexedFaceSet, Coordinate,
// TextureCoordinate with texCoordIndex, and the primitives Box, Cone,
// Cylinder and Sphere). The other nodes of VRML97 are read and not built;
// those that would show in a picture (lights, background, fog, other
// geometry) are named in a warning with the file and line. A node type VRML97
// does not know is an error; PROTO definitions are refused.
#include "wt.h"

#include "wtk_internal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

namespace korvant::wtk {
namespace {

// Bounds on what a model file may ask for. Nodes and lists nest at most this
// deep, in the file and in the built scene graph.
constexpr int kMaxNesting = 256;
// Every USE of a defined node builds a copy of its subtree, so a few lines
// can ask for exponentially many nodes: the built model is bounded instead.
constexpr long kMaxBuiltNodes = 20000;
constexpr long kMaxBuiltVertices = 1000000; // points and face corners together
constexpr std::streamoff kMaxFileBytes = 64 << 20;
// Every node level opens at least one and at most two brackets, so brackets
// nested this deep are past the node bound: the reader stops reading tokens
// there instead of reading the rest of such a file.
constexpr int kMaxBracketNesting = 4 * kMaxNesting;

// Every node type of VRML97.
bool IsVrmlNodeType(const std::string& type) {
    // clang-format off
    static const char* const kTypes[] = {
        "Anchor", "Appearance", "AudioClip", "Background", "Billboard", "Box", "Collision",
        "Color", "ColorInterpolator", "Cone", "Coordinate", "CoordinateInterpolator", "Cylinder",
        "CylinderSensor", "DirectionalLight", "ElevationGrid", "Extrusion", "Fog", "FontStyle",
        "Group", "ImageTexture", "IndexedFaceSet", "IndexedLineSet", "Inline", "LOD", "Material",
        "MovieTexture", "NavigationInfo", "Normal", "NormalInterpolator",
        "OrientationInterpolator", "PixelTexture", "PlaneSensor", "PointLight", "PointSet",
        "PositionInterpolator", "ProximitySensor", "ScalarInterpolator", "Script", "Shape",
        "Sound", "Sphere", "SphereSensor", "SpotLight", "Switch", "Text", "TextureCoordinate",
        "TextureTransform", "TimeSensor", "TouchSensor", "Transform", "Viewpoint",
        "VisibilitySensor", "WorldInfo"};
    // clang-format on
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

// Node types of VRML97 that would show in a picture but are not built into a
// body's model.
bool ShowsButIsNotBuilt(const std::string& type) {
    // clang-format off
    static const char* const kTypes[] = {
        "Background", "DirectionalLight", "PointLight", "SpotLight", "Fog", "Inline",
        "ElevationGrid", "Extrusion", "IndexedLineSet", "PointSet", "Text", "MovieTexture",
        "PixelTexture"};
    // clang-format on
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

struct Token {
    std::string text;
    int line = 0;
    bool quoted = false;
};

struct VNode;

struct Value {
    std::vector<Token> atoms;
    std::vector<std::shared_ptr<VNode>> nodes;
};

struct VNode {
    std::string type;
    int line = 0;
    std::map<std::string, Value> fields;
};

class Reader {
public:
    Reader(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {}

    bool Read(std::vector<std::shared_ptr<VNode>>& roots, std::string& error) {
        if (text_.rfind("#VRML V2.0", 0) != 0) {
            error = path_ + ":1: not a VRML97 file (the first line must start with #VRML V2.0)";
            return false;
        }
        Tokenize();
        while (pos_ < tokens_.size()) {
            if (Peek().text == "ROUTE") {
                pos_ += 4;
                continue;
            }
            auto node = ParseNode();
            if (!node) {
                error = error_;
                return false;
            }
            roots.push_back(node);
        }
        if (stopped_) {
            Fail(NestingTooDeep(), 0);
            error = error_;
            return false;
        }
        return true;
    }

private:
    void Tokenize() {
        int line = 1;
        int brackets = 0;
        size_t i = 0;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (c == '#') {
                while (i < text_.size() && text_[i] != '\n')
                    ++i;
            } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
                ++i;
            } else if (c == '{' || c == '}' || c == '[' || c == ']') {
                brackets += c == '{' || c == '[' ? 1 : -1;
                if (brackets > kMaxBracketNesting) {
                    stopped_ = true;
                    return;
                }
                tokens_.push_back({std::string(1, c), line, false});
                ++i;
            } else if (c == '"') {
                std::string s;
                ++i;
                while (i < text_.size() && text_[i] != '"') {
                    if (text_[i] == '\\' && i + 1 < text_.size())
                        ++i;
                    if (text_[i] == '\n')
                        ++line;
                    s += text_[i++];
                }
                ++i;
                tokens_.push_back({s, line, true});
            } else {
                std::string s;
                static constexpr std::string_view delimiters = "{}[],#\"";
                while (i < text_.size() && !std::isspace(static_cast<unsigned char>(text_[i])) &&
                       delimiters.find(text_[i]) == std::string_view::npos)
                    s += text_[i++];
                tokens_.push_back({s, line, false});
            }
        }
    }

    const Token& Peek(size_t ahead = 0) const {
        static const Token end{"", 0, false};
        return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : end;
    }

    bool Fail(const std::string& what, int line) {
        // Where reading stopped early, running out of tokens means nesting too deep.
        const bool stopped = stopped_ && pos_ >= tokens_.size();
        error_ = path_ + ":" + std::to_string(line ? line : LastLine()) + ": " +
                 (stopped ? NestingTooDeep() : what);
        return false;
    }
    static std::string NestingTooDeep() {
        return "nodes nest deeper than " + std::to_string(kMaxNesting) + " levels";
    }

    int LastLine() const { return tokens_.empty() ? 1 : tokens_.back().line; }

    static bool IsAtom(const Token& t) {
        if (t.quoted)
            return true;
        if (t.text.empty())
            return false;
        const char c = t.text[0];
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' ||
               t.text == "TRUE" || t.text == "FALSE";
    }

    bool StartsNode() const {
        const Token& t = Peek();
        if (t.quoted || t.text.empty())
            return false;
        return t.text == "DEF" || t.text == "USE" || t.text == "NULL" || Peek(1).text == "{";
    }

    // Counts one level of nesting while it lives.
    struct Level {
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        int& depth_;
    };

    std::shared_ptr<VNode> ParseNode() {
        const Level level(depth_);
        if (depth_ > kMaxNesting) {
            Fail(NestingTooDeep(), Peek().line);
            return nullptr;
        }
        const Token& first = Peek();
        if (first.text == "NULL") {
            ++pos_;
            return std::make_shared<VNode>();
        }
        std::string defName;
        if (first.text == "USE") {
            const Token& name = Peek(1);
            pos_ += 2;
            auto at = defs_.find(name.text);
            if (at == defs_.end()) {
                Fail("USE of undefined name \"" + name.text + "\"", name.line);
                return nullptr;
            }
            return at->second;
        }
        if (first.text == "DEF") {
            defName = Peek(1).text;
            pos_ += 2;
        }
        const Token type = Peek();
        if (type.text == "PROTO" || type.text == "EXTERNPROTO") {
            Fail("PROTO definitions are not supported", type.line);
            return nullptr;
        }
        if (type.text.empty() || type.quoted || Peek(1).text != "{") {
            Fail("expected a node, found \"" + type.text + "\"", type.line);
            return nullptr;
        }
        if (!IsVrmlNodeType(type.text)) {
            Fail("unknown node type \"" + type.text + "\"", type.line);
            return nullptr;
        }
        pos_ += 2;
        auto node = std::make_shared<VNode>();
        node->type = type.text;
        node->line = type.line;
        while (true) {
            const Token& field = Peek();
            if (field.text.empty() && pos_ >= tokens_.size()) {
                Fail("missing } of " + type.text + " opened on line " + std::to_string(type.line),
                     0);
                return nullptr;
            }
            if (field.text == "}") {
                ++pos_;
                break;
            }
            if (field.quoted || IsAtom(field) || field.text == "[" || field.text == "]" ||
                field.text == "{") {
                Fail("expected a field name in " + type.text + ", found \"" + field.text + "\"",
                     field.line);
                return nullptr;
            }
            ++pos_;
            Value value;
            if (!ParseValue(value))
                return nullptr;
            node->fields[field.text] = std::move(value);
        }
        if (!defName.empty())
            defs_[defName] = node;
        return node;
    }

    bool ParseValue(Value& value) {
        if (Peek().text == "[" && !Peek().quoted) {
            const int open = Peek().line;
            ++pos_;
            while (!(Peek().text == "]" && !Peek().quoted)) {
                if (pos_ >= tokens_.size())
                    return Fail("missing ] of the list opened on line " + std::to_string(open), 0);
                if (StartsNode()) {
                    auto node = ParseNode();
                    if (!node)
                        return false;
                    value.nodes.push_back(node);
                    continue;
                }
                if (!IsAtom(Peek()))
                    return Fail("unexpected \"" + Peek().text + "\" in a list", Peek().line);
                value.atoms.push_back(Peek());
                ++pos_;
            }
            ++pos_;
            return true;
        }
        if (StartsNode()) {
            auto node = ParseNode();
            if (!node)
                return false;
            value.nodes.push_back(node);
            return true;
        }
        if (!IsAtom(Peek()))
            return Fail("expected a value, found \"" + Peek().text + "\"", Peek().line);
        while (IsAtom(Peek())) {
            value.atoms.push_back(Peek());
            ++pos_;
        }
        return true;
    }

    std::string path_;
    std::string text_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    std::map<std::string, std::shared_ptr<VNode>> defs_;
    std::string error_;
    int depth_ = 0;
    bool stopped_ = false; // tokens end early: brackets nested past any node bound
};

class Builder {
public:
    explicit Builder(std::string path) : path_(std::move(path)) {}

    bool Build(const VNode& node, WTnode* parent) {
        ++built_;
        if (built_ > kMaxBuiltNodes)
            return Fail("the model builds more than " + std::to_string(kMaxBuiltNodes) +
                            " nodes (each USE builds its node again)",
                        node.line);
        // Uses of defined nodes nest a file's nodes deeper than it spells them.
        struct Level {
            explicit Level(int& depth) : depth_(depth) { ++depth_; }
            ~Level() { --depth_; }
            int& depth_;
        } const level(depth_);
        if (depth_ > kMaxNesting)
            return Fail("nodes nest deeper than " + std::to_string(kMaxNesting) +
                            " levels (counting the nodes that USE brings in)",
                        node.line);
        if (node.type == "Transform")
            return BuildTransform(node, parent);
        if (node.type == "Shape")
            return BuildShape(node, parent);
        static const char* const grouping[] = {"Group", "Anchor", "Collision", "Billboard"};
        for (const char* g : grouping)
            if (node.type == g)
                return BuildChildren(node, "children", WTsepnode_new(parent));
        if (node.type == "LOD")
            return BuildFirst(node, "level", parent);
        if (node.type == "Switch")
            return BuildChoice(node, parent);
        // Viewpoints, sensors, interpolators, scripts: not part of a picture.
        if (ShowsButIsNotBuilt(node.type))
            NotBuilt(node);
        return true;
    }

    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& what, int line) {
        error_ = path_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    void NotBuilt(const VNode& node) {
        WTwarning("%s:%d: %s is not drawn\n", path_.c_str(), node.line, node.type.c_str());
    }

    bool AddVertices(size_t count, int line) {
        vertices_ += static_cast<long>(std::min<size_t>(count, kMaxBuiltVertices + 1));
        if (vertices_ <= kMaxBuiltVertices)
            return true;
        return Fail("the model builds more than " + std::to_string(kMaxBuiltVertices) +
                        " points and face corners (each USE builds its node again)",
                    line);
    }

    bool Numbers(const VNode& node, const char* field, std::vector<float>& out, size_t want) {
        out.clear();
        auto at = node.fields.find(field);
        if (at == node.fields.end())
            return true;
        for (const Token& t : at->second.atoms) {
            char* end = nullptr;
            const float v = std::strtof(t.text.c_str(), &end);
            if (t.quoted || end == t.text.c_str() || *end != '\0' || !std::isfinite(v))
                return Fail(std::string(field) + " of " + node.type + ": \"" + t.text +
                                "\" is not a number",
                            t.line);
            out.push_back(v);
        }
        if (want && out.size() != want)
            return Fail(std::string(field) + " of " + node.type + " needs " + std::to_string(want) +
                            " numbers",
                        node.line);
        return true;
    }

    const VNode* Child(const VNode& node, const char* field) {
        auto at = node.fields.find(field);
        if (at == node.fields.end() || at->second.nodes.empty())
            return nullptr;
        const VNode* child = at->second.nodes.front().get();
        return child->type.empty() ? nullptr : child;
    }

    bool BuildChildren(const VNode& node, const char* field, WTnode* parent) {
        auto at = node.fields.find(field);
        if (at == node.fields.end())
            return true;
        for (const auto& child : at->second.nodes)
            if (!child->type.empty() && !Build(*child, parent))
                return false;
        return true;
    }

    bool BuildFirst(const VNode& node, const char* field, WTnode* parent) {
        const VNode* first = Child(node, field);
        return !first || Build(*first, WTsepnode_new(parent));
    }

    bool BuildChoice(const VNode& node, WTnode* parent) {
        std::vector<float> which;
        if (!Numbers(node, "whichChoice", which, 0))
            return false;
        auto at = node.fields.find("choice");
        if (which.empty() || which[0] < 0 || at == node.fields.end())
            return true;
        // Compared as a number first: a choice beyond any list must not reach the cast.
        if (which[0] >= static_cast<float>(at->second.nodes.size()))
            return true;
        const size_t i = static_cast<size_t>(which[0]);
        if (i >= at->second.nodes.size() || at->second.nodes[i]->type.empty())
            return true;
        return Build(*at->second.nodes[i], WTsepnode_new(parent));
    }

    bool BuildTransform(const VNode& node, WTnode* parent) {
        std::vector<float> t, r, s, so, c;
        if (!Numbers(node, "translation", t, 3) || !Numbers(node, "rotation", r, 4) ||
            !Numbers(node, "scale", s, 3) || !Numbers(node, "scaleOrientation", so, 4) ||
            !Numbers(node, "center", c, 3))
            return false;
        WTpq pq{{0, 0, 0}, {0, 0, 0, 1}};
        if (!t.empty())
            for (int i = 0; i < 3; ++i)
                pq.p[i] = t[static_cast<size_t>(i)];
        if (!r.empty()) {
            const WTp3 axis = {r[0], r[1], r[2]};
            WTq_fromaxis(pq.q, axis, r[3]);
        }
        WTm4 scale;
        WTm4_init(scale);
        if (!s.empty())
            for (int i = 0; i < 3; ++i)
                scale[i][i] = s[static_cast<size_t>(i)];
        // VRML97: p' = T C R SR S SR^-1 C^-1 p; for row vectors the factors
        // run the other way: C^-1 SR^-1 S SR R C T.
        WTm4 center, centerInverse, orientation, orientationInverse;
        WTm4_init(center);
        WTm4_init(centerInverse);
        if (!c.empty())
            for (int i = 0; i < 3; ++i) {
                center[3][i] = c[static_cast<size_t>(i)];
                centerInverse[3][i] = -c[static_cast<size_t>(i)];
            }
        WTpq turn{{0, 0, 0}, {0, 0, 0, 1}};
        if (!so.empty()) {
            const WTp3 axis = {so[0], so[1], so[2]};
            WTq_fromaxis(turn.q, axis, so[3]);
        }
        WTpq_2m4(&turn, orientation);
        WTpq back = turn;
        for (int i = 0; i < 3; ++i)
            back.q[i] = -back.q[i];
        WTpq_2m4(&back, orientationInverse);
        // The placement is R then T; C goes between them.
        WTm4 rotationOnly, translation;
        WTpq rotation = pq;
        rotation.p[0] = rotation.p[1] = rotation.p[2] = 0;
        WTpq_2m4(&rotation, rotationOnly);
        WTm4_init(translation);
        for (int i = 0; i < 3; ++i)
            translation[3][i] = pq.p[i];
        WTm4 m;
        WTm4_mult(centerInverse, orientationInverse, m);
        WTm4_mult(m, scale, m);
        WTm4_mult(m, orientation, m);
        WTm4_mult(m, rotationOnly, m);
        WTm4_mult(m, center, m);
        WTm4_mult(m, translation, m);
        WTnode* sep = WTxformsepnode_new(parent);
        WTnode_settransform(sep, m);
        return BuildChildren(node, "children", sep);
    }

    bool BuildShape(const VNode& node, WTnode* parent) {
        const VNode* faces = Child(node, "geometry");
        if (!faces)
            return true;
        std::vector<float> points, index, texPoints, texIndex;
        if (faces->type == "IndexedFaceSet") {
            if (!ReadFaceSet(*faces, points, index, texPoints, texIndex))
                return false;
        } else if (faces->type == "Box" || faces->type == "Cone" || faces->type == "Cylinder" ||
                   faces->type == "Sphere") {
            if (!BuildPrimitive(*faces, points, index))
                return false;
        } else {
            NotBuilt(*faces);
            return true;
        }
        const size_t texCount = texPoints.size() / 2;
        if (!AddVertices(points.size() / 3 + index.size(), faces->line))
            return false;

        auto* g = WTgeometry_new();
        for (size_t i = 0; i + 2 < points.size(); i += 3) {
            const WTp3 p = {points[i], points[i + 1], points[i + 2]};
            WTgeometry_addvertex(g, p);
        }
        WTmtable* table = WTmtable_new(79, 1, nullptr);
        const char* texture = nullptr;
        std::string textureName;
        if (const VNode* look = Child(node, "appearance")) {
            if (!ReadMaterial(*look, table, g))
                return false;
            const VNode* image = Child(*look, "texture");
            if (image && image->type != "ImageTexture") {
                NotBuilt(*image);
                image = nullptr;
            }
            if (image) {
                auto url = image->fields.find("url");
                if (url != image->fields.end() && !url->second.atoms.empty()) {
                    textureName = url->second.atoms.front().text;
                    texture = textureName.c_str();
                    NoteTextureModel(textureName, path_);
                    if (FindTextureImage(textureName).empty())
                        WTwarning("%s:%d: texture %s: image not found\n", path_.c_str(),
                                  image->line, texture);
                }
            }
        }
        std::vector<int> face;
        size_t corner = 0; // position in coordIndex, which texCoordIndex follows
        auto flush = [&](int line) {
            if (face.size() >= 3) {
                WTpoly* poly = WTgeometry_addpoly(g, face.data(), static_cast<int>(face.size()), 0);
                if (!poly)
                    return Fail("coordIndex refers to a point beyond the " +
                                    std::to_string(points.size() / 3) + " of the Coordinate",
                                line);
                if (texture)
                    WTpoly_settextureinfo(poly, texture);
                if (texture && texCount) {
                    std::vector<float> uvs;
                    const size_t first = corner - face.size();
                    for (size_t k = 0; k < face.size(); ++k) {
                        const size_t at = first + k;
                        const float t = at < texIndex.size() ? texIndex[at] : -1.0f;
                        if (!(t >= 0) || t >= static_cast<float>(texCount))
                            return Fail("texCoordIndex entry " + std::to_string(at) +
                                            " refers to no point of the " +
                                            std::to_string(texCount) + " of the TextureCoordinate",
                                        line);
                        const size_t i = static_cast<size_t>(t) * 2;
                        uvs.push_back(texPoints[i]);
                        uvs.push_back(texPoints[i + 1]);
                    }
                    poly->uvs = std::move(uvs);
                    poly->textureUv = true;
                }
            }
            face.clear();
            return true;
        };
        const int line = faces->line;
        for (float v : index) {
            ++corner;
            if (v < 0) {
                --corner; // the face ends before this entry
                if (!flush(line))
                    return Discard(g, table);
                ++corner;
                continue;
            }
            // Checked before the cast, which a huge index would overflow.
            if (v >= static_cast<float>(points.size() / 3)) {
                Fail("coordIndex refers to a point beyond the " +
                         std::to_string(points.size() / 3) + " of the Coordinate",
                     line);
                return Discard(g, table);
            }
            face.push_back(static_cast<int>(v));
        }
        if (!flush(line))
            return Discard(g, table);
        WTgeometry_setmtable(g, table);
        WTmtable_delete(table); // the geometry holds the only reference now
        WTgeometrynode_new(parent, g);
        return true;
    }

    // The "point" list of the node in the field: whole tuples of the size.
    bool Points(const VNode& owner, const char* field, size_t size, std::vector<float>& out) {
        const VNode* node = Child(owner, field);
        if (node && !Numbers(*node, "point", out, 0))
            return false;
        if (node && out.size() % size != 0)
            return Fail("point of " + node->type + " holds " + std::to_string(out.size()) +
                            " numbers, not a multiple of " + std::to_string(size),
                        node->line);
        return true;
    }

    bool ReadFaceSet(const VNode& faces, std::vector<float>& points, std::vector<float>& index,
                     std::vector<float>& texPoints, std::vector<float>& texIndex) {
        if (!Points(faces, "coord", 3, points) || !Numbers(faces, "coordIndex", index, 0))
            return false;
        // Texture coordinates: TextureCoordinate points (s t pairs) picked by
        // texCoordIndex, or by coordIndex when it has none.
        if (!Points(faces, "texCoord", 2, texPoints) ||
            !Numbers(faces, "texCoordIndex", texIndex, 0))
            return false;
        if (texIndex.empty())
            texIndex = index;
        return true;
    }

    // A size of a primitive: one number above 0, or the default.
    bool Size(const VNode& node, const char* field, float fallback, float& out) {
        std::vector<float> v;
        if (!Numbers(node, field, v, 1))
            return false;
        out = v.empty() ? fallback : v[0];
        if (!(out > 0))
            return Fail(std::string(field) + " of " + node.type + " must be above 0", node.line);
        return true;
    }

    bool Flag(const VNode& node, const char* field, bool& out) {
        out = true;
        auto at = node.fields.find(field);
        if (at == node.fields.end())
            return true;
        if (at->second.atoms.size() == 1 && at->second.atoms[0].text == "TRUE")
            return true;
        if (at->second.atoms.size() == 1 && at->second.atoms[0].text == "FALSE") {
            out = false;
            return true;
        }
        return Fail(std::string(field) + " of " + node.type + " must be TRUE or FALSE", node.line);
    }

    // The points and faces (coordIndex form) of a Box, Cone, Cylinder or
    // Sphere, centred at the origin with VRML97's default sizes; every face
    // is wound counter-clockwise seen from outside, as a face set's are.
    bool BuildPrimitive(const VNode& node, std::vector<float>& points, std::vector<float>& index) {
        constexpr int kSides = 24, kRings = 12;
        constexpr float kPi = 3.14159265f;
        auto point = [&](float x, float y, float z) {
            points.insert(points.end(), {x, y, z});
            return static_cast<float>(points.size() / 3 - 1);
        };
        // Turns a face outward: a primitive is convex around the origin.
        auto face = [&](std::vector<float> corners) {
            float n[3] = {0, 0, 0}, c[3] = {0, 0, 0};
            for (size_t i = 0; i < corners.size(); ++i) {
                const float* a = &points[static_cast<size_t>(corners[i]) * 3];
                const float* b =
                    &points[static_cast<size_t>(corners[(i + 1) % corners.size()]) * 3];
                n[0] += (a[1] - b[1]) * (a[2] + b[2]);
                n[1] += (a[2] - b[2]) * (a[0] + b[0]);
                n[2] += (a[0] - b[0]) * (a[1] + b[1]);
                for (int k = 0; k < 3; ++k)
                    c[k] += a[k];
            }
            if (n[0] * c[0] + n[1] * c[1] + n[2] * c[2] < 0)
                std::reverse(corners.begin(), corners.end());
            index.insert(index.end(), corners.begin(), corners.end());
            index.push_back(-1);
        };
        if (node.type == "Box") {
            std::vector<float> size;
            if (!Numbers(node, "size", size, 3))
                return false;
            if (size.empty())
                size = {2, 2, 2};
            if (!(size[0] > 0 && size[1] > 0 && size[2] > 0))
                return Fail("size of Box must be above 0", node.line);
            for (int i = 0; i < 8; ++i)
                point((i & 1 ? 0.5f : -0.5f) * size[0], (i & 2 ? 0.5f : -0.5f) * size[1],
                      (i & 4 ? 0.5f : -0.5f) * size[2]);
            for (const auto& f : {std::vector<float>{0, 1, 3, 2},
                                  {4, 6, 7, 5},
                                  {0, 4, 5, 1},
                                  {2, 3, 7, 6},
                                  {0, 2, 6, 4},
                                  {1, 5, 7, 3}})
                face(f);
            return true;
        }
        if (node.type == "Sphere") {
            float r = 1;
            if (!Size(node, "radius", 1, r))
                return false;
            const float top = point(0, r, 0);
            for (int ring = 1; ring < kRings; ++ring) {
                const float a = kPi * static_cast<float>(ring) / kRings;
                for (int k = 0; k < kSides; ++k) {
                    const float b = 2 * kPi * static_cast<float>(k) / kSides;
                    point(r * std::sin(a) * std::sin(b), r * std::cos(a),
                          r * std::sin(a) * std::cos(b));
                }
            }
            const float bottom = point(0, -r, 0);
            auto at = [&](int ring, int k) {
                return top + 1 + static_cast<float>((ring - 1) * kSides + k % kSides);
            };
            for (int k = 0; k < kSides; ++k) {
                face({top, at(1, k), at(1, k + 1)});
                for (int ring = 1; ring + 1 < kRings; ++ring)
                    face({at(ring, k), at(ring + 1, k), at(ring + 1, k + 1), at(ring, k + 1)});
                face({at(kRings - 1, k), bottom, at(kRings - 1, k + 1)});
            }
            return true;
        }
        // Cone and Cylinder: a ring at the bottom and a ring (or the apex) at the top.
        const bool cone = node.type == "Cone";
        float r = 1, h = 2;
        bool side = true, bottom = true, top = !cone;
        if (!Size(node, cone ? "bottomRadius" : "radius", 1, r) || !Size(node, "height", 2, h) ||
            !Flag(node, "side", side) || !Flag(node, "bottom", bottom) ||
            (!cone && !Flag(node, "top", top)))
            return false;
        for (int k = 0; k < kSides; ++k) {
            const float b = 2 * kPi * static_cast<float>(k) / kSides;
            point(r * std::sin(b), -h / 2, r * std::cos(b));
        }
        if (cone) {
            const float apex = point(0, h / 2, 0);
            if (side)
                for (int k = 0; k < kSides; ++k)
                    face({static_cast<float>(k), static_cast<float>((k + 1) % kSides), apex});
        } else {
            for (int k = 0; k < kSides; ++k) {
                const float b = 2 * kPi * static_cast<float>(k) / kSides;
                point(r * std::sin(b), h / 2, r * std::cos(b));
            }
            if (side)
                for (int k = 0; k < kSides; ++k)
                    face({static_cast<float>(k), static_cast<float>((k + 1) % kSides),
                          static_cast<float>(kSides + (k + 1) % kSides),
                          static_cast<float>(kSides + k)});
            if (top) {
                std::vector<float> ring;
                for (int k = 0; k < kSides; ++k)
                    ring.push_back(static_cast<float>(kSides + k));
                face(ring);
            }
        }
        if (bottom) {
            std::vector<float> ring;
            for (int k = 0; k < kSides; ++k)
                ring.push_back(static_cast<float>(k));
            face(ring);
        }
        return true;
    }

    bool Discard(WTgeometry* g, WTmtable* table) {
        WTmtable_delete(table);
        delete g;
        return false;
    }

    bool ReadMaterial(const VNode& look, WTmtable* table, WTgeometry* g) {
        const VNode* material = Child(look, "material");
        if (!material)
            return true;
        std::vector<float> diffuse, specular, emissive, ambient, shininess, transparency;
        if (!Numbers(*material, "diffuseColor", diffuse, 3) ||
            !Numbers(*material, "specularColor", specular, 3) ||
            !Numbers(*material, "emissiveColor", emissive, 3) ||
            !Numbers(*material, "ambientIntensity", ambient, 1) ||
            !Numbers(*material, "shininess", shininess, 1) ||
            !Numbers(*material, "transparency", transparency, 1)) {
            WTmtable_delete(table);
            delete g;
            return false;
        }
        float d[3] = {0.8f, 0.8f, 0.8f};
        if (!diffuse.empty())
            std::copy(diffuse.begin(), diffuse.end(), d);
        WTmtable_setvalue(table, 0, d, WTMAT_DIFFUSE);
        const float a = ambient.empty() ? 0.2f : ambient[0];
        const float amb[3] = {d[0] * a, d[1] * a, d[2] * a};
        WTmtable_setvalue(table, 0, amb, WTMAT_AMBIENT);
        if (!specular.empty())
            WTmtable_setvalue(table, 0, specular.data(), WTMAT_SPECULAR);
        if (!emissive.empty())
            WTmtable_setvalue(table, 0, emissive.data(), WTMAT_EMISSION);
        const float shine = shininess.empty() ? 0.2f * 128 : shininess[0] * 128;
        WTmtable_setvalue(table, 0, &shine, WTMAT_SHININESS);
        const float opacity = transparency.empty() ? 1.0f : 1.0f - transparency[0];
        WTmtable_setvalue(table, 0, &opacity, WTMAT_OPACITY);
        return true;
    }

    std::string path_;
    std::string error_;
    long built_ = 0;
    long vertices_ = 0;
    int depth_ = 0;
};

} // namespace

bool LoadVrml(const std::string& path, WTnode* parent, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the model file";
        return false;
    }
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxFileBytes) {
        error =
            path + ": the model file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB";
        return false;
    }
    in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    // Images the model names are looked for beside it too.
    const size_t slash = path.find_last_of("/\\");
    AddModelFolder(slash == std::string::npos ? "." : path.substr(0, slash));
    Reader reader(path, text.str());
    std::vector<std::shared_ptr<VNode>> roots;
    if (!reader.Read(roots, error))
        return false;
    Builder builder(path);
    for (const auto& root : roots)
        if (!root->type.empty() && !builder.Build(*root, parent)) {
            error = builder.Error();
            return false;
        }
    return true;
}

} // namespace korvant::wtk

// WTnode_load, which finds a model file and detects its type before handing
// VRML97 files to LoadVrml, lives with the model-file readers (modelload.cpp).

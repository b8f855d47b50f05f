// Model loading of the toolkit stand-in: a small reader of the VRML97 nodes
// scene files use (Transform, Group and its grouping relatives, Shape,
// Appearance, Material, ImageTexture, IndexedFaceSet, Coordinate). Other
// nodes are read and skipped; PROTO definitions are refused.
#include "wt.h"

#include "wtk_internal.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace korvant::wtk {
namespace {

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
        return true;
    }

private:
    void Tokenize() {
        int line = 1;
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
                while (i < text_.size() && !std::isspace(static_cast<unsigned char>(text_[i])) &&
                       std::string("{}[],#\"").find(text_[i]) == std::string::npos)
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
        error_ = path_ + ":" + std::to_string(line ? line : LastLine()) + ": " + what;
        return false;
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

    std::shared_ptr<VNode> ParseNode() {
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
};

class Builder {
public:
    explicit Builder(std::string path) : path_(std::move(path)) {}

    bool Build(const VNode& node, WTnode* parent) {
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
        return true; // viewpoints, lights, sensors, scripts: not part of a body's model
    }

    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& what, int line) {
        error_ = path_ + ":" + std::to_string(line) + ": " + what;
        return false;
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
        const size_t i = static_cast<size_t>(which[0]);
        if (i >= at->second.nodes.size() || at->second.nodes[i]->type.empty())
            return true;
        return Build(*at->second.nodes[i], WTsepnode_new(parent));
    }

    bool BuildTransform(const VNode& node, WTnode* parent) {
        std::vector<float> t, r, s;
        if (!Numbers(node, "translation", t, 3) || !Numbers(node, "rotation", r, 4) ||
            !Numbers(node, "scale", s, 3))
            return false;
        WTpq pq{{0, 0, 0}, {0, 0, 0, 1}};
        if (!t.empty())
            for (int i = 0; i < 3; ++i)
                pq.p[i] = t[static_cast<size_t>(i)];
        if (!r.empty()) {
            const WTp3 axis = {r[0], r[1], r[2]};
            WTq_fromaxis(pq.q, axis, r[3]);
        }
        WTm4 placement, scale;
        WTpq_2m4(&pq, placement);
        WTm4_init(scale);
        if (!s.empty())
            for (int i = 0; i < 3; ++i)
                scale[i][i] = s[static_cast<size_t>(i)];
        WTm4 m;
        WTm4_mult(scale, placement, m);
        WTnode* sep = WTxformsepnode_new(parent);
        WTnode_settransform(sep, m);
        return BuildChildren(node, "children", sep);
    }

    bool BuildShape(const VNode& node, WTnode* parent) {
        const VNode* faces = Child(node, "geometry");
        if (!faces || faces->type != "IndexedFaceSet")
            return true; // only face sets carry polygons
        const VNode* coord = Child(*faces, "coord");
        std::vector<float> points, index;
        if (coord && !Numbers(*coord, "point", points, 0))
            return false;
        if (points.size() % 3 != 0)
            return Fail("point of Coordinate holds " + std::to_string(points.size()) +
                            " numbers, not a multiple of 3",
                        coord->line);
        if (!Numbers(*faces, "coordIndex", index, 0))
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
            if (const VNode* image = Child(*look, "texture")) {
                auto url = image->fields.find("url");
                if (url != image->fields.end() && !url->second.atoms.empty()) {
                    textureName = url->second.atoms.front().text;
                    texture = textureName.c_str();
                }
            }
        }
        std::vector<int> face;
        auto flush = [&](int line) {
            if (face.size() >= 3) {
                WTpoly* poly = WTgeometry_addpoly(g, face.data(), static_cast<int>(face.size()), 0);
                if (!poly)
                    return Fail("coordIndex refers to a point beyond the " +
                                    std::to_string(points.size() / 3) + " of the Coordinate",
                                line);
                if (texture)
                    WTpoly_settextureinfo(poly, texture);
            }
            face.clear();
            return true;
        };
        const int line = faces->line;
        for (float v : index) {
            if (v < 0) {
                if (!flush(line))
                    return Discard(g, table);
                continue;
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
};

} // namespace

bool LoadVrml(const std::string& path, WTnode* parent, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the model file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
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

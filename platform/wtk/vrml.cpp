// Model loading of the toolkit stand-in: a small reader of the VRML97 nodes
// models use (Transform, Group and its grouping relatives, Shape,
// Appearance, Material, ImageTexture with TextureTransform, IndexedFaceSet
// with Coordinate, Color, TextureCoordinate and creaseAngle, and the
// primitives Box, Cone, Cylinder and Sphere, textured as VRML97 wraps them).
// The other nodes of VRML97 are read and not built; those a model's author
// would miss (lights, background, fog, other geometry, sensors,
// interpolators, scripts) and routes are named in a warning with the file
// and line: nothing of the model runs. Defects that tools write and browsers
// draw past (colour and texture-coordinate lists short of their faces and
// corners, faces naming points the Coordinate lacks, a negative creaseAngle)
// are warnings with the file and line too, and the model loads. A node type
// VRML97 does not know is an error; PROTO definitions are refused, and so
// are files of VRML 1.0 and X3D, named for what they are.
#include "wt.h"

#include "wtk_internal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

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

// Node types of VRML97 that are not built into a body's model but would
// show in a picture or move the model: named where they are passed over.
// Viewpoints, navigation and world information stay quiet: the animation
// places its own observers.
bool IsNamedWhenPassedOver(const std::string& type) {
    // clang-format off
    static const char* const kTypes[] = {
        "Background", "DirectionalLight", "PointLight", "SpotLight", "Fog", "Inline",
        "ElevationGrid", "Extrusion", "IndexedLineSet", "PointSet", "Text", "MovieTexture",
        "PixelTexture", "Script", "TimeSensor", "TouchSensor", "PlaneSensor", "SphereSensor",
        "CylinderSensor", "ProximitySensor", "VisibilitySensor", "ColorInterpolator",
        "CoordinateInterpolator", "NormalInterpolator", "OrientationInterpolator",
        "PositionInterpolator", "ScalarInterpolator", "Sound", "AudioClip"};
    // clang-format on
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

// The field types of VRML97, as a Script declares its interface with them.
bool IsFieldType(const std::string& type) {
    // clang-format off
    static const char* const kTypes[] = {
        "SFBool", "SFColor", "MFColor", "SFFloat", "MFFloat", "SFImage", "SFInt32", "MFInt32",
        "SFNode", "MFNode", "SFRotation", "MFRotation", "SFString", "MFString", "SFTime",
        "MFTime", "SFVec2f", "MFVec2f", "SFVec3f", "MFVec3f"};
    // clang-format on
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

// What a model file of VRML's relatives is, from its first bytes; empty for
// VRML97 and for anything else.
std::string RelativeKind(std::string_view head) {
    if (head.rfind("#VRML V1", 0) == 0)
        return "a VRML 1.0 file";
    if (head.rfind("#X3D", 0) == 0)
        return "an X3D file (classic VRML encoding)";
    if (head.rfind("\xEF\xBB\xBF", 0) == 0)
        head.remove_prefix(3);
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front())))
        head.remove_prefix(1);
    if (head.rfind("<X3D", 0) == 0 || ((head.rfind("<?xml", 0) == 0 || head.rfind("<!", 0) == 0) &&
                                       head.find("<X3D") != std::string_view::npos))
        return "an X3D file (XML encoding)";
    return {};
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
            const std::string kind = RelativeKind(text_);
            error = path_ + ":1: " + (kind.empty() ? "" : kind + ", ") +
                    "not a VRML97 file (the first line must start with #VRML V2.0)";
            return false;
        }
        Tokenize();
        while (pos_ < tokens_.size()) {
            if (Peek().text == "ROUTE" && !Peek().quoted) {
                if (!SkipRoute()) {
                    error = error_;
                    return false;
                }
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

    // The lines of the routes passed over.
    const std::vector<int>& Routes() const { return routes_; }

private:
    // ROUTE node.eventOut TO node.eventIn: read and noted, never run.
    bool SkipRoute() {
        const Token& route = Peek();
        const auto names = [](const Token& t) {
            return !t.quoted && t.text.find('.') != std::string::npos &&
                   t.text.find_first_of("{}[]") == std::string::npos;
        };
        if (!names(Peek(1)) || Peek(2).text != "TO" || Peek(2).quoted || !names(Peek(3)))
            return Fail("expected ROUTE node.event TO node.event", route.line);
        routes_.push_back(route.line);
        pos_ += 4;
        return true;
    }

    // A Script's interface: eventIn and eventOut name a type and an event,
    // field (and exposedField, which some tools write) also a value. The
    // script never runs: only the nodes in the values are kept for USE.
    bool SkipDeclaration(const std::string& nodeType) {
        const Token& kind = Peek();
        if (nodeType != "Script")
            return Fail(kind.text + " is declared only in a Script, not in a " + nodeType,
                        kind.line);
        const Token& type = Peek(1);
        if (!IsFieldType(type.text) || type.quoted)
            return Fail("unknown field type \"" + type.text + "\"", type.line);
        const Token& name = Peek(2);
        if (name.quoted || name.text.empty() || IsAtom(name) ||
            name.text.find_first_of("{}[]") != std::string::npos)
            return Fail("expected the name of the " + kind.text + ", found \"" + name.text + "\"",
                        name.line ? name.line : type.line);
        const bool hasValue = kind.text == "field" || kind.text == "exposedField";
        pos_ += 3;
        if (!hasValue)
            return true;
        Value ignored;
        ++inScriptField_;
        const bool read = ParseValue(ignored);
        --inScriptField_;
        return read;
    }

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
            // A node whose DEF encloses this USE: VRML97 lets a Script's field
            // name it (a script reaching its own group), nothing else may. A
            // DEF of the same name completed inside that node is the newer
            // one, and the USE names it.
            const auto enclosing = std::find_if(open_.rbegin(), open_.rend(), [&](const auto& o) {
                return !name.text.empty() && o.first == name.text;
            });
            const auto done = defDone_.find(name.text);
            if (enclosing != open_.rend() &&
                (done == defDone_.end() || done->second <= enclosing->second)) {
                // The script never runs and its values are dropped: a stand-in
                // keeps the graph free of a cycle.
                if (inScriptField_ > 0)
                    return std::make_shared<VNode>();
                Fail("USE of \"" + name.text +
                         "\" inside the node it names: a node cannot "
                         "contain itself",
                     name.line);
                return nullptr;
            }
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
        // The name is known from where its node starts, for the Script fields inside.
        struct OpenName {
            OpenName(std::vector<std::pair<std::string, size_t>>& names, const std::string& name,
                     size_t serial)
                : names_(names) {
                names_.emplace_back(name, serial);
            }
            ~OpenName() { names_.pop_back(); }
            std::vector<std::pair<std::string, size_t>>& names_;
        } const openName(open_, defName, defsCompleted_);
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
            if (!field.quoted && field.text == "ROUTE") {
                if (!SkipRoute())
                    return nullptr;
                continue;
            }
            if (!field.quoted && (field.text == "eventIn" || field.text == "eventOut" ||
                                  field.text == "field" || field.text == "exposedField")) {
                if (!SkipDeclaration(type.text))
                    return nullptr;
                continue;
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
        if (!defName.empty()) {
            defs_[defName] = node;
            defDone_[defName] = ++defsCompleted_;
        }
        return node;
    }

    bool ParseValue(Value& value) {
        if (Peek().text == "[" && !Peek().quoted) {
            const int open = Peek().line;
            ++pos_;
            while (!(Peek().text == "]" && !Peek().quoted)) {
                if (pos_ >= tokens_.size())
                    return Fail("missing ] of the list opened on line " + std::to_string(open), 0);
                // Tools write routes among a group's children too.
                if (Peek().text == "ROUTE" && !Peek().quoted) {
                    if (!SkipRoute())
                        return false;
                    continue;
                }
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
    std::vector<int> routes_;
    // DEF names of the nodes being read, outermost first, each with the
    // number of DEFs completed when it started.
    std::vector<std::pair<std::string, size_t>> open_;
    std::map<std::string, size_t> defDone_; // name -> number of its last completed DEF
    size_t defsCompleted_ = 0;
    int inScriptField_ = 0; // reading the value of a Script's field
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
        if (IsNamedWhenPassedOver(node.type))
            NotBuilt(node);
        return true;
    }

    const std::string& Error() const { return error_; }

    // Names what is passed over, once for each place in the file (a node
    // used again is not named again); past a bound only counted.
    void NotDrawn(int line, const std::string& what) {
        if (!named_.emplace(line, what).second)
            return;
        if (named_.size() <= kMaxNamed)
            WTwarning("%s:%d: %s is not drawn\n", path_.c_str(), line, what.c_str());
    }

    // Says how many were only counted.
    void NameTheRest() const {
        if (named_.size() > kMaxNamed)
            WTwarning("%s: %zu more nodes and routes are not drawn\n", path_.c_str(),
                      named_.size() - kMaxNamed);
        if (warned_.size() > kMaxNamed)
            WTwarning("%s: %zu more defects are drawn past\n", path_.c_str(),
                      warned_.size() - kMaxNamed);
    }

private:
    bool Fail(const std::string& what, int line) {
        error_ = path_ + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    void NotBuilt(const VNode& node) { NotDrawn(node.line, node.type); }

    // A defect a browser draws past (tools write such models): named once
    // for each place in the file, and the model loads.
    void Warn(int line, const std::string& what) {
        if (!warned_.emplace(line, what).second)
            return;
        if (warned_.size() <= kMaxNamed)
            WTwarning("%s:%d: %s\n", path_.c_str(), line, what.c_str());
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

    // A face set or a primitive in the form of a face set, with what its
    // corners carry.
    struct Mesh {
        std::vector<float> points;               // x y z
        std::vector<float> index;                // coordIndex: a face ends at -1
        std::vector<float> texPoints, texIndex;  // TextureCoordinate (s t) and texCoordIndex
        std::vector<float> uvs;                  // a primitive's own: s t per index entry
        std::vector<float> colours, colourIndex; // Color (r g b) and colorIndex
        bool colourPerVertex = true;
        float crease = 0;
    };

    struct Face {
        size_t first = 0; // position of the first corner in coordIndex
        size_t count = 0;
        size_t number = 0;           // of the face in coordIndex, counting faces left out
        float normal[3] = {0, 0, 0}; // unit, or 0 for a face without area
    };

    // What a Shape's appearance asks for.
    struct Look {
        const VNode* material = nullptr;
        std::string texture; // empty: none
        // TextureTransform: center, rotation, scale, translation.
        float center[2] = {0, 0}, rotation = 0, scale[2] = {1, 1}, translation[2] = {0, 0};
    };

    bool BuildShape(const VNode& node, WTnode* parent) {
        const VNode* shape = Child(node, "geometry");
        if (!shape)
            return true;
        Mesh mesh;
        if (shape->type == "IndexedFaceSet") {
            if (!ReadFaceSet(*shape, mesh))
                return false;
        } else if (shape->type == "Box" || shape->type == "Cone" || shape->type == "Cylinder" ||
                   shape->type == "Sphere") {
            if (!BuildPrimitive(*shape, mesh))
                return false;
        } else {
            NotBuilt(*shape);
            return true;
        }
        if (!AddVertices(mesh.points.size() / 3 + mesh.index.size(), shape->line))
            return false;
        Look look;
        if (const VNode* appearance = Child(node, "appearance"))
            if (!ReadAppearance(*appearance, look))
                return false;
        std::vector<Face> faces;
        std::vector<int> faceColour, cornerColour, corners;
        std::vector<float> uvs, normals;
        const size_t faceCount = Faces(mesh, shape->line, faces);
        Colours(mesh, faces, faceCount, faceColour, cornerColour);
        if (!look.texture.empty())
            TextureCoordinates(mesh, faces, look, uvs);
        if (mesh.crease > 0)
            SmoothNormals(mesh, faces, normals);

        auto* g = WTgeometry_new();
        WTmtable* table = WTmtable_new(79, 1, nullptr);
        SetMaterial(look, table);
        // Colours replace the material's diffuse colour: one entry per colour
        // used (exporters list a colour for every point, mostly a few values).
        std::map<std::tuple<float, float, float>, int> entries;
        const auto entry = [&](int colour) {
            if (colour < 0)
                return -1;
            const float* c = &mesh.colours[static_cast<size_t>(colour) * 3];
            const auto key = std::make_tuple(c[0], c[1], c[2]);
            auto at = entries.find(key);
            if (at != entries.end())
                return at->second;
            const int id = WTmtable_copyentry(table, table, 0);
            const float ambient[3] = {c[0] * ambient_, c[1] * ambient_, c[2] * ambient_};
            WTmtable_setvalue(table, id, c, WTMAT_DIFFUSE);
            WTmtable_setvalue(table, id, ambient, WTMAT_AMBIENT);
            entries.emplace(key, id);
            return id;
        };
        const size_t count = mesh.points.size() / 3;
        for (size_t i = 0; i < count; ++i) {
            const WTp3 p = {mesh.points[i * 3], mesh.points[i * 3 + 1], mesh.points[i * 3 + 2]};
            WTgeometry_addvertex(g, p);
        }
        // A point keeps its vertex for the first corner on it; corners with
        // another colour or normal get vertices of their own.
        std::vector<char> claimed(count, 0);
        std::map<std::tuple<int, int, float, float, float>, int> copies;
        const auto vertex = [&](size_t position, size_t corner) {
            const int point = static_cast<int>(mesh.index[position]);
            const int matid = cornerColour.empty() ? -1 : entry(cornerColour[position]);
            const float* n = normals.empty() ? nullptr : &normals[corner * 3];
            const float nx = n ? n[0] : 0, ny = n ? n[1] : 0, nz = n ? n[2] : 0;
            Vertex& own = g->vertices[static_cast<size_t>(point)];
            const auto set = [&](int v) {
                if (matid >= 0)
                    WTgeometry_setvertexmatid(g, v, matid);
                if (nx != 0 || ny != 0 || nz != 0) {
                    const WTp3 normal = {nx, ny, nz};
                    WTgeometry_setvertexnormal(g, v, normal);
                }
                return v;
            };
            if (!claimed[static_cast<size_t>(point)]) {
                claimed[static_cast<size_t>(point)] = 1;
                return set(point);
            }
            if (own.matid == matid && own.normal[0] == nx && own.normal[1] == ny &&
                own.normal[2] == nz)
                return point;
            const auto key = std::make_tuple(point, matid, nx, ny, nz);
            auto at = copies.find(key);
            if (at != copies.end())
                return at->second;
            const WTp3 p = {own.position[0], own.position[1], own.position[2]};
            const int v = set(WTgeometry_addvertex(g, p));
            copies.emplace(key, v);
            return v;
        };
        size_t corner = 0; // corners of the faces before this one
        for (size_t f = 0; f < faces.size(); ++f) {
            const Face& face = faces[f];
            if (face.count < 3) {
                corner += face.count;
                continue;
            }
            corners.clear();
            for (size_t k = 0; k < face.count; ++k)
                corners.push_back(vertex(face.first + k, corner + k));
            const int matid = faceColour.empty() || faceColour[f] < 0 ? 0 : entry(faceColour[f]);
            WTpoly* poly =
                WTgeometry_addpoly(g, corners.data(), static_cast<int>(corners.size()), matid);
            if (!look.texture.empty()) {
                WTpoly_settextureinfo(poly, look.texture.c_str());
                poly->uvs.assign(uvs.begin() + static_cast<long>(corner * 2),
                                 uvs.begin() + static_cast<long>((corner + face.count) * 2));
                poly->textureUv = true;
            }
            corner += face.count;
        }
        WTgeometry_setmtable(g, table);
        WTmtable_delete(table); // the geometry holds the only reference now
        WTgeometrynode_new(parent, g);
        return true;
    }

    // The faces of coordIndex, each point checked against the Coordinate. A
    // face naming a point the Coordinate lacks is left out (exporters write
    // such faces, browsers draw past them) and the face set is named with its
    // line. Answers how many faces coordIndex holds, those left out too.
    size_t Faces(const Mesh& mesh, int line, std::vector<Face>& faces) {
        const size_t count = mesh.points.size() / 3;
        Face face;
        size_t number = 0, strays = 0, firstStray = 0, leftOut = 0;
        bool stray = false;
        for (size_t i = 0; i <= mesh.index.size(); ++i) {
            const float v = i < mesh.index.size() ? mesh.index[i] : -1;
            if (v < 0) {
                if (face.count && stray)
                    ++leftOut;
                else if (face.count)
                    faces.push_back(face);
                if (face.count)
                    ++number;
                face = Face{};
                face.first = i + 1;
                face.number = number;
                stray = false;
                continue;
            }
            // Checked before any cast, which a huge index would overflow.
            if (v >= static_cast<float>(count)) {
                if (strays++ == 0)
                    firstStray = i;
                stray = true;
            }
            ++face.count;
        }
        if (strays)
            Warn(line, "coordIndex entry " + std::to_string(firstStray) +
                           (strays > 1 ? " and " + std::to_string(strays - 1) + " more refer"
                                       : " refers") +
                           " to no point of the " + std::to_string(count) +
                           " of the Coordinate: " + std::to_string(leftOut) +
                           (leftOut == 1 ? " face is" : " faces are") + " left out");
        for (Face& f : faces) {
            float n[3] = {0, 0, 0};
            for (size_t k = 0; k < f.count; ++k) {
                const float* a = &mesh.points[static_cast<size_t>(mesh.index[f.first + k]) * 3];
                const float* b =
                    &mesh.points[static_cast<size_t>(mesh.index[f.first + (k + 1) % f.count]) * 3];
                n[0] += (a[1] - b[1]) * (a[2] + b[2]);
                n[1] += (a[2] - b[2]) * (a[0] + b[0]);
                n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            }
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length > 0 && std::isfinite(length))
                for (int k = 0; k < 3; ++k)
                    f.normal[k] = n[k] / length;
        }
        return number;
    }

    // The colour of each face (by colorIndex or in order) or of each corner
    // (by colorIndex or by coordIndex), as numbers of the Color's colours; -1
    // where the lists name none. Exporters write Colors shorter than their
    // faces: such faces and corners keep the material's diffuse colour, as
    // without any Color, and the face set is named with its line.
    void Colours(const Mesh& mesh, const std::vector<Face>& faces, size_t faceCount,
                 std::vector<int>& perFace, std::vector<int>& perCorner) {
        if (mesh.colours.empty())
            return;
        const size_t count = mesh.colours.size() / 3;
        const bool indexed = !mesh.colourIndex.empty();
        const std::string rest = ": the rest take the material's colour";
        // The first entry that names no colour, and how many do.
        size_t firstStray = 0, strays = 0;
        const auto take = [&](float value, size_t entry) {
            if (value >= 0 && value < static_cast<float>(count))
                return static_cast<int>(value);
            if (strays++ == 0)
                firstStray = entry;
            return -1;
        };
        const auto nameStrays = [&](const char* list, const char* whose) {
            if (strays == 0)
                return;
            Warn(line_, std::string(list) + " entry " + std::to_string(firstStray) +
                            (strays > 1 ? " and " + std::to_string(strays - 1) + " more" : "") +
                            (strays > 1 ? " refer" : " refers") + " to no colour of the " +
                            std::to_string(count) + " of the Color: " + whose +
                            " the material's colour");
        };
        if (!mesh.colourPerVertex) {
            const size_t listed = indexed ? mesh.colourIndex.size() : count;
            // By the face's number in coordIndex: faces left out keep their entries.
            perFace.assign(faces.size(), -1);
            for (size_t f = 0; f < faces.size(); ++f) {
                const size_t n = faces[f].number;
                if (n < listed)
                    perFace[f] = take(indexed ? mesh.colourIndex[n] : static_cast<float>(n), n);
            }
            if (listed < faceCount)
                Warn(line_, (indexed ? "colorIndex holds " + std::to_string(listed) + " entries"
                                     : "the Color holds " + std::to_string(count) + " colours") +
                                " for " + std::to_string(faceCount) + " faces" + rest);
            nameStrays("colorIndex", "those faces take");
            return;
        }
        perCorner.assign(mesh.index.size(), -1);
        size_t unlisted = 0;
        for (const Face& f : faces)
            for (size_t k = f.first; k < f.first + f.count; ++k) {
                if (indexed && k >= mesh.colourIndex.size()) {
                    ++unlisted;
                    continue;
                }
                perCorner[k] = take(indexed ? mesh.colourIndex[k] : mesh.index[k], k);
            }
        if (unlisted)
            Warn(line_, "colorIndex holds " + std::to_string(mesh.colourIndex.size()) +
                            " entries, fewer than the " + std::to_string(mesh.index.size()) +
                            " of coordIndex" + rest);
        if (!indexed && strays) {
            // Colours in the order of the points: the Color is short of points.
            Warn(line_, "the Color holds " + std::to_string(count) + " colours for " +
                            std::to_string(mesh.points.size() / 3) + " points" + rest);
            return;
        }
        nameStrays("colorIndex", "those corners take");
    }

    // Texture coordinates of every corner, face after face: from the
    // TextureCoordinate, the primitive's own wrapping or VRML97's default
    // mapping over the bounding box (s along its longest side from 0 to 1, t
    // along the second longest at the same scale), then the TextureTransform.
    void TextureCoordinates(const Mesh& mesh, const std::vector<Face>& faces, const Look& look,
                            std::vector<float>& uvs) {
        const size_t texCount = mesh.texPoints.size() / 2;
        const std::vector<float>& texIndex = mesh.texIndex.empty() ? mesh.index : mesh.texIndex;
        float low[3] = {0, 0, 0}, size[3] = {0, 0, 0};
        int sAxis = 0, tAxis = 1;
        // Corners the texture coordinates miss take the default mapping too.
        if (mesh.uvs.empty() && !mesh.points.empty()) {
            float high[3];
            for (int k = 0; k < 3; ++k)
                low[k] = high[k] = mesh.points[static_cast<size_t>(k)];
            for (size_t i = 0; i < mesh.points.size(); ++i) {
                low[i % 3] = std::min(low[i % 3], mesh.points[i]);
                high[i % 3] = std::max(high[i % 3], mesh.points[i]);
            }
            for (int k = 0; k < 3; ++k)
                size[k] = high[k] - low[k];
            // Ties go to X, then Y, then Z.
            int order[3] = {0, 1, 2};
            std::stable_sort(order, order + 3, [&](int a, int b) { return size[a] > size[b]; });
            sAxis = order[0];
            tAxis = order[1];
        }
        const float scale = size[sAxis] > 0 ? 1 / size[sAxis] : 1;
        const float cosine = std::cos(look.rotation), sine = std::sin(look.rotation);
        // Tools write lists short of the corners: those corners take the
        // default mapping, and the face set is named with its line.
        const char* list = mesh.texIndex.empty() ? "coordIndex" : "texCoordIndex";
        size_t unlisted = 0, strays = 0, firstStray = 0;
        for (const Face& f : faces)
            for (size_t at = f.first; at < f.first + f.count; ++at) {
                float s = 0, t = 0;
                const float i = at < texIndex.size() ? texIndex[at] : -1.0f;
                const bool own = texCount && i >= 0 && i < static_cast<float>(texCount);
                if (texCount && at >= texIndex.size())
                    ++unlisted;
                else if (texCount && !own && strays++ == 0)
                    firstStray = at;
                if (own) {
                    s = mesh.texPoints[static_cast<size_t>(i) * 2];
                    t = mesh.texPoints[static_cast<size_t>(i) * 2 + 1];
                } else if (!mesh.uvs.empty()) {
                    s = mesh.uvs[at * 2];
                    t = mesh.uvs[at * 2 + 1];
                } else {
                    const float* p = &mesh.points[static_cast<size_t>(mesh.index[at]) * 3];
                    s = (p[sAxis] - low[sAxis]) * scale;
                    t = (p[tAxis] - low[tAxis]) * scale;
                }
                // Translation, centre, rotation, scale, centre back: -C S R C T.
                s += look.translation[0] + look.center[0];
                t += look.translation[1] + look.center[1];
                const float turnedS = cosine * s - sine * t, turnedT = sine * s + cosine * t;
                uvs.push_back(turnedS * look.scale[0] - look.center[0]);
                uvs.push_back(turnedT * look.scale[1] - look.center[1]);
            }
        const std::string rest = ": the rest take the default mapping";
        if (unlisted)
            Warn(line_, "texCoordIndex holds " + std::to_string(mesh.texIndex.size()) +
                            " entries, fewer than the " + std::to_string(mesh.index.size()) +
                            " of coordIndex" + rest);
        if (strays)
            Warn(line_, std::string(list) + " entry " + std::to_string(firstStray) +
                            (strays > 1 ? " and " + std::to_string(strays - 1) + " more" : "") +
                            (strays > 1 ? " refer" : " refers") + " to no point of the " +
                            std::to_string(texCount) +
                            " of the TextureCoordinate: those corners take the default mapping");
    }

    // A normal for every corner, face after face: the mean of the normals of
    // the faces around its point that meet its face at less than the crease
    // angle, so that the faces shade smoothly into each other there.
    static void SmoothNormals(const Mesh& mesh, const std::vector<Face>& faces,
                              std::vector<float>& normals) {
        // Around a point with very many faces (a fan's hub, mostly flat)
        // every pair would be compared: its corners keep their face's normal.
        constexpr size_t kMaxFacesAround = 64;
        const size_t count = mesh.points.size() / 3;
        std::vector<size_t> start(count + 1, 0);
        for (const Face& f : faces)
            for (size_t k = f.first; k < f.first + f.count; ++k)
                ++start[static_cast<size_t>(mesh.index[k]) + 1];
        for (size_t i = 0; i < count; ++i)
            start[i + 1] += start[i];
        std::vector<size_t> around(start.back()), fill(start.begin(), start.end() - 1);
        for (size_t f = 0; f < faces.size(); ++f)
            for (size_t k = faces[f].first; k < faces[f].first + faces[f].count; ++k)
                around[fill[static_cast<size_t>(mesh.index[k])]++] = f;
        const float limit = std::cos(std::min(mesh.crease, 3.2f));
        for (const Face& f : faces)
            for (size_t k = f.first; k < f.first + f.count; ++k) {
                const size_t point = static_cast<size_t>(mesh.index[k]);
                float n[3] = {f.normal[0], f.normal[1], f.normal[2]};
                if (start[point + 1] - start[point] <= kMaxFacesAround) {
                    n[0] = n[1] = n[2] = 0;
                    for (size_t a = start[point]; a < start[point + 1]; ++a) {
                        const Face& other = faces[around[a]];
                        const float cosine = other.normal[0] * f.normal[0] +
                                             other.normal[1] * f.normal[1] +
                                             other.normal[2] * f.normal[2];
                        if (&other == &f || cosine > limit)
                            for (int i = 0; i < 3; ++i)
                                n[i] += other.normal[i];
                    }
                    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (float& v : n)
                        v = length > 0 ? v / length : 0;
                }
                normals.insert(normals.end(), n, n + 3);
            }
    }

    // The list of the node in the field: whole tuples of the size. Colours
    // and texture coordinates only dress the faces: a last tuple cut short is
    // dropped with a warning; the points of the faces must be whole.
    bool Points(const VNode& owner, const char* field, const char* list, size_t size,
                std::vector<float>& out) {
        const VNode* node = Child(owner, field);
        if (node && !Numbers(*node, list, out, 0))
            return false;
        if (node && out.size() % size != 0 && std::string_view(field) != "coord") {
            Warn(node->line, std::string(list) + " of " + node->type + " holds " +
                                 std::to_string(out.size()) + " numbers, not a multiple of " +
                                 std::to_string(size) + ": the last " +
                                 std::to_string(out.size() % size) + " are left out");
            out.resize(out.size() - out.size() % size);
        }
        if (node && out.size() % size != 0)
            return Fail(std::string(list) + " of " + node->type + " holds " +
                            std::to_string(out.size()) + " numbers, not a multiple of " +
                            std::to_string(size),
                        node->line);
        return true;
    }

    bool ReadFaceSet(const VNode& faces, Mesh& mesh) {
        line_ = faces.line;
        std::vector<float> crease;
        if (!Points(faces, "coord", "point", 3, mesh.points) ||
            !Numbers(faces, "coordIndex", mesh.index, 0) ||
            !Points(faces, "texCoord", "point", 2, mesh.texPoints) ||
            !Numbers(faces, "texCoordIndex", mesh.texIndex, 0) ||
            !Points(faces, "color", "color", 3, mesh.colours) ||
            !Numbers(faces, "colorIndex", mesh.colourIndex, 0) ||
            !Flag(faces, "colorPerVertex", mesh.colourPerVertex) ||
            !Numbers(faces, "creaseAngle", crease, 1))
            return false;
        mesh.crease = crease.empty() ? 0 : crease[0];
        // Below 0 means no smoothing, as 0 does.
        if (mesh.crease < 0) {
            Warn(faces.line, "creaseAngle of IndexedFaceSet is below 0: taken as 0");
            mesh.crease = 0;
        }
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
    // is wound counter-clockwise seen from outside, as a face set's are. The
    // texture wraps them as VRML97 says: on each face of a box upright seen
    // from outside (the top seen with -Z up, the bottom with +Z up); around
    // the others counter-clockwise from above, starting at the back; the caps
    // upright when the top leans toward +Z (the bottom's toward -Z).
    bool BuildPrimitive(const VNode& node, Mesh& mesh) {
        line_ = node.line;
        constexpr int kSides = 24, kRings = 12;
        constexpr float kPi = 3.14159265f;
        std::vector<float>& points = mesh.points;
        std::vector<float>& index = mesh.index;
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
        // Box: half sizes; the others: radius and height.
        float half[3] = {1, 1, 1}, r = 1, h = 2;
        if (node.type == "Box") {
            std::vector<float> size;
            if (!Numbers(node, "size", size, 3))
                return false;
            if (size.empty())
                size = {2, 2, 2};
            if (!(size[0] > 0 && size[1] > 0 && size[2] > 0))
                return Fail("size of Box must be above 0", node.line);
            for (int k = 0; k < 3; ++k)
                half[k] = size[static_cast<size_t>(k)] / 2;
            for (int i = 0; i < 8; ++i)
                point(i & 1 ? half[0] : -half[0], i & 2 ? half[1] : -half[1],
                      i & 4 ? half[2] : -half[2]);
            for (const auto& f : {std::vector<float>{0, 1, 3, 2},
                                  {4, 6, 7, 5},
                                  {0, 4, 5, 1},
                                  {2, 3, 7, 6},
                                  {0, 2, 6, 4},
                                  {1, 5, 7, 3}})
                face(f);
        } else if (node.type == "Sphere") {
            if (!Size(node, "radius", 1, r))
                return false;
            h = 2 * r;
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
        } else {
            // Cone and Cylinder: a ring at the bottom and a ring (or the apex) at the top.
            const bool cone = node.type == "Cone";
            bool side = true, bottom = true, top = !cone;
            if (!Size(node, cone ? "bottomRadius" : "radius", 1, r) ||
                !Size(node, "height", 2, h) || !Flag(node, "side", side) ||
                !Flag(node, "bottom", bottom) || (!cone && !Flag(node, "top", top)))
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
        }
        // Facets of a box; smooth round a sphere; smooth round the side of
        // a cylinder or cone with edges at its caps.
        mesh.crease = node.type == "Box" ? 0 : node.type == "Sphere" ? kPi : 0.5f;
        std::vector<Face> faces;
        Faces(mesh, node.line, faces);
        mesh.uvs.assign(index.size() * 2, 0);
        for (const Face& f : faces) {
            const float* n = f.normal;
            const bool cap = node.type != "Box" && node.type != "Sphere" && std::fabs(n[1]) > 0.99f;
            bool wraps = false;
            for (size_t k = f.first; k < f.first + f.count; ++k) {
                const float* p = &points[static_cast<size_t>(index[k]) * 3];
                float& s = mesh.uvs[k * 2];
                float& t = mesh.uvs[k * 2 + 1];
                if (node.type == "Box") {
                    // Right and up of the face seen from outside.
                    const int axis = std::fabs(n[0]) > 0.5f ? 0 : std::fabs(n[1]) > 0.5f ? 1 : 2;
                    const float sign = n[axis] > 0 ? 1.0f : -1.0f;
                    const float x = (p[0] / half[0] + 1) / 2, y = (p[1] / half[1] + 1) / 2,
                                z = (p[2] / half[2] + 1) / 2;
                    s = axis == 0 ? (sign > 0 ? 1 - z : z) : axis == 1 ? x : (sign > 0 ? x : 1 - x);
                    t = axis == 1 ? (sign > 0 ? 1 - z : z) : y;
                } else if (cap) {
                    s = p[0] / (2 * r) + 0.5f;
                    t = (n[1] > 0 ? -p[2] : p[2]) / (2 * r) + 0.5f;
                } else {
                    const float angle = std::atan2(p[0], p[2]) / (2 * kPi) + 0.5f;
                    s = angle - std::floor(angle);
                    t = node.type == "Sphere"
                            ? 1 - std::acos(std::clamp(p[1] / r, -1.0f, 1.0f)) / kPi
                            : p[1] / h + 0.5f;
                    wraps = true;
                }
            }
            if (!wraps)
                continue;
            // Across the seam at the back the image goes on past s = 1; a
            // pole or the apex takes the middle of the face's other corners.
            float low = 2, high = -1, sum = 0;
            int around = 0;
            const auto onAxis = [&](size_t k) {
                const float* p = &points[static_cast<size_t>(index[k]) * 3];
                return std::fabs(p[0]) < 1e-6f * r && std::fabs(p[2]) < 1e-6f * r;
            };
            for (size_t k = f.first; k < f.first + f.count; ++k)
                if (!onAxis(k)) {
                    low = std::min(low, mesh.uvs[k * 2]);
                    high = std::max(high, mesh.uvs[k * 2]);
                }
            for (size_t k = f.first; k < f.first + f.count; ++k)
                if (!onAxis(k)) {
                    if (high - low > 0.5f && mesh.uvs[k * 2] < 0.5f)
                        mesh.uvs[k * 2] += 1;
                    sum += mesh.uvs[k * 2];
                    ++around;
                }
            for (size_t k = f.first; k < f.first + f.count; ++k)
                if (onAxis(k) && around)
                    mesh.uvs[k * 2] = sum / static_cast<float>(around);
        }
        return true;
    }

    bool ReadAppearance(const VNode& appearance, Look& look) {
        look.material = Child(appearance, "material");
        if (look.material) {
            std::vector<float> check;
            for (const char* field : {"diffuseColor", "specularColor", "emissiveColor"})
                if (!Numbers(*look.material, field, check, 3))
                    return false;
            for (const char* field : {"ambientIntensity", "shininess", "transparency"})
                if (!Numbers(*look.material, field, check, 1))
                    return false;
        }
        const VNode* image = Child(appearance, "texture");
        if (image && image->type != "ImageTexture") {
            NotBuilt(*image);
            image = nullptr;
        }
        if (image) {
            auto url = image->fields.find("url");
            if (url != image->fields.end() && !url->second.atoms.empty()) {
                look.texture = url->second.atoms.front().text;
                // An image that cannot be read is found out when drawn: its
                // warning then names this place, and the model still loads.
                NoteTextureModel(look.texture, path_ + ":" + std::to_string(image->line));
                if (FindTextureImage(look.texture).empty())
                    Warn(image->line, "texture " + look.texture + ": image not found");
            }
        }
        const VNode* place = Child(appearance, "textureTransform");
        if (place && place->type != "TextureTransform") {
            NotBuilt(*place);
            place = nullptr;
        }
        if (!place)
            return true;
        std::vector<float> center, rotation, scale, translation;
        if (!Numbers(*place, "center", center, 2) || !Numbers(*place, "rotation", rotation, 1) ||
            !Numbers(*place, "scale", scale, 2) || !Numbers(*place, "translation", translation, 2))
            return false;
        std::copy(center.begin(), center.end(), look.center);
        std::copy(scale.begin(), scale.end(), look.scale);
        std::copy(translation.begin(), translation.end(), look.translation);
        look.rotation = rotation.empty() ? 0 : rotation[0];
        return true;
    }

    // The material's values (checked when read) into entry 0 of the table;
    // VRML97's ambient colour is the diffuse colour times ambientIntensity.
    void SetMaterial(const Look& look, WTmtable* table) {
        ambient_ = 0.2f;
        if (!look.material)
            return;
        const VNode& material = *look.material;
        std::vector<float> diffuse, specular, emissive, ambient, shininess, transparency;
        Numbers(material, "diffuseColor", diffuse, 3);
        Numbers(material, "specularColor", specular, 3);
        Numbers(material, "emissiveColor", emissive, 3);
        Numbers(material, "ambientIntensity", ambient, 1);
        Numbers(material, "shininess", shininess, 1);
        Numbers(material, "transparency", transparency, 1);
        float d[3] = {0.8f, 0.8f, 0.8f};
        if (!diffuse.empty())
            std::copy(diffuse.begin(), diffuse.end(), d);
        WTmtable_setvalue(table, 0, d, WTMAT_DIFFUSE);
        ambient_ = ambient.empty() ? 0.2f : ambient[0];
        const float amb[3] = {d[0] * ambient_, d[1] * ambient_, d[2] * ambient_};
        WTmtable_setvalue(table, 0, amb, WTMAT_AMBIENT);
        if (!specular.empty())
            WTmtable_setvalue(table, 0, specular.data(), WTMAT_SPECULAR);
        if (!emissive.empty())
            WTmtable_setvalue(table, 0, emissive.data(), WTMAT_EMISSION);
        const float shine = shininess.empty() ? 0.2f * 128 : shininess[0] * 128;
        WTmtable_setvalue(table, 0, &shine, WTMAT_SHININESS);
        const float opacity = transparency.empty() ? 1.0f : 1.0f - transparency[0];
        WTmtable_setvalue(table, 0, &opacity, WTMAT_OPACITY);
    }

    std::string path_;
    std::string error_;
    static constexpr size_t kMaxNamed = 100;
    std::set<std::pair<int, std::string>> named_;  // line and what, of what is not drawn
    std::set<std::pair<int, std::string>> warned_; // line and what, of defects drawn past
    int line_ = 0;                                 // of the geometry being built, for its errors
    float ambient_ = 0.2f;                         // ambientIntensity of the shape's material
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
    // Routes connect events of scripts, sensors and interpolators: nothing runs.
    for (int line : reader.Routes())
        builder.NotDrawn(line, "ROUTE");
    builder.NameTheRest();
    return true;
}

std::string VrmlRelativeKind(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4096];
    in.read(head, sizeof head);
    return RelativeKind(std::string_view(head, static_cast<size_t>(in.gcount())));
}

} // namespace korvant::wtk

// WTnode_load, which finds a model file and detects its type before handing
// VRML97 files to LoadVrml, lives with the model-file readers (modelload.cpp).

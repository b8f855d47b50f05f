/*
 * Resolves a variable's text name to its symbol, type, element offset, length and alignment in a
 * parsed TRC tree. trc_lookup splits a path into groups and a last component and descends the tree
 * with them. trc_walk_search goes the other way and builds path texts from the tree, doubling the
 * slashes inside names so that trc_lookup can read the result back. blockpath_resolve joins the
 * two: it turns a diagram path into a pattern, walks the tree with it, and looks up the single
 * path that matched.
 */
#include "trc_lookup.h"

#include <cctype>
#include <cstring>

namespace {

// Components of a path. Runs of g slashes: on the first pass an even run is
// g literal slashes and an odd one g-1 literal slashes and a separator; on
// the second pass g/2 literal slashes, and a separator when g is odd.
std::vector<std::string> split_path(const std::string& path, bool second_pass, bool* had_run) {
    // Starting with one empty component keeps parts.back() valid, even for an empty path or one
    // that begins with a slash.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < path.size();) {
        if (path[i] != '/') {
            parts.back().push_back(path[i++]);
            continue;
        }
        std::size_t g = 0;
        while (i < path.size() && path[i] == '/') {
            ++g;
            ++i;
        }
        // Without a run of two or more slashes both passes split alike, so the caller uses this
        // flag to skip the second one.
        if (g >= 2 && had_run)
            *had_run = true;
        // "a//b" gives the one component "a//b" on the first pass and "a/b" on the second; "a///b"
        // gives "a//" and "b" first, then "a/" and "b".
        const std::size_t literal = second_pass ? g / 2 : (g % 2 == 0 ? g : g - 1);
        parts.back().append(literal, '/');
        if (g % 2 == 1)
            parts.emplace_back();
    }
    return parts;
}

// Each component but the last must name a child group, and the first child with that name is taken
// without trying later namesakes. The kind prefix belongs to the variable alone: "D[a/b]" looks in
// group "a" for the display name "D:b".
const TrcVariableNode* find_variable(const TrcGroupNode* root,
                                     const std::vector<std::string>& parts,
                                     const std::string& prefix) {
    const TrcGroupNode* group = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const TrcGroupNode* next = nullptr;
        for (int c = 0; c < group->child_count; ++c) {
            if (parts[i] == group->children[c]->name) {
                next = group->children[c];
                break;
            }
        }
        if (!next)
            return nullptr;
        group = next;
    }
    const std::string wanted = prefix + parts.back();
    for (int v = 0; v < group->variable_count; ++v)
        if (wanted == group->variables[v]->display_name)
            return group->variables[v];
    return nullptr;
}

bool only_digits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A slash inside a name is doubled to tell it from a separator. A variable "a/b" is listed as
// "a//b", which the second pass of split_path turns back into "a/b".
std::string doubled_slashes(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        out.push_back(*p);
        if (*p == '/')
            out.push_back('/');
    }
    return out;
}

void walk(const TrcGroupNode* group, const std::string& prefix, const NamePattern& pattern,
          std::vector<std::string>& paths) {
    // A group's own variables are listed before those of its subgroups, in tree order.
    for (int v = 0; v < group->variable_count; ++v) {
        std::string candidate = prefix + doubled_slashes(group->variables[v]->display_name);
        if (pattern.Finds(candidate))
            paths.push_back(std::move(candidate));
    }
    for (int c = 0; c < group->child_count; ++c) {
        const TrcGroupNode* child = group->children[c];
        walk(child, prefix + doubled_slashes(child->name) + "/", pattern, paths);
    }
}

} // namespace

int trc_lookup(const char* name, const TrcGroupNode* tree, TrcFound& found,
               std::string& error_name) {
    const std::string text = name ? name : "";
    std::string prefix;
    std::string path;
    bool kind_form = false;
    std::size_t open = 0;
    // The bracket's position tells the forms apart: "D[path]" has it at 1, "Xc[path]" at 2. Other
    // text is taken as a plain path.
    if (text.size() >= 2 && text[1] == '[') {
        kind_form = true;
        open = 1;
    } else if (text.size() >= 3 && (text[0] == 'X' || text[0] == 'x') &&
               (text[1] == 'c' || text[1] == 'd') && text[2] == '[') {
        kind_form = true;
        open = 2;
    }
    bool plain_kind = !kind_form;
    if (kind_form) {
        if (text.back() != ']')
            return 10;
        // Takes what lies between the brackets: "Xc[ab]" has size 6 and open 2, so two characters
        // are read from position 3.
        path = text.substr(open + 1, text.size() - open - 2);
        const char k = text[0];
        if (open == 2) {
            prefix = text[1] == 'c' ? "Xc:" : "Xd:";
        } else {
            switch (k) {
            case 'D':
            case 'd':
                prefix = "D:";
                break;
            case 'L':
            case 'l':
                prefix = "L:";
                break;
            // Only the capital T is accepted. It adds no prefix, so the lookup equals that of the
            // bare path, and errors show the path without its brackets.
            case 'T':
                plain_kind = true;
                break;
            case 'B':
            case 'b':
                prefix = "B:";
                break;
            case 'P':
            case 'p':
                prefix = "P:";
                break;
            default:
                return 10;
            }
        }
    } else {
        path = text;
    }
    error_name = plain_kind ? path : text;
    // A path made of digits alone is refused before the tree is searched, as are an empty path and
    // one over 255 characters.
    if (path.size() > 255 || path.empty() || only_digits(path) || !tree)
        return 126;
    bool had_run = false;
    const TrcVariableNode* v = find_variable(tree, split_path(path, false, &had_run), prefix);
    if (!v && had_run)
        v = find_variable(tree, split_path(path, true, nullptr), prefix);
    if (!v)
        return 126;
    found.symbol = v->name;
    found.type = v->type;
    found.offset = v->element;
    // The length is the product of the dimension sizes, bounds included: 0..3 by 0..2 gives 4 * 3
    // = 12, and a variable without dimensions gives 1.
    std::uint64_t length = 1;
    for (int i = 0; i < v->dim_count; ++i)
        length *= static_cast<std::uint64_t>(v->dims[i]->high - v->dims[i]->low + 1);
    found.length = static_cast<std::uint32_t>(length);
    found.alignment = v->dim_count == 2 ? ((v->flags & TRC_FLAG_COL) ? 1 : 0) : -1;
    return -1;
}

void trc_walk_search(const TrcGroupNode* tree, const NamePattern& pattern,
                     std::vector<std::string>& paths) {
    if (tree)
        walk(tree, "", pattern, paths);
}

// Cuts a trailing one-based index: "Gain(3)" gives "Gain" and 3. An index of zero, with a leading
// zero or with more than nine digits stays part of the text and index is -1; nine digits always
// fit an int, so stoi cannot overflow.
std::string BlockPathConverter::StripIndex(const std::string& text, int& index) {
    index = -1;
    if (text.empty() || text.back() != ')')
        return text;
    const std::size_t open = text.rfind('(');
    if (open == std::string::npos)
        return text;
    const std::string digits = text.substr(open + 1, text.size() - open - 2);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' || !only_digits(digits))
        return text;
    index = std::stoi(digits);
    return text.substr(0, open);
}

std::string BlockPathConverter::BlankPattern(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A set's backslash is a plain member, so the second set holds a quote, a backslash and
        // the letter n. A blank therefore also matches the two-character text "\n", or nothing at
        // all.
        if (c == ' ')
            out += "[' ']*['\\n']*";
        else
            out.push_back(c);
    }
    // The '$' ties the pattern to the end of a variable path; its front stays open, so a match may
    // begin inside a longer path.
    return out + "$";
}

bool BlockPathConverter::ToPattern(const std::string& path, std::string& pattern,
                                   int& index) const {
    index = -1;
    if (path.rfind("Model Root/", 0) != 0 && path.rfind("Labels/", 0) != 0 &&
        path.rfind("Data Stores/", 0) != 0)
        return false;
    // The prefixes tested above contain a slash, so rfind finds one here.
    const std::size_t slash = path.rfind('/');
    const std::string head = path.substr(0, slash);
    const std::string last = path.substr(slash + 1);
    auto starts = [&](const char* p) { return last.rfind(p, 0) == 0; };
    std::string converted;
    if (starts("P:")) {
        const std::string rest = last.substr(2);
        if (last == "P:Look-Up Table (2-D)") {
            converted = "Look-Up\\\\nTable (2-D)/RowIndex";
        } else {
            // The last dot parts block and parameter: "P:Gain.Gain(2)" becomes "Gain/Gain" with
            // index 2.
            const std::size_t dot = rest.rfind('.');
            if (dot == std::string::npos)
                converted = rest + "/InputValues";
            else
                converted = rest.substr(0, dot) + "/" + StripIndex(rest.substr(dot + 1), index);
        }
    } else if (starts("B:")) {
        const std::string rest = last.substr(2);
        // An arrow names the signal: "B:Sum->Out2(1)" becomes "Sum/Out2" with index 1, while
        // "B:Sum(3)" falls back to "Sum/Out1" with index 3.
        const std::size_t arrow = rest.find("->");
        if (arrow == std::string::npos)
            converted = StripIndex(rest, index) + "/Out1";
        else
            converted = rest.substr(0, arrow) + "/" + StripIndex(rest.substr(arrow + 2), index);
    } else if (starts("L:")) {
        converted = StripIndex(last.substr(2), index);
    } else if (starts("Xc:")) {
        converted = StripIndex(last.substr(3), index) + "/ContState";
    } else if (starts("Xd:")) {
        converted = StripIndex(last.substr(3), index) + "/DiscState";
    } else if (starts("D:")) {
        converted = StripIndex(last.substr(2), index) + "/ContStateDeriv";
    } else if (starts("S:")) {
        converted = StripIndex(last.substr(2), index) + "/In1";
    } else if (starts("DSM:")) {
        converted = StripIndex(last.substr(4), index);
    } else {
        return false;
    }
    pattern = BlankPattern(head + "/" + converted);
    return true;
}

std::string BlockPathConverter::Convert(const std::string& name, int& index,
                                        bool& is_block_path) const {
    std::string pattern;
    is_block_path = ToPattern(name, pattern, index);
    return is_block_path ? pattern : name;
}

int blockpath_resolve(const std::string& name, const TrcGroupNode* tree,
                      const TrcServiceList* services, TrcFound& found, std::string& error_name) {
    error_name = name;
    if (!services || !services->genname || std::strcmp(services->genname, "Quorv") != 0 ||
        !services->genversion || std::strcmp(services->genversion, "3.6") < 0)
        return 126;
    BlockPathConverter converter;
    int index = -1;
    bool is_block_path = false;
    const std::string pattern = converter.Convert(name, index, is_block_path);
    if (!is_block_path)
        return 126;
    NamePattern compiled;
    if (compiled.Compile(pattern))
        return 126;
    std::vector<std::string> paths;
    trc_walk_search(tree, compiled, paths);
    // The pattern must single out one path; with none or several the name counts as not found.
    if (paths.size() != 1)
        return 126;
    const int result = trc_lookup(paths[0].c_str(), tree, found, error_name);
    if (result != -1)
        return result;
    // A block path stands for one element, whatever the variable's size. Its index counts from
    // one, so index 3 adds 2 to the offset; -1, for no index, leaves the offset alone.
    found.length = 1;
    if (index > 0)
        found.offset += static_cast<std::uint32_t>(index - 1);
    return -1;
}

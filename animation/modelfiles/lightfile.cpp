// Light files: point, spot, directed and ambient lights in text, read below
// a node and written one light node at a time.
#include "modelfiles_internal.h"

#include "wtk_internal.h"

#include <cctype>
#include <cstring>

namespace {

// Loading runs in two stages: LoadLights gathers one light's attributes into a LightValues,
// checking spot values with InRange, and Create then makes the node and applies those that were
// given. This enum is the shared index: it selects the row of kAttributes and the slot in
// LightValues, so the enum and the table must keep the same order. Saving goes the other way,
// printing a light node's fields under the same keywords into a temporary file that replaces the
// target once it is complete.
enum Attribute { Pos, Dir, Int, Att, Angle, AngleRad, Exp, Rgb, Amb, Diff, Spec, AttributeCount };

struct AttributeInfo {
    const char* keyword;
    const char* what;
    int count;      // floats; 0 for the colour token
    // LoadLights tests bit 1 << kind here, so an attribute is accepted just for the kinds listed
    // in its row.
    unsigned kinds; // bit per light kind
};

constexpr unsigned kPoint = 1u << WTLIGHT_POINT, kSpot = 1u << WTLIGHT_SPOT,
                   kDirected = 1u << WTLIGHT_DIRECTED, kAmbient = 1u << WTLIGHT_AMBIENT;

// Rows are reached by Attribute value, so a new row goes at the position of its enumerator. An
// ambient light, for example, takes int, rgb and amb, and nothing else.
const AttributeInfo kAttributes[AttributeCount] = {
    {"pos", "light position", 3, kPoint | kSpot},
    {"dir", "light direction", 3, kSpot | kDirected},
    {"int", "light intensity", 1, kPoint | kSpot | kDirected | kAmbient},
    {"att", "light attenuation", 3, kPoint | kSpot},
    {"angle", "light angle", 1, kSpot},
    {"anglerad", "light angle", 1, kSpot},
    {"exp", "light exponent", 1, kSpot},
    {"rgb", "light color", 0, kPoint | kSpot | kDirected | kAmbient},
    {"amb", "light color - ambient", 3, kPoint | kSpot | kDirected | kAmbient},
    {"diff", "light color - diffuse", 3, kPoint | kSpot | kDirected},
    {"spec", "light color - specular", 3, kPoint | kSpot | kDirected},
};

// The match is exact and case-sensitive, which keeps "angle" apart from "anglerad". -1 means no
// such keyword and must be ruled out before indexing the table.
int AttributeOf(const char* token) {
    for (int i = 0; i < AttributeCount; ++i)
        if (std::strcmp(token, kAttributes[i].keyword) == 0)
            return i;
    return -1;
}

// Only the first letter counts, in either case, so "point" and "P" give the same kind. Attribute
// words such as "pos" or "dir" match too, which is why LoadLights looks for a known attribute
// first.
int KindOf(const char* token) {
    switch (std::toupper(static_cast<unsigned char>(token[0]))) {
    case 'P':
        return WTLIGHT_POINT;
    case 'S':
        return WTLIGHT_SPOT;
    case 'D':
        return WTLIGHT_DIRECTED;
    case 'A':
        return WTLIGHT_AMBIENT;
    default:
        return 0;
    }
}

// The given flags are separate from the numbers because zero is a valid value. A repeated
// attribute overwrites the earlier one.
struct LightValues {
    bool given[AttributeCount] = {};
    float v[AttributeCount][3] = {};
};

// The setters run in this fixed order whatever the order in the file, and an attribute that was
// not given keeps what the new node started with.
WTnode* Create(WTnode* parent, int kind, const LightValues& l) {
    WTnode* light = nullptr;
    switch (kind) {
    case WTLIGHT_POINT:
        light = WTlightnode_newpoint(parent);
        break;
    case WTLIGHT_SPOT:
        light = WTlightnode_newspot(parent);
        break;
    case WTLIGHT_DIRECTED:
        light = WTlightnode_newdirected(parent);
        break;
    default:
        light = WTlightnode_newambient(parent);
        break;
    }
    if (l.given[Pos])
        WTlightnode_setposition(light, l.v[Pos]);
    if (l.given[Dir])
        WTlightnode_setdirection(light, l.v[Dir]);
    if (l.given[Int])
        WTlightnode_setintensity(light, l.v[Int][0]);
    if (l.given[Att])
        WTlightnode_setattenuation(light, l.v[Att][0], l.v[Att][1], l.v[Att][2]);
    if (l.given[Exp])
        WTlightnode_setexponent(light, l.v[Exp][0]);
    // With both angles present the radian one wins. Degrees are converted first: 45 * 0.017453292
    // is about 0.7854.
    if (l.given[AngleRad])
        WTlightnode_setangle(light, l.v[AngleRad][0]);
    else if (l.given[Angle])
        WTlightnode_setangle(light, l.v[Angle][0] * 0.017453292f);
    // A colour token overrides amb, diff and spec: the early return skips them. It sets the
    // ambient colour of an ambient light and the diffuse colour of the other kinds.
    if (l.given[Rgb]) {
        const float* c = l.v[Rgb];
        if (kind == WTLIGHT_AMBIENT)
            WTlightnode_setambient(light, c[0], c[1], c[2]);
        else
            WTlightnode_setdiffuse(light, c[0], c[1], c[2]);
        return light;
    }
    if (l.given[Amb])
        WTlightnode_setambient(light, l.v[Amb][0], l.v[Amb][1], l.v[Amb][2]);
    if (l.given[Diff])
        WTlightnode_setdiffuse(light, l.v[Diff][0], l.v[Diff][1], l.v[Diff][2]);
    if (l.given[Spec])
        WTlightnode_setspecular(light, l.v[Spec][0], l.v[Spec][1], l.v[Spec][2]);
    return light;
}

// Checks a spot light's value; false (after the report) when out of range.
bool InRange(TokenStream* ts, int attribute, float value) {
    if (attribute == Angle && (value < 0 || value > 90)) {
        tokstream_error(ts, 0, "Spot light angle must be between 0 and 90.\n");
        return false;
    }
    if (attribute == AngleRad && (value < 0 || value > 1.5707964f)) {
        tokstream_error(ts, 0, "Spot light angle (anglerad) must be between 0 and 1.57.\n");
        return false;
    }
    // Zero is allowed as a special case outside the range, so 0, 1 and 128 pass while 0.5 is
    // refused.
    if (attribute == Exp && value != 0 && (value < 1 || value > 128)) {
        tokstream_error(ts, 0,
                        "Spot light exponent must be equal to 0.0 or between 1.0 and 128.0.\n");
        return false;
    }
    return true;
}

} // namespace

namespace korvant::modelfiles {

// Reads every light of the file below the parent; the first light created
// goes to first. False when the file cannot be opened.
bool LoadLights(WTnode* parent, const char* path, WTnode** first) {
    // Cleared before the open, so the caller also finds null when the file cannot be opened.
    if (first)
        *first = nullptr;
    TokenStream* ts = tokstream_open(path, nullptr, "//");
    if (!ts)
        return false;
    char* token = tokstream_getany(ts);
    // At the top of each round, token is the word expected to name a light kind; the inner loop
    // must leave the next such word in it, or null at the end.
    while (token) {
        const int kind = KindOf(token);
        if (!kind) {
            tokstream_error(ts, 0, "Unknown light type.\n");
            token = tokstream_getany(ts);
            continue;
        }
        LightValues values;
        bool failed = false;
        while ((token = tokstream_getany(ts)) != nullptr) {
            const int a = AttributeOf(token);
            const bool known = a >= 0 && (kAttributes[a].kinds & (1u << kind));
            // A known attribute is never taken for a new light. On the break, token keeps the kind
            // word for the outer loop.
            if (!known && tokstream_index(ts) == 1 && KindOf(token))
                break; // the next light begins
            if (!known) {
                tokstream_error(ts, 0, "unknown light attribute.\n");
                continue;
            }
            const AttributeInfo& info = kAttributes[a];
            float v[3] = {0, 0, 0};
            bool ok = true;
            if (info.count == 0) {
                unsigned char r = 0, g = 0, b = 0;
                ok = tokstream_color(ts, &r, &g, &b, info.what);
                // Colour bytes become fractions: 255 gives 1.0 and 51 gives 0.2.
                v[0] = r / 255.0f;
                v[1] = g / 255.0f;
                v[2] = b / 255.0f;
            } else if (info.count == 3) {
                ok = tokstream_float3(ts, v, info.what);
            } else {
                ok = tokstream_float(ts, v, info.what);
            }
            // A value that cannot be read drops the whole light: Create is skipped, and the next
            // token is tried as a light type.
            if (!ok) {
                failed = true;
                token = tokstream_getany(ts);
                break;
            }
            // An out-of-range spot value loses just that attribute, as given stays false and the
            // light is still created.
            if (kind == WTLIGHT_SPOT && !InRange(ts, a, v[0]))
                continue;
            values.given[a] = true;
            std::copy(v, v + 3, values.v[a]);
        }
        if (failed)
            continue;
        // Also reached when the file ends, so the last light is not lost, and a kind word without
        // attributes still makes a light.
        WTnode* light = Create(parent, kind, values);
        if (first && !*first)
            *first = light;
    }
    tokstream_close(ts);
    // True means the file was opened, even if errors were reported or no light was created.
    return true;
}

} // namespace korvant::modelfiles

FLAG WTlightnode_load(WTnode* parent, const char* path) {
    return korvant::modelfiles::LoadLights(parent, path, nullptr);
}

FLAG WTlightnode_save(WTnode* light, const char* path) {
    if (!WTuniverse_getoption(WTOPTION_SAVING) || !light || !path)
        return FALSE;
    if (light->type != WTNODE_LIGHT) {
        WTwarning("Node type should be light or ambient\n");
        return FALSE;
    }
    const auto& l = light->light;
    // Writing beside the target leaves an existing file untouched until the new one is complete.
    const std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f)
        return FALSE;
    bool ok = std::fputs("//lights -- WorldToolKit light file\n", f) >= 0;
    auto colours = [&] {
        return std::fprintf(f, "\tamb %f %f %f diff %f %f %f spec %f %f %f\n", l.ambient[0],
                            l.ambient[1], l.ambient[2], l.diffuse[0], l.diffuse[1], l.diffuse[2],
                            l.specular[0], l.specular[1], l.specular[2]) >= 0;
    };
    switch (l.kind) {
    case WTLIGHT_DIRECTED:
        ok = ok && std::fprintf(f, "directed dir %f %f %f int %f \n", l.direction[0],
                                l.direction[1], l.direction[2], l.intensity) >= 0;
        ok = ok && colours();
        break;
    case WTLIGHT_SPOT:
        ok = ok && std::fprintf(f, "spot pos %f %f %f dir %f %f %f\n", l.position[0], l.position[1],
                                l.position[2], l.direction[0], l.direction[1], l.direction[2]) >= 0;
        // The node's angle is in radians and is written in degrees to suit the "angle" keyword:
        // 0.7854 becomes about 45.
        ok = ok && std::fprintf(f, "\tint %f angle %f exp %f att %f %f %f\n", l.intensity,
                                l.angle * 180.0f / 3.1415927f, l.exponent, l.attenuation[0],
                                l.attenuation[1], l.attenuation[2]) >= 0;
        ok = ok && colours();
        break;
    case WTLIGHT_AMBIENT:
        // The shared colour line is left out because LoadLights does not accept diff and spec for
        // an ambient light.
        ok = ok && std::fprintf(f, "ambient int %f amb %f %f %f \n", l.intensity, l.ambient[0],
                                l.ambient[1], l.ambient[2]) >= 0;
        break;
    default:
        ok = ok && std::fprintf(f, "point pos %f %f %f int %f att %f %f %f\n", l.position[0],
                                l.position[1], l.position[2], l.intensity, l.attenuation[0],
                                l.attenuation[1], l.attenuation[2]) >= 0;
        ok = ok && colours();
        break;
    }
    // fclose comes first in the expression so that the file is closed even after a failed write;
    // it can also report an error from flushing buffered text.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return FALSE;
    }
    return TRUE;
}

// The records behind the toolkit stand-in's handles, shared by its sources.
#pragma once

#include "wt.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

struct korvant_wtk_material {
    float ambient[3] = {0.2f, 0.2f, 0.2f};
    float diffuse[3] = {1, 1, 1};
    float specular[3] = {0, 0, 0};
    float emission[3] = {0, 0, 0};
    float shininess = 0;
    float opacity = 1;
    float ambientdiffuse[3] = {1, 1, 1};
};

struct WTmtable {
    int properties = 0;
    int refs = 1;
    std::vector<korvant_wtk_material> entries;
    std::string name;               // set by the material-table loader
    bool hasNames = false;          // the entry-name list exists
    std::vector<std::string> names; // entry names, grown with the entries
};

struct WTpoly {
    std::vector<int> vertices;
    int matid = 0;
    std::string texture;
    int textureStyle = 0;
    WTpoly* next = nullptr;
    int id = 0;
    bool bothSides = false;
    int textureFlags = 0;   // WTTEXTURE_FIRST | WTTEXTURE_SECOND
    bool textureUv = false; // uvs hold one pair per polygon vertex
    std::vector<float> uvs;
    float textureRotation = 0;
    float textureScale = 1;
    float textureTranslation[2] = {0, 0};
    bool textureMirror = false;
    bool textureTint = false;
    std::string portal;
    float normal[3] = {0, 0, 0};
};

struct korvant_wtk_vertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    bool hasNormal = false;
    bool hasUv = false;
    int matid = -1; // -1: no material of its own
    int flags = 0;
};

struct WTgeometry {
    std::vector<korvant_wtk_vertex> vertices;
    std::vector<std::unique_ptr<WTpoly>> polys;
    WTmtable* table = nullptr; // one reference held
    int style = WTRENDER_TEXTURED | WTRENDER_GOURAUD | WTRENDER_FLAT;
    bool editing = false;
    std::string name;
};

struct WTnode {
    int type = WTNODE_GROUP;
    std::string name;
    void* data = nullptr;
    WTnode* parent = nullptr;
    std::vector<WTnode*> children;
    bool enabled = true;
    WTm4 transform;
    WTm4 accumulated;
    WTgeometry* geometry = nullptr; // owned
    struct {
        int kind = 0;
        float intensity = 1.0f;
        float direction[3] = {0, 0, 1};
        float position[3] = {0, 0, 0};
        float diffuse[3] = {1, 1, 1};
        float ambient[3] = {0, 0, 0};
        float specular[3] = {1, 1, 1};
        float attenuation[3] = {1, 0, 0};
        float angle = 0.5235988f; // 30 degrees
        float exponent = 0;
    } light;
    struct {
        float range = 100.0f;
        float linearStart = 0.0f;
        int mode = 1;
        float color[4] = {0.9f, 0.9f, 0.9f, 0.5f};
    } fog;
};

struct WTviewpoint {
    std::string name;
    void* data = nullptr;
    WTp3 position = {0, 0, 0};
    WTq orientation = {0, 0, 0, 1};
    long changes = 0;
};

struct WTwindow {
    int x = 0, y = 0, width = 0, height = 0;
    WTviewpoint* viewpoint = nullptr;
    float viewAngle = 0.7853982f;
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    long frames = 0;
    float background[3] = {0, 0, 0};
    long polygonsDrawn = 0;   // in the last rendered frame
    unsigned framebuffer = 0; // off-screen target, created on first render
    unsigned colorBuffer = 0;
    unsigned depthBuffer = 0;
    int bufferWidth = 0, bufferHeight = 0;
    HWND host = nullptr;         // the host window whose client area sets the size
    WTwindow* parent = nullptr;  // a sub-window's window
    std::vector<WTwindow*> subs; // owned, in creation order
    bool enabled = true;
    WTnode* root = nullptr; // drawn node tree; null: the universe's root
    int projection = WTPROJECTION_SYMMETRIC;
    float focalDistance = 10.0f; // orthographic width = 2 tan(angle/2) x this
    void* data = nullptr;
};

struct WTsensor {
    WTsensor_updatefn update = nullptr;
    WTsensor_openfn open = nullptr;
    WTsensor_closefn close = nullptr;
    void* data = nullptr;
    int unit = 0;
    float sensitivity = 1.0f;
    float angularRate = 0.0872660f; // 5 degrees
    WTmouse_rawdata raw;
    WTp3 translation = {0, 0, 0};
    WTq rotation = {0, 0, 0, 1};
};

struct WTmotionlink {
    WTsensor* sensor = nullptr;
    WTviewpoint* viewpoint = nullptr;
};

namespace korvant::wtk {

using Material = korvant_wtk_material;
using Vertex = korvant_wtk_vertex;

void SetLastError(const std::string& text);
void RegisterTable(WTmtable* table);
// Every live material table (the loader finds tables by name among them).
const std::unordered_set<WTmtable*>& Tables();
// Options, name, search folders and portals go back to their defaults with
// the universe (the message sink stays).
void ResetUniverseSettings();
// The viewpoint of the first window that has one, else the first viewpoint.
WTviewpoint* CurrentViewpoint();

// Renders the node tree into the window's off-screen buffer (render.cpp);
// releases the window's buffers.
// Sub-windows draw into their window's buffer after it.
void RenderWindow(WTwindow* window, WTnode* root);
void ReleaseWindow(WTwindow* window);
// Brings the accumulated transforms of every node up to date.
void UpdateTransforms();
// Sets the window's size from its host window, when it has one (hostwindow.cpp
// installs the lookup; without it the size stays).
void FollowHost(WTwindow* window);
using HostSizeFn = bool (*)(HWND host, int* width, int* height);
void SetHostSizeFn(HostSizeFn fn);
// A node is going: windows drawing it (or below it) fall back to the
// universe's root.
void ForgetRoot(WTnode* node);
// Textures (texture.cpp): the texture of a name, loaded on first use; 0 when
// it cannot be read (reported once). Freed with the universe.
unsigned TextureFor(const std::string& name);
// The image file of a texture name, as TextureFor looks for it; empty when
// there is none.
std::string FindTextureImage(const std::string& name);
// The model file and line that named a texture first: the texture's warnings name them.
void NoteTextureModel(const std::string& name, const std::string& model);
void ReleaseTextures();
long TextureMemory();
// Folders of the models read so far: images are looked for beside them last.
void AddModelFolder(const std::string& folder);

// Reads a VRML97 file into nodes below the parent; false with the reason.
bool LoadVrml(const std::string& path, WTnode* parent, std::string& error);
// What a file of VRML's relatives is ("a VRML 1.0 file", "an X3D file (XML
// encoding)", ...), by its first bytes; empty for any other file. LoadVrml
// refuses such a file with this name.
std::string VrmlRelativeKind(const std::string& path);

} // namespace korvant::wtk

// Off-screen rendering of the toolkit stand-in's windows: one EGL display on
// Mesa's surfaceless platform (software rasteriser), created on first use and
// kept for the process, one compatibility-profile context, and a framebuffer
// object per window; sub-windows draw into their window's buffer, each in its
// rectangle. Polygons are drawn as triangle fans with their material (or
// their vertices' own), texture and the geometry's rendering style, lit by
// the first eight enabled lights.
// Fog comes from the first enabled fog node.
#include "wt.h"

#include "wtk_internal.h"

// Has to stand before the GL headers, because glext.h declares its function prototypes only when
// this is defined by the time it is read.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace korvant::wtk;

namespace {

// The process-wide EGL state. The pointers may be called only when ready is true. tried separates
// "not attempted yet" from "attempted and failed", so a machine without a usable driver pays for
// the attempt once.
struct Gl {
    bool tried = false;
    bool ready = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
};

// Looks one entry point up by name and reports whether a pointer came back. Context chains these
// calls with &&, so the first missing function ends the lookup and leaves ready false.
template <typename T> bool Load(T& fn, const char* name) {
    fn = reinterpret_cast<T>(eglGetProcAddress(name));
    return fn != nullptr;
}

// The display is never terminated: Mesa's driver keeps its memory reachable
// from it, which keeps LeakSanitizer quiet.
Gl& Context() {
    // One shared instance, built by whichever caller comes first. An EGL context is current per
    // thread, and later calls just return the struct without making it current again, so drawing
    // and reading have to stay on the thread that made the first call.
    static Gl gl;
    if (gl.tried)
        return gl;
    // Set before any work, so that each early return below is remembered as a failure. Callers see
    // ready still false and draw nothing.
    gl.tried = true;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // The platform function belongs to an EGL extension and has to be looked up at run time.
    // Without it there is no way to ask for the surfaceless platform here.
    if (!getPlatformDisplay)
        return gl;
    gl.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // eglBindAPI has to come before eglCreateContext: EGL's default API is OpenGL ES, which lacks
    // the glBegin and glLight style calls used below.
    if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, &major, &minor) ||
        !eglBindAPI(EGL_OPENGL_API))
        return gl;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The result is judged by count alone. When no configuration matches, count is 0 and the
    // context is created without one, which is enough here because drawing goes to framebuffer
    // objects and not to an EGL surface.
    eglChooseConfig(gl.display, attributes, &config, 1, &count);
    gl.context =
        eglCreateContext(gl.display, count ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    // Made current with no surface at all, so there is no default framebuffer to draw into. Bind
    // has to attach a window's own buffer before any drawing or clearing.
    if (gl.context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl.context))
        return gl;
    gl.ready = Load(gl.genFramebuffers, "glGenFramebuffers") &&
               Load(gl.bindFramebuffer, "glBindFramebuffer") &&
               Load(gl.deleteFramebuffers, "glDeleteFramebuffers") &&
               Load(gl.genRenderbuffers, "glGenRenderbuffers") &&
               Load(gl.bindRenderbuffer, "glBindRenderbuffer") &&
               Load(gl.deleteRenderbuffers, "glDeleteRenderbuffers") &&
               Load(gl.renderbufferStorage, "glRenderbufferStorage") &&
               Load(gl.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
               Load(gl.checkFramebufferStatus, "glCheckFramebufferStatus");
    return gl;
}

// Deletes whatever part of the buffers exists, so it also serves a half-built set from Bind. The
// names and sizes go back to 0, which makes a second call harmless and makes Bind build afresh.
// Needs the loaded pointers, hence a ready Gl.
void FreeBuffers(Gl& gl, WTwindow* w) {
    if (w->framebuffer)
        gl.deleteFramebuffers(1, &w->framebuffer);
    if (w->colorBuffer)
        gl.deleteRenderbuffers(1, &w->colorBuffer);
    if (w->depthBuffer)
        gl.deleteRenderbuffers(1, &w->depthBuffer);
    w->framebuffer = w->colorBuffer = w->depthBuffer = 0;
    w->bufferWidth = w->bufferHeight = 0;
}

// Makes the window's framebuffer the current target, rebuilding it when the window's size differs
// from the size it was built for. The caller must have ruled out sizes of 0 or less, as
// RenderWindow does. False means that the window has no buffers left.
bool Bind(Gl& gl, WTwindow* w) {
    if (w->framebuffer && w->bufferWidth == w->width && w->bufferHeight == w->height) {
        gl.bindFramebuffer(GL_FRAMEBUFFER, w->framebuffer);
        return true;
    }
    // Storage is not resized in place: going from 160x120 to 16x8 drops the old framebuffer and
    // both renderbuffers and makes new ones.
    FreeBuffers(gl, w);
    gl.genFramebuffers(1, &w->framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, w->framebuffer);
    gl.genRenderbuffers(1, &w->colorBuffer);
    gl.bindRenderbuffer(GL_RENDERBUFFER, w->colorBuffer);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w->width, w->height);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                               w->colorBuffer);
    gl.genRenderbuffers(1, &w->depthBuffer);
    gl.bindRenderbuffer(GL_RENDERBUFFER, w->depthBuffer);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w->width, w->height);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                               w->depthBuffer);
    // An incomplete framebuffer cannot be drawn into, so everything made above is released again
    // and the next frame starts from nothing.
    if (gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        FreeBuffers(gl, w);
        return false;
    }
    // Recorded only after the completeness check, so these fields describe a buffer that can be
    // used. ReadRgb relies on them rather than on the window's wanted size.
    w->bufferWidth = w->width;
    w->bufferHeight = w->height;
    return true;
}

// The world-to-eye matrix (row vectors): into the viewpoint's frame, then
// its +y down and +z forward turned into OpenGL's +y up and -z forward.
void ViewMatrix(WTviewpoint* vp, WTm4 m) {
    // Without a viewpoint the camera sits at the origin, unrotated, looking along +z.
    WTpq pq{{0, 0, 0}, {0, 0, 0, 1}};
    if (vp) {
        WTviewpoint_getposition(vp, pq.p);
        WTviewpoint_getorientation(vp, pq.q);
    }
    WTm4 pose;
    WTpq_2m4(&pq, pose);
    // Inverse of a rigid pose in row-vector form: [R^T 0; -p R^T 1].
    WTm4_init(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = pose[c][r];
    // The translation is worked out from the transposed rows before the axes are flipped. For an
    // unrotated camera at (0, 0, -5) it gives (0, 0, 5), and the flip below turns that into -5:
    // the world's origin lies 5 in front of an OpenGL eye.
    for (int c = 0; c < 3; ++c)
        m[3][c] = -(pose[3][0] * m[0][c] + pose[3][1] * m[1][c] + pose[3][2] * m[2][c]);
    // Negates the y and z columns of all four rows, the translation included. Two flips together
    // are a half turn about x and not a mirroring, so the polygons keep their winding.
    for (int r = 0; r < 4; ++r) {
        m[r][1] = -m[r][1];
        m[r][2] = -m[r][2];
    }
}

// One geometry at one place in the tree; a geometry used by two nodes gives two items. The pointer
// is borrowed from the node and has to stay valid while DrawView runs.
struct DrawItem {
    WTgeometry* geometry;
    WTm4 matrix; // object to eye
};

// Walks the tree depth first, parents before children, and gathers in one pass what DrawView
// needs. The order matters: it decides which fog node wins and which lights fall among the first
// eight.
void Collect(WTnode* node, const WTm4 view, std::vector<DrawItem>& items,
             std::vector<WTnode*>& lights, WTnode*& fog) {
    // A disabled node takes its whole subtree with it, so lights and fog below it have no effect
    // either.
    if (!node->enabled)
        return;
    if (node->type == WTNODE_LIGHT)
        lights.push_back(node);
    if (node->type == WTNODE_FOG && !fog)
        fog = node;
    if (node->geometry && !node->geometry->polys.empty()) {
        DrawItem item{node->geometry, {}};
        // With row vectors the node's own matrix comes first: object to world, then world to eye.
        // The accumulated matrix is used as it stands and is not recomputed here.
        WTm4_mult(node->accumulated, view, item.matrix);
        items.push_back(item);
    }
    for (WTnode* child : node->children)
        Collect(child, view, items, lights, fog);
}

// Whether the geometry's bounding sphere reaches into the view volume.
// An orthographic view (focal > 0) is a box as wide as the frustum at the
// focal distance.
bool Visible(const DrawItem& item, float nearClip, float farClip, float tanX, float tanY,
             float focal) {
    WTp3 low, high;
    WTgeometry_getextents(item.geometry, low, high);
    const WTp3 centre = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    float radius = 0;
    for (int i = 0; i < 3; ++i)
        radius += (high[i] - low[i]) * (high[i] - low[i]);
    // Half the diagonal of the extents box; a cube of edge 1 gives sqrt(3) / 2, about 0.87.
    radius = std::sqrt(radius) / 2;
    // The matrix may scale: grow the radius by its largest axis scale.
    float scale = 0;
    for (int r = 0; r < 3; ++r)
        scale = std::max(scale, std::sqrt(item.matrix[r][0] * item.matrix[r][0] +
                                          item.matrix[r][1] * item.matrix[r][1] +
                                          item.matrix[r][2] * item.matrix[r][2]));
    radius *= scale;
    WTp3 c;
    WTp3_mult(centre, item.matrix, c);
    // OpenGL's eye looks along -z, so the sign is turned to make distances in front of the camera
    // positive. A unit cube 5 behind the camera has depth -5, and -5 + 0.87 stays below any
    // positive near plane.
    const float depth = -c[2];
    if (depth + radius < nearClip || depth - radius > farClip)
        return false;
    // The sides of an orthographic box are parallel, so the plain overshoot is compared with the
    // radius. focal * tanX is the same half width that DrawView hands to glOrtho.
    if (focal > 0)
        return std::fabs(c[0]) - focal * tanX <= radius && std::fabs(c[1]) - focal * tanY <= radius;
    // The frustum's sides are slanted: the overshoot along x must be divided by sqrt(1 + tan^2) to
    // become a distance from the plane, done here by growing the radius instead. With tanX 1,
    // depth 5, x 7 and radius 1, the overshoot 2 exceeds 1.41 and the geometry is dropped.
    const float sx = std::sqrt(1 + tanX * tanX), sy = std::sqrt(1 + tanY * tanY);
    if (std::fabs(c[0]) - depth * tanX > radius * sx)
        return false;
    if (std::fabs(c[1]) - depth * tanY > radius * sy)
        return false;
    return true;
}

// Textured polygons take their colour from the image (as VRML97's RGB
// textures replace the diffuse colour): diffuse and ambient white.
void ApplyMaterial(WTmtable* table, int id, bool textured) {
    // Stays at its default values when there is no table or the id lies outside it, so such a
    // polygon still gets a defined material.
    Material m;
    bool fromAmbientDiffuse = false;
    if (table && id >= 0 && id < static_cast<int>(table->entries.size())) {
        m = table->entries[static_cast<size_t>(id)];
        // The combined colour counts only when the table holds neither a separate ambient nor a
        // separate diffuse colour. A table made with both the combined and the diffuse property
        // therefore uses m.diffuse and m.ambient.
        fromAmbientDiffuse = (table->properties & WTMAT_AMBIENTDIFFUSE) &&
                             !(table->properties & (WTMAT_AMBIENT | WTMAT_DIFFUSE));
    }
    static const float white[3] = {1, 1, 1};
    const float* d = textured ? white : fromAmbientDiffuse ? m.ambientdiffuse : m.diffuse;
    const float* a = textured ? white : fromAmbientDiffuse ? m.ambientdiffuse : m.ambient;
    // Opacity travels as alpha. With lighting on, OpenGL takes a vertex's alpha from the diffuse
    // material, with lighting off from glColor, so both carry it into the blending of the
    // transparent pass.
    const float diffuse[4] = {d[0], d[1], d[2], m.opacity};
    const float ambient[4] = {a[0], a[1], a[2], m.opacity};
    const float specular[4] = {m.specular[0], m.specular[1], m.specular[2], m.opacity};
    const float emission[4] = {m.emission[0], m.emission[1], m.emission[2], m.opacity};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    // OpenGL accepts shininess from 0 to 128 and rejects other values, which would leave the
    // previous polygon's shininess in force.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.shininess, 0.0f, 128.0f));
    // The current colour is what shows when SetLights has turned lighting off; the material calls
    // above have no effect then.
    glColor4fv(diffuse);
}

// A vertex's colour (its own material's diffuse and ambient colours, or its
// polygon's), set between the polygon's vertices so that it shades across.
void ApplyCornerColour(WTmtable* table, int id) {
    if (!table || id < 0 || id >= static_cast<int>(table->entries.size()))
        return;
    // Just diffuse, ambient and the current colour change per corner. Specular, emission and
    // shininess stay as ApplyMaterial set them for the polygon. The material calls are among the
    // few allowed between glBegin and glEnd.
    const Material& m = table->entries[static_cast<size_t>(id)];
    const bool fromAmbientDiffuse = (table->properties & WTMAT_AMBIENTDIFFUSE) &&
                                    !(table->properties & (WTMAT_AMBIENT | WTMAT_DIFFUSE));
    const float* d = fromAmbientDiffuse ? m.ambientdiffuse : m.diffuse;
    const float* a = fromAmbientDiffuse ? m.ambientdiffuse : m.ambient;
    const float diffuse[4] = {d[0], d[1], d[2], m.opacity};
    const float ambient[4] = {a[0], a[1], a[2], m.opacity};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glColor4fv(diffuse);
}

// A missing table or an id outside it counts as opaque, which puts the polygon into DrawGeometry's
// first pass.
float Opacity(WTmtable* table, int id) {
    if (!table || id < 0 || id >= static_cast<int>(table->entries.size()))
        return 1.0f;
    return table->entries[static_cast<size_t>(id)].opacity;
}

// Draws the polygons of one pass and returns how many there were. DrawView calls it twice per
// item, and the opacity test puts each polygon into one of the two passes, so the two results add
// up to a count without repeats. Expects texturing to be off on entry and leaves it off.
long DrawGeometry(const DrawItem& item, bool transparentPass) {
    WTgeometry* g = item.geometry;
    glMatrixMode(GL_MODELVIEW);
    // Goes in without transposing: a row-vector matrix stored row by row has the same memory
    // layout as the column-vector matrix stored column by column that OpenGL reads.
    glLoadMatrixf(&item.matrix[0][0]);
    const int style = g->style;
    glPolygonMode(GL_FRONT_AND_BACK, (style & WTRENDER_WIREFRAME) ? GL_LINE : GL_FILL);
    const bool smooth = (style & WTRENDER_GOURAUD) != 0;
    glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
    long drawn = 0;
    // Material and texture state changes are costly: only when they change.
    int current = -2;
    unsigned bound = 0;
    bool currentTextured = false;
    const bool texturing = (style & WTRENDER_TEXTURED) && !(style & WTRENDER_WIREFRAME);
    bool haveBox = false;
    float boxLow[3] = {0, 0, 0}, boxScale = 1;
    int sAxis = 0, tAxis = 1;
    for (const auto& poly : g->polys) {
        // The polygon's own material decides the pass. Materials of single vertices are not looked
        // at, even where they colour the corners.
        const bool transparent = Opacity(g->table, poly->matid) < 1.0f;
        if (transparent != transparentPass)
            continue;
        // 0 stands for "untextured" from here on, whether the style, the polygon or TextureFor led
        // to it.
        const unsigned texture =
            texturing && !poly->texture.empty() ? TextureFor(poly->texture) : 0;
        if (texture != bound) {
            if (texture) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, texture);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            bound = texture;
        }
        // The textured flag is compared too, since one material id gives two states: white under a
        // texture, its own colours without one.
        if (poly->matid != current || (texture != 0) != currentTextured) {
            ApplyMaterial(g->table, poly->matid, texture != 0);
            current = poly->matid;
            currentTextured = texture != 0;
        }
        // The polygon's own coordinates need two numbers per corner, so a quad needs 8. With
        // fewer, the corners fall back to the vertices' coordinates or to the default mapping.
        const bool polyUv =
            texture && poly->textureUv && poly->uvs.size() >= 2 * poly->vertices.size();
        if (texture && !polyUv && !haveBox) {
            // VRML97's default mapping: s along the box's longest side from 0
            // to 1, t along the second longest with the same scale.
            WTp3 low, high;
            WTgeometry_getextents(g, low, high);
            float size[3];
            for (int i = 0; i < 3; ++i) {
                boxLow[i] = low[i];
                size[i] = high[i] - low[i];
            }
            int order[3] = {0, 1, 2};
            // A stable sort keeps x before y before z on equal sizes, so a cube maps s to x and t
            // to y. A box of 4 x 1 x 2 gets s along x and t along z, both scaled by 1/4, so t runs
            // from 0 to 0.5.
            std::stable_sort(order, order + 3, [&](int a, int b) { return size[a] > size[b]; });
            sAxis = order[0];
            tAxis = order[1];
            // A box without any extent would divide by zero, so its scale stays 1.
            boxScale = size[sAxis] > 0 ? 1.0f / size[sAxis] : 1.0f;
            haveBox = true;
        }
        // Copied because the fallback below fills it in for this draw; the polygon's stored normal
        // is left alone.
        float n[3] = {poly->normal[0], poly->normal[1], poly->normal[2]};
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) {
            // Polygons added without closing: Newell's normal here.
            for (size_t i = 0; i < poly->vertices.size(); ++i) {
                const float* a = g->vertices[static_cast<size_t>(poly->vertices[i])].position;
                const float* b = g->vertices[static_cast<size_t>(
                                                 poly->vertices[(i + 1) % poly->vertices.size()])]
                                     .position;
                // Sums over the edges and needs no single good corner. The unit square (0,0) (1,0)
                // (1,1) (0,1) at z 0 adds up to (0, 0, 2). The length does not matter, as DrawView
                // turns GL_NORMALIZE on.
                n[0] += (a[1] - b[1]) * (a[2] + b[2]);
                n[1] += (a[2] - b[2]) * (a[0] + b[0]);
                n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            }
        }
        // The polygon's texture placement: its image mirrored, scaled,
        // turned and moved on the polygon, so the coordinates go the other way.
        const bool placed = texture && (poly->textureRotation != 0 || poly->textureScale != 1 ||
                                        poly->textureTranslation[0] != 0 ||
                                        poly->textureTranslation[1] != 0 || poly->textureMirror);
        // Each call multiplies from the right, so a coordinate meets them in reverse: moved,
        // turned, scaled, then mirrored. A textureScale of 2 halves the coordinates, which makes
        // the image look twice as large.
        if (placed) {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            if (poly->textureMirror)
                glScalef(-1, 1, 1);
            // A scale of 0 cannot be inverted and leaves the size alone; the other parts of the
            // placement still apply.
            if (poly->textureScale != 0)
                glScalef(1 / poly->textureScale, 1 / poly->textureScale, 1);
            glRotatef(-poly->textureRotation * 57.29578f, 0, 0, 1);
            glTranslatef(-poly->textureTranslation[0], -poly->textureTranslation[1], 0);
            glMatrixMode(GL_MODELVIEW);
        }
        // Vertex colours show on untextured polygons (a texture's colours replace them).
        bool vertexColours = false;
        // One vertex with a material of its own is enough to switch the whole polygon to
        // per-corner colours. Its other vertices then take the polygon's material.
        if (!texture && g->table)
            for (int v : poly->vertices)
                vertexColours = vertexColours || g->vertices[static_cast<size_t>(v)].matid >= 0;
        // The fan spreads from the polygon's first vertex, which fills convex polygons.
        glBegin(GL_TRIANGLE_FAN);
        glNormal3fv(n);
        for (size_t corner = 0; corner < poly->vertices.size(); ++corner) {
            const Vertex& vx = g->vertices[static_cast<size_t>(poly->vertices[corner])];
            if (vertexColours)
                ApplyCornerColour(g->table, vx.matid >= 0 ? vx.matid : poly->matid);
            if (smooth && vx.hasNormal)
                glNormal3fv(vx.normal);
            if (polyUv)
                glTexCoord2f(poly->uvs[2 * corner], poly->uvs[2 * corner + 1]);
            else if (texture && vx.hasUv)
                glTexCoord2fv(vx.uv);
            else if (texture)
                glTexCoord2f((vx.position[sAxis] - boxLow[sAxis]) * boxScale,
                             (vx.position[tAxis] - boxLow[tAxis]) * boxScale);
            glVertex3fv(vx.position);
        }
        glEnd();
        if (vertexColours)
            current = -2; // the next polygon sets its material again
        // The texture matrix outlives the polygon, so it is reset here or the next textured
        // polygon would inherit this placement. The mode goes back to modelview, which the rest of
        // the drawing expects.
        if (placed) {
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
        ++drawn;
    }
    if (bound)
        glDisable(GL_TEXTURE_2D);
    return drawn;
}

// Loads the collected lights into OpenGL's fixed slots. It must run before the geometries are
// drawn, and it leaves the view matrix in the modelview slot, which DrawGeometry then overwrites
// for each item.
void SetLights(const std::vector<WTnode*>& lights, const WTm4 view) {
    glMatrixMode(GL_MODELVIEW);
    // OpenGL transforms light positions and spot directions by the modelview matrix current at the
    // moment they are set. With the view matrix loaded, they can be given in world coordinates
    // below.
    glLoadMatrixf(&view[0][0]);
    float ambient[4] = {0, 0, 0, 1};
    int used = 0;
    for (WTnode* node : lights) {
        const auto& l = node->light;
        // Ambient lights take no slot: they add up in the global ambient term. Colour 0.5 at
        // intensity 0.4 adds 0.2 per channel.
        if (l.kind == WTLIGHT_AMBIENT) {
            for (int i = 0; i < 3; ++i)
                ambient[i] += l.ambient[i] * l.intensity;
            continue;
        }
        // Goes on instead of stopping, because an ambient light later in the list still has to be
        // added.
        if (used >= 8)
            continue;
        const GLenum id = GL_LIGHT0 + static_cast<GLenum>(used++);
        glEnable(id);
        const float diffuse[4] = {l.diffuse[0] * l.intensity, l.diffuse[1] * l.intensity,
                                  l.diffuse[2] * l.intensity, 1};
        const float specular[4] = {l.specular[0] * l.intensity, l.specular[1] * l.intensity,
                                   l.specular[2] * l.intensity, 1};
        const float amb[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
        glLightfv(id, GL_DIFFUSE, diffuse);
        glLightfv(id, GL_SPECULAR, specular);
        glLightfv(id, GL_AMBIENT, amb);
        WTp3 p, d;
        WTp3_mult(l.position, node->accumulated, p);
        WTm4 rotation;
        WTm4_copy(node->accumulated, rotation);
        // A direction must turn with the node but not move with it, so the translation row is
        // cleared.
        rotation[3][0] = rotation[3][1] = rotation[3][2] = 0;
        WTp3_mult(l.direction, rotation, d);
        if (l.kind == WTLIGHT_DIRECTED) {
            // The light shines along its direction: OpenGL wants the way to it.
            const float to[4] = {-d[0], -d[1], -d[2], 0};
            glLightfv(id, GL_POSITION, to);
            // The slot may have held a spot light in an earlier view; 180 is OpenGL's value for no
            // cone.
            glLightf(id, GL_SPOT_CUTOFF, 180);
            continue;
        }
        const float at[4] = {p[0], p[1], p[2], 1};
        glLightfv(id, GL_POSITION, at);
        // Negative factors are rejected by OpenGL, so they are raised to 0 here.
        glLightf(id, GL_CONSTANT_ATTENUATION, std::max(l.attenuation[0], 0.0f));
        glLightf(id, GL_LINEAR_ATTENUATION, std::max(l.attenuation[1], 0.0f));
        glLightf(id, GL_QUADRATIC_ATTENUATION, std::max(l.attenuation[2], 0.0f));
        if (l.kind == WTLIGHT_SPOT) {
            glLightfv(id, GL_SPOT_DIRECTION, d);
            // Radians to degrees: 0.5 becomes about 28.6. OpenGL measures the cutoff from the
            // cone's axis to its edge and takes 0 to 90 for a cone.
            glLightf(id, GL_SPOT_CUTOFF, std::clamp(l.angle * 57.29578f, 0.0f, 90.0f));
            glLightf(id, GL_SPOT_EXPONENT, std::clamp(l.exponent, 0.0f, 128.0f));
        } else {
            glLightf(id, GL_SPOT_CUTOFF, 180);
        }
    }
    // Light switches persist in the shared context, so slots used by a previously drawn view are
    // turned off.
    for (int i = used; i < 8; ++i)
        glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    // Without any light node the bodies show their plain diffuse colour. A light of intensity 0
    // still counts as a light, so it leaves them dark instead.
    if (lights.empty())
        glDisable(GL_LIGHTING);
    else
        glEnable(GL_LIGHTING);
}

// The rows of an RGB picture, top row first.
bool WritePng(FILE* f, const unsigned char* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero. A failure
    // in any of the calls below therefore ends in this cleanup branch.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<unsigned char*>(
                               &rgb[static_cast<size_t>(y) * static_cast<size_t>(width) * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The first enabled fog node: mode 1 linear from its start to its range,
// 2 exponential, 3 squared exponential (density from the range).
void SetFog(WTnode* fog) {
    // Switched off explicitly, since the state of the previously drawn view would otherwise carry
    // over. Written as !(range > 0) so that a NaN is turned away together with zero and negatives
    // before the divisions below.
    if (!fog || fog->fog.mode <= 0 || !(fog->fog.range > 0)) {
        glDisable(GL_FOG);
        return;
    }
    glEnable(GL_FOG);
    glFogfv(GL_FOG_COLOR, fog->fog.color);
    switch (fog->fog.mode) {
    case 2:
        glFogi(GL_FOG_MODE, GL_EXP);
        // At a distance equal to the range, exp(-2) leaves about 14 percent of the body's colour.
        glFogf(GL_FOG_DENSITY, 2.0f / fog->fog.range);
        break;
    case 3:
        glFogi(GL_FOG_MODE, GL_EXP2);
        // The exponent is squared here: at the range exp(-1.5 * 1.5) leaves about 11 percent.
        glFogf(GL_FOG_DENSITY, 1.5f / fog->fog.range);
        break;
    default:
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, std::min(fog->fog.linearStart, fog->fog.range));
        glFogf(GL_FOG_END, fog->fog.range);
        break;
    }
}

// Draws the window's view into the bound buffer's rectangle (x, y from the
// bottom left): background, then the node tree through its camera. A window
// without a sane camera (view angle 0, clip planes out of order) shows its
// background only.
void DrawView(WTwindow* w, WTnode* root, int x, int y, int width, int height) {
    // The viewport places the drawing but does not limit glClear. For a sub-window it is
    // RenderWindow's scissor rectangle that keeps the clear below from wiping the whole window.
    glViewport(x, y, width, height);
    glClearColor(w->background[0], w->background[1], w->background[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float nearClip = w->nearClip, farClip = w->farClip;
    // The negated comparisons also turn NaN away. 3.1 lies just under pi, where the tangent of the
    // half angle would run to infinity.
    if (!(w->viewAngle > 0) || !(w->viewAngle < 3.1f) || !(nearClip > 0) || !(farClip > nearClip))
        return;
    const float tanX = std::tan(w->viewAngle / 2);
    // The view angle spans the width, and the height follows from the aspect: at 160 x 120 tanY is
    // 0.75 of tanX, so pixels stay square.
    const float tanY = tanX * static_cast<float>(height) / static_cast<float>(width);
    const bool orthographic = w->projection == WTPROJECTION_ORTHOGRAPHIC;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (orthographic) {
        const float hx = tanX * w->focalDistance, hy = tanY * w->focalDistance;
        glOrtho(-hx, hx, -hy, hy, nearClip, farClip);
    } else {
        glFrustum(-nearClip * tanX, nearClip * tanX, -nearClip * tanY, nearClip * tanY, nearClip,
                  farClip);
    }
    // A sub-window without a camera of its own looks through its window's.
    WTviewpoint* vp = w->viewpoint ? w->viewpoint : w->parent ? w->parent->viewpoint : nullptr;
    WTm4 view;
    ViewMatrix(vp, view);
    std::vector<DrawItem> items;
    std::vector<WTnode*> lights;
    WTnode* fog = nullptr;
    if (root)
        Collect(root, view, items, lights, fog);
    SetFog(fog);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Node matrices may scale and Newell's normals are not of unit length; without this the
    // lighting would change with size.
    glEnable(GL_NORMALIZE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    SetLights(lights, view);
    // Points into items, which is complete by now; adding to it after this would leave these
    // pointers dangling.
    std::vector<const DrawItem*> visible;
    for (const DrawItem& item : items)
        if (Visible(item, nearClip, farClip, tanX, tanY, orthographic ? w->focalDistance : 0))
            visible.push_back(&item);
    glDisable(GL_BLEND);
    // The opaque pass writes depth, so the transparent polygons drawn later are still hidden
    // behind opaque ones.
    glDepthMask(GL_TRUE);
    for (const DrawItem* item : visible)
        w->polygonsDrawn += DrawGeometry(*item, false);
    // Transparent polygons after the opaque ones, without hiding each other.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (const DrawItem* item : visible)
        w->polygonsDrawn += DrawGeometry(*item, true);
    // glClear obeys the depth mask: left off, the next view's clear would keep this view's depths.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

} // namespace

namespace korvant::wtk {

// Renders a top-level window together with its sub-windows. A call for a sub-window returns at
// once, since it has no buffer of its own. Sub-windows are drawn in list order, so a later one
// covers an earlier one where they overlap.
void RenderWindow(WTwindow* w, WTnode* root) {
    if (!w || w->parent)
        return;
    // Reset before any early return, so an empty window or a missing renderer reports 0 polygons
    // and not the last frame's count.
    w->polygonsDrawn = 0;
    for (WTwindow* sub : w->subs)
        sub->polygonsDrawn = 0;
    if (w->width <= 0 || w->height <= 0)
        return;
    Gl& gl = Context();
    if (!gl.ready || !Bind(gl, w))
        return;
    DrawView(w, w->root ? w->root : root, 0, 0, w->width, w->height);
    for (WTwindow* sub : w->subs) {
        if (!sub->enabled || sub->width <= 0 || sub->height <= 0)
            continue;
        // The rectangle counts from the top left; OpenGL's from the bottom left.
        const int x0 = std::max(sub->x, 0), x1 = std::min(sub->x + sub->width, w->width);
        const int top = std::max(sub->y, 0), bottom = std::min(sub->y + sub->height, w->height);
        // A rectangle wholly outside the window is skipped and its frame count stays as it was.
        if (x1 <= x0 || bottom <= top)
            continue;
        ++sub->frames;
        glEnable(GL_SCISSOR_TEST);
        // The scissor is the part inside the window, while the viewport below keeps the full
        // rectangle, so an overhanging view is cut off and not squeezed. For 50 x 40 at (100, 10)
        // in a window 120 high, both start at y = 120 - 50 = 70.
        glScissor(x0, w->height - bottom, x1 - x0, bottom - top);
        DrawView(sub, sub->root ? sub->root : root, sub->x, w->height - (sub->y + sub->height),
                 sub->width, sub->height);
        // Turned off again, as it would also clip the clear of the next window.
        glDisable(GL_SCISSOR_TEST);
    }
    glFinish();
}

// The framebuffer test comes before Context(), so releasing a window that was not rendered does
// not create the display just for that. Sub-windows stop here too.
void ReleaseWindow(WTwindow* w) {
    if (!w || !w->framebuffer)
        return;
    Gl& gl = Context();
    if (gl.ready)
        FreeBuffers(gl, w);
}

} // namespace korvant::wtk

void WTwindow_setbgcolor(WTwindow* w, float r, float g, float b) {
    if (!w)
        return;
    w->background[0] = r;
    w->background[1] = g;
    w->background[2] = b;
}

void WTwindow_getbgcolor(WTwindow* w, float* r, float* g, float* b) {
    // All or nothing: one missing pointer leaves the others unwritten.
    if (!w || !r || !g || !b)
        return;
    *r = w->background[0];
    *g = w->background[1];
    *b = w->background[2];
}

// Changes only the wanted size, with negatives raised to 0. Bind notices the difference at the
// next rendering, and until then ReadRgb still delivers the old picture in its old size.
void WTwindow_setsize(WTwindow* w, int width, int height) {
    if (!w)
        return;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
}

void WTwindow_getsize(WTwindow* w, int* width, int* height) {
    // Comes first so that the size is read after the window has followed its host. Either output
    // may be null.
    FollowHost(w);
    if (width)
        *width = w ? w->width : 0;
    if (height)
        *height = w ? w->height : 0;
}

// Counts the polygons sent to OpenGL in the last rendering. Culling works per geometry, so a
// visible cube counts 6 even though some faces are hidden.
long WTwindow_numpolys(WTwindow* w) {
    return w ? w->polygonsDrawn : 0;
}

// The first call does the whole EGL setup; later calls just report its result.
FLAG WTrender_available() {
    return Context().ready;
}

namespace {

// The window's last picture, rows top down, 3 bytes a pixel; a sub-window's
// is its rectangle of its window's picture (black where it reaches outside).
bool ReadRgb(WTwindow* w, std::vector<unsigned char>& rgb, int& width, int& height) {
    // A sub-window has no buffer, so its pixels are cut from its parent's. If it is disabled, that
    // yields whatever the window shows there.
    WTwindow* top = w && w->parent ? w->parent : w;
    if (!top || !top->framebuffer || top->bufferWidth <= 0 || top->bufferHeight <= 0)
        return false;
    Gl& gl = Context();
    if (!gl.ready)
        return false;
    const int fw = top->bufferWidth, fh = top->bufferHeight;
    int x = 0, y = 0;
    width = fw;
    height = fh;
    if (w->parent) {
        x = w->x;
        y = w->y;
        width = w->width;
        height = w->height;
        if (width <= 0 || height <= 0)
            return false;
    }
    std::vector<unsigned char> all(static_cast<size_t>(fw) * static_cast<size_t>(fh) * 3);
    // Another window may have been rendered since, so the framebuffer to read from is bound again.
    gl.bindFramebuffer(GL_FRAMEBUFFER, top->framebuffer);
    // OpenGL pads rows to 4 bytes by default: a row of 50 pixels would take 152 bytes instead of
    // 150 and overrun the tightly sized vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fw, fh, GL_RGB, GL_UNSIGNED_BYTE, all.data());
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    for (int row = 0; row < height; ++row) {
        const int sy = y + row; // from the top of the window's picture
        if (sy < 0 || sy >= fh)
            continue;
        // OpenGL's rows run bottom up: in a buffer 120 high the top row 0 is found at row 119.
        const size_t from = static_cast<size_t>(fh - 1 - sy) * static_cast<size_t>(fw) * 3;
        for (int col = 0; col < width; ++col) {
            const int sx = x + col;
            if (sx < 0 || sx >= fw)
                continue;
            std::copy_n(&all[from + static_cast<size_t>(sx) * 3], 3,
                        &rgb[(static_cast<size_t>(row) * static_cast<size_t>(width) +
                              static_cast<size_t>(col)) *
                             3]);
        }
    }
    return true;
}

} // namespace

// size is the room at rgb in bytes, and width * height * 3 are needed. Too small a buffer gets
// nothing written; in a larger one the rest stays untouched.
FLAG WTwindow_readpixels(WTwindow* w, unsigned char* rgb, long size) {
    std::vector<unsigned char> picture;
    int width = 0, height = 0;
    if (!rgb || !ReadRgb(w, picture, width, height) || size < static_cast<long>(picture.size()))
        return FALSE;
    std::copy(picture.begin(), picture.end(), rgb);
    return TRUE;
}

FLAG WTwindow_savepng(WTwindow* w, const char* path) {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    if (!path || !ReadRgb(w, rgb, width, height))
        return FALSE;
    // Written beside the target and renamed at the end, so a failure on the way leaves an existing
    // file at path as it was.
    const std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return FALSE;
    bool ok = WritePng(f, rgb.data(), width, height);
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // as well, because buffered data may reach the disk only now.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return FALSE;
    }
    return TRUE;
}

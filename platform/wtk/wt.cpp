// The universe, nodes, geometries, material tables, lights, fog, viewpoints,
// windows, the mouse sensor and the maths of the toolkit stand-in (wt.h).
#include "wt.h"

#include "wtk_internal.h"

#include "win32/clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

using namespace korvant::wtk;

namespace {

// Holds and owns everything the kit creates: nodes, viewpoints, windows, tables, sensors and
// links. WTuniverse_delete frees what is still listed here, so code that creates or deletes such
// an object must keep its list in step. Sub-windows are the exception: their parent window lists
// them.
struct Universe {
    WTnode* root = nullptr;
    // Tops of trees without a parent, the scene root excepted. A live node sits either in its
    // parent's children or here, which is how a tree taken out of the scene still gets freed with
    // the universe.
    std::vector<WTnode*> detached;
    std::vector<WTviewpoint*> viewpoints;
    std::vector<WTwindow*> windows;
    // Every live table, so a leaked one is freed with the universe; a set, since
    // a large model deletes its tables one by one.
    std::unordered_set<WTmtable*> tables;
    // Points at an entry of sensors too, so it is not freed separately; WTsensor_delete clears it
    // when that sensor goes.
    WTsensor* mouse = nullptr;
    std::vector<WTsensor*> sensors;
    std::vector<WTmotionlink*> links;
    int displayConfig = 0;
    long frames = 0;
    long readies = 0;
    void (*actions)() = nullptr;
    void (*draw)(WTwindow*) = nullptr;
    std::string lastError;
    ULONGLONG frameTimes[16] = {}; // microseconds of the last frames, a ring
    // frameTimesNext is the slot the next frame will overwrite; frameTimesUsed grows to 16 and
    // stays there.
    int frameTimesUsed = 0, frameTimesNext = 0;
};

Universe* g_universe = nullptr;

// Creates the universe on first use, so it never returns a dangling reference. Functions that must
// not bring a universe into being, such as the delete functions, test g_universe directly instead.
Universe& U() {
    if (!g_universe)
        WTuniverse_new();
    return *g_universe;
}

// Each sensor's update, then each link's relative motion of its viewpoint.
void UpdateSensors(Universe& u) {
    // Runs over a copy of the list, so an update function may create a sensor without upsetting
    // the loop; the new one gets its first update on the next frame.
    for (WTsensor* sensor : std::vector<WTsensor*>(u.sensors))
        if (sensor->update)
            sensor->update(sensor);
    for (WTmotionlink* link : u.links) {
        WTviewpoint* vp = link->viewpoint;
        const WTsensor* sensor = link->sensor;
        WTp3 step;
        // The sensor's translation is in the viewpoint's own axes, so it is turned into world axes
        // first. This uses the orientation from before this link's turn: a record that both moves
        // and turns steps along the old heading.
        WTp3_rotate(sensor->translation, vp->orientation, step);
        const bool moved = step[0] != 0 || step[1] != 0 || step[2] != 0;
        // Records are kept normalized, so a zero vector part means no rotation and the quaternion
        // work can be skipped.
        const bool turned =
            sensor->rotation[0] != 0 || sensor->rotation[1] != 0 || sensor->rotation[2] != 0;
        for (int i = 0; i < 3; ++i)
            vp->position[i] += step[i];
        if (turned) {
            // About the viewpoint's own axes: the turn comes before its orientation.
            WTq_mult(sensor->rotation, vp->orientation, vp->orientation);
            WTq_normalize(vp->orientation);
        }
        // Counts one change for a link that moved or turned its viewpoint, and none for a link at
        // rest, so code comparing change counts sees no change from an idle sensor.
        if (moved || turned)
            ++vp->changes;
    }
}

void Identity(WTm4 m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

// A node without a parent goes on the detached list; the root goes on neither list, since the
// universe holds it directly. Both matrices start as identity, so accumulated can be read before
// the first transform walk.
WTnode* NewNode(int type, WTnode* parent) {
    auto* node = new WTnode;
    node->type = type;
    Identity(node->transform);
    Identity(node->accumulated);
    if (parent) {
        node->parent = parent;
        parent->children.push_back(node);
    } else if (type != WTNODE_ROOT) {
        U().detached.push_back(node);
    }
    return node;
}

// Takes the node off whichever list holds it, leaving it on none. The caller must then attach it,
// put it on the detached list or free it, or the node leaks. Its own children stay attached.
void Unlink(WTnode* node) {
    if (node->parent) {
        auto& siblings = node->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        node->parent = nullptr;
        return;
    }
    if (g_universe) {
        auto& d = g_universe->detached;
        d.erase(std::remove(d.begin(), d.end(), node), d.end());
    }
}

// Frees the node and all below it, but does not remove the node from its parent's list or the
// detached list; WTnode_delete calls Unlink first for that reason.
void FreeTree(WTnode* node) {
    for (WTnode* child : node->children) {
        child->parent = nullptr;
        FreeTree(child);
    }
    // A node owns its geometry, so one geometry must not be given to two nodes. The geometry in
    // turn holds one count on its table, which is given back here and frees the table if it was
    // the last.
    if (node->geometry) {
        if (node->geometry->table)
            WTmtable_delete(node->geometry->table);
        delete node->geometry;
    }
    delete node;
}

// Frees the sub-windows before the window itself. It leaves the list that holds w untouched, so
// WTwindow_delete erases the entry beforehand.
void DeleteWindow(WTwindow* w) {
    for (WTwindow* sub : w->subs)
        DeleteWindow(sub);
    ReleaseWindow(w);
    delete w;
}

bool HasTransform(const WTnode* node) {
    return node && (node->type == WTNODE_XFORM || node->type == WTNODE_XFORMSEP);
}

bool IsLight(const WTnode* node) {
    return node && node->type == WTNODE_LIGHT;
}

bool IsFog(const WTnode* node) {
    return node && node->type == WTNODE_FOG;
}

// Walks a group's children in order: a transform node changes the space of
// the siblings after it, a separator keeps its children's changes inside.
void Apply(WTnode* node, WTm4 space) {
    // Records the space the node stands in. Matrices here act on row vectors, so in a product the
    // left factor is applied to a point first: own transform, then the space around it.
    WTm4_copy(space, node->accumulated);
    if (node->type == WTNODE_XFORMSEP) {
        WTm4_mult(node->transform, space, node->accumulated);
    }
    WTm4 inner;
    // This is the call's own copy, so transforms met among the children do not leak to the node's
    // siblings, whatever the node's type.
    WTm4_copy(node->accumulated, inner);
    for (WTnode* child : node->children) {
        if (child->type == WTNODE_XFORM) {
            // Transforms add up along the child list. With two transform nodes moving by 1 and
            // then 2 along X, a geometry between them lands at 1 and a geometry after both lands
            // at 3. The walk does not go down into a transform node's own children.
            WTm4_mult(child->transform, inner, inner);
            WTm4_copy(inner, child->accumulated);
            continue;
        }
        Apply(child, inner);
    }
}

// The angle is in radians and axis must be 0 to 2. The sign is opposite to that of WTpq_2m4, whose
// matrix for +90 degrees about X takes +Y to +Z, so an angle cannot be carried over from a
// quaternion turn to a node turn unchanged.
void RotationMatrix(int axis, float angle, WTm4 m) {
    Identity(m);
    const float c = std::cos(angle), s = std::sin(angle);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    // The kit lays out its axis turns as it lays out every rotation matrix
    // it is given (a quaternion's matrix in row order): a point times this
    // matrix turns axis a toward -b, so +90 degrees about X takes +Y to -Z.
    // The scene's movable and static bodies rely on both agreeing.
    m[a][a] = c;
    m[a][b] = -s;
    m[b][a] = s;
    m[b][b] = c;
}

// In the local frame the rotation is applied before the node's transform, which turns the node
// about its own origin and leaves its translation row as it was. Any frame value other than
// WTFRAME_LOCAL is handled as the parent frame.
void RotateTransform(WTnode* node, const WTm4 rotation, int frame) {
    if (frame == WTFRAME_LOCAL) {
        WTm4_mult(rotation, node->transform, node->transform);
        return;
    }
    // In the parent frame the rotation comes after the transform but leaves
    // the translation where it is.
    WTm4 m;
    // The translation is cut out before the product and put back after it. Left in, it would swing
    // round the parent's origin: a node at (1, 0, 0) turned +90 degrees about Z would end up at
    // (0, -1, 0).
    WTm4_copy(node->transform, m);
    const float t[3] = {m[3][0], m[3][1], m[3][2]};
    m[3][0] = m[3][1] = m[3][2] = 0;
    WTm4_mult(m, rotation, node->transform);
    for (int i = 0; i < 3; ++i)
        node->transform[3][i] = t[i];
}

} // namespace

namespace korvant::wtk {

// Replaces the previous text, which also ends the life of a pointer obtained earlier from
// WTuniverse_getlasterror.
void SetLastError(const std::string& text) {
    U().lastError = text;
}

void RegisterTable(WTmtable* table) {
    U().tables.insert(table);
}

const std::unordered_set<WTmtable*>& Tables() {
    return U().tables;
}

// Does the same walk as WTuniverse_go1 without running a frame. It starts at the scene root, so
// nodes in detached trees keep the accumulated matrices they had.
void UpdateTransforms() {
    WTm4 space;
    Identity(space);
    Apply(U().root, space);
}

namespace {
HostSizeFn g_hostSize = nullptr;

// A node counts as below itself, so deleting exactly the node a window draws is caught as well.
bool Below(WTnode* node, WTnode* ancestor) {
    for (; node; node = node->parent)
        if (node == ancestor)
            return true;
    return false;
}

// A null root means the window falls back to the universe's root, as WTwindow_getrootnode shows,
// so clearing it leaves the window usable.
void ForgetRootIn(WTwindow* w, WTnode* node) {
    if (w->root && Below(w->root, node))
        w->root = nullptr;
    for (WTwindow* sub : w->subs)
        ForgetRootIn(sub, node);
}
} // namespace

void SetHostSizeFn(HostSizeFn fn) {
    g_hostSize = fn;
}

// Takes over the host window's current size, with negative values raised to 0. Without a host,
// without a size function or when that function fails, the last known size stays.
void FollowHost(WTwindow* w) {
    int width = 0, height = 0;
    if (w && w->host && g_hostSize && g_hostSize(w->host, &width, &height)) {
        w->width = std::max(width, 0);
        w->height = std::max(height, 0);
    }
}

// Must run before the subtree is freed, because Below climbs the parent pointers from each
// window's root. WTnode_delete may unlink the node first, since that leaves the links inside the
// subtree whole.
void ForgetRoot(WTnode* node) {
    if (!g_universe)
        return;
    for (WTwindow* w : g_universe->windows)
        ForgetRootIn(w, node);
}

// The first top-level window with a viewpoint decides; sub-windows are not asked. With no such
// window the oldest viewpoint is used, and null comes back when there is none.
WTviewpoint* CurrentViewpoint() {
    for (WTwindow* w : U().windows)
        if (w->viewpoint)
            return w->viewpoint;
    return U().viewpoints.empty() ? nullptr : U().viewpoints.front();
}

} // namespace korvant::wtk

// ---------------------------------------------------------------- universe
void WTuniverse_new() {
    // A second call keeps the existing universe and its contents.
    if (g_universe)
        return;
    g_universe = new Universe;
    g_universe->root = NewNode(WTNODE_ROOT, nullptr);
}

// The order matters. FreeTree gives table counts back through WTmtable_delete, which looks the
// table up in g_universe, so the trees go while g_universe is still set and before the remaining
// tables are deleted.
void WTuniverse_delete() {
    if (!g_universe)
        return;
    Universe* u = g_universe;
    FreeTree(u->root);
    for (WTnode* node : std::vector<WTnode*>(u->detached))
        FreeTree(node);
    for (WTviewpoint* vp : u->viewpoints)
        delete vp;
    for (WTwindow* w : u->windows)
        DeleteWindow(w);
    ReleaseTextures();
    for (WTmtable* t : u->tables)
        delete t;
    for (WTmotionlink* link : u->links)
        delete link;
    // The close functions run while g_universe is still set, so a call they make into the kit
    // reaches this universe and does not create a new one.
    for (WTsensor* sensor : u->sensors) {
        if (sensor->close)
            sensor->close(sensor);
        delete sensor;
    }
    g_universe = nullptr;
    delete u;
    ResetUniverseSettings();
}

FLAG WTuniverse_exists() {
    return g_universe != nullptr;
}

WTnode* WTuniverse_getrootnodes() {
    return U().root;
}

// Only counts the calls; it does no preparation of the scene.
void WTuniverse_ready() {
    ++U().readies;
}

// Runs one frame: sensors move the viewpoints, the transform walk refreshes the accumulated
// matrices, the action function runs, then the windows are drawn. A node the actions move
// therefore keeps its old accumulated matrix until the next walk, such as the one in
// WTnode_getboundingsphere.
void WTuniverse_go1() {
    Universe& u = U();
    UpdateSensors(u);
    WTm4 space;
    Identity(space);
    Apply(u.root, space);
    if (u.actions)
        u.actions();
    // This loop goes over the live list, so the draw function must not create or delete top-level
    // windows. A disabled window still follows its host's size, but its frame count stands still
    // and the draw function is not called for it.
    for (WTwindow* w : u.windows) {
        FollowHost(w);
        if (!w->enabled)
            continue;
        ++w->frames;
        RenderWindow(w, u.root);
        if (u.draw)
            u.draw(w);
    }
    ++u.frames;
    u.frameTimes[u.frameTimesNext] = korvant::CurrentClock().NowMicroseconds();
    u.frameTimesNext = (u.frameTimesNext + 1) % 16;
    u.frameTimesUsed = std::min(u.frameTimesUsed + 1, 16);
}

// Averages over the stored frame ends, needing at least two. With three frames ending at 0, 20000
// and 40000 microseconds, frameTimesNext is 3, last is slot 2 and first is slot 0; two intervals
// in 40000 microseconds give 50 frames a second.
float WTuniverse_framerate() {
    if (!g_universe || g_universe->frameTimesUsed < 2)
        return 0.0f;
    const Universe& u = *g_universe;
    const ULONGLONG last = u.frameTimes[(u.frameTimesNext + 15) % 16];
    const ULONGLONG first = u.frameTimes[(u.frameTimesNext + 16 - u.frameTimesUsed) % 16];
    // The times are unsigned, so a clock that stood still or went back must be caught before the
    // subtraction; otherwise it would divide by zero or wrap to a huge span.
    if (last <= first)
        return 0.0f;
    return static_cast<float>((u.frameTimesUsed - 1) * 1e6 / static_cast<double>(last - first));
}

long WTuniverse_getframecount() {
    return U().frames;
}

long WTuniverse_getreadycount() {
    return U().readies;
}

void WTuniverse_setactions(void (*fn)()) {
    U().actions = fn;
}

void WTuniverse_setdrawfn(void (*fn)(WTwindow*)) {
    U().draw = fn;
}

void (*WTuniverse_getdrawfn())(WTwindow*) {
    return U().draw;
}

const char* WTuniverse_getlasterror() {
    return U().lastError.c_str();
}

// ------------------------------------------------------------------- nodes
WTnode* WTgroupnode_new(WTnode* parent) {
    return NewNode(WTNODE_GROUP, parent);
}

WTnode* WTsepnode_new(WTnode* parent) {
    return NewNode(WTNODE_SEP, parent);
}

WTnode* WTxformsepnode_new(WTnode* parent) {
    return NewNode(WTNODE_XFORMSEP, parent);
}

WTnode* WTxformnode_new(WTnode* parent) {
    return NewNode(WTNODE_XFORM, parent);
}

// The node takes the geometry over and FreeTree deletes it with the node. With a null geometry no
// node is made; with a null parent the node starts out detached.
WTnode* WTgeometrynode_new(WTnode* parent, WTgeometry* geometry) {
    if (!geometry)
        return nullptr;
    WTnode* node = NewNode(WTNODE_GEOMETRY, parent);
    node->geometry = geometry;
    return node;
}

WTnode* WTlightnode_newdirected(WTnode* parent) {
    WTnode* node = NewNode(WTNODE_LIGHT, parent);
    node->light.kind = WTLIGHT_DIRECTED;
    return node;
}

WTnode* WTlightnode_newpoint(WTnode* parent) {
    WTnode* node = NewNode(WTNODE_LIGHT, parent);
    node->light.kind = WTLIGHT_POINT;
    return node;
}

WTnode* WTfognode_new(WTnode* parent) {
    return NewNode(WTNODE_FOG, parent);
}

// The scene root is refused, as it lives as long as the universe. Without a universe nothing is
// done, because its nodes went with it.
void WTnode_delete(WTnode* node) {
    if (!node || !g_universe || node == g_universe->root)
        return;
    Unlink(node);
    ForgetRoot(node);
    FreeTree(node);
}

// Moves the node with its subtree to the detached list, so it stays alive and can be inserted
// again. A window that has it as root keeps it. A node already without a parent yields FALSE.
FLAG WTnode_remove(WTnode* node) {
    if (!node || !node->parent)
        return FALSE;
    Unlink(node);
    U().detached.push_back(node);
    return TRUE;
}

FLAG WTnode_insertchild(WTnode* parent, WTnode* child, int position) {
    if (!parent || !child || child == parent || child->type == WTNODE_ROOT)
        return FALSE;
    // Climbs from the parent to the top to make sure child is not one of its ancestors; such a
    // loop would make the recursive walks endless.
    for (WTnode* up = parent; up; up = up->parent)
        if (up == child)
            return FALSE;
    // Unlinking comes before counting, so position refers to the list without the child. Moving A
    // to position 2 in A, B, C leaves B, C with n = 2, and the result is B, C, A. A negative or
    // too large position appends.
    Unlink(child);
    const int n = static_cast<int>(parent->children.size());
    const int at = position < 0 || position > n ? n : position;
    parent->children.insert(parent->children.begin() + at, child);
    child->parent = parent;
    return TRUE;
}

FLAG WTnode_addchild(WTnode* parent, WTnode* child) {
    return WTnode_insertchild(parent, child, -1);
}

int WTnode_numchildren(WTnode* node) {
    return node ? static_cast<int>(node->children.size()) : 0;
}

WTnode* WTnode_getchild(WTnode* node, int index) {
    if (!node || index < 0 || index >= static_cast<int>(node->children.size()))
        return nullptr;
    return node->children[static_cast<size_t>(index)];
}

WTnode* WTnode_getparent(WTnode* node) {
    return node ? node->parent : nullptr;
}

int WTnode_gettype(WTnode* node) {
    return node ? node->type : -1;
}

void WTnode_setname(WTnode* node, const char* name) {
    if (node)
        node->name = name ? name : "";
}

const char* WTnode_getname(WTnode* node) {
    return node ? node->name.c_str() : "";
}

void WTnode_setdata(WTnode* node, void* data) {
    if (node)
        node->data = data;
}

void* WTnode_getdata(WTnode* node) {
    return node ? node->data : nullptr;
}

// Apply, Bounds and CountPolys do not look at this flag: a disabled transform node still moves its
// later siblings, and a disabled geometry still counts in the bounding sphere and the polygon
// total.
void WTnode_enable(WTnode* node, FLAG on) {
    if (node)
        node->enabled = on != 0;
}

FLAG WTnode_isenabled(WTnode* node) {
    return node && node->enabled;
}

// Accepted for the two transform node types only. The accumulated matrices follow at the next
// transform walk, not at once.
FLAG WTnode_settransform(WTnode* node, const WTm4 m) {
    if (!HasTransform(node))
        return FALSE;
    WTm4_copy(m, node->transform);
    return TRUE;
}

FLAG WTnode_gettransform(WTnode* node, WTm4 m) {
    if (!HasTransform(node))
        return FALSE;
    WTm4_copy(node->transform, m);
    return TRUE;
}

FLAG WTnode_axisrotation(WTnode* node, int axis, float angle, int frame) {
    if (!HasTransform(node) || axis < 0 || axis > 2)
        return FALSE;
    WTm4 r;
    RotationMatrix(axis, angle, r);
    RotateTransform(node, r, frame);
    return TRUE;
}

// Combines the turns in the order X, Y, Z, each about the fixed axes, because the left factor acts
// on a point first. The angles are in radians.
FLAG WTnode_rotation(WTnode* node, float x, float y, float z, int frame) {
    if (!HasTransform(node))
        return FALSE;
    WTm4 rx, ry, rz, r;
    RotationMatrix(X, x, rx);
    RotationMatrix(Y, y, ry);
    RotationMatrix(Z, z, rz);
    WTm4_mult(rx, ry, r);
    WTm4_mult(r, rz, r);
    RotateTransform(node, r, frame);
    return TRUE;
}

// Returns the matrix as of the last transform walk; a node that no walk has reached yet gives
// identity.
FLAG WTnode_getaccumulated(WTnode* node, WTm4 m) {
    if (!node)
        return FALSE;
    WTm4_copy(node->accumulated, m);
    return TRUE;
}

WTgeometry* WTnode_getgeometry(WTnode* node) {
    return node ? node->geometry : nullptr;
}

// ---------------------------------------------------------------- geometry
WTgeometry* WTgeometry_new() {
    return new WTgeometry;
}

int WTgeometry_addvertex(WTgeometry* g, const WTp3 position) {
    if (!g)
        return -1;
    Vertex v;
    std::copy(position, position + 3, v.position);
    g->vertices.push_back(v);
    return static_cast<int>(g->vertices.size()) - 1;
}

int WTgeometry_numvertices(WTgeometry* g) {
    return g ? static_cast<int>(g->vertices.size()) : 0;
}

FLAG WTgeometry_getvertex(WTgeometry* g, int index, WTp3 position) {
    if (!g || index < 0 || index >= static_cast<int>(g->vertices.size()))
        return FALSE;
    std::copy(g->vertices[static_cast<size_t>(index)].position,
              g->vertices[static_cast<size_t>(index)].position + 3, position);
    return TRUE;
}

FLAG WTgeometry_getvertexnormal(WTgeometry* g, int index, WTp3 normal) {
    if (!g || index < 0 || index >= static_cast<int>(g->vertices.size()))
        return FALSE;
    std::copy(g->vertices[static_cast<size_t>(index)].normal,
              g->vertices[static_cast<size_t>(index)].normal + 3, normal);
    return TRUE;
}

// Refuses the whole polygon if an index is out of range or there are fewer than three.
// WTgeometry_computevertexnormal relies on this, reading the first three vertices without a check.
// The polygon is held through its own pointer, so the returned address stays valid as the list
// grows.
WTpoly* WTgeometry_addpoly(WTgeometry* g, const int* vertices, int count, int matid) {
    if (!g || !vertices || count < 3)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (vertices[i] < 0 || vertices[i] >= static_cast<int>(g->vertices.size()))
            return nullptr;
    auto poly = std::make_unique<WTpoly>();
    poly->vertices.assign(vertices, vertices + count);
    poly->matid = matid;
    g->polys.push_back(std::move(poly));
    return g->polys.back().get();
}

int WTgeometry_numpolys(WTgeometry* g) {
    return g ? static_cast<int>(g->polys.size()) : 0;
}

// Rebuilds the next pointers on each call, and WTpoly_next merely follows them. A polygon added
// later is reached by that walk only after this function has been called again.
WTpoly* WTgeometry_getpolys(WTgeometry* g) {
    if (!g || g->polys.empty())
        return nullptr;
    for (size_t i = 0; i < g->polys.size(); ++i)
        g->polys[i]->next = i + 1 < g->polys.size() ? g->polys[i + 1].get() : nullptr;
    return g->polys.front().get();
}

// Works in the geometry's own coordinates, without node transforms. An empty or null geometry
// gives zeros; low and high must both be real arrays.
void WTgeometry_getextents(WTgeometry* g, WTp3 low, WTp3 high) {
    for (int i = 0; i < 3; ++i)
        low[i] = high[i] = 0;
    if (!g || g->vertices.empty())
        return;
    // Starts from the first vertex and not from zero, since a geometry lying wholly away from the
    // origin would otherwise have its box stretched to it.
    for (int i = 0; i < 3; ++i)
        low[i] = high[i] = g->vertices[0].position[i];
    for (const Vertex& v : g->vertices)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], v.position[i]);
            high[i] = std::max(high[i], v.position[i]);
        }
}

// Edits do not nest: a second begin without an end fails. Of the geometry functions here only
// WTgeometry_computevertexnormal insists on an open edit; adding vertices and polygons does not.
FLAG WTgeometry_beginedit(WTgeometry* g) {
    if (!g || g->editing)
        return FALSE;
    g->editing = true;
    return TRUE;
}

FLAG WTgeometry_endedit(WTgeometry* g) {
    if (!g || !g->editing)
        return FALSE;
    g->editing = false;
    return TRUE;
}

// Sums the face normals of the polygons that use the vertex, each taken from the polygon's first
// three points, then scales the sum to length 1. The order of the vertices in a polygon decides
// which way its normal points.
FLAG WTgeometry_computevertexnormal(WTgeometry* g, int index) {
    if (!g || !g->editing || index < 0 || index >= static_cast<int>(g->vertices.size()))
        return FALSE;
    float sum[3] = {0, 0, 0};
    for (const auto& poly : g->polys) {
        if (std::find(poly->vertices.begin(), poly->vertices.end(), index) == poly->vertices.end())
            continue;
        const float* a = g->vertices[static_cast<size_t>(poly->vertices[0])].position;
        const float* b = g->vertices[static_cast<size_t>(poly->vertices[1])].position;
        const float* c = g->vertices[static_cast<size_t>(poly->vertices[2])].position;
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product is left unnormalized, so larger faces weigh more: a right triangle
        // with legs of 2 adds a vector of length 4, one with legs of 1 a vector of length 1.
        sum[0] += u[1] * v[2] - u[2] * v[1];
        sum[1] += u[2] * v[0] - u[0] * v[2];
        sum[2] += u[0] * v[1] - u[1] * v[0];
    }
    const float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    float* n = g->vertices[static_cast<size_t>(index)].normal;
    // An unused vertex, or faces that cancel out, gives a sum of length zero; the normal then
    // becomes zero and no division takes place.
    for (int i = 0; i < 3; ++i)
        n[i] = len > 0 ? sum[i] / len : 0.0f;
    return TRUE;
}

void WTgeometry_setrenderingstyle(WTgeometry* g, int style, FLAG set) {
    if (!g)
        return;
    if (set)
        g->style |= style;
    else
        g->style &= ~style;
}

int WTgeometry_getrenderingstyle(WTgeometry* g) {
    return g ? g->style : 0;
}

WTmtable* WTgeometry_getmtable(WTgeometry* g) {
    return g ? g->table : nullptr;
}

// The new table is counted and stored before the old one is released, so the geometry never points
// at a freed table. Setting the table it already has changes no count.
void WTgeometry_setmtable(WTgeometry* g, WTmtable* table) {
    if (!g || g->table == table)
        return;
    if (table)
        ++table->refs;
    WTmtable* old = g->table;
    g->table = table;
    if (old)
        WTmtable_delete(old);
}

WTpoly* WTpoly_next(WTpoly* poly) {
    return poly ? poly->next : nullptr;
}

int WTpoly_getmatid(WTpoly* poly) {
    return poly ? poly->matid : -1;
}

void WTpoly_setmatid(WTpoly* poly, int id) {
    if (poly)
        poly->matid = id;
}

const char* WTpoly_gettextureinfo(WTpoly* poly) {
    if (!poly || poly->texture.empty())
        return nullptr;
    return poly->texture.c_str();
}

void WTpoly_settextureinfo(WTpoly* poly, const char* texture) {
    if (poly)
        poly->texture = texture ? texture : "";
}

// Packs the three flags into bits 1, 2 and 4, so shaded with vflip gives 5. WTpoly_gettexturestyle
// returns this packed value.
void WTpoly_settexturestyle(WTpoly* poly, FLAG shaded, FLAG transparent, FLAG vflip) {
    if (poly)
        poly->textureStyle = (shaded ? 1 : 0) | (transparent ? 2 : 0) | (vflip ? 4 : 0);
}

int WTpoly_gettexturestyle(WTpoly* poly) {
    return poly ? poly->textureStyle : 0;
}

int WTpoly_numvertices(WTpoly* poly) {
    return poly ? static_cast<int>(poly->vertices.size()) : 0;
}

// ---------------------------------------------------------- material tables
WTmtable* WTmtable_new(int properties, int n, const float* values) {
    auto* table = new WTmtable;
    table->properties = properties;
    for (int i = 0; i < n; ++i) {
        Material m;
        if (values)
            std::copy(values, values + 3, m.diffuse);
        table->entries.push_back(m);
    }
    RegisterTable(table);
    return table;
}

void WTmtable_delete(WTmtable* table) {
    // A table the universe no longer knows is already gone (freed with an
    // earlier universe); its holder's pointer is only compared, never used.
    if (!table || !g_universe)
        return;
    auto& t = g_universe->tables;
    const auto at = t.find(table);
    // The lookup compares addresses only, and the count is touched only once the table is known to
    // be live. Swapping the two tests would read memory of a table already freed.
    if (at == t.end() || --table->refs > 0)
        return;
    t.erase(at);
    delete table;
}

int WTmtable_numentries(WTmtable* table) {
    return table ? static_cast<int>(table->entries.size()) : 0;
}

int WTmtable_newentry(WTmtable* table) {
    if (!table)
        return -1;
    table->entries.emplace_back();
    return static_cast<int>(table->entries.size()) - 1;
}

// Appends a copy and returns its index in the target, or -1 on failure. Source and target may be
// the same table, as push_back copes with an element of its own vector.
int WTmtable_copyentry(WTmtable* target, WTmtable* source, int id) {
    if (!target || !source || id < 0 || id >= static_cast<int>(source->entries.size()))
        return -1;
    target->entries.push_back(source->entries[static_cast<size_t>(id)]);
    return static_cast<int>(target->entries.size()) - 1;
}

namespace {

// Finds the floats behind a property and sets count to how many there are: three for a colour, one
// for shininess and opacity. The pointer goes into the entries vector, so it must not be kept past
// the adding of an entry.
float* Property(WTmtable* table, int id, int property, int& count) {
    if (!table || id < 0 || id >= static_cast<int>(table->entries.size()))
        return nullptr;
    Material& m = table->entries[static_cast<size_t>(id)];
    count = 3;
    switch (property) {
    case WTMAT_AMBIENT:
        return m.ambient;
    case WTMAT_DIFFUSE:
        return m.diffuse;
    case WTMAT_SPECULAR:
        return m.specular;
    case WTMAT_EMISSION:
        return m.emission;
    case WTMAT_SHININESS:
        count = 1;
        return &m.shininess;
    case WTMAT_OPACITY:
        count = 1;
        return &m.opacity;
    // This is a separate triple in the material; writing it leaves ambient and diffuse as they
    // are.
    case WTMAT_AMBIENTDIFFUSE:
        return m.ambientdiffuse;
    default:
        return nullptr;
    }
}

} // namespace

// The caller's buffer must have room for three floats for a colour and one for shininess or
// opacity. An unknown property or id leaves it unwritten.
FLAG WTmtable_getvalue(WTmtable* table, int id, float* value, int property) {
    int count = 0;
    float* p = Property(table, id, property, count);
    if (!p || !value)
        return FALSE;
    std::copy(p, p + count, value);
    return TRUE;
}

FLAG WTmtable_setvalue(WTmtable* table, int id, const float* value, int property) {
    int count = 0;
    float* p = Property(table, id, property, count);
    if (!p || !value)
        return FALSE;
    std::copy(value, value + count, p);
    return TRUE;
}

// ------------------------------------------------------------------ lights
FLAG WTlightnode_setintensity(WTnode* light, float intensity) {
    if (!IsLight(light))
        return FALSE;
    light->light.intensity = intensity;
    return TRUE;
}

// A null or non-light node also yields 0, so the result alone does not tell it from a light
// switched down to 0.
float WTlightnode_getintensity(WTnode* light) {
    return IsLight(light) ? light->light.intensity : 0.0f;
}

FLAG WTlightnode_setdirection(WTnode* light, const WTp3 direction) {
    if (!IsLight(light))
        return FALSE;
    std::copy(direction, direction + 3, light->light.direction);
    return TRUE;
}

FLAG WTlightnode_getdirection(WTnode* light, WTp3 direction) {
    if (!IsLight(light))
        return FALSE;
    std::copy(light->light.direction, light->light.direction + 3, direction);
    return TRUE;
}

FLAG WTlightnode_setposition(WTnode* light, const WTp3 position) {
    if (!IsLight(light))
        return FALSE;
    std::copy(position, position + 3, light->light.position);
    return TRUE;
}

FLAG WTlightnode_getposition(WTnode* light, WTp3 position) {
    if (!IsLight(light))
        return FALSE;
    std::copy(light->light.position, light->light.position + 3, position);
    return TRUE;
}

FLAG WTlightnode_setdiffuse(WTnode* light, float r, float g, float b) {
    if (!IsLight(light))
        return FALSE;
    light->light.diffuse[0] = r;
    light->light.diffuse[1] = g;
    light->light.diffuse[2] = b;
    return TRUE;
}

// All three outputs are required and checked before the first is written, so a failed call changes
// none of them.
FLAG WTlightnode_getdiffuse(WTnode* light, float* r, float* g, float* b) {
    if (!IsLight(light) || !r || !g || !b)
        return FALSE;
    *r = light->light.diffuse[0];
    *g = light->light.diffuse[1];
    *b = light->light.diffuse[2];
    return TRUE;
}

int WTlightnode_gettype(WTnode* light) {
    return IsLight(light) ? light->light.kind : 0;
}

// --------------------------------------------------------------------- fog
FLAG WTfognode_setrange(WTnode* fog, float range) {
    if (!IsFog(fog))
        return FALSE;
    fog->fog.range = range;
    return TRUE;
}

float WTfognode_getrange(WTnode* fog) {
    return IsFog(fog) ? fog->fog.range : 0.0f;
}

FLAG WTfognode_setlinearstart(WTnode* fog, float start) {
    if (!IsFog(fog))
        return FALSE;
    fog->fog.linearStart = start;
    return TRUE;
}

float WTfognode_getlinearstart(WTnode* fog) {
    return IsFog(fog) ? fog->fog.linearStart : 0.0f;
}

FLAG WTfognode_setmode(WTnode* fog, int mode) {
    if (!IsFog(fog))
        return FALSE;
    fog->fog.mode = mode;
    return TRUE;
}

int WTfognode_getmode(WTnode* fog) {
    return IsFog(fog) ? fog->fog.mode : 0;
}

FLAG WTfognode_setcolor(WTnode* fog, float r, float g, float b, float a) {
    if (!IsFog(fog))
        return FALSE;
    fog->fog.color[0] = r;
    fog->fog.color[1] = g;
    fog->fog.color[2] = b;
    fog->fog.color[3] = a;
    return TRUE;
}

FLAG WTfognode_getcolor(WTnode* fog, float* r, float* g, float* b, float* a) {
    if (!IsFog(fog) || !r || !g || !b || !a)
        return FALSE;
    *r = fog->fog.color[0];
    *g = fog->fog.color[1];
    *b = fog->fog.color[2];
    *a = fog->fog.color[3];
    return TRUE;
}

// -------------------------------------------------------------- viewpoints
WTviewpoint* WTviewpoint_new() {
    auto* vp = new WTviewpoint;
    WTq_init(vp->orientation);
    U().viewpoints.push_back(vp);
    return vp;
}

// Clears the pointers that windows hold to the viewpoint and deletes its motion links, because
// UpdateSensors follows link->viewpoint without a test. One level of sub-windows is enough, since
// WTsubwindow_new refuses to nest them deeper.
void WTviewpoint_delete(WTviewpoint* vp) {
    if (!vp)
        return;
    if (g_universe) {
        auto& v = g_universe->viewpoints;
        v.erase(std::remove(v.begin(), v.end(), vp), v.end());
        for (WTwindow* w : g_universe->windows) {
            if (w->viewpoint == vp)
                w->viewpoint = nullptr;
            for (WTwindow* sub : w->subs)
                if (sub->viewpoint == vp)
                    sub->viewpoint = nullptr;
        }
        auto& links = g_universe->links;
        // A partition keeps the doomed links intact at the end of the list, where they can be
        // deleted. std::remove_if would leave unspecified values there, and links could be lost or
        // freed twice.
        const auto gone = std::stable_partition(
            links.begin(), links.end(), [&](WTmotionlink* l) { return l->viewpoint != vp; });
        for (auto it = gone; it != links.end(); ++it)
            delete *it;
        links.erase(gone, links.end());
    }
    delete vp;
}

void WTviewpoint_setname(WTviewpoint* vp, const char* name) {
    if (vp)
        vp->name = name ? name : "";
}

const char* WTviewpoint_getname(WTviewpoint* vp) {
    return vp ? vp->name.c_str() : "";
}

void WTviewpoint_setdata(WTviewpoint* vp, void* data) {
    if (vp)
        vp->data = data;
}

void* WTviewpoint_getdata(WTviewpoint* vp) {
    return vp ? vp->data : nullptr;
}

// Raises the change count even when the new position equals the old one.
void WTviewpoint_setposition(WTviewpoint* vp, const WTp3 p) {
    if (!vp)
        return;
    std::copy(p, p + 3, vp->position);
    ++vp->changes;
}

void WTviewpoint_getposition(WTviewpoint* vp, WTp3 p) {
    if (vp)
        std::copy(vp->position, vp->position + 3, p);
}

// The quaternion is normalized on storing because WTpq_2m4 gives a pure rotation only for a unit
// quaternion; a zero one becomes no rotation.
void WTviewpoint_setorientation(WTviewpoint* vp, const WTq q) {
    if (!vp)
        return;
    std::copy(q, q + 4, vp->orientation);
    WTq_normalize(vp->orientation);
    ++vp->changes;
}

void WTviewpoint_getorientation(WTviewpoint* vp, WTq q) {
    if (vp)
        std::copy(vp->orientation, vp->orientation + 4, q);
}

// In the viewpoint's frame the axis is first carried into world axes. For a viewpoint turned +90
// degrees about Y, its own Z axis is world +X, so a turn about Z becomes one about world X. Other
// frame values use the world axis directly. The position stays put.
void WTviewpoint_rotate(WTviewpoint* vp, int axis, float angle, int frame) {
    if (!vp || axis < 0 || axis > 2)
        return;
    WTp3 a = {0, 0, 0};
    a[axis] = 1;
    if (frame == WTFRAME_VPOINT) {
        WTp3 world;
        WTp3_rotate(a, vp->orientation, world);
        WTviewpoint_rotateabout(vp, world, angle);
        return;
    }
    WTviewpoint_rotateabout(vp, a, angle);
}

// The axis is in world coordinates and may have any length; a zero axis turns nothing but still
// counts as a change. Normalizing after each turn stops rounding errors from building up over many
// calls.
void WTviewpoint_rotateabout(WTviewpoint* vp, const WTp3 axis, float angle) {
    if (!vp)
        return;
    WTq turn;
    WTq_fromaxis(turn, axis, angle);
    WTq_mult(vp->orientation, turn, vp->orientation);
    WTq_normalize(vp->orientation);
    ++vp->changes;
}

long WTviewpoint_getchangecount(WTviewpoint* vp) {
    return vp ? vp->changes : 0;
}

// ----------------------------------------------------------------- windows
WTwindow* WTwindow_new(int x, int y, int width, int height) {
    auto* w = new WTwindow;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    U().windows.push_back(w);
    return w;
}

void WTwindow_delete(WTwindow* w) {
    if (!w)
        return;
    // The window's own sub-list merely serves as something to search when it has neither a parent
    // nor a universe; w is not in it, so nothing is erased.
    auto& v = w->parent ? w->parent->subs : g_universe ? g_universe->windows : w->subs;
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
    DeleteWindow(w);
}

void WTwindow_setviewpoint(WTwindow* w, WTviewpoint* vp) {
    if (w)
        w->viewpoint = vp;
}

WTviewpoint* WTwindow_getviewpoint(WTwindow* w) {
    return w ? w->viewpoint : nullptr;
}

// An angle of 0 is kept (settings may hold one): the window then draws its
// background only.
void WTwindow_setviewangle(WTwindow* w, float angle) {
    // The limit lies just below pi because the tangent of half the angle, which
    // WTwindow_zoomtonode needs, has no finite value there. A value outside the range, or one that
    // is not a number, leaves the old angle.
    if (w && angle >= 0 && angle < 3.1415926f)
        w->viewAngle = angle;
}

float WTwindow_getviewangle(WTwindow* w) {
    return w ? w->viewAngle : 0.0f;
}

// Both planes are checked as a pair and set together, or neither is: near must be above 0 and far
// beyond near.
void WTwindow_setclipplanes(WTwindow* w, float nearclip, float farclip) {
    if (!w || nearclip <= 0 || farclip <= nearclip)
        return;
    w->nearClip = nearclip;
    w->farClip = farclip;
}

void WTwindow_getclipplanes(WTwindow* w, float* nearclip, float* farclip) {
    if (!w)
        return;
    if (nearclip)
        *nearclip = w->nearClip;
    if (farclip)
        *farclip = w->farClip;
}

long WTwindow_getframecount(WTwindow* w) {
    return w ? w->frames : 0;
}

// ------------------------------------------------------------------ sensor
WTsensor* WTmouse_new() {
    // There is one shared mouse sensor; later calls return the same one until it is deleted, after
    // which the next call makes a new one.
    Universe& u = U();
    if (!u.mouse)
        u.mouse = WTsensor_new(WTmouse_open, WTmouse_close, WTmouse_update, 0, 1);
    return u.mouse;
}

void WTsensor_setupdatefn(WTsensor* sensor, WTsensor_updatefn fn) {
    if (sensor)
        sensor->update = fn;
}

WTsensor_updatefn WTsensor_getupdatefn(WTsensor* sensor) {
    return sensor ? sensor->update : nullptr;
}

void WTsensor_setdata(WTsensor* sensor, void* data) {
    if (sensor)
        sensor->data = data;
}

void* WTsensor_getdata(WTsensor* sensor) {
    return sensor ? sensor->data : nullptr;
}

// ------------------------------------------- mouse driver and motion links
namespace {

// The headless pointing device.
struct MouseFeed {
    float x = 0, y = 0;
    int buttons = 0;
    // Remembers a press until a sensor reads it, so a click that begins and ends between two
    // frames is not lost.
    bool leftWentDown = false;
};
MouseFeed g_mouse;

} // namespace

void WTmouse_feed(float x, float y, int buttons) {
    // Keeps just the two button states, so the left-down bit can come only from the press
    // detection below.
    buttons &= WTMOUSE_LEFTBUTTON | WTMOUSE_RIGHTBUTTON;
    // Only the step from up to down counts. If the left button is fed as down and then as up
    // before the next read, the sensor sees buttons without the left bit but with WTMOUSE_LEFTDOWN
    // set, once.
    if ((buttons & WTMOUSE_LEFTBUTTON) && !(g_mouse.buttons & WTMOUSE_LEFTBUTTON))
        g_mouse.leftWentDown = true;
    g_mouse.x = x;
    g_mouse.y = y;
    g_mouse.buttons = buttons;
}

FLAG WTmouse_open(WTsensor*) {
    return TRUE;
}

void WTmouse_close(WTsensor*) {}

// Reading uses the press up: it is reported to the first sensor that asks and then cleared.
void WTmouse_rawupdate(WTsensor* sensor) {
    if (!sensor)
        return;
    sensor->raw.pos[0] = g_mouse.x;
    sensor->raw.pos[1] = g_mouse.y;
    sensor->raw.buttons = g_mouse.buttons | (g_mouse.leftWentDown ? WTMOUSE_LEFTDOWN : 0);
    g_mouse.leftWentDown = false;
}

// Refreshes the raw data and sets a record of no motion, so a linked viewpoint stays still with
// this update function. A replacement set through WTsensor_setupdatefn must call WTmouse_rawupdate
// itself to get fresh positions.
void WTmouse_update(WTsensor* sensor) {
    WTmouse_rawupdate(sensor);
    const WTp3 none = {0, 0, 0};
    const WTq rest = {0, 0, 0, 1};
    WTsensor_setrecord(sensor, none, rest);
}

// The open function runs before the sensor is listed. If it refuses, the sensor is deleted, its
// close function is not called and null comes back. The unnamed argument is ignored.
WTsensor* WTsensor_new(WTsensor_openfn open, WTsensor_closefn close, WTsensor_updatefn update, int,
                       int unit) {
    auto* sensor = new WTsensor;
    sensor->open = open;
    sensor->close = close;
    sensor->update = update;
    sensor->unit = unit;
    if (open && !open(sensor)) {
        delete sensor;
        return nullptr;
    }
    U().sensors.push_back(sensor);
    return sensor;
}

void WTsensor_delete(WTsensor* sensor) {
    if (!sensor)
        return;
    // The sensor leaves the list and its links are deleted before close is called, so no later
    // frame can reach it through them.
    if (g_universe) {
        Universe& u = *g_universe;
        u.sensors.erase(std::remove(u.sensors.begin(), u.sensors.end(), sensor), u.sensors.end());
        const auto gone = std::stable_partition(
            u.links.begin(), u.links.end(), [&](WTmotionlink* l) { return l->sensor != sensor; });
        for (auto it = gone; it != u.links.end(); ++it)
            delete *it;
        u.links.erase(gone, u.links.end());
        if (u.mouse == sensor)
            u.mouse = nullptr;
    }
    if (sensor->close)
        sensor->close(sensor);
    delete sensor;
}

WTmouse_rawdata* WTsensor_getrawdata(WTsensor* sensor) {
    return sensor ? &sensor->raw : nullptr;
}

void WTsensor_setsensitivity(WTsensor* sensor, float sensitivity) {
    if (sensor)
        sensor->sensitivity = sensitivity;
}

float WTsensor_getsensitivity(WTsensor* sensor) {
    return sensor ? sensor->sensitivity : 0.0f;
}

void WTsensor_setangularrate(WTsensor* sensor, float rate) {
    if (sensor)
        sensor->angularRate = rate;
}

float WTsensor_getangularrate(WTsensor* sensor) {
    return sensor ? sensor->angularRate : 0.0f;
}

// Replaces the record and does not add to it. UpdateSensors applies whatever stands here each
// frame, so a translation of (0, 0, 1) left in place moves a linked viewpoint 1 unit along its own
// Z every frame. Sensitivity and angular rate are applied neither here nor there.
void WTsensor_setrecord(WTsensor* sensor, const WTp3 translation, const WTq rotation) {
    if (!sensor)
        return;
    std::copy(translation, translation + 3, sensor->translation);
    std::copy(rotation, rotation + 4, sensor->rotation);
    // A record that is no rotation (a zero quaternion) moves without turning.
    if (!(std::fabs(sensor->rotation[0]) + std::fabs(sensor->rotation[1]) +
              std::fabs(sensor->rotation[2]) + std::fabs(sensor->rotation[3]) >
          0))
        WTq_init(sensor->rotation);
    WTq_normalize(sensor->rotation);
}

void WTsensor_getrecord(WTsensor* sensor, WTp3 translation, WTq rotation) {
    if (!sensor)
        return;
    if (translation)
        std::copy(sensor->translation, sensor->translation + 3, translation);
    if (rotation)
        std::copy(sensor->rotation, sensor->rotation + 4, rotation);
}

// The link owns neither end; deleting the sensor or the viewpoint deletes the link. Pairs are not
// checked for duplicates, and two links between the same pair apply the motion twice a frame, so
// WTmotionlink_find can be asked first.
WTmotionlink* WTmotionlink_new(WTsensor* sensor, WTviewpoint* vp) {
    if (!sensor || !vp)
        return nullptr;
    auto* link = new WTmotionlink;
    link->sensor = sensor;
    link->viewpoint = vp;
    U().links.push_back(link);
    return link;
}

void WTmotionlink_delete(WTmotionlink* link) {
    if (!link || !g_universe)
        return;
    auto& links = g_universe->links;
    const auto it = std::find(links.begin(), links.end(), link);
    if (it == links.end())
        return; // not a live link
    links.erase(it);
    delete link;
}

WTmotionlink* WTmotionlink_find(WTsensor* sensor, WTviewpoint* vp) {
    if (!g_universe)
        return nullptr;
    for (WTmotionlink* link : g_universe->links)
        if (link->sensor == sensor && link->viewpoint == vp)
            return link;
    return nullptr;
}

int WTsensor_numlinks(WTsensor* sensor) {
    if (!g_universe || !sensor)
        return 0;
    return static_cast<int>(std::count_if(g_universe->links.begin(), g_universe->links.end(),
                                          [&](WTmotionlink* l) { return l->sensor == sensor; }));
}

// Turns about X, then Y, then Z, each about the fixed axes, with angles in radians.
void WTeuler_2q(const WTp3 euler, WTq q) {
    const WTp3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    WTq_init(q);
    for (int i = 0; i < 3; ++i) {
        WTq turn;
        WTq_fromaxis(turn, axes[i], euler[i]);
        WTq_mult(q, turn, q);
    }
    WTq_normalize(q);
}

WTviewpoint* WTuniverse_getviewpoints() {
    return U().viewpoints.empty() ? nullptr : U().viewpoints.front();
}

// Searches the list for vp on each step, so a viewpoint that is no longer listed ends the walk
// with null. A full walk takes time in the square of the number of viewpoints.
WTviewpoint* WTviewpoint_next(WTviewpoint* vp) {
    if (!vp || !g_universe)
        return nullptr;
    auto& v = g_universe->viewpoints;
    const auto it = std::find(v.begin(), v.end(), vp);
    return it == v.end() || it + 1 == v.end() ? nullptr : *(it + 1);
}

// Names need not be unique; the oldest viewpoint with the name is returned.
WTviewpoint* WTviewpoint_getbyname(const char* name) {
    if (!name || !g_universe)
        return nullptr;
    for (WTviewpoint* vp : g_universe->viewpoints)
        if (vp->name == name)
            return vp;
    return nullptr;
}

// Turns the viewpoint by the smallest angle that brings its own axis onto the given world
// direction. From the rest orientation, axis 2 and direction (5, 0, 0) give target (1, 0, 0),
// cross product (0, 1, 0) and dot 0: a quarter turn about Y.
void WTviewpoint_alignaxis(WTviewpoint* vp, int axis, const WTp3 direction) {
    if (!vp || axis < 0 || axis > 2 || !direction)
        return;
    const double dl =
        std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                  double(direction[2]) * direction[2]);
    // Written as a negated test so that a length that is not a number is rejected along with zero.
    if (!(dl > 0))
        return;
    const double target[3] = {direction[0] / dl, direction[1] / dl, direction[2] / dl};
    WTp3 unit = {0, 0, 0};
    unit[axis] = 1;
    WTp3 a;
    WTp3_rotate(unit, vp->orientation, a);
    const double dot = a[0] * target[0] + a[1] * target[1] + a[2] * target[2];
    double cross[3] = {a[1] * target[2] - a[2] * target[1], a[2] * target[0] - a[0] * target[2],
                       a[0] * target[1] - a[1] * target[0]};
    const double length =
        std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    WTp3 turnAxis;
    // With the two directions almost parallel the cross product is too short to give a usable
    // axis, and the sign of dot tells aligned from opposite.
    if (length < 1e-7) {
        if (dot > 0)
            return; // aligned already
        // Opposite: half a turn about any axis across the current one.
        const WTp3 other = {a[1] != 0 || a[2] != 0 ? 1.0f : 0.0f,
                            a[1] != 0 || a[2] != 0 ? 0.0f : 1.0f, 0};
        // The helper is the X axis, or Y when the current axis lies exactly along X, so the cross
        // product has a length above zero to divide by.
        const double c[3] = {a[1] * other[2] - a[2] * other[1], a[2] * other[0] - a[0] * other[2],
                             a[0] * other[1] - a[1] * other[0]};
        const double cl = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        for (int i = 0; i < 3; ++i)
            turnAxis[i] = static_cast<float>(c[i] / cl);
    } else {
        for (int i = 0; i < 3; ++i)
            turnAxis[i] = static_cast<float>(cross[i] / length);
    }
    // atan2 covers 0 to pi and stays accurate near both ends, where acos of the dot product would
    // lose precision.
    WTviewpoint_rotateabout(vp, turnAxis, static_cast<float>(std::atan2(length, dot)));
}

// Also changes the setting of a universe that already exists. The second argument is ignored.
void WTuniverse_new(int displayconfig, int) {
    WTuniverse_new();
    g_universe->displayConfig = displayconfig;
}

int WTuniverse_getdisplayconfig() {
    return g_universe ? g_universe->displayConfig : 0;
}

namespace {
// Kept outside the universe, so it can be set before there is one, and setting it does not create
// one.
HINSTANCE g_instance = nullptr;
} // namespace

void WTinit_sethinstance(HINSTANCE instance) {
    g_instance = instance;
}

HINSTANCE WTinit_gethinstance() {
    return g_instance;
}

// ---------------------------------------------------------------- matrices
void WTm4_init(WTm4 m) {
    Identity(m);
}

void WTm4_copy(const WTm4 from, WTm4 to) {
    // memmove allows from and to to be the same matrix.
    std::memmove(to, from, sizeof(WTm4));
}

// For row vectors the product applies a first and then b. It is built in a local matrix so that
// result may be a or b, which callers such as Apply make use of.
void WTm4_mult(const WTm4 a, const WTm4 b, WTm4 result) {
    WTm4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i][k] * b[k][j];
            r[i][j] = s;
        }
    WTm4_copy(r, result);
}

// Splits a matrix into position and unit quaternion. The upper 3x3 part must be a pure rotation;
// scaling would spoil the result.
void WTm4_2pq(const WTm4 m, WTpq* pq) {
    if (!pq)
        return;
    for (int i = 0; i < 3; ++i)
        pq->p[i] = m[3][i];
    // Row-vector matrix: its transpose is the usual column rotation matrix.
    const float r00 = m[0][0], r11 = m[1][1], r22 = m[2][2];
    const float r01 = m[1][0], r10 = m[0][1], r02 = m[2][0], r20 = m[0][2], r12 = m[2][1],
                r21 = m[1][2];
    const float trace = r00 + r11 + r22;
    float* q = pq->q;
    // Each branch divides by a term built from the largest part of the quaternion. For half a turn
    // about X the diagonal is 1, -1, -1 and the trace -1, so the first formula would divide by
    // zero; the second gives s = 4 and q = (1, 0, 0, 0).
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2;
        q[3] = 0.25f * s;
        q[0] = (r21 - r12) / s;
        q[1] = (r02 - r20) / s;
        q[2] = (r10 - r01) / s;
    } else if (r00 > r11 && r00 > r22) {
        const float s = std::sqrt(1.0f + r00 - r11 - r22) * 2;
        q[3] = (r21 - r12) / s;
        q[0] = 0.25f * s;
        q[1] = (r01 + r10) / s;
        q[2] = (r02 + r20) / s;
    } else if (r11 > r22) {
        const float s = std::sqrt(1.0f + r11 - r00 - r22) * 2;
        q[3] = (r02 - r20) / s;
        q[0] = (r01 + r10) / s;
        q[1] = 0.25f * s;
        q[2] = (r12 + r21) / s;
    } else {
        const float s = std::sqrt(1.0f + r22 - r00 - r11) * 2;
        q[3] = (r10 - r01) / s;
        q[0] = (r02 + r20) / s;
        q[1] = (r12 + r21) / s;
        q[2] = 0.25f * s;
    }
    WTq_normalize(q);
}

// Expects a unit quaternion. A null pq gives the identity.
void WTpq_2m4(const WTpq* pq, WTm4 m) {
    Identity(m);
    if (!pq)
        return;
    const float x = pq->q[0], y = pq->q[1], z = pq->q[2], w = pq->q[3];
    // Transposed column rotation matrix, so that point x m rotates by q.
    m[0][0] = 1 - 2 * y * y - 2 * z * z;
    m[1][0] = 2 * x * y - 2 * z * w;
    m[2][0] = 2 * x * z + 2 * y * w;
    m[0][1] = 2 * x * y + 2 * z * w;
    m[1][1] = 1 - 2 * x * x - 2 * z * z;
    m[2][1] = 2 * y * z - 2 * x * w;
    m[0][2] = 2 * x * z - 2 * y * w;
    m[1][2] = 2 * y * z + 2 * x * w;
    m[2][2] = 1 - 2 * x * x - 2 * y * y;
    for (int i = 0; i < 3; ++i)
        m[3][i] = pq->p[i];
}

// Adds the translation row and ignores the fourth column, so there is no perspective division. The
// local copy lets result be the same array as p.
void WTp3_mult(const WTp3 p, const WTm4 m, WTp3 result) {
    WTp3 r;
    for (int j = 0; j < 3; ++j)
        r[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
    std::copy(r, r + 3, result);
}

void WTp3_rotate(const WTp3 p, const WTq q, WTp3 result) {
    WTpq pq{{0, 0, 0}, {q[0], q[1], q[2], q[3]}};
    WTm4 m;
    WTpq_2m4(&pq, m);
    WTp3_mult(p, m, result);
}

// Rotates the point first and adds the position afterwards, the same order as the matrix from
// WTpq_2m4.
void WTpq_transform(const WTpq* pq, const WTp3 point, WTp3 result) {
    WTp3 r;
    WTp3_rotate(point, pq->q, r);
    for (int i = 0; i < 3; ++i)
        result[i] = r[i] + pq->p[i];
}

void WTq_init(WTq q) {
    q[0] = q[1] = q[2] = 0;
    q[3] = 1;
}

// The axis need not have length 1, as its length is divided out in s. For axis (0, 0, 2) and an
// angle of pi, s is 0.5 and q becomes (0, 0, 1, 0). A zero axis gives no rotation.
void WTq_fromaxis(WTq q, const WTp3 axis, float angle) {
    const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (len <= 0) {
        WTq_init(q);
        return;
    }
    const float s = std::sin(angle / 2) / len;
    q[0] = axis[0] * s;
    q[1] = axis[1] * s;
    q[2] = axis[2] * s;
    q[3] = std::cos(angle / 2);
}

void WTq_mult(const WTq a, const WTq b, WTq result) {
    // Hamilton product b * a: rotating by it rotates by a first, then by b.
    const float x = b[3] * a[0] + b[0] * a[3] + b[1] * a[2] - b[2] * a[1];
    const float y = b[3] * a[1] - b[0] * a[2] + b[1] * a[3] + b[2] * a[0];
    const float z = b[3] * a[2] + b[0] * a[1] - b[1] * a[0] + b[2] * a[3];
    const float w = b[3] * a[3] - b[0] * a[0] - b[1] * a[1] - b[2] * a[2];
    // Written only after all four parts are computed, because callers pass one of the inputs as
    // the result.
    result[0] = x;
    result[1] = y;
    result[2] = z;
    result[3] = w;
}

void WTq_normalize(WTq q) {
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len <= 0) {
        WTq_init(q);
        return;
    }
    for (int i = 0; i < 4; ++i)
        q[i] /= len;
}

// ------------------------------------------------- importer and windows

FLAG WTm4_invert(const WTm4 m, WTm4 inverse) {
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    // Sets the matrix beside an identity; the row steps that turn the left half into the identity
    // turn the right half into the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? m[r][c] : (c - 4 == r ? 1.0 : 0.0);
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // The largest value left in the column is practically zero, so the matrix has no usable
        // inverse. The caller's output has not been written at this point.
        if (std::fabs(a[pivot][col]) < 1e-12)
            return FALSE;
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        const double scale = a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] /= scale;
        // Clears the column above the pivot as well as below it, so no back substitution is needed
        // afterwards.
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            const double factor = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= factor * a[col][c];
        }
    }
    // Output is written at the very end, so inverse may be the same matrix as m.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inverse[r][c] = static_cast<float>(a[r][c + 4]);
    return TRUE;
}

namespace {
std::string g_imageSearchPath;
} // namespace

void WTimage_setsearchpath(const char* path) {
    g_imageSearchPath = path ? path : "";
}

const char* WTimage_getsearchpath() {
    return g_imageSearchPath.c_str();
}

WTwindow* WTuniverse_getwindows() {
    if (!g_universe || g_universe->windows.empty())
        return nullptr;
    return g_universe->windows.front();
}

// Steps through the list the window belongs to: its parent's sub-windows or the top-level windows.
// A window not found there gives null.
WTwindow* WTwindow_next(WTwindow* w) {
    if (!g_universe || !w)
        return nullptr;
    auto& v = w->parent ? w->parent->subs : g_universe->windows;
    auto at = std::find(v.begin(), v.end(), w);
    if (at == v.end() || ++at == v.end())
        return nullptr;
    return *at;
}

void WTwindow_setbgrgb(WTwindow* w, unsigned char r, unsigned char g, unsigned char b) {
    if (!w)
        return;
    // Stored as the renderer's 0..1 colour.
    w->background[0] = r / 255.0f;
    w->background[1] = g / 255.0f;
    w->background[2] = b / 255.0f;
}

void WTwindow_getbgrgb(WTwindow* w, unsigned char* r, unsigned char* g, unsigned char* b) {
    if (!w)
        return;
    // Adding a half rounds to the nearest value, so a colour set with WTwindow_setbgrgb comes back
    // unchanged even if the division left it slightly low. Values below 0, and those that are not
    // numbers, give 0.
    auto byte = [](float c) -> unsigned char {
        if (!(c > 0))
            return 0;
        if (c >= 1)
            return 255;
        return static_cast<unsigned char>(c * 255.0f + 0.5f);
    };
    if (r)
        *r = byte(w->background[0]);
    if (g)
        *g = byte(w->background[1]);
    if (b)
        *b = byte(w->background[2]);
}

// ============================================ host windows and sub-windows
WTwindow* WTwindow_newuser(HWND hwnd) {
    // A size function must have been set with SetHostSizeFn and must know the window; otherwise no
    // kit window is made.
    int width = 0, height = 0;
    if (!hwnd || !g_hostSize || !g_hostSize(hwnd, &width, &height))
        return nullptr;
    WTwindow* w = WTwindow_new(0, 0, width, height);
    w->host = hwnd;
    return w;
}

HWND WTwindow_gethwnd(WTwindow* w) {
    return w ? w->host : nullptr;
}

// Sub-windows go one level deep only, and WTviewpoint_delete counts on that. They are listed with
// the parent and not with the universe, so the window loop in WTuniverse_go1 does not visit them
// itself.
WTwindow* WTsubwindow_new(WTwindow* parent, int x, int y, int width, int height) {
    if (!parent || parent->parent)
        return nullptr;
    auto* w = new WTwindow;
    w->parent = parent;
    w->x = x;
    w->y = y;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
    parent->subs.push_back(w);
    return w;
}

WTwindow* WTwindow_getparent(WTwindow* w) {
    return w ? w->parent : nullptr;
}

WTwindow* WTwindow_getsubwindows(WTwindow* w) {
    return w && !w->subs.empty() ? w->subs.front() : nullptr;
}

int WTwindow_numsubwindows(WTwindow* w) {
    return w ? static_cast<int>(w->subs.size()) : 0;
}

void WTwindow_setrect(WTwindow* w, int x, int y, int width, int height) {
    if (!w)
        return;
    w->x = x;
    w->y = y;
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
}

// Asks the host for its size first, so the answer is current even between frames. A null window
// gives zeros.
void WTwindow_getrect(WTwindow* w, int* x, int* y, int* width, int* height) {
    FollowHost(w);
    if (x)
        *x = w ? w->x : 0;
    if (y)
        *y = w ? w->y : 0;
    if (width)
        *width = w ? w->width : 0;
    if (height)
        *height = w ? w->height : 0;
}

void WTwindow_enable(WTwindow* w, FLAG on) {
    if (!w)
        return;
    // A disabled window is no longer rendered, so its polygon count is cleared; otherwise it would
    // go on showing the count of its last drawn frame.
    w->enabled = on != FALSE;
    if (!w->enabled)
        w->polygonsDrawn = 0;
}

FLAG WTwindow_isenabled(WTwindow* w) {
    return w && w->enabled ? TRUE : FALSE;
}

// The window does not own the root. Null selects the universe's root, and ForgetRoot returns the
// window to it when the node or one of its ancestors is deleted.
void WTwindow_setrootnode(WTwindow* w, WTnode* root) {
    if (w)
        w->root = root;
}

WTnode* WTwindow_getrootnode(WTwindow* w) {
    if (!w)
        return nullptr;
    return w->root ? w->root : WTuniverse_getrootnodes();
}

FLAG WTwindow_setprojection(WTwindow* w, int kind) {
    if (!w || kind < WTPROJECTION_SYMMETRIC || kind > WTPROJECTION_ORTHOGRAPHIC)
        return FALSE;
    w->projection = kind;
    return TRUE;
}

int WTwindow_getprojection(WTwindow* w) {
    return w ? w->projection : 0;
}

void WTwindow_setfocaldistance(WTwindow* w, float distance) {
    if (w && distance > 0 && std::isfinite(distance))
        w->focalDistance = distance;
}

float WTwindow_getfocaldistance(WTwindow* w) {
    return w ? w->focalDistance : 0.0f;
}

void WTwindow_setdata(WTwindow* w, void* data) {
    if (w)
        w->data = data;
}

void* WTwindow_getdata(WTwindow* w) {
    return w ? w->data : nullptr;
}

// Checks this plane alone and not against the far one, unlike WTwindow_setclipplanes; the caller
// must keep near below far.
void WTwindow_setnearclip(WTwindow* w, float nearclip) {
    if (w && nearclip > 0 && std::isfinite(nearclip))
        w->nearClip = nearclip;
}

void WTwindow_setfarclip(WTwindow* w, float farclip) {
    if (w && farclip > 0 && std::isfinite(farclip))
        w->farClip = farclip;
}

namespace {

// Widens the box by the subtree's vertices in world space. It reads the accumulated matrices, so
// they must be refreshed first. Until any is set, low and high hold no point yet and the first
// vertex replaces them.
void Bounds(WTnode* node, float low[3], float high[3], bool& any) {
    if (WTgeometry* g = node->geometry) {
        for (const auto& v : g->vertices) {
            WTp3 p;
            WTp3_mult(v.position, node->accumulated, p);
            for (int i = 0; i < 3; ++i) {
                low[i] = any ? std::min(low[i], p[i]) : p[i];
                high[i] = any ? std::max(high[i], p[i]) : p[i];
            }
            any = true;
        }
    }
    for (WTnode* child : node->children)
        Bounds(child, low, high, any);
}

long CountPolys(WTnode* node) {
    long n = node->geometry ? static_cast<long>(node->geometry->polys.size()) : 0;
    for (WTnode* child : node->children)
        n += CountPolys(child);
    return n;
}

} // namespace

// The sphere goes round the axis-aligned box, so it holds every vertex but need not be the
// smallest. For a box from (0, 0, 0) to (2, 4, 4) the centre is (1, 2, 2) and the radius sqrt(36)
// / 2 = 3. A subtree without vertices yields FALSE.
FLAG WTnode_getboundingsphere(WTnode* node, WTp3 centre, float* radius) {
    if (!node || !g_universe)
        return FALSE;
    UpdateTransforms();
    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    bool any = false;
    Bounds(node, low, high, any);
    if (!any)
        return FALSE;
    float r = 0;
    for (int i = 0; i < 3; ++i) {
        if (centre)
            centre[i] = (low[i] + high[i]) / 2;
        r += (high[i] - low[i]) * (high[i] - low[i]);
    }
    if (radius)
        *radius = std::sqrt(r) / 2;
    return TRUE;
}

// Moves the viewpoint straight back from the node's centre until its bounding sphere fits the
// view; the orientation and the clip planes stay as they are. A null node means the window's root.
FLAG WTwindow_zoomtonode(WTwindow* w, WTnode* node) {
    if (!w)
        return FALSE;
    // A sub-window without a viewpoint of its own uses its parent's, so zooming it moves the
    // parent's view too.
    WTviewpoint* vp = w->viewpoint ? w->viewpoint : w->parent ? w->parent->viewpoint : nullptr;
    if (!vp)
        return FALSE;
    WTp3 centre;
    float radius = 0;
    if (!WTnode_getboundingsphere(node ? node : WTwindow_getrootnode(w), centre, &radius))
        return FALSE;
    FollowHost(w);
    // An angle of 0 is allowed in a window but would put the viewpoint infinitely far away, so 45
    // degrees is used for the sum.
    const float angle = w->viewAngle > 0 ? w->viewAngle : 0.7853982f;
    const float tanX = std::tan(angle / 2);
    // The view angle spans the width, and the height follows from the window's proportions. The
    // narrower of the two decides, so the sphere fits both ways.
    const float tanY = w->width > 0 && w->height > 0 ? tanX * w->height / w->width : tanX;
    const float half = std::atan(std::min(tanX, tanY));
    // The sine is right here because the edge of the view touches the sphere's side, not its
    // middle. At 90 degrees in an 800 by 400 window, tanY is 0.5 and the sine about 0.447, so a
    // radius of 3 gives about 6.7. The lower limit keeps a single point from giving distance 0.
    const float distance = std::max(radius, 1e-3f) / std::sin(half);
    WTq q;
    WTviewpoint_getorientation(vp, q);
    const WTp3 ahead = {0, 0, 1};
    WTp3 forward;
    WTp3_rotate(ahead, q, forward);
    const WTp3 at = {centre[0] - forward[0] * distance, centre[1] - forward[1] * distance,
                     centre[2] - forward[2] * distance};
    WTviewpoint_setposition(vp, at);
    w->focalDistance = distance;
    return TRUE;
}

long WTnode_numpolys(WTnode* node) {
    return node ? CountPolys(node) : 0;
}

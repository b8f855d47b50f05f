// Headless stand-in for the 3D toolkit the animation component draws with.
//
// Offers the toolkit calls the scene model makes, under their own names: one
// universe with its root node, scene-graph nodes (group, separator,
// transform-separator, transform, geometry, light, fog), geometries with
// polygons, vertices, normals, bounds and shared material tables, viewpoints,
// windows with their view settings, the mouse sensor, row-vector matrices and
// quaternions, and model loading (VRML97 files through a small reader of the
// nodes scenes use: Transform, Group, Shape, Appearance, Material,
// ImageTexture, TextureTransform, IndexedFaceSet with its coordinates,
// colours and texture coordinates, and the primitives; see vrml.cpp).
//
// Rendering a frame walks the node tree from the root, applies the
// transforms to every node (WTnode_getaccumulated), calls the action
// function, draws every window off-screen (see the end of this header), calls
// the 2-D draw function and counts the frame.
//
// Conventions of the toolkit: matrices are float[4][4] in row order with the
// translation in row 3, points are row vectors (point x matrix); quaternions
// are (x, y, z, w); a pose rotates a point by its quaternion and adds its
// position. Left out: input devices other than the mouse, sound, networking. The toolkit's own
// model files (text and binary neutral files, material tables, light files) are read and written by
// the model-file library built into this one (animation/modelfiles, declared in modelfiles.h).
#pragma once

#include "win32/wintypes.h"

typedef float WTm4[4][4];
typedef float WTm3[3][3];
typedef float WTp3[3];
typedef float WTq[4];

struct WTpq {
    WTp3 p;
    WTq q;
};

struct WTnode;
struct WTgeometry;
struct WTpoly;
struct WTmtable;
struct WTviewpoint;
struct WTwindow;
struct WTsensor;
struct WTmotionlink;

typedef int FLAG;

// Node types (WTnode_gettype).
enum {
    WTNODE_ROOT = 0,
    WTNODE_GROUP = 1,
    WTNODE_SEP = 2,
    WTNODE_XFORMSEP = 3,
    WTNODE_XFORM = 4,
    WTNODE_LIGHT = 5,
    WTNODE_GEOMETRY = 6,
    WTNODE_FOG = 7,
};

// Rendering-style bits of a geometry (WTgeometry_setrenderingstyle).
enum {
    WTRENDER_TEXTURED = 1,
    WTRENDER_FLAT = 4,
    WTRENDER_GOURAUD = 8,
    WTRENDER_WIREFRAME = 128,
};

// Material-table properties (bit values; WTmtable_new takes a mask of them).
enum {
    WTMAT_AMBIENT = 1,
    WTMAT_DIFFUSE = 2,
    WTMAT_SPECULAR = 4,
    WTMAT_SHININESS = 8,
    WTMAT_EMISSION = 16,
    WTMAT_AMBIENTDIFFUSE = 32,
    WTMAT_OPACITY = 64,
};

// Axes and reference frames of rotations.
enum { X = 0, Y = 1, Z = 2 };
enum { WTFRAME_WORLD = 0, WTFRAME_PARENT = 1, WTFRAME_LOCAL = 2, WTFRAME_VPOINT = 3 };

// Light kinds.
enum { WTLIGHT_POINT = 1, WTLIGHT_DIRECTED = 2, WTLIGHT_SPOT = 3, WTLIGHT_AMBIENT = 4 };

// ---------------------------------------------------------------- universe
void WTuniverse_new();
// Deletes every node, viewpoint, window, sensor and table still alive.
void WTuniverse_delete();
FLAG WTuniverse_exists();
WTnode* WTuniverse_getrootnodes();
void WTuniverse_ready();
// Renders one frame in every window: applies the transforms, runs the action
// function and the 2-D draw function, counts the frame.
void WTuniverse_go1();
long WTuniverse_getframecount();
long WTuniverse_getreadycount();
void WTuniverse_setactions(void (*fn)());
void WTuniverse_setdrawfn(void (*fn)(WTwindow* window));
void (*WTuniverse_getdrawfn())(WTwindow*);
// The text of the last failure (model loading); empty when none.
const char* WTuniverse_getlasterror();

// ------------------------------------------------------------------- nodes
// Each constructor appends the new node as the last child of the parent (a
// null parent leaves it unattached).
WTnode* WTgroupnode_new(WTnode* parent);
WTnode* WTsepnode_new(WTnode* parent);
WTnode* WTxformsepnode_new(WTnode* parent);
WTnode* WTxformnode_new(WTnode* parent);
WTnode* WTgeometrynode_new(WTnode* parent, WTgeometry* geometry);
WTnode* WTlightnode_newdirected(WTnode* parent);
WTnode* WTlightnode_newpoint(WTnode* parent);
WTnode* WTfognode_new(WTnode* parent);

// Takes the node out of its parent and deletes it with its subtree.
void WTnode_delete(WTnode* node);
// Takes the node out of its parent; the universe keeps it until deleted.
FLAG WTnode_remove(WTnode* node);
FLAG WTnode_insertchild(WTnode* parent, WTnode* child, int position);
FLAG WTnode_addchild(WTnode* parent, WTnode* child);
int WTnode_numchildren(WTnode* node);
WTnode* WTnode_getchild(WTnode* node, int index);
WTnode* WTnode_getparent(WTnode* node);
int WTnode_gettype(WTnode* node);
void WTnode_setname(WTnode* node, const char* name);
const char* WTnode_getname(WTnode* node);
void WTnode_setdata(WTnode* node, void* data);
void* WTnode_getdata(WTnode* node);
void WTnode_enable(WTnode* node, FLAG on);
FLAG WTnode_isenabled(WTnode* node);
// Transform and transform-separator nodes only; FALSE for other nodes.
FLAG WTnode_settransform(WTnode* node, const WTm4 m);
FLAG WTnode_gettransform(WTnode* node, WTm4 m);
// Turns the node's transform about an axis (X, Y, Z) by an angle in radians,
// in the given frame (WTFRAME_LOCAL: before the current transform). A
// positive angle turns a point from the next axis away from the one after
// it: +90 degrees about X takes +Y to -Z, about Y takes +Z to -X, about Z
// takes +X to -Y.
FLAG WTnode_axisrotation(WTnode* node, int axis, float angle, int frame);
// Sets the rotation part from angles about X, Y and Z (radians, applied in
// that order), keeping the translation; frame as above.
FLAG WTnode_rotation(WTnode* node, float x, float y, float z, int frame);
// The transform of the node's space after the last rendered frame.
FLAG WTnode_getaccumulated(WTnode* node, WTm4 m);
// The geometry of a geometry node; null for other nodes.
WTgeometry* WTnode_getgeometry(WTnode* node);

// Finds a model file on the model search path, recognises its type by its
// first bytes and builds its nodes below the parent (see modelfiles.h). Null,
// with the reason in WTuniverse_getlasterror and the message output, when the
// file cannot be found, read or is of a type this toolkit does not read.
WTnode* WTnode_load(WTnode* parent, const char* filename, float scale);

// ---------------------------------------------------------------- geometry
WTgeometry* WTgeometry_new();
int WTgeometry_addvertex(WTgeometry* g, const WTp3 position);
int WTgeometry_numvertices(WTgeometry* g);
FLAG WTgeometry_getvertex(WTgeometry* g, int index, WTp3 position);
FLAG WTgeometry_getvertexnormal(WTgeometry* g, int index, WTp3 normal);
// A polygon over vertex indices; null when an index is out of range.
WTpoly* WTgeometry_addpoly(WTgeometry* g, const int* vertices, int count, int matid);
int WTgeometry_numpolys(WTgeometry* g);
WTpoly* WTgeometry_getpolys(WTgeometry* g);
void WTgeometry_getextents(WTgeometry* g, WTp3 low, WTp3 high);
FLAG WTgeometry_beginedit(WTgeometry* g);
FLAG WTgeometry_endedit(WTgeometry* g);
// The normal of a vertex from the polygons that use it (between begin and
// end edit only).
FLAG WTgeometry_computevertexnormal(WTgeometry* g, int index);
void WTgeometry_setrenderingstyle(WTgeometry* g, int style, FLAG set);
int WTgeometry_getrenderingstyle(WTgeometry* g);
WTmtable* WTgeometry_getmtable(WTgeometry* g);
// The geometry shares the table (one reference) and lets go of its old one.
void WTgeometry_setmtable(WTgeometry* g, WTmtable* table);

WTpoly* WTpoly_next(WTpoly* poly);
int WTpoly_getmatid(WTpoly* poly);
void WTpoly_setmatid(WTpoly* poly, int id);
// The texture name of the polygon; null when it has none.
const char* WTpoly_gettextureinfo(WTpoly* poly);
void WTpoly_settextureinfo(WTpoly* poly, const char* texture);
void WTpoly_settexturestyle(WTpoly* poly, FLAG shaded, FLAG transparent, FLAG vflip);
int WTpoly_gettexturestyle(WTpoly* poly);
int WTpoly_numvertices(WTpoly* poly);

// ---------------------------------------------------------- material tables
// A table with the given property mask and n entries (values may be null:
// entries then start white and opaque). Reference counted: the creator holds
// one reference, every geometry using it another.
WTmtable* WTmtable_new(int properties, int n, const float* values);
void WTmtable_delete(WTmtable* table);
int WTmtable_numentries(WTmtable* table);
// Appends a white, opaque entry; returns its id.
int WTmtable_newentry(WTmtable* table);
// Appends a copy of entry id of the source; returns the new id or -1.
int WTmtable_copyentry(WTmtable* target, WTmtable* source, int id);
// Reads or writes one property of an entry (3 floats for colours, 1 for
// shininess and opacity); FALSE for a bad id or property.
FLAG WTmtable_getvalue(WTmtable* table, int id, float* value, int property);
FLAG WTmtable_setvalue(WTmtable* table, int id, const float* value, int property);

// ------------------------------------------------------------------ lights
FLAG WTlightnode_setintensity(WTnode* light, float intensity);
float WTlightnode_getintensity(WTnode* light);
FLAG WTlightnode_setdirection(WTnode* light, const WTp3 direction);
FLAG WTlightnode_getdirection(WTnode* light, WTp3 direction);
FLAG WTlightnode_setposition(WTnode* light, const WTp3 position);
FLAG WTlightnode_getposition(WTnode* light, WTp3 position);
FLAG WTlightnode_setdiffuse(WTnode* light, float r, float g, float b);
FLAG WTlightnode_getdiffuse(WTnode* light, float* r, float* g, float* b);
int WTlightnode_gettype(WTnode* light);

// --------------------------------------------------------------------- fog
// A new fog node: mode 1, range 100, linear start 0, colour (0.9 0.9 0.9 0.5).
FLAG WTfognode_setrange(WTnode* fog, float range);
float WTfognode_getrange(WTnode* fog);
FLAG WTfognode_setlinearstart(WTnode* fog, float start);
float WTfognode_getlinearstart(WTnode* fog);
FLAG WTfognode_setmode(WTnode* fog, int mode);
int WTfognode_getmode(WTnode* fog);
FLAG WTfognode_setcolor(WTnode* fog, float r, float g, float b, float a);
FLAG WTfognode_getcolor(WTnode* fog, float* r, float* g, float* b, float* a);

// -------------------------------------------------------------- viewpoints
WTviewpoint* WTviewpoint_new();
void WTviewpoint_delete(WTviewpoint* vp);
void WTviewpoint_setname(WTviewpoint* vp, const char* name);
const char* WTviewpoint_getname(WTviewpoint* vp);
void WTviewpoint_setdata(WTviewpoint* vp, void* data);
void* WTviewpoint_getdata(WTviewpoint* vp);
void WTviewpoint_setposition(WTviewpoint* vp, const WTp3 p);
void WTviewpoint_getposition(WTviewpoint* vp, WTp3 p);
void WTviewpoint_setorientation(WTviewpoint* vp, const WTq q);
void WTviewpoint_getorientation(WTviewpoint* vp, WTq q);
// Turns the viewpoint about an axis (X, Y, Z) of the world (WTFRAME_WORLD) or
// of its own frame (WTFRAME_VPOINT) by an angle in radians.
void WTviewpoint_rotate(WTviewpoint* vp, int axis, float angle, int frame);
// Turns the viewpoint about a direction given in world coordinates.
void WTviewpoint_rotateabout(WTviewpoint* vp, const WTp3 axis, float angle);
// Counts the changes of position and orientation (tests watch it).
long WTviewpoint_getchangecount(WTviewpoint* vp);

// ----------------------------------------------------------------- windows
WTwindow* WTwindow_new(int x, int y, int width, int height);
void WTwindow_delete(WTwindow* w);
void WTwindow_setviewpoint(WTwindow* w, WTviewpoint* vp);
WTviewpoint* WTwindow_getviewpoint(WTwindow* w);
void WTwindow_setviewangle(WTwindow* w, float angle);
float WTwindow_getviewangle(WTwindow* w);
void WTwindow_setclipplanes(WTwindow* w, float nearclip, float farclip);
void WTwindow_getclipplanes(WTwindow* w, float* nearclip, float* farclip);
long WTwindow_getframecount(WTwindow* w);

// ------------------------------------------------------------------ sensor
typedef void (*WTsensor_updatefn)(WTsensor* sensor);
typedef FLAG (*WTsensor_openfn)(WTsensor* sensor);
typedef void (*WTsensor_closefn)(WTsensor* sensor);
// The mouse: the universe's first mouse sensor, created (from the mouse
// driver's functions, unit 1) on first use.
WTsensor* WTmouse_new();
void WTsensor_setupdatefn(WTsensor* sensor, WTsensor_updatefn fn);
WTsensor_updatefn WTsensor_getupdatefn(WTsensor* sensor);
void WTsensor_setdata(WTsensor* sensor, void* data);
void* WTsensor_getdata(WTsensor* sensor);

// =========================================== mouse driver and motion links
// Every frame (WTuniverse_go1) each sensor's update function runs, then every
// motion link moves its viewpoint by its sensor's record: the translation
// along the viewpoint's own axes, then the rotation about them (a relative
// motion of this frame). Updates and links run before the action function.

// Raw data of the mouse driver: the position in pixels of the window under
// the mouse (y down) and the button flags.
enum {
    WTMOUSE_LEFTDOWN = 0x01,    // left button pressed since the last update
    WTMOUSE_LEFTBUTTON = 0x08,  // left button held
    WTMOUSE_RIGHTBUTTON = 0x20, // right button held
};
struct WTmouse_rawdata {
    float pos[2] = {0, 0};
    int buttons = 0;
};
// The mouse driver: open (TRUE), close, and the update that refreshes the
// raw data and leaves the record at rest (no motion).
FLAG WTmouse_open(WTsensor* sensor);
void WTmouse_close(WTsensor* sensor);
void WTmouse_update(WTsensor* sensor);
// Refreshes the sensor's raw data from the pointing device.
void WTmouse_rawupdate(WTsensor* sensor);
// The headless pointing device: where it is and which buttons it holds
// (WTMOUSE_LEFTBUTTON, WTMOUSE_RIGHTBUTTON); a left button going down is
// reported once as WTMOUSE_LEFTDOWN by the next raw update. Tests and the
// desk feed it.
void WTmouse_feed(float x, float y, int buttons);
// A sensor from its driver's functions (open is called and a FALSE result
// gives null); the update function starts as the driver's.
WTsensor* WTsensor_new(WTsensor_openfn open, WTsensor_closefn close, WTsensor_updatefn update,
                       int serialport, int unit);
// Closes the sensor, deletes its links and the sensor.
void WTsensor_delete(WTsensor* sensor);
WTmouse_rawdata* WTsensor_getrawdata(WTsensor* sensor); // null for a null sensor
// Sensitivity (1 for a new sensor) and angular rate (radians, 5 degrees for a
// new sensor); the update function reads them.
void WTsensor_setsensitivity(WTsensor* sensor, float sensitivity);
float WTsensor_getsensitivity(WTsensor* sensor);
void WTsensor_setangularrate(WTsensor* sensor, float rate);
float WTsensor_getangularrate(WTsensor* sensor);
// The record of this frame: relative translation and rotation.
void WTsensor_setrecord(WTsensor* sensor, const WTp3 translation, const WTq rotation);
void WTsensor_getrecord(WTsensor* sensor, WTp3 translation, WTq rotation);
// A link from a sensor to a viewpoint; null for a null sensor or viewpoint.
// Deleting the sensor or the viewpoint deletes its links.
WTmotionlink* WTmotionlink_new(WTsensor* sensor, WTviewpoint* vp);
void WTmotionlink_delete(WTmotionlink* link);
// The first link from the sensor to the viewpoint; null when none.
WTmotionlink* WTmotionlink_find(WTsensor* sensor, WTviewpoint* vp);
int WTsensor_numlinks(WTsensor* sensor);
// q := the rotation by angles about x, then y, then z (radians, fixed axes).
void WTeuler_2q(const WTp3 euler, WTq q);

// Viewpoints of the universe in creation order, and by name (the first with
// the name; null when none).
WTviewpoint* WTuniverse_getviewpoints();
WTviewpoint* WTviewpoint_next(WTviewpoint* vp);
WTviewpoint* WTviewpoint_getbyname(const char* name);
// Turns the viewpoint the shortest way so that its axis (X, Y, Z) points
// along the direction (world coordinates; need not be unit length).
void WTviewpoint_alignaxis(WTviewpoint* vp, int axis, const WTp3 direction);

// A universe with its display and window configuration (kept; the headless
// toolkit draws every window off-screen alike).
void WTuniverse_new(int displayconfig, int windowconfig);
int WTuniverse_getdisplayconfig(); // 0 when none was given
// The instance handle of the module that drives the toolkit.
void WTinit_sethinstance(HINSTANCE instance);
HINSTANCE WTinit_gethinstance();

// ---------------------------------------------------------------- matrices
void WTm4_init(WTm4 m);
void WTm4_copy(const WTm4 from, WTm4 to);
// result := a x b (row-order product); result may be a or b.
void WTm4_mult(const WTm4 a, const WTm4 b, WTm4 result);
// Splits a pose matrix into position (row 3) and orientation quaternion.
void WTm4_2pq(const WTm4 m, WTpq* pq);
void WTpq_2m4(const WTpq* pq, WTm4 m);
// point x matrix (row vector, with the translation).
void WTp3_mult(const WTp3 p, const WTm4 m, WTp3 result);
void WTp3_rotate(const WTp3 p, const WTq q, WTp3 result);
// The pose's transformation of a point: rotate by q, then add p.
void WTpq_transform(const WTpq* pq, const WTp3 point, WTp3 result);
void WTq_init(WTq q);
// q := rotation by angle (radians) about the unit axis.
void WTq_fromaxis(WTq q, const WTp3 axis, float angle);
// result := a then b (rotating by the result rotates by a first, then b).
void WTq_mult(const WTq a, const WTq b, WTq result);
void WTq_normalize(WTq q);

// ------------------------------------------------- importer and windows
// inverse := m^-1; FALSE (inverse untouched) when m cannot be inverted.
FLAG WTm4_invert(const WTm4 m, WTm4 inverse);
// The folder textures of loaded models are looked for in.
void WTimage_setsearchpath(const char* path);
const char* WTimage_getsearchpath();
// The first window of the universe (the oldest still alive); null when none.
WTwindow* WTuniverse_getwindows();
// The next window after w, in creation order; null after the last.
WTwindow* WTwindow_next(WTwindow* w);
// Background colour of a window (0..255 each); a new window's is black.
void WTwindow_setbgrgb(WTwindow* w, unsigned char r, unsigned char g, unsigned char b);
void WTwindow_getbgrgb(WTwindow* w, unsigned char* r, unsigned char* g, unsigned char* b);

// =================================================== model-file support
// What the readers and writers of the toolkit's own files need of geometries,
// polygons, tables, lights and the universe's options.

// Universe options (WTuniverse_setoption).
enum {
    WTOPTION_SAVING = 1,        // writers may write files (on by default)
    WTOPTION_SAVETEXTUREUV = 2, // writers save texture coordinates
    WTOPTION_FILE210 = 3,       // writers write the 2.10 file versions
    WTOPTION_COLOR24 = 4,       // 2.10 polygon colours with 24 bits
    WTOPTION_PORTALS = 5,       // the universe uses portals
    // Other option numbers are kept and read back; the headless toolkit acts
    // on none of them.
};
void WTuniverse_setoption(int option, FLAG on);
FLAG WTuniverse_getoption(int option);
void WTuniverse_setname(const char* name);
const char* WTuniverse_getname(); // null when it has none
// Folders searched for models instead of "WTMODELS" (null: the variable).
void WTuniverse_setmodelpath(const char* folders);
const char* WTuniverse_getmodelpath();
// Folder searched for images (textures) before the folders of "WTIMAGES"
// (null: none); see the texture section at the end.
void WTuniverse_setimagepath(const char* folder);
const char* WTuniverse_getimagepath();
// Portal polygons the universe knows, by name.
void WTuniverse_addportal(const char* name);
int WTuniverse_numportals();
const char* WTuniverse_getportal(int index);

// Message output: warnings carry the prefix "WTK Warning: ". The sink gets
// each finished text; null restores standard error.
typedef void (*WTmessage_sinkfn)(const char* text);
void WTmessage_setsink(WTmessage_sinkfn fn);
WTmessage_sinkfn WTmessage_getsink();
void WTwarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WTmessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Geometries.
void WTgeometry_delete(WTgeometry* g); // an unattached geometry
void WTgeometry_setname(WTgeometry* g, const char* name);
const char* WTgeometry_getname(WTgeometry* g);
FLAG WTgeometry_setvertexnormal(WTgeometry* g, int index, const WTp3 normal);
FLAG WTgeometry_hasvertexnormal(WTgeometry* g, int index);
FLAG WTgeometry_setvertexuv(WTgeometry* g, int index, float u, float v);
FLAG WTgeometry_getvertexuv(WTgeometry* g, int index, float* u, float* v); // FALSE when none
FLAG WTgeometry_setvertexmatid(WTgeometry* g, int index, int matid);
int WTgeometry_getvertexmatid(WTgeometry* g, int index); // -1 when none
enum { WTVERTEX_NORMALISED = 0x80 };
FLAG WTgeometry_setvertexflags(WTgeometry* g, int index, int flags);
int WTgeometry_getvertexflags(WTgeometry* g, int index);
// Closes a polygon over vertex indices: checks the indices, computes its
// normal; null when it cannot be closed (fewer than 3 vertices, an index
// outside the vertices, no area).
WTpoly* WTgeometry_closepoly(WTgeometry* g, const int* vertices, int count, int matid);
// Closes a geometry built from a file: checks what the kit derives from it.
// FALSE when it has no polygon or a vertex position or normal is not a
// finite number (a scale too large for the model, for one).
FLAG WTgeometry_close(WTgeometry* g);
int WTpoly_getvertex(WTpoly* poly, int corner);
void WTpoly_getnormal(WTpoly* poly, WTp3 normal);
// Appends the vertices and polygons of the others to the first geometry and
// deletes them; every geometry then uses the first one's table.
WTgeometry* WTgeometry_merge(WTgeometry** list, int count);

// Polygon attributes.
void WTpoly_setid(WTpoly* poly, int id);
int WTpoly_getid(WTpoly* poly);
void WTpoly_setbothsides(WTpoly* poly, FLAG on);
FLAG WTpoly_getbothsides(WTpoly* poly);
// Texture mode flags of a polygon.
enum { WTTEXTURE_FIRST = 1, WTTEXTURE_SECOND = 2 };
// The texture by name with its mode flags, mapped by default.
FLAG WTpoly_settexture(WTpoly* poly, const char* name, int flags);
// The texture with the texture coordinates of the polygon's vertices.
FLAG WTpoly_settextureuv(WTpoly* poly, WTgeometry* g, const char* name, int flags);
int WTpoly_gettextureflags(WTpoly* poly);
// The texture coordinates of one corner; FALSE when the polygon has none.
FLAG WTpoly_gettextureuv(WTpoly* poly, int corner, float* u, float* v);
void WTpoly_rotatetexture(WTpoly* poly, float angle);
float WTpoly_gettexturerotation(WTpoly* poly);
void WTpoly_scaletexture(WTpoly* poly, float scale);
float WTpoly_gettexturescale(WTpoly* poly);
void WTpoly_translatetexture(WTpoly* poly, float u, float v);
void WTpoly_gettexturetranslation(WTpoly* poly, float* u, float* v);
void WTpoly_mirrortexture(WTpoly* poly);
FLAG WTpoly_gettexturemirror(WTpoly* poly);
void WTpoly_settint(WTpoly* poly, FLAG on);
FLAG WTpoly_gettint(WTpoly* poly);
void WTpoly_setportal(WTpoly* poly, const char* name);
const char* WTpoly_getportal(WTpoly* poly); // null when none

// Material tables.
int WTmtable_getproperties(WTmtable* table);
// The entry whose colour (ambientdiffuse when the table has it, else
// diffuse) is the 24-bit colour 0xRRGGBB; a new entry when none is.
int WTmtable_colorindex(WTmtable* table, unsigned rgb);
// The 24-bit colour of an entry (0 for a bad id).
unsigned WTmtable_getcolor(WTmtable* table, int id);
// Appends the entries of the source; returns the id the first one got.
int WTmtable_merge(WTmtable* target, WTmtable* source);
const char* WTmtable_getname(WTmtable* table);

// Lights.
WTnode* WTlightnode_newspot(WTnode* parent);
WTnode* WTlightnode_newambient(WTnode* parent);
FLAG WTlightnode_setambient(WTnode* light, float r, float g, float b);
FLAG WTlightnode_getambient(WTnode* light, float* r, float* g, float* b);
FLAG WTlightnode_setspecular(WTnode* light, float r, float g, float b);
FLAG WTlightnode_getspecular(WTnode* light, float* r, float* g, float* b);
FLAG WTlightnode_setattenuation(WTnode* light, float c0, float c1, float c2);
FLAG WTlightnode_getattenuation(WTnode* light, float* c0, float* c1, float* c2);
FLAG WTlightnode_setangle(WTnode* light, float radians);
float WTlightnode_getangle(WTnode* light);
FLAG WTlightnode_setexponent(WTnode* light, float exponent);
float WTlightnode_getexponent(WTnode* light);

// ================================================================ rendering
// Every window renders with OpenGL on Mesa's software renderer (EGL without
// a display) into an off-screen buffer of its size; the viewpoint looks
// along its own +z with +y down the picture and +x right, the view angle is
// the horizontal field of view.
void WTwindow_setbgcolor(WTwindow* w, float r, float g, float b);
void WTwindow_getbgcolor(WTwindow* w, float* r, float* g, float* b);
void WTwindow_setsize(WTwindow* w, int width, int height);
void WTwindow_getsize(WTwindow* w, int* width, int* height);
// Polygons drawn in the window's last frame (a window's count leaves out its
// sub-windows', which count their own).
long WTwindow_numpolys(WTwindow* w);
// Copies the window's last frame, rows top down, 3 bytes a pixel, into rgb
// (width x height x 3 bytes); FALSE when there is none or size is short. A
// sub-window's frame is its rectangle of its window's picture (black where
// the rectangle reaches outside it).
FLAG WTwindow_readpixels(WTwindow* w, unsigned char* rgb, long size);
// Writes the window's last frame as an RGB PNG (through a temporary file);
// FALSE when the window has no frame or the file cannot be written.
FLAG WTwindow_savepng(WTwindow* w, const char* path);
// FALSE when no OpenGL renderer could be started (windows then count
// frames without pictures).
FLAG WTrender_available();

// ============================================ host windows and sub-windows
// What a scene view does with its window: draw into a host window, place
// sub-windows (second cameras) inside it, choose the projection, hang its own
// data on it and zoom onto a node.

// Projection kinds of a window. Symmetric and orthographic are drawn as
// such; asymmetric and general are kept (read back) and drawn symmetric.
enum {
    WTPROJECTION_SYMMETRIC = 1,
    WTPROJECTION_ASYMMETRIC = 2,
    WTPROJECTION_GENERAL = 3,
    WTPROJECTION_ORTHOGRAPHIC = 4,
};

// A window drawing into a host window (the handle of a view): its size
// follows the host window's client area at every frame and whenever it is
// asked for. Null for a null handle or a handle that is no window. Joins the
// universe's windows like WTwindow_new.
WTwindow* WTwindow_newuser(HWND hwnd);
// The host window; null for other windows.
HWND WTwindow_gethwnd(WTwindow* w);

// A sub-window: a rectangle in pixels (x, y from the parent's top left
// corner, y down) inside a window, drawn into the parent's picture after the
// parent with its own background (black at first), viewpoint (null: the
// parent's), view angle, clip planes, projection, root node and enable flag;
// it counts its own polygons and frames. The parts outside the parent are cut
// off. A sub-window is not among the universe's windows (WTuniverse_getwindows);
// WTwindow_getsubwindows / WTwindow_next walk a window's sub-windows in creation
// order. Null for a null parent or a parent that is itself a sub-window.
// WTwindow_delete deletes a sub-window; deleting a window deletes its
// sub-windows.
WTwindow* WTsubwindow_new(WTwindow* parent, int x, int y, int width, int height);
// The window of a sub-window; null for a top-level window.
WTwindow* WTwindow_getparent(WTwindow* w);
// The first sub-window of a window (creation order); null when none.
WTwindow* WTwindow_getsubwindows(WTwindow* w);
int WTwindow_numsubwindows(WTwindow* w);
// A sub-window's rectangle in its parent (pixels; negative sizes become 0).
// For a top-level window: its place (x, y) and size.
void WTwindow_setrect(WTwindow* w, int x, int y, int width, int height);
void WTwindow_getrect(WTwindow* w, int* x, int* y, int* width, int* height);

// A disabled window is not drawn (nor are its sub-windows) and keeps its last
// picture; its polygon count drops to 0. New windows are enabled.
void WTwindow_enable(WTwindow* w, FLAG on);
FLAG WTwindow_isenabled(WTwindow* w);

// The node tree a window draws; null (the default) draws the universe's root
// node. A window whose root node is deleted draws the universe's root again.
void WTwindow_setrootnode(WTwindow* w, WTnode* root);
WTnode* WTwindow_getrootnode(WTwindow* w);

// One of the WTPROJECTION_ kinds; FALSE (kind unchanged) for any other.
FLAG WTwindow_setprojection(WTwindow* w, int kind);
int WTwindow_getprojection(WTwindow* w); // 0 for a null window
// Orthographic pictures are as wide as the symmetric picture at this
// distance in front of the viewpoint (2 x tan(view angle / 2) x distance);
// 10 at first, set by WTwindow_zoomtonode to the node's distance.
void WTwindow_setfocaldistance(WTwindow* w, float distance);
float WTwindow_getfocaldistance(WTwindow* w);

// One pointer of the caller's, kept with the window.
void WTwindow_setdata(WTwindow* w, void* data);
void* WTwindow_getdata(WTwindow* w);

// Near and far clip plane one at a time. Any positive value is kept, also
// one that puts the near plane behind the far one (a window so set draws its
// background only until the planes are in order again); others are refused.
void WTwindow_setnearclip(WTwindow* w, float nearclip);
void WTwindow_setfarclip(WTwindow* w, float farclip);

// The bounding sphere of a node and everything below it, in world
// coordinates (transforms brought up to date first); FALSE when it holds no
// geometry with vertices.
FLAG WTnode_getboundingsphere(WTnode* node, WTp3 centre, float* radius);
// Moves the window's viewpoint along its view direction, orientation kept,
// so that the node's bounding sphere just fills the window (the narrower of
// the horizontal and vertical view angle); null node: the window's root
// node. FALSE (nothing moved) without viewpoint or geometry.
FLAG WTwindow_zoomtonode(WTwindow* w, WTnode* node);

// Polygons of every geometry below the node (enabled or not).
long WTnode_numpolys(WTnode* node);

// Frames per second of the universe over its last frames (up to 16), timed
// on the process's replaceable clock (win32/clock.h); 0 before two frames or
// when no time passed.
float WTuniverse_framerate();

// ================================================================ textures
// A polygon with a texture name (WTpoly_settexture...) in a geometry whose
// rendering style has WTRENDER_TEXTURED is drawn with that image: JPEG
// (libjpeg) or PNG (libpng), found as the name when it is a path that exists,
// else in the universe's image folder (WTuniverse_setimagepath), then the
// folder of WTimage_setsearchpath (the last model's folder), then each folder
// of the environment variable "WTIMAGES" (";" or ":" separated). Texture
// coordinates come from the polygon (WTpoly_settextureuv), else from the
// vertices (WTgeometry_setvertexuv), else VRML97's default mapping over the
// geometry's bounding box (s along its longest side, t along the second); the
// polygon's texture placement (WTpoly_mirrortexture, _scaletexture,
// _rotatetexture, _translatetexture) mirrors, scales, turns and moves the
// image on the polygon in that order. A vertex with a material of its own
// (WTgeometry_setvertexmatid) gives its colour to the untextured polygons
// around it, shaded across them. An
// image that cannot be found or read is reported once (message output) and
// its polygons are drawn untextured, as are all polygons of a geometry without
// WTRENDER_TEXTURED.

// Bytes the loaded textures take (4 a pixel).
long WTuniverse_gettexturememory();
// Decodes a JPEG or PNG image (recognised by its first bytes) into rows of
// RGBA pixels, top row first. FALSE with the reason in error (error_size
// bytes, may be null) for anything else, a broken image or one larger than
// 4096 x 4096 pixels. The caller frees *rgba with WTimage_free.
FLAG WTimage_decode(const unsigned char* data, long size, unsigned char** rgba, int* width,
                    int* height, char* error, int error_size);
void WTimage_free(unsigned char* rgba);

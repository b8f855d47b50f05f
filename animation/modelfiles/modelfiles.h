// The 3D toolkit's own model files, built into the toolkit stand-in
// (KorvantWtk): the statement tokenizer of the text formats, text and binary
// neutral files (".nff", ".bnff"), material tables (".mat"), light files,
// and the lookup and type detection behind WTnode_load.
//
// Messages go to the toolkit's message output (WTmessage_setsink in wt.h);
// warnings carry the prefix "WTK Warning: ". Every reader checks what it
// reads: a broken file gives its messages and a failure, never a crash.
#pragma once

#include "wt.h"

#include <cstdio>
#include <string>
#include <vector>

// ------------------------------------------------------------- tokenizer
// One open text file cut into blank-separated tokens, line by line, with
// comments dropped and backslash-continued lines joined into statements.
struct TokenStream {
    std::string path; // the file name used in messages
    FILE* file = nullptr;
    bool borrowed = false; // the caller opened the file
    std::string comment;   // comment marker ("//")
    int lineNumber = 0;
    char line[1024] = {};
    char buffer[1024] = {};
    int count = 0;
    // A 1023-character line splits into at most 512 tokens, so no line
    // overruns the list.
    char* tokens[512] = {};
    bool continued = false;
    int next = 0;
    bool exhausted = false; // the last get found the statement's end
    bool atEnd = false;
};

TokenStream* tokstream_open(const char* path, FILE* file, const char* comment);
void tokstream_close(TokenStream* ts);
int tokstream_readline(TokenStream* ts);
int tokstream_nextline(TokenStream* ts);
char* tokstream_get(TokenStream* ts);
char* tokstream_getany(TokenStream* ts);
int tokstream_unget(TokenStream* ts);
int tokstream_index(TokenStream* ts);
int tokstream_error(TokenStream* ts, int offset, const char* message);
bool tokstream_float(TokenStream* ts, float* value, const char* what);
bool tokstream_float2(TokenStream* ts, float* values, const char* what);
bool tokstream_float3(TokenStream* ts, float* values, const char* what);
bool tokstream_color(TokenStream* ts, unsigned char* red, unsigned char* green, unsigned char* blue,
                     const char* what);

// ------------------------------------------------------------ view record
// The view a neutral file carries: position and the orientation turned from
// its direction (a viewpoint looks along its own +z).
struct WTviewrecord {
    WTp3 position = {0, 0, 0};
    WTq orientation = {0, 0, 0, 1};
    bool hasPosition = false;
    bool hasOrientation = false;
};

using WTgeometrylist = std::vector<WTgeometry*>;
using WTnodelist = std::vector<WTnode*>;
using WTportallist = std::vector<std::string>;

// ---------------------------------------------------- text neutral files
WTgeometrylist nff_read(FILE* file, const char* path, WTviewrecord* view, float scale, FLAG merge,
                        WTportallist* portals);
WTnodelist nff_read_nodes(FILE* file, const char* path, WTviewrecord* view, float scale, FLAG merge,
                          FLAG nodes);
bool nff_write_geometry(FILE* file, WTgeometry* g, const WTviewrecord* view);
bool nff_write_nodes(FILE* file, const WTnodelist& nodes);
bool nff_write_geometries(FILE* file, const WTgeometrylist& geometries);
bool nff_write_universe(FILE* file);

// -------------------------------------------------- binary neutral files
WTgeometrylist bff_read(FILE* file, const char* path, WTviewrecord* view, float scale, FLAG merge,
                        WTportallist* portals);
WTnodelist bff_read_nodes(FILE* file, const char* path, WTviewrecord* view, float scale, FLAG merge,
                          FLAG nodes);
bool bff_write_geometry(FILE* file, WTgeometry* g);
bool bff_write_nodes(FILE* file, const WTnodelist& nodes);
bool bff_write_universe(FILE* file);

// -------------------------------------------------------- material tables
WTmtable* mat_load(const char* name);
bool mat_write(WTmtable* table);
bool mat_setentryname(WTmtable* table, int index, const char* name);
const char* mat_getentryname(WTmtable* table, int index);
// Creates the table's empty list of entry names; FALSE when memory runs out.
FLAG WTmtable_allocnames(WTmtable* table);

// ------------------------------------------------------------ light files
FLAG WTlightnode_load(WTnode* parent, const char* path);
FLAG WTlightnode_save(WTnode* light, const char* path);

// ------------------------------------------------- lookup and detection
// File types by first bytes.
enum {
    WTFILE_DXF = 1,
    WTFILE_NFF = 2,
    WTFILE_OTHER = 4,
    WTFILE_3DG1 = 5,
    WTFILE_OLD2424 = 6,
    WTFILE_OLD2323 = 7,
    WTFILE_BINARY8 = 8,
    WTFILE_MM = 9,
    WTFILE_BNFF = 11,
    WTFILE_STL = 12,
    WTFILE_MAT = 13,
    WTFILE_VRML1 = 14,
    WTFILE_LIGHTS = 15,
    WTFILE_WBDF = 16,
    WTFILE_VRML2 = 17,
    WTFILE_VERSION = 18,
};
// The type of a file by its first 8 bytes, carriage returns removed.
int WTfile_type(const unsigned char* head, size_t length);
// The type of the file at the path; -1 when it cannot be opened.
int WTfile_typeofpath(const char* path);

// The path of a file by name: the name itself, then the folders of the
// search variable ("WTMODELS" or "WTIMAGES", ";"-separated), then with
// ".nff" appended when the name has no extension. Empty when not found.
std::string _WTfile_findpath(const char* name, const char* variable);
WTgeometrylist _WTgeometry_load(FILE* file, const char* path, int type, WTviewrecord* view,
                                float scale, FLAG merge);
bool WTgeometry_save(WTgeometry* g, const char* path, const WTviewrecord* view, int type);
// Writes the geometries of the nodes into one file of the type (material
// tables beside it), through a temporary file; false when nothing could be
// written.
bool WTnodelist_save(const WTnodelist& nodes, const char* path, int type);

// Loads a model below the parent as the scene's bodies carry it: a new
// transform-separator holding a transform node with the scale first, then
// what WTnode_load builds. Null when the load fails; nothing stays attached.
WTnode* WTnode_loadattach(WTnode* parent, const char* path, float scale);

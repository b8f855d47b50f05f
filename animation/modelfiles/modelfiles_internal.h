// Helpers the model-file readers and writers share.
#pragma once

#include "modelfiles.h"

#include <string>
#include <vector>

namespace korvant::modelfiles {

// A colour token of the statement; the short form is any length other than 8
// (vertex colours) or exactly 5 characters (everything else).
bool ReadColor(TokenStream* ts, unsigned& rgb, const char* what, bool shortUnlessEight);

// Texture mode letters: "s" first flag, "t" second, "u" both, any other none.
int TextureFlagsOfLetter(char letter);
char LetterOfTextureFlags(int flags);

// Applies a polygon's texture as read: its vertices' coordinates when all
// have them, else the texture with mirror, rotation, scale and translation.
void ApplyTexture(WTpoly* poly, WTgeometry* g, const std::string& name, int flags, float rotation,
                  float scale, const float translation[2], bool mirror, bool tint);

// A viewpoint looks along its own +z: the orientation that turns +z into the
// direction, and back.
void OrientationOfDirection(const float direction[3], WTq orientation);
void DirectionOfOrientation(const WTq orientation, float direction[3]);
// The current viewpoint of the universe (first window's, else the first).
void UniverseView(WTviewrecord& view);

// Folder of the model file being read (material tables are also looked for
// beside it) and folder the writers put material-table files in.
void SetModelFolder(const std::string& folder);
const std::string& ModelFolder();
void SetOutputFolder(const std::string& folder);
const std::string& OutputFolder();
std::string FolderOf(const std::string& path);

// The loaded table of that name, else the table loaded from its file (then
// loaded is set); null when neither.
WTmtable* FindOrLoadTable(const std::string& name, bool& loaded);
// Writes the table to "<folder>/<name>.mat"; names an unnamed table first.
bool WriteTableBeside(WTmtable* table);
bool WriteTable(WTmtable* table, const std::string& path);
// A generated table name "mt<n>", n above every loaded one.
std::string GeneratedTableName();

// A geometry read with its own table that differs from the caller's: the
// entries join the caller's table and the indices move with them.
void MergeIntoCallerTable(WTgeometry* g, WTmtable* caller);

// The vertices a writer writes: with texture coordinates saved, a vertex
// that textured polygons use with different coordinates is written once per
// coordinate pair, and the polygons refer to the copies.
struct OutVertex {
    int source = 0;
    bool hasUv = false;
    float uv[2] = {0, 0};
};
struct WritePlan {
    std::vector<OutVertex> vertices;
    std::vector<std::vector<int>> corners; // per polygon, in the order added
};
WritePlan PlanVertices(WTgeometry* g, bool saveUv);

// Closes every geometry read from the file; one that does not close (a
// vertex that is not a finite number) is deleted with a message naming it and
// the file, so no loaded model has an unbounded extent.
WTgeometrylist CloseGeometries(const WTgeometrylist& geometries, const std::string& file);

// A name safe to write as one token: blanks become "_", empty becomes the
// fallback.
std::string TokenName(const char* name, const char* fallback);

// All polygons of the universe as one geometry over the distinct vertices
// they use, in world coordinates, with each vertex's colour (its material's,
// else that of the first polygon using it) when colours is given; the caller
// deletes it.
WTgeometry* UniverseGeometry(std::vector<unsigned>* colours);

} // namespace korvant::modelfiles

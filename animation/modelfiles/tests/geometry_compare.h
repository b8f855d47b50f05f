// A geometry with every attribute the neutral files carry, and a comparison
// of two geometries attribute by attribute.
#pragma once

#include "modelfiles.h"

#include <gtest/gtest.h>

struct CompareOptions {
    bool ids = true;             // the binary file has no polygon ids
    bool tint = true;            // nor tints
    bool vertexMaterials = true; // nor vertex materials but 2.10 colours
    bool vertexFlags = true;     // nor the vertex flag 0x80
    bool colours = false;        // compare material colours instead of indices
    float tolerance = 1e-5f;
};

// Vertices 0-3 carry texture coordinates and a uv-textured quad uses them;
// vertices 4-7 have none, and their triangles carry textures in every mode
// letter with rotation, scale, translation, mirror and tint. Polygon
// materials come from a table of three colours; some vertices have their
// own material, normals and the 0x80 flag.
WTgeometry* RichGeometry();
void ExpectSameGeometry(WTgeometry* want, WTgeometry* got, const CompareOptions& options);

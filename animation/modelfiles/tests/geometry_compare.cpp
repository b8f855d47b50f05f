/*
 * Builds one geometry with varied attributes and checks two geometries against each other, so that
 * what a file format keeps or loses can be seen. The comparison walks the vertices by index, then
 * the polygons in list order, then the material tables. The options leave out attributes a format
 * cannot hold, or replace material ids by the colours behind them.
 */
#include "geometry_compare.h"

#include <cmath>
#include <string>

WTgeometry* RichGeometry() {
    // The table starts with no entries and the loop adds one for each colour, so the material ids
    // used below run from 0 to 2.
    WTmtable* table = WTmtable_new(WTMAT_AMBIENTDIFFUSE | WTMAT_OPACITY, 0, nullptr);
    const unsigned colours[] = {0xff0000, 0x00ff80, 0x123456};
    for (unsigned c : colours)
        WTmtable_colorindex(table, c);
    const float half = 0.5f;
    // Only entry 2 is given an opacity here, which ties that value to one entry when the tables
    // are compared.
    WTmtable_setvalue(table, 2, &half, WTMAT_OPACITY);
    WTgeometry* g = WTgeometry_new();
    WTgeometry_setname(g, "rich");
    const float points[8][3] = {{0, 0, 0}, {1, 0, 0},    {1, 1, 0},        {0, 1, 0},
                                {0, 0, 2}, {1.5f, 0, 2}, {1.5f, 1.25f, 2}, {0, 1.25f, 2.5f}};
    for (int i = 0; i < 8; ++i) {
        WTgeometry_addvertex(g, points[i]);
        // Each of the four vertices gets its own pair, for example u 0.75 and v 0.625 for vertex
        // 3, so swapped or shifted coordinates show up.
        if (i < 4)
            WTgeometry_setvertexuv(g, i, 0.25f * i, 1.0f - 0.125f * i);
        // Normals go to the even vertices only, so the comparison also tests whether a normal is
        // present, not just its value.
        if (i % 2 == 0) {
            const WTp3 n = {0, 0, 1};
            WTgeometry_setvertexnormal(g, i, n);
        }
        // Vertices 0, 3 and 6 get the material ids 0, 1 and 0; the others keep the state they had
        // after being added.
        if (i % 3 == 0)
            WTgeometry_setvertexmatid(g, i, i % 2);
        if (i == 5)
            WTgeometry_setvertexflags(g, i, WTVERTEX_NORMALISED);
    }
    const int quad[] = {0, 1, 2, 3};
    WTpoly* p = WTgeometry_closepoly(g, quad, 4, 1);
    WTpoly_settextureuv(p, g, "brick.jpg", WTTEXTURE_FIRST | WTTEXTURE_SECOND);
    WTpoly_setid(p, 7);
    struct Tri {
        int a, b, c, matid, flags;
        const char* texture;
        float rot, scale, tu, tv;
        bool mirror, tint, both;
        int id;
    } tris[] = {
        {4, 5, 6, 0, WTTEXTURE_FIRST, "s.png", 0.5f, 2.0f, 0.25f, -0.5f, true, true, false, 0},
        {4, 6, 7, 2, WTTEXTURE_SECOND, "t.png", 0, 1, 0, 0.75f, false, false, true, -3},
        {5, 6, 7, 1, 0, "v.png", -1.25f, 1, 0, 0, false, true, false, 0},
        {4, 5, 7, 2, WTTEXTURE_FIRST | WTTEXTURE_SECOND, "u.png", 0, 0.5f, 0, 0, true, false, false,
         12},
        {0, 1, 4, 0, 0, nullptr, 0, 1, 0, 0, false, false, true, 99},
    };
    for (const Tri& t : tris) {
        const int v[] = {t.a, t.b, t.c};
        WTpoly* poly = WTgeometry_closepoly(g, v, 3, t.matid);
        WTpoly_setbothsides(poly, t.both);
        WTpoly_setid(poly, t.id);
        // The last row has no texture, so its texture columns go unused. Both-sides and id are set
        // above this test because they apply to that triangle too.
        if (!t.texture)
            continue;
        WTpoly_settexture(poly, t.texture, t.flags);
        WTpoly_rotatetexture(poly, t.rot);
        WTpoly_scaletexture(poly, t.scale);
        WTpoly_translatetexture(poly, t.tu, t.tv);
        if (t.mirror)
            WTpoly_mirrortexture(poly);
        WTpoly_settint(poly, t.tint);
    }
    WTgeometry_setmtable(g, table);
    // The table is deleted only after the geometry has been given it; the two calls cannot change
    // places.
    WTmtable_delete(table);
    return g;
}

// A failed ASSERT leaves only this function, not the calling test. Counts and presence are
// asserted because later reads depend on them, while plain values use EXPECT so that one run
// reports several differences.
void ExpectSameGeometry(WTgeometry* want, WTgeometry* got, const CompareOptions& o) {
    ASSERT_NE(got, nullptr);
    const float tol = o.tolerance;
    EXPECT_STREQ(WTgeometry_getname(got), WTgeometry_getname(want));
    ASSERT_EQ(WTgeometry_numvertices(got), WTgeometry_numvertices(want));
    WTmtable* wt = WTgeometry_getmtable(want);
    WTmtable* gt = WTgeometry_getmtable(got);
    for (int i = 0; i < WTgeometry_numvertices(want); ++i) {
        WTp3 a, b;
        WTgeometry_getvertex(want, i, a);
        WTgeometry_getvertex(got, i, b);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], b[k], tol) << "vertex " << i;
        ASSERT_EQ(WTgeometry_hasvertexnormal(got, i), WTgeometry_hasvertexnormal(want, i)) << i;
        if (WTgeometry_hasvertexnormal(want, i)) {
            WTgeometry_getvertexnormal(want, i, a);
            WTgeometry_getvertexnormal(got, i, b);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a[k], b[k], tol) << "normal " << i;
        }
        // The zeros make a vertex without coordinates compare as equal on both sides when nothing
        // is written to these variables.
        float u1 = 0, v1 = 0, u2 = 0, v2 = 0;
        ASSERT_EQ(WTgeometry_getvertexuv(want, i, &u1, &v1),
                  WTgeometry_getvertexuv(got, i, &u2, &v2))
            << "uv " << i;
        EXPECT_NEAR(u1, u2, tol);
        EXPECT_NEAR(v1, v2, tol);
        if (o.vertexFlags) {
            EXPECT_EQ(WTgeometry_getvertexflags(got, i), WTgeometry_getvertexflags(want, i)) << i;
        }
        if (!o.vertexMaterials)
            continue;
        const int wm = WTgeometry_getvertexmatid(want, i), gm = WTgeometry_getvertexmatid(got, i);
        // Ids may differ between two tables that hold the same colours, so here the colours are
        // looked up, each in its own table. A negative wanted id has no entry to look up and falls
        // through to the direct comparison below.
        if (o.colours && wm >= 0) {
            ASSERT_GE(gm, 0) << i;
            EXPECT_EQ(WTmtable_getcolor(gt, gm), WTmtable_getcolor(wt, wm)) << i;
            continue;
        }
        EXPECT_EQ(gm, wm) << "vertex material " << i;
    }
    ASSERT_EQ(WTgeometry_numpolys(got), WTgeometry_numpolys(want));
    WTpoly* a = WTgeometry_getpolys(want);
    WTpoly* b = WTgeometry_getpolys(got);
    // The counts were asserted equal above, so both lists should end together; testing both
    // pointers keeps the loop from stepping past the shorter one.
    for (int n = 0; a && b; ++n, a = WTpoly_next(a), b = WTpoly_next(b)) {
        ASSERT_EQ(WTpoly_numvertices(b), WTpoly_numvertices(a)) << "polygon " << n;
        for (int c = 0; c < WTpoly_numvertices(a); ++c)
            EXPECT_EQ(WTpoly_getvertex(b, c), WTpoly_getvertex(a, c)) << n;
        // From here to the end of the loop body this name hides the geometry parameter, so calls
        // that need the wanted geometry must come earlier.
        const int want = o.colours ? static_cast<int>(WTmtable_getcolor(wt, WTpoly_getmatid(a)))
                                   : WTpoly_getmatid(a);
        const int have = o.colours ? static_cast<int>(WTmtable_getcolor(gt, WTpoly_getmatid(b)))
                                   : WTpoly_getmatid(b);
        EXPECT_EQ(have, want) << "polygon material " << n;
        if (o.ids) {
            EXPECT_EQ(WTpoly_getid(b), WTpoly_getid(a)) << n;
        }
        EXPECT_EQ(WTpoly_getbothsides(b), WTpoly_getbothsides(a)) << n;
        const char* ta = WTpoly_gettextureinfo(a);
        const char* tb = WTpoly_gettextureinfo(b);
        // A null texture name counts as an empty one, which also keeps a null pointer out of the
        // string constructor.
        EXPECT_EQ(std::string(ta ? ta : ""), std::string(tb ? tb : "")) << n;
        EXPECT_EQ(WTpoly_gettextureflags(b), WTpoly_gettextureflags(a)) << n;
        EXPECT_NEAR(WTpoly_gettexturerotation(b), WTpoly_gettexturerotation(a), tol) << n;
        EXPECT_NEAR(WTpoly_gettexturescale(b), WTpoly_gettexturescale(a), tol) << n;
        float au = 0, av = 0, bu = 0, bv = 0;
        WTpoly_gettexturetranslation(a, &au, &av);
        WTpoly_gettexturetranslation(b, &bu, &bv);
        EXPECT_NEAR(au, bu, tol);
        EXPECT_NEAR(av, bv, tol);
        EXPECT_EQ(WTpoly_gettexturemirror(b), WTpoly_gettexturemirror(a)) << n;
        if (o.tint) {
            EXPECT_EQ(WTpoly_gettint(b), WTpoly_gettint(a)) << n;
        }
        // With null outputs only the return values are compared, not the coordinates; those were
        // checked vertex by vertex above.
        EXPECT_EQ(WTpoly_gettextureuv(b, 0, nullptr, nullptr),
                  WTpoly_gettextureuv(a, 0, nullptr, nullptr))
            << n;
    }
    // Tables matched by colour may differ in their number and order of entries, so the entry by
    // entry check applies only when ids are compared.
    if (o.colours)
        return;
    ASSERT_EQ(WTmtable_numentries(gt), WTmtable_numentries(wt));
    EXPECT_EQ(WTmtable_getproperties(gt), WTmtable_getproperties(wt));
    for (int id = 0; id < WTmtable_numentries(wt); ++id)
        for (int bit = 1; bit <= 64; bit <<= 1) {
            // Properties are single bits from 1 to 64, seven in all; those the table does not
            // declare are skipped.
            if (!(WTmtable_getproperties(wt) & bit))
                continue;
            // A property such as opacity is set from a single float, so the zeros keep unwritten
            // components equal.
            float x[3] = {}, y[3] = {};
            WTmtable_getvalue(wt, id, x, bit);
            WTmtable_getvalue(gt, id, y, bit);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(x[k], y[k], tol) << "entry " << id << " property " << bit;
        }
}

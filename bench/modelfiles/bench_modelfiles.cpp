// Reading and writing a 100,000-polygon geometry as text and binary neutral
// files (bytes per second of file).
#include "modelfiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Measures loading and saving of one generated terrain in both neutral file formats. The first
// call of F() builds the geometry and saves it once per format; Read then parses those files
// repeatedly, and Write saves the same in-memory geometry to a separate output file. The four
// benchmarks differ only in the path and format they hand to these two functions.
constexpr int kSide = 317; // 316 x 316 quads, each two triangles: 99,856 polygons + a strip

void Quiet(const char*) {}

// A height field of triangles with normals and two materials.
WTgeometry* Grid() {
    WTgeometry* g = WTgeometry_new();
    WTgeometry_setname(g, "terrain");
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Points lie 0.5 apart, with heights repeating in steps of 0.1 from 0 to 1.0: x = 2, y
            // = 1 gives 17 % 11 = 6, so 0.6.
            const WTp3 p = {x * 0.5f, y * 0.5f, static_cast<float>((x * 7 + y * 3) % 11) * 0.1f};
            const int v = WTgeometry_addvertex(g, p);
            const WTp3 n = {0, 0, 1};
            WTgeometry_setvertexnormal(g, v, n);
        }
    int polys = 0;
    // Both loops stop at 100,000 polygons, which is 50,000 quads: 158 full rows of 316 and 72
    // quads of the next. Read checks for exactly this number.
    for (int y = 0; y + 1 < kSide && polys < 100000; ++y)
        for (int x = 0; x + 1 < kSide && polys < 100000; ++x) {
            // The corner numbers rely on the vertices having been added row by row from 0: x = 2,
            // y = 1 gives a = 319, b = 320, c = 637, d = 636.
            const int a = y * kSide + x, b = a + 1, c = a + kSide + 1, d = a + kSide;
            const int t1[] = {a, b, c}, t2[] = {a, c, d};
            // The two triangles of a quad get different materials, and the pattern flips from one
            // quad to the next.
            WTgeometry_closepoly(g, t1, 3, (x + y) % 2);
            WTgeometry_closepoly(g, t2, 3, (x + y + 1) % 2);
            polys += 2;
        }
    WTmtable* t = WTmtable_new(WTMAT_AMBIENTDIFFUSE, 0, nullptr);
    WTmtable_colorindex(t, 0x336633);
    WTmtable_colorindex(t, 0x996633);
    WTgeometry_setmtable(g, t);
    WTmtable_delete(t);
    return g;
}

struct Files {
    std::filesystem::path dir;
    std::string nff, bnff;
    WTgeometry* geometry = nullptr;
    Files() {
        WTmessage_setsink(Quiet);
        WTuniverse_new();
        // The process id in the name keeps simultaneous runs out of each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("bench_modelfiles_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        nff = (dir / "terrain.nff").string();
        bnff = (dir / "terrain.bnff").string();
        geometry = Grid();
        WTgeometry_save(geometry, nff.c_str(), nullptr, WTFILE_NFF);
        WTgeometry_save(geometry, bnff.c_str(), nullptr, WTFILE_BNFF);
    }
    // Also removes the .out files, since Write puts them beside the inputs.
    ~Files() { std::filesystem::remove_all(dir); }
};

Files& F() {
    // Built on the first call, which comes while a benchmark evaluates its arguments and so before
    // its timed loop.
    static Files files;
    return files;
}

void Read(benchmark::State& state, const std::string& path, bool binary) {
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), binary ? "rb" : "r");
        WTviewrecord view;
        WTgeometrylist list = binary ? bff_read(f, path.c_str(), &view, 1, TRUE, nullptr)
                                     : nff_read(f, path.c_str(), &view, 1, TRUE, nullptr);
        std::fclose(f);
        if (list.size() != 1 || WTgeometry_numpolys(list[0]) != 100000)
            state.SkipWithError("the geometry did not read back");
        // Deleting the geometries belongs to the timed work, and keeps them from piling up over
        // the iterations.
        for (WTgeometry* g : list)
            WTgeometry_delete(g);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void Write(benchmark::State& state, const std::string& path, int type) {
    const std::string out = path + ".out";
    for (auto _ : state)
        if (!WTgeometry_save(F().geometry, out.c_str(), nullptr, type))
            state.SkipWithError("the geometry was not written");
    // The size is taken after the loop because the output exists only once a save has run.
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(out)));
}

void BM_ReadNff(benchmark::State& state) {
    Read(state, F().nff, false);
}
void BM_ReadBnff(benchmark::State& state) {
    Read(state, F().bnff, true);
}
void BM_WriteNff(benchmark::State& state) {
    Write(state, F().nff, WTFILE_NFF);
}
void BM_WriteBnff(benchmark::State& state) {
    Write(state, F().bnff, WTFILE_BNFF);
}

BENCHMARK(BM_ReadNff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBnff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBnff)->Unit(benchmark::kMillisecond);

} // namespace

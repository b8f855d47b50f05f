/*
 * Sets up and clears away what each model file test needs, and gives the tests helpers for files,
 * messages and geometries. Toolkit messages pass through a plain function into one static string,
 * which tests search or drain.
 */
#include "modelfiles_fixture.h"

#include "modelfiles_internal.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

// Static because the message sink is a plain function without an object to reach it through.
std::string ModelFilesTest::messages_;

namespace {
void Capture(const char* text) {
    ModelFilesTest::messages_ += text;
}
} // namespace

void ModelFilesTest::SetUp() {
    WTuniverse_new();
    // Drops whatever the previous test left, including text sent while its universe was being
    // deleted.
    messages_.clear();
    WTmessage_setsink(Capture);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name together keep tests that run at the same time out of each
    // other's folders. Leftovers under the same name are removed before use.
    dir_ =
        std::filesystem::temp_directory_path() / ("modelfiles_" + std::to_string(::getpid()) + "_" +
                                                  info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

void ModelFilesTest::TearDown() {
    // The universe goes first, while the sink is still in place, so its last messages are captured
    // too.
    WTuniverse_delete();
    WTmessage_setsink(nullptr);
    std::filesystem::remove_all(dir_);
}

std::string ModelFilesTest::Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned. Binary mode keeps carriage returns as given. Subfolders in the name must
    // already exist.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return Path(name);
}

std::string ModelFilesTest::Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ModelFilesTest::Messages() {
    std::string m;
    // Swapping with an empty string returns the text and clears the store in one step.
    m.swap(messages_);
    return m;
}

WTgeometrylist ModelFilesTest::Load(const std::string& path, FLAG merge, WTviewrecord* view,
                                    float scale) {
    // The length test keeps the subtraction from wrapping around on short paths.
    const bool binary = path.size() > 5 && path.compare(path.size() - 5, 5, ".bnff") == 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    WTviewrecord local;
    // As WTnode_load does: tables the model names are also found beside it.
    korvant::modelfiles::SetModelFolder(korvant::modelfiles::FolderOf(path));
    WTgeometrylist list =
        binary ? bff_read(f, path.c_str(), view ? view : &local, scale, merge, nullptr)
               : nff_read(f, path.c_str(), view ? view : &local, scale, merge, nullptr);
    std::fclose(f);
    // Set back to empty, so that later lookups do not search this model's folder.
    korvant::modelfiles::SetModelFolder("");
    return list;
}

void ModelFilesTest::Free(WTgeometrylist& list) {
    for (WTgeometry* g : list)
        WTgeometry_delete(g);
    list.clear();
}

WTgeometry* MakeGeometry(const char* name, const std::vector<float>& points,
                         const std::vector<std::vector<int>>& polys, WTmtable* table) {
    WTgeometry* g = WTgeometry_new();
    WTgeometry_setname(g, name);
    // An incomplete triple at the end is ignored: seven floats give two vertices.
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        const WTp3 p = {points[i], points[i + 1], points[i + 2]};
        WTgeometry_addvertex(g, p);
    }
    for (const auto& poly : polys)
        WTgeometry_closepoly(g, poly.data(), static_cast<int>(poly.size()), 0);
    if (table)
        WTgeometry_setmtable(g, table);
    return g;
}

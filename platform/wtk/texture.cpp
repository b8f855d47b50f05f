// Textures of the toolkit stand-in: images found by the image search, decoded
// (image.cpp) and kept as OpenGL textures by name for the universe's life.
#include "wt.h"

#include "wtk_internal.h"

#include <GL/gl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// A failed load is stored like any other, with id 0 and no bytes, which is what keeps it from
// being tried and reported again at each use.
struct Texture {
    unsigned id = 0; // 0: could not be read (reported once)
    long bytes = 0;
};

// Never destroyed, and kept in the library's own storage: a library that is
// unloaded after the universe went leaves nothing on the heap.
template <typename T> T& Lasting() {
    // There is one storage and one object for each type T, so two accessors asking for the same T
    // would share their contents. The three below use different types. Only the container itself
    // lives here; its elements are on the heap until ReleaseTextures drops them.
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* object = new (storage) T;
    return *object;
}

std::map<std::string, Texture>& Textures() {
    return Lasting<std::map<std::string, Texture>>();
}

std::vector<std::string>& ModelFolders() {
    return Lasting<std::vector<std::string>>();
}

// Only a regular file counts, so a folder that happens to bear an image's name is passed over and
// the search goes on.
bool IsFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty parts are dropped: ";a;;b;" gives a and b. FindImage relies on this, as it looks at the
// last character of each folder.
void Split(const std::string& list, std::vector<std::string>& folders) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = list.find_first_of(";", start);
        const std::string folder = list.substr(start, end == std::string::npos ? end : end - start);
        if (!folder.empty())
            folders.push_back(folder);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// The name itself, then the image folder, the last model's folder, the
// folders of "WTIMAGES" and the folders of the models read so far; the base
// name is tried in each folder after the name as given.
std::string FindImage(const std::string& given) {
    std::string name = given;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (IsFile(name))
        return name;
    std::vector<std::string> folders;
    if (const char* folder = WTuniverse_getimagepath())
        Split(folder, folders);
    // Taken as one folder, not split at semicolons like the lists around it.
    if (*WTimage_getsearchpath())
        folders.push_back(WTimage_getsearchpath());
    if (const char* env = std::getenv("WTIMAGES"))
        Split(env, folders);
    for (const std::string& f : ModelFolders())
        folders.push_back(f);
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    for (const std::string& folder : folders) {
        // The folder's rank outweighs the fuller name. For tex/wood.jpg and the folders A and B
        // the order is A/tex/wood.jpg, A/wood.jpg, B/tex/wood.jpg, B/wood.jpg.
        for (const std::string* n : std::initializer_list<const std::string*>{&name, &base}) {
            // An absolute name cannot be joined to a folder, so only its base name is looked for
            // there. The base name is empty when the name ends in a slash.
            if (n->empty() || (*n)[0] == '/')
                continue;
            std::string dir = folder;
            for (char& c : dir)
                if (c == '\\')
                    c = '/';
            const std::string path = dir.back() == '/' ? dir + *n : dir + "/" + *n;
            if (IsFile(path))
                return path;
        }
    }
    return {};
}

// Appends to what bytes already holds. After a read error the part read so far stays in it, so
// callers must go by the return value.
bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    // The read loop ends in the same way at the end of the file and on an error; only this tells
    // them apart, and it has to be asked before the file is closed.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::map<std::string, std::string>& TextureModels() {
    return Lasting<std::map<std::string, std::string>>();
}

// The texture's name, with the model file that named it when known.
std::string Named(const std::string& name) {
    auto at = TextureModels().find(name);
    return at == TextureModels().end() ? name : name + " of the model " + at->second;
}

// Each failure warns once and returns the texture with id 0, so the caller can store the result
// without looking at it. Needs a current OpenGL context once the image has been decoded.
Texture Load(const std::string& given) {
    Texture t;
    const std::string path = FindImage(given);
    const std::string named = Named(given);
    const char* name = named.c_str();
    if (path.empty()) {
        WTwarning("Texture %s: image not found\n", name);
        return t;
    }
    std::vector<unsigned char> bytes;
    if (!ReadFile(path, bytes)) {
        WTwarning("Texture %s: cannot read %s\n", name, path.c_str());
        return t;
    }
    unsigned char* rgba = nullptr;
    int width = 0, height = 0;
    char error[256] = "";
    if (!WTimage_decode(bytes.data(), static_cast<long>(bytes.size()), &rgba, &width, &height,
                        error, sizeof error)) {
        WTwarning("Texture %s: %s: %s\n", name, path.c_str(), error);
        return t;
    }
    // Texture coordinates put t = 0 at the image's bottom row: upload the
    // rows bottom up.
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<unsigned char> flipped(row * static_cast<size_t>(height));
    // With three rows, row 0 of the upload is row 2 of the image, row 1 stays and row 2 is row 0.
    for (int y = 0; y < height; ++y)
        std::copy_n(rgba + row * static_cast<size_t>(height - 1 - y), row,
                    flipped.begin() + static_cast<long>(row * static_cast<size_t>(y)));
    WTimage_free(rgba);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // No smaller mipmap levels are uploaded, and OpenGL's default minifying filter would need
    // them: without this line the texture would count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 flipped.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &id);
        WTwarning("Texture %s: the renderer refused the image of %d x %d pixels\n", name, width,
                  height);
        return t;
    }
    t.id = id;
    // Four bytes a pixel: an image of 256 x 128 counts as 131072.
    t.bytes = static_cast<long>(row) * height;
    return t;
}

} // namespace

namespace korvant::wtk {

std::string FindTextureImage(const std::string& name) {
    return FindImage(name);
}

// The first model to name a texture is kept, later ones change nothing. The note only serves the
// warnings, so it has to be made before the texture is first asked for.
void NoteTextureModel(const std::string& name, const std::string& model) {
    TextureModels().emplace(name, model);
}

// Loads at the first request and answers from the map afterwards. A failure is remembered too: 0
// comes back until ReleaseTextures, even if a folder holding the image is added meanwhile. The key
// is the name as given, so two spellings of one path are loaded as two textures.
unsigned TextureFor(const std::string& name) {
    auto& textures = Textures();
    auto at = textures.find(name);
    if (at == textures.end())
        at = textures.emplace(name, Load(name)).first;
    return at->second.id;
}

// The ids are deleted while the map still holds them and the context that owns them is current.
// Emptying the map also forgets failures, so a later universe tries those images again.
void ReleaseTextures() {
    auto& textures = Textures();
    for (auto& [name, t] : textures)
        if (t.id)
            glDeleteTextures(1, &t.id);
    textures.clear();
    TextureModels().clear();
    // Swapping with an empty vector gives the buffer back, where clear() would keep it allocated;
    // this vector is never destroyed, so nothing else would free it.
    std::vector<std::string>().swap(ModelFolders());
}

long TextureMemory() {
    long bytes = 0;
    for (const auto& [name, t] : Textures())
        bytes += t.bytes;
    return bytes;
}

// A folder keeps the place of its first mention, which is its rank in the search. The comparison
// is by exact text, so a folder written with and without a closing slash is kept twice.
void AddModelFolder(const std::string& folder) {
    if (folder.empty())
        return;
    for (const std::string& f : ModelFolders())
        if (f == folder)
            return;
    ModelFolders().push_back(folder);
}

} // namespace korvant::wtk

long WTuniverse_gettexturememory() {
    return korvant::wtk::TextureMemory();
}

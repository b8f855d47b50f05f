// Helpers for the fuzz targets of korvant_fuzz_target: readers of files get
// the fuzzer's input the way a user's file reaches them, as a file on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace korvant::fuzz {

// A folder for the inputs: memory-backed where there is one, since a disk
// file system may flush a file rewritten in place on every run.
inline std::string ScratchFolder() {
    if (const char* dir = std::getenv("KORVANT_FUZZ_TMPDIR"); dir && *dir)
        return dir;
    if (::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A file of this process in the scratch folder, named with the given suffix
// (some readers go by the extension), removed at exit.
class InputFile {
public:
    explicit InputFile(const std::string& suffix) {
        path_ = ScratchFolder() + "/korvant_fuzz_" + std::to_string(::getpid()) + suffix;
    }
    ~InputFile() { std::remove(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Writes the input as the file's whole content; returns its path.
    const std::string& Write(const std::uint8_t* data, std::size_t size) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f)
            std::abort();
        if (size && std::fwrite(data, 1, size, f) != size)
            std::abort();
        std::fclose(f);
        return path_;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace korvant::fuzz

// Walks every data element of a level-5 MAT-file and checks that each one
// lies inside its parent and that the sizes agree with the dimensions, so
// that the reader behind it only ever sees sound variables.
#include "matcheck.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "textformat.h"
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvant::mat {
namespace {

// MAT-file data types.
constexpr uint32_t miINT8 = 1, miUINT8 = 2, miINT16 = 3, miUINT16 = 4, miINT32 = 5, miUINT32 = 6,
                   miSINGLE = 7, miDOUBLE = 9, miINT64 = 12, miUINT64 = 13, miMATRIX = 14,
                   miCOMPRESSED = 15, miUTF8 = 16, miUTF16 = 17;
// MAT-file array classes.
constexpr int kCell = 1, kStruct = 2, kObject = 3, kChar = 4, kSparse = 5, kDouble = 6,
              kUInt64 = 15, kFunction = 16, kOpaque = 17;

// Bounds the recursion between matrix and children, so a crafted chain of nested cells cannot
// exhaust the stack. The top-level array has depth 0 and depth 64 still passes.
constexpr int kMaxDepth = 64;
constexpr int kMaxDimensions = 64;
// A compressed variable may not inflate beyond this; a damaged stream could
// otherwise claim any size.
constexpr size_t kMaxInflated = size_t{1} << 31;

// Returns 0 for a type without a fixed element size. Callers take a remainder by the result, so
// they must refuse such types first, as numericPart and charData do.
size_t typeSize(uint32_t type) {
    switch (type) {
    case miINT8:
    case miUINT8:
    case miUTF8:
        return 1;
    case miINT16:
    case miUINT16:
    case miUTF16:
        return 2;
    case miINT32:
    case miUINT32:
    case miSINGLE:
        return 4;
    case miDOUBLE:
    case miINT64:
    case miUINT64:
        return 8;
    default:
        return 0;
    }
}

// Each type listed here needs a nonzero size in typeSize, because numericPart divides by that size
// once this test has passed.
bool isNumericType(uint32_t type) {
    return type == miINT8 || type == miUINT8 || type == miINT16 || type == miUINT16 ||
           type == miINT32 || type == miUINT32 || type == miSINGLE || type == miDOUBLE ||
           type == miINT64 || type == miUINT64;
}

// One parsed tag. data points into the span that was parsed and is valid only as long as that
// buffer lives.
struct Element {
    uint32_t type = 0;
    size_t size = 0; // bytes of data
    const uint8_t* data = nullptr;
    size_t total = 0; // bytes taken in the parent, padding included
};

// Recursive descent over one variable: matrix checks the parts of an array in their stored order
// and hands cells and struct values to children, which calls matrix again. Each method reads the
// next part with tag, then cuts total bytes off its span, so a part can never reach outside its
// parent.
class Walker {
public:
    Walker(bool bigEndian, std::string& error) : bigEndian_(bigEndian), error_(error) {}

    // Copies the bytes because p need not be aligned. The swap for big-endian files assumes a
    // little-endian host.
    uint32_t word(const uint8_t* p) const {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return bigEndian_ ? __builtin_bswap32(v) : v;
    }

    // Reads the tag at the front of span; sets the error on failure.
    bool tag(std::span<const uint8_t> in, Element& e, const char* what) {
        // Eight bytes cover both tag forms, including the four data bytes that a small element
        // keeps inside its tag.
        if (in.size() < 8)
            return fail(formatText("{}: tag cut off ({} bytes left)", what, in.size()));
        const uint32_t first = word(in.data());
        // A nonzero upper half marks the small form: 0x00040005 is 4 bytes of type 5, with the
        // data in the second word. A small element of size 0 has a zero upper half and is read as
        // a normal tag, whose second word then gives the size.
        if ((first >> 16) != 0) {
            // Small element: type and count share the first word, data the second.
            e.type = first & 0xFFFF;
            e.size = first >> 16;
            if (e.size > 4)
                return fail(formatText("{}: small element of {} bytes", what, e.size));
            e.data = in.data() + 4;
            e.total = 8;
            return true;
        }
        e.type = first;
        e.size = word(in.data() + 4);
        // The size test above guarantees at least 8 bytes, so this subtraction cannot wrap.
        if (e.size > in.size() - 8)
            return fail(formatText("{}: claims {} bytes but only {} are left", what, e.size,
                                   in.size() - 8));
        e.data = in.data() + 8;
        // Rounds up to a multiple of 8: 5 data bytes occupy 8, giving a total of 16 with the tag.
        const size_t padded = (e.size + 7) & ~size_t{7};
        // The last element of a parent may come without its padding.
        e.total = std::min(8 + padded, in.size());
        return true;
    }

    // Keeps the first message, so the innermost cause survives while the callers unwind. It
    // returns false so that a check can report and leave in one statement. error_ must be empty
    // when a walk starts, or the new message is lost.
    bool fail(std::string message) {
        if (error_.empty())
            error_ = std::move(message);
        return false;
    }

    // Contents of a miMATRIX element; supported is cleared by classes the MX
    // layer cannot hold.
    bool matrix(std::span<const uint8_t> in, int depth, bool& supported, int& classId,
                std::string* name) {
        if (depth > kMaxDepth)
            return fail("arrays nested too deeply");
        // Set before the early return below, so an array without sub-elements is reported as a
        // double array.
        classId = kDouble;
        if (in.empty())
            return true; // an empty array written without sub-elements

        Element flags;
        if (!tag(in, flags, "array flags"))
            return false;
        // Both words must be present, though only the first is used: its low byte is the class and
        // bit 0x0800 marks complex data. The word 0x0806 thus means a complex array of class 6.
        if (flags.type != miUINT32 || flags.size != 8)
            return fail(formatText("array flags of type {} and {} bytes", flags.type, flags.size));
        const uint32_t flagWord = word(flags.data);
        classId = static_cast<int>(flagWord & 0xFF);
        const bool complex = (flagWord & 0x0800) != 0;
        in = in.subspan(flags.total);

        if (classId < kCell || classId > kOpaque)
            return fail(formatText("unknown array class {}", classId));
        // Leaves before the name is read, so the caller's name stays as it was for these two
        // classes.
        if (classId == kFunction || classId == kOpaque) {
            // Contents vary by release; only their bounds matter here.
            supported = false;
            return true;
        }

        Element dimsElement;
        if (!tag(in, dimsElement, "dimensions"))
            return false;
        if (dimsElement.type != miINT32 || dimsElement.size % 4 != 0 || dimsElement.size == 0)
            return fail(formatText("dimensions of type {} and {} bytes", dimsElement.type,
                                   dimsElement.size));
        const size_t rank = dimsElement.size / 4;
        if (rank > kMaxDimensions)
            return fail(formatText("{} dimensions", rank));
        // Number of elements, against which the data is checked later: 3 x 4 x 2 gives 24. A zero
        // dimension makes it 0, and the data part must then be present but empty.
        uint64_t count = 1;
        for (size_t i = 0; i < rank; ++i) {
            const auto d = static_cast<int32_t>(word(dimsElement.data + 4 * i));
            if (d < 0)
                return fail(formatText("negative dimension {}", d));
            if (__builtin_mul_overflow(count, static_cast<uint64_t>(d), &count))
                return fail("dimensions overflow");
        }
        in = in.subspan(dimsElement.total);

        Element nameElement;
        if (!tag(in, nameElement, "array name"))
            return false;
        if (nameElement.type != miINT8 && nameElement.type != miUINT8 && nameElement.size != 0)
            return fail(formatText("array name of type {}", nameElement.type));
        // A zero byte inside the name would cut it short for code that reads it as a C string.
        if (std::memchr(nameElement.data, 0, nameElement.size) != nullptr)
            return fail("array name holds a zero byte");
        if (name != nullptr)
            name->assign(reinterpret_cast<const char*>(nameElement.data), nameElement.size);
        in = in.subspan(nameElement.total);

        switch (classId) {
        case kCell:
            return children(in, count, depth, supported, "cell");
        case kStruct:
        case kObject:
            return structContents(in, count, depth, supported, classId == kObject);
        case kChar:
            return charData(in, count);
        case kSparse:
            // The variable will be skipped, but it is still walked, so damage inside it fails the
            // check.
            supported = false;
            return sparseData(in, complex);
        default:
            if (classId < kDouble || classId > kUInt64)
                return fail(formatText("array class {}", classId));
            // numericPart takes the span by reference and advances it, which leaves the imaginary
            // part at the front for the second call.
            if (!numericPart(in, count, "real part"))
                return false;
            if (!complex)
                return true;
            return numericPart(in, count, "imaginary part");
        }
    }

    // The stored type may be narrower than the array class: a 2 x 3 double array may be held as 6
    // bytes of miUINT8. The size is therefore checked against the stored type, not against
    // classId.
    bool numericPart(std::span<const uint8_t>& in, uint64_t count, const char* what) {
        Element e;
        if (!tag(in, e, what))
            return false;
        if (!isNumericType(e.type))
            return fail(formatText("{} of data type {}", what, e.type));
        const size_t unit = typeSize(e.type);
        // Dividing the size avoids the overflow that count * unit could produce with a huge count.
        if (e.size % unit != 0 || e.size / unit != count)
            return fail(formatText("{} holds {} bytes of type {} for {} elements", what, e.size,
                                   e.type, count));
        in = in.subspan(e.total);
        return true;
    }

    // Elements are counted in units of the stored type: 3 elements need 6 bytes as miUTF16 but 3
    // bytes as miUTF8.
    bool charData(std::span<const uint8_t> in, uint64_t count) {
        Element e;
        if (!tag(in, e, "characters"))
            return false;
        if (e.type != miUINT16 && e.type != miUTF16 && e.type != miINT16 && e.type != miUINT8 &&
            e.type != miINT8 && e.type != miUTF8)
            return fail(formatText("characters of data type {}", e.type));
        const size_t unit = typeSize(e.type);
        if (e.size % unit != 0 || e.size / unit != count)
            return fail(formatText("{} bytes of characters for {} elements", e.size, count));
        return true;
    }

    // Checks only that the parts lie inside the array. The indices and the numbers of entries are
    // not compared with the dimensions.
    bool sparseData(std::span<const uint8_t> in, bool complex) {
        const char* parts[] = {"row indices", "column indices", "values", "imaginary values"};
        for (int i = 0; i < (complex ? 4 : 3); ++i) {
            Element e;
            if (!tag(in, e, parts[i]))
                return false;
            in = in.subspan(e.total);
        }
        return true;
    }

    // Expects, in this order, the class name (objects only), the length of a name slot, the packed
    // field names, and then the values, one miMATRIX element per field and struct element.
    bool structContents(std::span<const uint8_t> in, uint64_t count, int depth, bool& supported,
                        bool object) {
        if (object) {
            Element className;
            if (!tag(in, className, "class name"))
                return false;
            in = in.subspan(className.total);
            // The walk goes on after this, so an object with broken contents is an error and not
            // merely unsupported.
            supported = false;
        }
        Element lengthElement;
        if (!tag(in, lengthElement, "field name length"))
            return false;
        if (lengthElement.type != miINT32 || lengthElement.size != 4)
            return fail("field name length is not one 32-bit integer");
        const uint32_t nameLength = word(lengthElement.data);
        in = in.subspan(lengthElement.total);
        Element namesElement;
        if (!tag(in, namesElement, "field names"))
            return false;
        if (namesElement.type != miINT8 && namesElement.type != miUINT8 && namesElement.size != 0)
            return fail(formatText("field names of type {}", namesElement.type));
        uint64_t fields = 0;
        // A zero length must be kept away from the remainder and division below. Otherwise the
        // names are equal slots: 96 bytes with length 32 are 3 fields.
        if (nameLength == 0) {
            if (namesElement.size != 0)
                return fail("field names without a name length");
        } else {
            if (namesElement.size % nameLength != 0)
                return fail(formatText("{} bytes of field names of length {}", namesElement.size,
                                       nameLength));
            fields = namesElement.size / nameLength;
            for (uint64_t f = 0; f < fields; ++f) {
                const uint8_t* slot = namesElement.data + f * nameLength;
                if (slot[0] == 0)
                    return fail("empty field name");
                // Names are read as C strings: each must end inside its slot.
                if (std::memchr(slot, 0, nameLength) == nullptr)
                    return fail(formatText("field name {} fills its slot without an end", f + 1));
            }
        }
        in = in.subspan(namesElement.total);
        // A 2 x 2 struct array with 3 fields needs 12 values. Without fields the product is 0 and
        // no child is expected.
        uint64_t slots = 0;
        if (__builtin_mul_overflow(count, fields, &slots))
            return fail("struct size overflows");
        return children(in, slots, depth, supported, "field value");
    }

    // Checks count consecutive miMATRIX elements. Bytes left over after the last one are accepted.
    bool children(std::span<const uint8_t> in, uint64_t count, int depth, bool& supported,
                  const char* what) {
        // Each child takes at least a tag: refuse counts the bytes cannot hold
        // before looping over them.
        if (count > in.size() / 8)
            return fail(formatText("{} {}s in {} bytes", count, what, in.size()));
        for (uint64_t i = 0; i < count; ++i) {
            Element e;
            if (!tag(in, e, what))
                return false;
            if (e.type != miMATRIX)
                return fail(formatText("{} {} is of data type {}", what, i + 1, e.type));
            int childClass = 0;
            // supported is shared by the whole tree, so a single sparse array or object deep
            // inside a cell marks the entire variable as unsupported. The child's class and name
            // are not kept.
            if (!matrix({e.data, e.size}, depth + 1, supported, childClass, nullptr))
                return false;
            in = in.subspan(e.total);
        }
        return true;
    }

private:
    bool bigEndian_;
    // Refers to the caller's string, which must outlive the walker.
    std::string& error_;
};

// Inflates in into out, doubling the buffer whenever it fills up. On success out has exactly the
// inflated size; on failure its contents are not usable.
bool inflateAll(std::span<const uint8_t> in, std::vector<uint8_t>& out, std::string& error) {
    // Element sizes are 32-bit words, so the input fits one zlib call.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = "cannot start decompression";
        return false;
    }
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    // Starts at four times the input, within 4 KiB and the limit: 100 bytes of input get 4096,
    // 10000 bytes get 40000.
    out.resize(std::clamp<size_t>(in.size() * 4, 4096, kMaxInflated));
    size_t produced = 0;
    int status = Z_OK;
    for (;;) {
        // Computed anew on each pass, since growing the vector may have moved its memory.
        z.next_out = out.data() + produced;
        const size_t room = out.size() - produced;
        z.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT32_MAX));
        status = inflate(&z, Z_NO_FLUSH);
        produced = static_cast<size_t>(z.next_out - out.data());
        if (status != Z_OK)
            break;
        // With room left in the output, an empty input means the stream was cut off. The status is
        // still Z_OK then, which the test after the loop treats as failure.
        if (produced < out.size()) {
            if (z.avail_in == 0)
                break; // input used up before the stream's end
            continue;
        }
        if (out.size() >= kMaxInflated)
            break;
        out.resize(std::min(out.size() * 2, kMaxInflated));
    }
    inflateEnd(&z);
    // Only Z_STREAM_END proves that the stream was complete. The number of bytes produced then
    // tells the size limit from damage.
    if (status != Z_STREAM_END) {
        error = produced >= kMaxInflated ? "compressed variable inflates beyond 2 GiB"
                                         : "compressed data is damaged or cut off";
        return false;
    }
    out.resize(produced);
    return true;
}

} // namespace

// Checks the element at the front of the span and fills in all of variable but its offset, which
// is the caller's to set. If matrix is given, it receives the plain miMATRIX element with its tag,
// in the file's byte order, whether or not it was compressed. After a failure variable may be
// partly filled.
bool checkElement(std::span<const uint8_t> element, bool bigEndian, CheckedVariable& variable,
                  std::string& error, std::vector<uint8_t>* matrix) {
    error.clear();
    Walker walker(bigEndian, error);
    Element e;
    if (!walker.tag(element, e, "variable"))
        return false;
    // Uses the bare size rather than e.total, which includes padding: a compressed element of 101
    // bytes has length 109, not 112.
    variable.length = 8 + e.size;
    // Must be set before the walk, which only ever clears it.
    variable.supported = true;
    if (e.type == miMATRIX) {
        if (!walker.matrix({e.data, e.size}, 0, variable.supported, variable.classId,
                           &variable.name))
            return false;
        if (matrix != nullptr)
            matrix->assign(element.begin(), element.begin() + static_cast<long>(8 + e.size));
        return true;
    }
    if (e.type != miCOMPRESSED)
        return walker.fail(formatText("data element of type {} at top level", e.type));

    std::vector<uint8_t> inflated;
    if (!inflateAll({e.data, e.size}, inflated, error))
        return false;
    if (inflated.size() < 8)
        return walker.fail("compressed variable holds no array");
    const uint32_t type = walker.word(inflated.data());
    // Compares the whole first word, so a tag in the small form is refused here too.
    if (type != miMATRIX)
        return walker.fail(formatText("compressed element of type {}", type));
    // The end of the compressed stream is the end of the array. Octave counts
    // a small character element at its full size, so the count in the tag can
    // exceed what follows; the contents decide.
    const size_t size = std::min<size_t>(walker.word(inflated.data() + 4), inflated.size() - 8);
    if (!walker.matrix({inflated.data() + 8, size}, 0, variable.supported, variable.classId,
                       &variable.name))
        return false;
    if (matrix == nullptr)
        return true;
    // Makes the buffer and its tag agree again. If the tag claims 120 bytes but only 104 follow
    // it, size is 104 and that count is written back, in the file's byte order.
    inflated.resize(8 + size);
    const uint32_t count =
        bigEndian ? __builtin_bswap32(static_cast<uint32_t>(size)) : static_cast<uint32_t>(size);
    std::memcpy(inflated.data() + 4, &count, 4);
    *matrix = std::move(inflated);
    return true;
}

// Checks the header and then each variable in turn, stopping at the first broken one. The
// variables before it stay in the result together with the error.
CheckedFile checkMatImage(std::span<const uint8_t> image, const std::string& where) {
    CheckedFile file;
    if (image.size() < kHeaderSize) {
        file.error = formatText("{}: not a MAT-file (only {} bytes)", where, image.size());
        return file;
    }
    const uint8_t* h = image.data();
    if (h[126] == 'I' && h[127] == 'M') {
        file.bigEndian = false;
    } else if (h[126] == 'M' && h[127] == 'I') {
        file.bigEndian = true;
    } else {
        file.error = formatText("{}: not a MAT-file of level 5 (no byte-order mark)", where);
        return file;
    }
    // The version is a 16-bit number in the file's byte order: bytes 00 01 read as 0x0100 in a
    // little-endian file.
    const unsigned version = file.bigEndian ? (h[124] << 8 | h[125]) : (h[125] << 8 | h[124]);
    if (version == 0x0200) {
        file.error = formatText("{}: MAT-files of version 7.3 (HDF5) are not supported", where);
        return file;
    }
    if (version != 0x0100) {
        file.error = formatText("{}: unknown MAT-file version 0x{:04x}", where, version);
        return file;
    }
    // Set before the variables are walked, so the header remains usable when a variable turns out
    // to be broken.
    file.headerValid = true;
    file.header.assign(h, h + kHeaderSize);

    size_t pos = kHeaderSize;
    while (pos < image.size()) {
        CheckedVariable variable;
        std::string error;
        // No output buffer is passed, so a compressed variable is inflated just for the check and
        // released before the next one.
        if (!checkElement(image.subspan(pos), file.bigEndian, variable, error)) {
            file.error = formatText("{}: variable {} at offset {}: {}", where,
                                    file.variables.size() + 1, pos, error);
            return file;
        }
        variable.offset = pos;
        // Top-level elements follow each other without padding.
        pos += variable.length;
        file.variables.push_back(std::move(variable));
    }
    return file;
}

// Maps the file read-only and checks the image in place, so uncompressed variables are not copied.
CheckedFile checkMatFile(const std::string& path) {
    CheckedFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file.error = formatText("{}: cannot open: {}", path, std::strerror(errno));
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        file.error = formatText("{}: not a regular file", path);
        return file;
    }
    const auto size = static_cast<size_t>(st.st_size);
    // Also catches the empty file, for which mmap would fail. The mapping itself stays valid after
    // the descriptor is closed.
    if (size < kHeaderSize) {
        ::close(fd);
        file.error = formatText("{}: not a MAT-file (only {} bytes)", path, size);
        return file;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        file.error = formatText("{}: cannot map: {}", path, std::strerror(errno));
        return file;
    }
    // The walk reads straight from the mapping, so it must finish before munmap. Names are copied
    // into strings and do not point into it.
    file = checkMatImage({static_cast<const uint8_t*>(map), size}, path);
    ::munmap(map, size);
    return file;
}

} // namespace korvant::mat

/*
 * Collects the memory regions a host can see on a board, compares two such collections and words
 * the differences. Reading starts at the configuration section, whose fields lead to the message
 * buffer, version table, queues and global memory; a region whose pointer is zero is skipped.
 * Board access goes through the caller's reader function, so the code here handles words already
 * in host order. Comparison pairs regions by address and name, and a symbol map turns the
 * resulting addresses into readable places.
 */
#include "board_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace ppcimage {

namespace {
// Where a board type keeps its configuration section and, in word indices of
// the section, the fields that lead to the other regions.
struct SectionLayout {
    std::uint32_t type;
    std::uint32_t base;
    std::uint32_t words;
    // Word indices, hence the byte offsets divided by 4 in the table. The words at cqp, aqp,
    // malloc_start and malloc_ptr hold board addresses, while those at msg_offs and
    // vcm_first_entry hold offsets from the section's base.
    std::uint32_t cqp, aqp, malloc_start, malloc_ptr, msg_offs, vcm_valid, vcm_first_entry;
    std::uint32_t msg_descriptor_words; // 16 bytes of header and 100 per entry
};
// Every index in a row must stay below that row's word count, because the section is indexed
// without a check. For type 10, msg_offs is word 277, at board address 0x27FF0000 + 0x454 =
// 0x27FF0454.
constexpr SectionLayout kLayouts[] = {
    {10, 0x27FF0000, 0x10000 / 4, 620 / 4, 624 / 4, 632 / 4, 640 / 4, 1108 / 4, 1128 / 4, 1132 / 4,
     6416 / 4},
    {9, 0x03000000, 1432 / 4, 156 / 4, 160 / 4, 168 / 4, 176 / 4, 644 / 4, 60 / 4, 64 / 4,
     1616 / 4},
    {8, 0x08000000, 1168 / 4, 80 / 4, 84 / 4, 92 / 4, 100 / 4, 568 / 4, 672 / 4, 676 / 4,
     (16 + 100 * 16) / 4},
};
constexpr std::uint32_t kVcmValid = 0xA56BDCE7;

// An entry is 22 words long, and its name fills bytes 56 to 87, so a name of 32 characters has no
// terminating zero.
constexpr std::uint32_t kVcmEntryWords = 88 / 4;
constexpr std::uint32_t kVcmNextWord = 24 / 4;
constexpr std::uint32_t kVcmSubWord = 28 / 4;
constexpr std::uint32_t kVcmNameByte = 56;
constexpr std::size_t kMaxVcmEntries = 4096;
// The queues' own layout belongs to the command server; the head of each
// (its control words and first records) is what both builds must agree on.
constexpr std::uint32_t kQueueWords = 256;
// Global memory is compared as far as it was handed out, up to 16 MB.
constexpr std::uint32_t kMaxGlobalWords = 0x01000000 / 4;

// Offsets in the section's words count from its base and wrap below it.
std::uint32_t from_cfg_offset(const SectionLayout& l, std::uint32_t offset) {
    // Unsigned 32-bit addition does the wrapping: base 0x27FF0000 with offset 0xFFFF0000 gives
    // 0x27FE0000.
    return l.base + offset;
}

// Appends the region once the whole read has succeeded, so a failed read adds nothing to the
// image. The reader's message is then prefixed with the region's name and address.
bool read_region(WordReader read, void* context, const std::string& name, std::uint32_t addr,
                 std::uint32_t count, std::vector<ImageRegion>* image, std::string* error) {
    ImageRegion r{name, addr, std::vector<std::uint32_t>(count)};
    if (!read(context, addr, count, r.words.data(), error)) {
        *error = name + " at 0x" +
                 [&] {
                     char b[16];
                     std::snprintf(b, sizeof b, "%08X", addr);
                     return std::string(b);
                 }() +
                 ": " + *error;
        return false;
    }
    image->push_back(std::move(r));
    return true;
}

// Takes the bytes from the top of each word downwards, so 0x41420000 yields "AB" and ends at the
// zero byte. Unprintable bytes become '?' to keep reports legible.
std::string entry_name(const std::vector<std::uint32_t>& words) {
    std::string name;
    for (std::uint32_t i = kVcmNameByte; i < kVcmEntryWords * 4; ++i) {
        // words are in host order; the name's bytes lie in board order
        char c = static_cast<char>(words[i / 4] >> (8 * (3 - i % 4)));
        if (c == '\0')
            break;
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return name;
}

// Walks the entries with an explicit stack, following the next and sub offsets of each. The sub
// offset is pushed last and popped first, so an entry's sub-entries come before its successor.
bool read_version_table(WordReader read, void* context, const SectionLayout& l,
                        const std::vector<std::uint32_t>& cfg, std::vector<ImageRegion>* image,
                        std::string* error) {
    // A section without the marker word has no table to follow, which counts as success.
    if (cfg[l.vcm_valid] != kVcmValid)
        return true;
    std::vector<std::uint32_t> pending{cfg[l.vcm_first_entry]};
    std::set<std::uint32_t> seen;
    while (!pending.empty()) {
        std::uint32_t offset = pending.back();
        pending.pop_back();
        // Offset 0 ends a chain, and an offset already seen is dropped, so entries that link back
        // to each other are read once.
        if (offset == 0 || !seen.insert(offset).second)
            continue;
        // Bounds the walk when damaged links keep leading to new offsets; the 4097th distinct one
        // fails before it is read.
        if (seen.size() > kMaxVcmEntries) {
            *error = "version table: more than 4096 entries (a loop in its offsets?)";
            return false;
        }
        std::uint32_t addr = from_cfg_offset(l, offset);
        // The entry goes into a temporary list because its final name is known only after its
        // words have been read.
        std::vector<ImageRegion> one;
        if (!read_region(read, context, "version table entry", addr, kVcmEntryWords, &one, error))
            return false;
        one[0].name = "version table entry \"" + entry_name(one[0].words) + "\"";
        pending.push_back(one[0].words[kVcmNextWord]);
        pending.push_back(one[0].words[kVcmSubWord]);
        image->push_back(std::move(one[0]));
    }
    return true;
}
} // namespace

bool read_image(WordReader read, void* context, std::vector<ImageRegion>* image,
                std::string* error) {
    return read_image(read, context, 10, image, error);
}

bool read_image(WordReader read, void* context, std::uint32_t board_type,
                std::vector<ImageRegion>* image, std::string* error) {
    // Regions from an earlier call are dropped. If a later read fails, those read up to then
    // remain, so the return value must be checked before the image is used.
    image->clear();
    const SectionLayout* found = nullptr;
    for (const SectionLayout& l : kLayouts)
        found = l.type == board_type ? &l : found;
    if (found == nullptr) {
        *error = "board type " + std::to_string(board_type) + " has no known configuration section";
        return false;
    }
    const SectionLayout& l = *found;
    if (!read_region(read, context, "configuration section", l.base, l.words, image, error))
        return false;
    // This has to be a copy: the reads below append to the image, which may reallocate it and
    // leave a reference dangling.
    const std::vector<std::uint32_t> cfg = image->front().words;
    if (cfg[l.msg_offs] != 0 &&
        !read_region(read, context, "message buffer", from_cfg_offset(l, cfg[l.msg_offs]),
                     l.msg_descriptor_words, image, error))
        return false;
    if (!read_version_table(read, context, l, cfg, image, error))
        return false;
    if (cfg[l.cqp] != 0 &&
        !read_region(read, context, "command queue", cfg[l.cqp], kQueueWords, image, error))
        return false;
    if (cfg[l.aqp] != 0 &&
        !read_region(read, context, "acknowledge queue", cfg[l.aqp], kQueueWords, image, error))
        return false;
    std::uint32_t start = cfg[l.malloc_start];
    std::uint32_t ptr = cfg[l.malloc_ptr];
    // Requiring ptr above start keeps the unsigned subtraction from wrapping and skips an unused
    // heap. A partial last word is dropped: 10 bytes in use give 2 words.
    if (start != 0 && ptr > start) {
        std::uint32_t words = (ptr - start) / 4;
        if (words > kMaxGlobalWords)
            words = kMaxGlobalWords;
        if (!read_region(read, context, "global memory in use", start, words, image, error))
            return false;
    }
    return true;
}

// Takes names, addresses and word counts from the layout and ignores its contents, so the result
// pairs up region by region in compare_images.
bool read_same_regions(WordReader read, void* context, const std::vector<ImageRegion>& layout,
                       std::vector<ImageRegion>* image, std::string* error) {
    image->clear();
    for (const ImageRegion& r : layout) {
        if (!read_region(read, context, r.name, r.addr, static_cast<std::uint32_t>(r.words.size()),
                         image, error))
            return false;
    }
    return true;
}

std::vector<WordDifference> compare_images(const std::vector<ImageRegion>& first,
                                           const std::vector<ImageRegion>& second) {
    std::vector<WordDifference> out;
    // A region at a different address does not match even under the same name; it is reported
    // twice, once as missing from each side. The map points into the second image, which must stay
    // unchanged meanwhile.
    std::map<std::pair<std::uint32_t, std::string>, const ImageRegion*> other;
    for (const ImageRegion& r : second)
        other[{r.addr, r.name}] = &r;
    std::set<std::pair<std::uint32_t, std::string>> matched;
    for (const ImageRegion& r : first) {
        auto it = other.find({r.addr, r.name});
        if (it == other.end()) {
            out.push_back({r.name + " (only in the first image)", r.addr,
                           r.words.empty() ? 0 : r.words[0], 0});
            continue;
        }
        matched.insert(it->first);
        const ImageRegion& s = *it->second;
        std::size_t n = std::max(r.words.size(), s.words.size());
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t a = i < r.words.size() ? r.words[i] : 0;
            std::uint32_t b = i < s.words.size() ? s.words[i] : 0;
            // The shorter region is padded with zeros, and the size tests report the padded words
            // even where the other side also holds 0.
            if (a != b || i >= r.words.size() || i >= s.words.size())
                out.push_back({r.name, r.addr + static_cast<std::uint32_t>(4 * i), a, b});
        }
    }
    for (const ImageRegion& s : second) {
        if (!matched.count({s.addr, s.name}))
            out.push_back({s.name + " (only in the second image)", s.addr, 0,
                           s.words.empty() ? 0 : s.words[0]});
    }
    return out;
}

bool read_map_file(const std::string& path, SymbolMap* symbols, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read map file " + path;
        return false;
    }
    // Clearing happens after the file has opened, so a missing file leaves the old symbols,
    // whereas a malformed line leaves those read before it.
    symbols->clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        unsigned addr = 0;
        char type = 0;
        char name[256] = {};
        // The width of 255 leaves room for the terminating zero in name. The type letter must be
        // present but is not kept.
        if (std::sscanf(line.c_str(), "%8x %c %255s", &addr, &type, name) != 3) {
            *error = path + ":" + std::to_string(number) + ": not an \"address type name\" line";
            return false;
        }
        // When several symbols share an address, emplace keeps the first one in the file.
        symbols->emplace(addr, name);
    }
    return true;
}

std::string describe(const WordDifference& d, const SymbolMap& symbols) {
    char text[256];
    std::string where;
    // upper_bound finds the first symbol above the address, so its predecessor is the nearest at
    // or below. A symbol at 0x27FF0454 and an address of 0x27FF0458 give "+4"; a distance of 4096
    // or more names no symbol.
    auto it = symbols.upper_bound(d.addr);
    // Only a near symbol says something; global memory lies far from any.
    if (it != symbols.begin() && d.addr - std::prev(it)->first < 4096) {
        --it;
        where = " (" + it->second + "+" + std::to_string(d.addr - it->first) + ")";
    }
    // The text is cut at 255 characters, so a very long region or symbol name can push the two
    // values out of the line.
    std::snprintf(text, sizeof text, "%s 0x%08X%s: 0x%08X vs 0x%08X", d.region.c_str(), d.addr,
                  where.c_str(), d.first, d.second);
    return text;
}

} // namespace ppcimage

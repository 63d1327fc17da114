// Every offset and length read from the image is checked against the image
// before use: the file is input, not trusted.
#include "version_strings.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

namespace qvcli {

namespace {

// Plug-ins are a few hundred kilobytes; anything far larger is not one.
constexpr std::streamoff kMaxImageBytes = 64 << 20;

// Bounds-checked little-endian view of the file's bytes. It holds a reference, so the vector must
// outlive it.
class Image {
public:
    explicit Image(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // The offset is compared first, so the subtraction cannot wrap; adding offset and length
    // instead could overflow for large values from the file.
    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    std::optional<uint64_t> Read(uint64_t offset, unsigned width) const {
        if (!Has(offset, width)) return std::nullopt;
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value |= uint64_t{bytes_[offset + i]} << (8 * i);
        return value;
    }
    // The fixed-width readers give 0 outside the image. Callers rely on this: a zero fails their
    // signature, size or count tests, or ends a string.
    uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(Read(offset, 2).value_or(0)); }
    uint32_t U32(uint64_t offset) const { return static_cast<uint32_t>(Read(offset, 4).value_or(0)); }
    uint64_t U64(uint64_t offset) const { return Read(offset, 8).value_or(0); }
    // Makes no check of its own; the range must have passed Has first.
    const uint8_t* At(uint64_t offset) const { return bytes_.data() + offset; }
    uint64_t size() const { return bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
};

// --- PE: resource directory -> RT_VERSION -> VS_VERSIONINFO ---------------

constexpr uint32_t kVersionResourceType = 16;
// Set in a directory entry that leads to another directory, clear in one that leads to a data
// entry.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;

struct PeSections {
    uint64_t table = 0;
    unsigned count = 0;
};

// File offset of an RVA inside one section's raw data, if any.
std::optional<uint64_t> FileOffset(const Image& image, const PeSections& sections, uint32_t rva) {
    for (unsigned i = 0; i < sections.count; ++i) {
        // Section headers are 40 bytes each. The fields read are the virtual address, the raw size
        // and the raw offset.
        const uint64_t header = sections.table + 40ull * i;
        if (!image.Has(header, 40)) return std::nullopt;
        const uint32_t address = image.U32(header + 12);
        const uint32_t raw_size = image.U32(header + 16);
        const uint32_t raw_offset = image.U32(header + 20);
        // With address 0x3000 and raw offset 0x1200, RVA 0x3010 becomes 0x1210. The raw size is
        // the limit, because bytes past it exist only in memory and not in the file.
        if (rva >= address && rva - address < raw_size) return uint64_t{raw_offset} + (rva - address);
    }
    return std::nullopt;
}

// The first entry of a resource directory whose id is `id` (any id when
// `id` is empty); returns its OffsetToData field.
std::optional<uint32_t> DirectoryEntry(const Image& image, uint64_t directory, std::optional<uint32_t> id) {
    if (!image.Has(directory, 16)) return std::nullopt;
    // The two counts are of named entries and of entries with a numeric id; both kinds lie in one
    // array after the 16-byte header.
    const unsigned entries = image.U16(directory + 12) + image.U16(directory + 14);
    for (unsigned i = 0; i < entries; ++i) {
        const uint64_t entry = directory + 16 + 8ull * i;
        if (!image.Has(entry, 8)) return std::nullopt;
        if (!id || image.U32(entry) == *id) return image.U32(entry + 4);
    }
    return std::nullopt;
}

// Converts up to `units` UTF-16 units to UTF-8 and stops early at a NUL. A read past the image
// gives 0 and so stops it too.
std::string Utf8(const Image& image, uint64_t offset, uint64_t units) {
    std::string out;
    for (uint64_t i = 0; i < units; ++i) {
        uint32_t c = image.U16(offset + 2 * i);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const uint32_t low = image.U16(offset + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                // A surrogate pair makes one character: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. The extra step of i skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes, with the upper five bits in the first: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One block of the version structure: length, value length, type, key,
// value and children, each aligned to four bytes from the block's start.
struct Block {
    // The positions are file offsets. After ReadBlock, value and children lie at or before end, so
    // later walks stay inside the block.
    uint64_t begin = 0;
    uint64_t end = 0;
    std::string key;
    uint64_t value = 0;
    uint64_t value_units = 0;  // UTF-16 units of a text value
    uint64_t children = 0;
};

// Rounds up relative to `base`, not to the file: offset 0x20E with base 0x200 is 14 bytes in and
// becomes 0x210.
uint64_t Align4(uint64_t offset, uint64_t base) { return base + ((offset - base + 3) & ~uint64_t{3}); }

// Reads the block at `begin`, which must end at or before `limit`. `base` is the start of the
// whole version data, against which positions are aligned. An empty result also serves as the end
// of a list of siblings.
std::optional<Block> ReadBlock(const Image& image, uint64_t begin, uint64_t limit, uint64_t base) {
    if (begin + 6 > limit || !image.Has(begin, 6)) return std::nullopt;
    Block b;
    b.begin = begin;
    const uint16_t length = image.U16(begin);
    const uint16_t value_length = image.U16(begin + 2);
    const uint16_t type = image.U16(begin + 4);
    // A length below the 6 header bytes would let the sibling walks stand still, so this test is
    // also what makes them end.
    if (length < 6 || begin + length > limit) return std::nullopt;
    b.end = begin + length;
    // The key runs to its NUL, or to the end of the block when it has none.
    uint64_t key_units = 0;
    while (begin + 6 + 2 * key_units + 2 <= b.end && image.U16(begin + 6 + 2 * key_units) != 0) ++key_units;
    b.key = Utf8(image, begin + 6, key_units);
    // Header, key and NUL come first. For "VS_VERSION_INFO" at the base that is 6 + 2 * 16 = 38,
    // aligned to 40; a binary value of 52 bytes then puts the children at 92.
    b.value = Align4(begin + 6 + 2 * (key_units + 1), base);
    // The value length counts UTF-16 units when the type is 1, else bytes.
    const uint64_t value_bytes = type == 1 ? 2ull * value_length : value_length;
    b.value_units = type == 1 ? value_length : 0;
    b.children = Align4(b.value + value_bytes, base);
    // Lengths inside the block may point past its end. A block without children also gets there by
    // alignment alone, and then Child finds nothing.
    if (b.value > b.end) b.value = b.end;
    if (b.children > b.end) b.children = b.end;
    if (b.value + 2 * b.value_units > b.end) b.value_units = (b.end - b.value) / 2;
    return b;
}

// Walks the siblings below `parent` and returns the first whose key matches; an empty `key` takes
// the first child whatever its name.
std::optional<Block> Child(const Image& image, const Block& parent, const std::string& key, uint64_t base) {
    uint64_t at = parent.children;
    while (std::optional<Block> child = ReadBlock(image, at, parent.end, base)) {
        if (key.empty() || child->key == key) return child;
        at = Align4(child->end, base);
    }
    return std::nullopt;
}

// Goes from the headers to the resource section, down the resource directories and into the
// version blocks. A missing step on the way returns the map still empty.
VersionStrings PeVersionStrings(const Image& image) {
    VersionStrings strings;
    // Offset 0x3C of the DOS header holds the position of the PE signature; the 20-byte COFF
    // header follows the signature.
    const uint32_t pe = image.U32(0x3C);
    if (image.U32(pe) != 0x00004550u) return strings;  // "PE\0\0"
    const uint64_t coff = uint64_t{pe} + 4;
    const uint64_t optional = coff + 20;
    PeSections sections;
    sections.count = image.U16(coff + 2);
    // The section table begins after the optional header, whose size is stored in the COFF header.
    sections.table = optional + image.U16(coff + 16);
    const uint16_t magic = image.U16(optional);
    // The data directories start 112 bytes into a PE32+ optional header and 96 into a PE32 one,
    // with their count in the four bytes before them.
    const uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
    const uint32_t directory_count = image.U32(directories - 4);
    // The resource directory has index 2, so at least three directories are needed.
    if ((magic != 0x10B && magic != 0x20B) || directory_count <= 2) return strings;
    const uint32_t resource_rva = image.U32(directories + 8 * 2);
    const std::optional<uint64_t> root = FileOffset(image, sections, resource_rva);
    if (!resource_rva || !root) return strings;

    // Type, then name, then language; the first of each below the type.
    std::optional<uint32_t> entry = DirectoryEntry(image, *root, kVersionResourceType);
    for (int level = 0; level < 2 && entry; ++level) {
        if (!(*entry & kSubdirectoryBit)) return strings;
        // Offsets in directory entries count from the resource root, not from the directory that
        // holds them.
        entry = DirectoryEntry(image, *root + (*entry & ~kSubdirectoryBit), std::nullopt);
    }
    if (!entry || (*entry & kSubdirectoryBit)) return strings;
    const uint64_t data_entry = *root + *entry;
    if (!image.Has(data_entry, 16)) return strings;
    // Unlike the directory offsets, the data entry holds an RVA, so it goes through the section
    // table again.
    const std::optional<uint64_t> data = FileOffset(image, sections, image.U32(data_entry));
    const uint32_t data_size = image.U32(data_entry + 4);
    if (!data || !image.Has(*data, data_size)) return strings;

    const std::optional<Block> info = ReadBlock(image, *data, *data + data_size, *data);
    if (!info || info->key != "VS_VERSION_INFO") return strings;
    const std::optional<Block> file_info = Child(image, *info, "StringFileInfo", *data);
    if (!file_info) return strings;
    // Only the first string table is read, whatever its language.
    const std::optional<Block> table = Child(image, *file_info, "", *data);
    if (!table) return strings;
    uint64_t at = table->children;
    while (std::optional<Block> string = ReadBlock(image, at, table->end, *data)) {
        // Should a key occur twice, the later value replaces the earlier.
        strings[string->key] = Utf8(image, string->value, string->value_units);
        at = Align4(string->end, *data);
    }
    return strings;
}

// --- ELF: the ".qv_version" section of "Key=Value" lines ------------------

VersionStrings ElfVersionStrings(const Image& image) {
    VersionStrings strings;
    // Bytes 4 and 5 can be read because VersionStringsOfImage has already required 0x40 bytes.
    const uint8_t elf_class = image.At(0)[4];
    const uint8_t encoding = image.At(0)[5];
    if ((elf_class != 1 && elf_class != 2) || encoding != 1) return strings;  // little-endian only
    const bool wide = elf_class == 2;
    // The 64-bit header has wider address fields, so the section table's position and the fields
    // after it lie at other offsets than in the 32-bit one.
    const uint64_t table = wide ? image.U64(0x28) : image.U32(0x20);
    const uint16_t entry_size = image.U16(wide ? 0x3A : 0x2E);
    const uint16_t count = image.U16(wide ? 0x3C : 0x30);
    const uint16_t names_index = image.U16(wide ? 0x3E : 0x32);
    // An entry must hold the fields read below: the last ends at 0x28 in 64-bit files and at 0x18
    // in 32-bit ones. The index test also covers a count of 0.
    if (entry_size < (wide ? 0x28 : 0x18) || names_index >= count) return strings;

    struct Section {
        uint32_t name;
        uint64_t offset;
        uint64_t size;
    };
    auto section = [&](unsigned i) -> std::optional<Section> {
        const uint64_t header = table + uint64_t{entry_size} * i;
        if (!image.Has(header, entry_size)) return std::nullopt;
        if (wide) return Section{image.U32(header), image.U64(header + 0x18), image.U64(header + 0x20)};
        return Section{image.U32(header), image.U32(header + 0x10), image.U32(header + 0x14)};
    };
    const std::optional<Section> names = section(names_index);
    if (!names || !image.Has(names->offset, names->size)) return strings;
    static const char kName[] = ".qv_version";
    for (unsigned i = 0; i < count; ++i) {
        const std::optional<Section> s = section(i);
        // The name must start inside the name table with room for kName and its NUL. Since the NUL
        // is compared too, a longer name with the same beginning does not match.
        if (!s || s->name >= names->size || names->size - s->name < sizeof kName) continue;
        if (std::memcmp(image.At(names->offset + s->name), kName, sizeof kName) != 0) continue;
        if (!image.Has(s->offset, s->size)) return strings;
        const uint8_t* text = image.At(s->offset);
        // The text ends at the first NUL, or with the section if there is none.
        const std::string lines(text, std::find(text, text + s->size, uint8_t{0}));
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos) end = lines.size();
            const std::string line = lines.substr(start, end - start);
            const size_t equals = line.find('=');
            // Splits at the first '=', so "Key=a=b" gives the value "a=b". Lines without '=' are
            // passed over.
            if (equals != std::string::npos) strings[line.substr(0, equals)] = line.substr(equals + 1);
            start = end + 1;
        }
        return strings;
    }
    return strings;
}

}  // namespace

VersionStrings VersionStringsOfImage(const std::vector<uint8_t>& bytes) {
    const Image image(bytes);
    // 0x40 bytes cover the DOS header up to the end of its PE offset, and the ELF header fields
    // read above, the last of which ends at 0x40.
    if (image.Has(0, 0x40) && image.At(0)[0] == 'M' && image.At(0)[1] == 'Z') return PeVersionStrings(image);
    if (image.Has(0, 0x40) && std::memcmp(image.At(0), "\x7f" "ELF", 4) == 0) return ElfVersionStrings(image);
    return {};
}

VersionStrings ReadVersionStrings(const std::string& path) {
    // Opened at the end so that tellg gives the size; a failed tellg gives -1, which the size test
    // below rejects.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxImageBytes) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return VersionStringsOfImage(bytes);
}

}  // namespace qvcli

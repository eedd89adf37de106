/*
 * Builds test inputs: multi-picture files with an MP index in APP2, small preview JPEGs,
 * byte-level edits, marker segments and JPEG XT packets. It also runs exiftool and ffprobe through
 * a shell on a temporary copy of the bytes. `multiPictureFile` writes the primary twice. The first
 * draft uses zeroed index entries to learn the primary's size and the MP header's offset. The
 * second pass fills in real values. Every index field has a fixed width, so the second pass must
 * not change the size.
 */
#include "ContainerSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace flenn::container {

namespace {

// Writes the low `width` bytes of `value`; higher bytes are dropped. For example, 0x1234 at width
// 2 gives 34 12 little-endian and 12 34 big-endian.
void put(std::string &out, std::uint32_t value, int width, bool littleEndian) {
    for (int b = 0; b < width; b++) {
        int shift = 8 * (littleEndian ? b : width - 1 - b);
        out.push_back(char(value >> shift & 0xFF));
    }
}

// One 16-byte MP entry: attribute, picture size, and offset counted from the MP header.
struct Entry {
    std::uint32_t attribute, size, offset;
};

// The APP2 payload of an MP index with the three usual IFD fields and `entries`.
std::string indexPayload(bool littleEndian, const std::vector<Entry> &entries) {
    // Four bytes of "MPF" with its terminating zero, then the byte-order mark, where offsets
    // start.
    std::string p = std::string("MPF", 4) + (littleEndian ? "II" : "MM");
    put(p, 0x2A, 2, littleEndian);
    put(p, 8, 4, littleEndian); // IFD right after the header
    // Three fields, at offset 8 (`ifdCountAt`). The fields start at 10, 22 and 34, each 12 bytes
    // long. The next-IFD word follows at 46, so the table starts at 50 (`entryTableAt`).
    put(p, 3, 2, littleEndian);
    // Type 7 with count 4 holds the four version characters inline.
    put(p, 0xB000, 2, littleEndian), put(p, 7, 2, littleEndian), put(p, 4, 4, littleEndian);
    p += "0100";
    // Type 4 with count 1 holds the number of entries inline.
    put(p, 0xB001, 2, littleEndian), put(p, 4, 2, littleEndian), put(p, 1, 4, littleEndian);
    put(p, std::uint32_t(entries.size()), 4, littleEndian);
    // Type 7 with a count of 16 bytes per entry; the value is the table's offset rather than the
    // data.
    put(p, 0xB002, 2, littleEndian), put(p, 7, 2, littleEndian);
    put(p, std::uint32_t(16 * entries.size()), 4, littleEndian);
    put(p, std::uint32_t(entryTableAt), 4, littleEndian);
    put(p, 0, 4, littleEndian); // no next IFD
    // Each entry is attribute, size and offset, followed by a zero word.
    for (const Entry &e : entries) {
        put(p, e.attribute, 4, littleEndian), put(p, e.size, 4, littleEndian);
        put(p, e.offset, 4, littleEndian), put(p, 0, 4, littleEndian);
    }
    return p;
}

// Segment order in the primary: `before`, then the index APP2, then `after`.
Bytes primaryWith(const MultiPictureLayout &layout, const std::vector<Entry> &entries) {
    fixtures::JPEGOptions options = layout.primary;
    options.segments = layout.before;
    options.segments.push_back({0xE2, indexPayload(layout.littleEndian, entries)});
    options.segments.insert(options.segments.end(), layout.after.begin(), layout.after.end());
    return fixtures::jpeg(options);
}

} // namespace

Bytes fixture(const std::string &relative) {
    return fixtures::readFile(std::filesystem::path(FLENN_FIXTURES) / relative);
}

Bytes preview(unsigned seed) {
    fixtures::JPEGOptions options;
    options.width = 24;
    options.height = 16;
    options.seed = seed;
    return fixtures::jpeg(options);
}

BuiltFile multiPictureFile(const MultiPictureLayout &layout) {
    // One entry for the primary plus one per following picture, all zero for the sizing draft.
    std::vector<Entry> entries(layout.following.size() + 1, Entry{0, 0, 0});
    Bytes draft = primaryWith(layout, entries);
    BuiltFile built;
    // The header lies 8 bytes past an APP2 marker whose payload starts with "MP": 2 bytes of
    // marker, 2 of length, then "MPF\0". If several match, the last one wins.
    for (auto [marker, at] : fixtures::headerMarkers(draft))
        if (marker == 0xE2 && draft[at + 4] == 'M' && draft[at + 5] == 'P')
            built.header = at + 8;

    // The primary is listed with its own full size and offset 0.
    entries[0] = {primaryImage, std::uint32_t(draft.size()), 0};
    std::size_t at = draft.size();
    // Slot 0 is kept for the primary, which is only final after the second write.
    std::vector<Bytes> parts{Bytes()};
    for (std::size_t i = 0; i < layout.following.size(); i++) {
        const Picture &picture = layout.following[i];
        if (picture.bytes.empty()) {
            entries[i + 1] = {picture.attribute, 0, 0};
            built.starts.push_back(0);
            continue;
        }
        // Offsets are relative to the MP header. For example, with the header at 30 and a primary
        // of 2000 bytes, the first picture gets offset 1970.
        entries[i + 1] = {picture.attribute, std::uint32_t(picture.bytes.size()),
                          std::uint32_t(at - built.header)};
        built.starts.push_back(at);
        parts.push_back(picture.bytes);
        at += picture.bytes.size();
    }
    // The second write has the same field widths, so only the values differ.
    built.primary = primaryWith(layout, entries);
    if (built.primary.size() != draft.size())
        throw std::logic_error("the primary changed size with its index values");
    parts[0] = built.primary;
    built.file = fixtures::concatenated(parts);
    return built;
}

std::uint32_t get32(const Bytes &bytes, std::size_t at, bool littleEndian) {
    std::uint32_t value = 0;
    for (int b = 0; b < 4; b++)
        value |= std::uint32_t(bytes[at + b]) << (8 * (littleEndian ? b : 3 - b));
    return value;
}

// `replacement` must fit between `at` and the end of `bytes`.
Bytes withBytes(const Bytes &bytes, std::size_t at, const std::string &replacement) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    std::copy(replacement.begin(), replacement.end(), copy.begin() + std::ptrdiff_t(at));
    return Bytes(std::move(copy));
}

Bytes with32(const Bytes &bytes, std::size_t at, std::uint32_t value, bool littleEndian) {
    std::string encoded;
    put(encoded, value, 4, littleEndian);
    return withBytes(bytes, at, encoded);
}

Bytes with16(const Bytes &bytes, std::size_t at, std::uint16_t value, bool littleEndian) {
    std::string encoded;
    put(encoded, value, 2, littleEndian);
    return withBytes(bytes, at, encoded);
}

// Removes bytes from `start` up to, but not including, `end`.
Bytes without(const Bytes &bytes, std::size_t start, std::size_t end) {
    return fixtures::concatenated({bytes.prefix(start), bytes.suffix(end)});
}

Bytes inserted(const Bytes &bytes, std::size_t at, const Bytes &insertion) {
    return fixtures::concatenated({bytes.prefix(at), insertion, bytes.suffix(at)});
}

Bytes segment(std::uint8_t marker, const std::string &payload) {
    std::string s{char(0xFF), char(marker)};
    // The length counts its own 2 bytes and the payload, not the marker.
    put(s, std::uint32_t(payload.size() + 2), 2, false);
    return Bytes::copying(s + payload);
}

std::string bigEndian(std::uint32_t value, int width) {
    std::string out;
    put(out, value, width, false);
    return out;
}

std::string packet(int instance, std::uint32_t sequence, std::uint32_t boxLength,
                   const std::string &content, const std::string &boxType) {
    // "JP", a 2-byte instance and a 4-byte sequence number, then the box header: a 4-byte length
    // and the box type, followed by `content`.
    return "JP" + bigEndian(std::uint32_t(instance), 2) + bigEndian(sequence, 4) +
           bigEndian(boxLength, 4) + boxType + content;
}

std::string described(const std::string &label, const std::string &rest) {
    // The length field is always 30, whatever the label. The label follows "jumd" directly, then
    // fixed bytes, then `rest`.
    return bigEndian(30, 4) + "jumd" + label +
           std::string("\0\x11\0\x10\x80\0\0\xaa\0\x38\x9b\x71", 12) + rest;
}

namespace {

// The standard output of `program` with `arguments` and the bytes, written to a temporary file
// of the given name, as its last argument.
std::string output(const std::string &program, const std::string &arguments, const Bytes &file,
                   const std::string &name) {
    // The folder and the file written into it exist only for the length of this call.
    fixtures::TemporaryFolder folder;
    std::filesystem::path path = folder / name;
    fixtures::writeFile(path, file);
    // The path is single-quoted for the shell, and the tool's error output is discarded.
    std::string command = program + " " + arguments + " '" + path.string() + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + program);
    std::string printed;
    std::array<char, 4096> buffer;
    // Reads until `fread` returns 0, at end of output or on error.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        printed.append(buffer.data(), n);
    // The exit status is not checked; only what was printed is returned.
    pclose(pipe);
    return printed;
}

} // namespace

bool exiftoolAvailable() {
    // The probe runs once per process; later calls reuse the result.
    static const bool available = std::system("exiftool -ver >/dev/null 2>&1") == 0;
    return available;
}

std::string exiftool(const std::string &arguments, const Bytes &file) {
    // The file name gives the tool a ".jpg" extension; ffprobe below gets ".mp4".
    return output("exiftool", arguments, file, "photo.jpg");
}

bool ffprobeAvailable() {
    static const bool available = std::system("ffprobe -version >/dev/null 2>&1") == 0;
    return available;
}

std::string ffprobe(const std::string &arguments, const Bytes &video) {
    return output("ffprobe", arguments, video, "video.mp4");
}

} // namespace flenn::container

/*
 * Builds motion-photo fixtures: XMP packets describing the video as a container directory or as a
 * micro-video offset, a little-endian trailer of named blocks, and a JPEG whose XMP segment is
 * replaced. motionPhoto() picks one of three layouts and appends the video after the picture,
 * either bare behind an XMP-carrying header or inside a trailer block. clip() loads the sample
 * video from the fixture files.
 */
#include "MotionPhotos.h"

#include <filesystem>

#include "Fixtures.h"
#include "FlennCore/Container/JPEGHeader.h"
#include "FlennCore/Container/XMP.h"
#include "FlennCore/Container/XMPLabel.h"

namespace flenn::fixtures {

namespace {

// Little-endian over width bytes: 258 with width 2 gives 0x02 then 0x01.
std::string little(std::uint32_t value, int width) {
    std::string out;
    for (int b = 0; b < width; b++)
        out.push_back(char(value >> (8 * b) & 0xFF));
    return out;
}

std::string text(const Bytes &bytes) {
    return {bytes.begin(), bytes.end()};
}

// An absent value yields nothing, so optional item fields drop out of the element.
std::string attribute(const std::string &name, const std::optional<std::string> &value) {
    return value ? " " + name + "=\"" + *value + "\"" : "";
}

} // namespace

Bytes clip() {
    return readFile(std::filesystem::path(FLENN_FIXTURE_FILES) / "motion" / "clip.mp4");
}

// description supplies everything between <rdf:Description and its closing tag, starting with a
// space; 200 spaces of padding precede the packet end.
std::string xmpPacket(const std::string &description) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.0-jc003\">\n"
           "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "    <rdf:Description" +
           description +
           "</rdf:Description>\n"
           "  </rdf:RDF>\n"
           "</x:xmpmeta>\n" +
           std::string(200, ' ') + "\n<?xpacket end=\"w\"?>";
}

std::string motionPhotoDescription(const std::vector<DirectoryItem> &items,
                                   const std::string &motionPhoto) {
    std::string description =
        " rdf:about=\"\"\n"
        "        xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"\n"
        "        xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
        "        xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
        "      GCamera:MotionPhoto=\"" +
        motionPhoto +
        "\"\n"
        "      GCamera:MotionPhotoVersion=\"1\"\n"
        "      GCamera:MotionPhotoPresentationTimestampUs=\"500000\">\n"
        "      <Container:Directory>\n"
        "        <rdf:Seq>\n";
    for (const DirectoryItem &item : items)
        description +=
            "          <rdf:li rdf:parseType=\"Resource\">\n"
            "            <Container:Item" +
            attribute("Item:Mime", item.mime) + attribute("Item:Semantic", item.semantic) +
            attribute("Item:Length", item.length) + attribute("Item:Padding", item.padding) +
            "/>\n"
            "          </rdf:li>\n";
    return description + "        </rdf:Seq>\n      </Container:Directory>\n    ";
}

// Both values go in verbatim; motionPhoto passes the video's size as the offset, the video being
// the file's last bytes.
std::string microVideoDescription(const std::string &offset, const std::string &microVideo) {
    return " rdf:about=\"\"\n"
           "        xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"\n"
           "      GCamera:MicroVideo=\"" +
           microVideo +
           "\"\n"
           "      GCamera:MicroVideoVersion=\"1\"\n"
           "      GCamera:MicroVideoOffset=\"" +
           offset +
           "\"\n"
           "      GCamera:MicroVideoPresentationTimestampUs=\"500000\">\n    ";
}

// Blocks come first, each as two zero bytes, kind, name length, name and data; each entry holds
// the distance from its block's start to the directory and the block's length. Blocks of 30 and 20
// bytes give offsets 50 and 20, lengths 30 and 20.
Bytes samsungTrailer(const std::vector<TrailerBlock> &blocks) {
    std::string data, entries;
    std::vector<std::size_t> starts;
    for (const TrailerBlock &block : blocks) {
        starts.push_back(data.size());
        data += little(0, 2) + little(block.kind, 2) + little(std::uint32_t(block.name.size()), 4) +
                block.name + text(block.data);
    }
    for (std::size_t i = 0; i < blocks.size(); i++) {
        const std::size_t end = i + 1 < blocks.size() ? starts[i + 1] : data.size();
        entries += little(0, 2) + little(blocks[i].kind, 2) +
                   little(std::uint32_t(data.size() - starts[i]), 4) +
                   little(std::uint32_t(end - starts[i]), 4);
    }
    // Twelve bytes of heading plus twelve per entry, so two blocks make 36, written before the
    // final four-byte tag.
    const std::string directory =
        "SEFH" + little(107, 4) + little(std::uint32_t(blocks.size()), 4) + entries;
    return Bytes::copying(data + directory + little(std::uint32_t(directory.size()), 4) + "SEFT");
}

// Any existing XMP segment is cut out first; the new one goes after the leading run of APP0 and
// APP1 segments, or right after the start of image if there is none.
Bytes withXMP(const Bytes &jpeg, const std::string &packet) {
    Bytes without = jpeg;
    if (auto old = XMP::segment(JPEGHeader::segments(jpeg.span()), jpeg.span()))
        without = concatenated({jpeg.prefix(old->range.start), jpeg.suffix(old->range.end)});
    std::size_t at = 2;
    for (const JPEGHeader::Segment &segment : JPEGHeader::segments(without.span())) {
        if (segment.marker != 0xE0 && segment.marker != 0xE1)
            break;
        at = segment.range.end;
    }
    const std::string payload = std::string(ContentCredentials::xmpSignature) + packet;
    // The big-endian length field counts itself and the payload, and holds at most 65535.
    const std::size_t length = payload.size() + 2;
    std::string segment{char(0xFF), char(0xE1), char(length >> 8), char(length & 0xFF)};
    return concatenated(
        {without.prefix(at), Bytes::copying(segment + payload), without.suffix(at)});
}

Bytes motionPhoto(const Bytes &photo, MotionPhoto::Layout layout, const Bytes &video) {
    const std::string length = std::to_string(video.size());
    switch (layout) {
    case MotionPhoto::Layout::containerDirectory: {
        std::string description = motionPhotoDescription(
            {{"Primary", "image/jpeg", "0", "0"}, {"MotionPhoto", "video/mp4", length, {}}});
        return concatenated({withXMP(photo, xmpPacket(description)), video});
    }
    case MotionPhoto::Layout::microVideo:
        return concatenated({withXMP(photo, xmpPacket(microVideoDescription(length))), video});
    case MotionPhoto::Layout::samsungTrailer:
        // The photo stays as it is; the video travels in a trailer block beside a time block, with
        // no XMP added.
        return concatenated(
            {photo, samsungTrailer({{motionPhotoData, "MotionPhoto_Data", video},
                                    {imageTimeData, "Image_UTC_Data",
                                     Bytes::copying(std::string_view("1700000000000"))}})});
    }
    // Reached only for a value outside the three layouts: the photo comes back unchanged.
    return photo;
}

} // namespace flenn::fixtures

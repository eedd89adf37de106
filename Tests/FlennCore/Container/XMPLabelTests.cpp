/*
 * Exercises ContentCredentials' XMP labelling. It covers writeLabel adding a fresh XMP segment to
 * a JPEG that has none, and labeled inserting a DigitalSourceType into an existing packet only
 * where it belongs. It checks the size limit, which a packet may reach only by giving up trailing
 * padding, and the openingTags scanner the labelling relies on. Each label case is checked both on
 * the packet text and inside a JPEG, where unchanged input must stay byte for byte identical.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ContainerSupport.h"
#include "FlennCore/Container/ContentCredentials.h"
#include "FlennCore/Container/XMPLabel.h"

namespace flenn {
namespace {

using ContentCredentials::xmpSignature;

// The type every test writes; otherType is a different value that an existing label may already
// hold.
const std::string type = "http://cv.iptc.org/newscodes/digitalsourcetype/trainedAlgorithmicMedia";
const std::string otherType = "http://cv.iptc.org/newscodes/digitalsourcetype/digitalCapture";
const std::string extension = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";
// declaration and label are the exact attribute text the labelling inserts, each with its leading
// space, so expected packets can be spliced together from them.
const std::string declaration = " xmlns:Iptc4xmpExt=\"" + extension + "\"";
const std::string label = " Iptc4xmpExt:DigitalSourceType=\"" + type + "\"";
const std::string rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// The largest packet size passed to labeled in these tests.
constexpr std::size_t limit = 65504;

// An XMP packet as editors write it: white space between elements, padding before the trailer.
std::string xmp(const std::string &body, const std::string &padding = "\n   \n") {
    // The body sits inside rdf:RDF, and the padding goes between the closing xmpmeta tag and the
    // trailer, where labeled may take bytes back.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"" +
           rdfNamespace + "\">\n  " + body + "\n </rdf:RDF>\n</x:xmpmeta>" + padding +
           "<?xpacket end=\"w\"?>";
}

Bytes xmpSegment(const std::string &packet) {
    // An APP1 segment whose payload is the XMP signature followed by the packet.
    return container::segment(0xE1, std::string(xmpSignature) + packet);
}

// A small JPEG carrying the packet in an XMP segment after its JFIF segment.
Bytes jpegWithXMP(const std::string &packet) {
    return container::inserted(fixtures::jpeg(), 20, xmpSegment(packet));
}

// writeLabel edits a byte vector in place, so each JPEG is copied out of Bytes before the call.
std::vector<std::uint8_t> vector(const Bytes &bytes) {
    return {bytes.begin(), bytes.end()};
}

// With no JFIF or other segments to follow, the new segment goes right after the start of image,
// at offset 2.
TEST(XMPLabelNewPacket, IsTheFixedPacketAroundTheType) {
    fixtures::JPEGOptions options;
    options.jfif = false;
    Bytes jpeg = fixtures::jpeg(options);
    std::vector<std::uint8_t> bytes = vector(jpeg);
    ASSERT_TRUE(ContentCredentials::writeLabel(type, bytes));

    const std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
                               rdfNamespace +
                               "\">"
                               "<rdf:Description rdf:about=\"\"" +
                               declaration + label +
                               "/>"
                               "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // Pins the fixed text around the type: any change to the packet template changes this length.
    ASSERT_EQ(packet.size(), 323 + type.size());
    Bytes labelled(std::move(bytes));
    // The labelled file must equal the original with exactly this one segment inserted at offset
    // 2.
    EXPECT_TRUE(labelled == container::inserted(jpeg, 2, xmpSegment(packet)));
    if (container::exiftoolAvailable()) {
        EXPECT_EQ(container::exiftool("-s3 -XMP-iptcExt:DigitalSourceType", labelled), type + "\n");
    }
}

TEST(XMPLabelNewPacket, GoesAfterExifOrTheLeadingAPP0Run) {
    const std::string exif = std::string("Exif\0\0", 6) + "MM";
    struct Case {
        const char *name;
        bool jfif;
        std::vector<fixtures::Segment> segments;
        int follows; // index of the segment the new one follows; -1: the start of image
    };
    // The new segment follows an Exif APP1 wherever it sits, otherwise the run of APP0 segments at
    // the very start; an APP0 after another segment starts no run. "Exif\0" lacks the second zero
    // byte, so that APP1 does not count as Exif.
    const Case cases[] = {
        {"after Exif", true, {{0xE1, exif}, {0xE2, "ICC"}}, 1},
        {"after Exif that comes later", true, {{0xE2, "ICC"}, {0xFE, "note"}, {0xE1, exif}}, 3},
        {"after the APP0 run", true, {{0xE0, std::string("JFXX\0", 5)}, {0xE2, "ICC"}}, 1},
        {"only the leading APP0 run counts", true, {{0xE2, "ICC"}, {0xE0, "AVI1"}}, 0},
        {"after the start of image", false, {{0xE2, "ICC"}}, -1},
        {"an APP1 that is not Exif", false, {{0xE1, "Exif\0"}, {0xE0, "AVI1"}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::JPEGOptions options;
        options.jfif = c.jfif;
        options.segments = c.segments;
        Bytes jpeg = fixtures::jpeg(options);
        auto markers = fixtures::headerMarkers(jpeg);
        // headerMarkers lists the header segments, the JFIF segment first when present, so
        // `follows` indexes that list and the new segment starts where the next entry starts.
        std::size_t at = c.follows < 0 ? 2 : markers[std::size_t(c.follows) + 1].second;

        std::vector<std::uint8_t> bytes = vector(jpeg);
        ASSERT_TRUE(ContentCredentials::writeLabel(type, bytes));
        Bytes labelled(std::move(bytes));
        ASSERT_GT(labelled.size(), jpeg.size());
        const std::size_t added = labelled.size() - jpeg.size();
        // Cutting the added bytes back out at `at` must restore the original, so nothing else in
        // the file moved or changed.
        EXPECT_TRUE(container::without(labelled, at, at + added) == jpeg);
        // at + 4 skips the new segment's marker and length field to reach its payload.
        EXPECT_EQ(labelled.slice(at + 4, xmpSignature.size()), Bytes::copying(xmpSignature));
    }
}

struct LabelCase {
    const char *name;
    std::string packet;
    std::optional<std::string> expected;
};

TEST(XMPLabelLabeled, AddsTheLabelOnlyWhereItBelongs) {
    const std::string same = "<rdf:Description rdf:about=\"\"" + declaration + label + "/>";
    const std::string element = "<rdf:Description rdf:about=\"\"" + declaration + ">";
    const std::string dc =
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:format>image/jpeg</dc:format></rdf:Description>";
    const std::string built = "<rdf:Description rdf:about=\"\"" + declaration + label + "/>";
    // builtInside expects a new description right after the rdf:RDF opening tag, which ends two
    // characters past the namespace, at its closing quote and ">".
    std::string builtInside = xmp(""); // right after the rdf:RDF tag
    builtInside.insert(builtInside.find(rdfNamespace) + rdfNamespace.size() + 2, built);
    // nullopt means labeled refuses; an expected packet equal to the input means the type was
    // already present. A label with another or empty value, a prefix bound elsewhere, no rdf:RDF
    // or bad XML are refused. dc.substr(16) and element.substr(16) drop "<rdf:Description", so the
    // insertion sits right after the element name and ahead of existing attributes. Only a
    // description directly inside rdf:RDF is labelled; with none, one is built there, expanding a
    // self-closing rdf:RDF.
    const LabelCase cases[] = {
        {"same type as an attribute", xmp(same), xmp(same)},
        {"same type as an element with white space",
         xmp(element + "<Iptc4xmpExt:DigitalSourceType>\n   " + type +
             "\n  </Iptc4xmpExt:DigitalSourceType></rdf:Description>"),
         xmp(element + "<Iptc4xmpExt:DigitalSourceType>\n   " + type +
             "\n  </Iptc4xmpExt:DigitalSourceType></rdf:Description>")},
        {"same type as a resource",
         xmp(element + "<Iptc4xmpExt:DigitalSourceType rdf:resource=\"" + type +
             "\"/></rdf:Description>"),
         xmp(element + "<Iptc4xmpExt:DigitalSourceType rdf:resource=\"" + type +
             "\"/></rdf:Description>")},
        {"same type under another prefix",
         xmp("<rdf:Description xmlns:ext=\"" + extension + "\" ext:DigitalSourceType=\"" + type +
             "\"/>"),
         xmp("<rdf:Description xmlns:ext=\"" + extension + "\" ext:DigitalSourceType=\"" + type +
             "\"/>")},
        {"another type as an attribute",
         xmp("<rdf:Description" + declaration + " Iptc4xmpExt:DigitalSourceType=\"" + otherType +
             "\"/>"),
         std::nullopt},
        {"another type as an element",
         xmp(element + "<Iptc4xmpExt:DigitalSourceType>" + otherType +
             "</Iptc4xmpExt:DigitalSourceType></rdf:Description>"),
         std::nullopt},
        {"an empty label", xmp(element + "<Iptc4xmpExt:DigitalSourceType/></rdf:Description>"),
         std::nullopt},
        {"description without the namespace", xmp(dc),
         xmp("<rdf:Description" + declaration + label + dc.substr(16))},
        {"description declaring the namespace",
         xmp(element + "<Iptc4xmpExt:Event>x</Iptc4xmpExt:Event></rdf:Description>"),
         xmp("<rdf:Description" + label + element.substr(16) +
             "<Iptc4xmpExt:Event>x</Iptc4xmpExt:Event></rdf:Description>")},
        {"prefix bound to another namespace",
         xmp("<rdf:Description xmlns:Iptc4xmpExt=\"http://example.com/ext/\"/>"), std::nullopt},
        {"the first description directly inside rdf:RDF",
         xmp("<foo:Wrap xmlns:foo=\"f\"><rdf:Description rdf:about=\"inner\"/></foo:Wrap>"
             "<rdf:Description rdf:about=\"outer\"/>"),
         xmp("<foo:Wrap xmlns:foo=\"f\"><rdf:Description rdf:about=\"inner\"/></foo:Wrap>"
             "<rdf:Description" +
             declaration + label + " rdf:about=\"outer\"/>")},
        {"no description", xmp(""), builtInside},
        {"self-closing rdf:RDF",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + rdfNamespace +
             "\"/></x:xmpmeta>",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + rdfNamespace + "\">" +
             built + "</rdf:RDF></x:xmpmeta>"},
        {"a description outside rdf:RDF is not used",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + rdfNamespace +
             "\"></rdf:RDF><foo:Bar xmlns:foo=\"f\"><rdf:Description/></foo:Bar></x:xmpmeta>",
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + rdfNamespace + "\">" +
             built + "</rdf:RDF><foo:Bar xmlns:foo=\"f\"><rdf:Description/></foo:Bar></x:xmpmeta>"},
        {"no rdf:RDF", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>", std::nullopt},
        {"not well formed", xmp("<rdf:Description>"), std::nullopt},
    };
    for (const LabelCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentCredentials::labeled(c.packet, type, limit), c.expected);

        // In a JPEG: unchanged byte for byte unless a label is added, and then readable.
        Bytes jpeg = jpegWithXMP(c.packet);
        std::vector<std::uint8_t> bytes = vector(jpeg);
        EXPECT_EQ(ContentCredentials::writeLabel(type, bytes), c.expected.has_value());
        Bytes labelled(std::move(bytes));
        // A refused packet and one already holding the type must leave the JPEG byte for byte as
        // it was.
        if (!c.expected || *c.expected == c.packet) {
            EXPECT_TRUE(labelled == jpeg);
        } else {
            EXPECT_TRUE(labelled == jpegWithXMP(*c.expected));
            if (container::exiftoolAvailable()) {
                EXPECT_EQ(container::exiftool("-s3 -XMP-iptcExt:DigitalSourceType", labelled),
                          type + "\n");
            }
        }
    }
}

// A packet of exactly `size` bytes whose trailer is preceded by `padding` spaces.
std::string packetOfSize(std::size_t size, std::size_t padding) {
    // `before` is the whole packet without padding, cut at the opening quote of dc:note; the note
    // is filled with 'n' until the total is `size`. Callers must pass a size of at least `fixed`.
    const std::string before = xmp("<rdf:Description rdf:about=\"\" xmlns:dc=\"d\" dc:note=\"", "");
    const std::size_t fixed = before.size() + 3 + padding; // 3: the closing quote and "/>"
    std::string packet = xmp("<rdf:Description rdf:about=\"\" xmlns:dc=\"d\" dc:note=\"" +
                                 std::string(size - fixed, 'n') + "\"/>",
                             std::string(padding, ' '));
    EXPECT_EQ(packet.size(), size);
    return packet;
}

TEST(XMPLabelLabeled, GrowsBeyondTheLimitOnlyIntoItsPadding) {
    // Labelling adds `added` bytes. With limit 65504, excess = 65500 + added - 65504 = added - 4:
    // the padding a 65500-byte packet must give up to stay within the limit.
    const std::size_t added = declaration.size() + label.size();
    const std::size_t excess = 65500 + added - limit;
    struct Case {
        const char *name;
        std::size_t size, padding;
        bool labelled;
    };
    // A packet of limit - added bytes grows to exactly the limit and needs no padding; a
    // 65500-byte packet is labelled only if its padding covers the excess.
    const Case cases[] = {
        {"200 bytes of padding", 65500, 200, true},
        {"padding exactly the excess", 65500, excess, true},
        {"padding one byte short", 65500, excess - 1, false},
        {"no padding", 65500, 0, false},
        {"no padding needed", limit - added, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packet = packetOfSize(c.size, c.padding);
        std::optional<std::string> result = ContentCredentials::labeled(packet, type, limit);
        ASSERT_EQ(result.has_value(), c.labelled);

        Bytes jpeg = jpegWithXMP(packet);
        std::vector<std::uint8_t> bytes = vector(jpeg);
        EXPECT_EQ(ContentCredentials::writeLabel(type, bytes), c.labelled);
        if (!c.labelled) {
            EXPECT_TRUE(Bytes(std::move(bytes)) == jpeg);
            continue;
        }
        // Growth past the limit is taken from the padding, so a labelled packet that would
        // overflow ends at exactly the limit.
        EXPECT_EQ(result->size(), std::min(c.size + added, limit));
        std::string unpadded = packetOfSize(c.size, c.padding);
        // 16 is the length of "<rdf:Description", so the declaration and label go right after the
        // element name.
        const std::size_t at = unpadded.find("<rdf:Description") + 16;
        unpadded.insert(at, declaration + label);
        const std::size_t trailer = unpadded.find("<?xpacket end");
        // The bytes over the limit are removed from the start of the padding, right before the
        // trailer.
        unpadded.erase(trailer - c.padding, c.size + added - result->size());
        EXPECT_EQ(*result, unpadded);

        Bytes labelled(std::move(bytes));
        EXPECT_TRUE(labelled == jpegWithXMP(*result));
        if (c.padding == 200 && container::exiftoolAvailable()) {
            EXPECT_EQ(container::exiftool("-s3 -XMP-iptcExt:DigitalSourceType", labelled),
                      type + "\n");
        }
    }
}

TEST(XMPLabelOpeningTags, ListsOpeningTagsWithTheirDepth) {
    // Holds one of each construct the scanner must step over: a processing instruction, a comment
    // and CDATA that contain tag-like text, and a DOCTYPE. It also mixes both quote styles, spaces
    // around "=", and a tab as attribute separator.
    const std::string text = "<?xpacket begin='x'?><a:b q='1' r = \"2\"><!-- <c> --><![CDATA[<d>]]>"
                             "<e/><!DOCTYPE x><f\tg=\"'\"></f></a:b>";
    std::optional<std::vector<ContentCredentials::Tag>> tags =
        ContentCredentials::openingTags(text);
    ASSERT_TRUE(tags);
    // Only a:b, e and f are opening tags; the closing tags and skipped constructs add none.
    ASSERT_EQ(tags->size(), 3u);
    const ContentCredentials::Tag &b = (*tags)[0], &e = (*tags)[1], &f = (*tags)[2];
    EXPECT_EQ(b.name, "a:b");
    EXPECT_EQ(b.depth, 0);
    EXPECT_EQ(b.nameEnd, text.find("a:b") + 3);
    // `end` is the offset just past a tag's ">", which here is where the comment begins.
    EXPECT_EQ(b.end, text.find("<!--"));
    EXPECT_EQ(b.attributes, (std::map<std::string, std::string>{{"q", "1"}, {"r", "2"}}));
    EXPECT_FALSE(b.selfClosing);
    EXPECT_EQ(e.name, "e");
    EXPECT_EQ(e.depth, 1);
    EXPECT_TRUE(e.selfClosing);
    EXPECT_EQ(e.end, text.find("<!DOCTYPE"));
    EXPECT_EQ(f.depth, 1);
    // A single quote inside a double-quoted value is plain text, so g's value is "'".
    EXPECT_EQ(f.attributes.at("g"), "'");
}

TEST(XMPLabelOpeningTags, RefusesTextThatIsNotWellFormed) {
    // Each string breaks one rule: an unterminated comment, CDATA, processing instruction or tag,
    // a stray, missing or mismatched closing tag, an attribute without a value, an unquoted value
    // or one with no closing quote, a duplicate attribute, a space or slash where the name
    // belongs, an attribute with no name, or a lone "<".
    const char *cases[] = {
        "<a><!-- open</a>",
        "<a><![CDATA[ open</a>",
        "<?xpacket begin",
        "</a>",
        "<a>",
        "<a><b></a></b></c>",
        "<a b></a>",
        "<a b=1></a>",
        "<a b=\"1></a>",
        "<a b='1' b='2'></a>",
        "< a></a>",
        "<a b='1'",
        "<a =\"x\"></a>",
        "<a></a",
        "<a/b></a>",
        "<",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ContentCredentials::openingTags(text));
    }
}

} // namespace
} // namespace flenn

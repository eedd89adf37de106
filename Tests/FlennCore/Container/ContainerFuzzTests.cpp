/*
 * Runs the container readers on thousands of deterministic mutations of a few binary seeds, XMP
 * texts and a motion-photo trailer. Each mutation's generator is seeded from the seed and mutation
 * numbers, so a failure named in the trace can be reproduced. Each mutated input is copied into a
 * buffer of exactly its size. For every input the tests check invariants of the results: segments
 * are ordered and inside the buffer, index counts are bounded, a split concatenates back to the
 * input, and a replacement keeps the untouched tail. Counters at the end of each test require that
 * enough inputs got past the early rejections.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ContainerSupport.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Container/ContentCredentials.h"
#include "FlennCore/Container/JPEGHeader.h"
#include "FlennCore/Container/MPFIndex.h"
#include "FlennCore/Container/MotionPhoto.h"
#include "FlennCore/Container/MultiPicture.h"
#include "FlennCore/Container/XMPLabel.h"
#include "MotionPhotos.h"

// Deterministic mutations of real and built files: every reader must stay inside its buffer (the
// sanitizer build turns any stray read into a failure) and keep its results consistent.
namespace flenn {
namespace {

// With the five binary seeds this makes 3000 inputs for the binary test.
constexpr int mutationsPerSeed = 600;
// Used three ways below: inside a credential packet, inside an XMP seed, and as the label written
// into every mutated XMP segment.
const std::string type = "http://cv.iptc.org/newscodes/digitalsourcetype/algorithmicMedia";

// Five seeds: the same multi-picture file in each byte order, a built JPEG with three APP11
// packets and an XMP segment, a prefix of a real credential file, and the truncated-index fixture.
std::vector<Bytes> binarySeeds() {
    using container::packet;
    // Fields in declaration order: byte order, segments before the index (one Exif APP1), none
    // after, and three following pictures. The disparity picture has no bytes, so it is listed
    // with size 0 and offset 0.
    container::MultiPictureLayout layout{true,
                                         {{0xE1, std::string("Exif\0\0", 6) + "II*"}},
                                         {},
                                         {{container::thumbnailVGA, container::preview(2)},
                                          {container::disparityImage, {}},
                                          {container::thumbnailFullHD, container::preview(3)}}};
    Bytes littleEndian = container::multiPictureFile(layout).file;
    // The same pictures with a big-endian index, so both byte orders of the IFD reach the readers.
    layout.littleEndian = false;
    Bytes bigEndian = container::multiPictureFile(layout).file;

    fixtures::JPEGOptions store;
    // All three packets share instance 3 with sequence 1 to 3. The first carries a "c2pa"
    // description ahead of the type address. The third declares box length 1 followed by eight
    // zero bytes, the extended-length form.
    store.segments = {{0xE1, std::string("Exif\0\0", 6) + "MM"},
                      {0xEB, packet(3, 1, 400, container::described("c2pa", "one " + type))},
                      {0xEB, packet(3, 2, 400, "two")},
                      {0xEB, packet(3, 3, 1, std::string(8, '\0') + "three")},
                      {0xE1, std::string(ContentCredentials::xmpSignature) +
                                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description/>"
                                 "</rdf:RDF></x:xmpmeta>     <?xpacket end=\"w\"?>"}};

    Bytes credential = container::fixture("c2pa/C.jpg");
    // The real credential file enters as its first 46700 bytes; the other seeds are used whole.
    return {littleEndian, bigEndian, fixtures::jpeg(store), credential.prefix(46700),
            container::fixture("mpf/truncated-index.jpg")};
}

// One to three mutations, half of them aimed at the header where the structure is.
std::vector<std::uint8_t> mutated(const Bytes &seed, std::mt19937 &random) {
    // The mutations work on a resizable copy; the seed itself is never changed.
    std::vector<std::uint8_t> bytes(seed.begin(), seed.end());
    // Between 1 and 3 edits are made.
    const int count = 1 + int(random() % 3);
    // The loop stops once a truncation empties the buffer, because `random() % reach` would then
    // divide by zero.
    for (int m = 0; m < count && !bytes.empty(); m++) {
        // On odd draws the position is limited to the first 700 bytes, or to the whole buffer if
        // it is shorter. This concentrates edits on the segment headers.
        const std::size_t reach =
            random() % 2 ? std::min<std::size_t>(bytes.size(), 700) : bytes.size();
        const std::size_t at = random() % reach;
        switch (random() % 5) {
        case 0:
            bytes[at] = std::uint8_t(random());
            break;
        case 1:
            // Truncation at `at` may leave an empty buffer, which ends the loop.
            bytes.resize(at);
            break;
        case 2:
            // A lone 0xFF looks like the start of a marker to a segment walker.
            bytes[at] = 0xFF;
            break;
        case 3: { // a length or count field set to an extreme
            const std::uint16_t extremes[] = {0x0000, 0x0001, 0x0002, 0xFFFF, 0x8000, 0x00FF};
            const std::uint16_t value = extremes[random() % 6];
            // Written big-endian over `at` and `at + 1`. At the last byte only the high half fits.
            bytes[at] = std::uint8_t(value >> 8);
            if (at + 1 < bytes.size())
                bytes[at + 1] = std::uint8_t(value);
            break;
        }
        // Erases 1 to 16 bytes, clamped to the end. For example, with size 10, `at` 8 and a draw
        // of 5, the end is min(10, 14) = 10, so 2 bytes go.
        default: // bytes cut out of the middle
            bytes.erase(bytes.begin() + std::ptrdiff_t(at),
                        bytes.begin() +
                            std::ptrdiff_t(std::min(bytes.size(), at + 1 + random() % 16)));
        }
    }
    return bytes;
}

// Segments must begin no earlier than the end of the one before, starting after the 2-byte SOI.
// Each must be at least 4 bytes long (marker plus length) and end within `size`. An empty list
// passes.
void expectOrderedInside(const std::vector<JPEGHeader::Segment> &segments, std::size_t size) {
    std::size_t previous = 2;
    for (const JPEGHeader::Segment &s : segments) {
        ASSERT_GE(s.range.start, previous);
        ASSERT_GE(s.range.size(), 4u);
        ASSERT_LE(s.range.end, size);
        previous = s.range.end;
    }
}

TEST(ContainerFuzz, BinaryReadersStayInsideHostileInput) {
    const std::vector<Bytes> seeds = binarySeeds();
    // These count how often the deep paths were reached, for the checks after the loops.
    int splits = 0, rebuilt = 0, replaced = 0;
    for (std::size_t s = 0; s < seeds.size(); s++)
        for (int i = 0; i < mutationsPerSeed; i++) {
            // The factor 100003 exceeds the 600 mutations per seed, so every (seed, mutation) pair
            // gets its own generator seed.
            std::mt19937 random(unsigned(s * 100003 + unsigned(i)));
            // An exactly sized copy, so a read one past the end is caught by the sanitizer.
            std::vector<std::uint8_t> m = mutated(seeds[s], random);
            const Bytes input = Bytes::copying(m.data(), m.size());
            SCOPED_TRACE("seed " + std::to_string(s) + ", mutation " + std::to_string(i));

            expectOrderedInside(JPEGHeader::segments(input.span()), input.size());
            // Kept for reuse: both the credential filter and the replacement check below work from
            // this list.
            const auto all = ContentCredentials::segments(input.span());
            expectOrderedInside(all, input.size());

            // A parsed index has 1 to 63 entries, and its table of 16-byte entries lies wholly
            // inside the input.
            if (std::optional<MPFIndex> index = MPFIndex::read(input.span())) {
                ASSERT_GE(index->entries.size(), 1u);
                ASSERT_LE(index->entries.size(), 63u);
                ASSERT_LE(index->entryTable + 16 * index->entries.size(), input.size());
            }
            if (std::optional<MultiPicture> split = MultiPicture::file(input)) {
                splits++;
                // The split must cut the input and nothing more: primary followed by trailing
                // gives back the same bytes.
                ASSERT_TRUE(fixtures::concatenated({split->primary, split->trailing}) == input);
                try {
                    // Rebuilding from the unchanged primary must give a file of the original size.
                    ASSERT_EQ(split->rebuild(split->primary).size(), input.size());
                    rebuilt++;
                } catch (const CodecError &) {
                    // A hostile index may not be carried over; what matters is the failure is
                    // clean.
                }
            }
            // Removing the index never makes a file larger, whatever the input.
            ASSERT_LE(MultiPicture::withoutIndex(input).size(), input.size());

            const auto credentials = ContentCredentials::credentialSegments(all, input.span());
            std::size_t packetBytes = 0;
            for (const auto &c : credentials)
                packetBytes += c.range.size();
            // The reassembled manifest cannot exceed the summed byte ranges of the segments it
            // came from.
            ASSERT_LE(ContentCredentials::manifest(credentials, input.span()).size(), packetBytes);
            if (auto replacement = ContentCredentials::replaceBroken(input)) {
                replaced++;
                // Because the credentials are a subset of `all`, a non-empty credential list also
                // guarantees that `all.back()` below exists.
                ASSERT_FALSE(credentials.empty());
                // Only the header changed, and it still chains up to the unchanged rest.
                const Bytes &data = replacement->data;
                // `rest` is everything after the last header segment, which the replacement must
                // leave untouched.
                const std::size_t rest = input.size() - all.back().range.end;
                ASSERT_GE(data.size(), rest);
                ASSERT_TRUE(data.suffix(data.size() - rest) == input.suffix(all.back().range.end));
                const auto repaired = ContentCredentials::segments(data.span());
                // The rewritten header must chain exactly up to where `rest` begins. When no
                // segments are found, the header is just the 2-byte SOI.
                ASSERT_EQ(repaired.empty() ? 2 : repaired.back().range.end, data.size() - rest);
            }
        }
    // The mutations must reach the interesting paths, not only the early exits.
    EXPECT_GT(splits, 100);
    EXPECT_GT(rebuilt, 50);
    EXPECT_GT(replaced, 100);
}

// Three packets: a full packet with a BOM in its begin attribute and an escaped title; one with a
// comment and a CDATA section before a DigitalSourceType element; and a bare empty RDF with a
// single-quoted end.
std::vector<std::string> xmpSeeds() {
    const std::string rdf = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    return {
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta "
        "xmlns:x=\"adobe:ns:meta/\">\n " +
            rdf +
            "\n  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "   <dc:title><rdf:Alt><rdf:li xml:lang='x-default'>A &amp; "
            "B</rdf:li></rdf:Alt></dc:title>\n"
            "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n      \n<?xpacket end=\"w\"?>",
        "<x:xmpmeta><!-- c --><![CDATA[<a>]]>" + rdf +
            "<rdf:Description><Iptc4xmpExt:DigitalSourceType>" + type +
            "</Iptc4xmpExt:DigitalSourceType></rdf:Description></rdf:RDF></x:xmpmeta>",
        "<x:xmpmeta><rdf:RDF/></x:xmpmeta>  <?xpacket end='w'?>",
    };
}

std::string mutatedText(const std::string &seed, std::mt19937 &random) {
    // XML punctuation, whitespace and the letters of "rdf" are more likely than random bytes to
    // produce tags that almost parse.
    static constexpr std::string_view alphabet = "<>/=\"'!-?[] :\n\tabrdf";
    std::string text = seed;
    // Between 1 and 4 edits are made.
    const int count = 1 + int(random() % 4);
    // As in `mutated`, an emptied text ends the loop, since `% text.size()` would divide by zero.
    for (int m = 0; m < count && !text.empty(); m++) {
        const std::size_t at = random() % text.size();
        // Three draws in four take a character from the alphabet; the rest take an arbitrary byte.
        const char c = random() % 4 ? alphabet[random() % alphabet.size()] : char(random());
        switch (random() % 4) {
        case 0:
            text[at] = c;
            break;
        case 1:
            text.insert(text.begin() + std::ptrdiff_t(at), c);
            break;
        case 2:
            // Erases 1 to 8 characters; `erase` clamps the count at the end of the text.
            text.erase(at, 1 + random() % 8);
            break;
        default:
            text.resize(at);
        }
    }
    return text;
}

TEST(ContainerFuzz, TagScannerAndLabellerStayInsideHostileText) {
    const std::vector<std::string> seeds = xmpSeeds();
    int wellFormed = 0, labelled = 0;
    for (std::size_t s = 0; s < seeds.size(); s++)
        for (int i = 0; i < 1000; i++) {
            // The factor 7919 exceeds the 1000 mutations per seed, so the generator seeds do not
            // repeat across seeds.
            std::mt19937 random(unsigned(s * 7919 + unsigned(i)));
            const std::string text = mutatedText(seeds[s], random);
            SCOPED_TRACE("seed " + std::to_string(s) + ", mutation " + std::to_string(i));
            // Copied into a buffer of exactly its size: no terminating zero to hide an overread.
            std::unique_ptr<char[]> exact(new char[text.size()]);
            std::copy(text.begin(), text.end(), exact.get());
            const std::string_view view(exact.get(), text.size());

            // Every tag reported must have a name and a non-negative depth, with its name ending
            // no later than the tag. The tag must end within the view.
            if (auto tags = ContentCredentials::openingTags(view)) {
                wellFormed++;
                for (const auto &tag : *tags) {
                    ASSERT_FALSE(tag.name.empty());
                    ASSERT_GE(tag.depth, 0);
                    ASSERT_LE(tag.nameEnd, tag.end);
                    ASSERT_LE(tag.end, view.size());
                }
            }
            // The labelled text may grow by at most 120 bytes over the input, and `labeled` must
            // respect that limit.
            const std::size_t limit = text.size() + 120;
            if (auto result = ContentCredentials::labeled(view, type, limit)) {
                labelled++;
                ASSERT_LE(result->size(), limit);
            }

            // Written into a JPEG, the header must still chain up to its tables.
            Bytes jpeg = container::inserted(
                fixtures::jpeg(), 20,
                container::segment(0xE1, std::string(ContentCredentials::xmpSignature) + text));
            std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
            // `writeLabel` edits `bytes` in place and may change its length.
            ContentCredentials::writeLabel(type, bytes);
            const auto segments = JPEGHeader::segments(bytes);
            ASSERT_FALSE(segments.empty());
            // The last header segment must end at an 0xFF whose next byte is 0xDA, the start of
            // scan.
            ASSERT_EQ(bytes[segments.back().range.end + 1], 0xDA);
        }
    EXPECT_GT(wellFormed, 300);
    EXPECT_GT(labelled, 100);
}

// The trailer's own directory and the XMP that describes a trailer are read from untrusted
// bytes: offsets, counts and lengths may be anything.
TEST(ContainerFuzz, MotionPhotoRecognitionStaysInsideHostileInput) {
    // Video bytes: 24 zero bytes, the `ftyp` type with brand `isom`, then 200 filler bytes.
    const Bytes video = Bytes::copying(std::string(24, '\0') + "ftypisom" + std::string(200, 'v'));
    const Bytes trailer = fixtures::samsungTrailer(
        {{fixtures::motionPhotoData, "MotionPhoto_Data", video},
         {fixtures::imageTimeData, "Image_UTC_Data", Bytes::copying(std::string_view("17"))}});
    // The XMP describes a primary item and a MotionPhoto item whose length is the video's size.
    const std::string packet = fixtures::xmpPacket(fixtures::motionPhotoDescription(
        {{"Primary", "image/jpeg", "0", "0"},
         {"MotionPhoto", "video/mp4", std::to_string(video.size()), {}}}));
    int trailers = 0, descriptions = 0;
    for (int i = 0; i < 2000; i++) {
        std::mt19937 random{unsigned(i)};
        SCOPED_TRACE("mutation " + std::to_string(i));
        // The same generator then mutates the XMP text below, so that mutation depends on the
        // draws used here.
        std::vector<std::uint8_t> m = mutated(trailer, random);
        const Bytes input = Bytes::copying(m.data(), m.size());
        // Recognition from the trailer alone must still require the trailing "SEFT" mark.
        if (MotionPhoto::recognise(std::nullopt, input.span())) {
            trailers++;
            ASSERT_TRUE(input.suffix(input.size() - 4) == Bytes::copying(std::string_view("SEFT")));
        }

        const std::string text = mutatedText(packet, random);
        std::unique_ptr<char[]> exact(new char[text.size()]);
        std::copy(text.begin(), text.end(), exact.get());
        // The mutated description is checked against the unmutated video.
        if (MotionPhoto::recognise(std::string_view(exact.get(), text.size()), video.span()))
            descriptions++;
    }
    EXPECT_GT(trailers, 100);
    EXPECT_GT(descriptions, 300);
}

} // namespace
} // namespace flenn

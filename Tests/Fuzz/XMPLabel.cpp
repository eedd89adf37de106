// The XMP tag scanner and the label writer over arbitrary text. The first byte picks the source
// type and how tight the size limit is; the rest is the packet. A labelled packet must still be
// well formed, carry the label, and be left as it is when labelled again.
#include <cstdint>
#include <string>
#include <string_view>

#include "FlennCore/Container/ContentCredentials.h"
#include "FlennCore/Container/XMPLabel.h"
#include "Require.h"

using namespace flenn;

namespace {

constexpr std::size_t segmentLimit = 65504;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string type = "http://cv.iptc.org/newscodes/digitalsourcetype/" +
                             std::string(ContentCredentials::sourceTypeTerms[data[0] % 20]);
    const std::string_view packet(reinterpret_cast<const char *>(data + 1), size - 1);
    // Half of the inputs get a limit close to their size, so the padding is given up.
    const std::size_t limit = data[0] & 0x80 ? packet.size() + (data[0] & 0x7F) : segmentLimit;

    ContentCredentials::openingTags(packet);
    if (auto labelled = ContentCredentials::labeled(packet, type, limit)) {
        require(labelled->size() <= std::max(limit, packet.size()));
        require(ContentCredentials::openingTags(*labelled).has_value());
        require(labelled->find(type) != std::string::npos);
        require(ContentCredentials::labeled(*labelled, type, segmentLimit) == *labelled);
    }

    // The same packet inside a JPEG header, where the label writer replaces its segment.
    std::string jpeg = "\xFF\xD8";
    const std::string payload =
        std::string(ContentCredentials::xmpSignature) + std::string(packet.substr(0, segmentLimit));
    jpeg += "\xFF\xE1";
    jpeg += char((payload.size() + 2) >> 8);
    jpeg += char(payload.size() + 2);
    jpeg += payload;
    jpeg += "\xFF\xDA";
    std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
    ContentCredentials::writeLabel(type, bytes);
    require(bytes.size() >= 6 && bytes[0] == 0xFF && bytes[1] == 0xD8);
    return 0;
}

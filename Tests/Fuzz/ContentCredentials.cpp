// The content-credential scanner over arbitrary bytes: the manifest is made only of credential
// packets, and a repair removes them while leaving everything after the header untouched.
#include <cstdint>

#include "FlennCore/Container/ContentCredentials.h"
#include "Require.h"

using namespace flenn;

// Segments, then the credential packets among them, then the manifest from those packets, all over
// one copy of the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Bytes input = Bytes::copying(data, size);
    const auto segments = ContentCredentials::segments(input.span());
    const auto credentials = ContentCredentials::credentialSegments(segments, input.span());
    // The packets' combined size bounds the manifest, since a manifest made only of packet bytes
    // cannot be longer.
    std::size_t packetBytes = 0;
    for (const auto &packet : credentials)
        packetBytes += packet.range.size();
    const auto manifest = ContentCredentials::manifest(credentials, input.span());
    require(manifest.size() <= packetBytes);
    if (auto type = ContentCredentials::sourceType(manifest))
        require(type->starts_with("http://cv.iptc.org/newscodes/digitalsourcetype/"));

    auto replacement = ContentCredentials::replaceBroken(input);
    // A repair is offered exactly when at least one credential packet was found.
    require(replacement.has_value() == !credentials.empty());
    if (replacement) {
        // Everything from the end of the last header segment must reappear as the repaired file's
        // tail: a 1000-byte input whose header ends at 300 needs its last 700 bytes unchanged.
        const std::size_t headerEnd = segments.back().range.end;
        const Bytes &repaired = replacement->data;
        require(repaired.size() >= size - headerEnd &&
                repaired.suffix(repaired.size() - (size - headerEnd)) == input.suffix(headerEnd));
        require(ContentCredentials::credentialSegments(
                    ContentCredentials::segments(repaired.span()), repaired.span())
                    .empty());
        require(!replacement->labelWritten || replacement->declaredSourceType);
    }
    return 0;
}

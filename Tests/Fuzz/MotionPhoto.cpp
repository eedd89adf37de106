// Motion photos over arbitrary bytes: the XMP reader with its properties and structures, the
// Samsung trailer, and the split after the picture (which ends at the first end-of-image marker
// here, as the engine would find it in a simple file). A split must give back the file whole.
#include <algorithm>
#include <cstdint>

#include "FlennCore/Container/MotionPhoto.h"
#include "FlennCore/Container/SamsungTrailer.h"
#include "FlennCore/Container/XMP.h"
#include "Require.h"

using namespace flenn;

namespace {

std::size_t pictureEnd(const std::uint8_t *data, std::size_t size) {
    const std::uint8_t end[] = {0xFF, 0xD9};
    const std::uint8_t *found = std::search(data, data + size, end, end + 2);
    return found == data + size ? size : std::size_t(found - data) + 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Bytes input = Bytes::copying(data, size);
    if (auto packet = XMP::packet(input.span()))
        if (auto elements = XMP::elements(*packet)) {
            for (std::size_t i = 0; i < elements->size(); i++)
                XMP::fields(*elements, i);
            XMP::property(*elements, "http://ns.google.com/photos/1.0/camera/MotionPhoto");
        }
    const std::size_t end = pictureEnd(data, size);
    SamsungTrailer::holdsMotionPhoto(input.suffix(end).span());
    if (auto motion = MotionPhoto::file(input, end)) {
        require(!motion->trailer.empty() && motion->picture == input.prefix(end));
        require(motion->rebuild(motion->picture) == input);
    }
    return 0;
}

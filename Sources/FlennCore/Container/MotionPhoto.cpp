/*
 * Decides whether the bytes after a JPEG picture are a motion photo's trailer, and keeps that
 * trailer across a rewrite. recognise accepts the trailer only when its size is matched exactly.
 * The match can come from the XMP, through a container directory's padding and item lengths or
 * through a micro-video offset, or from a Samsung trailer. file splits a file at the picture's end
 * and returns a split only when recognise accepts what follows. rebuild appends the unchanged
 * trailer to a rewritten picture.
 */
#include "FlennCore/Container/MotionPhoto.h"

#include <algorithm>
#include <string>
#include <vector>

#include "FlennCore/Container/SamsungTrailer.h"
#include "FlennCore/Container/XMP.h"
#include "FlennCore/Platform/Text.h"

namespace flenn {

namespace {

using Elements = std::vector<XMP::Element>;

const std::string cameraNamespace = "http://ns.google.com/photos/1.0/camera/";
const std::string containerNamespace = "http://ns.google.com/photos/1.0/container/";
const std::string itemNamespace = "http://ns.google.com/photos/1.0/container/item/";

bool isOne(const Elements &elements, const std::string &name) {
    // Only the exact text "1" counts.
    return XMP::property(elements, name) == "1";
}

// Adds a byte count written in the XMP to `total`, which may not grow beyond `limit`.
bool added(std::optional<std::string_view> count, std::size_t limit, std::size_t &total) {
    std::optional<std::int64_t> value = count ? Text::longInteger(*count) : std::nullopt;
    // Comparing against limit − total cannot overflow, and total never exceeds limit. With a limit
    // of 1000 and a total of 900, a value of 150 is refused because 150 > 100. Negative or
    // unparsable counts are refused too.
    if (!value || *value < 0 || std::uint64_t(*value) > limit - total)
        return false;
    total += std::size_t(*value);
    return true;
}

std::optional<std::string_view> field(const XMP::Fields &fields, const std::string &name) {
    auto found = fields.find(name);
    if (found == fields.end())
        return std::nullopt;
    return found->second;
}

// The directory's first item is the primary picture; the padding after it and the lengths of
// the items that follow must fill the trailer exactly.
bool directoryFills(const Elements &elements, std::size_t trailer) {
    if (!isOne(elements, cameraNamespace + "MotionPhoto"))
        return false;
    // Only the first Directory element is examined.
    auto directory = std::find_if(elements.begin(), elements.end(), [](const XMP::Element &e) {
        return e.name == containerNamespace + "Directory";
    });
    if (directory == elements.end())
        return false;
    std::size_t total = 0;
    bool primary = true;
    // An item belongs to the directory while it is nested deeper. The first element back at the
    // directory's depth, or shallower, ends the walk.
    for (auto item = directory + 1; item != elements.end() && item->depth > directory->depth;
         ++item) {
        if (item->name != containerNamespace + "Item")
            continue;
        auto fields = XMP::fields(elements, std::size_t(item - elements.begin()));
        // The first item must be the primary picture, whose bytes sit before the trailer. Its
        // optional Padding counts toward the total; its length does not.
        if (primary) {
            if (field(fields, itemNamespace + "Semantic") != "Primary")
                return false;
            std::optional<std::string_view> padding = field(fields, itemNamespace + "Padding");
            if (padding && !added(padding, trailer, total))
                return false;
            primary = false;
        } else if (!added(field(fields, itemNamespace + "Length"), trailer, total)) {
            return false;
        }
    }
    // A directory with no item is refused. A trailer of 5000 bytes matches a padding of 8 plus a
    // video length of 4992.
    return !primary && total == trailer;
}

// The older form: the video starts right after the picture, this many bytes before the end.
bool microVideoFills(const Elements &elements, std::size_t trailer) {
    std::size_t offset = 0;
    // The offset must equal the trailer size exactly, because the video starts at the first
    // trailer byte.
    return isOne(elements, cameraNamespace + "MicroVideo") &&
           added(XMP::property(elements, cameraNamespace + "MicroVideoOffset"), trailer, offset) &&
           offset == trailer;
}

} // namespace

std::optional<MotionPhoto::Layout> MotionPhoto::recognise(std::optional<std::string_view> xmp,
                                                          std::span<const std::uint8_t> trailer) {
    // An empty trailer is never a motion photo, whatever the XMP says.
    if (trailer.empty())
        return std::nullopt;
    // The XMP layouts are tried first, the directory before the micro video. Missing or unparsable
    // XMP falls through to the Samsung check.
    if (std::optional<Elements> elements = xmp ? XMP::elements(*xmp) : std::nullopt) {
        if (directoryFills(*elements, trailer.size()))
            return Layout::containerDirectory;
        if (microVideoFills(*elements, trailer.size()))
            return Layout::microVideo;
    }
    if (SamsungTrailer::holdsMotionPhoto(trailer))
        return Layout::samsungTrailer;
    return std::nullopt;
}

std::optional<MotionPhoto> MotionPhoto::file(const Bytes &file, std::size_t pictureEnd) {
    MotionPhoto split{file.prefix(pictureEnd), file.suffix(pictureEnd)};
    if (!recognise(XMP::packet(split.picture.span()), split.trailer.span()))
        return std::nullopt;
    return split;
}

Bytes MotionPhoto::rebuild(const Bytes &rewrittenPicture) const {
    std::vector<std::uint8_t> whole;
    whole.reserve(rewrittenPicture.size() + trailer.size());
    whole.assign(rewrittenPicture.begin(), rewrittenPicture.end());
    whole.insert(whole.end(), trailer.begin(), trailer.end());
    return Bytes(std::move(whole));
}

} // namespace flenn

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "FlennCore/Codec/Bytes.h"

namespace flenn {

// A phone's motion photo: a JPEG picture followed by a short video that the picture's XMP, or a
// trailer of its own, describes with offsets counted from the end of the file. Carried byte for
// byte after a rewritten picture, the video stays where every reader looks for it.
struct MotionPhoto {
    enum class Layout {
        containerDirectory, // GCamera:MotionPhoto 1 and a Container:Directory of item lengths
        microVideo,         // GCamera:MicroVideo 1 and the video's distance from the end
        samsungTrailer,     // a trailer closed by its SEFH directory and the SEFT record
    };

    Bytes picture; // up to the end of the JPEG picture
    Bytes trailer; // everything after it, the video included

    // The layout that describes `trailer`, every byte after a picture whose XMP packet is `xmp`,
    // exactly; none when no layout's lengths add up to it.
    static std::optional<Layout> recognise(std::optional<std::string_view> xmp,
                                           std::span<const std::uint8_t> trailer);

    // The file split where its picture ends, or none when the bytes after the picture are not
    // a motion photo's trailer.
    static std::optional<MotionPhoto> file(const Bytes &file, std::size_t pictureEnd);

    // The rewritten picture with the trailer after it.
    Bytes rebuild(const Bytes &rewrittenPicture) const;
};

} // namespace flenn

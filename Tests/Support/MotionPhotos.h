#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FlennCore/Codec/Bytes.h"
#include "FlennCore/Container/MotionPhoto.h"

// Motion photos made on the spot from a photo and a video, in the layouts phones write, and
// the parts to build broken variants of them.
namespace flenn::fixtures {

// Tests/Fixtures/motion/clip.mp4: one second of generated video with sound (see make-clip).
Bytes clip();

// An XMP packet as phones write it around one rdf:Description: `description` is everything after
// "<rdf:Description", its attributes and content up to its closing tag.
std::string xmpPacket(const std::string &description);

// An item of a motion photo's Container:Directory; an absent length or padding is left out.
struct DirectoryItem {
    std::string semantic;
    std::string mime;
    std::optional<std::string> length;
    std::optional<std::string> padding;
};

// A description with GCamera:MotionPhoto set to `motionPhoto` and a directory of the items.
std::string motionPhotoDescription(const std::vector<DirectoryItem> &items,
                                   const std::string &motionPhoto = "1");

// A description of the older kind: GCamera:MicroVideo and the video's offset from the end.
std::string microVideoDescription(const std::string &offset, const std::string &microVideo = "1");

// A block of a Samsung trailer: its kind, its name and its data.
struct TrailerBlock {
    std::uint16_t kind;
    std::string name;
    Bytes data;
};
inline constexpr std::uint16_t motionPhotoData = 0x0A30;
inline constexpr std::uint16_t imageTimeData = 0x0A01;

// The blocks in order, then the SEFH directory that finds them and the SEFT record.
Bytes samsungTrailer(const std::vector<TrailerBlock> &blocks);

// The JPEG with `packet` in place of its XMP, or after its leading APP0 and APP1 segments.
Bytes withXMP(const Bytes &jpeg, const std::string &packet);

// A motion photo of the layout: the photo with the XMP that describes the video, then the video
// (in a trailer of its own for the Samsung layout).
Bytes motionPhoto(const Bytes &photo, MotionPhoto::Layout layout, const Bytes &video);

} // namespace flenn::fixtures

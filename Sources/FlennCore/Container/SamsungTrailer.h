#pragma once

#include <cstdint>
#include <span>

// The trailer that Samsung phones append after a JPEG's picture: data blocks, then a SEFH
// directory that finds each block by its distance back from the directory, then the directory's
// length and "SEFT". Every offset counts back from the end, so the trailer stays valid after a
// picture of any size when it is carried byte for byte.
namespace flenn::SamsungTrailer {

// True when `trailer`, every byte after the picture, is exactly such a trailer holding a motion
// photo's video: its directory lies inside it, every block lies between its start and the
// directory, its first block starts it, and one block is named "MotionPhoto_Data".
bool holdsMotionPhoto(std::span<const std::uint8_t> trailer);

} // namespace flenn::SamsungTrailer

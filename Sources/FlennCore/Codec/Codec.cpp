/*
 * Wraps the engine's JPEG-to-PNM decode. The engine's message text is collected and then dropped;
 * only the status counts.
 */
#include "FlennCore/Codec/Codec.h"

#include <array>

#include "FlennC/flenn.h"

namespace flenn::Codec {

bool decode(const std::filesystem::path &jpeg, const std::filesystem::path &pnm) {
    std::array<char, 256> message{};
    return flenn_decode_pnm(jpeg.c_str(), pnm.c_str(), message.data(), message.size()) == 0;
}

} // namespace flenn::Codec

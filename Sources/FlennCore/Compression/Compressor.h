#pragma once

#include <filesystem>

#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Compression/Result.h"

// The front door of the core: one photo in, its smaller replacement (or a reason) out.
namespace flenn::Compressor {

// Compresses into a new file; never replaces an existing one.
Result compress(const std::filesystem::path &source, const std::filesystem::path &destination,
                const Preset &preset);

// Replaces the photo atomically, or leaves it exactly as it was.
Result compressInPlace(const std::filesystem::path &photo, const Preset &preset);

} // namespace flenn::Compressor

#pragma once

#include <filesystem>
#include <stop_token>

#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Compression/Result.h"

// The front door of the core: one photo in, its smaller replacement (or a reason) out.
namespace flenn::Compressor {

// How a photo is compressed, beyond its preset.
struct Options {
    bool keepDates = false; // the output keeps the source's modification time
    // A requested stop ends the work with Stopped at the next checker run (ending one that runs);
    // nothing of the photo is published then.
    std::stop_token stop;
};

// Compresses into a new file; never replaces an existing one.
Result compress(const std::filesystem::path &source, const std::filesystem::path &destination,
                const Preset &preset, const Options &options = {});

// Replaces the photo atomically, or leaves it exactly as it was.
Result compressInPlace(const std::filesystem::path &photo, const Preset &preset,
                       const Options &options = {});

} // namespace flenn::Compressor

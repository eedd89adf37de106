#pragma once

#include <optional>
#include <stop_token>

#include "FlennCore/Codec/Bytes.h"
#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Compression/Result.h"

// The middle of the pipeline: one photo's bytes in, what to publish out, without touching the disk.
namespace flenn::Compressor {

// The bytes to publish (none when the source stays as it is) and the result to report.
struct Plan {
    std::optional<Bytes> output;
    Result result;
};

// Decides, without touching the disk, whether a JPEG is copied, repacked or rewritten lossily.
// A requested stop ends it with Stopped, its checker runs ended at once.
Plan plan(const Bytes &data, const Preset &preset, std::stop_token stop = {});

} // namespace flenn::Compressor

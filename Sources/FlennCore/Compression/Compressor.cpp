// The two entry points: export into a folder, or replace a photo where it lies.
#include "FlennCore/Compression/Compressor.h"
#include "FlennCore/Compression/Pipeline.h"

#include <system_error>

#include "FlennCore/CodecError.h"
#include "FlennCore/Compression/Publishing.h"
#include "FlennCore/Platform/Files.h"
#include "FlennCore/Sentences.h"

namespace flenn::Compressor {

namespace {

// symlink_status counts a dangling link at the destination as occupied.
bool occupied(const std::filesystem::path &destination) {
    std::error_code error; // a failing test counts as not reachable
    return std::filesystem::exists(std::filesystem::symlink_status(destination, error));
}

} // namespace

Result compress(const std::filesystem::path &source, const std::filesystem::path &destination,
                const Preset &preset, const Options &options) {
    // The destination is refused before the source is read or any work starts.
    if (occupied(destination))
        throw CodecError(std::string(Sentences::destinationExists));
    std::optional<Files::Time> modified;
    if (options.keepDates)
        modified = Files::status(source).modified;
    Bytes data = Files::readWholeFile(source);
    Plan planned = plan(data, preset, options.stop);
    // Without a smaller output the source bytes are published unchanged, so the destination still
    // gets a file.
    publish(planned.output.value_or(data), destination, modified);
    return planned.result;
}

Result compressInPlace(const std::filesystem::path &photo, const Preset &preset,
                       const Options &options) {
    // The fingerprint is taken before reading, and handed to replaceInPlace with keepDates.
    Fingerprint before = fingerprint(photo);
    if (before.locked)
        throw CodecError(std::string(Sentences::photoLocked));
    Plan planned = plan(Files::readWholeFile(photo), preset, options.stop);
    // Without an output the photo is not touched.
    if (planned.output)
        replaceInPlace(*planned.output, photo, before, options.keepDates);
    return planned.result;
}

} // namespace flenn::Compressor

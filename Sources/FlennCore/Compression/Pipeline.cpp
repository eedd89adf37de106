// Planning one photo: copied, repacked or rewritten lossily, decided in a fixed order.
#include <algorithm>
#include <variant>

#include "FlennCore/Codec/JPEGSession.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Compression/Debug.h"
#include "FlennCore/Compression/LossySearch.h"
#include "FlennCore/Compression/Pipeline.h"
#include "FlennCore/Compression/ReferenceTableMode.h"
#include "FlennCore/Container/ContentCredentials.h"
#include "FlennCore/Container/JPEGHeader.h"
#include "FlennCore/Container/MotionPhoto.h"
#include "FlennCore/Container/MultiPicture.h"
#include "FlennCore/Sentences.h"

namespace flenn::Compressor {

namespace {

using Markers = JPEGSession::Markers;

// The plan of a source left as it is: no output bytes, and the same size before and after, so
// nothing counts as saved.
Plan copied(std::int64_t size, std::optional<std::string> note) {
    Result result;
    result.before = result.after = size;
    result.note = std::move(note);
    return {std::nullopt, result};
}

// The picture that is compressed: the primary image without what follows it.
struct Picture {
    Bytes reference;           // what the lossy search scores against
    std::int64_t primarySize;  // P
    std::int64_t trailingSize; // T: bytes kept after the primary image
    std::optional<MultiPicture> split = std::nullopt;
    bool dropPreviews = false;
    std::optional<MotionPhoto> motion = std::nullopt;
};

// `from` must lie within the buffer: pictureOf clamps P to N, and in the multi-picture case checks
// that the primary is at least bytesConsumed long before calling this.
bool onlyPadding(const Bytes &data, std::int64_t from) {
    return JPEGHeader::isPadding(data.span().subspan(std::size_t(from)));
}

// The primary picture, or the sentence of a file that is copied as it is.
std::variant<Picture, std::string_view> pictureOf(const Bytes &data, const JPEGInfo &info,
                                                  const Preset &preset) {
    const auto N = std::int64_t(data.size());
    if (!info.isMultiPicture) {
        // P never exceeds N, so the subspan taken in onlyPadding stays within the data.
        const std::int64_t P = std::min(N, info.bytesConsumed);
        // Only padding follows the primary, so the picture is the first P bytes and nothing is
        // kept after it.
        if (onlyPadding(data, P))
            return Picture{
                .reference = data.prefix(std::size_t(P)), .primarySize = P, .trailingSize = 0};
        // A phone's video is kept, byte for byte, where the file describes it exactly.
        std::optional<MotionPhoto> motion = MotionPhoto::file(data, std::size_t(P));
        // Data after the picture that is neither padding nor a motion photo the reader accepts
        // makes the file be copied as it is.
        if (!motion)
            return Sentences::extraDataAfterPicture;
        Bytes reference = motion->picture;
        // T counts the video trailer, which is kept, so the savings below are weighed on the whole
        // file.
        auto T = std::int64_t(motion->trailer.size());
        return Picture{.reference = reference,
                       .primarySize = P,
                       .trailingSize = T,
                       .motion = std::move(motion)};
    }
    std::optional<MultiPicture> split = MultiPicture::file(data);
    // The index must also agree with where the primary picture really ends.
    if (!split || std::int64_t(split->primary.size()) < info.bytesConsumed)
        return Sentences::unreadableMultiPictureIndex;
    // Bytes between the primary's end and the next picture would not survive the rebuild.
    if (!onlyPadding(split->primary, info.bytesConsumed))
        return Sentences::extraDataAfterPicture;
    // Previews are dropped only when the split reports onlyPreviews and the preset matches Ostrel;
    // nothing is then kept after the primary, and T is 0.
    bool dropPreviews = split->onlyPreviews && preset.matchesOstrel;
    auto T = dropPreviews ? 0 : std::int64_t(split->trailing.size());
    auto P = std::int64_t(split->primary.size());
    Bytes reference = split->primary;
    return Picture{.reference = reference,
                   .primarySize = P,
                   .trailingSize = T,
                   .split = std::move(split),
                   .dropPreviews = dropPreviews};
}

// Presets matching Ostrel go through matchOstrel with the primary's size rather than through the
// scored search against the reference.
std::optional<Candidate> lossyCandidate(JPEGSession &session, const Picture &picture,
                                        const Preset &preset, std::stop_token stop) {
    if (preset.matchesOstrel)
        return matchOstrel(session, picture.primarySize, std::move(stop));
    return search(session, picture.reference, preset, std::move(stop));
}

// What step 5 or 6 chose, before the container is put together again.
struct Chosen {
    Bytes output;
    Result result;
};

// The same coefficients written progressive: the same pixels, so the candidate's score holds.
void takeProgressiveWhenSmaller(JPEGSession &session, Candidate &candidate) {
    Bytes progressive = session.write(candidate.settings, Markers::all, std::nullopt,
                                      JPEGSession::Scan::progressive);
    if (debug())
        printDebugLine({"  progressive", std::to_string(progressive.size()), "against",
                        std::to_string(candidate.data.size())});
    if (progressive.size() < candidate.data.size())
        candidate.data = progressive;
}

// Returns nothing when the preset is lossless, the source is already optimized, a side is under 16
// pixels, no candidate is found, or the saving is too small. It may leave a lossless repack in
// `repack`, which losslessAttempt then reuses instead of writing it again.
std::optional<Chosen> lossyAttempt(JPEGSession &session, const Picture &picture,
                                   const Preset &preset, std::int64_t N,
                                   std::optional<Bytes> &repack, std::stop_token stop) {
    const JPEGInfo &info = session.info();
    if (preset.isLossless() || info.isAlreadyOptimized || std::min(info.width, info.height) < 16)
        return std::nullopt;
    std::optional<Candidate> candidate = lossyCandidate(session, picture, preset, std::move(stop));
    if (!candidate)
        return std::nullopt;
    // Tried only when the preset allows progressive output and the source is not progressive
    // already.
    if (preset.allowsProgressive && !info.isProgressive)
        takeProgressiveWhenSmaller(session, *candidate);
    double M = preset.requiredSaving(N);
    auto size = std::int64_t(candidate->data.size());
    // The kept trailer counts against the saving: N = 1,000,000, a candidate of 900,000 and T =
    // 50,000 save 50,000, which must reach M.
    if (double(N - (size + picture.trailingSize)) < M)
        return std::nullopt;
    // A candidate close to a plain repack must beat that repack by at least M; otherwise the
    // lossless step, which follows with this same repack, is left to decide.
    if (candidate->nearRepack) {
        repack = session.write(RequantSettings::lossless, Markers::all);
        auto gain = double(std::int64_t(repack->size()) - size);
        if (debug())
            printDebugLine({"  repack", std::to_string(repack->size()), "against",
                            std::to_string(size), gain >= M ? "pays" : "does not pay"});
        if (gain < M)
            return std::nullopt;
    }
    Result result;
    result.before = N;
    result.score = candidate->score;
    result.outcome = Outcome::flenned;
    result.settings = candidate->settings;
    return Chosen{candidate->data, result};
}

// The lossless rewrite is kept only when, after the trailer, it saves at least 1% of N and at
// least 1024 bytes. For N = 50,000 that floor is 1024; for N = 200,000 it is 2,000.
std::optional<Chosen> losslessAttempt(JPEGSession &session, const Picture &picture, std::int64_t N,
                                      std::optional<Bytes> repack,
                                      std::optional<std::string> &note) {
    // The note is set even when the repack does not pay, so the copied result in plan can still
    // say why nothing changed.
    if (session.info().isAlreadyOptimized)
        note = std::string(Sentences::alreadyOptimized);
    if (!repack)
        repack = session.write(RequantSettings::lossless, Markers::all);
    std::int64_t saved = N - picture.trailingSize - std::int64_t(repack->size());
    if (double(saved) < std::max(0.01 * double(N), 1024.0))
        return std::nullopt;
    Result result;
    result.before = N;
    result.outcome = Outcome::lossless;
    result.settings = RequantSettings::lossless;
    result.note = note;
    return Chosen{*repack, result};
}

} // namespace

// The steps run in a fixed order, and each failure returns a copied plan: format check, picture
// split, lossy attempt, lossless attempt, credential repair, container rebuild, final size check.
Plan plan(const Bytes &data, const Preset &preset, std::stop_token stop) {
    const auto N = std::int64_t(data.size());
    JPEGSession session(data);
    const JPEGInfo &info = session.info();
    if (!info.isSimple)
        return copied(N, std::string(Sentences::otherColorFormat));

    auto found = pictureOf(data, info, preset);
    if (auto *sentence = std::get_if<std::string_view>(&found))
        return copied(N, std::string(*sentence));
    const Picture &picture = std::get<Picture>(found);

    std::optional<Bytes> repack;
    std::optional<std::string> note;
    std::optional<Chosen> chosen =
        lossyAttempt(session, picture, preset, N, repack, std::move(stop));
    if (!chosen)
        chosen = losslessAttempt(session, picture, N, std::move(repack), note);
    if (!chosen)
        return copied(N, note);

    Bytes output = chosen->output;
    // Credentials are repaired after the choice is made, and the repair overwrites any earlier
    // note. The note says relabelled when a label was written with a source type ending in
    // AlgorithmicMedia, and removed otherwise.
    if (auto replacement = ContentCredentials::replaceBroken(output)) {
        output = replacement->data;
        bool relabelled = replacement->labelWritten && replacement->declaredSourceType &&
                          replacement->declaredSourceType->ends_with("AlgorithmicMedia");
        chosen->result.note = std::string(relabelled ? Sentences::credentialRelabelled
                                                     : Sentences::credentialRemoved);
    }
    // The container is rebuilt last, around the final primary: without the index when previews are
    // dropped, with the other pictures otherwise, and around the motion video for a motion photo.
    if (picture.split)
        output = picture.dropPreviews ? MultiPicture::withoutIndex(output)
                                      : picture.split->rebuild(output);
    else if (picture.motion)
        output = picture.motion->rebuild(output);

    // The credential change and the rebuild can make the file grow, so the whole output is checked
    // again; an output that does not shrink leaves the source copied.
    if (std::int64_t(output.size()) >= N)
        return copied(N, note);
    chosen->result.after = std::int64_t(output.size());
    return {output, chosen->result};
}

} // namespace flenn::Compressor

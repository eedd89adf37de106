#include "FlennCore/Compression/Metric.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FlennCore/Codec/Codec.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Compression/Debug.h"
#include "FlennCore/Container/JPEGHeader.h"
#include "FlennCore/Platform/ChildProcess.h"
#include "FlennCore/Platform/Descriptor.h"
#include "FlennCore/Platform/Files.h"
#include "FlennCore/Platform/OwnFiles.h"
#include "FlennCore/Platform/System.h"
#include "FlennCore/Platform/Text.h"
#include "FlennCore/Sentences.h"

namespace flenn::Metric {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Compressor::debug;
using Compressor::printDebugLine;
using Clock = std::chrono::steady_clock;

constexpr std::size_t keptBytes = 262'144; // of each output stream
constexpr auto stopGrace = 2s;             // after terminate, and again after kill
constexpr auto streamsGrace = 5s;          // for the streams to end once the checker has
constexpr std::size_t quotedCharacters = 300;

[[noreturn]] void fail(std::string_view sentence) {
    throw CodecError(std::string(sentence));
}

bool isExecutableFile(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// Where a checker may live, in the order tried: beside the running program (in the build folder),
// in the libexec folder of its installation (our checker is ours: another package may ship a
// program of that name), then the system's.
std::vector<fs::path> checkerLocations(std::string_view name,
                                       const std::optional<fs::path> &executable) {
    std::vector<fs::path> locations;
    if (executable) {
        std::error_code error;
        fs::path resolved = fs::weakly_canonical(*executable, error);
        fs::path folder = (error ? *executable : resolved).parent_path();
        locations.push_back(folder / name);
        locations.push_back(folder.parent_path() / "libexec" / "flenned" / name);
    }
    for (const char *folder : {"/usr/local/bin", "/usr/bin"})
        locations.push_back(fs::path(folder) / name);
    return locations;
}

std::string_view trimmed(std::string_view text, std::string_view characters) {
    auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty())
            lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// The first `count` characters (code points) of valid UTF-8.
std::string_view leadingCharacters(std::string_view utf8, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t index = 0; index < utf8.size(); ++index)
        if ((std::uint8_t(utf8[index]) & 0xC0) != 0x80 && characters++ == count)
            return utf8.substr(0, index);
    return utf8;
}

double parsedScore(std::string_view output) {
    auto lines = nonEmptyLines(output);
    auto text = lines.empty() ? std::string_view() : trimmed(lines.front(), " \t");
    std::optional<double> value = Text::number(text);
    if (!value || !std::isfinite(*value))
        fail(Sentences::checkerUnreadableScore);
    return *value;
}

std::string failureSentence(std::string_view complaint) {
    auto lines = nonEmptyLines(complaint);
    if (lines.empty())
        return std::string(Sentences::checkerFailed);
    return std::string(Sentences::checkerFailedPrefix) +
           std::string(leadingCharacters(lines.back(), quotedCharacters));
}

// The checker's way of saying it could not read an image format, in any letter case.
bool mentionsDecode(std::string_view complaint) {
    std::string lowered(complaint);
    for (char &character : lowered)
        if (character >= 'A' && character <= 'Z')
            character = char(character - 'A' + 'a');
    return lowered.find("decode") != std::string::npos;
}

void writeFile(const fs::path &path, const Bytes &bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::system_category(), path.string());
    const std::uint8_t *data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            int code = errno;
            close(fd);
            throw std::system_error(code, std::system_category(), path.string());
        }
        data += written;
        left -= std::size_t(written);
    }
    if (close(fd) != 0)
        throw std::system_error(errno, std::system_category(), path.string());
}

Clock::time_point after(std::chrono::duration<double> wait) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
}

ChildProcess startedChecker(const fs::path &checker, const fs::path &reference,
                            const fs::path &candidate, const std::vector<int> &inherited) {
    try {
        return ChildProcess(checker, {reference.string(), candidate.string()},
                            {keptBytes, /*keepingEnd=*/false}, {keptBytes, /*keepingEnd=*/true},
                            inherited);
    } catch (const std::system_error &) {
        fail(Sentences::checkerCouldNotStart);
    }
}

// The temporary folder for scratch folders, or the sentence of why there is none.
fs::path temporaryFolder() {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error)
        fail(Sentences::temporaryFolderMissing);
    return folder;
}

// The sentence for a scratch folder or file that could not be made: what a person can act on.
std::string scratchMessage(const std::system_error &error) {
    if (error.code().category() != std::generic_category() &&
        error.code().category() != std::system_category())
        return error.what();
    switch (error.code().value()) {
    case ENOSPC:
    case EDQUOT:
        return std::string(Sentences::temporaryFolderFull);
    case EROFS:
        return std::string(Sentences::temporaryFolderReadOnly);
    case EACCES:
    case EPERM:
        return std::string(Sentences::temporaryFolderNotWritable);
    case ENOENT:
    case ENOTDIR:
        return std::string(Sentences::temporaryFolderMissing);
    default:
        return error.what();
    }
}

// The inputs in a scratch folder, where the system has no memory files. The checker's complaint
// about a JPEG it could not decode is answered once, with pixels decoded by our own engine.
double scoreInScratchFolder(const Bytes &reference, const Bytes &candidate, const fs::path &checker,
                            double timeout, std::stop_token stop) {
    const fs::path parent = temporaryFolder();
    auto inScratchFolder = [&](const std::function<double(const fs::path &)> &body) {
        try {
            return withScratchFolder(parent, body);
        } catch (const std::system_error &error) {
            throw CodecError(scratchMessage(error));
        }
    };
    fs::path referenceFile, candidateFile;
    return inScratchFolder([&](const fs::path &folder) {
        referenceFile = folder / "reference.jpg";
        candidateFile = folder / "candidate.jpg";
        writeFile(referenceFile, reference);
        writeFile(candidateFile, candidate);
        try {
            return run(checker, referenceFile, candidateFile, timeout, stop);
        } catch (const Rejection &rejection) {
            if (!mentionsDecode(rejection.complaint))
                throw;
        }
        return inScratchFolder([&](const fs::path &pixels) {
            fs::path referencePixels = pixels / "reference.ppm";
            fs::path candidatePixels = pixels / "candidate.ppm";
            if (!Codec::decode(referenceFile, referencePixels) ||
                !Codec::decode(candidateFile, candidatePixels))
                fail(Sentences::checkerCannotDecode);
            return run(checker, referencePixels, candidatePixels, timeout, stop);
        });
    });
}

// The pixels of a JPEG held in a memory file, decoded by our own engine into another one.
Descriptor decodedPixels(const Descriptor &jpeg, const char *name) {
    std::optional<Descriptor> pixels = Files::memoryFile(name);
    if (!pixels ||
        !Codec::decode(Files::descriptorPath(jpeg.get()), Files::descriptorPath(pixels->get())))
        fail(Sentences::checkerCannotDecode);
    Files::seal(*pixels);
    return std::move(*pixels);
}

// The inputs as sealed memory files that only the checker inherits: nothing is written to any
// folder, so nothing can be left behind, whatever ends this process.
double scoreInMemory(const Descriptor &reference, const Descriptor &candidate,
                     const fs::path &checker, double timeout, std::stop_token stop) {
    const fs::path first = "/proc/self/fd/3", second = "/proc/self/fd/4";
    try {
        return run(checker, first, second, timeout, stop, {reference.get(), candidate.get()});
    } catch (const Rejection &rejection) {
        if (!mentionsDecode(rejection.complaint))
            throw;
    }
    Descriptor referencePixels = decodedPixels(reference, "reference.ppm");
    Descriptor candidatePixels = decodedPixels(candidate, "candidate.ppm");
    return run(checker, first, second, timeout, stop,
               {referencePixels.get(), candidatePixels.get()});
}

// The checker's standard error as one line for the debug output: its last line, shortened.
std::string lastComplaint(const std::optional<std::string> &error) {
    if (!error)
        return "(standard error still open)";
    auto lines = nonEmptyLines(Text::repairedUTF8(*error));
    return lines.empty() ? "(nothing on standard error)"
                         : std::string(leadingCharacters(lines.back(), quotedCharacters));
}

// Why a checker run ended, for the debug output.
void recordEnd(const ChildProcess &process, const std::optional<std::string> &error,
               bool streamsOpen) {
    if (!debug())
        return;
    std::string how = "ended without a status";
    if (auto status = process.exitStatus())
        how = "exit " + std::to_string(*status);
    else if (auto signal = process.endSignal())
        how = "signal " + std::to_string(*signal);
    printDebugLine({"  checker", how, streamsOpen ? "streams open 5 s after its end" : "",
                    lastComplaint(error)});
}

// Terminate, then kill after a grace period.
void end(ChildProcess &process) {
    process.terminate();
    if (!process.waitUntil(after(stopGrace))) {
        process.kill();
        process.waitUntil(after(stopGrace));
    }
}

} // namespace

fs::path helperURL(std::string_view name) {
    return helperURL(name, System::runningExecutable());
}

fs::path helperURL(std::string_view name, const std::optional<fs::path> &executable) {
    for (const auto &location : checkerLocations(name, executable))
        if (isExecutableFile(location))
            return location;
    fail(Sentences::checkerMissing);
}

double checkerTimeout(std::uint64_t pixels) {
    // The checker's time grows with the picture; a busy machine may stretch it several times.
    constexpr double seconds = 120, perPixel = seconds / 24e6;
    return std::max(seconds, perPixel * double(pixels));
}

double score(const Bytes &reference, const Bytes &candidate, std::stop_token stop) {
    std::uint64_t pixels = JPEGHeader::declaredPixels(reference.span()).value_or(0);
    return score(reference, candidate, helperURL("ssimulacra2"), checkerTimeout(pixels),
                 std::move(stop));
}

double score(const Bytes &reference, const Bytes &candidate, const fs::path &checker,
             double timeout, std::stop_token stop) {
    if (stop.stop_requested())
        throw Stopped();
    double value = 0;
    try {
        std::optional<Descriptor> referenceFile, candidateFile;
        try {
            referenceFile = Files::sealedMemoryFile("reference.jpg", reference);
            candidateFile = Files::sealedMemoryFile("candidate.jpg", candidate);
        } catch (const std::system_error &) {
            fail(Sentences::checkerOutOfMemory);
        }
        value = referenceFile && candidateFile
                    ? scoreInMemory(*referenceFile, *candidateFile, checker, timeout, stop)
                    : scoreInScratchFolder(reference, candidate, checker, timeout, stop);
    } catch (const Rejection &rejection) {
        throw CodecError(failureSentence(rejection.complaint));
    }
    if (!(value <= 100))
        fail(Sentences::checkerUnreadableScore);
    return value;
}

double withScratchFolder(const fs::path &parent,
                         const std::function<double(const fs::path &)> &body) {
    fs::create_directories(parent);
    // Removed with everything in it on every way out; a folder that cannot be removed must not
    // replace the body's outcome, so that failure is ignored.
    const fs::path path = parent / ("flenned-metric-" + System::newUUID());
    OwnFiles::Claim folder(path, [&] {
        if (mkdir(path.c_str(), 0700) != 0)
            throw std::system_error(errno, std::system_category(), path.string());
    });
    return body(folder.path());
}

double run(const fs::path &checker, const fs::path &reference, const fs::path &candidate,
           double timeout, std::stop_token stop, const std::vector<int> &inherited) {
    ChildProcess process = startedChecker(checker, reference, candidate, inherited);
    if (!process.waitUntil(after(std::chrono::duration<double>(timeout)), stop)) {
        end(process);
        const bool stopped = stop.stop_requested();
        if (debug())
            printDebugLine({"  checker", stopped ? "ended by a stop" : "timed out"});
        if (stopped)
            throw Stopped();
        throw CodecError(Sentences::checkerTimedOut(Text::plainNumber(timeout)));
    }
    auto streamsDeadline = after(streamsGrace);
    auto output = process.output(streamsDeadline);
    auto error = process.error(streamsDeadline);
    auto status = process.exitStatus();
    recordEnd(process, error, !output || !error);
    if (!output || !error || !status) // a stream still open, or death by a signal
        fail(Sentences::checkerStoppedUnexpectedly);
    if (*status != 0)
        throw Rejection(std::string(trimmed(Text::repairedUTF8(*error), " \t\n\r\v\f")));
    return parsedScore(Text::repairedUTF8(*output));
}

} // namespace flenn::Metric

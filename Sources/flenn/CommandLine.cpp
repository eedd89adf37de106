/*
 * Turns the argument list into a Request. readCommandLine reads the arguments front to back,
 * splits "--name=value", and sends each path through fileURL, which expands a leading tilde with
 * homeOf and expandingTilde and then makes the path absolute. The developer modes take over the
 * remaining arguments. After the loop, checkPipelineOptions checks the standard input and output
 * options against each other and the rest. Final checks then demand at least one named photo and
 * exactly one of --stdout, --in-place and --output. Each refusal ends the process, so a returned
 * Request has passed all of them.
 */
#include "flenn/CommandLine.h"

#include <cstdlib>
#include <deque>
#include <optional>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

#include "FlennCore/Batch/Runner.h"
#include "FlennCore/Platform/Text.h"
#include "flenn/DeveloperModes.h"
#include "flenn/Usage.h"

namespace {

// An empty user means the current one: a non-empty HOME wins, then the password database entry for
// the real user id; a named user is looked up only by name. Nullopt when no entry exists, and the
// caller then keeps the path as written.
std::optional<std::string> homeOf(const std::string &user) {
    if (user.empty()) {
        if (const char *home = std::getenv("HOME"); home && *home)
            return home;
        if (passwd *entry = getpwuid(getuid()))
            return entry->pw_dir;
        return std::nullopt;
    }
    if (passwd *entry = getpwnam(user.c_str()))
        return entry->pw_dir;
    return std::nullopt;
}

std::string expandingTilde(const std::string &path) {
    if (path.empty() || path[0] != '~')
        return path;
    std::size_t slash = path.find('/');
    // For "~guest/a.jpg" the slash is at 6, so the user is the 5 characters "guest"; for "~/a.jpg"
    // or "~" alone the user is empty, meaning the current user.
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::optional<std::string> home = homeOf(user);
    // An unknown user leaves the text untouched, so absolute() later treats it as a relative name
    // under the working folder.
    if (!home)
        return path;
    return *home + (slash == std::string::npos ? "" : path.substr(slash));
}

// The options for pipelines against each other and the rest; a refusal ends the process.
void checkPipelineOptions(const Request &request) {
    using namespace flenn::cli;
    // A NUL separator only describes a --files-from list.
    if (request.nullSeparated && !request.filesFrom)
        refuseArgument(nullWithoutList);
    // Standard input cannot carry both the photo and the list.
    if (request.fromStandardInput && request.filesFrom == "-")
        refuseArgument(standardInputTwice);
    if (!request.toStandardOutput) {
        // The "-" input is accepted only together with --stdout; past this point --stdout is set.
        if (request.fromStandardInput)
            refuseArgument(standardInputNeedsStdout);
        return;
    }
    // The "-" argument counts as one photo beside named inputs, however often it is given: "-
    // a.jpg" gives 2 and is refused.
    const std::size_t photos = request.inputs.size() + (request.fromStandardInput ? 1 : 0);
    // --stdout leaves no room for a list, an output folder or in-place replacement.
    if (photos != 1 || request.filesFrom || request.output || request.inPlace)
        refuseArgument(stdoutTakesOnePhoto);
    // The photo's bytes are not written to a terminal, nor is a terminal read as the photo.
    if (::isatty(STDOUT_FILENO) == 1)
        refuseArgument(stdoutIsATerminal);
    if (request.fromStandardInput && ::isatty(STDIN_FILENO) == 1)
        refuseArgument(stdinIsATerminal);
}

} // namespace

// Refuses an empty path, expands the tilde, then makes the path absolute against the working
// folder.
std::filesystem::path fileURL(const std::string &path) {
    if (path.empty())
        flenn::cli::refuseArgument(flenn::cli::emptyPath);
    std::error_code error;
    // This overload of absolute reports a failure to find the working folder through `error`
    // instead of throwing.
    std::filesystem::path url = std::filesystem::absolute(expandingTilde(path), error);
    if (error)
        flenn::cli::refuseArgument(flenn::cli::workingFolderGone(path));
    return url;
}

Request readCommandLine(std::vector<std::string> arguments) {
    using namespace flenn::cli;
    std::deque<std::string> args(arguments.begin(), arguments.end());
    Request request;
    // Starts at the runner's default; --jobs replaces it, and a developer mode receives whichever
    // count was read before it.
    request.jobs = flenn::Batch::Runner::defaultWorkers();
    // Removes and returns the front argument; called only while args is not empty.
    auto take = [&args]() {
        std::string value = std::move(args.front());
        args.pop_front();
        return value;
    };
    bool optionsEnded = false, allowProgressive = false;
    while (!args.empty()) {
        std::string arg = take();
        if (arg == "-") { // standard input, also after "--", as in other tools
            request.fromStandardInput = true;
            continue;
        }
        if (optionsEnded) {
            request.inputs.push_back(fileURL(arg));
            continue;
        }
        // "--name=value" gives the option its value in one argument.
        std::optional<std::string> attached;
        // Only long options split, at the first "=": "--floor==5" gives the value "=5", and "-o=x"
        // stays whole and becomes an input path.
        if (std::size_t equals = arg.find('=');
            arg.starts_with("--") && equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.resize(equals);
        }
        // The attached value, else the next argument; an option at the very end is a usage error.
        auto value = [&]() {
            if (attached)
                return *attached;
            if (args.empty())
                printUsageAndExit();
            return take();
        };
        if (arg == "-o" || arg == "--output") {
            request.output = fileURL(value());
        } else if (arg == "--preset") {
            std::optional<flenn::Preset> preset = flenn::Preset::named(value());
            if (!preset)
                printUsageAndExit();
            request.preset = *preset;
        } else if (arg == "--jobs") {
            // Zero, a negative count or a non-integer is a usage error.
            std::optional<int> jobs = flenn::Text::integer(value());
            if (!jobs || *jobs < 1)
                printUsageAndExit();
            request.jobs = *jobs;
        } else if (arg == "--files-from") {
            request.filesFrom = value();
            // An empty list name is refused like an empty path.
            if (request.filesFrom->empty())
                refuseArgument(emptyPath);
        } else if (arg == "--floor") {
            std::optional<double> floor = flenn::Text::number(value());
            if (!floor)
                printUsageAndExit();
            // A floor that is not a number would admit anything.
            if (!(*floor >= 0 && *floor <= 100))
                refuseArgument(floorOutOfRange);
            // The floor changes the current preset, so a later --preset replaces it: "--floor 40
            // --preset high" keeps only the preset's floor.
            request.preset.floor = *floor;
            request.preset.matchesOstrel = false;
        } else if (attached) {
            // Only the options above take a value; "--in-place=yes" is not an input either.
            printUsageAndExit();
        } else if (arg == "--in-place") {
            request.inPlace = true;
        } else if (arg == "--keep-dates") {
            request.keepDates = true;
        } else if (arg == "--stdout") {
            request.toStandardOutput = true;
        } else if (arg == "--null") {
            request.nullSeparated = true;
        } else if (arg == "--json") {
            request.json = true;
        } else if (arg == "--allow-progressive") {
            allowProgressive = true;
        } else if (arg == "--features") {
            // The mode gets every argument not yet read, and std::exit ends the process with its
            // status; nothing after it is parsed here.
            std::exit(
                runFeatures(std::vector<std::string>(args.begin(), args.end()), request.jobs));
        } else if (arg == "--matched") {
            std::exit(runMatched(std::vector<std::string>(args.begin(), args.end()), request.jobs));
        } else if (arg == "-h" || arg == "--help") {
            printHelpAndExit();
        } else if (arg == "--version") {
            printVersionAndExit();
        } else if (arg == "--") {
            // After "--" every argument, even one starting with "-", is an input.
            optionsEnded = true;
        } else {
            // Anything else, including an unknown "-x", is taken as an input path.
            request.inputs.push_back(fileURL(arg));
        }
    }
    // Run before the naming check, so these specific refusals come before the general usage
    // message.
    checkPipelineOptions(request);
    // A --files-from list counts as naming photos although it is read only later.
    const bool named = !request.inputs.empty() || request.fromStandardInput || request.filesFrom;
    // Without --stdout, exactly one of --in-place and --output must be given: both or neither is a
    // usage error.
    if (!named || (!request.toStandardOutput && request.inPlace == request.output.has_value()))
        printUsageAndExit();
    // Set last so that a --preset after --allow-progressive does not reset it.
    request.preset.allowsProgressive = allowProgressive; // whichever preset came after it
    return request;
}

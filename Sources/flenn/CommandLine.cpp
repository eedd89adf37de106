#include "flenn/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

#include <pwd.h>
#include <unistd.h>

#include "FlennCore/Platform/System.h"
#include "FlennCore/Platform/Text.h"
#include "flenn/DeveloperModes.h"
#include "flenn/Usage.h"

namespace {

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
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::optional<std::string> home = homeOf(user);
    if (!home)
        return path;
    return *home + (slash == std::string::npos ? "" : path.substr(slash));
}

int defaultJobs() {
    return std::max(flenn::System::activeProcessorCount() - 1, 2);
}

} // namespace

std::filesystem::path fileURL(const std::string &path) {
    return std::filesystem::absolute(expandingTilde(path));
}

Request readCommandLine(std::vector<std::string> arguments) {
    std::deque<std::string> args(arguments.begin(), arguments.end());
    Request request;
    request.jobs = defaultJobs();
    auto next = [&args]() {
        if (args.empty())
            printUsageAndExit();
        std::string value = std::move(args.front());
        args.pop_front();
        return value;
    };
    while (!args.empty()) {
        std::string arg = next();
        if (arg == "-o" || arg == "--output") {
            request.output = fileURL(next());
        } else if (arg == "--in-place") {
            request.inPlace = true;
        } else if (arg == "--preset") {
            std::optional<flenn::Preset> preset = flenn::Preset::named(next());
            if (!preset)
                printUsageAndExit();
            request.preset = *preset;
        } else if (arg == "--jobs") {
            std::optional<int> jobs = flenn::Text::integer(next());
            if (!jobs || *jobs < 1)
                printUsageAndExit();
            request.jobs = *jobs;
        } else if (arg == "--floor") {
            std::optional<double> floor = flenn::Text::number(next());
            if (!floor)
                printUsageAndExit();
            request.preset.floor = *floor;
            request.preset.matchesOstrel = false;
        } else if (arg == "--features") {
            std::exit(
                runFeatures(std::vector<std::string>(args.begin(), args.end()), request.jobs));
        } else if (arg == "--matched") {
            std::exit(runMatched(std::vector<std::string>(args.begin(), args.end()), request.jobs));
        } else if (arg == "-h" || arg == "--help") {
            printUsageAndExit();
        } else {
            request.inputs.push_back(fileURL(arg));
        }
    }
    if (request.inputs.empty() || request.inPlace == request.output.has_value())
        printUsageAndExit();
    return request;
}

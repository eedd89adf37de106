// flenn: compresses the JPEGs named on the command line into an export folder or in place.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "FlennCore/Batch/Batch.h"
#include "FlennCore/Batch/Runner.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Sentences.h"
#include "flenn/CommandLine.h"
#include "flenn/Output.h"
#include "flenn/Signals.h"
#include "flenn/Usage.h"

namespace {

using namespace flenn;

// An input that exists but is neither a regular file nor a folder: it is never opened, since
// opening a FIFO waits for a writer.
bool isSpecialFile(const std::filesystem::path &input) {
    std::error_code error;
    auto status = std::filesystem::status(input, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

std::vector<Job> plannedJobs(const Request &request) {
    for (const auto &input : request.inputs)
        if (isSpecialFile(input)) {
            cli::emit(Sentences::notAFileOrFolder(input.filename().string()), stderr);
            std::exit(1);
        }
    if (!request.output) {
        std::vector<Job> jobs;
        for (const auto &file : Batch::files(request.inputs))
            jobs.push_back({file, file});
        return jobs;
    }
    try {
        return Batch::jobs(request.inputs, *request.output);
    } catch (const CodecError &refusal) {
        cli::emit(refusal.message(), stderr);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    Request request = readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    std::atomic<Batch::Runner *> running = nullptr;
    cli::SignalWatch signals([&running] {
        if (Batch::Runner *runner = running)
            runner->interrupt();
    });
    const std::vector<Job> queue = plannedJobs(request);
    if (queue.empty()) {
        cli::emit("No JPEGs found", stderr);
        return 1;
    }
    cli::Console console(int(queue.size()));
    Batch::Runner runner({request.preset, request.jobs, !request.output, request.keepDates},
                         [&console](const Batch::Finished &finished) { console.report(finished); });
    running = &runner;
    if (signals.received())
        runner.interrupt();
    runner.run(queue);
    console.finish();
    if (int signal = signals.received())
        return 128 + signal;
    return console.anyFailed() ? 1 : 0;
}

// flenn: compresses the JPEGs named on the command line into an export folder or in place.
#include <atomic>
#include <filesystem>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "FlennCore/Batch/Batch.h"
#include "FlennCore/Batch/Runner.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Platform/Files.h"
#include "FlennCore/Sentences.h"
#include "flenn/CommandLine.h"
#include "flenn/FileList.h"
#include "flenn/Output.h"
#include "flenn/Signals.h"
#include "flenn/StandardOutput.h"
#include "flenn/Usage.h"

namespace {

using namespace flenn;

// An input that exists but is neither a regular file nor a folder: it is never opened, since
// opening a FIFO waits for a writer.
bool isSpecialFile(const std::filesystem::path &input) {
    // The error_code overload keeps status from throwing. An error, or a path that does not exist,
    // counts as not special and is left to the later steps.
    std::error_code error;
    auto status = std::filesystem::status(input, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

// Every input is checked for special files before any job is built, and the first one found ends
// the run with status 1.
std::vector<Job> plannedJobs(const Request &request) {
    for (const auto &input : request.inputs)
        if (isSpecialFile(input)) {
            cli::emit(Sentences::notAFileOrFolder(input.filename().string()), stderr);
            std::exit(1);
        }
    // With no output folder the run is in place, so each found file is both the source and the
    // destination of its job.
    if (!request.output) {
        std::vector<Job> jobs;
        for (const auto &file : Batch::files(request.inputs))
            jobs.push_back({file, file});
        return jobs;
    }
    try {
        // Batch::jobs may refuse with a CodecError, whose message goes to standard error before
        // the process ends with status 1.
        return Batch::jobs(request.inputs, *request.output);
    } catch (const CodecError &refusal) {
        cli::emit(refusal.message(), stderr);
        std::exit(1);
    }
}

// The inputs that --files-from names, after those of the command line.
void addListedInputs(Request &request) {
    if (!request.filesFrom)
        return;
    const std::string &list = *request.filesFrom;
    std::string text;
    try {
        // A list of "-" is read from standard input to its end, and any other name is read as a
        // whole file. A system_error from either read becomes one sentence and status 1.
        const Bytes bytes =
            list == "-" ? Files::readToEnd(STDIN_FILENO) : Files::readWholeFile(fileURL(list));
        text.assign(bytes.begin(), bytes.end());
    } catch (const std::system_error &error) {
        cli::emit(cli::listUnreadable(list, error.code().message()), stderr);
        std::exit(1);
    }
    // With --null the list splits on NUL characters, otherwise on newlines.
    for (const std::string &name : cli::namesInList(text, request.nullSeparated ? '\0' : '\n')) {
        std::error_code error;
        // Each name is made absolute now, against the current folder. If that folder is gone, the
        // run ends with status 1.
        std::filesystem::path input = std::filesystem::absolute(name, error);
        if (error) {
            cli::emit(cli::workingFolderGone(name), stderr);
            std::exit(1);
        }
        request.inputs.push_back(std::move(input));
    }
}

int finished(const cli::Console &console, const cli::SignalWatch &signals) {
    // A received signal decides the status ahead of any failures: 128 + the signal, for example
    // 130 for SIGINT (2). Otherwise the status is 1 if any photo failed and 0 if none did.
    if (int signal = signals.received())
        return 128 + signal;
    return console.anyFailed() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    Request request = readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    std::stop_source interruption;
    // Stays null until the runner exists, so a signal before then only requests the stop. The
    // watcher thread reads it atomically.
    std::atomic<Batch::Runner *> running = nullptr;
    // Built before the stdout path or the runner starts any work, as SignalWatch must come before
    // other threads.
    cli::SignalWatch signals([&running, &interruption] {
        interruption.request_stop();
        if (Batch::Runner *runner = running)
            runner->interrupt();
    });
    // With --stdout, lines and records go to standard error so that standard output carries only
    // the photo's bytes.
    const cli::ConsoleStyle style{request.json, request.toStandardOutput ? stderr : stdout,
                                  request.toStandardOutput};
    if (request.toStandardOutput) {
        cli::Console console(1, style);
        cli::compressToStandardOutput(request, interruption.get_token(), console);
        console.finish();
        return finished(console, signals);
    }
    // Listed inputs are added only on this path, not on the --stdout path above.
    addListedInputs(request);
    const std::vector<Job> queue = plannedJobs(request);
    // The queue is empty when no input yielded a JPEG, and the run then ends with status 1.
    if (queue.empty()) {
        cli::emit("No JPEGs found", stderr);
        return 1;
    }
    cli::Console console(int(queue.size()), style);
    Batch::Runner runner({request.preset, request.jobs, !request.output, request.keepDates},
                         [&console](const Batch::Finished &finished) { console.report(finished); });
    // Published only once runner is fully constructed, so the signal callback never reaches a
    // half-built runner.
    running = &runner;
    // Covers a signal whose callback read the null pointer just before the store above. Without
    // this check, such a run would start and never be interrupted.
    if (signals.received())
        runner.interrupt();
    runner.run(queue);
    console.finish();
    return finished(console, signals);
}

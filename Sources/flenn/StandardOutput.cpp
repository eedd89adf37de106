#include "flenn/StandardOutput.h"

#include <chrono>

#include <unistd.h>

#include "FlennCore/Batch/Runner.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Compression/Pipeline.h"
#include "FlennCore/Platform/Files.h"

namespace flenn::cli {

void compressToStandardOutput(const Request &request, std::stop_token stop, Console &console) {
    const auto started = std::chrono::steady_clock::now();
    Batch::Finished finished;
    finished.job = {request.fromStandardInput ? "-" : request.inputs.front(), "-"};
    try {
        const Bytes data = request.fromStandardInput ? Files::readToEnd(STDIN_FILENO)
                                                     : Files::readWholeFile(request.inputs.front());
        Compressor::Plan planned = Compressor::plan(data, request.preset, stop);
        Files::writeToEnd(STDOUT_FILENO, planned.output.value_or(data));
        finished.result = planned.result;
    } catch (const Stopped &) {
        finished.interrupted = true;
    } catch (const std::exception &error) {
        finished.failure = error.what();
    }
    finished.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    console.report(finished);
}

} // namespace flenn::cli

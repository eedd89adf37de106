/*
 * Compresses one photo, read whole from standard input or the request's first input, and writes
 * the result to standard output. The work runs inside Batch::attempt as job 0, and its outcome
 * goes to console.report.
 */
#include "flenn/StandardOutput.h"

#include <unistd.h>

#include "FlennCore/Batch/Runner.h"
#include "FlennCore/Compression/Pipeline.h"
#include "FlennCore/Platform/Files.h"

namespace flenn::cli {

void compressToStandardOutput(const Request &request, std::stop_token stop, Console &console) {
    const Job job{request.fromStandardInput ? "-" : request.inputs.front(), "-"};
    console.report(Batch::attempt(0, job, [&] {
        const Bytes data = request.fromStandardInput ? Files::readToEnd(STDIN_FILENO)
                                                     : Files::readWholeFile(job.source);
        Compressor::Plan planned = Compressor::plan(data, request.preset, stop);
        // When the plan holds no output, the photo's own bytes are written unchanged.
        Files::writeToEnd(STDOUT_FILENO, planned.output.value_or(data));
        return planned.result;
    }));
}

} // namespace flenn::cli

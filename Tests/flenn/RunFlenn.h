#pragma once

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FlennCore/Platform/ChildProcess.h"
#include "SystemCallFilter.h"

namespace flenn::cli {

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::filesystem::path flennProgram() {
    const char *bin = std::getenv("FLENN_BIN");
    return std::filesystem::path(bin ? bin : "build/bin") / "flenn";
}

// Runs a program and collects what it printed.
inline Run runProgram(const std::filesystem::path &program,
                      const std::vector<std::string> &arguments) {
    ChildProcess child(program, arguments, {1 << 24, false}, {1 << 24, false});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    child.waitUntil(deadline);
    return {child.exitStatus().value_or(-1), child.output(deadline).value_or(""),
            child.error(deadline).value_or("")};
}

// Runs the built flenn program with the given arguments and collects what it printed.
inline Run runFlenn(const std::vector<std::string> &arguments) {
    return runProgram(flennProgram(), arguments);
}

// What starts flenn: a host that ignores SIGCHLD (which flenn inherits), or a system that
// refuses some calls.
struct Host {
    bool ignoresSIGCHLD = false;
    fixtures::Refusals refusals;
};

// The same, started by `host`. The refusals are set up on a thread of its own, which starts
// flenn and waits for it; `problem` says why they could not be, and then nothing ran.
inline Run runFlenn(const std::vector<std::string> &arguments, const Host &host,
                    std::string &problem) {
    Run run;
    std::thread([&] {
        problem = fixtures::refuse(host.refusals);
        if (!problem.empty())
            return;
        if (!host.ignoresSIGCHLD) {
            run = runFlenn(arguments);
            return;
        }
        std::vector<std::string> throughEnv{"--ignore-signal=CHLD", flennProgram().string()};
        throughEnv.insert(throughEnv.end(), arguments.begin(), arguments.end());
        run = runProgram("/usr/bin/env", throughEnv);
    }).join();
    return run;
}

} // namespace flenn::cli

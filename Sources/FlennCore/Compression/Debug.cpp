/*
 * Sends diagnostic lines either to an installed sink or to standard output. setDebugSink swaps a
 * shared sink under a mutex. printDebugLine joins its items and calls the sink outside the lock.
 * debug reads the environment on each call.
 */
#include "FlennCore/Compression/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace flenn::Compressor {

namespace {

void toStandardOutput(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    // The line feed is appended first, so the whole line goes out in one write.
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

std::mutex sinkLock;
std::shared_ptr<const DebugSink> installedSink; // null: standard output

std::shared_ptr<const DebugSink> currentSink() {
    // The sink is copied under the lock, which keeps a replaced sink alive while it is still being
    // called.
    std::lock_guard lock(sinkLock);
    return installedSink;
}

} // namespace

bool debug() {
    return std::getenv("FLENN_DEBUG") != nullptr;
}

void setDebugSink(DebugSink sink) {
    // An empty function is stored as null, which means standard output.
    auto replacement = sink ? std::make_shared<const DebugSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkLock);
    installedSink = std::move(replacement);
}

void printDebugLine(std::initializer_list<std::string_view> items) {
    std::string line;
    for (std::string_view item : items) {
        if (!line.empty())
            line += ' ';
        line += item;
    }
    if (auto sink = currentSink())
        (*sink)(line);
    else
        toStandardOutput(line);
}

std::string debugNumber(double value, int decimals) {
    char text[64];
    // For example, 84.567 with 2 decimals gives "84.57".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace flenn::Compressor

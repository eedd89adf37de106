#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// Diagnostic lines of the pipeline and the searches, printed while FLENN_DEBUG is set.
namespace flenn::Compressor {

// True while the environment variable FLENN_DEBUG is present (any value, also empty).
bool debug();

// Receives each diagnostic line whole, without its line feed. Called from the worker threads,
// possibly several at once.
using DebugSink = std::function<void(std::string_view line)>;

// Sends the lines to `sink` instead of standard output; an empty function restores standard
// output. A front end sets it once, before any photo is compressed.
void setDebugSink(DebugSink sink);

// Hands one line to the sink, its items separated by one space. The default sink writes it to
// standard output in one write, so lines of photos compressed at the same time never interleave.
void printDebugLine(std::initializer_list<std::string_view> items);

// A number as the diagnostic lines show it.
std::string debugNumber(double value, int decimals = 0);

} // namespace flenn::Compressor

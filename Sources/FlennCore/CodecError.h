#pragma once

#include <exception>
#include <string>

namespace flenn {

// The core's one error: a finished sentence for the user, shown unchanged by the front ends.
class CodecError : public std::exception {
  public:
    explicit CodecError(std::string message) : message_(std::move(message)) {}
    const std::string &message() const { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// Thrown when a stop request ended the work on a photo before it was done; nothing of that photo
// was published, and it has no sentence because nothing went wrong with it.
struct Stopped : std::exception {
    const char *what() const noexcept override { return "Stopped before the photo was done"; }
};

} // namespace flenn

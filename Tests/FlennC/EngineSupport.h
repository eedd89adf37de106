/*
 * Wraps the engine's C session API for tests. Handle closes a session through flenn_session_close.
 * open and write gather the out-parameters and a 256-byte message buffer into small structs, and
 * write adopts the engine's malloc'd output into Bytes only on FLENN_OK. Session opens once, and
 * its write and measure expect each call to succeed.
 */
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "FlennC/flenn.h"

#include "FlennCore/Codec/Bytes.h"

// Engine calls with the test's own ownership and message handling.
namespace flenn::engine {

struct SessionCloser {
    void operator()(flenn_session *session) const { flenn_session_close(session); }
};
using Handle = std::unique_ptr<flenn_session, SessionCloser>;

struct Opened {
    Handle session;
    std::string message;
};

inline Opened open(const Bytes &data) {
    std::array<char, 256> message{};
    flenn_session *session = nullptr;
    flenn_session_open(data.data(), data.size(), &session, message.data(), message.size());
    // When opening fails, the Handle is empty and message tells why.
    return {Handle(session), message.data()};
}

struct Written {
    // Stays -1 until a write reports its status.
    int status = -1;
    Bytes data;
    std::string message;
};

inline flenn_settings losslessSettings() {
    flenn_settings settings{};
    settings.luma = settings.chroma = 100;
    // Tests start from luma and chroma of 100 with counted scans and then change single fields.
    settings.scan = FLENN_SCAN_COUNTED;
    return settings;
}

inline Written write(flenn_session *session, const flenn_settings &settings) {
    std::array<char, 256> message{};
    std::uint8_t *data = nullptr;
    std::size_t size = 0;
    int status =
        flenn_session_write(session, &settings, &data, &size, message.data(), message.size());
    Written written{status, {}, message.data()};
    if (status == FLENN_OK)
        written.data = Bytes::adoptingMalloced(data, size);
    return written;
}

// A session on which every call is expected to succeed.
class Session {
  public:
    // opened_ is declared before handle, so it is initialised first and handle can read its
    // pointer.
    explicit Session(const Bytes &jpeg) : opened_(open(jpeg)), handle(opened_.session.get()) {
        EXPECT_NE(handle, nullptr) << opened_.message;
    }

    // A counted sequential write, optionally of a sample {columns, rows, tile pixels}.
    Bytes write(const flenn_settings &settings, std::optional<std::array<int, 3>> sample = {}) {
        flenn_settings s = settings;
        // The scan is forced to counted, whatever the caller passed.
        s.scan = FLENN_SCAN_COUNTED;
        if (sample) {
            s.sample_columns = (*sample)[0];
            s.sample_rows = (*sample)[1];
            s.tile_pixels = (*sample)[2];
        }
        Written written = engine::write(handle, s);
        EXPECT_EQ(written.status, FLENN_OK) << written.message;
        return written.data;
    }

    std::unique_ptr<flenn_measurements, void (*)(flenn_measurements *)> measure() {
        flenn_measurements *record = nullptr;
        char message[256] = "";
        EXPECT_EQ(flenn_session_measure(handle, &record, message, sizeof message), 0) << message;
        // Paired with flenn_measurements_free, so the record is freed together with the returned
        // pointer.
        return {record, flenn_measurements_free};
    }

  private:
    Opened opened_;

  public:
    flenn_session *const handle;
};

} // namespace flenn::engine

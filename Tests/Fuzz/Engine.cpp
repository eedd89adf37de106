// Arbitrary bytes through the engine as the pipeline drives it: open, a lossless rewrite (which
// must give back every coefficient), a lossy write with the chroma halved where it can be (which
// must read back), and the measurement of the features and size curves; and as
// the app's thumbnails drive it: a scaled decode within a memory budget.
#include <cstdint>
#include <cstdlib>

#include "FlennC/flenn.h"

namespace {

struct Session {
    flenn_session *handle = nullptr;
    ~Session() { flenn_session_close(handle); }
};

bool opened(const std::uint8_t *data, std::size_t size, Session &session) {
    char message[256];
    return flenn_session_open(data, size, &session.handle, message, sizeof message) == 0;
}

void rewriteKeepsEveryCoefficient(Session &source) {
    flenn_settings lossless{};
    lossless.luma = 100;
    lossless.chroma = 100;
    lossless.scan = flenn_session_get_info(source.handle)->is_progressive ? FLENN_SCAN_PROGRESSIVE
                                                                          : FLENN_SCAN_COUNTED;
    std::uint8_t *written = nullptr;
    std::size_t size = 0;
    char message[256];
    if (flenn_session_write(source.handle, &lossless, &written, &size, message, sizeof message) !=
        FLENN_OK)
        return; // a coefficient beyond baseline range, for instance: refused with a sentence
    Session again;
    if (!opened(written, size, again))
        std::abort(); // the engine wrote a JPEG it cannot read
    std::free(written);
    flenn_comparison difference;
    if (flenn_session_compare(source.handle, again.handle, &difference) != 0 ||
        difference.dc_differing != 0 || difference.luma_ac_differing != 0 ||
        difference.chroma_differing != 0)
        std::abort();
}

void halvedWriteReadsBack(Session &source) {
    if (!flenn_session_get_info(source.handle)->can_halve_chroma)
        return;
    flenn_settings halved{};
    halved.luma = halved.chroma = 300; // per mille of the standard tables
    halved.standard = 1;
    halved.rdo_lambda = 8;
    halved.halve_chroma = 1;
    halved.scan = FLENN_SCAN_COUNTED;
    std::uint8_t *written = nullptr;
    std::size_t size = 0;
    char message[256];
    if (flenn_session_write(source.handle, &halved, &written, &size, message, sizeof message) !=
        FLENN_OK)
        return;
    Session again;
    if (!opened(written, size, again))
        std::abort();
    std::free(written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    flenn_pixels thumbnail;
    char message[256];
    if (flenn_decode_scaled(data, size, 256, std::size_t(64) << 20, &thumbnail, message,
                            sizeof message) == 0)
        flenn_pixels_free(&thumbnail);

    Session session;
    if (!opened(data, size, session))
        return 0;
    rewriteKeepsEveryCoefficient(session);
    halvedWriteReadsBack(session);
    flenn_measurements *measurements = nullptr;
    if (flenn_session_measure(session.handle, &measurements, message, sizeof message) == 0)
        flenn_measurements_free(measurements);
    return 0;
}

// Our checker's image readers (JPEG, PNG, binary PNM, told apart by their first bytes) over
// arbitrary bytes: the header, then every row twice, as a comparison with transparency reads
// them. The bytes are a sealed memory file, so the readers see a regular file as they do in use.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "ImageFile.h"

using namespace flenn::ssimulacra2;

namespace {

// Rows beyond this are not read: the readers' work per row does not change further down.
constexpr int rowsRead = 4096;

void readRows(ImageReader &reader) {
    const ImageInfo &info = reader.info();
    if (info.width <= 0 || info.height <= 0 || info.channels < 1 || info.channels > 4)
        std::abort();
    for (int y = 0; y < std::min(info.height, rowsRead); y++)
        reader.nextRow();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const int fd = memfd_create("fuzz-image", 0);
    if (fd < 0 || write(fd, data, size) != ssize_t(size))
        std::abort();
    try {
        auto reader = openImage("/proc/self/fd/" + std::to_string(fd));
        readRows(*reader);
        reader->rewind();
        readRows(*reader);
    } catch (const ImageError &) {
        // every failure is a sentence for the checker's one line on standard error
    }
    close(fd);
    return 0;
}

/*
 * Builds Bytes over shared storage. Owned vectors move into a shared vector, engine buffers are
 * adopted with a free() deleter, and slices copy the shared pointer, so the storage lives as long
 * as any view of it.
 */
#include "FlennCore/Codec/Bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace flenn {

Bytes::Bytes(std::vector<std::uint8_t> owned) {
    auto holder = std::make_shared<const std::vector<std::uint8_t>>(std::move(owned));
    // The pointer is taken from the vector after it has moved into the holder, so it stays valid
    // for as long as the holder lives.
    data_ = holder->data();
    size_ = holder->size();
    storage_ = std::move(holder);
}

Bytes Bytes::copying(const void *data, std::size_t size) {
    const auto *first = static_cast<const std::uint8_t *>(data);
    return Bytes(std::vector<std::uint8_t>(first, first + size));
}

Bytes Bytes::adoptingMalloced(std::uint8_t *data, std::size_t size) {
    std::shared_ptr<const void> storage(data,
                                        [](const void *p) { std::free(const_cast<void *>(p)); });
    return Bytes(std::move(storage), data, size);
}

Bytes Bytes::slice(std::size_t offset, std::size_t length) const {
    offset = std::min(offset, size_);
    // Both values are clamped. With a size of 10, slice(8, 5) gives 2 bytes from offset 8, and
    // slice(12, 1) gives an empty view at the end.
    length = std::min(length, size_ - offset);
    return Bytes(storage_, data_ + offset, length);
}

bool operator==(const Bytes &a, const Bytes &b) {
    // memcmp is skipped for empty buffers, whose data pointers may be null.
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

} // namespace flenn

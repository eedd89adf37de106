/*
 * Takes a row's file name from its display name and folds a list of rows into the counters a
 * window shows.
 */
#include "Flenned/Model/Item.h"
#include "Flenned/Model/ByteSize.h"

namespace flenn {

// A name with no slash is returned whole.
QString Item::fileName() const {
    const qsizetype slash = displayName.lastIndexOf(u'/');
    return slash < 0 ? displayName : displayName.mid(slash + 1);
}

// Example: one row done from 1000 to 600 bytes and one waiting row of 500 give photos 2, settled
// 1, optimized 1, before 1000, now 600, weight 1500 and a percent of 40.
Press Press::of(std::span<const Item> items) {
    Press press;
    for (const Item &item : items) {
        press.photos++;
        press.dropped += item.originalBytes;
        if (const Done *done = item.done()) {
            press.settled++;
            if (done->after < done->before) {
                press.optimized++;
                press.before += done->before;
                press.now += done->after;
                press.weight += done->before;
            } else {
                press.unchanged++;
            }
        } else if (item.failed()) {
            press.settled++;
            press.failed++;
        } else {
            press.weight += item.originalBytes;
        }
    }
    return press;
}

int Press::percent() const {
    return percentSmaller(before, now);
}

} // namespace flenn

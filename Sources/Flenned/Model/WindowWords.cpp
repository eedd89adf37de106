/*
 * Gives a photo-list row its displayed size, its outcome and its spoken sentence. A row shows the
 * compressed size once the item has a done result and the original size until then.
 */
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Model/ByteSize.h"

namespace flenn::RowWords {

QString size(const Item &item) {
    if (const Done *done = item.done())
        return ByteSize(done->after).written();
    return ByteSize(item.originalBytes).written();
}

QString outcome(const Item &item) {
    const Done *done = item.done();
    if (!done)
        return {};
    // A result no smaller than the original is worded as already small, so percentSmaller is only
    // reached when the file shrank. For example, 500 KB before and 500 KB after gives "already
    // small".
    if (done->after >= done->before)
        return QStringLiteral("already small");
    return QString::number(percentSmaller(done->before, done->after)) + "% smaller";
}

QString spoken(const Item &item) {
    const QString name = item.fileName();
    // Failure is checked before done, so a failed item is read with its message and no size.
    if (const Failed *failed = item.failed())
        return name + ", not optimized. " + failed->message;
    const Done *done = item.done();
    if (!done)
        return name + ", " + ByteSize(item.originalBytes).spoken();
    QString text =
        name + ", " + ByteSize(done->after).spoken() + ", " +
        (done->after < done->before
             ? QString::number(percentSmaller(done->before, done->after)) + " percent smaller"
             : QStringLiteral("already as small as it can be"));
    // The note, when present, follows the size and percentage as a sentence of its own.
    if (done->note)
        text += ". " + *done->note;
    return text;
}

} // namespace flenn::RowWords

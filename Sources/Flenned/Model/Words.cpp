/*
 * Builds every sentence about a batch from one Words snapshot: a statement when nothing shrank,
 * the summary line, the running and finished detail lines, notes, and a problem note. The problem
 * note sorts failures into reading trouble and writing trouble by their messages. headline and
 * detail choose among these by the window's Moment flags. spokenResult joins the statement or the
 * summary with the problem note. Each method reads only the snapshot, so they can be called in any
 * order.
 */
#include "Flenned/Model/Words.h"
#include "Flenned/Model/ByteSize.h"

#include <QSet>

namespace flenn {

namespace {

QString count(std::int64_t n) {
    return QString::number(n);
}

// Failures that come from writing the result rather than from reading the photo.
bool isWritingTrouble(const QString &message) {
    // Matching is by case-sensitive substring, so any message containing one of these words counts
    // as writing trouble. An empty message does not.
    for (const char16_t *sign :
         {u"export folder", u"disk", u"write", u"marked immutable", u"changed while"})
        if (message.contains(QStringView(sign)))
            return true;
    return false;
}

QString saving(const Words &words) {
    // The saving is before minus now. For example, 10 MB before and 4 MB now gives ByteSize's
    // written 6 MB plus " freed" in place, or " smaller" for copies.
    return ByteSize(words.press.before - words.press.now).written() +
           (words.inPlace ? QStringLiteral(" freed") : QStringLiteral(" smaller"));
}

} // namespace

std::optional<Statement> Words::statement() const {
    // A statement exists only when no photo was optimized. When it is absent, callers fall back to
    // the saving and the summary line.
    if (press.optimized != 0)
        return std::nullopt;
    // Zero photos is tested before failures, so a batch stopped before any photo was finished
    // never reports "Not optimized."
    if (press.photos == 0)
        return Statement{"Stopped.", "No photo was finished. Nothing was changed."};
    // The title comes with an empty line; detail shows "See the details below." instead, and the
    // problem note names the files.
    if (press.failed > 0)
        return Statement{"Not optimized.", {}};
    const bool one = press.photos == 1;
    QString line =
        one ? QStringLiteral("This photo is already as small as it can be.")
            : "These " + count(press.photos) + " photos are already as small as they can be.";
    if (inPlace)
        line += " Nothing was changed.";
    else
        line += QStringLiteral(" ") + (one ? "An unchanged copy is" : "Unchanged copies are") +
                " in the " + folder + " folder.";
    return Statement{"Already optimized.", line};
}

QString Words::firstSentence() const {
    // Photos never started still count toward the total. For example, photos 8, left 2, optimized
    // 8 gives all 10 and "8 of 10 photos optimized."
    const int all = press.photos + left, optimized = press.optimized;
    QString subject = optimized == all && all == 1 ? QStringLiteral("1 photo")
                      : optimized == all           ? count(optimized) + " photos"
                                         : count(optimized) + " of " + count(all) + " photos";
    // The sending app is named only when photos were replaced in place.
    if (inPlace && sender)
        subject += " from " + *sender;
    return subject + " optimized.";
}

QString Words::line() const {
    QString ending;
    // Stopping early takes precedence, so a stopped batch never states a percentage here.
    if (left == 1)
        ending = "Stopped before the last one.";
    else if (left > 1)
        ending = "Stopped before the other " + count(left) + ".";
    else if (press.optimized == 1)
        ending = "It is " + count(press.percent()) + " percent smaller.";
    else
        ending = "Together they are " + count(press.percent()) + " percent smaller.";
    return firstSentence() + u' ' + ending;
}

QString Words::runningLine() const {
    // While photos are still finishing after a stop, the count of those photos replaces the
    // running saving.
    if (finishing == 1)
        return QStringLiteral("Finishing 1 photo…");
    if (finishing > 1)
        return "Finishing " + count(finishing) + " photos…";
    return saving(*this) + " so far.";
}

QString Words::fact() const {
    const bool one = press.optimized == 1;
    if (!sender)
        return one ? QStringLiteral("The JPEG was replaced, in the same folder.")
                   : QStringLiteral("The JPEGs were replaced, in the same folder.");
    return one ? "The JPEG " + *sender + " exported was replaced, in the same folder."
               : "The JPEGs " + *sender + " exported were replaced, in the same folder.";
}

std::vector<QString> Words::notes() const {
    std::vector<QString> notes;
    // Unchanged photos get a note only beside at least one optimized photo. When none was
    // optimized, statement already says they are as small as they can be.
    if (press.unchanged >= 1 && press.optimized >= 1) {
        const int n = press.unchanged;
        if (inPlace)
            notes.push_back(
                n == 1 ? QStringLiteral(
                             "1 photo was already as small as it can be and was left alone.")
                       : count(n) +
                             " photos were already as small as they can be and were left alone.");
        else
            notes.push_back(
                n == 1 ? QStringLiteral(
                             "1 photo was already as small as it can be and was copied as it is.")
                       : count(n) + " photos were already as small as they can be and were copied "
                                    "as they are.");
    }
    if (replacedBeside >= 1)
        notes.push_back(
            replacedBeside == 1
                ? QStringLiteral("1 photo sent from another app was replaced where it is.")
                : count(replacedBeside) +
                      " photos sent from another app were replaced where they are.");
    if (skipped >= 1)
        notes.push_back(skipped == 1
                            ? QStringLiteral("1 file was not a JPEG and was left alone.")
                            : count(skipped) + " files were not JPEGs and were left alone.");
    return notes;
}

std::optional<ProblemNote> Words::problem() const {
    if (failed.empty())
        return std::nullopt;
    const std::size_t n = failed.size();
    // The first failure is always named, then either the second name or a count. For example, four
    // failures give "a.jpg and 3 more".
    QString names = failed[0].fileName();
    if (n == 2)
        names += " and " + failed[1].fileName();
    else if (n >= 3)
        names += " and " + count(std::int64_t(n) - 1) + " more";

    // trouble counts writing failures; distinct tells whether all failures share a single message.
    std::size_t trouble = 0;
    QSet<QString> distinct;
    for (const Item &item : failed) {
        // An item without a failed() result contributes an empty message, which counts as reading
        // trouble.
        const QString message = item.failed() ? item.failed()->message : QString();
        trouble += isWritingTrouble(message);
        distinct.insert(message);
    }
    const std::optional<QString> oneMessage =
        distinct.size() == 1 ? std::optional(*distinct.begin()) : std::nullopt;

    QString verb, tail;
    // No writing trouble means reading failed; mixed trouble defers to the list. Only writing
    // trouble uses the shared message as the tail when exactly one distinct message exists.
    if (trouble == 0) {
        verb = "could not be read.";
        tail = n == 1 ? "Export it again from your editor, then drag it in."
                      : "Export them again from your editor, then drag them in.";
    } else if (trouble < n) {
        verb = "could not be optimized.";
        tail = "The list says why for each one.";
    } else {
        verb = inPlace ? "could not be replaced." : "could not be saved.";
        tail = oneMessage ? *oneMessage
               : inPlace  ? QStringLiteral("The list says why for each one.")
                          : "Check that the " + folder +
                               " folder is there and has room, then drag them in again.";
    }
    return ProblemNote{names + u' ' + verb, tail};
}

QString Words::spokenResult() const {
    QStringList pieces;
    // With a statement, its title and its non-empty line are spoken; otherwise the saving and the
    // summary line are. Any problem note is added after either.
    if (const auto said = statement()) {
        pieces << said->title;
        if (!said->line.isEmpty())
            pieces << said->line;
    } else {
        pieces << saving(*this) + u'.' << line();
    }
    if (const auto note = problem())
        pieces << note->line();
    return pieces.join(u' ');
}

QString headline(const Moment &moment, const Words &words) {
    // A drag over the window shows a drop prompt, except while stopping, when the stopping state
    // wins.
    if (moment.targeted && !moment.stopping)
        return moment.working ? QStringLiteral("Add to this batch")
                              : QStringLiteral("Drop to flenn");
    if (moment.finished) {
        if (const auto said = words.statement())
            return said->title;
        return saving(words);
    }
    if (moment.working)
        return moment.stopping
                   ? QStringLiteral("Stopping…")
                   : "Flenning " + count(words.press.settled) + " of " + count(words.press.photos);
    return moment.lookingForJPEGs ? QStringLiteral("Looking for JPEGs…")
                                  : QStringLiteral("Drop JPEGs or folders here");
}

QString detail(const Moment &moment, const Words &words) {
    if (moment.finished) {
        if (const auto said = words.statement())
            return said->line.isEmpty() ? QStringLiteral("See the details below.") : said->line;
        // After a stop, the count of skipped photos replaces the percentage. For example, "12 of
        // 15 photos optimized. 9 MB → 4 MB · 3 skipped after stopping."
        const QString ending = words.left >= 1
                                   ? " · " + count(words.left) + " skipped after stopping."
                                   : " (" + count(words.press.percent()) + "% smaller).";
        return words.firstSentence() + u' ' + ByteSize(words.press.before).written() + " → " +
               ByteSize(words.press.now).written() + ending;
    }
    if (moment.working)
        return words.runningLine();
    return QStringLiteral("Flenned saves smaller copies and keeps your originals.");
}

} // namespace flenn

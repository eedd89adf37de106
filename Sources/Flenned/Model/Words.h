#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "Flenned/Model/Item.h"

// Every sentence the app shows about a batch, built in one place from one snapshot of it. Pure:
// no locale, no state; counts are plain digits and sizes are written by ByteSize.
namespace flenn {

// Who failed and what went wrong (head), and what to do about it (tail).
struct ProblemNote {
    QString head;
    QString tail;
    QString line() const { return QStringLiteral("Problem. ") + head + u' ' + tail; }
    friend bool operator==(const ProblemNote &, const ProblemNote &) = default;
};

// A batch in which no photo became smaller says so in a title and a line.
struct Statement {
    QString title;
    QString line; // may be empty
    friend bool operator==(const Statement &, const Statement &) = default;
};

// A snapshot of a batch, as BatchModel::words fills it.
struct Words {
    Press press;
    bool inPlace = false;          // photos are replaced where they are
    std::optional<QString> sender; // the app that sent them, when known
    QString folder;                // last component of the batch's export folder
    int left = 0;                  // photos never started because the batch was stopped
    std::vector<Item> failed;      // in list order
    int skipped = 0;               // files that were not JPEGs, once the batch is finished
    int replacedBeside = 0;        // in an export batch, photos sent by apps and replaced
    int finishing = 0;             // photos still being compressed while the batch stops

    std::optional<Statement> statement() const;
    QString firstSentence() const; // "12 photos optimized."
    QString line() const;          // the first sentence and how far it went
    QString runningLine() const;   // the detail line during a run
    QString fact() const;          // where an in-place batch put its results
    QString spokenResult() const;  // announced once when the batch finishes
    std::vector<QString> notes() const;
    std::optional<ProblemNote> problem() const;
};

// The window's flags that the headline and the detail line depend on, besides the words.
struct Moment {
    bool working = false;  // phase ready or running
    bool finished = false; // phase finished
    bool targeted = false; // files are being dragged over the window
    bool stopping = false;
    bool lookingForJPEGs = false; // a plan is being computed or photos are arriving
};

QString headline(const Moment &moment, const Words &words);
QString detail(const Moment &moment, const Words &words);

// The app's other sentences.
namespace Wording {
inline constexpr QStringView noJPEGsFound = u"No JPEGs found. Add .jpg or .jpeg files.";
inline constexpr QStringView noJPEGsHandedOver =
    u"No JPEGs in what you added. Flenned works with .jpg and .jpeg files.";
inline constexpr QStringView useFolder = u"Use Folder";
inline constexpr QStringView batchFolderMessage =
    u"Choose where to save copies for this batch. Your default folder stays the same.";
inline constexpr QStringView defaultFolderMessage =
    u"Choose where Flenned exports photos by default.";
inline constexpr QStringView compress = u"Compress";
inline constexpr QStringView browseMessage = u"Choose JPEGs or folders to compress.";
} // namespace Wording

} // namespace flenn

/*
 * Turns the batch model and the window's own state into a single PanelContent value: headline and
 * detail text, which main action and folder button to offer and whether each is enabled, the
 * problem line and the notes. panelContent reads its two inputs and changes neither, and
 * PanelContent compares with ==, so two results can be compared before any widget is touched.
 */
#include "Flenned/Window/PanelContent.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/WindowWords.h"

#include <QDir>

namespace flenn {

QString homeAbbreviated(const QString &path) {
    const QString home = QDir::homePath();
    // The home folder itself becomes a bare "~".
    if (path == home)
        return QStringLiteral("~");
    // Requiring the slash keeps "/home/u2" from matching home "/home/u"; "/home/u/Pictures"
    // becomes "~/Pictures". A home folder of "/" is never abbreviated.
    if (home != u'/' && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

bool isListing(const BatchModel &model) {
    // True only with the list open, after a finished batch of more than one photo.
    return model.listOpen() && model.phase() == Batch::Phase::finished && model.press().photos > 1;
}

PanelContent panelContent(const BatchModel &model, const WindowState &window) {
    using Phase = Batch::Phase;
    const Phase phase = model.phase();
    const bool working = phase == Phase::ready || phase == Phase::running;
    const bool finished = phase == Phase::finished;
    // While running, the counters come from window.shown rather than from the model's press.
    const Press press = phase == Phase::running ? window.shown : model.press();
    const Words words = model.words(press);
    const Moment moment{.working = working,
                        .finished = finished,
                        .targeted = window.targeted,
                        .stopping = model.isStopping(),
                        .lookingForJPEGs = model.isRebuilding() || model.arriving() >= 1};

    PanelContent content;
    content.headline = headline(moment, words);
    content.detail = detail(moment, words);
    if (working) {
        content.action = PanelContent::Action::stop;
        // Stop stays shown but is disabled once a stop is under way.
        content.actionEnabled = !model.isStopping();
    } else if (finished) {
        // File manager only when at least one photo has a result, optimized or unchanged; a batch
        // where every photo failed gets no action.
        if (press.optimized + press.unchanged >= 1)
            content.action = PanelContent::Action::showInFileManager;
    } else {
        content.action = PanelContent::Action::compressPhotos;
    }

    if (finished) {
        if (const auto problem = words.problem())
            content.problem = problem->line();
        content.notes = words.notes();
    } else if (!model.problem().isEmpty()) {
        content.problem = model.problem();
    }

    content.inPlace = model.isInPlace();
    if (content.inPlace) {
        // In place there is no folder to point at, so folderPath stays empty.
        content.folderText = finished ? words.fact() : Wording::optimizingInPlace.toString();
    } else {
        content.folderPath = QString::fromStdString(model.destination().string());
        content.folderText = (finished ? Wording::copiesIn : Wording::saveCopiesTo).toString() +
                             homeAbbreviated(content.folderPath);
    }
    // Offered for two or more photos, the same threshold isListing uses, and only while the list
    // isn't already open.
    if (finished && model.press().photos >= 2 && !window.listing) {
        content.folderButton = PanelContent::FolderButton::listThePhotos;
    } else if (!working && !finished) {
        content.folderButton = PanelContent::FolderButton::changeFolder;
        // The folder can't be changed while the model rebuilds or files are still arriving.
        content.folderButtonEnabled = !model.isRebuilding() && model.arriving() == 0;
    }
    return content;
}

} // namespace flenn

// Where a batch's copies go, and showing its files in the file manager.
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/Panels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace flenn {

namespace {

// More files than this would flood the file manager with a selection: their folder opens instead.
constexpr std::size_t mostFilesShown = 50;

} // namespace

// A folder may be chosen only while no run is going, no export plan is being rebuilt and no
// hand-over is still being planned. A finished batch qualifies.
bool BatchModel::canChooseFolder() const {
    return phase_ != Batch::Phase::running && !isRebuilding_ && arriving_ == 0;
}

void BatchModel::chooseBatchFolder() {
    if (!canChooseFolder() || !panels_)
        return;
    // The panel opens at the folder already picked for this batch, else at the default. Unlike
    // destination(), finishedFolder_ is not consulted here.
    const std::filesystem::path opening = oneTimeFolder_ ? *oneTimeFolder_ : defaultFolder_;
    if (const auto folder = panels_->chooseFolder(
            {Wording::useFolder.toString(), Wording::batchFolderMessage.toString(), opening}))
        useForNextBatch(*folder);
}

// For a finished batch, startOver() runs first and resets oneTimeFolder_. The new folder is
// assigned afterwards, so it survives that reset.
void BatchModel::useForNextBatch(const std::filesystem::path &folder) {
    if (!canChooseFolder())
        return;
    if (phase_ == Batch::Phase::finished)
        startOver();
    assign(oneTimeFolder_, std::optional(folder), &BatchModel::oneTimeFolderChanged);
}

void BatchModel::chooseDefaultFolder() {
    if (!panels_)
        return;
    if (const auto folder =
            panels_->chooseFolder({Wording::useFolder.toString(),
                                   Wording::defaultFolderMessage.toString(), destination()}))
        setDefaultFolder(*folder);
}

// While a plan is being rebuilt, a folder rejected by Batch::exportFolderProblem for the pending
// inputs is reported and not stored. Once stored, a rebuild in progress is redone for the new
// folder, unless finishedFolder_ is set, since it takes precedence in destination().
void BatchModel::setDefaultFolder(const std::filesystem::path &folder) {
    if (isRebuilding_)
        if (const auto problem = Batch::exportFolderProblem(folder, inputs_)) {
            setProblem(QString::fromStdString(*problem));
            return;
        }
    assignDefaultFolder(folder);
    if (isRebuilding_ && !finishedFolder_)
        rebuild(); // the plan in progress is redone for the new folder
}

void BatchModel::browseForPhotos() {
    if (!panels_)
        return;
    const std::vector<std::filesystem::path> chosen = panels_->choosePhotos(
        {Wording::compress.toString(), Wording::browseMessage.toString(), {}});
    if (!chosen.empty())
        add(chosen);
}

void BatchModel::addFromPasteboard() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    std::vector<std::filesystem::path> files;
    // Only local file URLs are kept; any other clipboard URL is dropped without a message.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    if (!files.empty())
        add(files);
}

// Uses the selected rows, or all rows when none are selected. In-place rows show their source;
// exported rows count only once done. Up to 50 files are selected in the file manager. With more,
// or with none, a folder opens instead: the first file's folder in an in-place batch, else the
// export folder.
void BatchModel::revealExports() {
    std::vector<Item> rows = selectedItems();
    if (rows.empty())
        rows = items_;
    std::vector<std::filesystem::path> files;
    for (const Item &item : rows) {
        if (item.inPlace)
            files.push_back(item.job.source);
        else if (item.done())
            files.push_back(item.job.destination);
    }
    if (!files.empty() && files.size() <= mostFilesShown) {
        fileManager_.showItems(files);
        return;
    }
    if (isInPlace()) {
        if (!files.empty())
            fileManager_.showFolder(files.front().parent_path());
        return;
    }
    fileManager_.showFolder(destination());
}

void BatchModel::showExportFolder() {
    const std::filesystem::path folder = destination();
    std::error_code error;
    // An export folder that does not exist yet, or whose existence cannot be checked, is shown by
    // its parent. The error code keeps exists() from throwing.
    fileManager_.showFolder(std::filesystem::exists(folder, error) ? folder : folder.parent_path());
}

void BatchModel::reveal(const QSet<QUuid> &ids) {
    std::vector<std::filesystem::path> files;
    for (const Item &item : items_)
        if (ids.contains(item.id))
            files.push_back(item.done() && !item.inPlace ? item.job.destination : item.job.source);
    fileManager_.showItems(files);
}

void BatchModel::revealOriginals(const QSet<QUuid> &ids) {
    std::vector<std::filesystem::path> files;
    for (const Item &item : items_)
        if (ids.contains(item.id))
            files.push_back(item.job.source);
    fileManager_.showItems(files);
}

// With no phase given, a non-empty list shows as running and an empty one as empty.
void BatchModel::debugReplace(std::vector<Item> items, std::optional<Batch::Phase> phase) {
    const bool any = !items.empty();
    setItems(std::move(items));
    setPhase(phase ? *phase : any ? Batch::Phase::running : Batch::Phase::empty);
}

void BatchModel::debugSender(std::optional<QString> name) {
    senders_.clear();
    if (name)
        senders_.insert(*name);
    // Clearing unnamedHandOver_ lets sender() report the one name given.
    unnamedHandOver_ = false;
}

} // namespace flenn

/*
 * Holds the model's construction, teardown, setters and derived values. Each setter goes through
 * assign(), so a signal fires only when the value really changes. The default export folder is
 * written to QSettings whenever it is assigned and read back by the next construction that gets no
 * folder. Derived values such as words() and moment() are computed on each call from items_,
 * phase_ and the folder fields.
 */
#include "Flenned/Model/BatchModel.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace flenn {

namespace {

constexpr char defaultFolderKey[] = "defaultFolder";

QSettings settings() {
    return QSettings(QStringLiteral("Flenned"), QStringLiteral("Flenned"));
}

// When nothing is stored under defaultFolderKey, falls back to a Flenned folder in the writable
// Pictures location.
std::filesystem::path rememberedOrUsualFolder() {
    const QString stored = settings().value(defaultFolderKey).toString();
    if (!stored.isEmpty())
        return stored.toStdString();
    return (QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Flenned")
        .toStdString();
}

} // namespace

BatchModel::BatchModel(std::optional<std::filesystem::path> usualFolder, QObject *parent)
    : QObject(parent), defaultFolder_(usualFolder ? *usualFolder : rememberedOrUsualFolder()) {}

// Both stop sources are signalled first, so hand-over planning and export scans can end early. A
// running batch's desk is then closed and its runner interrupted before its thread is joined, so
// that thread ends while the members it uses still exist. planners_ is drained last.
BatchModel::~BatchModel() {
    closing_.request_stop();
    scanning_.request_stop();
    if (run_) {
        run_->desk.close();
        run_->runner->interrupt();
        run_->thread.join();
    }
    planners_.waitForDone();
}

void BatchModel::setItems(std::vector<Item> items) {
    assign(items_, std::move(items), &BatchModel::itemsChanged);
}

void BatchModel::setProblem(QString problem) {
    assign(problem_, std::move(problem), &BatchModel::problemChanged);
}

void BatchModel::setPhase(Batch::Phase phase) {
    assign(phase_, phase, &BatchModel::phaseChanged);
}

void BatchModel::setListOpen(bool open) {
    assign(listOpen_, open, &BatchModel::listOpenChanged);
}

void BatchModel::setSelection(const QSet<QUuid> &selection) {
    assign(selection_, selection, &BatchModel::selectionChanged);
}

void BatchModel::assignDefaultFolder(std::filesystem::path folder) {
    // The settings are written even when the folder is unchanged; only the signal depends on a
    // real change.
    settings().setValue(defaultFolderKey, QString::fromStdString(folder.string()));
    assign(defaultFolder_, std::move(folder), &BatchModel::defaultFolderChanged);
}

std::optional<QString> BatchModel::sender() const {
    // A name comes back only when exactly one named app handed photos over and no hand-over came
    // without a name. Two senders, or any unnamed one, give none.
    if (senders_.size() == 1 && !unnamedHandOver_)
        return *senders_.begin();
    return std::nullopt;
}

std::filesystem::path BatchModel::destination() const {
    // Precedence: the folder a finished batch went to, then the folder chosen for this batch, then
    // the default.
    return finishedFolder_ ? *finishedFolder_ : oneTimeFolder_ ? *oneTimeFolder_ : defaultFolder_;
}

int BatchModel::completed() const {
    return int(std::ranges::count_if(items_, [](const Item &item) { return item.done(); }));
}

bool BatchModel::isInPlace() const {
    // An empty list is not in place, so a fresh batch counts as an export batch.
    return !items_.empty() && std::ranges::all_of(items_, &Item::inPlace);
}

std::vector<Item> BatchModel::selectedItems() const {
    std::vector<Item> selected;
    std::ranges::copy_if(items_, std::back_inserter(selected),
                         [this](const Item &item) { return selection_.contains(item.id); });
    return selected;
}

std::vector<Item> BatchModel::shownItems() const {
    if (phase_ != Batch::Phase::finished)
        return items_;
    std::vector<Item> shown;
    std::ranges::copy_if(items_, std::back_inserter(shown),
                         [this](const Item &item) { return isShown(item); });
    return shown;
}

bool BatchModel::isShown(const Item &item) const {
    // Once the batch is finished, rows still waiting are hidden; before that every row is shown.
    return phase_ != Batch::Phase::finished || !item.isWaiting();
}

int BatchModel::leftWaiting() const {
    if (phase_ != Batch::Phase::finished)
        return 0;
    return int(std::ranges::count_if(items_, &Item::isWaiting));
}

Press BatchModel::press() const {
    return Press::of(items_, phase_ == Batch::Phase::finished);
}

std::vector<Item> BatchModel::failedItems() const {
    std::vector<Item> failed;
    std::ranges::copy_if(items_, std::back_inserter(failed), &Item::failed);
    return failed;
}

int BatchModel::replacedCount() const {
    return int(std::ranges::count_if(items_, [](const Item &item) {
        // A row whose outcome is `copied` left its original untouched, so it does not count as
        // replaced.
        return item.inPlace && item.done() && item.done()->outcome != Outcome::copied;
    }));
}

Words BatchModel::words(const Press &press) const {
    const bool inPlace = isInPlace();
    // A path ending in a separator keeps an empty filename even after normalizing. For
    // "/Users/x/Out/" the name therefore comes from parent_path(), giving "Out".
    const std::filesystem::path folder = destination().lexically_normal();
    const std::filesystem::path name =
        folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    return Words{
        .press = press,
        .inPlace = inPlace,
        .sender = sender(),
        .folder = QString::fromStdString(name.string()),
        .left = leftWaiting(),
        .failed = failedItems(),
        .skipped = phase_ == Batch::Phase::finished ? skipped_ : 0,
        .replacedBeside = inPlace ? 0 : replacedCount(),
        .finishing = isStopping_ ? int(std::ranges::count_if(items_, &Item::isWorking)) : 0,
    };
}

Moment BatchModel::moment(bool targeted) const {
    return Moment{
        .working = phase_ == Batch::Phase::ready || phase_ == Batch::Phase::running,
        .finished = phase_ == Batch::Phase::finished,
        .targeted = targeted,
        .stopping = isStopping_,
        .lookingForJPEGs = isRebuilding_ || arriving_ >= 1,
    };
}

} // namespace flenn

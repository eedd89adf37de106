// Photos entering the batch: added by the user (planned for export), handed over by other
// applications (planned in place), and starting over.
#include "Flenned/Model/BatchModel.h"

#include <QPointer>

#include <exception>
#include <unordered_set>

namespace flenn {

namespace {

// A plan that could not be made says why instead of reaching the event loop.
Batch::Plan failedPlan(const std::filesystem::path &input, const std::exception &error) {
    // Puts the exception's message in a refusal for the input, with no photos, so the failure
    // takes the same path as any refused input.
    return Batch::Plan{{}, {Batch::Refusal{input, error.what()}}};
}

} // namespace

// Computes `work` on a planning thread and hands its result to `done` on the main thread.
template <typename Work, typename Done> void BatchModel::inBackground(Work work, Done done) {
    // The pool thread runs `work`, then posts `done` with the plan to this object. With
    // QueuedConnection, `done` runs on the object's thread after the current event, never on the
    // planning thread. `work` must return a Batch::Plan.
    planners_.start([this, work = std::move(work), done = std::move(done)]() mutable {
        Batch::Plan plan = work();
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), plan = std::move(plan)]() mutable { done(std::move(plan)); },
            Qt::QueuedConnection);
    });
}

void BatchModel::add(const std::vector<std::filesystem::path> &urls) {
    // Additions are ignored while stopping. A finished batch is started over unless a rebuild is
    // pending, so late additions join the pending plan.
    if (isStopping_)
        return;
    if (phase_ == Batch::Phase::finished && !isRebuilding_)
        startOver();
    setProblem({});
    std::vector<std::filesystem::path> kept;
    // Drops paths already pending in inputs_ or repeated within this call. Paths already listed as
    // rows are left to rebuild(), which excludes their sources.
    for (const std::filesystem::path &url : urls)
        if (std::ranges::find(inputs_, url) == inputs_.end() &&
            std::ranges::find(kept, url) == kept.end())
            kept.push_back(url);
    if (kept.empty())
        return;
    const auto isFolder = [](const std::filesystem::path &url) {
        std::error_code error;
        return std::filesystem::is_directory(url, error);
    };
    // Counts paths that are neither a JPEG by Batch::isJPEG nor a directory as skipped. They still
    // join inputs_ and reach the planner.
    const int notPhotos = int(std::ranges::count_if(kept, [&](const std::filesystem::path &url) {
        return !Batch::isJPEG(url) && !isFolder(url);
    }));
    assign(skipped_, skipped_ + notPhotos, &BatchModel::skippedChanged);
    inputs_.insert(inputs_.end(), kept.begin(), kept.end());
    rebuild();
}

void BatchModel::rebuild() {
    if (inputs_.empty())
        return;
    // Each rebuild bumps scan_ and stops the previous token, so an older scan can end early and,
    // if it finishes anyway, is dropped by the generation check. A fresh stop_source is needed
    // because a requested stop cannot be cleared.
    const int generation = ++scan_;
    scanning_.request_stop();
    scanning_ = std::stop_source();
    assign(isRebuilding_, true, &BatchModel::isRebuildingChanged);

    std::unordered_set<std::filesystem::path> excluded;
    std::unordered_set<std::string> reserved;
    // Every listed source is excluded from the new plan. For exported rows, the part of the
    // display name before the first '/' goes into the reserved names passed to Batch::plan.
    for (const Item &item : items_) {
        excluded.insert(item.job.source);
        if (!item.inPlace)
            reserved.insert(item.displayName.section(u'/', 0, 0).toStdString());
    }
    // Stopped by a newer rebuild, a stop, a start over, or the model going away.
    inBackground(
        [inputs = inputs_, destination = destination(), excluded = std::move(excluded),
         reserved = std::move(reserved), stop = scanning_.get_token()]() {
            try {
                return Batch::plan(inputs, destination, excluded, reserved, stop);
            } catch (const std::exception &error) {
                // inputs is non-empty here, since rebuild() returns early on an empty list. The
                // whole failure is reported against the first input.
                return failedPlan(inputs.front(), error);
            }
        },
        [this, generation](Batch::Plan plan) {
            // A plan from an older generation is dropped, and isRebuilding_ stays true for the
            // newer one.
            if (generation != scan_)
                return;
            assign(isRebuilding_, false, &BatchModel::isRebuildingChanged);
            show(plan);
        });
}

void BatchModel::show(const Batch::Plan &plan) {
    if (const auto summary = Batch::summary(plan.refused))
        setProblem(QString::fromStdString(*summary));
    // inputs_ is cleared whether or not anything is added. A photo whose source is already a row
    // is skipped.
    inputs_.clear();
    std::unordered_set<std::filesystem::path> sources;
    for (const Item &item : items_)
        sources.insert(item.job.source);
    std::vector<Item> items = items_;
    for (const Batch::Photo &photo : plan.photos)
        if (!sources.contains(photo.job.source))
            items.push_back(Item{.job = photo.job,
                                 .displayName = QString::fromStdString(photo.name),
                                 .originalBytes = photo.bytes});
    // Observers are told and exportRows() runs only when at least one row was added. When nothing
    // was added, nothing was refused and the list is empty, the user is told no JPEGs were found.
    if (items.size() > items_.size()) {
        setItems(std::move(items));
        exportRows();
    } else if (items_.empty() && plan.refused.empty()) {
        setProblem(Wording::noJPEGsFound.toString());
    }
}

void BatchModel::flennInPlace(const std::vector<std::filesystem::path> &urls,
                              std::optional<QString> sender) {
    // arriving_ rises before planning and falls in the main-thread callback, so moment() reports
    // looking for JPEGs in between. The closing_ token is stopped only by the destructor, so
    // startOver() never cancels a hand-over.
    assign(arriving_, arriving_ + 1, &BatchModel::arrivingChanged);
    inBackground(
        [urls, stop = closing_.get_token()]() {
            try {
                return Batch::planForReplacing(urls, stop);
            } catch (const std::exception &error) {
                // urls may be empty, in which case the refusal names an empty path.
                return failedPlan(urls.empty() ? std::filesystem::path() : urls.front(), error);
            }
        },
        [this, sender = std::move(sender)](Batch::Plan plan) {
            assign(arriving_, arriving_ - 1, &BatchModel::arrivingChanged);
            receive(plan, sender);
        });
}

void BatchModel::receive(const Batch::Plan &plan, std::optional<QString> sender) {
    const std::optional<std::string> summary = Batch::summary(plan.refused);
    // A hand-over with no plannable photos only reports a problem. The batch is left as it is,
    // even a finished one.
    if (plan.photos.empty()) {
        setProblem(summary ? QString::fromStdString(*summary)
                           : Wording::noJPEGsHandedOver.toString());
        return;
    }
    if (phase_ == Batch::Phase::finished && !isRebuilding_)
        startOver();
    // A refusal summary replaces the problem. Otherwise an earlier problem is cleared only when
    // the batch is empty.
    if (summary)
        setProblem(QString::fromStdString(*summary));
    else if (phase_ == Batch::Phase::empty)
        setProblem({});

    std::vector<std::filesystem::path> sources;
    for (const Batch::Photo &photo : plan.photos)
        sources.push_back(photo.job.source);
    // Batch::arrivals decides, per source, whether to requeue an existing row by index, add a new
    // in-place queued row, or ignore it. Entry i is paired with plan.photos[i], so the answers
    // must come in source order.
    const std::vector<Batch::Arrival> arrivals = Batch::arrivals(sources, items_);
    std::vector<Item> items = items_;
    bool changed = false;
    for (std::size_t i = 0; i < arrivals.size(); i++) {
        const Batch::Photo &photo = plan.photos[i];
        switch (arrivals[i].kind) {
        case Batch::Arrival::Kind::requeue:
            items[arrivals[i].index].queued = true;
            changed = true;
            break;
        case Batch::Arrival::Kind::add:
            items.push_back(Item{.job = photo.job,
                                 .displayName = QString::fromStdString(photo.name),
                                 .originalBytes = photo.bytes,
                                 .inPlace = true,
                                 .queued = true});
            changed = true;
            break;
        case Batch::Arrival::Kind::ignore:
            break;
        }
    }
    // When every photo was ignored, the sender is not recorded and no run starts.
    if (!changed)
        return;
    setItems(std::move(items));
    if (sender)
        senders_.insert(*sender);
    else
        unnamedHandOver_ = true;
    // A pending stop is cleared before run(), so the newly queued rows are not held back by it.
    assign(isStopping_, false, &BatchModel::isStoppingChanged);
    run();
}

void BatchModel::startOver() {
    // Ignored while a run is going. Otherwise the export scan is invalidated by bumping scan_ and
    // stopping its token, then the batch's state is reset to a new batch's. The default folder and
    // arriving_ are kept, so hand-overs still being planned land in the fresh batch.
    if (isRunning())
        return;
    scan_++;
    scanning_.request_stop();
    assign(isRebuilding_, false, &BatchModel::isRebuildingChanged);
    stopped_ = false;
    assign(isStopping_, false, &BatchModel::isStoppingChanged);
    exporting_ = false;
    setListOpen(false);
    setItems({});
    setSelection({});
    inputs_.clear();
    senders_.clear();
    assign(skipped_, 0, &BatchModel::skippedChanged);
    unnamedHandOver_ = false;
    assign(finishedFolder_, std::optional<std::filesystem::path>(),
           &BatchModel::finishedFolderChanged);
    assign(oneTimeFolder_, std::optional<std::filesystem::path>(),
           &BatchModel::oneTimeFolderChanged);
    setProblem({});
    setPhase(Batch::Phase::empty);
    thumbnails_.clear();
}

} // namespace flenn

// Running the batch: the runner's workers compress on their own threads and ask the main thread,
// which alone holds the rows, which photo to start next; each result comes back as a queued call.
#include "Flenned/Model/BatchModel.h"

#include "FlennCore/Compression/Preset.h"

namespace flenn {

namespace {

// A result becomes Done with its note as a QString; an interrupted job without a result goes back
// to Waiting; anything else becomes Failed with the failure text.
ItemState stateOf(const Batch::Finished &finished) {
    if (const std::optional<Result> &result = finished.result)
        return Done{result->before, result->after, result->outcome,
                    result->note ? std::optional(QString::fromStdString(*result->note))
                                 : std::nullopt};
    if (finished.interrupted)
        return Waiting{}; // nothing of it was published
    return Failed{QString::fromStdString(finished.failure)};
}

} // namespace

// Queues every waiting export row not yet queued, records the destination as the finished folder,
// clears the stopping flag, then starts a run or leaves it to the running one. Rows are edited in
// a copy and handed whole to setItems.
void BatchModel::exportRows() {
    std::vector<Item> items = items_;
    for (Item &item : items)
        if (!item.inPlace && !item.queued && item.isWaiting())
            item.queued = true;
    setItems(std::move(items));
    assign(finishedFolder_, std::optional(destination()), &BatchModel::finishedFolderChanged);
    exporting_ = true;
    assign(isStopping_, false, &BatchModel::isStoppingChanged);
    run();
}

void BatchModel::run() {
    if (isRunning())
        return; // the workers ask for newly queued rows themselves
    setPhase(Batch::Phase::running);
    run_ = std::make_unique<Run>();
    Run &run = *run_;
    // The finished callback runs on a worker thread; it copies the report into a queued call so
    // finished() runs on the main thread, where the rows live.
    run.runner = std::make_unique<Batch::Runner>(
        Batch::Runner::Settings{Preset::compact(), Batch::workerCount()},
        [this](const Batch::Finished &finished) {
            QMetaObject::invokeMethod(
                this, [this, finished] { this->finished(finished); }, Qt::QueuedConnection);
        });
    // The thread blocks in runner->run; each free worker asks the desk, which posts startNext to
    // the main thread and waits for its answer. Capturing `run` by reference holds because run_ is
    // reset only in runEnded after this thread is joined.
    run.thread = std::jthread([this, &run] {
        run.runner->run([this, &run] {
            return run.desk.ask([this, &run] {
                QMetaObject::invokeMethod(
                    this, [this, &run] { run.desk.answer(startNext()); }, Qt::QueuedConnection);
            });
        });
        // Queued as the thread's last step, so the join in runEnded returns once this lambda ends.
        QMetaObject::invokeMethod(
            this, [this] { runEnded(); }, Qt::QueuedConnection);
    });
}

// The id is appended at the moment its order is handed out, because finished() maps the report's
// index back through `started`.
std::optional<Batch::Order> BatchModel::startNext() {
    const std::optional<std::size_t> next = Batch::nextToStart(items_);
    if (!next)
        return std::nullopt;
    std::vector<Item> items = items_;
    Item &item = items[*next];
    item.state = Working{};
    run_->started.push_back(item.id);
    Batch::Order order{item.job, item.inPlace};
    setItems(std::move(items));
    return order;
}

void BatchModel::finished(const Batch::Finished &finished) {
    // at() throws for an index that was never handed out.
    update(run_->started.at(finished.index), stateOf(finished));
}

void BatchModel::update(const QUuid &id, ItemState state) {
    // A row removed meanwhile is not found, and its result is dropped.
    auto row = std::ranges::find(items_, id, &Item::id);
    if (row == items_.end())
        return;
    std::vector<Item> items = items_;
    items[std::size_t(row - items_.begin())].state = std::move(state);
    setItems(std::move(items));
}

void BatchModel::runEnded() {
    // Joined before reset because the thread still holds a reference to the Run.
    run_->thread.join();
    run_.reset();
    finishRun();
}

void BatchModel::finishRun() {
    if (Batch::nextToStart(items_)) {
        run(); // rows were queued after the workers found none
        return;
    }
    // Export rows still waiting but not queued, such as those stop() unqueued.
    const bool exportsLeft = std::ranges::any_of(
        items_, [](const Item &item) { return item.isWaiting() && !item.queued && !item.inPlace; });
    const Batch::Phase next = Batch::phase(exportsLeft, stopped_ && exporting_);
    setPhase(next);
    stopped_ = false;
    assign(isStopping_, false, &BatchModel::isStoppingChanged);
    exporting_ = false;
    if (next == Batch::Phase::ready)
        exportRows();
}

// Stops the scan, marks the run as stopping and unqueues every waiting row; rows already Working
// go on and report.
void BatchModel::stop() {
    if (!isRunning())
        return;
    scan_++;
    scanning_.request_stop();
    assign(isRebuilding_, false, &BatchModel::isRebuildingChanged);
    inputs_.clear();
    stopped_ = true;
    assign(isStopping_, true, &BatchModel::isStoppingChanged);
    std::vector<Item> items = items_;
    for (Item &item : items)
        if (item.isWaiting())
            item.queued = false;
    setItems(std::move(items));
}

} // namespace flenn

#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "FlennCore/Batch/Batch.h"
#include "FlennCore/Batch/Runner.h"
#include "FlennCore/Batch/Scheduling.h"
#include "Flenned/Model/FileManager.h"
#include "Flenned/Model/Item.h"
#include "Flenned/Model/StartDesk.h"
#include "Flenned/Model/Thumbnails.h"
#include "Flenned/Model/Words.h"

namespace flenn {

class Panels;

// The one batch the window shows, and the only place where the app plans and compresses.
// Photos the user adds are exported as copies into an export folder; photos another application
// hands over are replaced where they are. Planning and compression run off the main thread (at
// most Batch::workerCount() photos at once, one photo never twice at the same time); every result
// comes back to the main thread, where all of this object's state lives and changes.
//
// Every property notifies only when its value really changes. The derived values (press(),
// shownItems(), words(), ...) change with items and phase.
class BatchModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<flenn::Item> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(flenn::Batch::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(std::optional<std::filesystem::path> finishedFolder READ finishedFolder NOTIFY
                   finishedFolderChanged)
    Q_PROPERTY(bool isRebuilding READ isRebuilding NOTIFY isRebuildingChanged)
    Q_PROPERTY(int arriving READ arriving NOTIFY arrivingChanged)
    Q_PROPERTY(int skipped READ skipped NOTIFY skippedChanged)
    Q_PROPERTY(bool listOpen READ listOpen WRITE setListOpen NOTIFY listOpenChanged)
    Q_PROPERTY(flenn::Thumbnails *thumbnails READ thumbnails CONSTANT)
    Q_PROPERTY(std::optional<std::filesystem::path> oneTimeFolder READ oneTimeFolder NOTIFY
                   oneTimeFolderChanged)
    Q_PROPERTY(bool isStopping READ isStopping NOTIFY isStoppingChanged)
    Q_PROPERTY(std::filesystem::path defaultFolder READ defaultFolder WRITE setDefaultFolder NOTIFY
                   defaultFolderChanged)
    Q_PROPERTY(QSet<QUuid> selection READ selection WRITE setSelection NOTIFY selectionChanged)

  public:
    // The default export folder is `usualFolder`, else the one remembered in the settings
    // (organization "Flenned", key "defaultFolder"), else Pictures/Flenned in the home folder.
    explicit BatchModel(std::optional<std::filesystem::path> usualFolder = std::nullopt,
                        QObject *parent = nullptr);
    // Photos being compressed are abandoned unpublished; quit through stop() to let them finish.
    ~BatchModel() override;

    // Published state.
    const std::vector<Item> &items() const { return items_; }
    Batch::Phase phase() const { return phase_; }
    QString problem() const { return problem_; } // empty when there is none
    const std::optional<std::filesystem::path> &finishedFolder() const { return finishedFolder_; }
    bool isRebuilding() const { return isRebuilding_; }
    int arriving() const { return arriving_; } // hand-overs whose plans are being computed
    int skipped() const { return skipped_; }   // added inputs that were no JPEG and no folder
    bool listOpen() const { return listOpen_; }
    void setListOpen(bool open);
    Thumbnails *thumbnails() { return &thumbnails_; }
    const std::optional<std::filesystem::path> &oneTimeFolder() const { return oneTimeFolder_; }
    bool isStopping() const { return isStopping_; }
    const std::filesystem::path &defaultFolder() const { return defaultFolder_; }
    const QSet<QUuid> &selection() const { return selection_; }
    void setSelection(const QSet<QUuid> &selection);

    // Derived.
    std::optional<QString> sender() const;     // the one app that handed photos over, when known
    std::filesystem::path destination() const; // where exports of this batch go
    int completed() const;                     // rows done
    bool isInPlace() const;                    // there are rows, all replaced where they are
    std::vector<Item> selectedItems() const;
    std::vector<Item> shownItems() const; // a finished batch hides the rows never started
    bool isShown(const Item &item) const;
    int leftWaiting() const;
    Press press() const;
    std::vector<Item> failedItems() const;
    int replacedCount() const; // rows in place whose original was replaced
    Words words(const Press &press) const;
    // What the headline and the detail line depend on; `targeted`: files are dragged over the
    // window.
    Moment moment(bool targeted) const;

    // Photos and folders the user added: exported.
    void add(const std::vector<std::filesystem::path> &urls);
    // Photos another application handed over: replaced where they are.
    void flennInPlace(const std::vector<std::filesystem::path> &urls,
                      std::optional<QString> sender);
    void startOver(); // "New Batch"; ignored during a run
    void stop();      // the photos being compressed finish; no other starts

    // Folders and files, through the window's panels and the file manager.
    void setPanels(Panels *panels) { panels_ = panels; }
    void chooseBatchFolder();
    void useForNextBatch(const std::filesystem::path &folder);
    void chooseDefaultFolder();
    void setDefaultFolder(const std::filesystem::path &folder);
    void browseForPhotos();
    void addFromPasteboard();
    void revealExports();
    void showExportFolder();
    void reveal(const QSet<QUuid> &ids);
    void revealOriginals(const QSet<QUuid> &ids);

    // For screenshots.
    void debugReplace(std::vector<Item> items, std::optional<Batch::Phase> phase);
    void debugSender(std::optional<QString> name);

  Q_SIGNALS:
    void itemsChanged();
    void phaseChanged();
    void problemChanged();
    void finishedFolderChanged();
    void isRebuildingChanged();
    void arrivingChanged();
    void skippedChanged();
    void listOpenChanged();
    void oneTimeFolderChanged();
    void isStoppingChanged();
    void defaultFolderChanged();
    void selectionChanged();

  private:
    // One run of the batch runner on a thread of its own.
    struct Run {
        std::unique_ptr<Batch::Runner> runner;
        StartDesk desk;
        std::vector<QUuid> started; // row ids by the order the runner started them
        std::jthread thread;
    };

    // Observers hear of a change only when the value really differs.
    template <typename T> void assign(T &field, T value, void (BatchModel::*changed)()) {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }
    template <typename T>
    void assign(std::optional<T> &field, std::nullopt_t, void (BatchModel::*changed)()) {
        if (!field)
            return;
        field.reset();
        Q_EMIT(this->*changed)();
    }
    void setItems(std::vector<Item> items);
    // Changes rows where they are (a copy of 500 rows per result would cost the main thread
    // milliseconds); `change` tells whether it changed anything, and only then are observers told.
    template <typename Change> void changeItems(Change change) {
        if (change(items_))
            Q_EMIT itemsChanged();
    }
    void setProblem(QString problem);
    void setPhase(Batch::Phase phase);
    void assignDefaultFolder(std::filesystem::path folder);

    bool isRunning() const { return run_ != nullptr; }
    bool canChooseFolder() const;
    void rebuild();
    void show(const Batch::Plan &plan);
    void receive(const Batch::Plan &plan, std::optional<QString> sender);
    void exportRows();
    void run();
    std::optional<Batch::Order> startNext();
    void finished(const Batch::Finished &finished);
    void runEnded();
    void finishRun();
    void update(const QUuid &id, ItemState state);
    template <typename Work, typename Done> void inBackground(Work work, Done done);

    std::vector<Item> items_;
    Batch::Phase phase_ = Batch::Phase::empty;
    QString problem_;
    std::optional<std::filesystem::path> finishedFolder_;
    bool isRebuilding_ = false;
    int arriving_ = 0;
    int skipped_ = 0;
    std::set<QString> senders_;
    bool unnamedHandOver_ = false;
    bool listOpen_ = false;
    Thumbnails thumbnails_;
    std::vector<std::filesystem::path> inputs_; // added, not yet planned
    std::optional<std::filesystem::path> oneTimeFolder_;
    int scan_ = 0; // generation of export plans; an older plan is dropped
    std::stop_source scanning_;
    bool stopped_ = false;
    bool isStopping_ = false;
    bool exporting_ = false;
    std::filesystem::path defaultFolder_;
    QSet<QUuid> selection_;

    std::unique_ptr<Run> run_;
    Panels *panels_ = nullptr;
    FileManager fileManager_;
    std::stop_source closing_;
    QThreadPool planners_; // last: waited for before the rest goes
};

} // namespace flenn

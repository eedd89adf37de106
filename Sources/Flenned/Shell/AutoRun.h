#pragma once

#include <QObject>
#include <QTimer>

#include <cstdio>

namespace flenn {

class BatchModel;
struct Item;

// For automation: with FLENNED_AUTORUN in the environment, once the batch has settled after an
// open request, the problem (if any) and one line per row go to standard output and the app
// ends with status 0.
class AutoRun : public QObject {
    Q_OBJECT

  public:
    static bool requested();

    // The plain-text form of a row: its display name, then its state and what it carries.
    static QString line(const Item &item);

    AutoRun(BatchModel *model, std::FILE *out, QObject *parent = nullptr);

  private:
    void check();

    BatchModel *model_;
    std::FILE *out_;
    QTimer timer_;
};

} // namespace flenn

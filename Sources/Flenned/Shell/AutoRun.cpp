/*
 * Polls the batch model every 200 milliseconds until it is not rebuilding, has nothing arriving
 * and is not running. It then prints the model's problem and one line per item, and exits the
 * event loop with status 0. The first check runs in the constructor, so a batch that has already
 * settled ends the app at once.
 */
#include "Flenned/Shell/AutoRun.h"
#include "Flenned/Model/BatchModel.h"

#include <QCoreApplication>

namespace flenn {

namespace {

constexpr int pollMilliseconds = 200;

QString outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::copied:
        return QStringLiteral("copied");
    case Outcome::lossless:
        return QStringLiteral("repacked");
    case Outcome::flenned:
        return QStringLiteral("flenned");
    }
    // Reached only for a value outside the three cases; the word is then empty.
    return {};
}

} // namespace

bool AutoRun::requested() {
    return qEnvironmentVariableIsSet("FLENNED_AUTORUN");
}

QString AutoRun::line(const Item &item) {
    QString state;
    if (const Done *done = item.done()) {
        // For example, a lossless row gives a line such as "beach.jpg done before=4200 after=2600
        // outcome=repacked".
        state = QStringLiteral("done before=%1 after=%2 outcome=%3")
                    .arg(done->before)
                    .arg(done->after)
                    .arg(outcomeWord(done->outcome));
        if (done->note)
            state += QStringLiteral(" note=\"%1\"").arg(*done->note);
    } else if (const Failed *failed = item.failed()) {
        state = QStringLiteral("failed \"%1\"").arg(failed->message);
    } else {
        state = item.isWorking() ? QStringLiteral("working") : QStringLiteral("waiting");
    }
    return item.displayName + u' ' + state;
}

AutoRun::AutoRun(BatchModel *model, std::FILE *out, QObject *parent)
    : QObject(parent), model_(model), out_(out) {
    timer_.setInterval(pollMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &AutoRun::check);
    timer_.start();
    check();
}

void AutoRun::check() {
    if (model_->isRebuilding() || model_->arriving() >= 1 ||
        model_->phase() == Batch::Phase::running)
        return;
    // Stopped before printing, so no later timeout prints the rows a second time.
    timer_.stop();
    if (!model_->problem().isEmpty())
        std::fprintf(out_, "%s\n", model_->problem().toUtf8().constData());
    for (const Item &item : model_->items())
        std::fprintf(out_, "%s\n", line(item).toUtf8().constData());
    std::fflush(out_);
    QCoreApplication::exit(0);
}

} // namespace flenn

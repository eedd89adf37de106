/*
 * Registers an accessibility factory that reports heading labels as headings named by their text,
 * and the live status as a notification. The live status announces a sentence by taking it as its
 * accessible name and then raising an alert event.
 */
#include "Flenned/Window/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace flenn {

namespace {

class HeadingInterface : public QAccessibleWidget {
  public:
    explicit HeadingInterface(HeadingLabel *label)
        : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return static_cast<HeadingLabel *>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Returning null lets Qt fall back to its other factories for any object that is neither class.
QAccessibleInterface *interfaceFor(const QString &, QObject *object) {
    if (auto *label = qobject_cast<HeadingLabel *>(object))
        return new HeadingInterface(label);
    if (auto *status = qobject_cast<LiveStatus *>(object))
        return new QAccessibleWidget(status, QAccessible::Notification);
    return nullptr;
}

} // namespace

LiveStatus::LiveStatus(QWidget *parent) : QWidget(parent) {
    // The zero size keeps it off screen while it stays a widget that assistive technology can
    // find.
    setFixedSize(0, 0);
    setFocusPolicy(Qt::NoFocus);
}

void LiveStatus::announce(const QString &sentence) {
    setAccessibleName(sentence); // tells assistive technology of the new name itself
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void installAccessibility() {
    QAccessible::installFactory(interfaceFor);
}

} // namespace flenn

#pragma once

#include <QLabel>
#include <QWidget>

namespace flenn {

// A label that assistive technology knows as a heading.
class HeadingLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
};

// Where the window's live sentences go: a screen reader speaks each one as it is announced,
// without taking the focus. Takes no room on screen.
class LiveStatus : public QWidget {
    Q_OBJECT
  public:
    explicit LiveStatus(QWidget *parent = nullptr);
    void announce(const QString &sentence);
    QString lastAnnounced() const { return accessibleName(); }
};

// Teaches Qt's accessibility bridge the roles of the two classes above. Call once, before any
// window is built.
void installAccessibility();

} // namespace flenn

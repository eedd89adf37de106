#pragma once

#include <QWidget>

namespace flenn {

// The dashed frame round the inside edge of the window while files hover over it. Takes no
// clicks.
class DropFrame : public QWidget {
    Q_OBJECT
  public:
    explicit DropFrame(QWidget *parent);

  protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace flenn

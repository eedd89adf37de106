#pragma once

#include <QWidget>

namespace flenn {

// One line of text that shortens itself with "…" where it is told to when it does not fit,
// keeping the whole text in its tooltip.
class ElidedLabel : public QWidget {
    Q_OBJECT

  public:
    ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    Qt::TextElideMode mode_;
    QString text_;
};

} // namespace flenn

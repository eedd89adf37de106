#pragma once

#include <QPushButton>

namespace flenn {

// The window's buttons, drawn the same on every desktop: a filled accent button for the main
// action, an outlined one, and one that reads as a link. Each shows a ring while it has
// keyboard focus.
class PanelButton : public QPushButton {
    Q_OBJECT

  public:
    enum class Look { prominent, plain, bordered, link };

    PanelButton(Look look, QWidget *parent = nullptr);
    void setLook(Look look);
    Look look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QFont lookFont() const;

    Look look_;
    bool hovered_ = false;
};

} // namespace flenn

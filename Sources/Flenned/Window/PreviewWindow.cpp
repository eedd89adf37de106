/*
 * Shows the images of a list of files one at a time in a top-level window. showFiles replaces the
 * list and position; load decodes the current file into picture_, and paintEvent scales that to
 * fit and centres it on a dark fill. The arrow keys move current_ within the list's bounds and
 * reload. A file that can't be decoded leaves picture_ null, and only the fill is drawn.
 */
#include "Flenned/Window/PreviewWindow.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace flenn {

// Qt::Window makes it a separate window even though it has a parent.
PreviewWindow::PreviewWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("preview"));
    resize(900, 640);
    setMinimumSize(240, 180);
}

void PreviewWindow::showFiles(std::vector<std::filesystem::path> files, std::size_t current) {
    files_ = std::move(files);
    // Clamped into range: current 7 with three files gives 2; an empty list gives 0.
    current_ = std::min(current, files_.empty() ? 0 : files_.size() - 1);
    load();
    show();
    raise();
    activateWindow();
}

void PreviewWindow::load() {
    // Cleared first, so an empty list or a failed read leaves nothing from the previous file.
    picture_ = {};
    if (files_.empty())
        return;
    const QString path = QString::fromStdString(files_[current_].string());
    QImageReader reader(path);
    // Applies the orientation stored in the file, so rotated photos appear upright.
    reader.setAutoTransform(true);
    // Decoded no larger than the screen can show: a 50-megapixel photo decodes at a fraction.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Measured in device pixels; without any screen a fixed 2560 x 1600 is used.
    const QSize room = screen ? screen->size() * screen->devicePixelRatio() : QSize(2560, 1600);
    QSize size = reader.size();
    // Only shrinks, never enlarges: 8000 x 6000 into 2560 x 1600 decodes at 2133 x 1600. A size
    // the reader can't tell decodes at full size.
    if (size.isValid() && (size.width() > room.width() || size.height() > room.height()))
        reader.setScaledSize(size.scaled(room, Qt::KeepAspectRatio));
    picture_ = reader.read();
    setWindowTitle(QString::fromStdString(files_[current_].filename().string()));
    update();
}

void PreviewWindow::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Stops at either end instead of wrapping round.
        if (current_ + 1 < files_.size()) {
            current_++;
            load();
        }
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (current_ > 0) {
            current_--;
            load();
        }
        return;
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PreviewWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x18, 0x1c, 0x1c));
    if (picture_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fits inside the window keeping proportions, enlarging small images as well as shrinking
    // large ones.
    const QSizeF size = QSizeF(picture_.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    painter.drawImage(
        QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size),
        picture_);
}

} // namespace flenn

#include "Flenned/Scene/StoneScene.h"
#include "Flenned/Model/Thumbnails.h"
#include "Flenned/Scene/Artwork.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>

namespace flenn {

namespace {

constexpr int mostCards = 8;
constexpr std::array<double, mostCards> cardAngles{2, -4, 1, 5, -2, 2, -3, 0};
const QColor cardPaper = QColor::fromRgbF(0.98f, 0.94f, 0.81f);
const QColor cardEdge = QColor::fromRgbF(0.16f, 0.22f, 0.22f);
const QColor hillColour = QColor::fromRgbF(0.18f, 0.36f, 0.36f);

struct Stroke {
    QPointF from, to, control;
};
constexpr std::array<Stroke, 5> groundStrokes{{
    {{-0.28, 0.11}, {0.31, 0.102}, {0.015, 0.119}},
    {{0.16, 0.15}, {1.61, 0.142}, {0.885, 0.159}},
    {{0.45, 0.17}, {1.35, 0.162}, {0.9, 0.179}},
    {{-0.12, 0.18}, {0.1, 0.172}, {-0.01, 0.189}},
    {{1.31, 0.09}, {1.48, 0.082}, {1.395, 0.099}},
}};

// Draws `image` scaled to `width`, turned by `degrees` about `pivot` (relative to the image's
// top-left corner, in the scaled size), with its centre at `centre`.
void drawTurned(QPainter &painter, const QImage &image, double width, QPointF centre,
                double degrees, QPointF pivot) {
    const double height = width * image.height() / image.width();
    const QRectF box(centre.x() - width / 2, centre.y() - height / 2, width, height);
    painter.save();
    painter.translate(box.topLeft() + pivot);
    painter.rotate(degrees);
    painter.translate(-pivot);
    painter.drawImage(QRectF(0, 0, width, height), image);
    painter.restore();
}

} // namespace

SceneMeasures SceneMeasures::of(double w, double h, int count, bool pictured,
                                double standingShare) {
    SceneMeasures m;
    m.lettering = std::min({1.73 * h, 0.8 * w, 660.0});
    m.scale = std::min(0.49 * w, 0.59 * h);
    if (count == 1)
        m.stack = 0;
    else if (!pictured)
        m.stack = 0.0224;
    else if (standingShare >= 1)
        m.stack = 0.14;
    else
        m.stack = std::max(standingShare, 0.04) * 0.14;
    return m;
}

StoneScene::StoneScene(Thumbnails *thumbnails, QWidget *parent)
    : QWidget(parent), thumbnails_(thumbnails) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(120);
    connect(thumbnails_, &Thumbnails::arrivalsChanged, this, qOverload<>(&QWidget::update));
}

void StoneScene::setPhotos(std::vector<std::filesystem::path> photos, int count) {
    if (photos == photos_ && count == count_)
        return;
    const bool newPhotos = photos != photos_;
    photos_ = std::move(photos);
    count_ = count;
    if (newPhotos && isVisible())
        thumbnails_->request(photos_, count_);
    update();
}

double StoneScene::stackPixels(double share) const {
    const SceneMeasures m = SceneMeasures::of(width(), height(), count_, !photos_.empty(), share);
    return m.stack * m.scale * devicePixelRatioF();
}

void StoneScene::setStandingShare(double share) {
    if (share == standingShare_)
        return;
    standingShare_ = share;
    // A change the eye cannot see (under a quarter of a pixel) is not worth a frame: a running
    // batch of hundreds of photos moves the stack in tiny steps.
    if (std::abs(stackPixels(share) - paintedStack_) >= 0.25)
        update();
}

void StoneScene::setLift(double lift) {
    if (lift == lift_)
        return;
    lift_ = lift;
    update();
}

void StoneScene::setAppearance(Appearance appearance) {
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    update();
}

SceneMeasures StoneScene::measures() const {
    return SceneMeasures::of(width(), height(), count_, !photos_.empty(), standingShare_);
}

void StoneScene::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!photos_.empty())
        thumbnails_->request(photos_, count_);
}

void StoneScene::mousePressEvent(QMouseEvent *event) {
    // The scene is the window's background: dragging it moves the window.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

const QPixmap &StoneScene::backdrop() {
    const qreal ratio = devicePixelRatioF();
    if (backdropSize_ == size() && backdropRatio_ == ratio && backdropAppearance_ == appearance_)
        return backdrop_;
    backdropSize_ = size();
    backdropRatio_ = ratio;
    backdropAppearance_ = appearance_;
    backdrop_ = QPixmap(size() * ratio);
    backdrop_.setDevicePixelRatio(ratio);
    const double w = width(), h = height();
    QPainter painter(&backdrop_);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Palette::artPaper.resolve(appearance_));

    QPixmap grain = QPixmap::fromImage(Artwork::plate(QStringLiteral("Grain")));
    grain.setDevicePixelRatio(2); // drawn at its pixels on a 2× screen
    painter.setOpacity(isDark(appearance_) ? 0.24 : 0.44);
    painter.drawTiledPixmap(rect(), grain);
    painter.setOpacity(1);

    const double lettering = SceneMeasures::of(w, h, 0, false, 1).lettering;
    const QString name = QStringLiteral("Lettering");
    const QImage &mask = Artwork::plate(name);
    const double letteringHeight = lettering * mask.height() / mask.width();
    const QPointF pivot(lettering / 2, letteringHeight / 2);
    const QPointF centre(0.49 * w, 0.192 * h + 12);
    drawTurned(painter, Artwork::tinted(name, Palette::printRed.resolve(appearance_)), lettering,
               centre + QPointF(2, 3), -2.8, pivot);
    drawTurned(painter, Artwork::tinted(name, Palette::ink.resolve(appearance_)), lettering, centre,
               -2.8, pivot);
    return backdrop_;
}

void StoneScene::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, backdrop());
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const SceneMeasures m = measures();
    paintedStack_ = m.stack * m.scale * devicePixelRatioF();
    drawStack(painter, m);
    drawStone(painter, m);
}

void StoneScene::drawStack(QPainter &painter, const SceneMeasures &m) {
    painter.save();
    painter.translate(0.5 * width() - 0.6 * m.scale, 0.9 * height() - 0.13 * m.scale);
    painter.scale(m.scale, m.scale);

    QColor stroke = isDark(appearance_) ? QColor(Qt::white) : Palette::ink.resolve(appearance_);
    stroke.setAlphaF(isDark(appearance_) ? 0.34f : 0.45f);
    painter.setPen(QPen(stroke, 0.004, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    for (const Stroke &line : groundStrokes) {
        QPainterPath path(line.from);
        path.quadTo(line.control, line.to);
        painter.drawPath(path);
    }

    const int n = photos_.empty() ? 3 : std::clamp(count_, 1, mostCards);
    for (int i = 0; i < n; i++) {
        painter.save();
        const double t = double(i) / (std::max(n, 2) - 1);
        painter.translate(0.015 * std::sin(3.8 * i), -t * m.stack);
        painter.rotate(cardAngles[std::size_t(i)]);
        painter.setTransform(QTransform(1.08, 0.105, -0.41, 0.4, 0.2, -0.22), true);
        drawCard(painter, i);
        painter.restore();
    }
    painter.restore();
}

void StoneScene::drawCard(QPainter &painter, int i) {
    const QRectF card(0, 0, 1.06, 0.57);
    painter.setPen(QPen(cardEdge, 0.011));
    painter.setBrush(cardPaper);
    painter.drawRect(card);

    const QRectF area = card.adjusted(0.025, 0.029, -0.025, -0.029);
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    std::optional<QImage> picture;
    if (!photos_.empty())
        picture = thumbnails_->image(photos_[std::size_t(i) % photos_.size()]);
    if (picture && !picture->isNull()) {
        const double fill =
            std::max(area.width() / picture->width(), area.height() / picture->height());
        const QSizeF size(picture->width() * fill, picture->height() * fill);
        painter.drawImage(QRectF(area.center() - QPointF(size.width(), size.height()) / 2, size),
                          *picture);
        return;
    }
    const std::array<QColor, 3> placeholders{
        Palette::printBlue, Palette::printRed.resolve(appearance_), Palette::printGold};
    painter.fillRect(area, placeholders[std::size_t(i) % 3]);
    const QPointF hills[] = {{0, 0.48},   {0.22, 0.25}, {0.41, 0.4}, {0.68, 0.18},
                             {1.08, 0.4}, {1.08, 0.6},  {0, 0.6}};
    painter.setBrush(hillColour);
    painter.drawPolygon(hills, int(std::size(hills)));
}

void StoneScene::drawStone(QPainter &painter, const SceneMeasures &m) {
    const QImage &stone = Artwork::plate(QStringLiteral("Basalt"));
    const double width = 1.03 * m.scale;
    const double height = width * stone.height() / stone.width();
    const double raise = 10 * lift_;
    const QPointF centre(0.5 * this->width() + 0.04 * m.scale,
                         0.9 * this->height() - m.scale * (m.stack + 0.525) - raise);
    drawTurned(painter, stone, width, centre, -2 - 5 * lift_, QPointF(width / 2, height));
}

} // namespace flenn

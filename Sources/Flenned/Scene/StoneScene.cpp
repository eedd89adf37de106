/*
 * Paints the scene in three cached parts: a backdrop pixmap, one SceneLayer per card, and a layer
 * for the stone. Each part is rebuilt only when its inputs change. Setters record new inputs,
 * clear the caches they affect and schedule a repaint. paintEvent then draws the backdrop,
 * rebuilds missing layers through prepareLayers, and moves the cards and the stone up by the
 * stack's height. Thumbnails are requested when photos change while visible, or on show. A
 * thumbnail's arrival clears the cards so they repaint with it.
 */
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
// Gives one tilt in degrees per card. cardCount never exceeds mostCards, so cardTransform's index
// stays in range.
constexpr std::array<double, mostCards> cardAngles{2, -4, 1, 5, -2, 2, -3, 0};
const QColor cardPaper = QColor::fromRgbF(0.98f, 0.94f, 0.81f);
const QColor cardEdge = QColor::fromRgbF(0.16f, 0.22f, 0.22f);
const QColor hillColour = QColor::fromRgbF(0.18f, 0.36f, 0.36f);

struct Stroke {
    QPointF from, to, control;
};
// Quadratic curves in units of the scene's scale, measured from the origin drawGround shares with
// the cards.
constexpr std::array<Stroke, 5> groundStrokes{{
    {{-0.28, 0.11}, {0.31, 0.102}, {0.015, 0.119}},
    {{0.16, 0.15}, {1.61, 0.142}, {0.885, 0.159}},
    {{0.45, 0.17}, {1.35, 0.162}, {0.9, 0.179}},
    {{-0.12, 0.18}, {0.1, 0.172}, {-0.01, 0.189}},
    {{1.31, 0.09}, {1.48, 0.082}, {1.395, 0.099}},
}};

// A picture scaled to a width and turned about a point of its own.
struct Turned {
    QSizeF size;          // the picture's scaled size
    // Maps in order: move the pivot into place in the scene, rotate about it, then offset back to
    // the picture's own corner.
    QTransform transform; // from the scaled picture's own coordinates to the scene's

    // `image` scaled to `width`, turned by `degrees` about `pivot` (relative to the image's
    // top-left corner, in the scaled size), with its centre at `centre`.
    Turned(const QImage &image, double width, QPointF centre, double degrees, QPointF pivot)
        : size(width, width * image.height() / image.width()) {
        const QPointF topLeft = centre - QPointF(size.width(), size.height()) / 2;
        transform.translate(topLeft.x() + pivot.x(), topLeft.y() + pivot.y());
        transform.rotate(degrees);
        transform.translate(-pivot.x(), -pivot.y());
    }

    // The upright box around the turned picture, used as its layer's bounds.
    QRectF bounds() const { return transform.mapRect(QRectF(QPointF(), size)); }

    void draw(QPainter &painter, const QImage &image) const {
        painter.save();
        painter.setTransform(transform, true);
        painter.drawImage(QRectF(QPointF(), size), image);
        painter.restore();
    }
};

// The stone with the stack at height 0.
Turned placeStone(const QSizeF &scene, const SceneMeasures &m, double lift) {
    const QImage &stone = Artwork::plate(QStringLiteral("Basalt"));
    const double width = 1.03 * m.scale;
    const double height = width * stone.height() / stone.width();
    // Lift raises the stone by up to 10 points and tilts it from -2 to -7 degrees. The pivot is
    // its bottom centre, so it turns about its base.
    const double raise = 10 * lift;
    const QPointF centre(0.5 * scene.width() + 0.04 * m.scale,
                         0.9 * scene.height() - m.scale * 0.525 - raise);
    return Turned(stone, width, centre, -2 - 5 * lift, QPointF(width / 2, height));
}

} // namespace

SceneMeasures SceneMeasures::of(double w, double h, int count, bool pictured,
                                double standingShare) {
    SceneMeasures m;
    // The lettering is capped at 660 points wide, however large the window.
    m.lettering = std::min({1.73 * h, 0.8 * w, 660.0});
    m.scale = std::min(0.49 * w, 0.59 * h);
    // A single photo has no stack, and a batch without pictures gets a fixed thin one. Otherwise
    // the height follows the standing share, floored at 0.04 so it never goes flat. For example, a
    // share of 0.5 gives 0.07.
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
    // Any arrival clears every card, since which card's thumbnail arrived is not known here.
    connect(thumbnails_, &Thumbnails::arrivalsChanged, this, [this] {
        cards_.clear(); // a card's picture may have arrived
        update();
    });
}

void StoneScene::setPhotos(std::vector<std::filesystem::path> photos, int count) {
    // Identical inputs return before the caches are cleared, so repeated calls cost nothing.
    if (photos == photos_ && count == count_)
        return;
    const bool newPhotos = photos != photos_;
    photos_ = std::move(photos);
    count_ = count;
    cards_.clear();
    // Thumbnails are requested only while visible; showEvent makes the request when the scene
    // appears later.
    if (newPhotos && isVisible())
        thumbnails_->request(photos_, count_);
    update();
}

double StoneScene::stackPixels(double share) const {
    const SceneMeasures m = SceneMeasures::of(width(), height(), count_, !photos_.empty(), share);
    // Measured in device pixels, to compare with paintedStack_ in setStandingShare.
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
    // Emptying the stone layer makes prepareLayers repaint it at the new lift.
    stone_ = {};
    update();
}

void StoneScene::setAppearance(Appearance appearance) {
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    cards_.clear(); // a placeholder card is in the appearance's red
    update();
}

SceneMeasures StoneScene::measures() const {
    return SceneMeasures::of(width(), height(), count_, !photos_.empty(), standingShare_);
}

int StoneScene::cardCount() const {
    // Without photos, three placeholder cards are drawn.
    return photos_.empty() ? 3 : std::clamp(count_, 1, mostCards);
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

const QPixmap &StoneScene::backdrop(qreal ratio) {
    // The backdrop is repainted only when the size, the pixel ratio or the appearance changes.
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

    // Lettering and the ground depend only on w and h, so fixed count, picture and share values
    // serve.
    const double lettering = SceneMeasures::of(w, h, 0, false, 1).lettering;
    const QString name = QStringLiteral("Lettering");
    const QImage &mask = Artwork::plate(name);
    const double letteringHeight = lettering * mask.height() / mask.width();
    const QPointF pivot(lettering / 2, letteringHeight / 2);
    const QPointF centre(0.49 * w, 0.192 * h + 12);
    // A red copy offset by (2, 3) is drawn first, with the ink copy on top of it.
    Turned(mask, lettering, centre + QPointF(2, 3), -2.8, pivot)
        .draw(painter, Artwork::tinted(name, Palette::printRed.resolve(appearance_)));
    Turned(mask, lettering, centre, -2.8, pivot)
        .draw(painter, Artwork::tinted(name, Palette::ink.resolve(appearance_)));
    drawGround(painter, SceneMeasures::of(w, h, 0, false, 1));
    return backdrop_;
}

void StoneScene::prepareLayers(qreal ratio, const SceneMeasures &m) {
    // A new size or pixel ratio invalidates both kinds of layer, since their pixels and positions
    // depend on them.
    if (layersSize_ != size() || layersRatio_ != ratio) {
        layersSize_ = size();
        layersRatio_ = ratio;
        cards_.clear();
        stone_ = {};
    }
    if (cards_.empty()) {
        const QRectF card(0, 0, 1.06, 0.57);
        // Layers are built in card order, so cards_[i] in paintEvent is card i.
        for (int i = 0; i < cardCount(); i++) {
            const QTransform transform = cardTransform(m, i);
            // The edge's width (and a little more for antialiasing) around the card.
            const QRectF bounds = transform.mapRect(card.adjusted(-0.02, -0.02, 0.02, 0.02));
            // The lambda captures by reference. SceneLayer calls it within its constructor, while
            // transform and i still exist.
            cards_.emplace_back(bounds, ratio, [&](QPainter &painter) {
                painter.setTransform(transform, true);
                drawCard(painter, i);
            });
        }
    }
    if (stone_.isNull()) {
        const Turned stone = placeStone(QSizeF(size()), m, lift_);
        stone_ = SceneLayer(stone.bounds(), ratio, [&](QPainter &painter) {
            stone.draw(painter, Artwork::plate(QStringLiteral("Basalt")));
        });
    }
}

void StoneScene::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal ratio = pixelRatio(painter);
    painter.drawPixmap(0, 0, backdrop(ratio));
    const SceneMeasures m = measures();
    const double stack = m.stack * m.scale;
    // Records the painted height so setStandingShare can skip changes under a quarter pixel.
    paintedStack_ = stack * devicePixelRatioF();
    prepareLayers(ratio, m);
    const int n = cardCount();
    for (int i = 0; i < n; i++) // the top card sits a whole stack's height above the bottom one
        cards_[std::size_t(i)].drawAt(painter, -double(i) / (std::max(n, 2) - 1) * stack);
    // The stone rises the full stack, so it stays on the top card.
    stone_.drawAt(painter, -stack);
}

void StoneScene::drawGround(QPainter &painter, const SceneMeasures &m) {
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
    painter.restore();
}

QTransform StoneScene::cardTransform(const SceneMeasures &m, int i) const {
    QTransform transform;
    transform.translate(0.5 * width() - 0.6 * m.scale, 0.9 * height() - 0.13 * m.scale);
    transform.scale(m.scale, m.scale);
    // A small sideways offset per card, from sin, keeps the edges from lining up.
    transform.translate(0.015 * std::sin(3.8 * i), 0);
    // The perspective matrix multiplied in front acts first, on the card's own units, before this
    // rotation, scale and move.
    transform.rotate(cardAngles[std::size_t(i)]);
    // Laid down in perspective.
    return QTransform(1.08, 0.105, -0.41, 0.4, 0.2, -0.22) * transform;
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
        // Scales the picture to cover the area, with the overflow clipped. For example, area 1.01
        // × 0.512 and a 400 × 300 picture give fill 0.002525 and size 1.01 × 0.7575.
        const double fill =
            std::max(area.width() / picture->width(), area.height() / picture->height());
        const QSizeF size(picture->width() * fill, picture->height() * fill);
        painter.drawImage(QRectF(area.center() - QPointF(size.width(), size.height()) / 2, size),
                          *picture);
        return;
    }
    const std::array<QColor, 3> placeholders{
        Palette::printBlue, Palette::printRed.resolve(appearance_), Palette::printGold};
    // Placeholder colours cycle by card index through three colours.
    painter.fillRect(area, placeholders[std::size_t(i) % 3]);
    // Hill points in card units. The right points pass the card's edge and are cut off by the
    // clip.
    const QPointF hills[] = {{0, 0.48},   {0.22, 0.25}, {0.41, 0.4}, {0.68, 0.18},
                             {1.08, 0.4}, {1.08, 0.6},  {0, 0.6}};
    painter.setBrush(hillColour);
    painter.drawPolygon(hills, int(std::size(hills)));
}

} // namespace flenn

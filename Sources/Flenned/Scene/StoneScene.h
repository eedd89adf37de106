#pragma once

#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <vector>

#include "Flenned/Scene/SceneLayer.h"
#include "Flenned/Style/Palette.h"

namespace flenn {

class Thumbnails;

// The sizes the scene is laid out by, for a scene of w × h points.
struct SceneMeasures {
    double lettering = 0; // width of the lettering
    double scale = 0;     // the unit of the card stack and the stone
    double stack = 0;     // height of the card stack, in units of `scale`

    static SceneMeasures of(double w, double h, int count, bool pictured, double standingShare);
};

// The picture above the batch panel: lettering printed on grainy art paper, a stack of photo
// cards lying in perspective, and a basalt stone resting on them. The cards show the batch's
// first photos; the stack sinks as the share of the batch's bytes still standing falls; the stone
// lifts while files are dragged over the window. It only draws: no clicks, nothing for
// assistive technology, no state beyond its inputs.
class StoneScene : public QWidget {
    Q_OBJECT

  public:
    explicit StoneScene(Thumbnails *thumbnails, QWidget *parent = nullptr);

    void setPhotos(std::vector<std::filesystem::path> photos, int count);
    void setStandingShare(double share);
    void setLift(double lift); // 0 resting, 1 lifted and tilted
    void setAppearance(Appearance appearance);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

  private:
    SceneMeasures measures() const;
    int cardCount() const;
    // Paper, grain, lettering and ground strokes: all that stays put while a batch runs.
    const QPixmap &backdrop(qreal ratio);
    void drawGround(QPainter &painter, const SceneMeasures &m);
    // Where card i lies with the stack at height 0; the stack's height moves it straight up.
    QTransform cardTransform(const SceneMeasures &m, int i) const;
    void drawCard(QPainter &painter, int i);
    // The cards and the stone, painted anew when what they show changes.
    void prepareLayers(qreal ratio, const SceneMeasures &m);
    double stackPixels(double share) const;

    Thumbnails *thumbnails_;
    std::vector<std::filesystem::path> photos_;
    int count_ = 0;
    double standingShare_ = 1;
    double paintedStack_ = -1; // device pixels of the stack last drawn
    double lift_ = 0;
    Appearance appearance_ = Appearance::light;
    QPixmap backdrop_;
    QSize backdropSize_;
    qreal backdropRatio_ = 0;
    Appearance backdropAppearance_ = Appearance::light;
    std::vector<SceneLayer> cards_; // emptied whenever what they show changes
    SceneLayer stone_;              // emptied when the stone lifts
    QSize layersSize_;
    qreal layersRatio_ = 0;
};

} // namespace flenn

#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace flenn {

// A failed photo's mark: a filled triangle in the danger colour, apex at the middle of the top
// edge, base along the bottom edge of `box`.
namespace ProblemMark {
void paint(QPainter &painter, const QRectF &box, const QColor &danger);
}

// The small pictures beside the panel's lines.
enum class SymbolKind {
    folder,  // copies go to a folder
    inPlace, // photos are replaced where they are: two arrows chasing round
    warning, // a problem: the problem mark with an exclamation mark cut out
};

void paintSymbol(QPainter &painter, const QRectF &box, SymbolKind kind, const QColor &colour);

// A symbol as a widget of fixed size, in the colour of a palette role. Decoration only: hidden
// from assistive technology.
class Symbol : public QWidget {
    Q_OBJECT

  public:
    Symbol(SymbolKind kind, QSize size, QPalette::ColorRole role, QWidget *parent = nullptr);
    void setKind(SymbolKind kind);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    SymbolKind kind_;
    QPalette::ColorRole role_;
};

} // namespace flenn

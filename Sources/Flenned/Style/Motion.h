#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>
#include <variant>

namespace flenn {

// A spring as people describe one: how long one swing takes (response, seconds) and how much of
// the swing is damped (1 means no overshoot).
struct Spring {
    double response = 0.35;
    double dampingFraction = 0.86;
};

// A curve that slows to a stop over a fixed time.
struct EaseOut {
    double duration = 0.3;
};

using Curve = std::variant<Spring, EaseOut>;

namespace Motion {
inline constexpr Spring container{0.35, 0.86}; // whole views settling
inline constexpr Spring small{0.25, 0.9};      // small steps of a value
inline constexpr EaseOut settle{0.3}; // a finished batch shown when its window is activated
} // namespace Motion

// One number that moves towards its target along a curve, driven by a timer that runs only while
// it moves: at rest it costs nothing.
class AnimatedValue : public QObject {
    Q_OBJECT

  public:
    // `resolution`: a difference below which the value counts as arrived.
    explicit AnimatedValue(double value, double resolution, QObject *parent = nullptr);

    double value() const { return value_; }
    double target() const { return target_; }
    bool isMoving() const { return timer_.isActive(); }

    // Moves to `target` along `curve`, taking over the current speed; at once without a curve.
    void moveTo(double target, const std::optional<Curve> &curve);

  Q_SIGNALS:
    void valueChanged(double value);

  private:
    void step();
    void arrive();

    double value_;
    double target_;
    double resolution_;
    double velocity_ = 0;
    Curve curve_ = Motion::small;
    double from_ = 0; // ease-out start
    QElapsedTimer clock_;
    double elapsed_ = 0;
    QTimer timer_;
};

} // namespace flenn

/*
 * Moves one number towards a target. moveTo() sets the target and curve and starts a 16 ms precise
 * timer. Each step() advances by the time actually measured since the last one, along a cubic
 * ease-out or a spring integrated in 1 ms substeps. arrive() snaps to the target and stops the
 * timer. The spring's velocity carries over when the target changes mid-motion.
 */
#include "Flenned/Style/Motion.h"

#include <cmath>
#include <numbers>

namespace flenn {

namespace {

constexpr int frameMilliseconds = 16;
constexpr double substep = 0.001; // seconds; small enough for the stiffest spring here

} // namespace

AnimatedValue::AnimatedValue(double value, double resolution, QObject *parent)
    : QObject(parent), value_(value), target_(value), resolution_(resolution) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(frameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &AnimatedValue::step);
}

void AnimatedValue::moveTo(double target, const std::optional<Curve> &curve) {
    target_ = target;
    if (!curve) {
        arrive();
        return;
    }
    curve_ = *curve;
    from_ = value_;
    elapsed_ = 0;
    // Already within resolution and almost still: arrives at once rather than starting the timer.
    if (std::abs(target_ - value_) < resolution_ && std::abs(velocity_) < resolution_) {
        arrive();
        return;
    }
    clock_.start();
    if (!timer_.isActive())
        timer_.start();
}

void AnimatedValue::step() {
    const double seconds = clock_.nsecsElapsed() / 1e9;
    clock_.start();
    if (const auto *ease = std::get_if<EaseOut>(&curve_)) {
        elapsed_ += seconds;
        // The ease-out is cubic: halfway through the duration, t = 0.5 puts the value 87.5 % of
        // the way.
        const double t = std::min(1.0, elapsed_ / ease->duration);
        if (t >= 1)
            return arrive();
        value_ = from_ + (target_ - from_) * (1 - std::pow(1 - t, 3));
        Q_EMIT valueChanged(value_);
        return;
    }
    // A unit mass on a damped spring, integrated in small semi-implicit steps.
    const Spring spring = std::get<Spring>(curve_);
    // For Motion::container (0.35 s, 0.86): omega ≈ 17.95, stiffness ≈ 322 and damping ≈ 30.9.
    const double omega = 2 * std::numbers::pi / spring.response;
    const double stiffness = omega * omega;
    const double damping = 2 * spring.dampingFraction * omega;
    // At most 0.1 s is simulated per tick, so a stalled frame cannot make the spring jump far.
    for (double left = std::min(seconds, 0.1); left > 0; left -= substep) {
        const double dt = std::min(substep, left);
        velocity_ += (stiffness * (target_ - value_) - damping * velocity_) * dt;
        value_ += velocity_ * dt;
    }
    // The speed threshold scales with omega, so stiffer springs must also be slower before they
    // count as settled.
    if (std::abs(target_ - value_) < resolution_ && std::abs(velocity_) < resolution_ * omega)
        return arrive();
    Q_EMIT valueChanged(value_);
}

void AnimatedValue::arrive() {
    timer_.stop();
    velocity_ = 0;
    // Emits only when the snap changes the value.
    const bool changed = value_ != target_;
    value_ = target_;
    if (changed)
        Q_EMIT valueChanged(value_);
}

} // namespace flenn

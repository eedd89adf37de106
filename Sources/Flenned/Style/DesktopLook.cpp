/*
 * Follows the desktop's look through the settings portal on the session bus. The constructor asks
 * asynchronously for five settings and subscribes to the portal's SettingChanged signal. Replies
 * and signals both go through setting(), which emits changed() only when appearance() or reduced
 * motion actually differ afterwards. Without a colour-scheme preference, dark follows the
 * lightness of the application palette, and the event filter turns palette changes into changed().
 */
#include "Flenned/Style/DesktopLook.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace flenn {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAccessibility = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString kdeGlobals = QStringLiteral("org.kde.kdeglobals.KDE");

// The portal wraps each value in one or two variants.
QVariant unwrap(QVariant value) {
    // Loops because the value may be nested more than once; it stops at the first non-variant
    // value.
    while (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool paletteIsDark() {
    // Lightness runs from 0 to 255, so a window colour of lightness 127 counts as dark and 128 as
    // light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

DesktopLook::DesktopLook(QObject *parent) : QObject(parent) {
    // A substring match on the variable seeds high contrast before any portal reply, which may
    // later override it.
    if (qgetenv("GTK_THEME").contains("HighContrast"))
        highContrast_ = true;
    // Installed before the bus check, so palette-following works even without a session bus.
    qApp->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(appearanceSpace, QStringLiteral("color-scheme"));
    read(appearanceSpace, QStringLiteral("contrast"));
    read(gnomeAccessibility, QStringLiteral("high-contrast"));
    read(gnomeInterface, QStringLiteral("enable-animations"));
    read(kdeGlobals, QStringLiteral("AnimationDurationFactor"));
}

Appearance DesktopLook::appearance() const {
    const bool dark = darkScheme_.value_or(paletteIsDark());
    if (highContrast_)
        return dark ? Appearance::darkContrast : Appearance::lightContrast;
    return dark ? Appearance::dark : Appearance::light;
}

bool DesktopLook::eventFilter(QObject *watched, QEvent *event) {
    // Only while no colour scheme is known; otherwise palette changes do not alter appearance().
    // Returning false lets the event reach its targets.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !darkScheme_)
        Q_EMIT changed();
    return false;
}

void DesktopLook::read(const QString &space, const QString &key) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    message << space << key;
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, space, key](QDBusPendingCallWatcher *call) {
                // The watcher is parented to this object and removed once its reply has been
                // handled.
                call->deleteLater();
                // No portal, or a desktop that does not know this setting: its default stands.
                if (call->isError() || call->reply().arguments().isEmpty())
                    return;
                setting(space, key, unwrap(call->reply().arguments().constFirst()));
            });
}

void DesktopLook::settingChanged(const QString &space, const QString &key,
                                 const QDBusVariant &value) {
    setting(space, key, unwrap(value.variant()));
}

void DesktopLook::setting(const QString &space, const QString &key, const QVariant &value) {
    // Captured before the update, so changed() fires only on a real difference and a repeated
    // value stays silent.
    const Appearance before = appearance();
    const bool motionBefore = reduceMotion_;
    if (space == appearanceSpace && key == QLatin1String("color-scheme")) {
        const uint scheme = value.toUInt(); // 0 no preference, 1 dark, 2 light
        // Any value other than 0 or 1 counts as light, as 2 does.
        darkScheme_ = scheme == 0 ? std::nullopt : std::optional(scheme == 1);
    } else if (space == appearanceSpace && key == QLatin1String("contrast")) {
        // This setting and the GNOME high-contrast one write the same flag, so whichever reply or
        // signal arrives last wins.
        highContrast_ = value.toUInt() == 1;
    } else if (space == gnomeAccessibility && key == QLatin1String("high-contrast")) {
        highContrast_ = value.toBool();
    } else if (space == gnomeInterface && key == QLatin1String("enable-animations")) {
        reduceMotion_ = !value.toBool();
    } else if (space == kdeGlobals && key == QLatin1String("AnimationDurationFactor")) {
        // Only a factor of exactly zero counts as reduced motion.
        reduceMotion_ = value.toDouble() == 0;
    }
    if (appearance() != before || reduceMotion_ != motionBefore)
        Q_EMIT changed();
}

} // namespace flenn

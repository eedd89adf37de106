#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

#include "Flenned/Style/Palette.h"

namespace flenn {

// What the desktop asks of the app's look: light or dark, increased contrast, reduced motion.
// Dark follows the desktop's colour scheme where its settings portal tells one, else the
// lightness of the application palette; contrast and motion follow the desktop's accessibility
// settings (GNOME's high-contrast and animation switches, KDE's animation speed) as the portal
// relays them. Asked without waiting, so a missing portal never delays the first frame.
class DesktopLook : public QObject {
    Q_OBJECT

  public:
    explicit DesktopLook(QObject *parent = nullptr);

    Appearance appearance() const;
    bool reduceMotion() const { return reduceMotion_; }

  Q_SIGNALS:
    void changed();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private Q_SLOTS:
    void settingChanged(const QString &space, const QString &key, const QDBusVariant &value);

  private:
    void read(const QString &space, const QString &key);
    void setting(const QString &space, const QString &key, const QVariant &value);

    std::optional<bool> darkScheme_; // none: the desktop states no preference
    bool highContrast_ = false;
    bool reduceMotion_ = false;
};

} // namespace flenn

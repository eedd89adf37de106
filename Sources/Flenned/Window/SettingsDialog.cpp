/*
 * Builds a fixed-width dialog that shows the model's usual export folder beside a Change button,
 * above a small footer note. The button only asks the model to choose a folder; the label is
 * refilled when the model signals that the default folder changed, and once at construction, so it
 * always shows the model's value.
 */
#include "Flenned/Window/SettingsDialog.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Window/ElidedLabel.h"
#include "Flenned/Window/PanelButton.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace flenn {

SettingsDialog::SettingsDialog(BatchModel *model, QWidget *parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(Wording::settingsTitle.toString());
    setFixedWidth(480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto *form = new QFormLayout;
    auto *row = new QHBoxLayout;
    // Eliding at the left keeps the end of a long path visible.
    path_ = new ElidedLabel(Qt::ElideLeft, this);
    path_->setObjectName(QStringLiteral("usualFolder"));
    path_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(path_, 1, Qt::AlignVCenter);
    auto *change = new PanelButton(PanelButton::Look::bordered, this);
    change->setObjectName(QStringLiteral("change"));
    change->setText(Wording::change.toString());
    // The accessible name repeats the button's text.
    change->setAccessibleName(change->text());
    row->addWidget(change, 0, Qt::AlignVCenter);
    form->addRow(Wording::usualExportFolder.toString(), row);
    column->addLayout(form);

    auto *footer = new QLabel(Wording::settingsFooter.toString(), this);
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    QFont small = footer->font();
    small.setPixelSize(11);
    footer->setFont(small);
    column->addWidget(footer);

    // The model opens the chooser and stores the choice; the dialog doesn't touch the folder
    // itself.
    connect(change, &QPushButton::clicked, model_, &BatchModel::chooseDefaultFolder);
    connect(model_, &BatchModel::defaultFolderChanged, this, &SettingsDialog::refresh);
    refresh();
}

void SettingsDialog::refresh() {
    // Shows the full path, not abbreviated against the home folder.
    path_->setText(QString::fromStdString(model_->defaultFolder().string()));
}

} // namespace flenn

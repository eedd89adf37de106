/*
 * Lays out the panel as one column: a header with a large headline, wrapping detail and the main
 * button; a problem row with a warning symbol; a varying stack of note labels; a divider; and a
 * folder row with a symbol, a middle-elided folder text and a second button. Content reaches the
 * widgets only through display, which keeps a copy so that the two button signals can report which
 * action or folder button was meant.
 */
#include "Flenned/Window/BatchPanel.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Window/Accessibility.h"
#include "Flenned/Window/ElidedLabel.h"
#include "Flenned/Window/PanelButton.h"
#include "Flenned/Window/Symbols.h"

#include <QFrame>
#include <QHBoxLayout>

namespace flenn {

namespace {

// Takes the font by value, so the caller's font is untouched; only the size and weight of the copy
// change.
QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// These labels show plain text, wrap, and can be selected with the mouse. Their colour comes from
// a palette role, so they follow an appearance change.
QLabel *wrappingLabel(int pixels, QPalette::ColorRole role, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setFont(sized(label->font(), pixels));
    label->setForegroundRole(role);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Action::none falls out of the switch and gets an empty text; display hides the button in that
// case.
QString actionText(PanelContent::Action action) {
    switch (action) {
    case PanelContent::Action::stop:
        return Wording::stop.toString();
    case PanelContent::Action::compressPhotos:
        return Wording::compressPhotos.toString();
    case PanelContent::Action::showInFileManager:
        return Wording::showInFileManager.toString();
    case PanelContent::Action::none:
        break;
    }
    return {};
}

} // namespace

BatchPanel::BatchPanel(QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(26, 17, 26, 17);
    column->setSpacing(9);

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    headline_ = new HeadingLabel(this);
    headline_->setObjectName(QStringLiteral("headline"));
    headline_->setFont(sized(font(), 29, QFont::Black));
    headline_->setTextFormat(Qt::PlainText);
    detail_ = wrappingLabel(14, QPalette::PlaceholderText, this);
    detail_->setObjectName(QStringLiteral("detail"));
    texts->addWidget(headline_);
    texts->addWidget(detail_);
    header->addLayout(texts, 1);
    action_ = new PanelButton(PanelButton::Look::prominent, this);
    action_->setObjectName(QStringLiteral("action"));
    header->addWidget(action_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // The lambda reads content_ at click time, so the signal carries the action the button shows
    // now, not the one shown when it was connected.
    connect(action_, &QPushButton::clicked, this,
            [this] { Q_EMIT actionClicked(content_.action); });

    problemRow_ = new QWidget(this);
    auto *problemLayout = new QHBoxLayout(problemRow_);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    problemLayout->setSpacing(7);
    problemLayout->addWidget(new Symbol(SymbolKind::warning, {15, 14}, QPalette::BrightText, this),
                             0, Qt::AlignTop);
    problem_ = wrappingLabel(12, QPalette::WindowText, problemRow_);
    problem_->setObjectName(QStringLiteral("problem"));
    problemLayout->addWidget(problem_, 1);
    column->addWidget(problemRow_);
    notesLayout_ = new QVBoxLayout;
    notesLayout_->setSpacing(9);
    column->addLayout(notesLayout_);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    divider->setBackgroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(10);
    folderSymbol_ = new Symbol(SymbolKind::folder, {16, 16}, QPalette::PlaceholderText, this);
    folderRow->addWidget(folderSymbol_);
    folderText_ = new ElidedLabel(Qt::ElideMiddle, this);
    folderText_->setObjectName(QStringLiteral("folder"));
    folderText_->setFont(sized(font(), 13));
    folderRow->addWidget(folderText_, 1);
    folderButton_ = new PanelButton(PanelButton::Look::link, this);
    folderButton_->setObjectName(QStringLiteral("folderButton"));
    folderRow->addWidget(folderButton_);
    column->addLayout(folderRow);
    connect(folderButton_, &QPushButton::clicked, this,
            [this] { Q_EMIT folderButtonClicked(content_.folderButton); });

    // Renders the default content once, so every widget starts with matching text and visibility.
    display(content_);
}

void BatchPanel::display(const PanelContent &content) {
    // An empty headline marks a panel not yet rendered, so equal content is still applied then.
    // Once the headline has text, unchanged content returns early.
    const bool first = headline_->text().isEmpty();
    if (content == content_ && !first)
        return;
    content_ = content;
    headline_->setText(content.headline);
    detail_->setText(content.detail);

    action_->setVisible(content.action != PanelContent::Action::none);
    action_->setText(actionText(content.action));
    action_->setAccessibleName(action_->text());
    // Only the stop action gets the plain look; every other action, including the hidden none, is
    // prominent.
    action_->setLook(content.action == PanelContent::Action::stop ? PanelButton::Look::plain
                                                                  : PanelButton::Look::prominent);
    action_->setEnabled(content.actionEnabled);

    problemRow_->setVisible(content.problem.has_value());
    // With no problem the row is hidden and its label cleared, so no stale sentence is left
    // behind.
    problem_->setText(content.problem.value_or(QString()));
    showNotes(content.notes);

    folderSymbol_->setKind(content.inPlace ? SymbolKind::inPlace : SymbolKind::folder);
    folderText_->setText(content.folderText);
    // This comes after setText, which sets the tooltip to the folder text itself. Out of place,
    // this call replaces that tooltip with the full folder path.
    folderText_->setToolTip(content.inPlace ? content.folderText : content.folderPath);
    folderButton_->setVisible(content.folderButton != PanelContent::FolderButton::none);
    const bool listButton = content.folderButton == PanelContent::FolderButton::listThePhotos;
    // Every button kind other than listThePhotos is worded as changing the folder, including none,
    // where the button is hidden.
    folderButton_->setText(listButton ? Wording::listThePhotos.toString()
                                      : Wording::changeFolderForBatch.toString());
    folderButton_->setAccessibleName(folderButton_->text());
    folderButton_->setLook(listButton ? PanelButton::Look::link : PanelButton::Look::bordered);
    folderButton_->setEnabled(content.folderButtonEnabled);
    // New text changes how tall the wrapped labels are, so the layout must ask heightForWidth
    // again.
    updateGeometry();
}

// Reuses the existing note labels: surplus ones are deleted from the back, missing ones are
// appended, and then every text is set. Going from three notes to one deletes two labels.
void BatchPanel::showNotes(const std::vector<QString> &notes) {
    while (notes_.size() > notes.size()) {
        delete notes_.back();
        notes_.pop_back();
    }
    while (notes_.size() < notes.size()) {
        notes_.push_back(wrappingLabel(12, QPalette::WindowText, this));
        notesLayout_->addWidget(notes_.back());
    }
    for (std::size_t i = 0; i < notes.size(); i++)
        notes_[i]->setText(notes[i]);
}

int BatchPanel::heightForWidth(int width) const {
    // Activating first brings the layout up to date with widgets added or shown since the last
    // pass, before it measures.
    layout()->activate();
    return layout()->totalHeightForWidth(width);
}

} // namespace flenn

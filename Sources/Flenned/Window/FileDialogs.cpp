#include "Flenned/Window/FileDialogs.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QStandardPaths>

namespace flenn {

namespace {

QString start(const std::filesystem::path &opening) {
    if (opening.empty())
        return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QString::fromStdString(opening.string());
}

// A file dialog in which photos and folders can be chosen together: the confirming button takes
// whatever is selected, folders included, where a plain dialog would open a selected folder.
class PhotoDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    std::vector<std::filesystem::path> chosen;

    void accept() override {
        chosen.clear();
        const auto *view = findChild<QAbstractItemView *>(QStringLiteral("listView"));
        const auto *tree = findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        const QAbstractItemView *shown = tree && tree->isVisible() ? tree : view;
        if (shown && shown->selectionModel()) {
            const auto *files = qobject_cast<const QFileSystemModel *>(shown->model());
            for (const QModelIndex &index : shown->selectionModel()->selectedRows())
                if (files)
                    chosen.push_back(files->filePath(index).toStdString());
        }
        if (chosen.empty()) {
            QFileDialog::accept(); // a typed name, or nothing selected: the dialog's own way
            for (const QString &file : selectedFiles())
                chosen.push_back(file.toStdString());
            return;
        }
        done(QDialog::Accepted);
    }
};

} // namespace

std::optional<std::filesystem::path> FileDialogs::chooseFolder(const Request &request) {
    QFileDialog dialog(window_, request.message, start(request.opening));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

std::vector<std::filesystem::path> FileDialogs::choosePhotos(const Request &request) {
    // The desktop's own dialog cannot choose files and folders at once; Qt's can, with help.
    PhotoDialog dialog(window_, request.message, start(request.opening));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("JPEG (*.jpg *.jpeg *.JPG *.JPEG *.Jpg *.Jpeg)"));
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen;
}

} // namespace flenn

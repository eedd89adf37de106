#pragma once

#include <QWidget>

#include <filesystem>
#include <vector>

namespace flenn {

// A large view of result files, one at a time: the arrow keys step through them, Space or
// Escape closes it.
class PreviewWindow : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewWindow(QWidget *parent = nullptr);

    void showFiles(std::vector<std::filesystem::path> files, std::size_t current);
    std::size_t current() const { return current_; }
    const std::vector<std::filesystem::path> &files() const { return files_; }

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void load();

    std::vector<std::filesystem::path> files_;
    std::size_t current_ = 0;
    QImage picture_;
};

} // namespace flenn

#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamb {

// The facts of an image file read from its header alone (no pixels are
// decoded): the first image's pixel size and a name for its kind (the
// type's description, else its preferred extension in capitals, else
// "Image"). None for a file that is not a readable image.
struct ImageInfo {
    int64_t pixelWidth = 0;
    int64_t pixelHeight = 0;
    std::string typeDescription;
    friend bool operator==(const ImageInfo &, const ImageInfo &) = default;
};
std::optional<ImageInfo> probeImageInfo(const std::string &path);

// A file's size as a person reads it ("120 bytes", "3.2 MB").
std::string fileSizeText(uint64_t bytes);

// What a pane shows for a file that is not text: the image, scaled into
// the pane with its name and facts, when the file is one; else the file's
// icon, its name and "Binary file" with its size. Both step down through
// five layouts as the pane gets shorter and never scroll. A click anywhere
// activates the pane; the image or icon drags the file out, and a click on
// the image (or Return or Space) opens it in the image window. Images decode
// off the main thread, scaled to the size shown and under an allocation
// limit. Main thread only.
class BinaryFileView final : public QWidget {
public:
    explicit BinaryFileView(QWidget *parent = nullptr);
    ~BinaryFileView() override;

    void setFile(std::optional<std::string> url);
    void setInsets(double top, double bottom);
    void setDark(bool dark);
    std::function<void()> onActivate;

    const std::optional<std::string> &file() const { return m_url; }
    const std::optional<ImageInfo> &imageInfo() const { return m_info; }
    // The layout showing now: 0 (the largest) to 4.
    size_t candidate() const;
    QString nameLine() const;
    QString detailLine() const;
    // The image's (or icon's) place in the view.
    QRectF pictureRect() const;
    bool imageDecoded() const { return !m_image.isNull(); }
    // Shows the whole image in the image window; false when the file is no
    // image or does not decode.
    bool openImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Layout;
    Layout layout() const;
    void decode();

    std::optional<std::string> m_url;
    std::optional<ImageInfo> m_info;
    std::optional<uint64_t> m_size;
    QImage m_image;
    double m_top = 0;
    double m_bottom = 0;
    bool m_dark = false;
    std::optional<QPointF> m_pressAt;
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};

} // namespace tamb

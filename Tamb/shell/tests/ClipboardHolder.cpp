// Holds a picture on the X clipboard for the tests that drive the real
// tamb on a display of its own: `tamb_clipboard_holder <png> <ready-file>`
// offers the file's bytes as "image/png" (and as an image), writes the
// ready file once it owns the clipboard, and keeps offering until it is
// ended. `tamb_clipboard_holder --text` prints the clipboard's text instead,
// as whoever owns it offers it.

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--text") {
        const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
        fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    }
    if (argc != 3) return 2;
    QFile picture(QString::fromLocal8Bit(argv[1]));
    if (!picture.open(QIODevice::ReadOnly)) return 3;
    const QByteArray bytes = picture.readAll();
    const QImage image = QImage::fromData(bytes, "PNG");
    if (image.isNull()) return 4;
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/png"), bytes);
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
    const QString ready = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, &app, [ready] {
        QFile mark(ready);
        if (mark.open(QIODevice::WriteOnly)) mark.write("ready\n");
    });
    return app.exec();
}

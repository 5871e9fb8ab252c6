#pragma once
// Helpers shared by the label rendering tests: a small local HTTP server for logos, the
// ZXing reader over images, and reading rendered PDFs back with poppler-utils.

#include "rendering/canvas_raster_result.h"

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#define ZX_USE_UTF8 1
#include "support/wait_for.h"

#include <QCoroTask>

#include <ZXing/ReadBarcode.h>
#include <exception>
#include <memory>
#include <optional>

namespace qv::test {

// Runs a task to completion and gives its result or rethrows its failure.
template<typename T>
T runTask(QCoro::Task<T> task)
{
    return qv::test::waitFor(std::move(task));
}

// Serves fixed replies on 127.0.0.1 and counts requests per path.
class LocalHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
    };

    LocalHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    const QByteArray path = requestLine.value(1);
                    m_hits[path] += 1;
                    const Reply reply = m_routes.value(path, Reply{404, "not found"});
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: "
                        + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
                    socket->write(out);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void route(const QByteArray &path, Reply reply) { m_routes.insert(path, reply); }
    int hits(const QByteArray &path) const { return m_hits.value(path); }
    QString url(const QByteArray &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromLatin1(path));
    }

private:
    QTcpServer m_server;
    QHash<QByteArray, Reply> m_routes;
    QHash<QByteArray, int> m_hits;
};

inline QImage imageOf(const CanvasRasterResult &r)
{
    QImage view(reinterpret_cast<const uchar *>(r.rgba.constData()), r.widthPx, r.heightPx, r.widthPx * 4,
                QImage::Format_RGBA8888);
    return view.copy();
}

// The barcode of the given formats that ZXing reads in the image, if any.
inline std::optional<ZXing::Result> readBarcode(const QImage &input, ZXing::BarcodeFormats formats)
{
    // A white border gives codes drawn up to the image edge their quiet zone.
    QImage image(input.width() + 80, input.height() + 80, QImage::Format_RGBX8888);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.drawImage(40, 40, input);
    }
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::RGBX,
                                int(image.bytesPerLine()));
    ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid())
        return std::nullopt;
    return r;
}

// The barcode of the given formats that ZXing reads in the image (none or one), as UTF-8.
inline QStringList readBarcodes(const QImage &input, ZXing::BarcodeFormats formats)
{
    QStringList out;
    if (const auto r = readBarcode(input, formats))
        out << QString::fromStdString(r->text());
    return out;
}

// Whether the pixel prints black under the printers' darkness rule.
inline bool isDark(const QImage &image, int x, int y)
{
    const QRgb c = image.pixel(x, y);
    return qAlpha(c) != 0 && ((54 * qRed(c) + 183 * qGreen(c) + 19 * qBlue(c)) >> 8) < 128;
}

inline int darkCount(const QImage &image, const QRect &area)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += isDark(image, x, y) ? 1 : 0;
    return n;
}

// A small PNG: a black square on white (opaque), or a white square on transparent.
inline QByteArray squareLogoPng(bool transparentWithWhiteDrawing = false)
{
    QImage img(64, 64, QImage::Format_RGBA8888);
    img.fill(transparentWithWhiteDrawing ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter p(&img);
    p.fillRect(16, 16, 32, 32, transparentWithWhiteDrawing ? QColor(Qt::white) : QColor(Qt::black));
    p.end();
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return png;
}

// Runs a poppler tool and gives its standard output.
inline QByteArray runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/") + program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QByteArray("ERROR: ") + p.readAllStandardError();
    return p.readAllStandardOutput();
}

} // namespace qv::test

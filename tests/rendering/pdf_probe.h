#pragma once
// Reads rendered PDFs back with poppler-utils: page size (pdfinfo), words with their boxes
// (pdftotext -bbox), fonts (pdffonts) and pixels (pdftoppm).

#include "label_test_support.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace qv::test {

struct PdfWord
{
    QString text;
    QRectF box; // points, origin top-left
};

class PdfProbe
{
public:
    explicit PdfProbe(const QByteArray &pdf)
    {
        m_path = m_dir.path() + u"/label.pdf"_qs;
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly))
            f.write(pdf);
    }

    // Page width and height in points.
    QSizeF pageSize() const
    {
        const QString info = QString::fromUtf8(runTool(u"pdfinfo"_qs, {m_path}));
        const auto m = QRegularExpression(u"Page size:\\s+([0-9.]+) x ([0-9.]+) pts"_qs).match(info);
        return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
    }

    QList<PdfWord> words() const
    {
        const QString html = QString::fromUtf8(runTool(u"pdftotext"_qs, {u"-bbox"_qs, m_path, u"-"_qs}));
        QList<PdfWord> out;
        static const QRegularExpression re(
            u"<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"_qs);
        for (auto it = re.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
            out.append({m.captured(5).replace(u"&amp;"_qs, u"&"_qs).replace(u"&lt;"_qs, u"<"_qs).replace(u"&gt;"_qs, u">"_qs),
                        QRectF(QPointF(x0, y0), QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
        }
        return out;
    }

    std::optional<PdfWord> word(const QString &text) const
    {
        for (const PdfWord &w : words())
            if (w.text == text)
                return w;
        return std::nullopt;
    }

    QString text() const { return QString::fromUtf8(runTool(u"pdftotext"_qs, {m_path, u"-"_qs})); }
    QString fonts() const { return QString::fromUtf8(runTool(u"pdffonts"_qs, {m_path})); }

    // The page rasterised at dpi.
    QImage raster(int dpi) const
    {
        const QString prefix = m_dir.path() + u"/page"_qs;
        runTool(u"pdftoppm"_qs, {u"-r"_qs, QString::number(dpi), u"-png"_qs, u"-singlefile"_qs, m_path, prefix});
        return QImage(prefix + u".png"_qs);
    }

    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

inline double pt(double mm) { return mm * 72.0 / 25.4; }

} // namespace qv::test

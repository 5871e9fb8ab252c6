#pragma once
// What the label printing tests share: a label laid out inline (absolute elements on a
// template of its own size) and a PDF read back as a driver would rasterise it.

#include "rendering/template_payload.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace qv::test {

inline TemplatePayload inlineLabel(double w, double h, const QJsonArray &elements, const QJsonObject &fields)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = w;
    t.heightMm = h;
    t.layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", elements}};
    p.templateInfo = t;
    p.fields = fields;
    return p;
}

// A one-page PDF as a driver at dpi would rasterise it (poppler standing in for it).
inline QImage rasterOfPdf(const QByteArray &pdf, int dpi)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("label.pdf"));
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return {};
    f.close();
    QProcess p;
    p.start("/usr/bin/pdftoppm", {"-r", QString::number(dpi), "-gray", "-singlefile", f.fileName(), dir.filePath("page")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QImage(dir.filePath("page.pgm")).convertToFormat(QImage::Format_RGBX8888);
}

} // namespace qv::test

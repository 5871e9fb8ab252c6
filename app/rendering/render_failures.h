#pragma once

#include "rendering/template_payload.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// Labels whose render could not end within the limits of what a label may be (the size of its
// output, its elements), remembered by their content: a retry fails at once with the same
// message instead of rendering the label again from nothing. A time-out is never kept: it
// depends on how busy the machine was. Kept by the print-queue controller for as long as
// it lives; while none is kept, nothing is remembered.
class RenderFailures
{
public:
    // The newest one made is the current one until it goes.
    RenderFailures();
    ~RenderFailures();
    RenderFailures(const RenderFailures &) = delete;
    RenderFailures &operator=(const RenderFailures &) = delete;

    static RenderFailures *current();

    // What one render is known by: the path, its arguments and the label's whole content.
    static QByteArray keyOf(const QString &path, const QString &arguments, const TemplatePayload &payload);

    // Through the current one; nothing without it.
    static std::optional<QString> known(const QByteArray &key);
    static void remember(const QByteArray &key, const QString &message);

    qsizetype size() const { return m_order.size(); }

    // The most labels remembered; the oldest is forgotten first.
    static constexpr qsizetype kMaxKept = 256;

private:
    QHash<QByteArray, QString> m_failed;
    QList<QByteArray> m_order;
    RenderFailures *m_outer = nullptr; // made before this one
    RenderFailures *m_inner = nullptr; // made after this one
};

} // namespace qv

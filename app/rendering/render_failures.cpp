#include "rendering/render_failures.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace qv {

namespace {

RenderFailures *g_current = nullptr;

} // namespace

RenderFailures::RenderFailures() : m_outer(g_current)
{
    if (m_outer)
        m_outer->m_inner = this;
    g_current = this;
}

// Unlinked wherever it stands: the one made before it is current again only when this one is
// the newest, whichever order they go in.
RenderFailures::~RenderFailures()
{
    if (m_inner)
        m_inner->m_outer = m_outer;
    else
        g_current = m_outer;
    if (m_outer)
        m_outer->m_inner = m_inner;
}

RenderFailures *RenderFailures::current() { return g_current; }

QByteArray RenderFailures::keyOf(const QString &path, const QString &arguments, const TemplatePayload &payload)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QByteArray &part) {
        hash.addData(QByteArray::number(part.size()) + ':');
        hash.addData(part);
    };
    add(path.toUtf8());
    add(arguments.toUtf8());
    if (const auto &t = payload.templateInfo) {
        add(t->widthMm ? QByteArray::number(*t->widthMm, 'g', 17) : QByteArray("-"));
        add(t->heightMm ? QByteArray::number(*t->heightMm, 'g', 17) : QByteArray("-"));
        add(QByteArray::number(t->dpi));
        add(t->engine.toUtf8());
        add(t->layoutJson ? QJsonDocument(*t->layoutJson).toJson(QJsonDocument::Compact) : QByteArray("-"));
    } else {
        add("no template");
    }
    add(payload.companyLogoUrl ? payload.companyLogoUrl->toUtf8() : QByteArray("-"));
    add(QJsonDocument(payload.fields).toJson(QJsonDocument::Compact));
    return hash.result();
}

std::optional<QString> RenderFailures::known(const QByteArray &key)
{
    const RenderFailures *failures = g_current;
    if (!failures)
        return std::nullopt;
    const auto it = failures->m_failed.constFind(key);
    if (it == failures->m_failed.constEnd())
        return std::nullopt;
    return it.value();
}

void RenderFailures::remember(const QByteArray &key, const QString &message)
{
    RenderFailures *failures = g_current;
    if (!failures)
        return;
    if (!failures->m_failed.contains(key)) {
        failures->m_order.append(key);
        while (failures->m_order.size() > kMaxKept)
            failures->m_failed.remove(failures->m_order.takeFirst());
    }
    failures->m_failed.insert(key, message);
}

} // namespace qv

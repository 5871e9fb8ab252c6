#include "ui/screens/vehicles/vehicle_detail_view.h"

#include "data/local/vehicles_repo.h"
#include "i18n/app_translations.h"
#include "route/navigator.h"
#include "ui/design/qv_label.h"
#include "ui/progress_view.h"
#include "ui/screens/media/photo_galleries.h"
#include "ui/screens/parts/detail_icons.h"
#include "ui/screens/parts/part_detail_view.h"
#include "ui/screens/vehicles/vehicle_parts_section.h"
#include "ui/shell/line_icons.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

namespace detail {

QString processLabel(std::optional<qint64> code)
{
    switch (code.value_or(-1)) {
    case 1:
        return QStringLiteral("Despoluição");
    case 2:
        return QStringLiteral("Desmantelamento");
    case 3:
        return QStringLiteral("Despoluição + Desmantelamento");
    default:
        return QString();
    }
}

QString steeringLabel(std::optional<qint64> code)
{
    switch (code.value_or(-1)) {
    case 0:
        return QStringLiteral("N/A");
    case 1:
        return QStringLiteral("Esquerda");
    case 2:
        return QStringLiteral("Direita");
    default:
        return QString();
    }
}

QColor stateColor(VehicleState state, std::optional<qint64> code)
{
    const QColor green(0x81, 0xBB, 0x42), amber(0xF5, 0x9E, 0x0B), red(0xEF, 0x44, 0x44), sky(0x38, 0xBD, 0xF8);
    switch (code.value_or(0)) {
    case 1:
        return state == VehicleState::general ? green : amber;
    case 2:
        return state == VehicleState::general ? amber : sky;
    case 3:
        return state == VehicleState::general ? red : green;
    default:
        return QColor(0x94, 0xA3, 0xB8);
    }
}

} // namespace detail

namespace {

using detail::kv;
using detail::Section;

std::optional<QString> num(const std::optional<qint64> &v)
{
    return v ? std::optional<QString>(QString::number(*v)) : std::nullopt;
}

std::optional<QString> coded(const QString &label) { return label.isEmpty() ? std::nullopt : std::optional<QString>(label); }

bool blank(const std::optional<QString> &v) { return !v || v->isEmpty(); }

QString tint(const QColor &c, int alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

VehicleDetailBody::VehicleDetailBody(const VehicleRow &vehicle, std::function<void(qint64)> onOpen, QWidget *parent)
    : QWidget(parent)
    , m_vehicle(vehicle)
    , m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("qv_vehicle_detail_body"));
    const VehicleRow &v = m_vehicle;
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    col->addWidget(buildStatusStrip());

    auto *identification = new Section(
        trKey(QStringLiteral("det.identification")),
        {kv(QStringLiteral("Marca"), v.mk), kv(QStringLiteral("Modelo"), v.md), kv(QStringLiteral("Variante"), v.vr),
         kv(QStringLiteral("Ano"), num(v.yr)), kv(QStringLiteral("Matrícula"), v.plate), kv(QStringLiteral("VIN"), v.vin),
         kv(QStringLiteral("Cor"), v.col), kv(QStringLiteral("Combustível"), v.fl), kv(QStringLiteral("Quilómetros"), v.kms),
         kv(QStringLiteral("Categoria"), v.cat), kv(QStringLiteral("Tipo"), v.vtype),
         kv(QStringLiteral("Marca (livrete)"), v.brand), kv(QStringLiteral("Modelo (livrete)"), v.booklet),
         kv(QStringLiteral("Aprovação"), v.approval), kv(QStringLiteral("Certificado"), v.cert),
         kv(QStringLiteral("Processo"), coded(detail::processLabel(v.proc_type))),
         kv(QStringLiteral("Volante"), coded(detail::steeringLabel(v.steer)))});
    auto *engine = new Section(trKey(QStringLiteral("det.engine")),
                               {kv(QStringLiteral("Motorização"), v.mot), kv(QStringLiteral("Motor"), v.eng),
                                kv(QStringLiteral("Código motor"), v.ec), kv(QStringLiteral("Portas"), num(v.drs)),
                                kv(QStringLiteral("Cilindros"), num(v.cyl))});
    auto *location = new Section(trKey(QStringLiteral("det.location")),
                                 {kv(QStringLiteral("Parque"), v.park), kv(QStringLiteral("Prateleira"), v.shelf),
                                  kv(QStringLiteral("Caminho completo"), v.loc)});
    auto *dates = new Section(
        trKey(QStringLiteral("det.dates")),
        {kv(QStringLiteral("Chegada"), detail::iso(v.arr_at)), kv(QStringLiteral("Início processo"), detail::iso(v.ps_at)),
         kv(QStringLiteral("Fim processo"), detail::iso(v.pe_at)), kv(QStringLiteral("Neutralização"), detail::iso(v.neut_at)),
         kv(QStringLiteral("Descontaminação"), detail::iso(v.dec_at))});
    auto *weights = new Section(trKey(QStringLiteral("det.weights_refs")),
                                {kv(QStringLiteral("Peso bruto"), v.gross_w), kv(QStringLiteral("Tara"), v.tare),
                                 kv(QStringLiteral("Ref. interna"), v.int_ref), kv(QStringLiteral("Ref. externa"), v.ext_ref),
                                 kv(QStringLiteral("Valor de expedição"), v.exp_val),
                                 kv(QStringLiteral("Proveniência"), v.prov)});
    Section *owner = nullptr;
    if (!blank(v.owner_name) || !blank(v.owner_nif))
        owner = new Section(trKey(QStringLiteral("det.owner")),
                            {kv(QStringLiteral("Nome"), v.owner_name), kv(QStringLiteral("NIF"), v.owner_nif),
                             kv(QStringLiteral("Email"), v.owner_email), kv(QStringLiteral("Telefone"), v.owner_phone)});
    m_groups = new detail::TwoGroups(new detail::SectionGroup({identification, engine}),
                                     new detail::SectionGroup({location, dates, weights, owner}), this);
    col->addWidget(m_groups);

    m_parts = new PartsOfVehicleSection(v.vid, m_onOpen, this);
    col->addWidget(m_parts);

    if (!v.imgs.isEmpty())
        col->addWidget(new Section(trKey(QStringLiteral("det.images")) + QStringLiteral(" (") + QString::number(v.imgs.size())
                                       + QLatin1Char(')'),
                                   {new VehicleImages(v.imgs, v.vid)}));

    col->addSpacing(16);
    QString footer = QStringLiteral("Última actualização: ") + detail::iso(v.u_at);
    if (!blank(v.tag))
        footer += QStringLiteral("  ·  ID QV: ") + *v.tag;
    m_footer = clearSheetLabel(footer, QStringLiteral("color: #94A3B8; font-size: 11px;"), this);
    m_footer->setObjectName(QStringLiteral("qv_detail_footer"));
    m_footer->setAlignment(Qt::AlignHCenter);
    m_footer->setWordWrap(true);
    col->addWidget(m_footer);
}

QWidget *VehicleDetailBody::buildStatusStrip()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("qv_status_strip"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    struct Spec
    {
        QString label;
        std::optional<QString> value;
        std::optional<qint64> code;
        detail::VehicleState state;
    };
    const Spec specs[] = {
        {QStringLiteral("Estado Geral"), m_vehicle.inv_lbl, m_vehicle.inv, detail::VehicleState::general},
        {QStringLiteral("Despoluição"), m_vehicle.dep_lbl, m_vehicle.dep, detail::VehicleState::depollution},
        {QStringLiteral("Desmantelamento"), m_vehicle.dis_lbl, m_vehicle.dis, detail::VehicleState::dismantling},
    };
    for (const Spec &spec : specs) {
        const QColor color = detail::stateColor(spec.state, spec.code);
        const QString value = blank(spec.value) ? QStringLiteral("—") : *spec.value;
        m_tiles.append({spec.label, value, color});
        auto *tile = new QWidget(strip);
        tile->setObjectName(QStringLiteral("qv_status_tile"));
        tile->setAttribute(Qt::WA_StyledBackground);
        tile->setStyleSheet(QStringLiteral("#qv_status_tile { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                .arg(tint(color, 30), tint(color, 72)));
        auto *tcol = new QVBoxLayout(tile);
        tcol->setContentsMargins(14, 12, 14, 12);
        tcol->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        if (spec.state == detail::VehicleState::depollution)
            top->addWidget(new detail::DetailIconView(detail::DetailIcon::flask, color, 14, tile));
        else
            top->addWidget(new LineIconView(spec.state == detail::VehicleState::general ? LineIcon::place : LineIcon::wrench,
                                            color, 14, tile));
        auto *label = clearSheetLabel(spec.label.toUpper(),
                                      QStringLiteral("color: %1; font-size: 10px; font-weight: 800;").arg(color.name()), tile);
        QFont f = label->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
        label->setFont(f);
        top->addWidget(label, 1);
        tcol->addLayout(top);
        auto *v = clearSheetLabel(value, QStringLiteral("color: #F1F5F9; font-size: 14px; font-weight: 700;"), tile);
        v->setObjectName(QStringLiteral("qv_status_value"));
        v->setWordWrap(true);
        tcol->addWidget(v);
        row->addWidget(tile, 1);
    }
    return strip;
}

void VehicleDetailBody::restartPartsSection()
{
    auto *col = static_cast<QVBoxLayout *>(layout());
    const int index = col->indexOf(m_parts);
    auto *fresh = new PartsOfVehicleSection(m_vehicle.vid, m_onOpen, this);
    col->insertWidget(index, fresh);
    m_parts->hide();
    m_parts->deleteLater();
    m_parts = fresh;
}

QList<VehicleDetailBody::Tile> VehicleDetailBody::tiles() const { return m_tiles; }

QList<detail::Section *> VehicleDetailBody::sections() const
{
    QList<detail::Section *> out;
    for (detail::Section *s : findChildren<detail::Section *>())
        if (!m_parts->isAncestorOf(s))
            out.append(s);
    return out;
}

detail::Section *VehicleDetailBody::section(const QString &title) const
{
    for (detail::Section *s : sections())
        if (s->title() == title)
            return s;
    return nullptr;
}

QString VehicleDetailBody::footerText() const { return m_footer->text(); }

const QString VehicleDetailView::notFoundText = QStringLiteral("Viatura não encontrada no cache local.");

VehicleDetailView::VehicleDetailView(qint64 vid, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_vid(vid)
    , m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("qv_vehicle_detail"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_card = new QWidget;
    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_area.emplace([this] { goBack(); }, col, m_card);
    m_pages->addWidget(m_card);

    // Section titles are looked up texts: a language switch redraws the card.
    onLanguageChanged(this, [this] {
        m_area->dropBody();
        m_body = nullptr;
        redraw();
    });
    detach(load());
}

QCoro::Task<void> VehicleDetailView::load()
{
    QPointer<VehicleDetailView> self(this);
    ++m_lookups;
    const qint64 vid = m_vid;
    auto find = [vid] { return VehiclesRepo::findByVid(vid); };
    detail::Lookup<VehicleRow> found = co_await detail::lookUp<VehicleRow>(find);
    std::optional<VehicleRow> vehicle = std::move(found.value);
    const QString failure = found.failure;
    // A closed card drops the answer.
    if (!self)
        co_return;
    if (!failure.isEmpty())
        consoleLine(QStringLiteral("vehicles"), QStringLiteral("vehicle %1 lookup failed: %2").arg(vid).arg(failure));
    m_vehicle = std::move(vehicle);
    m_failure = failure;
    m_loading = false;
    redraw();
}

void VehicleDetailView::goBack()
{
    if (m_onBack) {
        m_onBack();
        return;
    }
    if (Navigator *nav = Navigator::of(this))
        nav->back();
}

void VehicleDetailView::openPart(qint64 sid)
{
    m_openSid = sid;
    redraw();
}

void VehicleDetailView::closePart()
{
    m_openSid.reset();
    // The card comes back as it was loaded; only its parts section starts over.
    if (m_body)
        m_body->restartPartsSection();
    redraw();
}

void VehicleDetailView::redraw()
{
    if (m_openSid) {
        if (!m_partDetail || m_partDetail->sid() != *m_openSid) {
            if (m_partDetail) {
                m_pages->removeWidget(m_partDetail);
                m_partDetail->deleteLater();
            }
            m_partDetail = new PartDetailView(*m_openSid, [this] { closePart(); });
            m_pages->addWidget(m_partDetail);
        }
        m_pages->setCurrentWidget(m_partDetail);
        return;
    }
    if (m_partDetail) {
        m_pages->removeWidget(m_partDetail);
        m_partDetail->deleteLater();
        m_partDetail = nullptr;
    }
    m_pages->setCurrentWidget(m_card);

    const bool loaded = !m_loading && m_vehicle.has_value();
    QString title = QStringLiteral("Ficha de viatura");
    QString subtitle;
    QList<QWidget *> badges;
    if (loaded) {
        const VehicleRow &v = *m_vehicle;
        QStringList name;
        for (const auto &part : {v.mk, v.md})
            if (!blank(part))
                name.append(*part);
        title = name.join(QLatin1Char(' '));
        if (!blank(v.vr))
            subtitle = v.yr ? *v.vr + QStringLiteral(" · ") + QString::number(*v.yr) : *v.vr;
        if (!blank(v.plate))
            badges.append(detail::identBadge(QStringLiteral("MATRÍCULA"), *v.plate, QColor(0x06, 0xB6, 0xD4)));
        if (!blank(v.tag))
            badges.append(detail::identBadge(QStringLiteral("ID QV"), *v.tag, QColor(0x8B, 0x5C, 0xF6)));
    }
    m_area->header()->setTitle(title);
    m_area->header()->setSubtitle(subtitle);
    m_area->header()->setBadges(badges);

    m_area->show(m_loading, m_failure, QStringLiteral("Não foi possível ler a viatura do cache local: "), m_vehicle.has_value(),
                 notFoundText, [this] {
                     m_body = new VehicleDetailBody(*m_vehicle, [this](qint64 sid) { openPart(sid); });
                     return m_body;
                 });
}

bool VehicleDetailView::showsSpinner() const { return m_pages->currentWidget() == m_card && m_area->showsSpinner(); }

QString VehicleDetailView::messageText() const { return m_area->messageText(); }

} // namespace qv

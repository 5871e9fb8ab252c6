#include "ui/screens/parts/auto_fields.h"

#include "ui/design/elided_label.h"
#include "ui/design/qv_label.h"
#include "ui/shell/flow_layout.h"
#include "utils/detach.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

QString boxStyle(const QColor &accent)
{
    return QStringLiteral("QLineEdit { background: rgba(255,255,255,13); color: #F1F5F9; border: 1px solid rgba(255,255,255,26);"
                          " border-radius: 10px; padding: 6px 28px 6px 30px; font-size: 13px; }"
                          "QLineEdit:focus { border-color: %1; }"
                          "QLineEdit:disabled { color: rgba(148,163,184,128); background: rgba(255,255,255,6); }")
        .arg(accent.name());
}

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(alpha * 255 + 0.5));
}

// Text is drawn this far in from a row's sides.
constexpr int kRowPadding = 8;

// A suggestion on one line: the option's text, ending with "…" when it is wider than the row.
class ValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem bare = option;
        initStyleOption(&bare, index);
        const QString text = bare.text;
        bare.text.clear();
        bare.widget->style()->drawControl(QStyle::CE_ItemViewItem, &bare, p, bare.widget);
        const QRect r = option.rect.adjusted(kRowPadding, 0, -kRowPadding, 0);
        p->save();
        p->setFont(option.font);
        p->setPen(QColor(0xF1, 0xF5, 0xF9));
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(option.font).elidedText(text, Qt::ElideRight, r.width()));
        p->restore();
    }
    // As wide as the list (never wider: the list does not scroll sideways).
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(0, 30); }
};

// A suggestion with a second line: the value in medium weight, under it the subtitle in small
// grey type, each on one line ending with "…" when it is too long.
class SubtitleDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kSubtitleRole = Qt::UserRole + 1;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem bare = option;
        initStyleOption(&bare, index);
        bare.text.clear();
        bare.widget->style()->drawControl(QStyle::CE_ItemViewItem, &bare, p, bare.widget);
        const QRect r = option.rect.adjusted(kRowPadding, 5, -kRowPadding, -5);
        const QFont valueFont = SubtitleDelegate::valueFont(option.font);
        const QFont subFont = subtitleFont(option.font);
        const QFontMetrics vm(valueFont), sm(subFont);
        const QString subtitle = index.data(kSubtitleRole).toString();
        p->save();
        p->setFont(valueFont);
        p->setPen(QColor(0xF1, 0xF5, 0xF9));
        const QRect valueRect(r.left(), r.top(), r.width(), vm.height());
        p->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
                    vm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
        if (!subtitle.isEmpty()) {
            p->setFont(subFont);
            p->setPen(QColor(0x94, 0xA3, 0xB8));
            p->drawText(QRect(r.left(), valueRect.bottom() + 2, r.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        sm.elidedText(subtitle, Qt::ElideRight, r.width()));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(0, 40); }
    static QFont valueFont(const QFont &base)
    {
        QFont f = base;
        f.setPixelSize(13);
        f.setWeight(QFont::Medium);
        return f;
    }
    static QFont subtitleFont(const QFont &base)
    {
        QFont f = base;
        f.setPixelSize(11);
        return f;
    }
};

} // namespace

QCoro::Task<QList<AutoOption>> optionsOf(QCoro::Task<QStringList> task)
{
    QList<AutoOption> out;
    for (const QString &v : co_await std::move(task))
        out.append({v, QString()});
    co_return out;
}

QCoro::Task<QList<AutoOption>> optionsOf(QCoro::Task<QList<ModelVariant>> task)
{
    QList<AutoOption> out;
    for (const ModelVariant &mv : co_await std::move(task))
        out.append({mv.variant, mv.model});
    co_return out;
}

AutoField::AutoField(Kind kind, int width, LineIcon icon, const QString &label, Source suggest, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_width(width)
    , m_label(label)
    , m_suggest(std::move(suggest))
{
    setFixedWidth(width);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    m_box = new QLineEdit(this);
    m_box->setPlaceholderText(label);
    m_box->setStyleSheet(boxStyle(m_accent));
    m_box->setFixedHeight(36);
    m_box->installEventFilter(this);
    auto *iconView = new LineIconView(icon, QColor(0x94, 0xA3, 0xB8), 14, m_box);
    iconView->move(10, 11);
    m_clear = new QToolButton(m_box);
    m_clear->setText(QStringLiteral("×"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(
        QStringLiteral("QToolButton { color: #94A3B8; border: none; background: transparent; font-size: 14px; }"));
    m_clear->setFixedSize(22, 22);
    m_clear->move(width - 26, 7);
    m_clear->hide();
    connect(m_clear, &QToolButton::clicked, this, &AutoField::clearButton);
    col->addWidget(m_box);
    if (kind == Kind::multi) {
        m_pills = new QWidget(this);
        m_pillLayout = new FlowLayout(m_pills, 4, 4);
        col->addWidget(m_pills);
        m_pills->hide();
    }

    // The suggestion panel floats over the screen, under the box.
    m_panel = new QListWidget(nullptr);
    m_panel->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setFocusPolicy(Qt::NoFocus);
    m_panel->setStyleSheet(
        QStringLiteral("QListWidget { background: #162432; color: #F1F5F9; border: 1px solid rgba(255,255,255,26);"
                       " border-radius: 10px; padding: 4px; } QListWidget::item { padding: 6px 8px; }"
                       "QListWidget::item:hover { background: rgba(129,187,66,40); }"
                       "QListWidget::item:selected { background: rgba(129,187,66,72); }"));
    // Rows are as wide as the panel: a long option ends with "…" (whole in its tool tip).
    m_panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_panel->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    if (kind == Kind::subtitle)
        m_panel->setItemDelegate(new SubtitleDelegate(m_panel));
    else
        m_panel->setItemDelegate(new ValueDelegate(m_panel));
    connect(m_panel, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pickRow(m_panel->row(item)); });
    connect(this, &QObject::destroyed, m_panel, &QObject::deleteLater);

    connect(m_box, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Rule 4: emptying a set single value removes it at once.
        if (m_kind != Kind::multi && text.isEmpty() && m_value) {
            if (onPick)
                onPick(std::nullopt);
        }
        detach(ask(text));
    });
    connect(m_box, &QLineEdit::returnPressed, this, [this] { detach(submit()); });
}

void AutoField::setAccent(const QColor &accent)
{
    m_accent = accent;
    m_ownAccent = true;
    m_box->setStyleSheet(boxStyle(accent));
    rebuildPills();
}

void AutoField::setEnabledField(bool on)
{
    m_enabled = on;
    m_box->setEnabled(on);
    if (!on)
        hidePanel();
}

void AutoField::setValue(const std::optional<QString> &value)
{
    m_value = value;
    followValue();
    refreshClear();
}

void AutoField::setValues(const QStringList &values)
{
    m_values = values;
    rebuildPills();
}

void AutoField::followValue()
{
    if (m_kind == Kind::multi || m_box->hasFocus())
        return;
    const QString want = m_value.value_or(QString());
    if (m_box->text() != want)
        m_box->setText(want);
}

void AutoField::refreshClear() { m_clear->setVisible(m_kind != Kind::multi && m_value.has_value()); }

QStringList AutoField::shownOptions() const
{
    QStringList out;
    for (const AutoOption &o : m_options)
        out.append(o.value);
    return out;
}

bool AutoField::panelShown() const { return m_panel->isVisible(); }

QStringList AutoField::pillTexts() const { return m_values; }

void AutoField::typeText(const QString &text)
{
    m_box->setText(text);
    Q_EMIT m_box->textEdited(text);
}

QCoro::Task<void> AutoField::ask(QString text)
{
    if (!m_enabled || !m_suggest)
        co_return;
    QPointer<AutoField> self(this);
    QList<AutoOption> options;
    try {
        options = co_await m_suggest(text);
    } catch (...) {
        co_return; // a failing source changes nothing
    }
    if (!self)
        co_return;
    if (m_kind == Kind::multi) {
        QList<AutoOption> fresh;
        for (const AutoOption &o : options)
            if (!m_values.contains(o.value))
                fresh.append(o);
        options = fresh;
    }
    showOptions(options);
}

void AutoField::showOptions(const QList<AutoOption> &options)
{
    m_options = options;
    m_panel->clear();
    const int maxH = m_kind == Kind::subtitle ? 320 : 280;
    const int rowH = m_kind == Kind::subtitle ? 44 : 30;
    const int panelH = std::min(maxH, int(options.size()) * rowH + 10);
    // The room a row's text has: the panel less its border and padding, the rows' own padding
    // and, when the list scrolls, its scroll bar.
    const bool scrolls = int(options.size()) * rowH + 10 > maxH;
    const int room = m_width - 2 - 2 * 4 - 2 * kRowPadding
        - (scrolls ? m_panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_panel->verticalScrollBar()) : 0);
    const QFontMetrics valueMetrics(m_kind == Kind::subtitle ? SubtitleDelegate::valueFont(m_panel->font()) : m_panel->font());
    for (const AutoOption &o : options) {
        auto *item = new QListWidgetItem(o.value);
        item->setData(SubtitleDelegate::kSubtitleRole, o.subtitle);
        if (!o.subtitle.isEmpty())
            item->setToolTip(plainToolTip(o.value + QLatin1Char('\n') + o.subtitle));
        else if (valueMetrics.horizontalAdvance(o.value) > room)
            item->setToolTip(plainToolTip(o.value));
        m_panel->addItem(item);
    }
    if (options.isEmpty() || !m_box->hasFocus() || !isVisible()) {
        m_panel->hide();
        return;
    }
    m_panel->setFixedSize(m_width, panelH);
    m_panel->move(m_box->mapToGlobal(QPoint(0, m_box->height() + 4)));
    m_panel->show();
}

void AutoField::hidePanel() { m_panel->hide(); }

void AutoField::pickRow(int row)
{
    if (row < 0 || row >= m_options.size())
        return;
    const QString chosen = m_options[row].value;
    hidePanel();
    if (m_kind == Kind::multi) {
        m_box->clear();
        if (onAdd)
            onAdd(chosen);
    } else {
        m_box->setText(chosen);
        if (onPick)
            onPick(chosen);
    }
}

QCoro::Task<void> AutoField::submit()
{
    QPointer<AutoField> self(this);
    const QString text = m_box->text().trimmed();
    hidePanel();
    if (!m_enabled)
        co_return; // a dimmed field takes no input
    if (m_kind == Kind::multi) {
        if (text.isEmpty())
            co_return;
        QList<AutoOption> options;
        try {
            options = co_await m_suggest(text);
        } catch (...) {
            co_return;
        }
        if (!self)
            co_return;
        std::optional<QString> first;
        for (const AutoOption &o : options)
            if (!m_values.contains(o.value)) {
                first = o.value;
                break;
            }
        m_box->clear();
        if (first && onAdd)
            onAdd(*first);
        co_return;
    }
    if (text.isEmpty()) {
        if (onPick)
            onPick(std::nullopt);
        co_return;
    }
    if (m_kind == Kind::single && !m_strict) {
        if (onPick)
            onPick(text);
        co_return;
    }
    QList<AutoOption> options;
    try {
        options = co_await m_suggest(text);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    if (options.isEmpty()) {
        m_box->clear();
        if (onPick)
            onPick(std::nullopt);
    } else {
        m_box->setText(options.first().value);
        if (onPick)
            onPick(options.first().value);
    }
}

void AutoField::clearButton()
{
    m_box->clear();
    hidePanel();
    if (onPick)
        onPick(std::nullopt);
}

void AutoField::removePill(const QString &value)
{
    if (onRemove)
        onRemove(value);
}

void AutoField::rebuildPills()
{
    if (!m_pillLayout)
        return;
    m_pillLayout->clear();
    for (const QString &v : m_values) {
        auto *pill = new QWidget;
        pill->setAttribute(Qt::WA_StyledBackground);
        pill->setObjectName(QStringLiteral("qv_filter_pill"));
        // A screen with its own accent draws fully rounded, outlined pills in it.
        const auto light = [](int c) { return c + (255 - c) * 3 / 5; }; // the accent, lightened
        const QString textColor = m_ownAccent
            ? QColor(light(m_accent.red()), light(m_accent.green()), light(m_accent.blue())).name()
            : QStringLiteral("#D9F0BE");
        pill->setStyleSheet(m_ownAccent
                                ? QStringLiteral("#qv_filter_pill { background: %1; border: 1px solid %2; border-radius: 11px; }")
                                      .arg(rgba(m_accent, 0.14), rgba(m_accent, 0.32))
                                : QStringLiteral("background: rgba(129,187,66,38); border-radius: 9px;"));
        auto *row = new QHBoxLayout(pill);
        row->setContentsMargins(8, 2, 4, 2);
        row->setSpacing(2);
        // The value keeps its whole width while the field has room; a longer one ends with "…"
        // (whole in its tool tip) and the × stays in sight.
        auto *text = new ElidedLabel(v, pill);
        text->setObjectName(QStringLiteral("qv_filter_pill_text"));
        text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        text->setMinimumRoom(24);
        text->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px; font-weight: 600; background: transparent; border: none;").arg(textColor));
        row->addWidget(text, 1);
        auto *x = new QToolButton(pill);
        x->setObjectName(QStringLiteral("qv_filter_pill_remove"));
        x->setText(QStringLiteral("×"));
        x->setCursor(Qt::PointingHandCursor);
        x->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }").arg(textColor));
        QPointer<AutoField> self(this);
        connect(x, &QToolButton::clicked, this, [self, v] {
            if (self)
                self->removePill(v);
        });
        row->addWidget(x);
        m_pillLayout->addWidget(pill);
    }
    m_pills->setVisible(!m_values.isEmpty());
}

int AutoField::highlightedRow() const
{
    return m_panel->isVisible() && m_panel->currentItem() && m_panel->currentItem()->isSelected() ? m_panel->currentRow() : -1;
}

void AutoField::moveHighlight(int step)
{
    if (!m_panel->isVisible()) {
        // Down with the suggestions closed opens them for what the box holds.
        if (step > 0 && m_enabled)
            detach(ask(m_box->text()));
        return;
    }
    const int count = m_panel->count();
    if (count == 0)
        return;
    // Up from the first suggestion goes back to the text alone (nothing highlighted).
    const int row = std::clamp(highlightedRow() + step, -1, count - 1);
    if (row < 0) {
        m_panel->clearSelection();
        m_panel->setCurrentItem(nullptr);
        return;
    }
    m_panel->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    m_panel->scrollToItem(m_panel->item(row));
}

bool AutoField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box) {
        if (event->type() == QEvent::FocusOut) {
            hidePanel();
            followValue();
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && mods == Qt::NoModifier) {
                // The suggestions' keys: they stay with the field (the screen around it does
                // not scroll) and never touch the text typed.
                moveHighlight(key->key() == Qt::Key_Down ? 1 : -1);
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && highlightedRow() >= 0) {
                pickRow(highlightedRow());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AutoField::hideEvent(QHideEvent *event)
{
    hidePanel();
    QWidget::hideEvent(event);
}

} // namespace qv

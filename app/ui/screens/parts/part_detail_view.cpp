/*
 * Shows one part's read-only card and supplies the layouts, text formatters and small widgets that
 * such cards are made of. The view builds its header and page stack first, then starts a coroutine
 * that looks the part up, stores the outcome in members and redraws. Redrawing fills the header
 * from those members and lets the card area choose between spinner, message and body. The body is
 * built on first need and kept, so changed texts appear in it after it has been dropped. The view
 * also holds a pointer into that body, which has to be cleared whenever the body is dropped.
 */
#include "ui/screens/parts/part_detail_view.h"

#include "data/local/parts_repo.h"
#include "i18n/app_translations.h"
#include "ui/design/qv_label.h"
#include "ui/design/elided_label.h"
#include "ui/progress_view.h"
#include "ui/shell/line_icons.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace detail {

namespace {

// Style sheets take alpha as a whole number from 0 to 255, so the fraction is scaled and rounded:
// 0.14 gives 35.7 and thus 36, 0.28 gives 71.4 and thus 71.
QString rgba(const QColor &c, double opacity)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(qRound(opacity * 255));
}

// Wrapping content reports its height for the given width; anything else falls back to its size
// hint, whatever the width. The item must not be null.
int itemHeight(QLayoutItem *item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

// Lays its one item out centred, at most maxWidth wide, inside margin (height follows width).
class CentredLayout : public QLayout
{
public:
    CentredLayout(QWidget *parent, int maxWidth, int margin) : QLayout(parent), m_max(maxWidth), m_margin(margin) {}
    // A layout owns its items. Deleting the item frees the wrapper and leaves the widget to its
    // parent.
    ~CentredLayout() override { delete m_item; }

    // QLayout::addWidget ends up here with a new item. A second item replaces the first, whose
    // widget remains a child of the parent but is no longer placed.
    void addItem(QLayoutItem *item) override
    {
        delete m_item;
        m_item = item;
    }
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override
    {
        if (index != 0)
            return nullptr;
        // The caller takes ownership, so the member is cleared in the same step; otherwise the
        // destructor would delete the item a second time.
        return std::exchange(m_item, nullptr);
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The margin counts twice, above and below. An empty layout still asks for those two
        // margins.
        return m_item ? itemHeight(m_item, innerWidth(width)) + 2 * m_margin : 2 * m_margin;
    }
    QSize sizeHint() const override { return minimumSize(); }
    // The height follows the width (heightForWidth); the minimum is that of the widest form, so
    // a stacked form measured at a narrow width never leaves blank space under the card.
    QSize minimumSize() const override
    {
        // 320 is also the minimum width reported. With a margin of 24 the item is measured at 272
        // and at 1052, and the smaller total wins.
        const int w = 320;
        return {w, std::min(heightForWidth(w), heightForWidth(1100))};
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        if (!m_item)
            return;
        // With a maximum of 1100 and a margin of 24, a rect 1200 wide gives w = 1100 and a left
        // offset of 50; one 800 wide gives w = 752 and an offset of 24. The item gets its own
        // height, so spare height in the rect stays empty below it.
        const int w = innerWidth(rect.width());
        const int x = rect.x() + (rect.width() - w) / 2;
        m_item->setGeometry(QRect(x, rect.y() + m_margin, w, itemHeight(m_item, w)));
    }

private:
    // The lower bound keeps a very narrow parent from producing a negative width: 40 wide with a
    // margin of 24 would be -8 and becomes 0.
    int innerWidth(int width) const { return std::clamp(width - 2 * m_margin, 0, m_max); }

    QLayoutItem *m_item = nullptr;
    int m_max;
    int m_margin;
};

// Two items side by side (each half, gap apart, tops aligned) when wider than kOneColumnUpTo,
// else one above the other.
class SplitLayout : public QLayout
{
public:
    explicit SplitLayout(QWidget *parent, int gap) : QLayout(parent), m_gap(gap) {}
    ~SplitLayout() override { qDeleteAll(m_items); }

    // Measuring and placing look at the first two items, so a layout of this kind is meant to be
    // given no more than two.
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // QList::value yields a null pointer for an index out of range, which is how code walking a
    // QLayout learns that it has reached the end.
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    // The range is checked first because QList::takeAt requires a valid index. The caller owns the
    // returned item.
    QLayoutItem *takeAt(int index) override { return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (m_items.size() < 2)
            return m_items.isEmpty() ? 0 : itemHeight(m_items[0], width);
        if (sideBySide(width)) {
            const int left = (width - m_gap) / 2;
            // The right half is what remains after the left half and the gap, so an odd pixel is
            // not lost: 1001 wide with a gap of 24 gives 488 and 489. The taller half decides the
            // height.
            return std::max(itemHeight(m_items[0], left), itemHeight(m_items[1], width - m_gap - left));
        }
        return itemHeight(m_items[0], width) + m_gap + itemHeight(m_items[1], width);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // The height follows the width (heightForWidth); the minimum is that of the widest form, so
    // a stacked form measured at a narrow width never leaves blank space under the card.
    QSize minimumSize() const override
    {
        const int w = 320;
        return {w, std::min(heightForWidth(w), heightForWidth(1100))};
    }
    // Repeats the arithmetic of heightForWidth. Change both together, or the height asked of the
    // parent no longer matches the space the items take.
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        if (m_items.size() < 2) {
            // A lone item takes the full width without a gap, as in heightForWidth.
            if (!m_items.isEmpty())
                m_items[0]->setGeometry(QRect(rect.topLeft(), QSize(rect.width(), itemHeight(m_items[0], rect.width()))));
            return;
        }
        const int width = rect.width();
        if (sideBySide(width)) {
            const int left = (width - m_gap) / 2;
            const int right = width - m_gap - left;
            // Both items start at the rect's top and keep their own heights, so the shorter one is
            // not stretched to match the other.
            m_items[0]->setGeometry(QRect(rect.x(), rect.y(), left, itemHeight(m_items[0], left)));
            m_items[1]->setGeometry(QRect(rect.x() + left + m_gap, rect.y(), right, itemHeight(m_items[1], right)));
        } else {
            const int top = itemHeight(m_items[0], width);
            m_items[0]->setGeometry(QRect(rect.x(), rect.y(), width, top));
            m_items[1]->setGeometry(QRect(rect.x(), rect.y() + top + m_gap, width, itemHeight(m_items[1], width)));
        }
    }

private:
    QList<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace

QString iso(const std::optional<QDateTime> &time)
{
    // An invalid time counts as none, since formatting it would give an empty text instead of the
    // dash.
    if (!time || !time->isValid())
        return QStringLiteral("—");
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString money(double amount)
{
    // The comparison is exact: 0.004 is not zero and shows as "0.00 €". QString::number ignores
    // the locale, so the decimal separator is a point.
    if (amount == 0)
        return QStringLiteral("—");
    return QString::number(amount, 'f', 2) + QStringLiteral(" €");
}

// Missing or blank texts are skipped, so no stray space or separator appears. Texts "A" and "B"
// with the number 2015 give "A B - 2015"; without the texts the result is "2015", and with nothing
// at all it is empty, which makes the header hide its subtitle.
QString vehicleSubtitle(const PartRow &row)
{
    QStringList bits;
    for (const auto &value : {row.mk, row.md}) {
        const QString t = value.value_or(QString()).trimmed();
        if (!t.isEmpty())
            bits.append(t);
    }
    const QString text = bits.join(QLatin1Char(' ')).trimmed();
    if (!row.yr)
        return text;
    if (!text.isEmpty())
        return text + QStringLiteral(" - ") + QString::number(*row.yr);
    return QString::number(*row.yr);
}

QString measure(double value)
{
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // Whole numbers come out without a point and get ".0" added, while 0.1 stays as it is. The
    // finite check keeps infinity and NaN from becoming "inf.0" or "nan.0".
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// The limit itself still counts as narrow: 720 stacks the groups, 721 puts them side by side.
// SplitLayout uses this for both measuring and placing.
bool sideBySide(int contentWidth) { return contentWidth > kOneColumnUpTo; }

QString referenceCondition(std::optional<qint64> code)
{
    // An empty optional compares unequal to any number, so a missing code falls through to the
    // empty text just like an unknown one.
    if (code == 1)
        return QStringLiteral("OEM");
    if (code == 2)
        return QStringLiteral("Aftermarket");
    return QString();
}

QString referenceType(std::optional<qint64> code)
{
    if (code == 1)
        return trKey(QStringLiteral("parts.ref.type_label"));
    if (code == 2)
        return trKey(QStringLiteral("parts.ref.type_compatible"));
    return QString();
}

// The null result needs no check by callers that pass it on to a Section, because Section::add
// skips null children.
QWidget *kv(const QString &label, const std::optional<QString> &value, QWidget *parent)
{
    if (!value || value->isEmpty())
        return nullptr;
    auto *row = new QWidget(parent);
    // Section::rows() finds rows by this object name and reads the two properties below, so names
    // and properties must change in both places.
    row->setObjectName(QStringLiteral("qv_kv"));
    row->setProperty("kvLabel", label);
    row->setProperty("kvValue", *value);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 3, 0, 3);
    h->setSpacing(8);
    auto *l = new PlainLabel(label, row);
    l->setObjectName(QStringLiteral("qv_kv_label"));
    // The fixed width lines up the values of successive rows; a longer label wraps within it.
    l->setFixedWidth(kLabelWidth);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 12px; background: transparent;"));
    auto *v = new PlainLabel(*value, row);
    v->setObjectName(QStringLiteral("qv_kv_value"));
    v->setWordWrap(true);
    v->setTextFormat(Qt::PlainText);
    v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select a value with the mouse in order to copy it.
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->setStyleSheet(QStringLiteral("color: #F1F5F9; font-size: 13px; background: transparent;"));
    h->addWidget(l, 0, Qt::AlignTop);
    h->addWidget(v, 1, Qt::AlignTop);
    return row;
}

QWidget *chip(const QString &text, const QColor &color, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setObjectName(QStringLiteral("qv_chip"));
    l->setTextFormat(Qt::PlainText);
    // The text uses the plain colour name, which carries no alpha; fill and border use the same
    // colour at two strengths. For (139, 92, 246) the fill is rgba(139,92,246,36).
    l->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 11px;"
                                    " padding: 3px 10px; font-size: 12px; font-weight: 600;")
                         .arg(color.name(), rgba(color, 0.14), rgba(color, 0.28)));
    return l;
}

QWidget *metaPill(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setObjectName(QStringLiteral("qv_meta_pill"));
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: #A78BFA; background: rgba(139,92,246,36); border-radius: 8px;"
                                    " padding: 2px 8px; font-size: 11px; font-weight: 600;"));
    return l;
}

QLabel *message(const QString &text, QWidget *parent)
{
    auto *l = new PlainLabel(text, parent);
    l->setObjectName(QStringLiteral("qv_detail_message"));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 14px; background: transparent;"));
    return l;
}

QWidget *scrollBody(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("qv_detail_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width, and CentredLayout then derives the height
    // from it. That is why the horizontal bar can be switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *layout = new CentredLayout(inner, kMaxContentWidth, kContentMargin);
    // Content becomes a child of the inner widget, and that one of the scroll area, so deleting
    // the returned widget deletes the whole card body.
    layout->addWidget(content);
    scroll->setWidget(inner);
    return scroll;
}

Section::Section(const QString &title, const QList<QWidget *> &children, QWidget *parent) : QFrame(parent), m_title(title)
{
    setObjectName(QStringLiteral("qv_section"));
    // Has Qt paint the style sheet background for this subclass, which has no paint code of its
    // own.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this object so that fill and border do not spread to the child widgets.
    setStyleSheet(QStringLiteral("#qv_section { background: rgba(255,255,255,10); border: 1px solid rgba(255,255,255,20);"
                                 " border-radius: 16px; }"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 14, 16, 14);
    m_column->setSpacing(4);
    // Capitals are for display; m_title keeps the spelling as given, and title() returns that one.
    m_titleLabel = new PlainLabel(title.toUpper(), this);
    m_titleLabel->setObjectName(QStringLiteral("qv_section_title"));
    QFont f = m_titleLabel->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    m_titleLabel->setFont(f);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 11px; font-weight: 700; background: transparent;"));
    m_column->addWidget(m_titleLabel);
    m_column->addSpacing(6);
    for (QWidget *child : children)
        add(child);
}

// The section takes ownership of the child and places it below those added earlier. Null is
// accepted so that optional rows can be passed unchecked.
void Section::add(QWidget *child)
{
    if (!child)
        return;
    child->setParent(this);
    m_column->addWidget(child);
}

QString Section::shownTitle() const { return m_titleLabel->text(); }

QList<QPair<QString, QString>> Section::rows() const
{
    QList<QPair<QString, QString>> out;
    // The search is recursive, so rows nested inside another child widget are reported too.
    for (QWidget *w : findChildren<QWidget *>(QStringLiteral("qv_kv")))
        out.append({w->property("kvLabel").toString(), w->property("kvValue").toString()});
    return out;
}

SectionGroup::SectionGroup(const QList<QWidget *> &sections, QWidget *parent) : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    // Null entries are skipped, so an absent section leaves no extra gap in the column.
    for (QWidget *s : sections)
        if (s)
            col->addWidget(s);
}

TwoGroups::TwoGroups(QWidget *first, QWidget *second, QWidget *parent) : QWidget(parent), m_first(first), m_second(second)
{
    setObjectName(QStringLiteral("qv_detail_groups"));
    auto *layout = new SplitLayout(this, 24);
    // Adding them to the layout makes both groups children of this widget. The stored pointers do
    // not own them.
    layout->addWidget(first);
    layout->addWidget(second);
}

Header::Header(std::function<void()> onBack, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qv_detail_header"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("qv_detail_back"));
    back->setToolTip(QStringLiteral("Voltar"));
    back->setIcon(lineIcon(LineIcon::back, QColor(0xF1, 0xF5, 0xF9), 18));
    back->setIconSize(QSize(18, 18));
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: 1px solid rgba(255,255,255,38); border-radius: 12px; }"
                       "QToolButton:hover { background: rgba(255,255,255,20); border-color: #A78BFA; }"));
    // The callback is moved into the connection, so it lives as long as the button and header do.
    // An empty callback makes the click do nothing.
    connect(back, &QToolButton::clicked, this, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
    });
    m_back = back;
    row->addWidget(back, 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    m_title = new ElidedLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("qv_detail_title"));
    m_title->setStyleSheet(QStringLiteral("color: #F1F5F9; font-size: 20px; font-weight: 800;"));
    // Ignoring the width hint keeps a long title from widening the whole card. The text column
    // gets its width from its stretch factor, and the label elides what does not fit.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(m_title);
    m_subtitle = new ElidedLabel(QString(), this);
    m_subtitle->setObjectName(QStringLiteral("qv_detail_subtitle"));
    m_subtitle->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 13px;"));
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle->hide();
    text->addWidget(m_subtitle);
    row->addLayout(text, 1);
    m_badgeRow = new QHBoxLayout;
    m_badgeRow->setSpacing(8);
    row->addLayout(m_badgeRow);
}

void Header::setTitle(const QString &title) { m_title->setFullText(title); }

void Header::setSubtitle(const QString &subtitle)
{
    m_subtitle->setFullText(subtitle);
    // A hidden label takes no room in the column, so the title alone is centred against the
    // button.
    m_subtitle->setVisible(!subtitle.isEmpty());
}

// Takes ownership of the new badges and deletes the earlier ones at once. The list must hold no
// null and no badge from the previous call, which would already be deleted here.
void Header::setBadges(const QList<QWidget *> &badges)
{
    qDeleteAll(m_badges);
    m_badges.clear();
    for (QWidget *b : badges) {
        b->setParent(this);
        m_badgeRow->addWidget(b, 0, Qt::AlignVCenter);
        m_badges.append(b);
    }
}

QString Header::title() const { return m_title->fullText(); }
// isVisibleTo asks whether the label would show if the header did, so the answer is right even
// before the window is on screen.
QString Header::subtitle() const { return m_subtitle->isVisibleTo(this) ? m_subtitle->fullText() : QString(); }

QWidget *identBadge(const QString &label, const QString &value, const QColor &color, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("qv_ident_badge"));
    box->setProperty("badgeLabel", label);
    box->setProperty("badgeValue", value);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#qv_ident_badge { background: %1; border: 1px solid %2; border-radius: 10px; }")
                           .arg(rgba(color, 0.14), rgba(color, 0.28)));
    // PartDetailView::redraw() casts this layout to QHBoxLayout to put an icon in front, so it has
    // to stay one.
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 6, 12, 6);
    row->setSpacing(8);
    auto *l = new PlainLabel(label, box);
    QFont lf = l->font();
    lf.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    l->setFont(lf);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 700; background: transparent;").arg(color.name()));
    row->addWidget(l);
    auto *v = new PlainLabel(value, box);
    v->setTextFormat(Qt::PlainText);
    v->setStyleSheet(QStringLiteral("color: #F1F5F9; font-size: 13px; font-weight: 700; background: transparent;"
                                    " font-family: 'Menlo', 'DejaVu Sans Mono', monospace;"));
    row->addWidget(v);
    return box;
}

// This class is not a widget itself: what it creates ends up owned by widgets under the parent,
// and the members are plain pointers. They are valid as long as that parent lives.
CardArea::CardArea(std::function<void()> onBack, QVBoxLayout *col, QWidget *parent)
{
    m_header = new Header(std::move(onBack), parent);
    auto *headerBox = new QWidget(parent);
    auto *headerMargins = new QVBoxLayout(headerBox);
    headerMargins->setContentsMargins(24, 20, 24, 4);
    headerMargins->addWidget(m_header);
    col->addWidget(headerBox);
    m_content = new QStackedWidget(parent);
    m_spinner = new QWidget;
    auto *spinCol = new QVBoxLayout(m_spinner);
    spinCol->addWidget(new ProgressView(m_spinner, 36, 4, QColor(0x81, 0xBB, 0x42)), 0, Qt::AlignCenter);
    m_message = message(QString());
    // The first page added becomes the current one, so the spinner shows until show() picks
    // another page.
    m_content->addWidget(m_spinner);
    m_content->addWidget(m_message);
    col->addWidget(m_content, 1);
}

// The order of the tests sets the priority: loading hides a failure, and a failure hides the
// not-found text. Because buildBody runs in the last case alone, it may rely on the data being
// there.
void CardArea::show(bool loading, const QString &failure, const QString &failedPrefix, bool found, const QString &notFound,
                    const std::function<QWidget *()> &buildBody)
{
    if (loading) {
        m_content->setCurrentWidget(m_spinner);
    } else if (!failure.isEmpty()) {
        m_message->setText(failedPrefix + failure);
        m_content->setCurrentWidget(m_message);
    } else if (!found) {
        m_message->setText(notFound);
        m_content->setCurrentWidget(m_message);
    } else {
        // A body built earlier is shown again as it was, and buildBody is not called. To show
        // changed content, call dropBody() first.
        if (!m_bodyPage) {
            m_bodyPage = scrollBody(buildBody());
            m_content->addWidget(m_bodyPage);
        }
        m_content->setCurrentWidget(m_bodyPage);
    }
}

// Does nothing without a body. Callers must also clear pointers they keep into it and call show()
// afterwards to choose a page.
void CardArea::dropBody()
{
    if (m_bodyPage) {
        m_content->removeWidget(m_bodyPage);
        // removeWidget does not delete the page. Deletion is left to the event loop, so code of
        // the body still running at this moment can finish.
        m_bodyPage->deleteLater();
        m_bodyPage = nullptr;
    }
}

bool CardArea::showsSpinner() const { return m_content->currentWidget() == m_spinner; }

// The label keeps its last text while another page shows, so the current page is checked before
// that text is reported.
QString CardArea::messageText() const { return m_content->currentWidget() == m_message ? m_message->text() : QString(); }

} // namespace detail

const QString PartDetailView::notFoundText = QStringLiteral("Peça não encontrada no cache local.");

PartDetailView::PartDetailView(qint64 sid, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_sid(sid)
    , m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("qv_part_detail"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Built here and not in the initialiser list because it needs the column layout. From here on
    // m_card is set, which header() and the other accessors depend on.
    m_card.emplace(
        [this] {
            if (m_onBack)
                m_onBack();
        },
        col, this);

    // Section titles and code labels are looked up texts: a language switch redraws the card.
    onLanguageChanged(this, [this] {
        // The order matters: redraw() would reuse the old body if it were not dropped first, and
        // m_body would point to a page due for deletion. During loading or after a failure no new
        // body is built, so m_body stays null.
        m_card->dropBody();
        m_body = nullptr;
        redraw();
    });
    // Stays last: the task starts running at once, and if the lookup finished without waiting it
    // would call redraw(), which needs m_card.
    detach(load());
}

QCoro::Task<void> PartDetailView::load()
{
    // The view can be destroyed while the lookup is pending. The guarded pointer then turns null,
    // whereas this would dangle.
    QPointer<PartDetailView> self(this);
    ++m_lookups;
    // The id is copied into the coroutine, so neither the lookup nor the log line reads it from
    // the view.
    const qint64 sid = m_sid;
    auto find = [sid] { return PartsRepo::findBySid(sid); };
    // A std::exception from the lookup comes back as a non-empty failure text with no value, so an
    // empty failure with no value means the part was not found.
    detail::Lookup<PartRow> found = co_await detail::lookUp<PartRow>(find);
    std::optional<PartRow> part = std::move(found.value);
    const QString failure = found.failure;
    // A closed card drops the answer.
    if (!self)
        co_return;
    if (!failure.isEmpty())
        consoleLine(QStringLiteral("parts"), QStringLiteral("part %1 lookup failed: %2").arg(sid).arg(failure));
    // All three members are set before redraw(), which reads them together to choose the page.
    m_part = std::move(part);
    m_failure = failure;
    m_loading = false;
    redraw();
}

void PartDetailView::redraw()
{
    const bool loaded = !m_loading && m_part.has_value();
    // The general title stands in while loading, after a failure, when nothing was found, and for
    // a part without nm.
    m_card->header()->setTitle(loaded && m_part->nm ? *m_part->nm : QStringLiteral("Ficha de peça"));
    m_card->header()->setSubtitle(loaded ? detail::vehicleSubtitle(*m_part) : QString());
    QList<QWidget *> badges;
    if (loaded && m_part->tag && !m_part->tag->isEmpty()) {
        QWidget *badge = detail::identBadge(QStringLiteral("ID QV"), *m_part->tag, QColor(0x8B, 0x5C, 0xF6));
        auto *row = static_cast<QHBoxLayout *>(badge->layout());
        // Index 0 puts the icon to the left of the label and value that identBadge() already
        // added.
        row->insertWidget(0, new LineIconView(LineIcon::tag, QColor(0xA7, 0x8B, 0xFA), 14, badge));
        badges.append(badge);
    }
    // Called with an empty list too, so that a badge from an earlier redraw goes away.
    m_card->header()->setBadges(badges);

    m_card->show(m_loading, m_failure, QStringLiteral("Não foi possível ler a peça do cache local: "), m_part.has_value(),
                 notFoundText, [this] {
                     // Dereferencing m_part is valid here because show() calls this after it has
                     // seen that a part was found. m_body is set on building and kept over later
                     // redraws until the language handler clears it.
                     m_body = new PartDetailBody(*m_part);
                     return m_body;
                 });
}

bool PartDetailView::showsSpinner() const { return m_card->showsSpinner(); }

QString PartDetailView::messageText() const { return m_card->messageText(); }

} // namespace qv

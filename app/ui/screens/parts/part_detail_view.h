#pragma once

#include "data/local/parts_types.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace qv {

class ElidedLabel;
class QvGhostButton;

// Pieces of the read-only detail cards, shared by the part and the vehicle detail.
namespace detail {

// Width of the label column of a label/value row.
inline constexpr int kLabelWidth = 130;
// Widest the content of a card gets, and the margin around it.
inline constexpr int kMaxContentWidth = 1100;
inline constexpr int kContentMargin = 24;
// Up to this content width the two groups of sections stand one above the other.
inline constexpr int kOneColumnUpTo = 720;

// A time in local time as "2024-03-07 09:05"; "—" for none.
QString iso(const std::optional<QDateTime> &time);
// "12.50 €" (negative amounts too); "—" for exactly 0.
QString money(double amount);
// A one-line summary of the part's origin vehicle: make and model, then " - " and the year.
QString vehicleSubtitle(const PartRow &row);
// A measure in its shortest exact decimal form, always with a decimal point (2 → "2.0").
QString measure(double value);
// Whether the two groups of sections stand side by side at this content width.
bool sideBySide(int contentWidth);
// Labels of a reference's condition and type codes; empty when the code has none.
QString referenceCondition(std::optional<qint64> code);
QString referenceType(std::optional<qint64> code);

// A label/value row, or nullptr when the value is none or empty (a value of blanks shows).
QWidget *kv(const QString &label, const std::optional<QString> &value, QWidget *parent = nullptr);
// A rounded pill with the text in color, filled at 14 % and bordered at 28 % of it.
QWidget *chip(const QString &text, const QColor &color, QWidget *parent = nullptr);
// A small violet pill.
QWidget *metaPill(const QString &text, QWidget *parent = nullptr);
// The centred grey text that stands in place of a card (not found, failed lookup).
QLabel *message(const QString &text, QWidget *parent = nullptr);
// A vertical scroll whose content is centred, at most kMaxContentWidth wide, inside a margin.
QWidget *scrollBody(QWidget *content, QWidget *parent = nullptr);

// A titled card over the full width: the title in small, bold, spaced grey capitals and the
// children under it (null children take no room).
class Section : public QFrame
{
    Q_OBJECT

public:
    explicit Section(const QString &title, const QList<QWidget *> &children = {}, QWidget *parent = nullptr);

    void add(QWidget *child);
    // The title as given and as shown (upper case).
    QString title() const { return m_title; }
    QString shownTitle() const;
    // The label/value rows it shows, in order (label, value).
    QList<QPair<QString, QString>> rows() const;

private:
    QString m_title;
    QLabel *m_titleLabel;
    QVBoxLayout *m_column;
};

// A column of sections stretched to the group's width, 16 apart.
class SectionGroup : public QWidget
{
    Q_OBJECT

public:
    explicit SectionGroup(const QList<QWidget *> &sections, QWidget *parent = nullptr);
};

// Two groups: side by side (24 apart, tops aligned, each half) when wider than
// kOneColumnUpTo, else the first above the second (24 apart).
class TwoGroups : public QWidget
{
    Q_OBJECT

public:
    TwoGroups(QWidget *first, QWidget *second, QWidget *parent = nullptr);
    QWidget *first() const { return m_first; }
    QWidget *second() const { return m_second; }

private:
    QWidget *m_first;
    QWidget *m_second;
};

// The header row of a detail card: the outlined back button, the title (one line, elided)
// over an optional grey subtitle, and badges on the right.
class Header : public QWidget
{
    Q_OBJECT

public:
    Header(std::function<void()> onBack, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(const QString &subtitle); // empty hides it
    void setBadges(const QList<QWidget *> &badges);
    QString title() const;
    QString subtitle() const;
    QWidget *backButton() const { return m_back; }
    QList<QWidget *> badges() const { return m_badges; }

private:
    QWidget *m_back;
    ElidedLabel *m_title;
    ElidedLabel *m_subtitle;
    QHBoxLayout *m_badgeRow;
    QList<QWidget *> m_badges;
};

// A header badge: a tinted rounded box with a label (small, bold, spaced, in the colour) and
// the value (bold, monospaced).
QWidget *identBadge(const QString &label, const QString &value, const QColor &color, QWidget *parent = nullptr);

// The card area of a detail screen, laid into col: the header (in its margins) over a stack of
// the progress indicator, the message and, once built, the scrolled body. A language switch
// drops the body (dropBody) and redraws.
class CardArea
{
public:
    CardArea(std::function<void()> onBack, QVBoxLayout *col, QWidget *parent);

    Header *header() const { return m_header; }
    // While loading, the progress indicator; after a failed read, failedPrefix and the
    // reason; when nothing was found, notFound; otherwise the body, built by buildBody the
    // first time.
    void show(bool loading, const QString &failure, const QString &failedPrefix, bool found, const QString &notFound,
              const std::function<QWidget *()> &buildBody);
    void dropBody();
    bool showsSpinner() const;
    // The centred text shown in place of the card (not found, failure), or empty.
    QString messageText() const;

private:
    Header *m_header;
    QStackedWidget *m_content;
    QWidget *m_spinner;
    QLabel *m_message;
    QWidget *m_bodyPage = nullptr;
};

// A lookup's answer, or the reason it failed ("?" when its error gives none).
template<typename T>
struct Lookup
{
    std::optional<T> value;
    QString failure;
};

// Runs find() (a task answering std::optional<T>) and catches its failure.
template<typename T, typename Find>
QCoro::Task<Lookup<T>> lookUp(Find find)
{
    Lookup<T> out;
    try {
        out.value = co_await find();
    } catch (const std::exception &e) {
        out.failure = QString::fromUtf8(e.what());
        if (out.failure.isEmpty())
            out.failure = QStringLiteral("?");
    }
    co_return out;
}

} // namespace detail

// The card body of one part: identity block, origin vehicle card, the two groups of sections,
// texts, extra attributes, damages, images, videos and the footer.
class PartDetailBody : public QWidget
{
    Q_OBJECT

public:
    explicit PartDetailBody(const PartRow &part, QWidget *parent = nullptr);

    const PartRow &part() const { return m_part; }
    // Views (tests and screenshots).
    QStringList chipTexts() const;
    QWidget *photo() const { return m_photo; }
    QWidget *originCard() const { return m_origin; }   // nullptr when the card takes no room
    QWidget *openCardButton() const { return m_open; } // nullptr without a vehicle id
    detail::TwoGroups *groups() const { return m_groups; }
    QList<detail::Section *> sections() const;
    detail::Section *section(const QString &title) const;
    QString footerText() const;

    // "Abrir ficha": pushes the origin vehicle's card as a page of its own.
    void openVehicle();

private:
    QWidget *buildIdentity();
    QWidget *buildOrigin();
    QWidget *buildLocation();
    QWidget *buildReferences();

    PartRow m_part;
    QWidget *m_photo = nullptr;
    QWidget *m_origin = nullptr;
    QWidget *m_open = nullptr;
    QWidget *m_chips = nullptr;
    detail::TwoGroups *m_groups = nullptr;
    QLabel *m_footer = nullptr;
};

// The read-only card of one part of the local copy, shown in place of its host's content; the
// host passes the action of the back button. It reads the part once; a failed read shows its
// reason in place of the card.
class PartDetailView : public QWidget
{
    Q_OBJECT

public:
    PartDetailView(qint64 sid, std::function<void()> onBack, QWidget *parent = nullptr);

    qint64 sid() const { return m_sid; }
    bool isLoading() const { return m_loading; }
    const std::optional<PartRow> &part() const { return m_part; }
    // The reason of a failed read; empty otherwise.
    QString failure() const { return m_failure; }
    int lookupsStarted() const { return m_lookups; }

    // Views (tests and screenshots).
    detail::Header *header() const { return m_card->header(); }
    bool showsSpinner() const;
    // The centred text shown in place of the card (not found, failure), or empty.
    QString messageText() const;
    PartDetailBody *body() const { return m_body; }

    static const QString notFoundText;

private:
    QCoro::Task<void> load();
    void redraw();

    qint64 m_sid;
    std::function<void()> m_onBack;
    std::optional<PartRow> m_part;
    bool m_loading = true;
    QString m_failure;
    int m_lookups = 0;

    std::optional<detail::CardArea> m_card;
    PartDetailBody *m_body = nullptr;
};

} // namespace qv

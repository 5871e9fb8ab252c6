#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

struct TemplatePayload;

// Readers of the label layout format, shared by the PDF, ZPL and bitmap renderers.
//
// A layout is {"canvas_mode": ..., "elements": [...]}. Positions and sizes are millimetres
// from the label's top-left corner (fractions 0..1 when the layout is "relative" or the
// element has "rel": true); font sizes and letter spacing are points.
//
// Element keys of kind "number" ("font_size", "max_lines", "max_items", "max_chars") must be
// JSON numbers where they are read: any other kind throws JsonTypeError; a negative
// "max_items" or "max_chars" throws std::range_error. Callers turn these into render failures.
class TemplateElements
{
public:
    // How "font_rel" sizes (fractions of the label's smaller side) are converted.
    enum class FontRel {
        Points,      // fraction × smaller side / 0.353 (the PDF and bitmap renderers)
        Millimetres, // fraction × smaller side (ZPL, whose font sizes are millimetres)
    };

    static constexpr double kPointsPerMm = 72.0 / 25.4;
    static constexpr double kMmPerPoint = 0.353;

    // Bounds of one label. The queue is outside input: a template beyond them fails to render
    // (std::runtime_error) instead of holding the machine for minutes and gigabytes.
    static constexpr qsizetype kMaxElements = 2000;   // element objects of a layout
    static constexpr qsizetype kMaxTextChars = 20000; // a resolved text, after "max_chars"
    static constexpr qsizetype kMaxListItems = 5000;  // items of a list field value
    // The largest font size drawn, in points, whatever the label's size: no glyph needs more,
    // and the font engines fail beyond about 6,500 pt.
    static constexpr double kMaxFontPt = 2000;

    // The element objects of a layout, copied, in order; entries that are not objects are
    // skipped and a missing or non-list "elements" gives none. More than kMaxElements objects
    // throw std::runtime_error.
    static QList<QJsonObject> elements(const QJsonObject &layout);

    // Whether the text form of "canvas_mode" is "relative".
    static bool isRelativeLayout(const QJsonObject &layout);

    // The copied elements with relative positions converted to millimetres against
    // width × height and "font_rel" sizes converted as asked.
    static QList<QJsonObject> normaliseElements(const QJsonObject &layout, double width, double height,
                                                FontRel fontRel = FontRel::Points);

    // Lowers every numeric "font_size" above maxPt to maxPt (at most kMaxFontPt): no glyph is
    // drawn larger than the label. Values of another kind are left for the readers to refuse.
    static void clampFontSizes(QList<QJsonObject> &elements, double maxPt);

    // The text an element shows: its field value (lists joined), prefix and suffix, cut to
    // "max_chars". A list of more than kMaxListItems items, or a text longer than
    // kMaxTextChars after the cut, throws std::runtime_error.
    static QString resolveText(const QJsonObject &element, const QJsonObject &fields);

    // #RGB, #RRGGBB or #AARRGGBB ("#" optional, spaces around ignored); nothing otherwise.
    static std::optional<QColor> parseHex(const QJsonValue &text);

    // A JSON number, or a text holding a decimal number; anything else is 0.
    static double asNum(const QJsonValue &value);

    // Only JSON true is true.
    static bool isTrue(const QJsonValue &value) { return value.isBool() && value.toBool(); }

    // A key of kind "number": nothing when absent or null, throws when another kind.
    static std::optional<double> number(const QJsonObject &element, const QString &key);

    // The text form of a key (absent and null give nothing).
    static std::optional<QString> text(const QJsonObject &element, const QString &key);

    // Size checks every renderer makes on its arguments; a failure throws std::runtime_error
    // naming the value ("Label width must be above 0 (got 0).").
    static void requirePositive(std::optional<double> value, const char *what);
    static void requireNonNegative(double value, const char *what);

    // A template's label size in millimetres, and as drawn (sides swapped when turned a quarter).
    struct LabelSize
    {
        double width;
        double height;
        double drawnWidth;
        double drawnHeight;
    };

    // The checks the PDF and bitmap renderers make on the template first: the missing-template
    // error when it lacks a size or a layout, then a size check on each side.
    static LabelSize checkedLabelSize(const TemplatePayload &payload, bool rotate90);

    // The state error every renderer raises for a template it cannot draw.
    static const char *missingTemplateMessage() { return "Template with width_mm, height_mm and layout_json is required."; }
};

} // namespace qv

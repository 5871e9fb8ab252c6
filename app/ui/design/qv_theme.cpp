#include "ui/design/qv_theme.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_fonts.h"

#include <QApplication>
#include <QWidget>

namespace qv {

QFont qvFont(double pixelSize, int weight, double letterSpacing)
{
    QFont font(u"Inter"_qs);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont QvTextStyle::font() const { return qvFont(size, weight, letterSpacing); }

void QvTextStyle::applyTo(QWidget *widget) const
{
    widget->setFont(font());
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

namespace {

QString styleSheetFor()
{
    return uR"(
QToolTip { background: #162432; color: #F1F5F9; border: 1px solid rgba(255,255,255,26); padding: 4px 8px; }
QMenu { background: #162432; color: #F1F5F9; border: 1px solid rgba(255,255,255,26); padding: 4px; }
QMenu::item { padding: 6px 16px; border-radius: 6px; }
QMenu::item:selected { background: rgba(255,255,255,26); }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: rgba(255,255,255,40); border-radius: 3px; min-height: 24px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: rgba(255,255,255,40); border-radius: 3px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QComboBox QAbstractItemView { background: #162432; color: #F1F5F9; border: 1px solid rgba(255,255,255,26);
  selection-background-color: rgba(255,255,255,26); outline: none; }
)"_qs;
}

} // namespace

QvTheme buildQvTheme()
{
    using namespace QvColors;
    QvTheme t;
    t.dark = true;
    t.scaffoldBackground = bg;
    t.scheme = {primary, bg, purple, Qt::black, themeError, Qt::black, surface, text, QColor(0x12, 0x12, 0x12), Qt::white};
    t.fontFamily = u"Inter"_qs;
    t.displayLarge = {34, 800, -0.5, 1.1, text};
    t.titleLarge = {22, 700, -0.2, std::nullopt, text};
    t.titleMedium = {16, 600, 0, std::nullopt, text};
    t.bodyLarge = {14, 500, 0, std::nullopt, text};
    t.bodyMedium = {14, 500, 0, std::nullopt, textMuted};
    t.labelSmall = {10, 700, 1.2, std::nullopt, textMuted};
    t.divider = hairline;

    QPalette p;
    p.setColor(QPalette::Window, bg);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, bg);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, textMuted);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, bg);
    p.setColor(QPalette::ToolTipBase, surface);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, purpleLight);
    p.setColor(QPalette::Mid, hairline);
    p.setColor(QPalette::Disabled, QPalette::Text, textMuted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, textMuted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, textMuted);
    t.palette = p;
    t.styleSheet = styleSheetFor();
    return t;
}

void applyQvTheme(QApplication &app)
{
    loadEmbeddedFonts();
    const QvTheme theme = buildQvTheme();
    app.setStyle(u"Fusion"_qs);
    app.setPalette(theme.palette);
    app.setFont(qvFont(14, 500));
    app.setStyleSheet(theme.styleSheet);
}

} // namespace qv

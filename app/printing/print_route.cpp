/*
 * Turns the stored printer settings into a route for one label. read() takes a snapshot of the
 * settings, and decidePrintRoute() works only from its input, with the first matching case
 * winning. An unset engineOverride leaves the template's engine in force.
 */
#include "printing/print_route.h"

#include "platform/preferences.h"
#include "sp_util.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

std::optional<QString> nonEmpty(const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); }

} // namespace

PrintSettings PrintSettings::read(const QString &selectedPrinter)
{
    PrintSettings s;
    Preferences *prefs = Preferences::current();
    const bool ready = SpUtil::isReady();
    const QString printerKey = printerName.name();
    if (ready && prefs && prefs->contains(printerKey))
        s.printer = nonEmpty(SpUtil::getString(printerKey));
    else
        s.printer = nonEmpty(selectedPrinter);
    // Trimmed before the empty test, so a host of only spaces counts as none.
    s.zebraHost = nonEmpty(SpUtil::getString(zebraHostSetting.name()).trimmed());
    s.autoRouting = SpUtil::getBool(autoRoutingSetting.name(), autoRoutingSetting.defaultValue);
    return s;
}

PrintRoute decidePrintRoute(const PrintRouteInputs &in)
{
    const PrintSettings &s = in.settings;
    const bool zpl = in.engine == u"zpl";
    PrintRoute r;
    r.zebraHost = s.zebraHost;
    r.printer = s.printer;
    if (s.autoRouting) {
        if (!zpl || in.printerKind == PrinterKind::zebra) {
            r.note = u"respect-default"_s;
            return r;
        }
        // Only a network Zebra is set up: its ZPL goes to that host, not as PDF to whatever
        // queue the spooler would pick by default.
        if (!s.printer && s.zebraHost) {
            r.note = u"zebra-host"_s;
            return r;
        }
        // The first Zebra in list order replaces even a chosen queue: with A chosen and generic,
        // then B and C both Zebra, the label goes to B.
        for (const auto &[name, kind] : in.knownKinds) {
            if (kind == PrinterKind::zebra) {
                r.note = u"auto-zebra"_s;
                r.printer = name;
                return r;
            }
        }
        r.note = u"fallback-pdf-to-default"_s;
        r.engineOverride = u"pdf"_s;
        return r;
    }
    r.note = u"default"_s;
    // Without automatic routing the queue never changes; a Zebra host alone keeps ZPL, even when
    // the chosen queue is generic.
    if (zpl && !(in.printerKind == PrinterKind::zebra || s.zebraHost)) {
        r.note = u"manual-fallback-pdf"_s;
        r.engineOverride = u"pdf"_s;
    }
    return r;
}

} // namespace qv

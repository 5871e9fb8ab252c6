#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

#ifndef QV_HAVE_PRINT_OUTCOME
// The outcome of one print attempt.
enum class PrintOutcome { ok, renderFailed, sendFailed };
#endif

// "ok", "renderFailed", "sendFailed".
QString printOutcomeName(PrintOutcome outcome);

// The result of printing one label.
struct TemplatePrintResult
{
    PrintOutcome outcome = PrintOutcome::ok;
    std::optional<QString> error;        // absent when ok
    std::optional<QByteArray> pdfBytes;  // the PDF handed to the spooler (PDF spooler path only)

    static TemplatePrintResult success(std::optional<QByteArray> pdf = {})
    {
        return {PrintOutcome::ok, std::nullopt, std::move(pdf)};
    }
    static TemplatePrintResult failed(PrintOutcome outcome, QString error, std::optional<QByteArray> pdf = {})
    {
        return {outcome, std::move(error), std::move(pdf)};
    }
    bool ok() const { return outcome == PrintOutcome::ok; }
};

} // namespace qv

#pragma once

#include "services/print_outcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// The result of printing one label.
struct TemplatePrintResult
{
    PrintOutcome outcome = PrintOutcome::ok;
    std::optional<QString> error;       // absent when ok
    std::optional<QByteArray> pdfBytes; // the PDF handed to the spooler (PDF spooler path only)
    // A renderFailed whose render did not end within its time limit: nothing about the label
    // itself, so it may print on a later try.
    bool renderTimedOut = false;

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

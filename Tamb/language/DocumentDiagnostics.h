#pragma once

#include <memory>
#include <string>
#include <vector>

#include "language/Diagnostic.h"

namespace tamb {

// The latest lint outcome of one document: how the run ended, its
// problems, and the text they were computed for (a later edit makes them
// stale). Two outcomes are equal when they ended alike, for the same text,
// with the same problems by id.
struct DocumentDiagnostics {
    enum class Outcome { Completed, NoLinter, Failed };
    Outcome outcome = Outcome::Completed;
    std::string failureMessage; // Failed
    std::vector<Diagnostic> results;
    // The text as it was sent: the sender's bytes, shared rather than
    // copied for each publish. Null stands for the empty text.
    std::shared_ptr<const std::string> text;

    const std::string &textValue() const
    {
        static const std::string empty;
        return text ? *text : empty;
    }
    void setText(std::string value) { text = std::make_shared<const std::string>(std::move(value)); }

    static DocumentDiagnostics completed(std::vector<Diagnostic> results, std::string text)
    {
        return {Outcome::Completed, {}, std::move(results), std::make_shared<const std::string>(std::move(text))};
    }
    static DocumentDiagnostics noLinter(std::string text)
    {
        return {Outcome::NoLinter, {}, {}, std::make_shared<const std::string>(std::move(text))};
    }
    static DocumentDiagnostics failed(std::string message, std::string text)
    {
        return {Outcome::Failed, std::move(message), {}, std::make_shared<const std::string>(std::move(text))};
    }

    // A copy without the results of one source; outcome and text stay.
    DocumentDiagnostics removingSource(const std::string &source) const
    {
        DocumentDiagnostics copy = *this;
        std::erase_if(copy.results, [&](const Diagnostic &diagnostic) { return diagnostic.source == source; });
        return copy;
    }

    friend bool operator==(const DocumentDiagnostics &a, const DocumentDiagnostics &b)
    {
        if (a.outcome != b.outcome || a.failureMessage != b.failureMessage) return false;
        if (a.text != b.text && a.textValue() != b.textValue()) return false;
        if (a.results.size() != b.results.size()) return false;
        for (size_t i = 0; i < a.results.size(); ++i)
            if (a.results[i].id != b.results[i].id) return false;
        return true;
    }
};

} // namespace tamb

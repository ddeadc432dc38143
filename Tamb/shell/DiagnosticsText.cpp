/*
 * Turns build facts and a transcript's JSON report into plain text, and wraps such text in a
 * mailto URL. diagnosticsText starts from the build lines and appends the transcript section when
 * the current chat can supply a report. That section reads the report through small helpers that
 * tolerate absent or mistyped values, so a partial report still gives readable text.
 * issueReportURL takes finished text from its caller and opens nothing; opening goes through the
 * replaceable function held by mailDraftOpener.
 */
#include "shell/DiagnosticsText.h"

#include "assistant/chat/AssistantState.h"
#include "shell/WindowChats.h"
#include "workspace/AppModelChats.h"

#include "foundation/InfoDictionary.h"

#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QDesktopServices>

#include <sys/utsname.h>

#include <algorithm>

namespace tamb::shell {

namespace {

// An Int of the report as text, "?" when it is missing or not an Int.
std::string intText(const JSONValue &object, std::string_view key)
{
    const auto value = object.integer(key);
    return value ? std::to_string(*value) : std::string("?");
}

// Zero stands in for a missing number, which suits comparisons; printed values go through intText,
// so a gap shows as "?" and not as 0.
int64_t intOf(const JSONValue &object, std::string_view key) { return object.integer(key).value_or(0); }

// The result is a reference into the object passed in, so that object must outlive it. A missing
// key or a value that isn't an array gives the shared empty array, which lets callers loop without
// a check.
const JSONValue::Array &arrayOf(const JSONValue &object, std::string_view key)
{
    static const JSONValue::Array none;
    const JSONValue *found = object.find(key);
    const JSONValue::Array *array = found ? found->asArray() : nullptr;
    return array ? *array : none;
}

} // namespace

std::string buildSummary()
{
    std::string parts = infoDictionaryString("CFBundleVersion").value_or("?");
    // Without a commit the parentheses hold the build number alone, as in "1.4 (212)".
    if (const auto commit = infoDictionaryString("GitCommitSHA")) parts += ", " + *commit;
    return infoDictionaryString("CFBundleShortVersionString").value_or("?") + " (" + parts + ")";
}

std::string buildInfoLines()
{
    const std::string version = infoDictionaryString("CFBundleShortVersionString").value_or("?");
    const std::string build = infoDictionaryString("CFBundleVersion").value_or("?");
    const std::string commit = infoDictionaryString("GitCommitSHA").value_or("unknown");
    std::string machine = "?";
    // When uname fails, the machine stays "?" and the other lines are still written.
    if (utsname names{}; uname(&names) == 0) machine = names.machine;
    return "Tamb " + version + " (build " + build + ")\nCommit: " + commit + "\nLinux: " + QSysInfo::kernelVersion().toStdString()
        + "\nArchitecture: " + machine;
}

std::string transcriptDiagnosticsSection(const JSONValue &report)
{
    // A missing row count reads as 0 and also ends here.
    if (intOf(report, "rows") <= 0) return {};
    std::string text = "\n\nTranscript: " + report.string("mount").value_or("?") + ", " + intText(report, "rows") + " rows";
    text += ", extent " + intText(report, "extent") + ", clip " + intText(report, "clipY") + "/" + intText(report, "bottomOrigin");
    if (report.boolean("atBottom").value_or(false)) text += " (at bottom)";
    text += "\n  insets " + intText(report, "insetTop") + "/" + intText(report, "insetBottom");
    text += ", content ends " + intText(report, "contentBottom") + ", unreachable " + intText(report, "hiddenBelow") + "pt";
    // The line appears only when the two widths differ. If both are missing, both read as 0 and
    // nothing is added; if only the drawn width is missing, 640 against 0 prints "640pt, DRAWN AT
    // ?pt".
    if (intOf(report, "measureWidth") != intOf(report, "drawWidth"))
        text += "\n  MEASURED AT " + intText(report, "measureWidth") + "pt, DRAWN AT " + intText(report, "drawWidth") + "pt";
    const JSONValue::Array &ink = arrayOf(report, "ink");
    const int64_t skipped = intOf(report, "inkSkipped");
    // Skipped rows alone are enough to open this block: no ink entries and 3 skipped gives a count
    // of 0 followed by "(3 not measurable".
    if (!ink.empty() || skipped > 0) {
        text += "\n  rows whose ink doesn't fill the height they reserved: " + std::to_string(ink.size());
        if (skipped > 0) text += " (" + std::to_string(skipped) + " not measurable — TextKit fallback)";
        // At most six entries are listed to keep the text short, while the count above covers the
        // whole array: 20 entries print "20" and six rows.
        for (size_t i = 0; i < std::min<size_t>(6, ink.size()); ++i) {
            const JSONValue &entry = ink[i];
            text += "\n    row " + intText(entry, "row") + " " + entry.string("key").value_or("") + " reserved " + intText(entry, "reserved");
            text += " ink " + intText(entry, "ink") + " slack " + intText(entry, "slack");
            if (const auto why = entry.string("why")) text += " — " + *why;
        }
    }
    const JSONValue *found = report.find("heights");
    // This local copy, or an empty object in its place, has to live until the function ends,
    // because the rows array below refers into it.
    const JSONValue heights = found && found->isObject() ? *found : JSONValue::object();
    const int64_t mismatched = intOf(heights, "mismatched");
    const JSONValue::Array &cards = arrayOf(report, "cards");
    text += "\n  height mismatches " + intText(heights, "mismatched");
    if (mismatched > 0) text += " (short by " + intText(heights, "shortBy") + "pt)";
    text += ", card misfits " + std::to_string(cards.size());
    const JSONValue::Array &rows = arrayOf(heights, "rows");
    for (size_t i = 0; i < std::min<size_t>(6, rows.size()); ++i)
        text += "\n    row " + intText(rows[i], "row") + " " + rows[i].string("key").value_or("") + " stored " + intText(rows[i], "stored")
            + " fresh " + intText(rows[i], "fresh");
    for (size_t i = 0; i < std::min<size_t>(6, cards.size()); ++i)
        text += "\n    card " + intText(cards[i], "row") + " " + cards[i].string("key").value_or("") + " row " + intText(cards[i], "rowHeight")
            + " wants " + intText(cards[i], "viewWants");
    return text;
}

std::string diagnosticsText(AppModelChats *model)
{
    std::string text = buildInfoLines();
    if (!model) return text;
    const auto chat = model->currentAssistantState();
    const std::shared_ptr<AssistantState> state = chat ? WindowChat::stateOf(chat.get()) : nullptr;
    // The report source is optional: it is tested here as a callable before the next line fetches
    // and runs it.
    if (!state || !state->presentation().transcriptDiagnostics()) return text;
    return text + transcriptDiagnosticsSection(state->presentation().transcriptDiagnostics()());
}

std::function<bool(const QUrl &)> &mailDraftOpener()
{
    // Callers get a reference to this one function, so assigning to it changes the opener for the
    // whole process.
    static std::function<bool(const QUrl &)> opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

QUrl issueReportURL(const std::string &diagnostics)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromLatin1(issueMailbox));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromStdString("Tamb " + buildSummary() + " — "));
    query.addQueryItem(QStringLiteral("body"),
                       QString::fromStdString("What happened:\n\n\nWhat you expected:\n\n\nSteps to reproduce:\n1.\n\n---\n" + diagnostics));
    // A mail program reads "+" as a blank: it goes encoded.
    QString encoded = query.query(QUrl::FullyEncoded);
    // The replacement must follow the encoding. Done earlier, the "%" of "%2B" would itself be
    // encoded; done here, "c++" ends up as "c%2B%2B".
    encoded.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    // The query is already encoded, so strict mode takes it as it stands; a malformed one makes
    // the URL invalid, which the next check turns into an empty URL.
    url.setQuery(encoded, QUrl::StrictMode);
    if (!url.isValid()) return {};
    return url;
}

} // namespace tamb::shell

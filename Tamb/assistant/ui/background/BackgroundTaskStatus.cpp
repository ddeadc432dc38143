/*
 * Collects the figures first, then gathers candidate labels and filters them, and joins what
 * remains. A label is dropped when the headline or a label already kept contains it, so gathering
 * the tool before the sub-agent type lets the tool win a clash.
 */
#include "assistant/ui/background/BackgroundTaskStatus.h"

#include "assistant/model/StatusCaptions.h"
#include "foundation/WhiteSpace.h"

#include <QtCore/QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tamb {

namespace {

bool containsIgnoringCase(const std::string &haystack, const std::string &needle)
{
    // Going through QString folds case for non-ASCII letters too. An empty needle matches
    // everything, so an empty label is dropped.
    return QString::fromStdString(haystack).contains(QString::fromStdString(needle), Qt::CaseInsensitive);
}

// Keeps the shown text beside the reported name, since either spelling may already appear in the
// headline.
struct Label {
    std::string text;
    std::string raw;
};

} // namespace

std::optional<std::string> statusLine(const AssistantBackgroundTask &task, Date now, bool stopping)
{
    std::vector<std::string> parts = statParts(task.progress);
    // Truncated, not rounded: 59.9 seconds counts as 59.
    if (const auto running = task.runningTime(now)) parts.push_back(elapsedText((long long)std::trunc(*running)));

    std::vector<Label> candidates;
    if (const auto &tool = task.progress.lastToolName; tool && !tool->empty()) {
        if (const auto mcp = mcpToolLabel(*tool)) candidates.push_back({mcp->first + " \u25B8 " + mcp->second, *tool});
        else candidates.push_back({*tool, *tool});
    }
    if (const auto &type = task.progress.subagentType) {
        // A generic type names no kind of its own.
        if (auto chip = SubagentLabel::chip(type)) candidates.push_back({std::move(*chip), *type});
    }
    std::vector<Label> labels;
    const std::string &headline = task.headline();
    for (Label &label : candidates) {
        const auto said = [&](const std::string &text) {
            return containsIgnoringCase(text, label.text) || containsIgnoringCase(text, label.raw);
        };
        if (said(headline)) continue;
        // The test runs one way: after "Bash", a label "bash" goes, but a longer "Bash runner"
        // stays.
        if (std::any_of(labels.begin(), labels.end(), [&](const Label &earlier) { return said(earlier.text); })) continue;
        labels.push_back(std::move(label));
    }
    for (Label &label : labels) parts.push_back(std::move(label.text));
    if (stopping) parts.push_back("Stopping\u2026");
    if (parts.empty()) return std::nullopt;
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? " \u00B7 " : "") + parts[i];
    return line;
}

} // namespace tamb

/*
 * Turns tasks, runner state and skills into a flat list of rows, folds that list into a tree,
 * words the statuses and tooltips, and works out which document edits bring shown run output up to
 * date. RunPaneRow::rows gives the flat order, and RunPaneNode::tree then regroups its skill rows
 * under provider and namespace nodes. Folding choices are read from a defaults store once and
 * written back on each change. RunOutputRenderer carries state between calls: the text parsed so
 * far, the parser and whether the marker is shown, so the edits must be applied in the order they
 * were returned.
 */
#include "run/view/RunPaneRows.h"

#include <cmath>
#include <cstdio>

#include <map>

#include "foundation/DefaultsStore.h"
#include "foundation/Utf8.h"
#include "sidebar/SidebarItemDrag.h"

namespace tamb {

// Everything but the task itself is looked up in the runner by task id at the time of the call, so
// a row shows a later start or end only once rows() builds it again.
RunRowData RunRowData::of(const RunTask &task, const HeadlessRunner &runner)
{
    RunRowData data;
    data.task = task;
    data.start = runner.startDate(task.id);
    data.end = runner.endDate(task.id);
    data.isRunning = runner.isRunning(task.id);
    data.failed = runner.failedIDs().contains(task.id);
    return data;
}

RunPaneRow RunPaneRow::skillSection(Skill::ScopeGroup scope, bool collapsed)
{
    RunPaneRow row;
    row.kind = Kind::SkillSection;
    row.scope = scope;
    row.collapsed = collapsed;
    return row;
}

RunPaneRow RunPaneRow::skillProvider(ProviderKind provider)
{
    RunPaneRow row;
    row.kind = Kind::SkillProvider;
    row.provider = provider;
    return row;
}

RunPaneRow RunPaneRow::skillGroup(Skill::ScopeGroup scope, std::optional<ProviderKind> provider, std::string namespaceName)
{
    RunPaneRow row;
    row.kind = Kind::SkillGroup;
    row.scope = scope;
    row.provider = provider;
    row.namespaceName = std::move(namespaceName);
    return row;
}

RunPaneRow RunPaneRow::skillRow(Skill skill)
{
    RunPaneRow row;
    row.kind = Kind::Skill;
    row.skill = std::move(skill);
    return row;
}

// The id leaves out `collapsed`, so a section keeps its id when it folds. A group's id includes
// scope and provider, which keeps the same namespace under two providers apart; with no provider
// the word "workspace" stands in. A Task row without data falls back to the task section's id.
std::string RunPaneRow::id() const
{
    const auto providerText = [this] { return provider ? std::string(rawValue(*provider)) : std::string("workspace"); };
    switch (kind) {
    case Kind::TaskSection: return "task-section";
    case Kind::Task: return data ? "task:" + data->task.id.toString() : "task-section";
    case Kind::SkillSection: return "skill-section:" + std::string(rawValue(scope));
    case Kind::SkillProvider: return "skill-provider:" + providerText();
    case Kind::SkillGroup: return "skill-group:" + std::string(rawValue(scope)) + ":" + providerText() + ":" + namespaceName;
    case Kind::Skill: return "skill:" + (skill ? skill->id() : std::string());
    }
    return "task-section";
}

std::vector<RunPaneRow> RunPaneRow::rows(const std::vector<RunTask> &tasks, const HeadlessRunner &runner, const std::vector<Skill> &skills,
                                         bool skillsCollapsed, bool globalSkillsCollapsed)
{
    std::vector<RunPaneRow> rows;
    // The three extra places are for the row pushed first and at most two skill section headers.
    rows.reserve(tasks.size() + skills.size() + 3);
    rows.push_back(RunPaneRow{});
    for (const RunTask &task : tasks) rows.push_back(RunPaneRow::task(RunRowData::of(task, runner)));
    // Workspace skills come before global ones whatever order the input has; within a section the
    // input order stays. A header is pushed only on meeting the section's first skill, so an empty
    // section has none. Skills of a collapsed section are still listed, since the fold is only
    // recorded on the header.
    for (const Skill::ScopeGroup group : {Skill::ScopeGroup::Workspace, Skill::ScopeGroup::Global}) {
        bool headed = false;
        for (const Skill &skill : skills) {
            if (skill.scopeGroup() != group) continue;
            if (!headed) {
                rows.push_back(skillSection(group, group == Skill::ScopeGroup::Workspace ? skillsCollapsed : globalSkillsCollapsed));
                headed = true;
            }
            rows.push_back(skillRow(skill));
        }
    }
    return rows;
}

// Compares position by position, so a reordering counts as a change. For two section headers only
// the scope matters: folding or unfolding one leaves the lists the same.
bool RunPaneRow::sameRows(const std::vector<RunPaneRow> &a, const std::vector<RunPaneRow> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind == Kind::SkillSection && b[i].kind == Kind::SkillSection) {
            if (a[i].scope != b[i].scope) return false;
            continue;
        }
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

// The text before the first colon, provided there is something on both sides of it: "git:commit"
// gives "git" and "a:b:c" gives "a", while "commit", ":commit" and "git:" give nothing.
std::optional<std::string> skillNamespace(const std::string &name)
{
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= name.size()) return std::nullopt;
    return name.substr(0, colon);
}

// Skills without a namespace go straight under the parent; the others share one group node, placed
// where the first skill of that namespace appears. The lookup table lasts for one call, so a
// parent's skills must all be passed together, or a namespace could get two groups.
void RunPaneNode::addSkills(RunPaneNode &parent, const std::vector<Skill> &skills, Skill::ScopeGroup scope,
                            std::optional<ProviderKind> provider)
{
    // Indexes rather than pointers, because each push_back may move the children to new storage.
    std::map<std::string, size_t> groups; // namespace -> index among the parent's children
    for (const Skill &skill : skills) {
        const std::optional<std::string> space = skillNamespace(skill.name);
        if (!space) {
            parent.children.push_back(RunPaneNode{RunPaneRow::skillRow(skill), {}});
            continue;
        }
        auto found = groups.find(*space);
        if (found == groups.end()) {
            parent.children.push_back(RunPaneNode{RunPaneRow::skillGroup(scope, provider, *space), {}});
            found = groups.emplace(*space, parent.children.size() - 1).first;
        }
        parent.children[found->second].children.push_back(RunPaneNode{RunPaneRow::skillRow(skill), {}});
    }
}

// Skills are collected first and attached after the loop, when `nodes` no longer grows. They are
// sorted by their own scope, not by the header they followed, and those whose section has no
// header row are left out. Incoming provider and group rows are ignored because those nodes are
// built here.
std::vector<RunPaneNode> RunPaneNode::tree(const std::vector<RunPaneRow> &rows)
{
    std::vector<RunPaneNode> nodes;
    std::optional<size_t> workspace, global;
    std::vector<Skill> skills;
    for (const RunPaneRow &row : rows) {
        switch (row.kind) {
        case RunPaneRow::Kind::TaskSection:
        case RunPaneRow::Kind::Task: nodes.push_back(RunPaneNode{row, {}}); break;
        case RunPaneRow::Kind::SkillSection:
            nodes.push_back(RunPaneNode{row, {}});
            (row.scope == Skill::ScopeGroup::Workspace ? workspace : global) = nodes.size() - 1;
            break;
        case RunPaneRow::Kind::Skill:
            if (row.skill) skills.push_back(*row.skill);
            break;
        case RunPaneRow::Kind::SkillProvider:
        case RunPaneRow::Kind::SkillGroup: break;
        }
    }
    if (workspace) {
        std::vector<Skill> project;
        for (const Skill &skill : skills)
            if (skill.scope == Skill::Scope::Project) project.push_back(skill);
        addSkills(nodes[*workspace], project, Skill::ScopeGroup::Workspace, std::nullopt);
    }
    if (global) {
        // Only the agents' own skills have a place here: none for the API's
        // provider, none without a provider.
        for (const ProviderKind provider : {ProviderKind::ClaudeCodeStreaming, ProviderKind::Codex}) {
            std::vector<Skill> own;
            for (const Skill &skill : skills)
                if (skill.scope != Skill::Scope::Project && skill.provider == provider) own.push_back(skill);
            // A provider without skills of its own gets no node.
            if (own.empty()) continue;
            RunPaneNode node{RunPaneRow::skillProvider(provider), {}};
            addSkills(node, own, Skill::ScopeGroup::Global, provider);
            nodes[*global].children.push_back(std::move(node));
        }
    }
    return nodes;
}

// The two sets record opposite things: providers that are collapsed and groups that are expanded.
// With nothing stored, providers are therefore open and groups closed. The store is kept by
// pointer and must outlive this object.
SkillFolderFolds::SkillFolderFolds(DefaultsStore &defaults) : store(&defaults)
{
    for (const std::string &raw : defaults.stringArray(providersKey).value_or(std::vector<std::string>{})) collapsedProviders.insert(raw);
    for (const std::string &id : defaults.stringArray(groupsKey).value_or(std::vector<std::string>{})) expandedGroups.insert(id);
}

void SkillFolderFolds::setProvider(ProviderKind provider, bool collapsed)
{
    const std::string raw(rawValue(provider));
    if (collapsed) collapsedProviders.insert(raw);
    else collapsedProviders.erase(raw);
    store->setStringArray(providersKey, std::vector<std::string>(collapsedProviders.begin(), collapsedProviders.end()));
}

// Collapsing removes the id, since only expanded groups are stored. The whole set is written back
// each time.
void SkillFolderFolds::setGroup(const std::string &groupID, bool collapsed)
{
    if (collapsed) expandedGroups.erase(groupID);
    else expandedGroups.insert(groupID);
    store->setStringArray(groupsKey, std::vector<std::string>(expandedGroups.begin(), expandedGroups.end()));
}

std::string skillToolTip(const Skill &skill, ProviderKind accountProvider)
{
    const char *scope = "Built-in";
    switch (skill.scope) {
    case Skill::Scope::Project: scope = "Project"; break;
    case Skill::Scope::Personal: scope = "Personal"; break;
    case Skill::Scope::Plugin: scope = "Plugin"; break;
    case Skill::Scope::System: scope = "Built-in"; break;
    }
    // The account's provider only shapes the invocation of a skill that has none; it is not named
    // in the parentheses, which then hold the scope alone, as in "(Personal)".
    std::string tip = skill.invocation(skill.provider.value_or(accountProvider)) + "  (" + scope;
    if (skill.provider) tip += std::string(" · ") + providerTitle(*skill.provider);
    tip += ")";
    if (skill.description) tip += "\n" + *skill.description;
    return tip;
}

std::string skillGroupToolTip(const std::string &title, bool collapsed)
{
    return std::string(collapsed ? "Show " : "Hide ") + title + " skills";
}

// Fractions are cut off and minutes are not split into hours: 65.9 gives "1:05" and 3600 gives
// "60:00". Negative, infinite and NaN values give "0:00"; checking before the cast matters, as
// converting such a double to an integer is undefined.
std::string runElapsedText(double seconds)
{
    const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// The three values are what remains of a span of 5 seconds (4.2 plus 0.8) after `e` of them. At
// 0.1 they are 0.05, 4.1 and 0.8; at 4.5 they are 0, 0 and 0.5; from 5 on there is nothing left. A
// negative or non-finite `e` gets the full schedule.
std::optional<RunFadeSchedule> runFadeSchedule(double e)
{
    if (!std::isfinite(e) || e < 0) return RunFadeSchedule{0.15, 4.2, 0.8};
    if (e <= 4.2) return RunFadeSchedule{std::max(0.15 - e, 0.0), 4.2 - e, 0.8};
    if (e < 5) return RunFadeSchedule{0, 0, 5 - e};
    return std::nullopt;
}

const char *runVerdictSymbol(RunVerdict verdict)
{
    switch (verdict) {
    case RunVerdict::None: return "info.circle";
    case RunVerdict::Succeeded: return "checkmark.circle";
    case RunVerdict::Failed: return "exclamationmark.triangle";
    }
    return "info.circle";
}

const char *runVerdictLabel(RunVerdict verdict)
{
    switch (verdict) {
    case RunVerdict::None: return "Show Output";
    case RunVerdict::Succeeded: return "Succeeded — Show Output";
    case RunVerdict::Failed: return "Failed — Show Output";
    }
    return "Show Output";
}

// Running wins over any earlier outcome. Stopped is tested before the exit code, so a stopped run
// isn't reported as failed whatever code it ended with. Without an outcome there is no text.
std::optional<RunStatusText> runStatusText(bool running, const std::optional<HeadlessRunner::Output> &output)
{
    if (running) return RunStatusText{"Running", RunStatusText::Style::Primary};
    if (!output || !output->outcome) return std::nullopt;
    if (output->outcome->kind == HeadlessRunner::Outcome::Kind::Stopped) return RunStatusText{"Stopped", RunStatusText::Style::Secondary};
    if (output->outcome->exitCode == 0) return RunStatusText{"Exited 0", RunStatusText::Style::Secondary};
    return RunStatusText{"Failed (exit code: " + std::to_string(output->outcome->exitCode) + ")", RunStatusText::Style::Failed};
}

std::string runTaskDragPayload(const RunTask &task)
{
    // The command stands in only when the task has no name at all; a name that is set but empty is
    // used as it is.
    return SidebarItemDrag::encode(SidebarItemDrag{RunTaskDrag{task.id.toString(), task.name ? *task.name : task.command}});
}

// Trailing line feeds are held back until text follows them: "a\n" shows as "a", and when it grows
// to "a\nb" the next append is "\nb". The result points into the caller's text.
std::string_view RunOutputRenderer::body(std::string_view text)
{
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

void RunOutputRenderer::parseAppend(std::string_view added, const ANSIStyles &styles, Edit &edit, size_t budget)
{
    if (added.size() > budget) {
        added = utf8PrefixWithin(added, budget);
        // Tells the caller to call update again with the same text; the part rendered by now is
        // then a prefix of it, and the next call goes on from there.
        edit.more = true;
    }
    ANSITextParser::ParseResult parsed = m_parser.parse(added, styles);
    // Only what the parser consumed is recorded. Anything it left at the end is passed to it again
    // by the next update, together with the text that follows.
    m_consumed.append(added.substr(0, parsed.consumed));
    // Carriage returns resolve here, so a flood of them costs nothing in
    // the document: each drops what the runs hold after their last line
    // feed, or, with none there, the document's last line.
    std::vector<ANSITextParser::TextRun> &runs = edit.runs;
    for (ANSITextParser::Op &op : parsed.ops) {
        if (auto *run = std::get_if<ANSITextParser::TextRun>(&op)) {
            if (!run->text.empty()) runs.push_back(std::move(*run));
            continue;
        }
        bool found = false;
        // Runs "a\n", "b" and "c" followed by a carriage return leave just "a\n", and the document
        // is untouched. With only "b" and "c" both runs go, and the line they continued is in the
        // document, so eraseLastLine is set.
        while (!runs.empty()) {
            std::string &last = runs.back().text;
            const size_t newline = last.rfind('\n');
            if (newline != std::string::npos) {
                last.resize(newline + 1);
                found = true;
                break;
            }
            runs.pop_back();
        }
        if (!found) edit.eraseLastLine = true;
    }
}

// Tries the cheapest edit first: none, then an append, then cutting lines off the front, and last
// a full reset. Each path updates m_consumed and m_marker to match its edit, so an edit that is
// not applied leaves the document out of step with the next one.
RunOutputRenderer::Edit RunOutputRenderer::update(std::string_view text, bool truncated, const ANSIStyles &styles, size_t budget)
{
    Edit edit;
    const std::string_view shown = body(text);
    const bool markerWanted = truncated;
    if (shown == m_consumed && markerWanted == m_marker) return edit;
    // Every text starts with an empty m_consumed, so behind a marker that match proves nothing,
    // and the reset below is used instead.
    if (markerWanted == m_marker && shown.starts_with(m_consumed) && (!m_consumed.empty() || !m_marker)) {
        parseAppend(shown.substr(m_consumed.size()), styles, edit, budget);
        return edit;
    }
    // The front moved: when what is shown now continues a tail of what was
    // rendered, cut whole lines off the document's start and append.
    if (markerWanted && !m_consumed.empty()) {
        size_t from = 0;
        size_t lines = 0;
        while (true) {
            const size_t newline = m_consumed.find('\n', from);
            if (newline == std::string::npos) break;
            // Cuts fall just after a line feed, so only whole lines go. With "a\nb\nc" rendered
            // and "b\nc\nd" wanted, the first cut leaves the tail "b\nc", which matches: one line
            // is dropped and "\nd" is appended.
            from = newline + 1;
            ++lines;
            const std::string_view tail = std::string_view(m_consumed).substr(from);
            if (shown.size() >= tail.size() && shown.substr(0, tail.size()) == tail) {
                edit.dropLeadingLines = lines;
                edit.insertMarker = !m_marker;
                m_marker = true;
                // Must come before parseAppend, whose input starts at the new length of
                // m_consumed. The parser is kept, since the new text continues what it last read.
                m_consumed.erase(0, from);
                parseAppend(shown.substr(m_consumed.size()), styles, edit, budget);
                return edit;
            }
            // The new front lies further on; stop once the tail is shorter
            // than a cheap bound would still allow.
            if (tail.empty()) break;
        }
    }
    edit.reset = true;
    // A fresh parser keeps styles left on by the old text from colouring the new one, and
    // m_consumed has to be empty because parseAppend adds to it.
    m_parser = ANSITextParser{};
    m_consumed.clear();
    m_marker = markerWanted;
    edit.insertMarker = markerWanted;
    parseAppend(shown, styles, edit, budget);
    return edit;
}

} // namespace tamb

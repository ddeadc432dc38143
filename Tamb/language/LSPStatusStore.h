#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Observable.h"

namespace tamb {

// Why a launch step failed, as the user will read it. Backticks mark code
// spans (a command, a path, a package name).
struct LSPLaunchFailure {
    std::string reason;
    bool notFound = false;   // a program is missing: offer the kind's install command
    bool keepServer = false; // only part of the service failed: the server starts anyway
    bool quiet = false;      // log it, show no status for the server
    friend bool operator==(const LSPLaunchFailure &, const LSPLaunchFailure &) = default;
};

// How each language server of a window is doing, for the status pill and
// its detail. One entry per server (kind and project root). Main thread only.
class LSPStatusStore {
public:
    enum class Phase { Starting, Ready, Failed };
    static constexpr size_t logLimit = 40;

    struct Entry {
        std::string id;          // the server handle's key
        std::string kindID;
        std::string projectPath;
        std::string displayName;
        std::string executableName;
        Phase phase = Phase::Starting;
        std::optional<std::string> reason;
        bool partial = false; // running, with part of its service failed (phase Failed)
        bool notFound = false;
        std::optional<std::string> installCommand;
        std::optional<std::string> resolvedPath;
        std::optional<std::string> timings;
        std::vector<std::string> log; // latest stderr lines, oldest first
        double since = 0;             // seconds since the reference date, when the phase was entered
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // A piece of a reason or install line, and whether it is a code span.
    struct Run {
        std::string text;
        bool code = false;
        friend bool operator==(const Run &, const Run &) = default;
    };

    const std::vector<Entry> &entries() const { return m_entries; }
    // Stores `entries` as they are; observers hear of it only when they differ.
    void setEntries(std::vector<Entry> entries);
    std::optional<Entry> entry(std::string_view id) const;
    // Replaces the entry with the same id in place (only when it differs), or
    // appends it and puts the entries back in display order.
    void upsert(Entry entry);
    void remove(std::string_view id);
    // Adds the non-blank lines of `text`, trimmed, keeping the last logLimit.
    // Text for a server without an entry is dropped.
    void appendLog(std::string_view id, std::string_view text);

    // Called after every real change of the entries.
    void setOnChange(std::function<void()> handler) { m_onChange = std::move(handler); }
    const std::function<void()> &onChange() const { return m_onChange; }
    // The same change for every further observer (the panes' pills come
    // and go; each holds its own connection).
    Signal<> changedSignal;

    // `text` split at its backticks: the pieces between a pair are code; the
    // backticks are dropped, empty pieces skipped, and an unpaired last
    // backtick makes the rest code. A view sets code runs one point smaller
    // in a monospaced face.
    static std::vector<Run> styledRuns(std::string_view text);
    static std::string_view phaseName(Phase phase);

private:
    void changed();
    std::vector<Entry> m_entries;
    std::function<void()> m_onChange;
};

} // namespace tamb

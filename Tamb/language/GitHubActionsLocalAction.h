#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::GitHubActions {

// The definition of an action or reusable workflow that a workflow step
// calls from its own repository ("uses: ./path"). Strings are UTF-8.
struct LocalAction {
    struct Input {
        std::string name;
        std::optional<std::string> description;
        bool required = false;
        std::optional<std::string> defaultValue;
        std::optional<std::string> type;
        friend bool operator==(const Input &, const Input &) = default;
    };

    std::optional<std::string> name;
    std::optional<std::string> description; // always absent for a reusable workflow
    std::optional<std::string> runsUsing;   // `runs` → `using`, the runner kind; absent for a reusable workflow
    std::vector<Input> inputs;              // in the order the file declares them
    friend bool operator==(const LocalAction &, const LocalAction &) = default;
};

// Finds the local action or reusable workflow a `uses` text names, for
// the document being edited (the hover and the completion bind it to the
// document's path).
using LocalActionLookup = std::function<std::optional<LocalAction>(std::string_view uses)>;

void PrintTo(const LocalAction::Input &input, std::ostream *out);
void PrintTo(const LocalAction &action, std::ostream *out);

// Metadata files larger than this are never read.
inline constexpr std::uint64_t kLocalActionMaxFileSize = 4'000'000;

// The local action a step's `uses` value names, for the workflow or action
// file at `documentPath`. None unless `uses` begins with "./" and the
// document lies in a git repository; the rest of the value is a path below
// the repository's top folder. A reusable workflow file is read itself; a
// folder is read through its "action.yml", else its "action.yaml".
//
// Results are cached for the life of the process per metadata file, and
// reused while the file's modification time is unchanged, so a repeated
// lookup costs a few stat calls. Thread-safe: the cache has its own lock,
// never held while a file is read or parsed. Blocking (file-system access).
std::optional<LocalAction> localAction(std::string_view uses, std::string_view documentPath);

// The metadata file a `uses` value names, or none. The file system is not
// touched unless `uses` begins with "./". A reference that leaves the
// repository's top folder (an absolute path, ".." above the top, or a
// symbolic link that leads outside) names nothing.
std::optional<std::string> localActionFile(std::string_view uses, std::string_view documentPath);

// Reads and parses one metadata file without the cache: none for a file
// that is not a regular file, is larger than kLocalActionMaxFileSize, cannot
// be read or is not UTF-8. A file classified as a workflow is parsed as a
// reusable workflow, any other as an action.
std::optional<LocalAction> readLocalAction(const std::string &path);

// An action file: none unless its top level holds a mapping.
std::optional<LocalAction> parseActionMetadata(std::u16string_view text);

// A reusable workflow: its name and the inputs of its `workflow_call`
// trigger; none only when the text cannot be parsed at all.
std::optional<LocalAction> parseReusableWorkflow(std::u16string_view text);

// The inputs declared under `node` (the value of an `inputs` key), in
// document order. An input whose value is no mapping is still listed, with
// nothing but its name.
std::vector<LocalAction::Input> parseInputs(std::optional<TSNode> node, std::u16string_view text);

} // namespace tamb::GitHubActions

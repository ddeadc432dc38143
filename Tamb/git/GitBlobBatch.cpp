#include "git/GitBlobBatch.h"

#include "foundation/Utf8.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <charconv>

namespace tamb {

namespace {

// cat-file reads one object name per line and drops a trailing CR, so a name with
// either byte cannot be asked for faithfully.
bool isSendable(std::string_view name)
{
    return name.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

std::string batchInput(const std::vector<std::string_view> &names)
{
    size_t size = 0;
    for (const std::string_view name : names) size += name.size() + 1;
    std::string input;
    input.reserve(size);
    for (const std::string_view name : names) {
        input += name;
        input += '\n';
    }
    return input;
}

} // namespace

std::optional<GitBlobBatch::Header> GitBlobBatch::parseHeader(std::string_view line)
{
    const std::vector<std::string_view> pieces = splitDroppingEmpty(line, ' ');
    if (pieces.size() != 3) return std::nullopt;
    const std::string_view oid = pieces[0];
    if (oid.size() < 40) return std::nullopt;
    for (const char c : oid) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return std::nullopt;
    }
    const std::string_view sizeText = pieces[2];
    size_t size = 0;
    if (sizeText.empty() || sizeText.front() < '0' || sizeText.front() > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (error != std::errc() || end != sizeText.data() + sizeText.size()) return std::nullopt;
    return Header{std::string(oid), std::string(pieces[1]), size};
}

std::vector<GitBlobBatch::Object> GitBlobBatch::parse(std::string_view output, size_t count)
{
    std::vector<Object> objects;
    objects.reserve(count);
    size_t position = 0;
    for (size_t index = 0; index < count; ++index) {
        const size_t lineEnd = position < output.size() ? output.find('\n', position) : std::string_view::npos;
        if (lineEnd == std::string_view::npos) {
            objects.push_back(Object::missing());
            continue;
        }
        const std::string header = decodeUtf8Lossy(output.substr(position, lineEnd - position));
        position = lineEnd + 1;
        const std::optional<Header> parsed = parseHeader(header);
        if (!parsed || parsed->size > output.size() - position) {
            objects.push_back(Object::missing());
            continue;
        }
        Object object;
        object.found = true;
        object.oid = parsed->oid;
        object.type = parsed->type;
        object.data = std::string(output.substr(position, parsed->size));
        position = std::min(output.size(), position + parsed->size + 1);
        objects.push_back(std::move(object));
    }
    return objects;
}

std::optional<std::vector<GitBlobBatch::Object>> GitBlobBatch::read(const std::vector<std::string> &names,
                                                                    const std::string &directory,
                                                                    std::chrono::milliseconds timeout)
{
    if (names.empty()) return std::vector<Object>{};
    std::vector<std::string_view> sendable;
    sendable.reserve(names.size());
    for (const std::string &name : names)
        if (isSendable(name)) sendable.push_back(name);

    std::vector<Object> answers;
    if (!sendable.empty()) {
        GitResult<std::string> output =
            GitCommand::runData({"cat-file", "--batch"}, directory, batchInput(sendable), timeout);
        if (!output) return std::nullopt;
        answers = parse(*output, sendable.size());
    }

    std::vector<Object> objects;
    objects.reserve(names.size());
    size_t next = 0;
    for (const std::string &name : names)
        objects.push_back(isSendable(name) ? std::move(answers[next++]) : Object::missing());
    return objects;
}

std::map<std::string, GitBaseline>
GitBlobBatch::baselinesFromBatch(std::string_view output, const std::vector<std::pair<std::string, std::string>> &entries)
{
    std::map<std::string, GitBaseline> result;
    const std::vector<Object> objects = parse(output, entries.size());
    for (size_t index = 0; index < entries.size(); ++index) {
        const Object &object = objects[index];
        result.insert_or_assign(entries[index].first, object.found && object.type == "blob"
                                                          ? GitBaseline::blob(decodeUtf8Lossy(object.data))
                                                          : GitBaseline::untracked());
    }
    return result;
}

std::map<std::string, GitBaseline> GitBlobBatch::headBlobs(const std::vector<std::string> &paths)
{
    std::map<std::string, GitBaseline> result;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> groups;
    for (const std::string &path : paths) {
        const std::optional<GitRepositoryLocation> location = enclosingGitRepository(path);
        if (!location) {
            result.insert_or_assign(path, GitBaseline::notRepo());
            continue;
        }
        groups[location->root].emplace_back(path, location->relativePath);
    }

    for (const auto &[root, entries] : groups) {
        std::vector<std::pair<std::string, std::string>> asked;
        std::vector<std::string_view> names;
        std::vector<std::string> nameTexts;
        nameTexts.reserve(entries.size());
        for (const auto &[path, relative] : entries) {
            std::string name = "HEAD:" + relative;
            if (!isSendable(name)) {
                result.insert_or_assign(path, GitBaseline::untracked());
                continue;
            }
            nameTexts.push_back(std::move(name));
            asked.emplace_back(path, relative);
        }
        if (asked.empty()) continue;
        for (const std::string &name : nameTexts) names.push_back(name);
        GitResult<std::string> output =
            GitCommand::runData({"cat-file", "--batch"}, root, batchInput(names), GitCommand::kBlobTimeout);
        if (!output) {
            for (const auto &[path, relative] : asked) result.insert_or_assign(path, GitBaseline::untracked());
            continue;
        }
        for (auto &[path, baseline] : baselinesFromBatch(*output, asked)) result.insert_or_assign(path, baseline);
    }
    return result;
}

} // namespace tamb

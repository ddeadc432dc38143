/*
 * Turns a list of object names into one batch request and cuts git's reply back into one answer
 * per name. read sorts out the names, feeds the sendable ones to cat-file and hands the raw bytes
 * to parse, which uses parseHeader on the line that starts an answer. Answers are matched to names
 * by order alone, so the nth answer must belong to the nth name sent. headBlobs sits on top: it
 * groups file paths by repository, calls read for each group and turns the objects into baselines.
 * No state is kept between calls.
 */
#include "git/GitBlobBatch.h"

#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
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
    // The explicit length 3 keeps the NUL in the set; a plain C string would end before it.
    return name.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

bool isObjectId(std::string_view text)
{
    // 40 digits is a full SHA-1 id and SHA-256 ids have 64, so only a lower bound is checked;
    // abbreviated ids fail.
    if (text.size() < 40) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string batchInput(const std::vector<std::string_view> &names)
{
    // Each name is ended, not just separated, by a line break, so the last one is a complete line
    // too.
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
    // An unresolved name is answered as "<name> missing". That gives two pieces, or more when the
    // name has spaces: "HEAD:a b missing" splits into three, and is then turned down because
    // "HEAD:a" is no object id.
    const std::vector<std::string_view> pieces = nonEmptyParts(line, ' ');
    if (pieces.size() != 3) return std::nullopt;
    const std::string_view oid = pieces[0];
    if (!isObjectId(oid)) return std::nullopt;
    const std::string_view sizeText = pieces[2];
    size_t size = 0;
    if (sizeText.empty() || sizeText.front() < '0' || sizeText.front() > '9') return std::nullopt;
    // The whole piece must be digits that fit a size_t: "12x" stops early and an overflowing
    // number sets the error, and both reject the header.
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
        // Once the output runs out, the remaining rounds add missing objects, so the result has
        // count entries even for truncated output.
        const size_t lineEnd = position < output.size() ? output.find('\n', position) : std::string_view::npos;
        if (lineEnd == std::string_view::npos) {
            objects.push_back(Object::missing());
            continue;
        }
        const std::string header = decodeUtf8Lossy(output.substr(position, lineEnd - position));
        position = lineEnd + 1;
        const std::optional<Header> parsed = parseHeader(header);
        // position is at most output.size() here, so the subtraction cannot wrap. A header
        // promising more bytes than are left counts as missing, and reading resumes right after
        // that header line.
        if (!parsed || parsed->size > output.size() - position) {
            objects.push_back(Object::missing());
            continue;
        }
        Object object;
        object.found = true;
        object.oid = parsed->oid;
        object.type = parsed->type;
        object.data = std::string(output.substr(position, parsed->size));
        // The extra 1 skips the line break git adds after the content. With size 3 and content
        // starting at 50, the next header starts at 54; min keeps position inside output when that
        // break is absent.
        position = std::min(output.size(), position + parsed->size + 1);
        objects.push_back(std::move(object));
    }
    return objects;
}

std::optional<std::vector<GitBlobBatch::Object>> GitBlobBatch::read(const std::vector<std::string> &names,
                                                                    const std::string &root,
                                                                    std::chrono::milliseconds timeout)
{
    if (names.empty()) return std::vector<Object>{};
    // A name the batch cannot take ("HEAD:a\nb.txt") is asked for by its
    // object id, which git finds from the name given as an argument.
    std::vector<std::string> asked;
    // Runs parallel to names: false marks an entry that is not sent and becomes a missing object
    // at the end. Its slot in asked stays empty so that the indexes still line up.
    std::vector<bool> known;
    asked.reserve(names.size());
    known.reserve(names.size());
    for (const std::string &name : names) {
        if (isSendable(name)) {
            asked.push_back(name);
            known.push_back(true);
            continue;
        }
        if (name.find('\0') != std::string::npos) { // no argument can hold it
            asked.emplace_back();
            known.push_back(false);
            continue;
        }
        // This costs one more git run per such name, and timeout applies to each run rather than
        // to the whole call. A failed lookup makes only this name missing.
        GitResult<std::string> oid =
            GitCommand::runData({"rev-parse", "--verify", "--quiet", name}, root, std::nullopt, timeout);
        std::string id = oid ? std::string(trimmed(*oid, WhiteSpace::Ascii)) : std::string();
        const bool found = isObjectId(id);
        asked.push_back(found ? std::move(id) : std::string());
        known.push_back(found);
    }
    // These views point into asked, which must not change until the batch input is built.
    std::vector<std::string_view> sendable;
    sendable.reserve(names.size());
    for (size_t index = 0; index < asked.size(); ++index)
        if (known[index]) sendable.push_back(asked[index]);

    std::vector<Object> answers;
    if (!sendable.empty()) {
        GitResult<std::string> output =
            GitCommand::runData({"cat-file", "--batch"}, root, batchInput(sendable), timeout);
        if (!output) return std::nullopt;
        answers = parse(*output, sendable.size());
    }

    std::vector<Object> objects;
    objects.reserve(names.size());
    // next moves only for names that were sent. With known {true, false, true} there are two
    // answers, and the result is answers[0], missing, answers[1].
    size_t next = 0;
    for (size_t index = 0; index < names.size(); ++index)
        objects.push_back(known[index] ? std::move(answers[next++]) : Object::missing());
    return objects;
}

std::map<std::string, GitBaseline> GitBlobBatch::headBlobs(const std::vector<std::string> &paths)
{
    std::map<std::string, GitBaseline> result;
    // Repository root to pairs of the path as the caller gave it and the path relative to that
    // root. The first is the key of the result, the second goes into the object name.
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
        std::vector<std::string> names;
        names.reserve(entries.size());
        for (const auto &[path, relative] : entries) names.push_back("HEAD:" + relative);
        const std::optional<std::vector<Object>> objects = read(names, root, GitCommand::kBlobTimeout);
        for (size_t index = 0; index < entries.size(); ++index) {
            // A failed read leaves objects empty, so every file of that repository becomes
            // untracked. A name that resolves to something other than a blob, such as a
            // directory's tree, ends the same way.
            const Object *object = objects ? &(*objects)[index] : nullptr;
            result.insert_or_assign(entries[index].first, object && object->found && object->type == "blob"
                                                              ? GitBaseline::blob(decodeUtf8Lossy(object->data))
                                                              : GitBaseline::untracked());
        }
    }
    return result;
}

} // namespace tamb

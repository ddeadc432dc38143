/*
 * Keeps the list of Claude models and renews it from the API's model listing. The constructor
 * takes the stored list, so there is something to show before a fetch ends. refresh() checks its
 * conditions on the main thread, reads the key on the subprocess queue, returns to the main thread
 * to send the request, and hands the parsed answer to fetched(). That step replaces the list,
 * stores it and clears m_fetching, the flag that keeps a second fetch from starting meanwhile.
 */
#include "assistant/accounts/ClaudeAPIModelCatalog.h"

#include "agents/BoundedFetch.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Seconds from 1970-01-01 to 2001-01-01: 11323 days of 86400 seconds.
constexpr double referenceToUnix = 978307200;

double unixNow(Clock &clock)
{
    return clock.secondsSinceReferenceDate() + referenceToUnix;
}

// Blanks and tabs only: a key with a line break still counts as present.
bool isBlank(std::string_view text)
{
    return trimmed(text, WhiteSpace::Horizontal).empty();
}

} // namespace

ClaudeAPIModelCatalog &ClaudeAPIModelCatalog::shared()
{
    // Built once on first use and never deleted, so no destructor runs at exit.
    static ClaudeAPIModelCatalog *catalog = [] {
        Services services;
        services.defaults = &appDefaults();
        services.readKey = [] { return keychainRead("anthropic-api-key"); };
        const std::string base = appDefaults().string("claudeAPIBaseURL").value_or("");
        services.baseURL = isBlank(base) ? std::string("https://api.anthropic.com") : base;
        return new ClaudeAPIModelCatalog(std::move(services));
    }();
    return *catalog;
}

ClaudeAPIModelCatalog::ClaudeAPIModelCatalog(Services services) : m_services(std::move(services))
{
    if (!m_services.clock) m_services.clock = &Clock::system();
    while (!m_services.baseURL.empty() && m_services.baseURL.back() == '/') m_services.baseURL.pop_back();
    // Set without emitting changed, since nothing can be connected to it during construction.
    if (m_services.defaults)
        if (auto cached = loadCached(*m_services.defaults)) m_models = std::move(*cached);
}

AssistantModel ClaudeAPIModelCatalog::model(std::string id, std::string name)
{
    AssistantModel made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.effortLevels = {AssistantEffort::Low, AssistantEffort::Medium, AssistantEffort::High,
                         AssistantEffort::XHigh, AssistantEffort::Max, AssistantEffort::Ultracode};
    made.supportsAutoMode = true;
    made.supportsFastMode = false;
    made.infersUltracode = true;
    return made;
}

void ClaudeAPIModelCatalog::setModels(std::vector<AssistantModel> models)
{
    if (storeIfChanged(m_models, std::move(models))) changed.emit();
}

std::optional<std::vector<AssistantModel>> ClaudeAPIModelCatalog::loadCached(const DefaultsStore &defaults)
{
    const std::optional<JSONValue> stored = defaults.value(modelsKey);
    const JSONValue::Array *items = stored ? stored->asArray() : nullptr;
    if (!items || items->empty()) return std::nullopt;
    std::vector<AssistantModel> models;
    for (const JSONValue &item : *items) {
        const std::optional<std::string> id = item.string("id"), name = item.string("name");
        // One entry without an id or a name discards the whole stored list, unlike parseModels,
        // which passes over entries it can't use.
        if (!id || !name) return std::nullopt;
        models.push_back(model(*id, *name));
    }
    return models;
}

std::optional<std::vector<AssistantModel>> ClaudeAPIModelCatalog::parseModels(std::string_view body)
{
    const Result<JSONValue> parsed = JSONValue::parseStrict(body);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    const JSONValue *data = parsed->find("data");
    const JSONValue::Array *items = data ? data->asArray() : nullptr;
    if (!items) return std::nullopt;
    // Checked before anything is collected: a single element that is not an object rejects the
    // whole answer. An object with a missing or different id is merely skipped below.
    for (const JSONValue &item : *items)
        if (!item.isObject()) return std::nullopt;
    std::vector<AssistantModel> models;
    for (const JSONValue &item : *items) {
        const std::optional<std::string> id = item.string("id");
        if (!id || !id->starts_with("claude-")) continue;
        models.push_back(model(*id, item.string("display_name").value_or(*id)));
    }
    return models;
}

void ClaudeAPIModelCatalog::refresh()
{
    if (m_fetching) return;
    if (m_services.onScreen && !m_services.onScreen()) return;
    const double last = m_services.defaults ? m_services.defaults->number(lastFetchKey, 0) : 0;
    // A stamp exactly 86400 seconds old is not yet due; 86401 is. Written as a negated comparison,
    // so a NaN difference also returns.
    if (!(unixNow(*m_services.clock) - last > fetchInterval)) return;
    if (!m_services.readKey) return;
    // Set before leaving the main thread, so a second refresh() stops at the first check. A blank
    // key or fetched() clears it again.
    m_fetching = true;
    // Expires with the catalog. Each main-thread step tests it before using this; the queued step
    // touches only its own copy of readKey.
    std::weak_ptr<bool> alive = m_alive;
    // The keyring is asked off the main thread.
    subprocessQueue().async([this, alive, readKey = m_services.readKey] {
        std::string key = readKey().value_or("");
        runOnMain([this, alive, key = std::move(key)] {
            if (alive.expired()) return;
            if (isBlank(key)) {
                m_fetching = false;
                return;
            }
            // Stamped before the request goes out, so a failed fetch also waits a full interval. A
            // blank key returns earlier and leaves the stamp alone, so the next refresh() asks for
            // the key again.
            if (m_services.defaults) m_services.defaults->setDouble(lastFetchKey, unixNow(*m_services.clock));
            BoundedFetch fetch;
            fetch.url = m_services.baseURL + "/v1/models?limit=100";
            fetch.headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
            fetch.maxBytes = maximumBodyBytes;
            fetch.timeout = std::chrono::seconds(60);
            fetch.sameOrigin = true; // the key goes nowhere else
            fetch.get([this, alive](BoundedFetch::Reply reply) {
                if (alive.expired()) return;
                fetched(reply.complete && reply.status == 200 ? parseModels(reply.body) : std::nullopt);
            });
        });
    });
}

void ClaudeAPIModelCatalog::fetched(std::optional<std::vector<AssistantModel>> models)
{
    if (models && !models->empty()) {
        JSONValue::Array cached;
        // Built before the list is moved into setModels. Only id and name are stored, since
        // model() fills in the rest on loading.
        for (const AssistantModel &model : *models)
            cached.push_back(JSONValue::object({{"id", JSONValue(model.id)}, {"name", JSONValue(model.name)}}));
        setModels(std::move(*models));
        if (m_services.defaults) m_services.defaults->setValue(modelsKey, JSONValue::array(std::move(cached)));
    }
    // Reached on failure and on an empty list too; otherwise refresh() would stay blocked.
    m_fetching = false;
}

} // namespace tamb

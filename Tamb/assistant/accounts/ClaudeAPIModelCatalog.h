#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/model/AssistantModel.h"
#include "foundation/Observable.h"

namespace tamb {

class Clock;
class DefaultsStore;

// The models the Messages API lists for the user's API key, for chats that
// talk to the API directly. Fetched at most once a day and only while the
// assistant is on screen, cached in the defaults; a failed fetch leaves the
// last list in place. The key goes only to the configured API origin: a
// redirect elsewhere is not followed. Main thread only.
class ClaudeAPIModelCatalog {
public:
    static constexpr const char *modelsKey = "assistant.claudeAPIModelCatalog.models";
    static constexpr const char *lastFetchKey = "assistant.claudeAPIModelCatalog.lastFetch";
    static constexpr double fetchInterval = 86400;
    static constexpr int64_t maximumBodyBytes = 4 << 20;

    struct Services {
        DefaultsStore *defaults = nullptr; // none: nothing cached or stamped
        Clock *clock = nullptr;            // none: the system clock
        // The API key (off the main thread); none reads as empty.
        std::function<std::optional<std::string>()> readKey;
        // The API's base address ("https://api.anthropic.com").
        std::string baseURL;
        // Whether a chat or the settings are on screen; none: always.
        std::function<bool()> onScreen;
    };

    static ClaudeAPIModelCatalog &shared();
    explicit ClaudeAPIModelCatalog(Services services);

    const std::vector<AssistantModel> &models() const { return m_models; }
    void setModels(std::vector<AssistantModel> models);
    bool isFetching() const { return m_fetching; }
    // Starts a fetch when one is due and someone looks; returns at once.
    void refresh();
    // For the application: where the on-screen question is answered.
    void setOnScreen(std::function<bool()> onScreen) { m_services.onScreen = std::move(onScreen); }

    static AssistantModel model(std::string id, std::string name);
    static std::optional<std::vector<AssistantModel>> loadCached(const DefaultsStore &defaults);
    // The models of a "/v1/models" answer; nothing when it is no such answer.
    static std::optional<std::vector<AssistantModel>> parseModels(std::string_view body);

    Signal<> changed;

private:
    void fetched(std::optional<std::vector<AssistantModel>> models);

    Services m_services;
    std::vector<AssistantModel> m_models;
    bool m_fetching = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb

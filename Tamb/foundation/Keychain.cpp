#include "foundation/Keychain.h"

#include "foundation/SessionBus.h"

#include <libsecret/secret.h>

#include <memory>

namespace tamb {

namespace {

const SecretSchema *schema()
{
    // Items are matched by their attributes alone, so an item stored by
    // another Secret Service client with the same service and account
    // (secret-tool, for instance) is the same item.
    static const SecretSchema value = {
        "org.tamb.Keychain",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

const std::string &serviceName()
{
    static const std::string value(kKeychainService);
    return value;
}

struct ErrorDeleter {
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorDeleter>;

// The Secret Service lives on the session bus. Without a bus libsecret's
// GDBus would start one for the display, which outlives the application:
// the keyring is unreachable instead.
constexpr const char *noSessionBus = "no D-Bus session bus is running, so there is no Secret Service to ask";

std::string describe(const GError *error) { return error && error->message ? error->message : "unknown Secret Service error"; }

// libsecret keeps one connection to the Secret Service and its session for
// the process; after the keyring daemon went away and came back (a desktop
// that restarted it) both are stale and every call fails. A failed call is
// made once more over a fresh connection.
void retryAfterFailure(GError *&error)
{
    if (error) g_error_free(error);
    error = nullptr;
    secret_service_disconnect();
}

} // namespace

Result<std::optional<std::string>> keychainLookup(const std::string &account)
{
    if (!sessionBusExists()) return Error("could not read the keyring item for " + account + ": " + noSessionBus);
    GError *rawError = nullptr;
    SecretValue *value = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) retryAfterFailure(rawError);
        value = secret_password_lookup_binary_sync(schema(), nullptr, &rawError, "service", serviceName().c_str(), "account", account.c_str(),
                                                   nullptr);
        if (!rawError) break;
    }
    ErrorPointer error(rawError);
    if (error) return Error("could not read the keyring item for " + account + ": " + describe(error.get()));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    std::optional<std::string> result;
    if (bytes && g_utf8_validate_len(bytes, length, nullptr)) result.emplace(bytes, length);
    secret_value_unref(value);
    return result;
}

std::optional<std::string> keychainRead(const std::string &account)
{
    auto found = keychainLookup(account);
    if (!found) return std::nullopt;
    return std::move(found.value());
}

Result<void> keychainWrite(const std::string &value, const std::string &account)
{
    if (!sessionBusExists())
        return Error("could not " + std::string(value.empty() ? "delete" : "save") + " the keyring item for " + account + ": " + noSessionBus);
    GError *rawError = nullptr;
    if (value.empty()) {
        // False without an error just means there was nothing to delete.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) retryAfterFailure(rawError);
            secret_password_clear_sync(schema(), nullptr, &rawError, "service", serviceName().c_str(), "account", account.c_str(), nullptr);
            if (!rawError) break;
        }
        ErrorPointer error(rawError);
        if (error) return Error("could not delete the keyring item for " + account + ": " + describe(error.get()));
        return success();
    }
    SecretValue *secret = secret_value_new(value.data(), gssize(value.size()), "text/plain");
    const std::string label = "Tamb: " + account;
    // Storing over an item with the same attributes replaces its secret, so
    // the account keeps one item.
    gboolean stored = false;
    for (int attempt = 0; attempt < 2 && !stored; ++attempt) {
        if (attempt > 0) retryAfterFailure(rawError);
        stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &rawError, "service",
                                                   serviceName().c_str(), "account", account.c_str(), nullptr);
    }
    secret_value_unref(secret);
    ErrorPointer error(rawError);
    if (!stored || error) return Error("could not save the keyring item for " + account + ": " + describe(error.get()));
    return success();
}

} // namespace tamb

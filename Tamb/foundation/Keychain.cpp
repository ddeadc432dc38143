#include "foundation/Keychain.h"

#include "foundation/LoadedLibrary.h"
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

// The Secret Service's client library is loaded when the keychain is first
// asked, not with the program: most launches never ask, and loading it and
// the eight libraries it brings (GIO, GObject, libmount, ...) costs every
// launch some 2 ms before main.
struct SecretLibrary {
    std::string failure;
    decltype(&secret_password_lookup_binary_sync) lookupBinary = nullptr;
    decltype(&secret_password_store_binary_sync) storeBinary = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_service_disconnect) disconnect = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_utf8_validate_len) validUtf8 = nullptr;
};

const SecretLibrary &secretLibrary()
{
    static const SecretLibrary library = [] {
        static LoadedLibrary loaded("libsecret-1.so.0");
        SecretLibrary functions;
        loaded.take(functions.lookupBinary, "secret_password_lookup_binary_sync");
        loaded.take(functions.storeBinary, "secret_password_store_binary_sync");
        loaded.take(functions.clear, "secret_password_clear_sync");
        loaded.take(functions.disconnect, "secret_service_disconnect");
        loaded.take(functions.valueNew, "secret_value_new");
        loaded.take(functions.valueGet, "secret_value_get");
        loaded.take(functions.valueUnref, "secret_value_unref");
        // GLib's, found through the library's own.
        loaded.take(functions.errorFree, "g_error_free");
        loaded.take(functions.validUtf8, "g_utf8_validate_len");
        if (!loaded.failure().empty()) functions.failure = "the Secret Service's library is missing: " + loaded.failure();
        return functions;
    }();
    return library;
}

struct ErrorDeleter {
    void operator()(GError *error) const { secretLibrary().errorFree(error); }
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
void retryAfterFailure(const SecretLibrary &secret, GError *&error)
{
    if (error) secret.errorFree(error);
    error = nullptr;
    secret.disconnect();
}

} // namespace

Result<std::optional<std::string>> keychainLookup(const std::string &account)
{
    if (!sessionBusExists()) return Error("could not read the keyring item for " + account + ": " + noSessionBus);
    const SecretLibrary &secret = secretLibrary();
    if (!secret.failure.empty()) return Error("could not read the keyring item for " + account + ": " + secret.failure);
    GError *rawError = nullptr;
    SecretValue *value = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) retryAfterFailure(secret, rawError);
        value = secret.lookupBinary(schema(), nullptr, &rawError, "service", serviceName().c_str(), "account", account.c_str(),
                                                   nullptr);
        if (!rawError) break;
    }
    ErrorPointer error(rawError);
    if (error) return Error("could not read the keyring item for " + account + ": " + describe(error.get()));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar *bytes = secret.valueGet(value, &length);
    std::optional<std::string> result;
    if (bytes && secret.validUtf8(bytes, length, nullptr)) result.emplace(bytes, length);
    secret.valueUnref(value);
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
    const SecretLibrary &secret = secretLibrary();
    if (!secret.failure.empty())
        return Error("could not " + std::string(value.empty() ? "delete" : "save") + " the keyring item for " + account + ": " + secret.failure);
    GError *rawError = nullptr;
    if (value.empty()) {
        // False without an error just means there was nothing to delete.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) retryAfterFailure(secret, rawError);
            secret.clear(schema(), nullptr, &rawError, "service", serviceName().c_str(), "account", account.c_str(), nullptr);
            if (!rawError) break;
        }
        ErrorPointer error(rawError);
        if (error) return Error("could not delete the keyring item for " + account + ": " + describe(error.get()));
        return success();
    }
    SecretValue *secretValue = secret.valueNew(value.data(), gssize(value.size()), "text/plain");
    const std::string label = "Tamb: " + account;
    // Storing over an item with the same attributes replaces its secret, so
    // the account keeps one item.
    gboolean stored = false;
    for (int attempt = 0; attempt < 2 && !stored; ++attempt) {
        if (attempt > 0) retryAfterFailure(secret, rawError);
        stored = secret.storeBinary(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secretValue, nullptr, &rawError, "service",
                                                   serviceName().c_str(), "account", account.c_str(), nullptr);
    }
    secret.valueUnref(secretValue);
    ErrorPointer error(rawError);
    if (!stored || error) return Error("could not save the keyring item for " + account + ": " + describe(error.get()));
    return success();
}

} // namespace tamb

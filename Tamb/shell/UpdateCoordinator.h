#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::shell {

// One release named by the update feed.
struct UpdateItem {
    std::string displayVersion;
    std::string infoURL; // the release's page; empty when the feed names none
    friend bool operator==(const UpdateItem &, const UpdateItem &) = default;
};

// What the application knows of updates: whether it is about to restart
// (for an update, or because a restart was asked for), and the update a
// scheduled check found while the user was busy, which then waits for the
// user (the Check for Updates item names it) instead of interrupting.
// Main thread only.
class UpdateCoordinator {
public:
    static UpdateCoordinator &shared();

    bool isRestartingForUpdate() const { return m_isRestartingForUpdate; }
    bool restartWasRequested() const { return m_restartWasRequested; }
    // Either: windows close and the application ends without asking, and
    // the session keeper holds the children longer.
    bool restarting() const { return m_isRestartingForUpdate || m_restartWasRequested; }
    void requestRestart() { m_restartWasRequested = true; }

    const std::optional<UpdateItem> &pendingUpdate() const { return m_pendingUpdate; }
    std::optional<std::string> pendingVersion() const;
    // "Update to <version>…" while an update waits, else "Check for Updates…".
    std::string checkForUpdatesTitle() const;

    // The updater's reports.
    void updaterWillRelaunch() { m_isRestartingForUpdate = true; }
    // A scheduled update is shown at once only while the user is elsewhere.
    static bool shouldShowScheduledUpdate(bool applicationIsActive) { return !applicationIsActive; }
    void willHandleShowingUpdate(bool showsItself, const UpdateItem &update);
    void didReceiveUserAttention() { m_pendingUpdate.reset(); }
    void willFinishUpdateSession() { m_pendingUpdate.reset(); }

    // A version whose first number is above 0 is a release: it checks at
    // the normal interval; a pre-release checks every hour.
    static bool isReleaseVersion(const std::string &shortVersion);

private:
    bool m_isRestartingForUpdate = false;
    bool m_restartWasRequested = false;
    std::optional<UpdateItem> m_pendingUpdate;
};

// The feed's newest release, when it is newer than `currentVersion`. The
// feed is an RSS appcast: each <item> names its version in
// <sparkle:shortVersionString> (or that attribute of its <enclosure>) and
// its page in <link>. None on malformed text.
std::optional<UpdateItem> newerRelease(const std::string &appcast, const std::string &currentVersion);
// Compares dotted version numbers piece by piece (missing pieces are 0).
int compareVersions(const std::string &a, const std::string &b);
// The signed part of a feed, when its signature checks against
// `publicKey` (32 bytes of an Ed25519 key): a feed ends with
//     <!-- sparkle-signatures:
//     edSignature: <base64 signature>
//     length: <bytes signed>
//     -->
// and the signature covers that many bytes from the start, which must end
// where the comment begins. Nothing for an unsigned, tampered or otherwise
// malformed feed.
std::optional<std::string> signedFeed(std::string_view feed, std::string_view publicKey);
// The key release feeds are signed with, built into Tamb (TAMB_UPDATE_KEY
// at configure time; a development key otherwise).
std::string_view builtInFeedKey();

// Whether a feed or release address may be used: https, or http to the
// loopback host (a local mirror).
bool isTrustedUpdateURL(const std::string &url);

// The feed this build checks, built in (TAMB_UPDATE_FEED_URL at configure
// time; none unless a build sets one). The "updateFeedURL" setting, when
// set, takes its place.
std::string_view builtInFeedURL();
// The feed a launch checks: the setting's, else the built-in one.
std::string configuredFeedURL(const std::optional<std::string> &setting);
// Why updates cannot be checked with `feed`, as the Check for Updates
// item's tooltip says it; nothing when the feed can be used.
std::optional<std::string> updateFeedProblem(const std::string &feed);

} // namespace tamb::shell

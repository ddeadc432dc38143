/*
 * Keeps child processes registered by an application under control after that application goes
 * away. While the application channel is open, registrations and their descriptors are collected
 * from it; when it ends, children not marked for holding are terminated and the rest enter a hold
 * phase. There their output is drained into capped buffers while one claimant at a time may
 * connect to the rendezvous socket, list the sessions and take them over, descriptors and buffered
 * bytes included. Whatever is unclaimed when the hold phase ends is terminated if still running,
 * and its descriptors are closed. Everything runs in one poll-driven thread, sharing the registry
 * and the listener.
 */
#include "wl-supervisor/Keeper.h"

#include "wl-supervisor/WireNames.h"
#include "wl-supervisor/SupervisorLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace wlsupervisor {

namespace {

constexpr size_t kLineCap = 1048576;
// Linux gives sun_path 108 bytes, so a path of this length still leaves room for the terminating
// NUL.
constexpr size_t kMaxRendezvousPathBytes = 103;

std::string errorText(int error)
{
    return std::strerror(error);
}

// A stream send may take only part of the bytes, so the rest is retried from where it stopped.
// MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would end the
// supervisor. A send timeout set on the socket also ends in false, possibly with some bytes
// already delivered.
bool writeAll(int connection, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

// Must be checked before narrowing a message's integer to pid_t: 4294967301 would otherwise become
// 5 and name an unrelated process.
bool isProcessId(int64_t value)
{
    return value > 0 && value <= INT32_MAX;
}

} // namespace

Keeper::Keeper(int applicationChannel, KeeperSettings settings)
    : m_applicationChannel(applicationChannel)
    , m_settings(settings)
    , m_registry(settings.pruneInterval)
{
}

// Closes only the listener; the application channel is left alone. closeRendezvousSocket() sets
// m_listener to -1, so a normal run does not close it twice here.
Keeper::~Keeper()
{
    if (m_listener >= 0) ::close(m_listener);
}

// The steps depend on their order. The socket opens first so that claimants arriving while the
// application is attached get an answer, and unheld children are terminated before the hold phase
// starts waiting. A failed open is not fatal: m_listener stays negative, and runHoldPhase() then
// ends the held children at once.
int Keeper::run(const std::optional<std::string> &rendezvousPath)
{
    if (rendezvousPath) openRendezvousSocket(*rendezvousPath);
    runAttached();
    supervisorLog("app detached after " + std::to_string(m_registry.registered()) + " child registration(s)");
    terminateRegistrations(m_registry.unheld(), "app detached", m_settings.grace);
    runHoldPhase();
    closeRendezvousSocket();
    return 0;
}

// Members are set only after every step has succeeded, so on failure there is no listener and no
// path for closeRendezvousSocket() to unlink.
bool Keeper::openRendezvousSocket(const std::string &path)
{
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        supervisorLog("socket() failed: " + errorText(errno));
        return false;
    }
    if (path.size() > kMaxRendezvousPathBytes) {
        supervisorLog("rendezvous path too long: " + path);
        ::close(listener);
        return false;
    }
    // The socket is bound under a sibling name and renamed into place once it
    // listens, so a claimant never finds a file it cannot connect to; the umask
    // keeps it owner-only from the moment it exists.
    const std::string staging = path + ".new";
    // The suffix adds four bytes. A 99-byte path stages at 103 and fits; a 100-byte path would
    // need 104, so the socket is then bound directly at its final name.
    const std::string &bound = staging.size() <= kMaxRendezvousPathBytes ? staging : path;
    if (&bound == &staging) ::unlink(staging.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies no terminator; the zero-initialised address supplies it, given the length limit
    // checked above.
    std::memcpy(address.sun_path, bound.data(), bound.size());
    // The umask belongs to the whole process, so it is changed just around bind() and put back
    // before any other file could be created under it.
    const mode_t previousMask = ::umask(0177);
    const bool bindOk = ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::umask(previousMask);
    if (!bindOk || ::listen(listener, 4) != 0) {
        supervisorLog("bind/listen failed: " + errorText(errno));
        ::close(listener);
        // If bind() failed, whatever stands at that name was not created here and is left in
        // place.
        if (bindOk) ::unlink(bound.c_str());
        return false;
    }
    if (&bound == &staging && ::rename(staging.c_str(), path.c_str()) != 0) {
        supervisorLog("rename of the rendezvous socket failed: " + errorText(errno));
        ::close(listener);
        ::unlink(staging.c_str());
        return false;
    }
    m_listener = listener;
    m_listenerPath = path;
    return true;
}

void Keeper::closeRendezvousSocket()
{
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
    if (m_listenerPath) {
        ::unlink(m_listenerPath->c_str());
        m_listenerPath.reset();
    }
}

// Returns a connection the caller must close, or -1 when accepting failed or the peer was refused.
// The kernel supplies the peer's uid through SO_PEERCRED, so it does not depend on anything the
// peer sends.
int Keeper::acceptSameUser()
{
    const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return -1;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::geteuid()) {
        supervisorLog("refusing a connection from uid " + std::to_string(length == sizeof credentials ? int64_t(credentials.uid) : -1));
        ::close(connection);
        return -1;
    }
    return connection;
}

void Keeper::sendReply(int connection, const Json &reply)
{
    // A reply that cannot be written is dropped; the claimant has gone.
    (void)FDChannel::send(connection, encodeMessage(reply));
}

// Returns when the application channel yields nothing more or poll() fails; a detach message alone
// does not end it. Children stay registered either way, and run() decides their fate afterwards.
void Keeper::runAttached()
{
    LineFramer framer(kLineCap);
    // Descriptors waiting for the line they came with to be complete, and
    // where that line begins in the stream.
    std::vector<int> waiting;
    uint64_t waitingLineStart = 0;
    const auto dropWaiting = [&] {
        FDChannel::closeAll(waiting);
        waiting.clear();
    };

    for (;;) {
        pollfd entries[2] = {{m_applicationChannel, POLLIN, 0}, {m_listener, POLLIN, 0}};
        // Without a listener only the first entry is passed, so the second, with its negative
        // descriptor, is never examined.
        const nfds_t count = m_listener >= 0 ? 2 : 1;
        if (::poll(entries, count, -1) < 0) {
            if (errno == EINTR) continue;
            supervisorLog("poll failed: " + errorText(errno));
            break;
        }
        if (count == 2 && entries[1].revents != 0) {
            const int connection = acceptSameUser();
            if (connection >= 0) {
                // Sessions cannot be claimed while the application is alive. The attached flag
                // lets the claimant tell this refusal from a protocol mismatch, whose reply has no
                // such field.
                sendReply(connection, Json{{"ok", false}, {"version", m_settings.protocolVersion}, {"attached", true}});
                ::close(connection);
            }
        }
        if (entries[0].revents == 0) continue;
        auto received = FDChannel::receive(m_applicationChannel, FDChannel::chunkSize);
        if (!received) break;

        // The application sends each line with one send, its descriptors on
        // the first bytes. Linux ends a read right after the bytes that
        // carried descriptors, but may begin it with earlier lines: the
        // descriptors belong to the last line that begins in this read.
        const std::optional<uint64_t> lastLineStart = framer.append(received->bytes);
        if (!received->descriptors.empty()) {
            dropWaiting();
            if (lastLineStart) {
                waiting = std::move(received->descriptors);
                waitingLineStart = *lastLineStart;
            } else {
                // No line begins in these bytes, so no message can own the descriptors; closing
                // them here keeps them from leaking.
                FDChannel::closeAll(received->descriptors);
            }
        }
        while (auto line = framer.nextLine()) {
            std::vector<int> descriptors;
            // Offsets count from the start of the stream. If one read brings lines of 40 and 60
            // bytes plus descriptors, the lines begin at 0 and 40 and the descriptors wait for 40:
            // the first line gets an empty vector, the second gets them all.
            if (!waiting.empty() && waitingLineStart == framer.lastLineStart()) descriptors.swap(waiting);
            handleAppMessage(*line, std::move(descriptors));
        }
        // Still waiting only while their line is the one being received.
        if (!waiting.empty() && !(framer.size() > 0 && framer.partialLineStart() == waitingLineStart)) dropWaiting();
    }
    dropWaiting();
}

// Owns the descriptors passed in. handleRegister() empties the vector when it accepts them; on
// every other path the close at the end disposes of them, including lines that do not decode.
void Keeper::handleAppMessage(std::string_view line, std::vector<int> descriptors)
{
    const auto message = decodeMessage(line);
    const auto op = message ? stringField(*message, "op") : std::nullopt;
    if (op && *op == "register") {
        handleRegister(*message, descriptors);
    } else if (op && *op == "release") {
        if (const auto pid = integerField(*message, "pid"); pid && isProcessId(*pid)) m_registry.release(pid_t(*pid));
    } else if (op && *op == "detach") {
        // Only notes the window for runHoldPhase(). A detach without holdSeconds clears an earlier
        // value, which brings back the registrations' own hold times.
        m_detachHoldSeconds = numberField(*message, "holdSeconds");
    } else if (op) {
        supervisorLog("ignoring unknown op '" + *op + "'");
    }
    FDChannel::closeAll(descriptors);
}

// Takes the descriptors only when the whole message is acceptable. Each early return leaves the
// vector untouched, so the caller closes them and no partial registration is recorded.
void Keeper::handleRegister(const Json &message, std::vector<int> &descriptors)
{
    const auto pid = integerField(message, "pid");
    const auto start = numberField(message, "start");
    if (!pid || !start) return;
    const std::string who = "ignoring " + std::to_string(*pid) + ": ";
    // kill(-1) and kill(0) address every process and our own group.
    if (!isProcessId(*pid) || *pid == 1) {
        supervisorLog(who + "not a child's process id");
        return;
    }
    const int64_t pgid = integerField(message, "pgid").value_or(*pid);
    if (!isProcessId(pgid)) {
        supervisorLog(who + "process group " + std::to_string(pgid) + " out of range");
        return;
    }
    const std::string policy = stringField(message, "policy").value_or("killOnDetach");
    if (policy != "killOnDetach" && policy != "hold") {
        supervisorLog(who + "unsupported policy '" + policy + "'");
        return;
    }
    const std::vector<std::string> roles = stringArrayField(message, "fds").value_or(std::vector<std::string>{});
    // Roles and descriptors are matched by position, so with unequal counts there is no telling
    // which descriptor has which role. A message without roles is accepted as long as it brings no
    // descriptors.
    if (roles.size() != descriptors.size()) {
        supervisorLog(who + std::to_string(descriptors.size()) + " descriptor(s) for roles " + quotedNames(roles));
        return;
    }
    // The descriptors are stored in a map by role; a repeated role would overwrite the first
    // descriptor there and leave it open with no owner.
    if (std::set<std::string>(roles.begin(), roles.end()).size() != roles.size()) {
        supervisorLog(who + "a role named twice in " + quotedNames(roles));
        return;
    }

    Registration registration;
    registration.pid = pid_t(*pid);
    registration.pgid = pid_t(pgid);
    registration.start = *start;
    registration.key = stringField(message, "key");
    registration.hold = policy == "hold";
    registration.meta = stringField(message, "meta");
    registration.holdSeconds = numberField(message, "holdSeconds").value_or(0);
    for (size_t index = 0; index < roles.size(); ++index) registration.descriptors[roles[index]] = descriptors[index];
    descriptors.clear(); // the registration owns them now
    m_registry.record(std::move(registration));
}

// Continue keeps the conversation open, Finished ends the entire hold phase, and Broken drops just
// this connection. A version mismatch therefore ends the hold as bye does, while an unknown op
// only earns an error reply.
Keeper::ClaimantOutcome Keeper::handleClaimantMessage(std::string_view line, int connection)
{
    const auto message = decodeMessage(line);
    const auto op = message ? stringField(*message, "op") : std::nullopt;
    if (!op) return ClaimantOutcome::Continue;
    const int version = m_settings.protocolVersion;
    if (*op == "hello") {
        const auto requested = integerField(*message, "version");
        if (requested && *requested == version) {
            sendReply(connection, Json{{"ok", true}, {"version", version}});
            return ClaimantOutcome::Continue;
        }
        supervisorLog("refusing claimant at protocol " + std::to_string(requested.value_or(-1)));
        sendReply(connection, Json{{"ok", false}, {"version", version}});
        return ClaimantOutcome::Finished;
    }
    if (*op == "list") {
        Json entries = Json::array();
        for (Registration *registration : m_registry.heldUnclaimed()) entries.push_back(listEntry(*registration));
        sendReply(connection, Json{{"ok", true}, {"entries", std::move(entries)}});
        return ClaimantOutcome::Continue;
    }
    if (*op == "claim")
        return handOver(stringField(*message, "key"), connection) == HandOverResult::Vanished ? ClaimantOutcome::Broken
                                                                                                : ClaimantOutcome::Continue;
    if (*op == "bye") return ClaimantOutcome::Finished;
    sendReply(connection, Json{{"ok", false}, {"error", "unknown op"}});
    return ClaimantOutcome::Continue;
}

size_t Keeper::capForRole(const std::string &role) const
{
    if (role == "stderr") return m_settings.errCap;
    if (role == "pty") return m_settings.ptyCap;
    return m_settings.outCap;
}

// Performs a single read, after poll() has reported the descriptor. A full buffer does not stop
// the reading, so the child is not left blocked on a full pipe.
void Keeper::bufferHeldOutput(Registration &registration, const std::string &role)
{
    const auto found = registration.descriptors.find(role);
    if (found == registration.descriptors.end()) return;
    char chunk[FDChannel::chunkSize];
    const ssize_t count = ::read(found->second, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of file and real errors are treated alike; a pty master on Linux reports EIO once its
    // other side has closed. The descriptor goes but the buffered text stays, so an ended session
    // can still be listed and claimed with its last output.
    if (count <= 0) {
        ::close(found->second);
        registration.descriptors.erase(found);
        if (registration.outputRoles().empty()) registration.ended = true;
        return;
    }
    const size_t cap = capForRole(role);
    std::string &buffer = registration.buffered[role];
    // A pty keeps its newest bytes: with a cap of 10, 8 bytes held and 5 arriving make 13, and the
    // oldest 3 are erased. For other roles a chunk that does not fit is dropped whole. Both mark
    // the registration lossy, and since that flag covers all its roles, the log line appears once
    // per registration.
    if (buffer.size() + size_t(count) <= cap || role == "pty") {
        buffer.append(chunk, size_t(count));
        if (buffer.size() > cap) {
            if (!registration.lossy)
                supervisorLog("held " + registration.keyOrPlaceholder() + " passed its " + role + " buffer — keeping the tail");
            registration.lossy = true;
            buffer.erase(0, buffer.size() - cap);
        }
    } else {
        if (!registration.lossy)
            supervisorLog("held " + registration.keyOrPlaceholder() + " overflowed its " + role + " buffer");
        registration.lossy = true;
    }
    // Indexing the map above created an entry even if the chunk was then dropped; an empty one is
    // removed again.
    if (buffer.empty()) registration.buffered.erase(role);
}

Json Keeper::listEntry(const Registration &registration) const
{
    return Json{
        {"key", registration.key.value_or("")},
        {"pid", registration.pid},
        {"meta", registration.meta.value_or("")},
        {"ended", registration.ended},
        {"lossy", registration.lossy},
        {"buffered", registration.bufferedTotal()},
    };
}

// Sends one JSON line carrying the descriptors, then the raw buffered bytes of each role in the
// order of the line's fds. The registration is marked claimed only after the last byte is written,
// so a failure midway leaves it and its buffers available to another claimant.
Keeper::HandOverResult Keeper::handOver(const std::optional<std::string> &key, int connection)
{
    Registration *candidate = nullptr;
    if (key) {
        for (Registration *registration : m_registry.heldUnclaimed()) {
            // A registration without a key matches no claim. If two share a key, the first one in
            // registry order is handed over, and a later claim can reach the second.
            if (registration->key && *registration->key == *key) {
                candidate = registration;
                break;
            }
        }
    }
    if (!candidate) {
        sendReply(connection, Json{{"ok", false}, {"error", "no such session"}});
        return HandOverResult::NoSuchSession;
    }

    std::vector<std::string> roles;
    std::vector<int> descriptors;
    std::vector<size_t> sizes;
    for (const auto &[role, descriptor] : candidate->descriptors) {
        roles.push_back(role);
        descriptors.push_back(descriptor);
        const auto buffer = candidate->buffered.find(role);
        // The claimant needs these lengths to split the unframed bytes that follow. Sizes of 0 and
        // 120 mean nothing for the first role and 120 bytes for the second, after which JSON lines
        // resume.
        sizes.push_back(buffer == candidate->buffered.end() ? 0 : buffer->second.size());
    }
    const Json line{
        {"ok", true},
        {"key", *key},
        {"pid", candidate->pid},
        {"start", candidate->start},
        {"meta", candidate->meta.value_or("")},
        {"ended", candidate->ended},
        {"lossy", candidate->lossy},
        {"fds", roles},
        {"bytes", sizes},
    };
    const auto vanished = [&] {
        supervisorLog("claimant vanished mid-handover of " + *key);
        return HandOverResult::Vanished;
    };
    if (!FDChannel::send(connection, encodeMessage(line), descriptors)) return vanished();
    for (const std::string &role : roles) {
        const auto buffer = candidate->buffered.find(role);
        if (buffer != candidate->buffered.end() && !writeAll(connection, buffer->second)) return vanished();
    }
    candidate->claimed = true;
    // Passing descriptors over a socket gives the receiver its own duplicates, so closing these
    // ends only the supervisor's share.
    closeDescriptors(*candidate);
    supervisorLog("handed " + *key + " (pid " + std::to_string(candidate->pid) + ") to the claimant");
    return HandOverResult::Handed;
}

// Waits until the window runs out, a claimant finishes, nothing is left to claim or poll() fails.
// Each pass serves the claimant first, then new connections, then child output.
void Keeper::runHoldPhase()
{
    std::vector<Registration *> held = m_registry.heldUnclaimed();
    if (held.empty()) return;
    if (m_listener < 0) {
        terminateRegistrations(held, "no rendezvous socket to be claimed through", m_settings.grace);
        return;
    }
    double window = 0;
    // A window given at detach overrides the registrations, even when it is zero. Otherwise the
    // longest request counts for all: 30 and 120 give 120, which a maximum of 60 then cuts to 60.
    if (m_detachHoldSeconds) {
        window = *m_detachHoldSeconds;
    } else {
        for (const Registration *registration : held) window = std::max(window, registration->holdSeconds);
    }
    // Written as a negation so that NaN, which compares false with everything, is also taken as no
    // window.
    if (!(window > 0)) {
        terminateRegistrations(held, "hold window is zero", m_settings.grace);
        return;
    }
    window = std::min(window, m_settings.maximumHoldSeconds);
    supervisorLog("app detached — holding " + std::to_string(held.size()) + " session(s) for "
                  + std::to_string(int64_t(window)) + "s");

    using Clock = std::chrono::steady_clock;
    // The steady clock keeps a change of the system time from stretching or cutting the hold.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window));
    int claimant = -1;
    LineFramer claimantFramer(kLineCap);
    bool finished = false;
    std::string reason = "hold window expired";

    const auto dropClaimant = [&] {
        if (claimant >= 0) ::close(claimant);
        claimant = -1;
    };

    // Remembers what each polled descriptor belonged to by value, so that it can be looked up
    // afresh after the claimant's messages have changed the registry.
    struct OutputSource {
        pid_t pid;
        std::string role;
        int descriptor;
    };

    for (;;) {
        if (Clock::now() >= deadline) break;
        held = m_registry.heldUnclaimed();
        if (held.empty()) break;

        // Rebuilt on every pass because claims and ended output close descriptors. The listener is
        // entry 0 and a claimant, if present, entry 1; outputs then start at 2, so entries[2]
        // pairs with sources[0].
        std::vector<pollfd> entries;
        std::vector<OutputSource> sources;
        entries.push_back({m_listener, POLLIN, 0});
        const size_t claimantIndex = claimant >= 0 ? entries.size() : SIZE_MAX;
        if (claimant >= 0) entries.push_back({claimant, POLLIN, 0});
        const size_t firstOutput = entries.size();
        for (Registration *registration : held) {
            if (registration->ended) continue;
            for (const std::string &role : registration->outputRoles()) {
                const int descriptor = registration->descriptors.at(role);
                entries.push_back({descriptor, POLLIN, 0});
                sources.push_back({registration->pid, role, descriptor});
            }
        }

        // The tick bounds each wait, so the deadline is checked again even when no descriptor
        // becomes ready.
        if (::poll(entries.data(), entries.size(), int(m_settings.holdTick.count())) < 0) {
            if (errno == EINTR && Clock::now() < deadline) continue;
            break;
        }

        if (claimantIndex != SIZE_MAX && entries[claimantIndex].revents != 0) {
            auto received = FDChannel::receive(claimant, FDChannel::chunkSize);
            if (!received) {
                dropClaimant();
            } else {
                // Descriptors a claimant attaches are never used.
                FDChannel::closeAll(received->descriptors);
                claimantFramer.append(received->bytes);
                while (auto line = claimantFramer.nextLine()) {
                    const ClaimantOutcome outcome = handleClaimantMessage(*line, claimant);
                    if (outcome == ClaimantOutcome::Finished) {
                        finished = true;
                        break;
                    }
                    if (outcome == ClaimantOutcome::Broken) {
                        // Whatever of the hand-over reached it, this stream
                        // is no longer framed; another claimant may come.
                        dropClaimant();
                        break;
                    }
                }
            }
        }

        // Handled after the claimant's input, so if that claimant has just been dropped, a waiting
        // connection can take its place in the same pass instead of being told busy.
        if (entries[0].revents != 0) {
            const int connection = acceptSameUser();
            if (connection >= 0) {
                if (claimant < 0) {
                    claimant = connection;
                    // Discards any unfinished line of the previous claimant, which would otherwise
                    // be joined to the first bytes of this one.
                    claimantFramer.reset();
                    // Bounds each blocking send, as this thread also drains the children. A
                    // claimant that stops reading makes the hand-over fail as vanished, and the
                    // session stays claimable.
                    const timeval timeout{time_t(m_settings.claimantSendTimeout.count()), 0};
                    ::setsockopt(claimant, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                } else {
                    sendReply(connection, Json{{"ok", false}, {"error", "busy"}});
                    ::close(connection);
                }
            }
        }

        for (size_t index = firstOutput; index < entries.size(); ++index) {
            if (entries[index].revents == 0) continue;
            const OutputSource &source = sources[index - firstOutput];
            // A claim earlier in this pass may have handed the descriptor on.
            Registration *registration = m_registry.find(source.pid);
            if (!registration || registration->claimed) continue;
            const auto descriptor = registration->descriptors.find(source.role);
            // The role may have closed, or its descriptor changed, since poll() ran; reading is
            // allowed only if the polled number is still the one registered.
            if (descriptor == registration->descriptors.end() || descriptor->second != source.descriptor) continue;
            bufferHeldOutput(*registration, source.role);
        }

        if (finished) {
            reason = "claimant finished";
            break;
        }
    }

    dropClaimant();
    // Queried again because claims in the last pass may have changed the set. Sessions whose
    // output has ended are left out of the termination, but their remaining descriptors are closed
    // with the others.
    std::vector<Registration *> unclaimed = m_registry.heldUnclaimed();
    std::vector<Registration *> running;
    for (Registration *registration : unclaimed)
        if (!registration->ended) running.push_back(registration);
    terminateRegistrations(running, reason, m_settings.grace);
    for (Registration *registration : unclaimed) closeDescriptors(*registration);
}

} // namespace wlsupervisor

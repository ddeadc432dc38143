/*
 * Takes back, over a socket, the child sessions that a previous instance's keeper holds.
 * claimSessions() drives it: connect() greets the keeper and lists its entries into m_available,
 * each claimant chooses among its offers(), claim() receives descriptors and buffered output, and
 * bye() ends the exchange. These steps take m_lock themselves, while the helpers that use the
 * socket run under the caller's lock. Raw bytes may follow a reply line, so m_framer carries
 * whatever was read too far over to the next read.
 */
#include "agents/SupervisorHandover.h"

#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"

#include "foundation/Log.h"

#include "wire/FDChannel.h"

#include <csignal>
#include <unistd.h>

namespace tamb {

namespace {

wire::Json request(std::string_view op)
{
    return wire::Json{{"op", std::string(op)}};
}

} // namespace

void AdoptedChild::closeHandles()
{
    for (auto &[role, handle] : handles)
        if (handle) handle->close();
}

void AdoptedChild::registerWith(ChildProcesses &registry, const std::string &registrationKey, const std::string &registrationMeta,
                                const std::string &label) const
{
    registry.registerAdopted(*this, registrationKey, registrationMeta, label);
}

SupervisorHandover &SupervisorHandover::shared()
{
    // Allocated once and not freed, so the destructor does not run for it at exit.
    static SupervisorHandover *instance = new SupervisorHandover(SupervisorRendezvous::forThisProcess());
    return *instance;
}

SupervisorHandover::SupervisorHandover(SupervisorRendezvous rendezvous)
    : m_rendezvous(std::move(rendezvous))
{
}

SupervisorHandover::~SupervisorHandover()
{
    std::lock_guard lock(m_lock);
    closeConnection();
}

void SupervisorHandover::closeConnection()
{
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
    // Without a connection nothing can be claimed, so the offers go with it.
    m_available.clear();
}

bool SupervisorHandover::sendRequest(const wire::Json &message)
{
    return m_socket >= 0 && wire::FDChannel::send(m_socket, wire::encodeMessage(message));
}

// Descriptors are gathered over all the receives that the line takes. With a null `descriptors`
// those that arrive are closed, so that none leaks.
std::optional<std::string> SupervisorHandover::readLine(std::vector<int> *descriptors)
{
    for (;;) {
        if (auto line = m_framer.nextLine()) return line;
        auto received = wire::FDChannel::receive(m_socket, wire::FDChannel::chunkSize);
        if (!received) return std::nullopt;
        if (descriptors)
            descriptors->insert(descriptors->end(), received->descriptors.begin(), received->descriptors.end());
        else
            wire::FDChannel::closeAll(received->descriptors);
        m_framer.append(received->bytes);
    }
}

// Starts with what the framer holds past the reply line, receives until there is enough, and gives
// the surplus back. With 10 bytes asked for, 4 held and 9 received, 10 are returned and 3 go back
// to the framer.
std::optional<std::string> SupervisorHandover::readBytes(int64_t count)
{
    if (count < 1) return std::string();
    std::string bytes = m_framer.takeAll();
    while (int64_t(bytes.size()) < count) {
        auto received = wire::FDChannel::receive(m_socket, wire::FDChannel::chunkSize);
        if (!received) return std::nullopt;
        wire::FDChannel::closeAll(received->descriptors);
        bytes += received->bytes;
    }
    m_framer.append(std::string_view(bytes).substr(size_t(count)));
    bytes.resize(size_t(count));
    return bytes;
}

bool SupervisorHandover::connect()
{
    std::lock_guard lock(m_lock);
    if (m_connected) return false;
    // Set before anything can fail, so a failed attempt is not repeated: later calls return false.
    m_connected = true;

    const std::string own = m_rendezvous.newSocketPath().value_or("");
    const auto path = SupervisorRendezvous::findPredecessor(m_rendezvous.candidatePointerPaths(), own);
    if (!path) return false;
    m_socket = SupervisorRendezvous::connectSocket(*path);
    if (m_socket < 0) return false;

    wire::Json hello = request("hello");
    hello["version"] = int64_t(protocolVersion);
    std::optional<wire::WireMessage> answer;
    if (sendRequest(hello))
        if (auto line = readLine(nullptr)) answer = wire::WireMessage::parse(*line);
    // No reply, one that does not parse and one without a true "ok" all count as a refusal.
    if (!answer || answer->boolean("ok") != true) {
        Log::supervisor().error("predecessor refused the handover (protocol mismatch or still attached)");
        closeConnection();
        return false;
    }

    std::optional<wire::WireMessage> listed;
    if (sendRequest(request("list")))
        if (auto line = readLine(nullptr)) listed = wire::WireMessage::parse(*line);
    const wire::Json *entries = listed ? listed->find("entries") : nullptr;
    bool entriesAreObjects = entries && entries->is_array();
    // One entry that is not an object rejects the whole list; an empty array passes here and is
    // caught by the empty check further down.
    if (entriesAreObjects)
        for (const wire::Json &entry : *entries) entriesAreObjects = entriesAreObjects && entry.is_object();
    if (!entriesAreObjects) {
        closeConnection();
        return false;
    }
    for (const wire::Json &entry : *entries) {
        wire::WireMessage message{entry};
        const auto key = message.string("key");
        // Entries without a key are skipped; of two with the same key the later one stays.
        if (key && !key->empty()) m_available[*key] = std::move(message);
    }
    if (m_available.empty()) {
        closeConnection();
        return false;
    }
    Log::supervisor().info("predecessor is holding " + std::to_string(m_available.size()) + " session(s)");
    return true;
}

std::vector<SupervisorOffer> SupervisorHandover::offers(std::string_view keyPrefix)
{
    std::lock_guard lock(m_lock);
    std::vector<SupervisorOffer> result;
    for (const auto &[key, entry] : m_available) // a std::map: ascending keys
        if (key.compare(0, keyPrefix.size(), keyPrefix) == 0) result.push_back({key, entry.string("meta").value_or("")});
    return result;
}

std::optional<AdoptedChild> SupervisorHandover::claim(const std::string &key)
{
    std::lock_guard lock(m_lock);
    if (m_socket < 0 || !m_available.count(key)) return std::nullopt;
    // Erased before the request goes out, so a key is asked for at most once, whether or not the
    // claim succeeds.
    m_available.erase(key);

    wire::Json message = request("claim");
    message["key"] = key;
    if (!sendRequest(message)) {
        closeConnection();
        return std::nullopt;
    }
    std::vector<int> descriptors;
    const auto line = readLine(&descriptors);
    const auto reply = line ? wire::WireMessage::parse(*line) : std::nullopt;
    if (!reply || reply->boolean("ok") != true) {
        wire::FDChannel::closeAll(descriptors);
        return std::nullopt;
    }

    std::vector<std::string> names;
    if (const wire::Json *fds = reply->find("fds"); fds && fds->is_array()) {
        for (const wire::Json &name : *fds) {
            if (!name.is_string()) {
                // One name that is not a string voids the whole list, and the size check below
                // then refuses the session.
                names.clear();
                break;
            }
            names.push_back(name.get<std::string>());
        }
    }
    std::vector<int64_t> counts;
    bool countsReadable = true;
    if (const wire::Json *bytes = reply->find("bytes"); bytes && bytes->is_array()) {
        for (const wire::Json &count : *bytes) {
            const std::optional<double> number = count.is_number() ? std::optional<double>(count.get<double>()) : std::nullopt;
            if (!number) {
                counts.clear();
                break;
            }
            // A count the keeper can never hold means the stream is not
            // what it claims to be: nothing after this line can be trusted.
            if (*number < 0 || *number > double(maximumBufferedBytesPerRole)) countsReadable = false;
            counts.push_back(int64_t(*number));
        }
    }
    if (!countsReadable) {
        wire::FDChannel::closeAll(descriptors);
        closeConnection();
        return std::nullopt;
    }
    // Names, descriptors and counts pair up by index, so their sizes must agree: two names with
    // one descriptor are refused, and the descriptor that came is closed.
    if (names.empty() || descriptors.size() != names.size() || counts.size() != names.size()) {
        wire::FDChannel::closeAll(descriptors);
        Log::supervisor().error("handover of " + key + " arrived with " + std::to_string(descriptors.size()) + " descriptor(s) for "
                                + wire::quotedNames(names));
        return std::nullopt;
    }

    AdoptedChild child;
    child.key = key;
    int64_t total = 0;
    // The buffered output follows the reply line in the order of the names, with no marks between
    // roles, so only the counts tell where one ends. A failure midway loses the place in the
    // stream, hence the closed connection.
    for (size_t index = 0; index < names.size(); ++index) {
        const auto bytes = readBytes(counts[index]);
        if (!bytes) {
            wire::FDChannel::closeAll(descriptors);
            closeConnection();
            return std::nullopt;
        }
        if (!bytes->empty()) child.buffered[names[index]] = *bytes;
        total += counts[index];
    }
    const int64_t pid = reply->integer("pid").value_or(0);
    Log::supervisor().info("adopted " + key + " (pid " + std::to_string(pid) + ", " + std::to_string(total) + " buffered byte(s))");
    // A pid outside the 32-bit range names no process of ours; 0 fails every
    // start-time check, so such a child is never signalled.
    child.pid = pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
    child.start = reply->number("start").value_or(0);
    child.meta = reply->string("meta").value_or("");
    child.ended = reply->boolean("ended") == true;
    child.lossy = reply->boolean("lossy") == true;
    // The handles take ownership only here, which is why the earlier exits close the raw
    // descriptors themselves.
    for (size_t index = 0; index < names.size(); ++index) child.handles[names[index]] = FileHandle::adopt(descriptors[index]);
    return child;
}

void SupervisorHandover::bye()
{
    std::lock_guard lock(m_lock);
    // Also the way out when a claim has already closed the connection.
    if (m_socket < 0) return;
    if (!m_available.empty())
        Log::supervisor().info("releasing " + std::to_string(m_available.size()) + " unclaimed session(s)");
    (void)sendRequest(request("bye"));
    closeConnection();
}

void SupervisorHandover::claimSessions(const std::vector<SupervisorClaimant *> &claimants)
{
    if (!connect()) return;
    for (SupervisorClaimant *claimant : claimants) {
        // offers() and claim() release the lock before they return, so choose() and adopt() run
        // without it. Keys claimed earlier are gone from the offers.
        for (const SupervisorOffer &offer : claimant->choose(offers(claimant->keyPrefix()))) {
            std::optional<AdoptedChild> child = claim(offer.key);
            if (!child) continue;
            // The pid may belong to another process by now. The start time tells the two apart,
            // and on a mismatch the handles are closed without any signal.
            if (!isSameProcessAt(child->pid, child->start)) {
                child->closeHandles();
                continue;
            }
            const pid_t pid = child->pid;
            const double start = child->start;
            // adopt() takes the child by move, yet the handles are still needed if it declines.
            AdoptedChild copy = *child; // the handles are shared: closing either closes both
            if (claimant->adopt(std::move(*child))) continue;
            // The signal goes out before the handles are closed, and the pid is checked against
            // its start time once more.
            if (claimant->refusal() == SupervisorRefusal::terminate) (void)signalIfSameProcess(pid, start, SIGTERM);
            copy.closeHandles();
        }
        claimant->finishClaiming();
    }
    bye();
}

} // namespace tamb

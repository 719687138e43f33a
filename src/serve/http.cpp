#include "serve/http.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Connections open at once. Past this, the one that has been at its current
// step longest (waiting for a request, or taking a reply) is closed to make
// room, so clients that only hold connections open, or read their replies a
// byte at a time, cannot keep a new one out.
constexpr size_t maxConnections = 256;
// A request head longer than this is refused: the server's own pages never
// need one.
constexpr size_t maxHeadSize = 16 * 1024;
constexpr int sendBuffer = 256 * 1024;
// A reply whose client takes nothing for this long is given up.
constexpr std::chrono::seconds sendTimeout{5};
// A comment line on a quiet event stream keeps proxies and browsers from
// thinking it dead.
constexpr std::chrono::seconds heartbeat{10};
// How often an event stream looks whether its page has gone, so that its
// slot is soon free for another page.
constexpr std::chrono::milliseconds streamLook{500};

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

Reply plain(int status, std::string text) { return {status, "text/plain", std::move(text), "", {}, {}}; }

std::string replyHead(const Reply& reply, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reasonPhrase(reply.status)) +
                       "\r\nContent-Type: " + reply.contentType +
                       "\r\nContent-Length: " + std::to_string(reply.contentLength()) +
                       "\r\nCache-Control: no-store\r\n";
    if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
    if (reply.status == 405) head += "Allow: GET, HEAD\r\n";
    if (!reply.contentRange.empty()) head += "Content-Range: " + reply.contentRange + "\r\n";
    if (reply.file && reply.file->insert.empty()) head += "Accept-Ranges: bytes\r\n";
    if (!keepAlive) head += "Connection: close\r\n";
    return head + "\r\n";
}

bool sendAll(int socket, std::string_view data, int flags = 0) {
    while (!data.empty()) {
        const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Bytes of a file straight to the socket, never through this process's
// memory.
bool sendFilePart(int socket, int file, uint64_t offset, uint64_t length) {
    off_t at = static_cast<off_t>(offset);
    while (length > 0) {
        const ssize_t n = ::sendfile(socket, file, &at, static_cast<size_t>(std::min<uint64_t>(length, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        // 0: the file has become shorter than the length the reply announced.
        if (n <= 0) return false;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool sendReply(int socket, const Reply& reply, bool withBody, bool keepAlive) {
    const std::string head = replyHead(reply, keepAlive);
    if (!withBody) return sendAll(socket, head);
    if (!reply.file) return sendAll(socket, head + reply.body);
    const FileBody& body = *reply.file;
    const uint64_t before = std::min(body.insertAt, body.length);
    return sendAll(socket, head, MSG_MORE) && sendFilePart(socket, body.file.fd(), body.offset, before) &&
           sendAll(socket, body.insert) &&
           sendFilePart(socket, body.file.fd(), body.offset + before, body.length - before);
}

// Where the head at the start of buffer ends, past its empty line; npos
// while it has not all arrived.
size_t headEnd(std::string_view buffer) {
    const size_t crlf = buffer.find("\r\n\r\n");
    const size_t lf = buffer.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) return crlf + 4;
    return lf == std::string_view::npos ? lf : lf + 2;
}

enum class HeadRead { Whole, Ended, TooLarge };

// Reads until buffer starts with a whole request head, and says where it
// ends. The connection has idleTimeout to begin a request and headTimeout to
// finish its head, however slowly it keeps sending.
HeadRead readHead(int socket, std::string& buffer, size_t& end) {
    Clock::time_point deadline = Clock::now() + (buffer.empty() ? idleTimeout : headTimeout);
    bool begun = !buffer.empty();
    for (;;) {
        // Empty lines before a request are allowed, and mean nothing.
        buffer.erase(0, std::min(buffer.find_first_not_of("\r\n"), buffer.size()));
        if ((end = headEnd(buffer)) != std::string_view::npos) return HeadRead::Whole;
        if (buffer.size() > maxHeadSize) return HeadRead::TooLarge;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return HeadRead::Ended;
        pollfd ready{socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return HeadRead::Ended;
        char chunk[4096];
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return HeadRead::Ended;
        if (!begun) {
            begun = true;
            deadline = Clock::now() + headTimeout;
        }
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// Whether the client at the other end of socket has closed its side.
bool peerGone(int socket) {
    pollfd ready{socket, POLLIN | POLLRDHUP, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    if (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char ignored[512];
    return ::recv(socket, ignored, sizeof ignored, MSG_DONTWAIT) == 0;
}

std::string_view unbracketed(std::string_view address) {
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        return address.substr(1, address.size() - 2);
    return address;
}

}  // namespace

struct PreviewServer::Impl {
    BuildNews& news;
    std::mutex siteMutex;
    ServeSite site;
    int listener = -1;
    int stopPipe[2] = {-1, -1};

    // The open connections, each served by a thread of its own: since when
    // it has been at its current step, and whether it has been closed to
    // make room.
    struct Connection {
        Clock::time_point since;
        bool evicted = false;
    };
    std::mutex connectionsMutex;
    std::condition_variable connectionsChanged;
    std::map<int, Connection> connections;
    size_t evictedCount = 0;  // connections closed to make room, not yet gone
    bool stopping = false;    // guarded by connectionsMutex

    ServeSite current() {
        std::lock_guard lock(siteMutex);
        return site;
    }

    bool isStopping() {
        std::lock_guard lock(connectionsMutex);
        return stopping;
    }

    // The connection starts a step: waiting for a request, or replying.
    void step(int socket) {
        std::lock_guard lock(connectionsMutex);
        connections[socket].since = Clock::now();
    }

    // Makes room for one more connection; false once the server is stopping.
    // A connection closed to make room counts as gone at once: its thread
    // leaves soon, and a new client never waits for it.
    bool admit(int socket) {
        std::lock_guard lock(connectionsMutex);
        if (stopping) return false;
        while (connections.size() - evictedCount >= maxConnections) {
            auto oldest = connections.end();
            for (auto at = connections.begin(); at != connections.end(); ++at)
                if (!at->second.evicted && (oldest == connections.end() || at->second.since < oldest->second.since))
                    oldest = at;
            // Its thread sees the connection end, and leaves.
            ::shutdown(oldest->first, SHUT_RDWR);
            oldest->second.evicted = true;
            ++evictedCount;
        }
        connections[socket] = {Clock::now(), false};
        return true;
    }

    void leave(int socket) {
        std::lock_guard lock(connectionsMutex);
        const auto connection = connections.find(socket);
        if (connection->second.evicted) --evictedCount;
        connections.erase(connection);
        // Closed under the lock, so that no one shuts down another
        // connection that is given the same number.
        ::close(socket);
        // Under the lock too: once the last connection has gone, run may
        // return and the server end, and nothing of it may be touched after.
        connectionsChanged.notify_all();
    }

    void serveConnection(int socket) {
        const timeval limit{sendTimeout.count(), 0};
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A fixed send buffer, not one that grows to megabytes: a crowd of
        // clients that never read their replies then holds little of the
        // system's memory.
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        std::string buffer;
        for (;;) {
            step(socket);
            size_t end = 0;
            const HeadRead read = readHead(socket, buffer, end);
            step(socket);
            if (read == HeadRead::TooLarge) {
                sendReply(socket, plain(431, "Request head too large\n"), true, false);
                return;
            }
            if (read != HeadRead::Whole) return;
            const std::optional<ServeRequest> request = parseRequestHead(std::string_view(buffer).substr(0, end));
            buffer.erase(0, end);
            if (!request) {
                sendReply(socket, plain(400, "Bad request\n"), true, false);
                return;
            }
            const bool withBody = request->method != "HEAD";
            // The connection of a refused request is not kept: a body it
            // may carry is never read.
            if (const std::optional<Reply> refused = refusal(*request, current())) {
                sendReply(socket, *refused, withBody, false);
                return;
            }
            const std::string_view path = std::string_view(request->target).substr(0, request->target.find('?'));
            if (request->method == "GET" && path == buildEventsPath) {
                streamEvents(socket);
                return;
            }
            const bool keepAlive = request->keepAlive && !request->hasBody && !isStopping();
            if (!sendReply(socket, respond(*request, current(), news), withBody, keepAlive) || !keepAlive) return;
        }
    }

    // The numbers of finished builds, one message each, for as long as the
    // page listens. A stream refused (all slots are taken) ends its
    // connection at once; the page polls instead.
    void streamEvents(int socket) {
        if (!news.openStream()) {
            sendReply(socket, plain(503, "Too many open pages are listening\n"), true, false);
            return;
        }
        struct Slot {
            BuildNews& news;
            ~Slot() { news.closeStream(); }
        } slot{news};
        // The stream lasts as long as the connection, so it needs neither a
        // length nor chunks.
        if (!sendAll(socket,
                     "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                     "Connection: close\r\n\r\n"))
            return;
        uint64_t seen = news.current();
        if (!sendAll(socket, "data: " + std::to_string(seen) + "\n\n")) return;
        Clock::time_point lastSent = Clock::now();
        for (;;) {
            const uint64_t build = news.waitForNews(seen, streamLook);
            if (news.stopping() || peerGone(socket)) return;
            std::string message;
            if (build != seen)
                message = "data: " + std::to_string(build) + "\n\n";
            else if (Clock::now() - lastSent >= heartbeat)
                message = ":\n\n";
            if (message.empty()) continue;
            if (!sendAll(socket, message)) return;
            seen = build;
            lastSent = Clock::now();
        }
    }

    void startConnection(int socket) {
        if (!admit(socket)) {
            ::close(socket);
            return;
        }
        try {
            std::thread([this, socket] {
                serveConnection(socket);
                leave(socket);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this client is turned away.
            leave(socket);
        }
    }
};

PreviewServer::PreviewServer(BuildNews& news, std::string folder, SiteDocuments* documents)
    : impl_(new Impl{news, {}, {}, -1, {-1, -1}, {}, {}, {}, 0, false}) {
    impl_->site.folder = std::move(folder);
    impl_->site.documents = documents;
    if (::pipe2(impl_->stopPipe, O_CLOEXEC) != 0) impl_->stopPipe[0] = impl_->stopPipe[1] = -1;
}

PreviewServer::~PreviewServer() {
    for (const int fd : {impl_->listener, impl_->stopPipe[0], impl_->stopPipe[1]})
        if (fd >= 0) ::close(fd);
}

int PreviewServer::bind(const std::string& address, int port) {
    const std::string host(unbracketed(address));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int looked = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (looked == EAI_SYSTEM) return errno ? errno : EADDRNOTAVAIL;
    if (looked != 0 || !found) return doesNotResolve;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> held(found, &::freeaddrinfo);

    const int socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return errno;
    // SO_REUSEADDR only: a port in TIME_WAIT may be taken again at once, but
    // one that another server listens on is refused, never shared.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A backlog as long as the system allows, so that a crowd of clients
    // connecting at once waits in line instead of being dropped (and trying
    // again only a second later).
    if (::bind(socket, found->ai_addr, found->ai_addrlen) != 0 || ::listen(socket, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(socket);
        return error;
    }
    impl_->listener = socket;
    std::lock_guard lock(impl_->siteMutex);
    impl_->site.bindAddress = address;
    impl_->site.port = port;
    return 0;
}

void PreviewServer::setPrefix(std::string prefix) {
    std::lock_guard lock(impl_->siteMutex);
    impl_->site.prefix = std::move(prefix);
}

void PreviewServer::run() {
    Impl& impl = *impl_;
    for (;;) {
        pollfd ready[2] = {{impl.listener, POLLIN, 0}, {impl.stopPipe[0], POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) break;
        if (ready[1].revents || impl.isStopping()) break;
        if (!(ready[0].revents & POLLIN)) continue;
        const int socket = ::accept4(impl.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket >= 0) {
            impl.startConnection(socket);
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
            // Out of descriptors for now: let connections end before the next.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // New clients are refused from now on, not left waiting in line.
    ::close(impl.listener);
    impl.listener = -1;
    std::unique_lock lock(impl.connectionsMutex);
    impl.connectionsChanged.wait(lock, [&impl] { return impl.connections.empty(); });
}

void PreviewServer::stop() {
    Impl& impl = *impl_;
    impl.news.stop();
    {
        std::lock_guard lock(impl.connectionsMutex);
        impl.stopping = true;
        // Every connection's thread sees its connection end, and leaves.
        for (const auto& [socket, connection] : impl.connections) ::shutdown(socket, SHUT_RDWR);
    }
    impl.connectionsChanged.notify_all();
    if (impl.stopPipe[1] >= 0) (void)!::write(impl.stopPipe[1], "x", 1);
}

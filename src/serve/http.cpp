#include "serve/http.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

namespace {

// Workers for ordinary requests stay free however many pages listen: each
// event stream holds one worker, and a browser keeps a few more connections
// open per site.
constexpr size_t workerCount = 16;
constexpr std::chrono::milliseconds heartbeat{10000};

ServeRequest fromLibrary(const httplib::Request& request) {
    ServeRequest r{request.method, request.target, std::nullopt};
    if (request.has_header("Host")) r.host = request.get_header_value("Host");
    return r;
}

void toLibrary(const Reply& reply, httplib::Response& response) {
    response.status = reply.status;
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    if (reply.status == 405) response.set_header("Allow", "GET, HEAD");
    response.set_content(reply.body, reply.contentType);
}

}  // namespace

struct PreviewServer::Impl {
    httplib::Server server;
    BuildNews& news;
    std::mutex mutex;
    ServeSite site;

    ServeSite current() {
        std::lock_guard lock(mutex);
        return site;
    }

    void streamEvents(httplib::Response& response) {
        if (!news.openStream()) {
            // The page polls instead.
            response.status = 503;
            response.set_content("Too many open pages are listening\n", "text/plain");
            return;
        }
        auto seen = std::make_shared<std::optional<uint64_t>>();
        BuildNews& n = news;
        response.set_chunked_content_provider(
            "text/event-stream",
            [&n, seen](size_t, httplib::DataSink& sink) {
                const uint64_t build = *seen ? n.waitForNews(**seen, heartbeat) : n.current();
                if (n.stopping()) return false;
                // A comment line keeps the stream alive and finds out, by
                // failing, when the page has gone: its worker is then freed.
                const std::string message =
                    *seen && **seen == build ? std::string(":\n\n") : "data: " + std::to_string(build) + "\n\n";
                *seen = build;
                return sink.write(message.data(), message.size());
            },
            [&n](bool) { n.closeStream(); });
    }
};

PreviewServer::PreviewServer(BuildNews& news, std::string folder) : impl_(new Impl{{}, news, {}, {}}) {
    impl_->site.folder = std::move(folder);
    httplib::Server& server = impl_->server;
    Impl& impl = *impl_;

    // The library's default also sets SO_REUSEPORT, which would let a second
    // server start on a busy port and split the requests with the first.
    server.set_socket_options([](socket_t sock) {
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    server.new_task_queue = [] { return new httplib::ThreadPool(workerCount); };
    server.set_keep_alive_timeout(2);
    server.set_default_headers({{"Cache-Control", "no-store"}});

    server.set_pre_routing_handler([&impl](const httplib::Request& request, httplib::Response& response) {
        if (const std::optional<Reply> refused = refusal(fromLibrary(request), impl.current())) {
            toLibrary(*refused, response);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(std::string(buildEventsPath),
               [&impl](const httplib::Request&, httplib::Response& response) { impl.streamEvents(response); });
    // Every file goes through respond, never through the library's own file
    // serving: that is where an HTML page gets its reload element, and its
    // length is known before the reply is written.
    server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
        toLibrary(respond(fromLibrary(request), impl.current(), impl.news), response);
    });
}

PreviewServer::~PreviewServer() = default;

int PreviewServer::bind(const std::string& address, int port) {
    errno = 0;
    // The library keeps the reason of a failed bind in errno; an address
    // that does not resolve leaves none.
    if (!impl_->server.bind_to_port(address, port)) return errno ? errno : EADDRNOTAVAIL;
    std::lock_guard lock(impl_->mutex);
    impl_->site.bindAddress = address;
    impl_->site.port = port;
    return 0;
}

void PreviewServer::setPrefix(std::string prefix) {
    std::lock_guard lock(impl_->mutex);
    impl_->site.prefix = std::move(prefix);
}

void PreviewServer::run() { impl_->server.listen_after_bind(); }

void PreviewServer::stop() {
    impl_->news.stop();
    impl_->server.stop();
}

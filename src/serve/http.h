#pragma once

// The preview server on its socket: reads request heads, hands them to
// serve/respond.h and sends the replies, and carries the event stream of
// serve/reload.h. Each connection has a thread of its own, which waits for
// a request head only so long (a client that sends its head a byte at a time
// is cut off), so a few slow or idle clients never keep a page from anyone
// else.

#include <chrono>
#include <memory>
#include <string>

#include "serve/reload.h"
#include "serve/respond.h"

// Event streams the server keeps open at most (see BuildNews). A browser
// opens about six connections to one site in all; with at most four held by
// streams, pages still load while many tabs are open, and the tabs refused a
// stream poll instead.
inline constexpr size_t maxEventStreams = 4;

// How long a connection may wait with nothing sent before a request, and how
// long a request head may take to arrive once it has begun.
inline constexpr std::chrono::seconds idleTimeout{5};
inline constexpr std::chrono::seconds headTimeout{3};

class PreviewServer {
  public:
    // What bind returns for an address that names no host.
    static constexpr int doesNotResolve = -1;

    // news and documents outlive the server; without documents, the
    // folder's own feed and sitemap are served.
    PreviewServer(BuildNews& news, std::string folder, SiteDocuments* documents = nullptr);
    ~PreviewServer();

    // Listens on address (a name, or an address in digits, in square
    // brackets or not) and port, refusing a port that another socket holds
    // (the port is never shared). 0, doesNotResolve, or the error number
    // (EADDRINUSE for a port that is taken).
    int bind(const std::string& address, int port);

    // The path the pages are served under, from now on.
    void setPrefix(std::string prefix);

    // Answers requests until stop is called (from another thread); returns
    // once every connection has ended.
    void run();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

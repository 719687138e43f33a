#pragma once

// The preview server on its socket: the HTTP library carries the replies of
// serve/respond.h and the event stream of serve/reload.h.

#include <memory>
#include <string>

#include "core/errors.h"
#include "serve/reload.h"
#include "serve/respond.h"

// Event streams the server keeps open at most (see BuildNews). A browser
// opens about six connections to one site in all; with at most four held by
// streams, pages still load while many tabs are open, and the tabs refused a
// stream poll instead.
inline constexpr size_t maxEventStreams = 4;

class PreviewServer {
  public:
    // news outlives the server.
    PreviewServer(BuildNews& news, std::string folder);
    ~PreviewServer();

    // Listens on address and port, refusing a port that another socket
    // holds (the port is never shared). 0, or the error number (EADDRINUSE
    // for a port that is taken).
    int bind(const std::string& address, int port);

    // The path the pages are served under, from now on.
    void setPrefix(std::string prefix);

    // Answers requests until stop is called (from another thread).
    void run();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

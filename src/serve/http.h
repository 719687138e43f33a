#pragma once

// The preview server on its socket: the HTTP library carries the replies of
// serve/respond.h and the event stream of serve/reload.h.

#include <memory>
#include <string>

#include "errors.h"
#include "serve/reload.h"
#include "serve/respond.h"

// Event streams the server keeps open at most (see BuildNews).
inline constexpr size_t maxEventStreams = 6;

class PreviewServer {
  public:
    // news outlives the server.
    PreviewServer(BuildNews& news, std::string folder);
    ~PreviewServer();

    // Listens on address and port, refusing a port that another socket
    // holds (the port is never shared).
    MaybeError bind(const std::string& address, int port);

    // The path the pages are served under, from now on.
    void setPrefix(std::string prefix);

    // Answers requests until stop is called (from another thread).
    void run();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

#pragma once

// The preview server's answers, apart from the socket: a request head in, a
// reply out. serve/http.h only carries them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "serve/paths.h"
#include "serve/reload.h"

class SiteDocuments;

// A file opened for one reply; closed with it.
class OpenFile {
  public:
    OpenFile() = default;
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OpenFile& operator=(OpenFile&& other) noexcept;
    ~OpenFile();
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// A body sent straight from an open file, never read whole into memory: the
// file's bytes from offset on, length of them, with insert put in after the
// first insertAt of those bytes (an HTML page's reload element). The file
// stays open for the whole reply, so a build that renames a new page over it
// meanwhile changes nothing in what is sent.
struct FileBody {
    OpenFile file;
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t insertAt = 0;
    std::string insert;
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;      // unless file is set
    std::string location;  // for redirects
    std::optional<FileBody> file;
    std::string contentRange;  // for 206 and 416

    uint64_t contentLength() const { return file ? file->length + file->insert.size() : body.size(); }
};

// What the replies depend on: where the pages are, the path they are served
// under, and the address and port the server listens on.
struct ServeSite {
    std::string folder;  // the output folder
    std::string prefix;  // the path of relativePath (addressPath), or empty
    std::string bindAddress;
    int port = 0;
    SiteDocuments* documents = nullptr;  // served in place of the folder's feed and sitemap
};

// The media type of a file, by its name's extension.
std::string contentType(std::string_view file);

// The refusal that a request gets before anything else is looked at: 400
// for a head with two Host fields, 403 for a Host that is not this server's,
// 405 for a method other than GET and HEAD; nothing for a request that may
// go on.
std::optional<Reply> refusal(const ServeRequest& request, const ServeSite& site);

// The reply to a GET or HEAD (the caller sends no body for a HEAD). No lock
// is taken: the build replaces each page by renaming a whole new file over
// it, so the file opened is always whole. An HTML page gets the reload
// element, naming the build that news reported before the page was opened,
// so a page is never newer than the build it names; it is sent whole,
// whatever Range asks. Another file honours a Range of one part (206, or 416
// when it starts past the end) and is sent whole for any other Range. The
// feed and the sitemap are the ones made in memory (see SiteDocuments), the
// folder's own only when none could be made. A missing file gets the
// folder's 404.html, with status 404, when it has one.
Reply respond(const ServeRequest& request, const ServeSite& site, const BuildNews& news);

/*
 * Works out the reply to one request head without touching the socket. respond answers the reload
 * script's own paths first, then turns the target into a file, which openServed takes from memory
 * or from below the output folder. The descriptor moves from Opened into the reply's FileBody;
 * where another reply is given instead, it is closed on return. HTML goes through pageReply, which
 * adds the reload element, while other files may be sent in part.
 */
#include "serve/respond.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "core/text.h"
#include "serve/documents.h"
#include "serve/paths.h"

namespace {

constexpr std::string_view notFoundPage = "404.html";

Reply redirect(std::string location) { return {301, "text/plain", "Moved\n", std::move(location), {}, {}}; }

std::optional<std::string> realPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool isHtml(std::string_view type) { return type == "text/html"; }

// A file below the output folder, opened; links are followed, but only to
// what stays inside the folder. Nothing when there is no such file.
struct Opened {
    OpenFile file;
    struct stat info {};
};

std::optional<Opened> withInfo(OpenFile file) {
    Opened opened{std::move(file), {}};
    // Type and size are asked of the descriptor, not the path, so they belong to the file that was
    // opened even if a build has since renamed another over it.
    if (opened.file.fd() < 0 || ::fstat(opened.file.fd(), &opened.info) != 0) return std::nullopt;
    return opened;
}

std::optional<Opened> openBelow(const std::string& folder, const std::string& file) {
    // The folder is resolved as well, since it may itself be a link: with public linked to
    // /srv/out, public/a.html resolves to /srv/out/a.html, which lies inside the resolved folder
    // only.
    const std::optional<std::string> root = realPath(folder);
    const std::optional<std::string> resolved = realPath(folder + "/" + file);
    if (!root || !resolved || !isInside(*root, *resolved)) return std::nullopt;
    // Without blocking: opening a pipe that no one writes to would wait forever.
    return withInfo(OpenFile(::open(resolved->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
}

// The file a request names: a document made in memory, else the folder's.
std::optional<Opened> openServed(const ServeSite& site, const std::string& file) {
    if (site.documents)
        if (std::optional<OpenFile> made = site.documents->open(file)) return withInfo(std::move(*made));
    return openBelow(site.folder, file);
}

Reply pageReply(int status, Opened opened, std::string type, uint64_t build) {
    const uint64_t size = static_cast<uint64_t>(opened.info.st_size);
    // Has to come before the file is moved into the body. For a page of 1000 bytes with the tag at
    // 980 and the 57-byte element of build 7, the reply is 980 bytes, the element, then 20 bytes:
    // 1057 in all.
    const uint64_t at = elementOffset(opened.file.fd(), size);
    return {status, std::move(type), "", "", FileBody{std::move(opened.file), 0, size, at, reloadElement(build)}, ""};
}

// The folder's own page carries the reload element, so a missing page that a later build writes
// shows up by itself; the plain text reply has no script and stays as it is.
Reply notFound(const ServeSite& site, uint64_t build) {
    std::optional<Opened> page = openBelow(site.folder, std::string(notFoundPage));
    if (page && S_ISREG(page->info.st_mode)) return pageReply(404, std::move(*page), "text/html", build);
    return {404, "text/plain", "Not found\n", "", {}, {}};
}

}  // namespace

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    // Assigning a file to itself would otherwise close it and lose the descriptor. The other
    // object is left at -1 so that its destructor closes nothing.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string contentType(std::string_view file) {
    // Names are looked up in lower case, so they must be written that way here. isHtml compares
    // the whole type: adding a charset to text/html would stop pages from getting the reload
    // element.
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"rss", "application/rss+xml"},
        {"atom", "application/atom+xml"},
        {"txt", "text/plain"},
        {"md", "text/markdown"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/vnd.microsoft.icon"},
        {"pdf", "application/pdf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"mp3", "audio/mpeg"},
        {"ogg", "audio/ogg"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"wasm", "application/wasm"},
        {"map", "application/json"},
    };
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    // A dot before the last slash belongs to a folder: v1.2/readme has no extension, while
    // img/A.PNG gives png.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    const std::string extension = lowered(file.substr(dot + 1));
    for (const auto& [known, type] : types)
        if (extension == known) return std::string(type);
    return "application/octet-stream";
}

std::optional<Reply> refusal(const ServeRequest& request, const ServeSite& site) {
    if (request.hostRepeated) return Reply{400, "text/plain", "Bad request: more than one Host\n", "", {}, {}};
    // A request without a Host is refused here too.
    if (!request.host || !hostAllowed(*request.host, site.bindAddress, site.port))
        return Reply{403, "text/plain", "Forbidden: this preview answers only to its own address\n", "", {}, {}};
    if (request.method != "GET" && request.method != "HEAD")
        return Reply{405, "text/plain", "Method not allowed\n", "", {}, {}};
    return std::nullopt;
}

Reply respond(const ServeRequest& request, const ServeSite& site, const BuildNews& news) {
    const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    if (path == reloadScriptPath) return {200, "text/javascript", std::string(reloadScript()), "", {}, {}};
    // Taken before the page is opened: a build announced later may have
    // written the page already, and the page then reloads once more than it
    // needs to, never once less.
    const uint64_t build = news.current();
    if (path == buildNumberPath) return {200, "text/plain", std::to_string(build), "", {}, {}};
    if (path == buildFailuresPath) return {200, "text/plain", news.failures(), "", {}, {}};
    // With the prefix /blog, both / and /blog go to /blog/, which matches neither test, so the
    // redirect does not repeat.
    if (!site.prefix.empty() && (path == "/" || path == site.prefix)) return redirect(site.prefix + "/");
    const std::optional<std::string> file = fileForTarget(request.target, site.prefix);
    if (!file) return notFound(site, build);
    std::optional<Opened> opened = openServed(site, *file);
    if (!opened) return notFound(site, build);
    // Without the final slash a browser resolves relative links against the parent: a.css on /docs
    // would be asked for as /a.css, not /docs/a.css.
    if (S_ISDIR(opened->info.st_mode)) return redirect(std::string(path) + "/");
    if (!S_ISREG(opened->info.st_mode)) return notFound(site, build);

    std::string type = contentType(*file);
    // HTML leaves before Range is looked at: once the element is inserted, offsets in the file no
    // longer match those in the reply.
    if (isHtml(type)) return pageReply(200, std::move(*opened), std::move(type), build);
    const uint64_t size = static_cast<uint64_t>(opened->info.st_size);
    const RangeAnswer range = rangeFor(request.range.value_or(""), size);
    if (range.kind == RangeAnswer::Kind::Unsatisfiable)
        return {416, "text/plain", "Range not satisfiable\n", "", {}, "bytes */" + std::to_string(size)};
    if (range.kind == RangeAnswer::Kind::Part) {
        // The last position is inclusive, hence the - 1: 50 bytes from 100 on, out of 1000, give
        // 100-149/1000.
        std::string sent = "bytes " + std::to_string(range.first) + "-" +
                           std::to_string(range.first + range.length - 1) + "/" + std::to_string(size);
        FileBody part{std::move(opened->file), range.first, range.length, 0, ""};
        return {206, std::move(type), "", "", std::move(part), std::move(sent)};
    }
    return {200, std::move(type), "", "", FileBody{std::move(opened->file), 0, size, 0, ""}, ""};
}

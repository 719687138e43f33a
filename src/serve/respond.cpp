#include "serve/respond.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "core/files.h"
#include "serve/paths.h"

namespace {

Reply notFound() { return {404, "text/plain", "Not found\n", ""}; }

Reply redirect(std::string location) { return {301, "text/plain", "Moved\n", std::move(location)}; }

std::optional<std::string> realPath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool isHtml(std::string_view type) { return type == "text/html"; }

}  // namespace

std::string contentType(std::string_view file) {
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
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string extension(file.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [known, type] : types)
        if (extension == known) return std::string(type);
    return "application/octet-stream";
}

std::optional<Reply> refusal(const ServeRequest& request, const ServeSite& site) {
    if (!request.host || !hostAllowed(*request.host, site.bindAddress, site.port))
        return Reply{403, "text/plain", "Forbidden: this preview answers only to its own address\n", ""};
    if (request.method != "GET" && request.method != "HEAD")
        return Reply{405, "text/plain", "Method not allowed\n", ""};
    return std::nullopt;
}

Reply respond(const ServeRequest& request, const ServeSite& site, const BuildNews& news) {
    const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    if (path == reloadScriptPath) return {200, "text/javascript", std::string(reloadScript()), ""};
    if (path == buildNumberPath) return {200, "text/plain", std::to_string(news.current()), ""};
    if (!site.prefix.empty() && (path == "/" || path == site.prefix)) return redirect(site.prefix + "/");
    const std::optional<std::string> file = fileForTarget(request.target, site.prefix);
    if (!file) return notFound();

    FolderLock lock;
    if (lockFolder(site.folder, LockMode::Shared, lock)) return notFound();
    // Links are followed, but only to what stays inside the output folder.
    const std::optional<std::string> folder = realPath(site.folder);
    const std::optional<std::string> resolved = realPath(site.folder + "/" + *file);
    if (!folder || !resolved || !isInside(*folder, *resolved)) return notFound();
    struct stat info {};
    if (::stat(resolved->c_str(), &info) != 0) return notFound();
    if (S_ISDIR(info.st_mode)) return redirect(std::string(path) + "/");
    if (!S_ISREG(info.st_mode)) return notFound();
    ReadResult read = tryReadFile(*resolved);
    if (read.error) return notFound();
    const uint64_t build = news.current();
    lock = FolderLock();

    Reply reply{200, contentType(*file), std::move(read.text), ""};
    if (isHtml(reply.contentType)) reply.body = withElement(reply.body, reloadElement(build));
    return reply;
}

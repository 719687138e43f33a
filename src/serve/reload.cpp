/*
 * Lets open pages notice that a newer build has finished. Every page is stamped with a build
 * number; its script compares that with the numbers the server reports and reloads on a
 * difference. BuildNews keeps the number, the failures, the stream count and the stop flag behind
 * one mutex, and announce and stop wake the threads blocked in waitForNews. elementOffset finds
 * the place for the stamp by reading the page from its end.
 */
#include "serve/reload.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/text.h"

namespace {

// The test is for a different number, not a greater one: counting starts at 0 in each BuildNews,
// so a page stamped 7 also reloads when a restarted server reports 1. An event source that failed
// but is not closed reconnects by itself, so only a closed one is replaced by polling.
constexpr std::string_view script = R"JS(// Reloads this page when the preview server has finished a newer build.
(function () {
  var me = document.currentScript;
  var shown = me ? me.getAttribute('data-build') : null;
  var source = null, poller = null, retry = null;

  function consider(build) {
    build = String(build).trim();
    if (shown === null) shown = build;
    else if (build !== shown) location.reload();
  }
  function poll() {
    fetch('/__sitro/build', {cache: 'no-store'})
      .then(function (r) { return r.ok ? r.text() : null; })
      .then(function (text) { if (text !== null) consider(text); }, function () {});
  }
  function startPolling() { if (!poller) poller = setInterval(poll, 1000); }
  function stopPolling() { if (poller) { clearInterval(poller); poller = null; } }
  function listen() {
    if (source || document.hidden) return;
    if (typeof EventSource !== 'function') { startPolling(); return; }
    source = new EventSource('/__sitro/events');
    source.onmessage = function (event) { stopPolling(); consider(event.data); };
    source.onerror = function () {
      // Refused (all streams taken) or cut: poll, and ask for a stream later.
      if (source.readyState !== EventSource.CLOSED) return;
      source = null;
      startPolling();
      if (!retry) retry = setTimeout(function () { retry = null; listen(); }, 10000);
    };
  }
  function hush() {
    if (source) { source.close(); source = null; }
    stopPolling();
  }
  // The last build's failures over the page, until a build without any.
  function showFailures(text) {
    if (!text || !document.body) return;
    var box = document.createElement('div');
    box.setAttribute('style', 'position:fixed;left:0;right:0;top:0;z-index:2147483647;margin:0;padding:1em;' +
      'background:#fff0f0;color:#600;border-bottom:3px solid #c00;font:14px/1.4 monospace;' +
      'white-space:pre-wrap;max-height:50vh;overflow:auto');
    box.textContent = 'The last build failed; this page is what public/ holds.\n\n' + text;
    document.body.appendChild(box);
  }
  fetch('/__sitro/failures', {cache: 'no-store'})
    .then(function (r) { return r.ok ? r.text() : ''; })
    .then(showFailures, function () {});
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) hush();
    else { poll(); listen(); }
  });
  listen();
})();
)JS";

constexpr std::string_view bodyEndTag = "</body>";

// The loop lowers at before using it, hence the + 1: in 10 bytes it starts at 4 and first tries 3,
// the last place where the 7-byte tag fits. Shorter input tries nothing.
size_t lastBodyEnd(std::string_view html) {
    constexpr std::string_view tag = bodyEndTag;
    for (size_t at = html.size() >= tag.size() ? html.size() - tag.size() + 1 : 0; at-- > 0;) {
        if (startsWithNoCase(html.substr(at), tag)) return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string reloadElement(uint64_t build) {
    return "<script src=\"" + std::string(reloadScriptPath) + "\" data-build=\"" + std::to_string(build) +
           "\"></script>";
}

uint64_t elementOffset(int fd, uint64_t size, size_t window) {
    constexpr size_t overlap = bodyEndTag.size() - 1;
    // Each step back covers window minus overlap bytes, so a window of 6 would read the same bytes
    // forever; the least allowed, 13, moves back 7.
    window = std::max(window, bodyEndTag.size() + overlap);
    std::string buffer(static_cast<size_t>(std::min<uint64_t>(window, size)), '\0');
    // Each window ends overlap bytes into the one read before it, so a tag
    // that straddles two windows is seen whole in the earlier one.
    for (uint64_t end = size;;) {
        const uint64_t start = end > window ? end - window : 0;
        const size_t length = static_cast<size_t>(end - start);
        size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, buffer.data() + got, length - got, static_cast<off_t>(start + got));
            if (n < 0 && errno == EINTR) continue;
            // A read error, or a file that ends early, puts the element after everything.
            if (n <= 0) return size;
            got += static_cast<size_t>(n);
        }
        const size_t at = lastBodyEnd(std::string_view(buffer.data(), length));
        if (at != std::string_view::npos) return start + at;
        if (start == 0) return size;
        // With 100000 bytes and the default window, the first read starts at 34464 and the next
        // ends at 34470.
        end = start + overlap;
    }
}

std::string_view reloadScript() { return script; }

uint64_t BuildNews::current() const {
    std::lock_guard lock(mutex_);
    return build_;
}

void BuildNews::announce(std::vector<std::string> failures) {
    {
        std::lock_guard lock(mutex_);
        // Both change under one lock, so whoever has seen the new number cannot then be given an
        // older build's failures.
        ++build_;
        failures_ = std::move(failures);
    }
    changed_.notify_all();
}

std::string BuildNews::failures() const {
    std::lock_guard lock(mutex_);
    std::string lines;
    for (std::string failure : failures_) {
        for (char& c : failure)
            if (c == '\n' || c == '\r') c = ' ';
        lines += failure + "\n";
    }
    return lines;
}

uint64_t BuildNews::waitForNews(uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before any wait, so news announced since the caller last looked
    // returns at once. After stop no call waits, so a loop around this has to ask stopping().
    changed_.wait_for(lock, timeout, [&] { return build_ != seen || stopping_; });
    return build_;
}

bool BuildNews::openStream() {
    std::lock_guard lock(mutex_);
    if (stopping_ || openStreams_ >= maxStreams_) return false;
    ++openStreams_;
    return true;
}

void BuildNews::closeStream() {
    std::lock_guard lock(mutex_);
    // Without the test, one close too many would wrap the unsigned count, and openStream would
    // then refuse every stream.
    if (openStreams_ > 0) --openStreams_;
}

void BuildNews::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

bool BuildNews::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

#include "serve/reload.h"

#include <algorithm>

#include "core/text.h"

namespace {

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
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) hush();
    else { poll(); listen(); }
  });
  listen();
})();
)JS";

size_t lastBodyEnd(std::string_view html) {
    constexpr std::string_view tag = "</body>";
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

std::string withElement(std::string_view html, std::string_view element) {
    const size_t at = std::min(lastBodyEnd(html), html.size());
    std::string out;
    out.reserve(html.size() + element.size());
    out.append(html.substr(0, at)).append(element).append(html.substr(at));
    return out;
}

std::string_view reloadScript() { return script; }

uint64_t BuildNews::current() const {
    std::lock_guard lock(mutex_);
    return build_;
}

void BuildNews::announce() {
    {
        std::lock_guard lock(mutex_);
        ++build_;
    }
    changed_.notify_all();
}

uint64_t BuildNews::waitForNews(uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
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

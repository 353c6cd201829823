// /events: the live populations as Server-Sent Events, one event per change
// the poller saw (so at most its rate), and a comment line every 2 s to notice a gone client and to
// keep proxies from closing a quiet stream.
#include "Routes.h"

#include <httplib.h>

namespace atlasmind::web {

void installEventRoutes(RouteContext& context)
{
  context.http.Get("/events", [&context](const httplib::Request& req, httplib::Response& res) {
    const std::string browser = context.secret.browserOf(req).value_or(std::string());
    context.pages.opened(browser);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    {
      std::lock_guard<std::mutex> lock(context.countsMutex);
      ++context.counts.streams;
    }
    auto seen = std::make_shared<std::uint64_t>(0);
    auto quiet = std::make_shared<int>(0);
    res.set_chunked_content_provider(
      "text/event-stream",
      [&context, seen, quiet](std::size_t, httplib::DataSink& sink) {
        if (context.stopping()) return false;
        const auto s = context.site.waitNewer(*seen, std::chrono::milliseconds(500));
        if (context.stopping() || !sink.is_writable()) return false;
        if (s->seq <= *seen) {
          if (++*quiet < 4) return true;
          *quiet = 0;
          const std::string ping = ": ping\n\n";
          return sink.write(ping.data(), ping.size());
        }
        *quiet = 0;
        *seen = s->seq;
        const std::string event =
          "event: snapshot\nid: " + std::to_string(s->seq) + "\ndata: " + snapshotJson(*s, false).dump() + "\n\n";
        {
          std::lock_guard<std::mutex> lock(context.countsMutex);
          ++context.counts.events;
        }
        return sink.write(event.data(), event.size());
      },
      [&context, browser](bool) {
        context.pages.closed(browser);
        std::lock_guard<std::mutex> lock(context.countsMutex);
        --context.counts.streams;
      });
  });
}

} // namespace atlasmind::web

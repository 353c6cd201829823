// /events: the live populations as Server-Sent Events, one event per change
// the poller saw, at most ten a second, and a comment line every 2 s to
// notice a gone client and to keep proxies from closing a quiet stream.
// A stream holds no thread: the feed formats each event once and the
// connections' loop writes it to every stream.
#include "HttpServer.h"
#include "Routes.h"

#include <httplib.h>

#include <atomic>
#include <thread>

namespace atlasmind::web {

namespace {

constexpr auto minEventGap = std::chrono::milliseconds(100);

class EventFeed
{
public:
  EventFeed(RouteContext& context, Connections& connections) : context_(context), connections_(connections)
  {
    thread_ = std::thread([this] { run(); });
  }
  ~EventFeed()
  {
    done_ = true;
    thread_.join();
  }

  // The latest event, for a stream that starts now.
  std::shared_ptr<const std::string> latest()
  {
    const auto s = context_.site.latest();
    if (s->seq == 0) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!latest_ || latestSeq_ != s->seq) latest_ = format(*s), latestSeq_ = s->seq;
    return latest_;
  }

private:
  std::shared_ptr<const std::string> format(const Snapshot& s)
  {
    return std::make_shared<const std::string>("event: snapshot\nid: " + std::to_string(s.seq) +
                                               "\ndata: " + snapshotJson(s, false).dump() + "\n\n");
  }
  void run()
  {
    std::uint64_t seen = context_.site.latest()->seq;
    auto sentAt = std::chrono::steady_clock::now() - minEventGap;
    while (!done_ && !context_.stopping()) {
      auto s = context_.site.waitNewer(seen, std::chrono::milliseconds(250));
      if (s->seq <= seen) continue;
      // A burst of changes makes one event with the last of them.
      std::this_thread::sleep_until(sentAt + minEventGap);
      s = context_.site.latest();
      seen = s->seq;
      sentAt = std::chrono::steady_clock::now();
      const auto event = format(*s);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = event, latestSeq_ = s->seq;
      }
      connections_.broadcast(event, context_.channel);
      std::lock_guard<std::mutex> lock(context_.countsMutex);
      context_.counts.events += connections_.streams();
    }
  }

  RouteContext& context_;
  Connections& connections_;
  std::mutex mutex_;
  std::shared_ptr<const std::string> latest_;
  std::uint64_t latestSeq_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

} // namespace

void installEventRoutes(RouteContext& context)
{
  auto feed = std::make_shared<EventFeed>(context, context.connections);
  context.owned.push_back(feed);
  // The context owns the feed: it ends with the routes, before the site.
  context.routes.get("/events", [&context, feed = feed.get()](const httplib::Request& req, httplib::Response& res) {
    HttpServer::becomeStream(context.secret.browserOf(req).value_or(std::string()), feed->latest(), context.channel);
    res.status = 200;
  });
}

} // namespace atlasmind::web

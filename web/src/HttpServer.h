// The HTTP server: the library's parsing and routing, on connections that
// wait in one event loop (Connections) and get a worker only while a request
// is being read and answered. A request's body is counted as it is read and
// refused (413) past its route's bound; a live stream leaves the workers
// after its first reply.
#pragma once

#include "Connections.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>

namespace atlasmind::web {

class HttpServer : public httplib::Server
{
public:
  HttpServer(ConnectionLimits limits, std::size_t workers);
  ~HttpServer() override;

  Connections& connections() { return connections_; }
  // Stops accepting, then ends the streams and the workers.
  void shutdown();

  // About the request being answered on this thread (no-ops on others).
  static void limitBody(std::size_t bytes);
  static void closeAfterReply();
  // After this reply the connection is a live stream: the stream's head and
  // `first` go out, then every broadcast. What the route answers is dropped.
  static void becomeStream(const std::string& browser, std::shared_ptr<const std::string> first,
                           const std::string& channel = {});

private:
  bool process_and_close_socket(socket_t sock) override;
  void serveConnection(int fd, const std::string& peer);
  bool nextHeadSoon(int fd) const;

  Connections connections_;
  std::size_t workerCount_;
  std::atomic<std::size_t> busy_{0}; // workers serving a connection
  std::unique_ptr<httplib::ThreadPool> workers_;
};

} // namespace atlasmind::web

// `atlasmind push`: the tool acts as a person tracker's output port. It
// connects a data output port of its own to the component's "persons" port
// (push, corba_cdr, flush), takes the input port's InPortCdr from the
// connector profile and puts plain-CDR samples into it.
#include "Command.h"
#include "OptionChecks.h"
#include "PersonsOutput.h"
#include "Remote.h"
#include "Target.h"
#include "SiteSource.h"
#include <client/StopSignals.h>
#include "ToolError.h"
#include "Walk.h"

#include <client/DataSamples.h>

#include <DataPort.hh>
#include <KoruGlobalPlanning.hh>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <sstream>

namespace atlasmind::tools {

namespace {

struct PushOptions
{
  std::vector<Point> positions; // one sample from the command line
  std::string from;             // file of samples, "-" for standard input
  double rate = 10.0;           // samples per second; 0 sends as fast as accepted
  std::string endian;           // asked-for byte order ("little" or "big"); empty: the port's choice
};

// Lines from a file or from standard input. Reading waits in poll, which a
// signal interrupts, so that Ctrl-C is noticed while the writer is quiet
// (a stream would retry the interrupted read and keep waiting).
class LineSource
{
public:
  // Standard input keeps descriptor 0 and is not owned, so the destructor leaves it open; a named
  // file is closed there. O_CLOEXEC keeps the descriptor from programs this process might start.
  explicit LineSource(const std::string& from) : name_(from == "-" ? "standard input" : from)
  {
    if (from != "-") {
      fd_ = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) throw ToolError("cannot open " + from + ": " + std::strerror(errno));
      owned_ = true;
    }
  }
  ~LineSource()
  {
    if (owned_) ::close(fd_);
  }
  // A copy would hold the same descriptor and close it a second time.
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  const std::string& name() const { return name_; }
  // Number of the line next returned last, counted from 1; blank lines and comments count too, so
  // messages match what an editor shows.
  int lineNumber() const { return lineNumber_; }

  bool next(std::string& line)
  {
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        ++lineNumber_;
        return true;
      }
      if (eof_) {
        if (buffer_.empty()) return false;
        line.swap(buffer_);
        buffer_.clear();
        ++lineNumber_;
        return true;
      }
      if (stopRequested()) return false;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) fail();
      if (ready <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail();
      if (n == 0)
        eof_ = true;
      else
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

private:
  // Reads errno, so it has to be called straight after the call that failed.
  [[noreturn]] void fail() { throw ToolError("cannot read " + name_ + ": " + std::strerror(errno)); }

  std::string name_;
  int fd_ = 0;
  bool owned_ = false;
  std::string buffer_;
  bool eof_ = false;
  int lineNumber_ = 0;
};

// Positions of one line; false (with `bad` set) when a token is no position.
bool parseSample(const std::string& line, std::vector<Point>& sample, std::string& bad)
{
  // Cleared first because the caller reuses one vector for all lines. A blank line leaves it empty
  // and returns true, a sample of zero persons; "1,2 3,4" gives two positions.
  sample.clear();
  std::istringstream tokens(line);
  std::string token;
  while (tokens >> token) {
    const auto p = parsePosition(token);
    if (!p) {
      bad = token;
      return false;
    }
    sample.push_back(*p);
  }
  return true;
}

OpenRTM::CdrData encode(const std::vector<Point>& positions, bool littleEndian)
{
  VORN::TimedPersonsGlobalPosition sample;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The clock is counted in nanoseconds and split: 1500000000 ns becomes sec 1 and nsec 500000000.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  sample.tm.sec = static_cast<CORBA::ULong>(ns / 1000000000);
  sample.tm.nsec = static_cast<CORBA::ULong>(ns % 1000000000);
  sample.data.length(static_cast<CORBA::ULong>(positions.size()));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    sample.data[static_cast<CORBA::ULong>(i)].x = positions[i].x;
    sample.data[static_cast<CORBA::ULong>(i)].y = positions[i].y;
  }
  return client::encodePersons(sample, littleEndian);
}

// Puts samples on the component's port and keeps count of what became of them.
struct Sender
{
  RemoteComponent& comp;
  PersonsLink& link;
  long sent = 0, refused = 0;
  std::size_t lastCount = 0;

  void operator()(const std::vector<Point>& sample)
  {
    const OpenRTM::CdrData data = encode(sample, link.little);
    const OpenRTM::PortStatus status = comp.call("put on port persons", [&] { return link.inport->put(data); });
    if (status == OpenRTM::PORT_OK) {
      ++sent;
      lastCount = sample.size();
      return;
    }
    if (status == OpenRTM::BUFFER_FULL || status == OpenRTM::BUFFER_TIMEOUT) {
      ++refused;
      std::cerr << "atlasmind push: port persons of " << comp.name() << " answered " << portStatusName(status)
                << "; sample dropped\n";
      return;
    }
    throw ToolError("port persons of " + comp.name() + " rejected a sample: " + portStatusName(status));
  }
};

// One sample a line, at `rate` samples a second (0: as fast as the port takes
// them); comments are skipped, malformed lines said and skipped. Returns the
// number of lines skipped.
long sendLines(LineSource& source, double rate, Sender& send)
{
  const auto step = rate > 0 ? std::chrono::duration<double>(1.0 / rate) : std::chrono::duration<double>(0);
  auto due = std::chrono::steady_clock::now();
  std::string line;
  std::vector<Point> sample;
  long skipped = 0;
  while (!stopRequested() && source.next(line)) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] == '#') continue; // a comment
    std::string bad;
    if (!parseSample(line, sample, bad)) {
      ++skipped;
      std::cerr << "atlasmind push: " << source.name() << ":" << source.lineNumber() << ": '" << bad
                << "' is not a position x,y; line skipped\n";
      continue;
    }
    if (rate > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (due > now) pauseFor(std::chrono::duration<double>(due - now).count());
      if (stopRequested()) break;
      due = std::max(due, now) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
    }
    send(sample);
  }
  return skipped;
}

int run(const GlobalOptions& g, const std::string& name, const PushOptions& options)
{
  catchStopSignals();
  std::unique_ptr<LineSource> source;
  if (!options.from.empty()) source = std::make_unique<LineSource>(options.from);

  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  PersonsLink link(orb, comp, "persons", options.endian);
  const double period = cyclePeriod(comp, "push");
  Sender send{comp, link};
  long skipped = 0;
  if (source)
    skipped = sendLines(*source, options.rate, send);
  else
    send(options.positions);
  // The component takes a sample from its port in its next execution
  // cycle; closing the connection before that would drop it.
  if (send.sent > 0) pauseFor(std::clamp(5 * period, 0.2, 2.0));
  link.connection.close();
  std::cout << "pushed " << send.sent << (send.sent == 1 ? " sample" : " samples") << " to port persons of "
            << comp.name();
  if (send.sent > 0)
    std::cout << " (the last with " << send.lastCount << (send.lastCount == 1 ? " person)" : " persons)");
  std::cout << "\n";
  if (send.refused > 0) std::cout << send.refused << " samples were refused by the port\n";
  return skipped > 0 ? exitFailure : exitOk;
}

} // namespace

Command pushCommand(CLI::App& app)
{
  struct Options
  {
    std::string name = defaultComponent;
    PushOptions push;
    std::vector<std::string> args;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("push", "send person positions to the persons port, as a person tracker does");
  sub->footer("  atlasmind push [NAME] x,y [x,y ...]             one sample\n"
              "  atlasmind push [NAME] --from FILE|- [--rate HZ]  one sample per line: \"x,y x,y ...\";\n"
              "                                                   an empty line is a sample of zero persons,\n"
              "                                                   a line starting with # is skipped\n"
              "The tool connects a data output port of its own to persons (push, corba_cdr, flush) and\n"
              "disconnects at the end or on Ctrl-C.");
  sub->add_option("ARGS", o->args, "[NAME] then positions x,y");
  sub->add_option("-f,--from", o->push.from, "file of samples, one per line, or - for standard input");
  sub->add_option("-r,--rate", o->push.rate, "samples per second with --from (default 10; 0: no pause)")
    ->check(nonNegativeNumber(1e6));
  sub
    ->add_option("--endian", o->push.endian,
                 "byte order to ask for (dataport.serializer.cdr.endian); default: the port's first choice")
    ->check(CLI::IsMember({"little", "big"}));
  return {sub, [o](const GlobalOptions& g) {
            std::size_t first = 0;
            if (!o->args.empty() && !looksLikePoint(o->args[0])) o->name = o->args[first++];
            for (std::size_t i = first; i < o->args.size(); ++i) o->push.positions.push_back(parsePoint(o->args[i]));
            if (o->push.from.empty() && o->push.positions.empty())
              throw UsageError(
                "give positions x,y ... or --from FILE (to send zero persons: echo | atlasmind push --from -)");
            if (!o->push.from.empty() && !o->push.positions.empty())
              throw UsageError("give positions or --from, not both");
            return run(g, o->name, o->push);
          }};
}

} // namespace atlasmind::tools

// `atlasmind serve`: the web front end (web/) for one component.
#include "Command.h"
#include "Remote.h"
#include "ToolError.h"

#include <client/Discovery.h>
#include <client/Naming.h>

#include <PrometheusSource.h>
#include <WebServer.h>

namespace atlasmind::tools {

namespace {

// One component of one naming service: an address names both.
void pickComponent(web::ServeOptions& options)
{
  // An address such as /HOST:PORT/PATH is taken apart here: its naming service replaces the one
  // from the global options and its path becomes the component. A plain name is left as it is and
  // looked up in the naming service already in options, so options.naming has to be filled in
  // before this call.
  if (client::isComponentAddress(options.component)) {
    const client::ComponentAddress a = client::parseComponentAddress(options.component);
    // The address form can also carry a port, as other commands need. It is refused here instead
    // of being dropped silently.
    if (!a.port.empty())
      throw UsageError("'" + options.component + "' names the port " + a.port + "; serve takes a component");
    options.naming = a.namingService;
    options.component = a.path;
  } else if (client::namingServiceList(options.naming).size() > 1) {
    // With two or more naming services a plain name does not say which one is meant, so the
    // command stops instead of picking one.
    throw UsageError("serve shows one component of one naming service; name it by its address "
                     "(/HOST:PORT/PATH) or give one naming service");
  }
}

// "30d", "12h", "90m", "3600s" or plain seconds; at least a minute.
std::int64_t parseKeep(const std::string& text)
{
  // One message serves both ways of failing below, a text without a usable number and a number or
  // unit out of bounds.
  const std::string rule = "--keep " + text + ": a duration of at least a minute, such as 30d, 12h, 90m or 3600s";
  std::size_t used = 0;
  long long n = 0;
  try {
    // Reads the leading number and leaves in used how many characters it took: "30d" gives n 30
    // and used 2, so the unit is "d". A text without a number and a number too large for long long
    // both throw, and both end in the same usage error.
    n = std::stoll(text, &used);
  } catch (const std::exception&) {
    throw UsageError(rule);
  }
  const std::string unit = text.substr(used);
  // Seconds per unit, with 0 marking an unknown one. Since the whole rest of the text must match,
  // "1.5h" leaves ".5h" and is refused, while "90" leaves nothing and means 90 seconds.
  const long long scale = unit == "d"                   ? 86400
                          : unit == "h"                 ? 3600
                          : unit == "m"                 ? 60
                          : unit == "s" || unit.empty() ? 1
                                                        : 0;
  // The order of these tests matters. An unknown unit is caught before the division by scale, and
  // the upper limit of 3660 days is compared by division before n is multiplied, so the product
  // cannot overflow. "30d" passes and returns 2592000; "59s" fails the last test, and "0d" and
  // "-5m" fail n < 1.
  if (scale == 0 || n < 1 || n > 3660LL * 86400 / scale || n * scale < 60) throw UsageError(rule);
  return n * scale;
}

// A Prometheus named wrongly is refused before anything starts.
void checkHistoryFrom(const web::ServeOptions& options)
{
  if (options.historyFrom.empty()) {
    // Matchers without a Prometheus to apply them to would have no effect, so they are a usage
    // error. With neither option given there is nothing to check.
    if (!options.historyMatch.empty()) throw UsageError("--history-match picks series of --history-from; give both");
    return;
  }
  // The result is not kept: the call is made for the errors it raises on a bad address, and the
  // server gets the text itself in options.
  web::parsePrometheusUrl(options.historyFrom);
  web::checkMatchers(options.historyMatch);
}

// The overview is a window on many components and writes nothing.
void checkAll(const web::ServeOptions& options, bool named)
{
  // The component field has a default and so cannot show whether NAME was typed; the caller passes
  // that in as named.
  if (named) throw UsageError("serve --all shows every component; leave out NAME (" + options.component + ")");
  if (!options.allowWrite.empty()) throw UsageError("--allow-write writes for one component; serve it without --all");
  if (!options.personsFrom.empty())
    throw UsageError("--persons-from joins one component's tracker; serve it without --all");
  // A --history-match on its own does not reach this point, because checkHistoryFrom has already
  // refused it.
  if (!options.historyFrom.empty())
    throw UsageError("--history-from reads one component's history; serve it without --all");
  // The list is not used here. Taking it apart now lets an error in it come out before the server
  // starts.
  client::namingServiceList(options.naming);
}

} // namespace

// Registers the subcommand and its options, and returns the callback that turns them into one
// ServeOptions for web::serve. The options parsed here are not complete by themselves: the naming
// service and the ORB options come from the global options, and the keep time is converted from
// text, all in the callback.
Command serveCommand(CLI::App& app)
{
  // Shared with the callback, since the parser holds references to these fields and fills them
  // after this function has returned.
  auto o = std::make_shared<web::ServeOptions>();
  auto* sub = app.add_subcommand("serve", "serve a live view of the component to web browsers (tiles, areas, "
                                          "live populations, /metrics)");
  sub->footer("The page shows the grid as tiles, the areas with their populations (live), a table, a chart and the\n"
              "component's state. JSON at /api/areas and /api/config, Prometheus text at /metrics, /healthz.\n"
              "The page's editor draws areas over the grid, shows the component's verdicts and the border links,\n"
              "and downloads the edited site as an area-info file. Without --allow-write the server changes nothing\n"
              "in the component and reads no file after start-up; with --allow-write DIR it saves into DIR only\n"
              "(names with .., absolute names and symbolic links are refused) and, when asked, sets the\n"
              "component's filename to the saved file and reloads it.\n"
              "Every write carries a secret another web site cannot read: a cookie the page's own address sets\n"
              "(tools: GET / first and send the cookie back), or with --token FILE the token.\n"
              "With --persons-from the server joins the tracker's output port beside the component's own connection;\n"
              "the latest persons are at /api/persons and in the live events. If the tracker goes away, the map and\n"
              "the areas are still served.\n"
              "The server keeps a history (--history, --no-history, --keep): /api/history?area=ID&from=T&to=T&step=S\n"
              "(T in Unix seconds or ISO 8601, area repeatable, step 1..59 s or whole minutes) as JSON, and\n"
              "/api/history.csv the same as CSV; /api/flows?from=T&to=T the crossings of border links per direction.\n"
              "With --history-from http://HOST:9090 those routes read a Prometheus that scrapes this server's\n"
              "/metrics instead (its query_range API; --history-match picks this site's series when it scrapes\n"
              "more than one), and no store is kept unless --history names one. A Prometheus that does not\n"
              "answer, or answers an error, gives 502 with one line; only its host is contacted.\n"
              "With --all (and -n HOST:PORT,HOST:PORT) the server finds every Atlasmind of those naming services\n"
              "every few seconds and polls each once a second on its own, so one that hangs holds up no other: /\n"
              "shows a card per site (greyed with the time last seen when it stops answering), /site/NAME/ the\n"
              "site's page and routes (its history at /site/NAME/api/history), /metrics all sites labelled\n"
              "component and naming, /api/components JSON, /healthz which are unreachable.");
  sub->add_option("NAME", o->component,
                  "component (default Atlasmind0), also as an address /HOST:PORT/PATH in another naming service");
  sub->add_option("-l,--listen", o->listen,
                  "address and port to listen on (default 127.0.0.1:8080, this machine only; port 0 picks one; "
                  "0.0.0.0:PORT opens it to the network)");
  sub->add_option("--persons-from", o->personsFrom,
                  "join this tracker's output port with a data input port of the server's own and draw the "
                  "persons it sends as dots (TRACKER.rtc:PORT, or an address /host:port/ctx/TRACKER.rtc:PORT)");
  sub->add_option("--allow-write", o->allowWrite,
                  "let the editor save area-info files into this directory, and set and reload the component on "
                  "them (default: writing is off)");
  // The option may be repeated, and take_all keeps the names from each use instead of just one.
  sub
    ->add_option("--allow-host", o->allowHosts,
                 "a name the server also answers to in the Host header (besides its address, localhost and, on "
                 "0.0.0.0, this machine's names); requests naming any other host are refused")
    ->take_all();
  sub->add_option("--token", o->tokenFile,
                  "a file whose first line (16 characters or more) is the token every write needs: the page "
                  "asks for it once as /?token=TOKEN, tools send Authorization: Bearer TOKEN; needed for "
                  "--allow-write on an address beyond this machine");
  // The option object is kept so that --no-history can be declared as excluding it.
  auto* history = sub->add_option("--history", o->history,
                                  "keep each area's population per second, the loads and state changes, and the "
                                  "persons in this SQLite file (default: $XDG_STATE_HOME/atlasmind/NAME.sqlite, or "
                                  "~/.local/state/atlasmind/NAME.sqlite); with --all a folder holding one such file "
                                  "per site, named after its naming service and path (default: "
                                  "$XDG_STATE_HOME/atlasmind/fleet/)");
  // Giving both is refused by the parser itself, so the callback needs no test for it.
  sub->add_flag("--no-history", o->noHistory, "keep no history")->excludes(history);
  sub->add_option("--history-from", o->historyFrom,
                  "read the page's history and flows from this Prometheus (http(s)://HOST[:PORT][/PATH]) instead of "
                  "the embedded store");
  sub->add_option("--history-match", o->historyMatch,
                  "label matchers that pick this site's series in that Prometheus, e.g. site=\"hall\"");
  // Held as text apart from the ServeOptions, because the unit suffix has to go through parseKeep
  // before it becomes keepSeconds.
  auto keep = std::make_shared<std::string>("30d");
  sub->add_option("--keep", *keep,
                  "how long the history keeps every second (default 30d; minute aggregates are kept a year)");
  // Looked up for its count, which tells a typed NAME from the default even when the two are
  // equal.
  auto* name = sub->get_option("NAME");
  sub->add_flag("--all", o->all,
                "every Atlasmind bound in the naming services of -n (HOST:PORT,HOST:PORT, nested contexts too), "
                "found again every few seconds: an overview at /, each site's page under /site/NAME/");
  return {sub, [o, keep, name](const GlobalOptions& g) {
            const bool named = name->count() > 0;
            // The changes below go into a copy, so the values the parser filled in stay as they
            // were.
            web::ServeOptions options = *o;
            // Converted whether or not a history is kept, so a malformed --keep is a usage error
            // with --no-history as well.
            options.keepSeconds = parseKeep(*keep);
            checkHistoryFrom(options);
            // Must come before the branch: checkAll and pickComponent both read the naming
            // services, and pickComponent may replace them with the one from an address.
            options.naming = g.naming;
            options.orb = orbOptions(g);
            // The two modes have opposite needs. --all accepts a list of naming services and no
            // NAME, while the single mode must end with one component in one naming service.
            if (options.all)
              checkAll(options, named);
            else
              pickComponent(options);
            return web::serve(options);
          }};
}

} // namespace atlasmind::tools

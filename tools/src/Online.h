// The commands that talk to a running component over CORBA.
#pragma once

#include "Render.h"
#include "SiteFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace atlasmind::tools {

struct GlobalOptions
{
  std::string naming;                // host:port of the naming service
  double timeout = 10.0;             // seconds for each remote call
  std::vector<std::string> orbArgs; // -ORB... options from the command line
};

enum class Lifecycle { activate, deactivate, reload };

struct MapOptions
{
  std::optional<std::vector<double>> window; // x y width height
  bool asFloat = false;
  bool png = false;
  std::string out;
  std::uint64_t bandCells = 0; // cells per request; 0: about 1 MiB per reply
};

struct PushOptions
{
  std::vector<Point> positions; // one sample from the command line
  std::string from;             // file of samples, "-" for standard input
  double rate = 10.0;           // samples per second; 0 sends as fast as accepted
  std::string endian;           // asked-for byte order ("little" or "big"); empty: the port's choice
};

int lsCommand(const GlobalOptions& g);
int statusCommand(const GlobalOptions& g, const std::string& name, bool hidden);
int lifecycleCommand(const GlobalOptions& g, const std::string& name, Lifecycle what);
int setCommand(const GlobalOptions& g, const std::string& param, const std::string& value, const std::string& name,
               const std::string& setId);
int areasCommand(const GlobalOptions& g, const std::string& name, bool json);
int watchCommand(const GlobalOptions& g, const std::string& name, double interval);
int mapCommand(const GlobalOptions& g, const std::string& name, const MapOptions& options);
int pushCommand(const GlobalOptions& g, const std::string& name, const PushOptions& options);
// The map and the areas a component holds, for pictures of a live site.
Site fetchSite(const GlobalOptions& g, const std::string& name);

} // namespace atlasmind::tools

// Generated area-info files of a given size, and the two baselines a load
// is measured against: a bare single-thread std::from_chars loop over the
// cell text in memory, and plain `>>` extraction of the file.
#pragma once

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct SiteFile
{
  std::string path;
  std::uint64_t width = 0, height = 0, cells = 0;
  std::uint64_t bytes = 0;
  int areas = 0;
};

// A width x height site, values of the kinds an occupancy map holds (free,
// occupied, unknown, fractions), then `areas` octagons on a grid of 40 m
// squares, each with two border links.
SiteFile writeSite(const std::string& path, std::uint64_t width, std::uint64_t height, int areas = 100);

std::string readWhole(const std::string& path);

// The single-core parse limit: skip blanks, std::from_chars, convert, store.
std::vector<CORBA::Octet> bareFromChars(const std::string& text, std::uint64_t cells);

// Plain formatted extraction of the whole file.
std::vector<CORBA::Octet> streamExtraction(const std::string& path);

} // namespace bench

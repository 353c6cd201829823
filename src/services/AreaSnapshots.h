// The component's areas as immutable snapshots: one for the shapes of each
// load, one for the populations of each publish, shared by every reader.
#pragma once

#include <KoruGlobalPlanning.hh>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class cdrStream;

namespace atlasmind {

// The areas of one load, never changed once made. Besides the areas, their
// reply as the wire carries it (CDR in this machine's byte order, from an
// 8-octet boundary), so that a remote call only copies bytes, with the
// offsets at which each area's population is written into it.
struct AreaShapes
{
  VORN::TimedAreaInfo info{}; // the populations as loaded
  std::unique_ptr<CORBA::Octet[]> encoded;
  std::size_t encodedSize = 0;
  std::vector<std::size_t> populationAt;
};

using AreaPopulations = std::vector<CORBA::Long>;

// Takes the areas of `loaded` over (leaving it empty) and encodes them.
std::shared_ptr<const AreaShapes> makeAreaShapes(VORN::TimedAreaInfo& loaded);
// The same from a copy of `areas`.
inline std::shared_ptr<const AreaShapes> areaShapesOf(VORN::TimedAreaInfo areas)
{
  return makeAreaShapes(areas);
}

// One consistent state: the shapes of one load with the populations of one
// publish (as many as there are areas).
struct AreaView
{
  std::shared_ptr<const AreaShapes> shapes;
  std::shared_ptr<const AreaPopulations> populations;

  // A reply of its own, sharing no buffer with the snapshots.
  VORN::TimedAreaInfo* copy() const;
  // Marshals the view as a TimedAreaInfo: what marshalling copy() gives,
  // padding octets aside (zero here, unset there). The encoded runs and the
  // populations between them are handed to the stream in chunks of
  // chunkBytes: the ORB sends a chunk that large as it lies, where it would
  // gather runs of a few hundred octets into buffers of its own and send
  // those one small buffer at a time.
  void marshal(cdrStream& out, std::size_t chunkBytes = std::size_t{1} << 20) const;
};

// The lock guards only the two pointers: it is held to copy or replace them,
// never while a reply is built or sent, so a publish never waits for a reader.
class AreaSnapshots
{
public:
  AreaSnapshots();

  AreaView current() const;
  // A new load: its shapes with the populations they were loaded with.
  void load(std::shared_ptr<const AreaShapes> shapes);
  // New populations for the current shapes; ignored (false) when the count
  // differs from the areas'.
  bool publish(std::shared_ptr<const AreaPopulations> populations);

private:
  mutable std::mutex lock_;
  AreaView view_;
};

} // namespace atlasmind

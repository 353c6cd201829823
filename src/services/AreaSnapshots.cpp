#include "AreaSnapshots.h"

#include "copyAreaInfo.h"

#include <omniORB4/CORBA.h>

#include <usableCores.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace atlasmind {
namespace {

std::shared_ptr<const AreaPopulations> loadedPopulations(const VORN::TimedAreaInfo& info)
{
  auto populations = std::make_shared<AreaPopulations>(info.data.length());
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) (*populations)[i] = info.data[i].population;
  return populations;
}

// The reply's CDR, written here rather than by the ORB so that the areas can
// be written in parallel, each at an offset worked out beforehand. Offsets
// count from an 8-octet boundary; padding octets are zero.
std::size_t aligned(std::size_t at, std::size_t boundary)
{
  return (at + boundary - 1) & ~(boundary - 1);
}

// Where the area that starts at `at` ends.
std::size_t areaEnd(const VORN::AreaInfo& a, std::size_t at)
{
  at += 3 * sizeof(CORBA::ULong); // id, population, link count
  for (CORBA::ULong k = 0; k < a.links.length(); ++k)
    at = aligned(aligned(at, 4) + sizeof(CORBA::Long), 8) + 4 * sizeof(CORBA::Double);
  at = aligned(at, 4) + sizeof(CORBA::ULong);
  if (a.vertexes.length() > 0) at = aligned(at, 8) + a.vertexes.length() * 2 * sizeof(CORBA::Double);
  return at;
}

class Writer
{
public:
  Writer(CORBA::Octet* out, std::size_t at) : out_(out), at_(at) {}
  template <class T>
  void put(T value)
  {
    pad(sizeof(T));
    std::memcpy(out_ + at_, &value, sizeof(T));
    at_ += sizeof(T);
  }

private:
  void pad(std::size_t boundary)
  {
    const std::size_t to = aligned(at_, boundary);
    std::memset(out_ + at_, 0, to - at_);
    at_ = to;
  }
  CORBA::Octet* out_;
  std::size_t at_;
};

void writeArea(const VORN::AreaInfo& a, Writer& out)
{
  out.put(a.id);
  out.put(a.population);
  out.put(a.links.length());
  for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
    const VORN::AreaLink& l = a.links[k];
    out.put(l.id);
    for (CORBA::Double d : {l.boder.p1.x, l.boder.p1.y, l.boder.p2.x, l.boder.p2.y}) out.put(d);
  }
  out.put(a.vertexes.length());
  for (CORBA::ULong k = 0; k < a.vertexes.length(); ++k) {
    out.put(a.vertexes[k].x);
    out.put(a.vertexes[k].y);
  }
}

// Areas per thread below which starting a thread costs more than it saves.
constexpr CORBA::ULong kAreasPerWorker = 4096;

void encode(const VORN::TimedAreaInfo& info, AreaShapes& shapes)
{
  const CORBA::ULong areas = info.data.length();
  std::vector<std::size_t> startAt(std::size_t{areas} + 1);
  startAt[0] = 3 * sizeof(CORBA::ULong); // time stamp and area count
  for (CORBA::ULong i = 0; i < areas; ++i) startAt[i + 1] = areaEnd(info.data[i], startAt[i]);
  shapes.encodedSize = startAt[areas];
  shapes.encoded.reset(new CORBA::Octet[shapes.encodedSize]);
  shapes.populationAt.resize(areas);
  Writer header(shapes.encoded.get(), 0);
  header.put(info.tm.sec);
  header.put(info.tm.nsec);
  header.put(areas);
  auto writeRange = [&](CORBA::ULong from, CORBA::ULong to) {
    for (CORBA::ULong i = from; i < to; ++i) {
      Writer out(shapes.encoded.get(), startAt[i]);
      writeArea(info.data[i], out);
      shapes.populationAt[i] = startAt[i] + sizeof(CORBA::Long);
    }
  };
  const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(usableCores(), areas / kAreasPerWorker));
  const CORBA::ULong share = static_cast<CORBA::ULong>((areas + workers - 1) / workers);
  std::vector<std::thread> crew;
  for (std::size_t w = 1; w < workers; ++w) {
    const CORBA::ULong from = static_cast<CORBA::ULong>(w * share), to = std::min(areas, from + share);
    try {
      crew.emplace_back(writeRange, from, to);
    } catch (const std::system_error&) {
      writeRange(from, to); // no thread to be had: this one does it
    }
  }
  writeRange(0, std::min(areas, share));
  for (std::thread& t : crew) t.join();
}

} // namespace

std::shared_ptr<const AreaShapes> makeAreaShapes(VORN::TimedAreaInfo& loaded)
{
  auto shapes = std::make_shared<AreaShapes>();
  shapes->info.tm = loaded.tm;
  // The loaded areas change hands by their buffer, not by a deep copy.
  const CORBA::ULong maximum = loaded.data.maximum(), length = loaded.data.length();
  if (loaded.data.release()) {
    shapes->info.data.replace(maximum, length, loaded.data.get_buffer(true), true);
  } else {
    shapes->info.data = loaded.data;
  }
  loaded = VORN::TimedAreaInfo();
  encode(shapes->info, *shapes);
  return shapes;
}

VORN::TimedAreaInfo* AreaView::copy() const
{
  VORN::TimedAreaInfo_var reply = new VORN::TimedAreaInfo();
  copyAreaInfo(shapes->info, reply.inout());
  for (CORBA::ULong i = 0; i < reply->data.length(); ++i) reply->data[i].population = (*populations)[i];
  return reply._retn();
}

void AreaView::marshal(cdrStream& out, std::size_t chunkBytes) const
{
  // The encoding holds the padding of an 8-octet aligned start in this
  // machine's byte order; a stream anywhere else gets the fields marshalled.
  if (out.marshal_byte_swap() || (reinterpret_cast<omni::ptr_arith_t>(out.outPtr()) & 7) != 0) {
    VORN::TimedAreaInfo_var whole = copy();
    whole.in() >>= out;
    return;
  }
  // In this byte order and alignment a population's octets are what `>>=`
  // would write.
  const std::size_t room = std::max<std::size_t>(1, std::min(chunkBytes, shapes->encodedSize));
  std::unique_ptr<CORBA::Octet[]> chunk(new CORBA::Octet[room]);
  std::size_t used = 0;
  auto append = [&](const void* from, std::size_t n) {
    const auto* octets = static_cast<const CORBA::Octet*>(from);
    while (n > 0) {
      const std::size_t take = std::min(n, room - used);
      std::memcpy(chunk.get() + used, octets, take);
      used += take;
      octets += take;
      n -= take;
      if (used == room) {
        out.put_octet_array(chunk.get(), static_cast<int>(used));
        used = 0;
      }
    }
  };
  const CORBA::Octet* bytes = shapes->encoded.get();
  std::size_t from = 0;
  for (std::size_t i = 0; i < shapes->populationAt.size(); ++i) {
    const std::size_t at = shapes->populationAt[i];
    append(bytes + from, at - from);
    const CORBA::Long population = (*populations)[i];
    append(&population, sizeof population);
    from = at + sizeof(CORBA::Long);
  }
  append(bytes + from, shapes->encodedSize - from);
  if (used > 0) out.put_octet_array(chunk.get(), static_cast<int>(used));
}

AreaSnapshots::AreaSnapshots()
{
  VORN::TimedAreaInfo none{};
  view_.shapes = makeAreaShapes(none);
  view_.populations = std::make_shared<const AreaPopulations>();
}

AreaView AreaSnapshots::current() const
{
  std::lock_guard<std::mutex> guard(lock_);
  return view_;
}

void AreaSnapshots::load(std::shared_ptr<const AreaShapes> shapes)
{
  AreaView next{std::move(shapes), nullptr};
  next.populations = loadedPopulations(next.shapes->info);
  std::lock_guard<std::mutex> guard(lock_);
  std::swap(view_, next);
  // The previous snapshots are let go with the lock released, below.
}

bool AreaSnapshots::publish(std::shared_ptr<const AreaPopulations> populations)
{
  std::lock_guard<std::mutex> guard(lock_);
  if (populations->size() != view_.shapes->info.data.length()) return false;
  std::swap(view_.populations, populations);
  return true;
}

} // namespace atlasmind

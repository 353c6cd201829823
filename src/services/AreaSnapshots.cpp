#include "AreaSnapshots.h"

#include "copyAreaInfo.h"

#include <omniORB4/CORBA.h>

#include <cstring>
#include <utility>

namespace atlasmind {
namespace {

std::shared_ptr<const AreaPopulations> loadedPopulations(const VORN::TimedAreaInfo& info)
{
  auto populations = std::make_shared<AreaPopulations>(info.data.length());
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) (*populations)[i] = info.data[i].population;
  return populations;
}

// Marshals `info` field by field as the generated code does, noting where
// each population lands.
void encode(const VORN::TimedAreaInfo& info, AreaShapes& shapes)
{
  cdrMemoryStream out;
  info.tm >>= out;
  const CORBA::ULong areas = info.data.length();
  areas >>= out;
  shapes.populationAt.resize(areas);
  for (CORBA::ULong i = 0; i < areas; ++i) {
    const VORN::AreaInfo& a = info.data[i];
    a.id >>= out;
    shapes.populationAt[i] = out.bufSize();
    a.population >>= out;
    a.links >>= out;
    a.vertexes >>= out;
  }
  const auto* bytes = static_cast<const CORBA::Octet*>(out.bufPtr());
  shapes.encoded.assign(bytes, bytes + out.bufSize());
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

void AreaView::marshal(cdrStream& out) const
{
  // The encoding holds the padding of an 8-octet aligned start in this
  // machine's byte order; a stream anywhere else gets the fields marshalled.
  if (out.marshal_byte_swap() || (reinterpret_cast<omni::ptr_arith_t>(out.outPtr()) & 7) != 0) {
    VORN::TimedAreaInfo_var whole = copy();
    whole.in() >>= out;
    return;
  }
  const CORBA::Octet* bytes = shapes->encoded.data();
  std::size_t from = 0;
  for (std::size_t i = 0; i < shapes->populationAt.size(); ++i) {
    const std::size_t at = shapes->populationAt[i];
    out.put_octet_array(bytes + from, static_cast<int>(at - from));
    (*populations)[i] >>= out;
    from = at + sizeof(CORBA::Long);
  }
  out.put_octet_array(bytes + from, static_cast<int>(shapes->encoded.size() - from));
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

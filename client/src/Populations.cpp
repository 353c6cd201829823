#include <client/Populations.h>

#include <omniORB4/callDescriptor.h>
#include <omniORB4/omniObjRef.h>

#include <cstdint>
#include <utility>

namespace atlasmind::client {
namespace {

// Skips `items` items of `size` octets each, refusing more than the reply
// holds before anything is skipped.
void skipItems(cdrStream& in, std::uint64_t size, CORBA::ULong items)
{
  if (items == 0) return;
  if (!in.checkInputOverrun(static_cast<CORBA::ULong>(size), items)) throw CORBA::MARSHAL(0, CORBA::COMPLETED_MAYBE);
  constexpr std::uint64_t kMostAtOnce = std::uint64_t{1} << 30;
  for (std::uint64_t left = size * items; left > 0;) {
    const std::uint64_t n = left < kMostAtOnce ? left : kMostAtOnce;
    in.skipInput(static_cast<CORBA::ULong>(n));
    left -= n;
  }
}

// An area's links: after the first (whose id may or may not be followed by
// padding), each one is its id, 4 octets of padding and 4 doubles.
void skipLinks(cdrStream& in)
{
  CORBA::ULong links = 0;
  links <<= in;
  if (links == 0) return;
  CORBA::Long id = 0;
  CORBA::Double first = 0.0;
  id <<= in;
  first <<= in; // aligns to the doubles
  in.skipInput(3 * sizeof(CORBA::Double));
  skipItems(in, 4 + 4 + 4 * sizeof(CORBA::Double), links - 1);
}

// An area's corners: doubles two by two, aligned once.
void skipCorners(cdrStream& in)
{
  CORBA::ULong corners = 0;
  corners <<= in;
  if (corners == 0) return;
  CORBA::Double x = 0.0;
  x <<= in;
  in.skipInput(sizeof(CORBA::Double));
  skipItems(in, 2 * sizeof(CORBA::Double), corners - 1);
}

class PopulationsCall : public omniCallDescriptor
{
public:
  PopulationsCall() : omniCallDescriptor(&PopulationsCall::local, "getAreaInfo", 12, 0, kNoUserExceptions, 0, 0) {}

  void unmarshalReturnedValues(cdrStream& in) override
  {
    result.tm <<= in;
    CORBA::ULong areas = 0;
    areas <<= in;
    // Each area takes at least its id, population and two counts.
    if (!in.checkInputOverrun(16, areas)) throw CORBA::MARSHAL(0, CORBA::COMPLETED_MAYBE);
    result.areas.resize(areas);
    for (AreaPopulation& area : result.areas) {
      area.id <<= in;
      area.population <<= in;
      skipLinks(in);
      skipCorners(in);
    }
  }

  Populations result;

private:
  // A servant in this process is asked directly.
  static void local(omniCallDescriptor* descriptor, omniServant* servant)
  {
    auto* impl = static_cast<VORN::_impl_AreaInfoService*>(servant->_ptrToInterface(VORN::AreaInfoService::_PD_repoId));
    VORN::TimedAreaInfo_var info = impl->getAreaInfo();
    Populations& out = static_cast<PopulationsCall*>(descriptor)->result;
    out.tm = info->tm;
    out.areas.resize(info->data.length());
    for (CORBA::ULong i = 0; i < info->data.length(); ++i) out.areas[i] = {info->data[i].id, info->data[i].population};
  }

  static constexpr const char* const kNoUserExceptions[] = {nullptr};
};

} // namespace

Populations readPopulations(VORN::AreaInfoService_ptr service)
{
  if (CORBA::is_nil(service)) throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
  PopulationsCall call;
  service->_PR_getobj()->_invoke(call);
  return std::move(call.result);
}

} // namespace atlasmind::client

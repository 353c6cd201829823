// Fuzz target of the persons sample and the tally. A site of convex and other
// corner lists and a sample of persons take coordinates of any bits (NaN,
// infinities, denormals, huge values) or small grid values. The sample is
// marshalled in either byte order and decoded as the persons port decodes it:
// the decoded persons must equal the sent ones bit for bit. The raw input is
// decoded too (it must fail or succeed, never crash). Then the tally through
// the list's index must give the linear scan's counts, and no person with a
// coordinate that is not finite, or outside the winning area's widened box,
// may be counted anywhere.
#include <ReferenceServices.h>
#include <SubAreaList.h>
#include <countPersons.h>
#include <makeSubAreas.h>

#include <rtm/InPortConnector.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

[[noreturn]] void fault(const char* what)
{
  std::fprintf(stderr, "tally fault: %s\n", what);
  std::abort();
}

double coordinate(FuzzedDataProvider& in)
{
  static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                   -std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   1e20,
                                   -1e20,
                                   1e300,
                                   -1e300,
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(),
                                   0.0,
                                   -0.0};
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
  case 0: {
    const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  case 1: return special[in.ConsumeIntegralInRange<std::size_t>(0, sizeof special / sizeof special[0] - 1)];
  default: return static_cast<double>(in.ConsumeIntegralInRange<int>(-40, 40)) * 0.25;
  }
}

bool sameBits(double a, double b)
{
  return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  {
    // Whatever a peer sends: decoded whole or refused.
    OpenRTM::CdrData raw(static_cast<CORBA::ULong>(size), static_cast<CORBA::ULong>(size),
                         const_cast<CORBA::Octet*>(data), false);
    VORN::TimedPersonsGlobalPosition ignored;
    (void)RTC::decodeCdrSample(raw, size % 2 == 0, ignored);
  }

  FuzzedDataProvider in(data, size);
  VORN::TimedAreaInfo site{};
  site.data.length(in.ConsumeIntegralInRange<CORBA::ULong>(0, 12));
  for (CORBA::ULong a = 0; a < site.data.length(); ++a) {
    site.data[a].id = static_cast<CORBA::Long>(a);
    site.data[a].vertexes.length(in.ConsumeIntegralInRange<CORBA::ULong>(0, 8));
    for (CORBA::ULong k = 0; k < site.data[a].vertexes.length(); ++k) {
      site.data[a].vertexes[k].x = coordinate(in);
      site.data[a].vertexes[k].y = coordinate(in);
    }
  }
  VORN::TimedPersonsGlobalPosition sent{};
  sent.tm.sec = in.ConsumeIntegral<CORBA::ULong>();
  sent.data.length(in.ConsumeIntegralInRange<CORBA::ULong>(0, 64));
  for (CORBA::ULong i = 0; i < sent.data.length(); ++i) {
    sent.data[i].x = coordinate(in);
    sent.data[i].y = coordinate(in);
  }

  const bool littleEndian = in.ConsumeBool();
  cdrMemoryStream out;
  out.setByteSwapFlag(littleEndian);
  sent >>= out;
  OpenRTM::CdrData octets(static_cast<CORBA::ULong>(out.bufSize()));
  octets.length(static_cast<CORBA::ULong>(out.bufSize()));
  std::memcpy(octets.get_buffer(), out.bufPtr(), out.bufSize());
  VORN::TimedPersonsGlobalPosition persons;
  if (!RTC::decodeCdrSample(octets, littleEndian, persons)) fault("a marshalled sample does not decode");
  if (persons.data.length() != sent.data.length()) fault("decoded sample has another length");
  for (CORBA::ULong i = 0; i < persons.data.length(); ++i)
    if (!sameBits(persons.data[i].x, sent.data[i].x) || !sameBits(persons.data[i].y, sent.data[i].y))
      fault("decoded coordinate differs");

  std::vector<SubArea> plain = atlasmind::makeSubAreas(site);
  atlasmind::SubAreaList indexed(atlasmind::makeSubAreas(site));
  reference::countPersons(persons, plain);
  atlasmind::countPersons(persons, indexed);
  for (std::size_t a = 0; a < plain.size(); ++a)
    if (indexed[a].personCount != plain[a].personCount) fault("index and scan count differently");
  for (CORBA::ULong i = 0; i < persons.data.length(); ++i) {
    const double x = persons.data[i].x, y = persons.data[i].y;
    const std::size_t hit = indexed.firstContaining(x, y);
    if (hit == indexed.size()) continue;
    if (!std::isfinite(x) || !std::isfinite(y)) fault("a person that is nowhere was counted");
    if (!indexed[hit].inBox(x, y)) fault("a person outside the area's widened box was counted");
  }
  return 0;
}

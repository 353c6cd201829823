// Populations read without the shapes against the areas the generated stub
// reads, from a servant over TCP and from one in this process.
#include "../services/loopback_orb.h"

#include <client/Populations.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using atlasmind::client::readPopulations;

class FixedAreas : public virtual POA_VORN::AreaInfoService
{
public:
  explicit FixedAreas(const VORN::TimedAreaInfo& info) : info_(info) {}
  VORN::TimedAreaInfo* getAreaInfo() override { return new VORN::TimedAreaInfo(info_); }

private:
  VORN::TimedAreaInfo info_;
};

// Areas whose counts of links and corners change the padding before the
// doubles that follow: none, one, several of each, in turn.
VORN::TimedAreaInfo mixedAreas()
{
  VORN::TimedAreaInfo info{};
  info.tm.sec = 12;
  info.tm.nsec = 34;
  const CORBA::ULong links[] = {0, 1, 3, 0, 2, 1, 0};
  const CORBA::ULong corners[] = {0, 3, 1, 4, 0, 2, 5};
  info.data.length(7);
  for (CORBA::ULong i = 0; i < 7; ++i) {
    VORN::AreaInfo& area = info.data[i];
    area.id = static_cast<CORBA::Long>(100 - 7 * i);
    area.population = static_cast<CORBA::Long>(i * i) - 3;
    area.links.length(links[i]);
    for (CORBA::ULong k = 0; k < links[i]; ++k)
      area.links[k] = {static_cast<CORBA::Long>(k), {{0.5 * k, -1.0}, {2.0, 1e300}}};
    area.vertexes.length(corners[i]);
    for (CORBA::ULong k = 0; k < corners[i]; ++k) area.vertexes[k] = {-0.25 * k, 7.0};
  }
  return info;
}

TEST(clientPopulations, IdsAndPopulationsAreThoseOfTheWholeReply)
{
  const VORN::TimedAreaInfo none{};
  for (const VORN::TimedAreaInfo& info : {mixedAreas(), none}) {
    FixedAreas servant(info);
    loopback::Served served(&servant);
    for (CORBA::Object_ptr target : {served.reference(), served.local()}) {
      VORN::AreaInfoService_var service = VORN::AreaInfoService::_narrow(target);
      const atlasmind::client::Populations read = readPopulations(service);
      // Twice, so that the connection is left where the next reply begins.
      const atlasmind::client::Populations again = readPopulations(service);
      EXPECT_EQ(read.tm.sec, info.tm.sec);
      EXPECT_EQ(read.tm.nsec, info.tm.nsec);
      ASSERT_EQ(read.areas.size(), info.data.length());
      ASSERT_EQ(again.areas.size(), info.data.length());
      for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
        EXPECT_EQ(read.areas[i].id, info.data[i].id) << i;
        EXPECT_EQ(read.areas[i].population, info.data[i].population) << i;
        EXPECT_EQ(again.areas[i].population, info.data[i].population) << i;
      }
    }
  }
}

TEST(clientPopulations, ANilServiceIsRefused)
{
  EXPECT_THROW(readPopulations(VORN::AreaInfoService::_nil()), CORBA::INV_OBJREF);
}

} // namespace

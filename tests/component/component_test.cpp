// The component hosted in this process by the real manager, driven through
// its execution context and its ports as peers would, with the execution
// thread held still where a test needs one exact cycle.
#include "Atlasmind.h"
#include "Peer.h"
#include "Process.h"

#include <rtm/InPortBase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Area files: `n` square areas side by side along x, ids from `firstId`,
// every population `population`; the grid is one row of `n` cells.
std::string site(int n, int firstId, int population)
{
  // For n = 2, firstId = 50 and population = 4 this gives "2 1 1.0 1.0 0 0", "2", "0.5 0.5 ", "2",
  // then "50 4 4  0 0  1 0  1 1  0 1", "0", "51 4 4  1 0  2 0  2 1  1 1", "0", each on its own
  // line.
  std::string s = std::to_string(n) + " 1 1.0 1.0 0 0\n" + std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) s += "0.5 ";
  s += "\n" + std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) {
    // Neighbouring squares share an edge, and a point on an edge counts as inside; the tests
    // therefore place persons well inside a square, at x = 0.5 or 2.6 and not at 1 or 2.
    const std::string x0 = std::to_string(i), x1 = std::to_string(i + 1);
    s += std::to_string(firstId + i) + " " + std::to_string(population) + " 4  " + x0 + " 0  " + x1 + " 0  " + x1 +
         " 1  " + x0 + " 1\n0\n";
  }
  return s;
}

using testsupport::eventually;

// One manager serves all tests of the process. It is started before the first test and shut down
// after the last, while each test creates and ends a component of its own.
class HostedManager : public ::testing::Environment
{
public:
  void SetUp() override
  {
    // Nine arguments and a closing null; the 9 passed to init() has to follow when an option is
    // added. A rate of 500 gives a cycle every 2 ms, which keeps the polling tests short. The
    // shutdown option keeps the manager alive when a test ends the last component.
    static const char* argv[] = {"component_test",
                                 "-o",
                                 "naming.enable:NO",
                                 "-o",
                                 "corba.endpoint:127.0.0.1:",
                                 "-o",
                                 "exec_cxt.periodic.rate:500",
                                 "-o",
                                 "manager.shutdown_on_nortcs:NO",
                                 nullptr};
    manager = RTC::Manager::init(9, const_cast<char**>(argv));
    manager->activateManager();
    // With true the call returns and the manager runs in the background; otherwise SetUp would
    // block here.
    manager->runManager(true);
    // Registers the component's factory, without which createComponent below would not know the
    // name Atlasmind.
    AtlasmindInit(manager);
  }
  void TearDown() override { manager->shutdown(); }
  static RTC::Manager* manager;
};
RTC::Manager* HostedManager::manager = nullptr;
// The variable exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new HostedManager);

class HostedComponent : public ::testing::Test
{
protected:
  // A new component instance reading `fileName` (relative to the test's directory).
  void create(const std::string& fileName)
  {
    ::testing::internal::CaptureStderr();
    // The file name travels in the creation arguments, so it is already set when the component is
    // first activated.
    const std::string args = "Atlasmind?conf.default.filename=" + dir_.file(fileName);
    comp_ = dynamic_cast<Atlasmind*>(HostedManager::manager->createComponent(args.c_str()));
    creationErr_ = ::testing::internal::GetCapturedStderr();
    // On failure this leaves create() but not the test that called it; TearDown copes with a
    // component that was not made.
    ASSERT_NE(comp_, nullptr);
    rtc_ = comp_->getObjRef();
    RTC::ExecutionContextList_var ecs = rtc_->get_owned_contexts();
    // The list releases its references when it goes out of scope, so whatever is kept from it is
    // duplicated, here and for the port below.
    ec_ = RTC::ExecutionContext::_duplicate(ecs[0]);
    RTC::PortServiceList_var ports = rtc_->get_ports();
    // Ports are taken by position: 0 receives the persons, 1 offers the map service, 2 the area
    // service. A change in the order in which the component registers them breaks this fixture.
    persons_ = RTC::PortService::_duplicate(ports[0]);
    CORBA::Object_var obj =
      peer::consume(ports[2], comp_->getInstanceName(), "AreaInfoService", "VORN::AreaInfoService", consumers_);
    areaService_ = VORN::AreaInfoService::_narrow(obj);
    obj =
      peer::consume(ports[1], comp_->getInstanceName(), "AbsoluteMapService", "ZADU::AbsoluteMapService", consumers_);
    mapService_ = ZADU::AbsoluteMapService::_narrow(obj);
  }

  void TearDown() override
  {
    if (comp_ != nullptr) rtc_->exit();
  }

  void activate()
  {
    ASSERT_EQ(ec_->activate_component(rtc_), RTC::RTC_OK);
    // The state changes in the execution thread, so the test polls for it. Once this returns, the
    // activation has run and its results can be checked.
    ASSERT_TRUE(eventually([&] { return ec_->get_component_state(rtc_) == RTC::ACTIVE_STATE; }));
  }
  // Checks that the request is accepted and does not poll for the new state as activate() does.
  void deactivate() { ASSERT_EQ(ec_->deactivate_component(rtc_), RTC::RTC_OK); }

  void useFile(const std::string& fileName)
  {
    SDOPackage::Configuration_var conf = rtc_->get_configuration();
    // Storing the values and activating the set are two steps; the component's parameter follows
    // the second. Neither loads the file, which waits for the next activation.
    ASSERT_TRUE(conf->set_configuration_set_values(peer::defaultSetWith("filename", dir_.file(fileName))));
    ASSERT_TRUE(conf->activate_configuration_set("default"));
  }

  std::vector<long> populations()
  {
    // One call yields one snapshot, so the counts returned belong together; they are in file
    // order.
    VORN::TimedAreaInfo_var info = areaService_->getAreaInfo();
    std::vector<long> out;
    for (CORBA::ULong i = 0; i < info->data.length(); ++i) out.push_back(info->data[i].population);
    return out;
  }

  testsupport::TempDir dir_;
  // Not owned here: the manager holds the component, and TearDown ends it through exit().
  Atlasmind* comp_ = nullptr;
  std::string creationErr_;
  RTC::RTObject_var rtc_;
  RTC::ExecutionContext_var ec_;
  RTC::PortService_var persons_;
  VORN::AreaInfoService_var areaService_;
  ZADU::AbsoluteMapService_var mapService_;
  // Holds the consumer ports made in create() for the whole test. Declared last, it is destroyed
  // first, before the references above.
  std::vector<std::unique_ptr<peer::PeerPort>> consumers_;
};

TEST_F(HostedComponent, BannerOncePerCreationBeforeAnythingElse)
{
  create("areainfo.dat");
  const std::string banner = "------------------------------------------------------------+\n"
                             " Atlasmind Component (Ver. 8th February 2012)\n"
                             "------------------------------------------------------------+\n\n";
  // Position 0 means nothing was printed ahead of the banner; the search from position 1 then
  // skips that one and must find no second.
  EXPECT_EQ(creationErr_.find(banner), 0u) << creationErr_;
  EXPECT_EQ(creationErr_.find(banner, 1), std::string::npos);
}

TEST_F(HostedComponent, MissingFileActivatesWithNothingToServe)
{
  create("missing.dat");
  ::testing::internal::CaptureStderr();
  // The file is read during activation, and activate() waits until that is done, so the message is
  // complete when the capture ends.
  activate();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "File " + dir_.file("missing.dat") + " could not be opened.\n");
  VORN::TimedAreaInfo_var info = areaService_->getAreaInfo();
  EXPECT_EQ(info->data.length(), 0u);
  RTC::OGMapConfig config = mapService_->getAbsoluteOGMapConfig();
  EXPECT_EQ(config.width, 0u);
  ZADU::TimedAbsoluteOGMapData_var window = mapService_->getAbsoluteOGMap(0, 0, 2, 1);
  // A map without cells still answers a window request, and reports the cell as unknown.
  EXPECT_EQ(window->cells[0], 255);

  peer::PersonsWriter writer;
  ASSERT_EQ(writer.connect(persons_, "", true), RTC::RTC_OK);
  EXPECT_EQ(writer.write(peer::persons({{0.5, 0.5}})), OpenRTM::PORT_OK);
  // The execution cycle took the sample, and counted it into no area.
  PortableServer::ServantBase_var servant = HostedManager::manager->getPOA()->reference_to_servant(persons_);
  // The component lives in this process, so the port's reference leads back to its servant, where
  // the test can see whether a sample is still unread. The _var above gives back the servant
  // reference it obtained.
  auto* in = dynamic_cast<RTC::InPortBase*>(servant.in());
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(eventually([&] { return !in->isNew(); }));
  // A sample arriving with no areas loaded must not push the component into its error state.
  EXPECT_EQ(ec_->get_component_state(rtc_), RTC::ACTIVE_STATE);
  writer.disconnect();
}

TEST_F(HostedComponent, ReactivationReloadsTheSameOrTheNewFile)
{
  dir_.write("a.dat", site(3, 1, 7));
  dir_.write("b.dat", site(2, 50, 4));
  create("a.dat");
  activate();
  ASSERT_EQ(populations(), (std::vector<long>{7, 7, 7}));

  peer::PersonsWriter writer;
  ASSERT_EQ(writer.connect(persons_, "", true), RTC::RTC_OK);
  // x = 0.5 falls in the first square, 2.5 and 2.6 in the third, hence 1, 0, 2. The execution
  // thread does the counting, so the result is polled for.
  writer.write(peer::persons({{0.5, 0.5}, {2.5, 0.5}, {2.6, 0.5}}));
  ASSERT_TRUE(eventually([&] { return populations() == std::vector<long>{1, 0, 2}; }));

  deactivate();
  EXPECT_EQ(populations(), (std::vector<long>{1, 0, 2})) << "deactivation keeps the last counts";
  activate();
  EXPECT_EQ(populations(), (std::vector<long>{7, 7, 7})) << "reactivation reverts to the file's values";

  useFile("b.dat");
  EXPECT_EQ(populations(), (std::vector<long>{7, 7, 7})) << "a new file name waits for the next activation";
  deactivate();
  activate();
  VORN::TimedAreaInfo_var info = areaService_->getAreaInfo();
  ASSERT_EQ(info->data.length(), 2u);
  EXPECT_EQ(info->data[0].id, 50);
  EXPECT_EQ(populations(), (std::vector<long>{4, 4}));
  writer.disconnect();
}

// With the execution thread held still, one onExecute sees exactly the
// samples queued before it.
TEST_F(HostedComponent, QueuedSamplesAreAllConsumedAndOnlyTheNewestCounted)
{
  dir_.write("a.dat", site(3, 1, 7));
  create("a.dat");
  activate();
  // From here on the test's own onExecute calls are the only ones, so they neither race with the
  // thread nor miss a sample it took first.
  ASSERT_EQ(ec_->stop(), RTC::RTC_OK);

  // No connection yet: nothing to read, nothing changes.
  comp_->onExecute(0);
  EXPECT_EQ(populations(), (std::vector<long>{7, 7, 7}));

  peer::PersonsWriter writer;
  ASSERT_EQ(writer.connect(persons_, "", true), RTC::RTC_OK);
  comp_->onExecute(0);
  EXPECT_EQ(populations(), (std::vector<long>{7, 7, 7})) << "connected but nothing sent";

  // Counted alone, these samples give 1,0,0, then 0,1,0, then 0,0,2. Adding them up would give
  // 1,1,2 and reading just the oldest 1,0,0; the expected 0,0,2 comes from the newest. The further
  // onExecute shows that no older sample was left in the queue.
  writer.write(peer::persons({{0.5, 0.5}}));
  writer.write(peer::persons({{1.5, 0.5}}));
  writer.write(peer::persons({{2.5, 0.5}, {2.5, 0.6}}));
  comp_->onExecute(0);
  EXPECT_EQ(populations(), (std::vector<long>{0, 0, 2}));

  // Nothing new: the counts stay; a sample with nobody sets every count to 0.
  comp_->onExecute(0);
  EXPECT_EQ(populations(), (std::vector<long>{0, 0, 2}));
  writer.write(peer::persons({}));
  comp_->onExecute(0);
  EXPECT_EQ(populations(), (std::vector<long>{0, 0, 0}));

  // Restarted so that TearDown ends the component with its context running, as in the other tests.
  ASSERT_EQ(ec_->start(), RTC::RTC_OK);
  writer.disconnect();
}

// Every reply is one whole snapshot: the old areas with their counts, or the
// reloaded ones with the file's populations, never a mixture.
TEST_F(HostedComponent, ReloadsRacingGetAreaInfoNeverGiveAMixture)
{
  // The two files differ in size, ids and population: 40 areas with ids 1 to 40 and population 1,
  // against 30 areas with ids 100 to 129 and population 2. Parts of both in one reply are thus
  // noticeable.
  dir_.write("a.dat", site(40, 1, 1));
  dir_.write("b.dat", site(30, 100, 2));
  create("a.dat");
  activate();

  // Shared with the client threads, which capture the locals by reference; they must be joined
  // before this function returns.
  std::atomic<bool> stop{false};
  std::atomic<int> replies{0}, mixtures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&] {
      while (!stop) {
        VORN::TimedAreaInfo_var info = areaService_->getAreaInfo();
        const CORBA::ULong n = info->data.length();
        const bool a = n == 40 && info->data[0].id == 1 && info->data[39].id == 40;
        const bool b = n == 30 && info->data[0].id == 100 && info->data[29].id == 129;
        // No persons are sent in this test, so all populations of a reply must be equal. The loop
        // starts at 1 and compares with the first area, so an empty reply reads no element; it is
        // counted as a mixture by the size check.
        bool samePopulation = true;
        for (CORBA::ULong i = 1; i < n; ++i) samePopulation &= info->data[i].population == info->data[0].population;
        if (!(a || b) || !samePopulation) ++mixtures;
        ++replies;
      }
    });
  }
  for (int round = 0; round < 10; ++round) {
    // The component starts on a.dat, so beginning with b.dat makes each of the ten activations
    // switch files.
    useFile(round % 2 == 0 ? "b.dat" : "a.dat");
    deactivate();
    activate();
  }
  // A failed ASSERT inside the helpers leaves just the helper, so the threads are still stopped
  // and joined here.
  stop = true;
  for (auto& c : clients) c.join();
  // Without a single reply the check for mixtures would pass without having tested anything.
  EXPECT_GT(replies.load(), 0);
  EXPECT_EQ(mixtures.load(), 0);
}

} // namespace

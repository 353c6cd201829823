// Area snapshots against the plain copy made whole under a lock: equal field
// for field for random areas, their encoded replies read as what
// marshalling the plain copy gives, a copy into a reply of another shape
// equal too, and replies whole under concurrent reloads and publishes.
#include "ReferenceServices.h"

#include <AreaInfoServiceSVC_impl.h>
#include <AreaSnapshots.h>
#include <copyAreaInfo.h>
#include <publishPopulations.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {

// Builds one load from the generator alone, so a fixed seed replays the same series of loads. A
// population of zero or more goes to every area; the default -1 lets each area draw its own, from
// 0 to 99.
VORN::TimedAreaInfo randomAreas(std::mt19937& random, CORBA::Long population = -1)
{
  VORN::TimedAreaInfo info{};
  info.tm.sec = random();
  info.tm.nsec = random();
  // Lengths run from 0 to 29 areas, 0 to 8 vertexes and 0 to 3 links, so empty sequences turn up
  // at each level. A length has to be set before its elements are written.
  info.data.length(random() % 30);
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    VORN::AreaInfo& a = info.data[i];
    a.id = static_cast<CORBA::Long>(random());
    a.population = population >= 0 ? population : static_cast<CORBA::Long>(random() % 100);
    a.vertexes.length(random() % 9);
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) {
      a.vertexes[j].x = static_cast<double>(random()) / 7.0;
      a.vertexes[j].y = -static_cast<double>(random()) / 3.0;
    }
    a.links.length(random() % 4);
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
      a.links[k].id = static_cast<CORBA::Long>(random());
      a.links[k].boder.p1.x = random() / 11.0;
      a.links[k].boder.p1.y = random() / 13.0;
      a.links[k].boder.p2.x = random() / 17.0;
      a.links[k].boder.p2.y = random() / 19.0;
    }
  }
  return info;
}

// Writes every field into one string, so that two whole snapshots compare with a single equality
// and a failure prints both.
std::string describe(const VORN::TimedAreaInfo& info)
{
  std::ostringstream out;
  // Seventeen significant digits tell any two different finite doubles apart; the stream's default
  // of six would let close coordinates compare equal.
  out.precision(17);
  out << info.tm.sec << "/" << info.tm.nsec << " [" << info.data.length() << "]";
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    const VORN::AreaInfo& a = info.data[i];
    out << "\n" << a.id << " " << a.population << " v";
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) out << " " << a.vertexes[j].x << "," << a.vertexes[j].y;
    out << " l";
    for (CORBA::ULong k = 0; k < a.links.length(); ++k)
      out << " " << a.links[k].id << ":" << a.links[k].boder.p1.x << "," << a.links[k].boder.p1.y << ","
          << a.links[k].boder.p2.x << "," << a.links[k].boder.p2.y;
  }
  return out.str();
}

TEST(referenceSnapshot, RepliesEqualThePlainCopy)
{
  std::mt19937 random(41);
  for (int round = 0; round < 300; ++round) {
    VORN::TimedAreaInfo stored = randomAreas(random);
    std::mutex lock;
    atlasmind::AreaSnapshots snapshots;
    snapshots.load(atlasmind::areaShapesOf(stored));
    AreaInfoServiceSVC_impl servant(&snapshots);
    VORN::TimedAreaInfo_var fast = servant.getAreaInfo();
    VORN::TimedAreaInfo_var plain = reference::getAreaInfo(stored, lock);
    ASSERT_EQ(describe(fast.in()), describe(plain.in()));
  }
}

// What a peer reads from `in` after `lead` octets (padding octets are not
// compared: the ORB leaves them unset).
std::string unmarshalled(cdrMemoryStream& in, int lead)
{
  for (int i = 0; i < lead; ++i) in.unmarshalOctet();
  VORN::TimedAreaInfo info{};
  info <<= in;
  return describe(info);
}

// After `lead` octets of something else, so that the encoded form (made from
// an 8-octet boundary) meets every alignment the stream can have.
TEST(referenceSnapshot, EncodedRepliesReadAsTheMarshalledPlainCopy)
{
  std::mt19937 random(53);
  for (int round = 0; round < 300; ++round) {
    VORN::TimedAreaInfo stored = randomAreas(random);
    atlasmind::AreaSnapshots snapshots;
    snapshots.load(atlasmind::areaShapesOf(stored));
    if (round % 2) {
      auto counts = std::make_shared<atlasmind::AreaPopulations>(stored.data.length());
      for (CORBA::ULong i = 0; i < stored.data.length(); ++i)
        stored.data[i].population = (*counts)[i] = static_cast<CORBA::Long>(random());
      ASSERT_TRUE(snapshots.publish(counts));
    }
    std::mutex lock;
    VORN::TimedAreaInfo_var plain = reference::getAreaInfo(stored, lock);
    for (int lead : {0, 4, 1, 8}) {
      cdrMemoryStream fast, expected;
      for (int i = 0; i < lead; ++i) {
        fast.marshalOctet(1);
        expected.marshalOctet(1);
      }
      // Chunks small enough to end anywhere, within a population too.
      snapshots.current().marshal(fast, round % 3 ? 1 + random() % 61 : std::size_t{1} << 20);
      plain.in() >>= expected;
      ASSERT_EQ(fast.bufSize(), expected.bufSize()) << "round " << round << ", lead " << lead;
      ASSERT_EQ(unmarshalled(fast, lead), unmarshalled(expected, lead)) << "round " << round << ", lead " << lead;
    }
  }
}

// Enough areas that the encoding is written by several threads.
TEST(referenceSnapshot, AnEncodingWrittenInPartsReadsAsTheMarshalledPlainCopy)
{
  std::mt19937 random(61);
  VORN::TimedAreaInfo stored{};
  std::vector<VORN::AreaInfo> areas;
  while (areas.size() < 30000) {
    const VORN::TimedAreaInfo some = randomAreas(random);
    for (CORBA::ULong i = 0; i < some.data.length(); ++i) areas.push_back(some.data[i]);
  }
  stored.data.length(static_cast<CORBA::ULong>(areas.size()));
  for (CORBA::ULong i = 0; i < stored.data.length(); ++i) stored.data[i] = areas[i];
  atlasmind::AreaSnapshots snapshots;
  snapshots.load(atlasmind::areaShapesOf(stored));
  std::mutex lock;
  VORN::TimedAreaInfo_var plain = reference::getAreaInfo(stored, lock);
  cdrMemoryStream fast, expected;
  snapshots.current().marshal(fast);
  plain.in() >>= expected;
  ASSERT_EQ(fast.bufSize(), expected.bufSize());
  EXPECT_EQ(unmarshalled(fast, 0), unmarshalled(expected, 0));
}

TEST(referenceSnapshot, ACopyIntoAnotherShapeEqualsThePlainCopy)
{
  std::mt19937 random(43);
  for (int round = 0; round < 300; ++round) {
    const VORN::TimedAreaInfo from = randomAreas(random);
    // The target starts with lengths and values of its own, so anything the copy fails to
    // overwrite or cut off shows in the comparison.
    VORN::TimedAreaInfo to = randomAreas(random); // shaped like some other load
    // Rounds 0, 3, 6 and so on first give the target the source's shape; the others leave the copy
    // to cope with whatever lengths it meets.
    if (round % 3 == 0) {
      std::vector<CORBA::ULong> shape;
      atlasmind::readShape(from, shape);
      atlasmind::applyShape(shape, to);
    }
    atlasmind::copyAreaInfo(from, to);
    VORN::TimedAreaInfo plain{};
    reference::copyAreaInfo(from, plain);
    ASSERT_EQ(describe(to), describe(plain));
  }
}

// Reloads of another shape and publishes race the readers; every reply must
// be one whole state: one of the loads, all populations from one publish.
TEST(referenceSnapshot, RepliesStayWholeWhileTheAreasAreReplaced)
{
  std::mt19937 random(47);
  std::vector<VORN::TimedAreaInfo> loads;
  for (int i = 0; i < 4; ++i) loads.push_back(randomAreas(random, 0));
  atlasmind::AreaSnapshots snapshots;
  snapshots.load(atlasmind::areaShapesOf(loads[0]));
  AreaInfoServiceSVC_impl servant(&snapshots);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::size_t areas = loads[0].data.length();
    for (int n = 0; !stop; ++n) {
      if (n % 7 == 0) {
        const VORN::TimedAreaInfo& next = loads[static_cast<std::size_t>(n / 7) % loads.size()];
        snapshots.load(atlasmind::areaShapesOf(next));
        areas = next.data.length();
      }
      snapshots.publish(std::make_shared<atlasmind::AreaPopulations>(areas, n));
    }
  });
  std::vector<std::string> shapes;
  for (const VORN::TimedAreaInfo& load : loads) {
    VORN::TimedAreaInfo bare = load;
    shapes.push_back(describe(bare));
  }
  for (int call = 0; call < 3000; ++call) {
    VORN::TimedAreaInfo_var reply = servant.getAreaInfo();
    VORN::TimedAreaInfo copy = reply.in();
    const CORBA::Long population = copy.data.length() ? copy.data[0].population : 0;
    for (CORBA::ULong i = 0; i < copy.data.length(); ++i) {
      ASSERT_EQ(copy.data[i].population, population) << "call " << call;
      copy.data[i].population = 0;
    }
    ASSERT_NE(std::find(shapes.begin(), shapes.end(), describe(copy)), shapes.end()) << "call " << call;
  }
  stop = true;
  writer.join();
}

} // namespace

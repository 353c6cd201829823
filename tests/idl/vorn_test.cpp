// The VORN module must encode exactly as the peers expect on the wire.
#include "KoruGlobalPlanning.hh"
#include "cdr_bytes.h"

#include <gtest/gtest.h>

using cdrtest::Bytes;
using cdrtest::decode;
using cdrtest::encode;
using cdrtest::hex;

namespace {

// Builds messages in memory, encodes them and compares the bytes with hand-written hex, which pins
// down member order, integer width, byte order and padding. Some messages are also decoded again
// to check the reading side, and one malformed message must be refused. Names do not travel in the
// encoded bytes, so the type code test checks them separately. The helpers fix the time at 1 and
// 2, which is why the area encodings begin with the same eight bytes.
VORN::TimedAreaInfo areasWith(std::initializer_list<VORN::AreaInfo> areas)
{
  VORN::TimedAreaInfo info;
  info.tm.sec = 1;
  info.tm.nsec = 2;
  // The length has to be set first, because indexing a CORBA sequence does not grow it.
  info.data.length(static_cast<CORBA::ULong>(areas.size()));
  CORBA::ULong i = 0;
  for (const auto& a : areas) info.data[i++] = a;
  return info;
}

// Links and vertexes stay empty sequences, which still encode as one zero count each.
VORN::AreaInfo bareArea(CORBA::Long id, CORBA::Long population)
{
  VORN::AreaInfo a;
  a.id = id;
  a.population = population;
  return a;
}

} // namespace

TEST(VornCdr, EmptyAreaInfoIsTimeAndZeroCount)
{
  const auto info = areasWith({});
  EXPECT_EQ(encode(info), hex("01000000 02000000 | 00000000"));
  EXPECT_EQ(decode<VORN::TimedAreaInfo>(encode(info)).data.length(), 0u);
}

TEST(VornCdr, AreaWithoutLinksOrVertexesIsIdPopulationAndTwoZeroCounts)
{
  const auto info = areasWith({bareArea(7, 5)});
  // After the area count come id 7 and population 5, each with its low byte first, then the link
  // count and the vertex count.
  EXPECT_EQ(encode(info), hex("01000000 02000000 01000000 | 07000000 05000000 00000000 00000000"));
}

TEST(VornCdr, AreaEncodesLinksBeforeVertexes)
{
  // The id of -1 shows as ffffffff, which checks that negative ids keep their two's complement
  // form.
  auto area = bareArea(-1, 3);
  area.links.length(1);
  area.links[0].id = 20;
  // The four coordinates all differ, so swapping two points or two axes would change the bytes.
  // The double 1.0 is 3ff0000000000000, written low byte first as 000000000000f03f.
  area.links[0].boder.p1.x = 1.0;
  area.links[0].boder.p1.y = 2.0;
  area.links[0].boder.p2.x = 0.5;
  area.links[0].boder.p2.y = -2.0;
  area.vertexes.length(1);
  area.vertexes[0].x = 4.0;
  area.vertexes[0].y = 0.0;
  const auto bytes = encode(areasWith({area}));
  // offsets: 0 sec, 4 nsec, 8 area count, 12 id, 16 population, 20 link count,
  // 24 link id, 28 pad, 32.. four doubles, 64 vertex count, 68 pad, 72 x, 80 y
  const Bytes expected = hex("01000000 02000000 01000000 ffffffff 03000000 01000000"
                             "14000000 00000000"
                             "000000000000f03f 0000000000000040 000000000000e03f 00000000000000c0"
                             "01000000 00000000"
                             "0000000000001040 0000000000000000");
  EXPECT_EQ(bytes, expected);
  const auto back = decode<VORN::TimedAreaInfo>(bytes);
  // Stops the test here if the sequence came back with another length, since the next lines index
  // element 0.
  ASSERT_EQ(back.data.length(), 1u);
  EXPECT_EQ(back.data[0].links[0].boder.p2.y, -2.0);
  EXPECT_EQ(back.data[0].vertexes[0].x, 4.0);
}

TEST(VornCdr, PersonsSample)
{
  VORN::TimedPersonsGlobalPosition empty;
  empty.tm.sec = 3;
  empty.tm.nsec = 4;
  // The message ends right after the count at 12 bytes: padding is written only when a double
  // follows.
  EXPECT_EQ(encode(empty), hex("03000000 04000000 00000000"));

  VORN::TimedPersonsGlobalPosition one = empty;
  one.data.length(1);
  one.data[0].x = 1.5;
  one.data[0].y = -2.0;
  // The count ends at offset 12 and a double must start on a multiple of 8, so four zero bytes
  // precede x at offset 16.
  EXPECT_EQ(encode(one), hex("03000000 04000000 01000000 00000000 000000000000f83f 00000000000000c0"));
}

TEST(VornCdr, SequenceLongerThanMessageIsRefused)
{
  // A count of 1,000,000 persons in a 12-byte message.
  const Bytes bytes = hex("03000000 04000000 40420f00");
  // The last four bytes read low byte first are 0x000f4240, which is 1,000,000. No bytes remain
  // for even one person, so decoding must raise MARSHAL instead of returning a sequence of that
  // length.
  EXPECT_THROW(decode<VORN::TimedPersonsGlobalPosition>(bytes), CORBA::MARSHAL);
}

TEST(VornTypeCodes, NamesAndMembers)
{
  CORBA::Any any;
  any <<= VORN::TimedPersonsGlobalPosition();
  // type() hands the caller a reference to release, which the _var does.
  CORBA::TypeCode_var tc = any.type();
  EXPECT_STREQ(tc->name(), "TimedPersonsGlobalPosition");
  EXPECT_STREQ(tc->id(), "IDL:VORN/TimedPersonsGlobalPosition:1.0");

  // Member indexes start at 0, so 1 is the second member. The spelling is part of the type code
  // and must match the one expected here.
  EXPECT_STREQ(VORN::_tc_AreaLink->member_name(1), "boder");
  EXPECT_STREQ(VORN::_tc_AreaInfo->member_name(2), "links");
  EXPECT_STREQ(VORN::_tc_AreaInfo->member_name(3), "vertexes");

  struct Case
  {
    // Borrowed pointers to the generated type code constants; nothing here releases them.
    CORBA::TypeCode_ptr tc;
    const char* id;
    const char* name;
  };
  const Case cases[] = {
    {VORN::_tc_BorderLine, "IDL:VORN/BorderLine:1.0", "BorderLine"},
    {VORN::_tc_AreaLink, "IDL:VORN/AreaLink:1.0", "AreaLink"},
    {VORN::_tc_AreaInfo, "IDL:VORN/AreaInfo:1.0", "AreaInfo"},
    {VORN::_tc_TimedAreaInfo, "IDL:VORN/TimedAreaInfo:1.0", "TimedAreaInfo"},
    {VORN::_tc_AreaInfoService, "IDL:VORN/AreaInfoService:1.0", "AreaInfoService"},
    {RTC::_tc_Time, "IDL:RTC/Time:1.0", "Time"},
    {RTC::_tc_Point2D, "IDL:RTC/Point2D:1.0", "Point2D"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.tc->id(), c.id);
    EXPECT_STREQ(c.tc->name(), c.name);
  }
}

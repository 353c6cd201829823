// The ZADU module must encode exactly as the peers expect on the wire.
#include "ZADU.hh"
#include "cdr_bytes.h"

#include <gtest/gtest.h>

using cdrtest::Bytes;
using cdrtest::decode;
using cdrtest::encode;
using cdrtest::hex;

namespace {

// Compares encoded map messages with hand-written hex, then inspects the type codes for member
// order, kinds and repository ids. The last test sends a real request through an ORB to a servant
// that records its arguments. The map tests share one sample message and one hex header, so a
// change to a sample value must be made in both. The ORB test sets up and tears down its own ORB
// and servant, and its order of calls matters.
ZADU::TimedAbsoluteOGMapData sampleMap()
{
  ZADU::TimedAbsoluteOGMapData map;
  map.tm.sec = 1;
  map.tm.nsec = 2;
  map.mapconfig.xScale = 0.5;
  map.mapconfig.yScale = 2.0;
  map.mapconfig.width = 4;
  map.mapconfig.height = 3;
  map.mapconfig.origin.position.x = -1.0;
  map.mapconfig.origin.position.y = 1.0;
  map.mapconfig.origin.heading = 0.0;
  return map;
}

// These fields fill 56 bytes without padding: the scales start at offset 8, width and height at
// 24, the origin at 32, and each double already lies on a multiple of 8. The cell count therefore
// follows at offset 56.
const char* const kMapHeader = "01000000 02000000"                 // tm
                               "000000000000e03f 0000000000000040" // xScale, yScale
                               "04000000 03000000"                 // width, height
                               "000000000000f0bf 000000000000f03f" // origin.position
                               "0000000000000000";                 // origin.heading

} // namespace

TEST(ZaduCdr, EmptyMapIsTimeConfigurationAndZeroCount)
{
  const auto map = sampleMap();
  EXPECT_EQ(encode(map), hex(std::string(kMapHeader) + "00000000"));
  const auto back = decode<ZADU::TimedAbsoluteOGMapData>(encode(map));
  EXPECT_EQ(back.mapconfig.width, 4u);
  EXPECT_EQ(back.mapconfig.origin.position.x, -1.0);
}

TEST(ZaduCdr, CellsFollowTheCount)
{
  auto map = sampleMap();
  // Three cells do not fill the 4 by 3 map. The encoded count comes from the sequence length and
  // not from width times height.
  map.cells.length(3);
  map.cells[0] = 0;
  map.cells[1] = 100;
  map.cells[2] = 255;
  // Octets need no alignment, so 0, 100 and 255 follow the count as 00 64 ff, with no padding
  // after them.
  EXPECT_EQ(encode(map), hex(std::string(kMapHeader) + "03000000 0064ff"));

  ZADU::TimedFloatAbsoluteOGMapData fmap;
  fmap.tm = map.tm;
  fmap.mapconfig = map.mapconfig;
  fmap.cells.length(2);
  fmap.cells[0] = 1.0f;
  fmap.cells[1] = -1.0f;
  // The count ends at offset 60, already a multiple of 4, so the floats follow directly. 1.0f is
  // 3f800000, low byte first 0000803f.
  EXPECT_EQ(encode(fmap), hex(std::string(kMapHeader) + "02000000 0000803f 000080bf"));
}

TEST(ZaduCdr, ConfigurationMembersInDeclaredOrder)
{
  const char* expected[] = {"xScale", "yScale", "width", "height", "origin"};
  // Must stop the test on a mismatch, because member_name raises an exception for an index past
  // the last member.
  ASSERT_EQ(RTC::_tc_OGMapConfig->member_count(), 5u);
  for (CORBA::ULong i = 0; i < 5; ++i) EXPECT_STREQ(RTC::_tc_OGMapConfig->member_name(i), expected[i]);
  EXPECT_STREQ(RTC::_tc_OGMapConfig->id(), "IDL:RTC/OGMapConfig:1.0");
  EXPECT_STREQ(RTC::_tc_Pose2D->id(), "IDL:RTC/Pose2D:1.0");
}

TEST(ZaduTypes, DeclaredOnlyTypesHaveTheirShapes)
{
  // member_type returns a new reference, so the _var is needed to release it.
  CORBA::TypeCode_var data = ZADU::_tc_TimedPeopleTrackingData->member_type(1);
  EXPECT_EQ(data->kind(), CORBA::tk_struct);
  EXPECT_STREQ(data->id(), "IDL:ZADU/PeopleTrackingData:1.0");

  // Holds the type of the member at index 1, which must be a sequence and not a single value.
  CORBA::TypeCode_var id = ZADU::_tc_TimedEstimatedPose2D->member_type(1);
  EXPECT_EQ(id->kind(), CORBA::tk_sequence);
  EXPECT_STREQ(ZADU::_tc_TimedEstimatedPose2D->member_name(2), "ododata");
  EXPECT_STREQ(ZADU::_tc_TimedEstimatedPose2D->member_name(3), "estdata");

  // A typedef keeps its own type code, so the kind is tk_alias and not the kind of the type it
  // names.
  EXPECT_EQ(ZADU::_tc_OGMapFloatCells->kind(), CORBA::tk_alias);
  CORBA::TypeCode_var pose = ZADU::_tc_TimedRelativeOGMapData->member_type(3);
  EXPECT_STREQ(pose->id(), "IDL:RTC/Pose2D:1.0");

  struct Case
  {
    CORBA::TypeCode_ptr tc;
    const char* id;
  };
  const Case cases[] = {
    {ZADU::_tc_OGMapFloatCells, "IDL:ZADU/OGMapFloatCells:1.0"},
    {ZADU::_tc_TimedEstimatedPose2D, "IDL:ZADU/TimedEstimatedPose2D:1.0"},
    {ZADU::_tc_TimedAbsoluteOGMapData, "IDL:ZADU/TimedAbsoluteOGMapData:1.0"},
    {ZADU::_tc_TimedFloatAbsoluteOGMapData, "IDL:ZADU/TimedFloatAbsoluteOGMapData:1.0"},
    {ZADU::_tc_TimedRelativeOGMapData, "IDL:ZADU/TimedRelativeOGMapData:1.0"},
    {ZADU::_tc_TimedFloatRelativeOGMapData, "IDL:ZADU/TimedFloatRelativeOGMapData:1.0"},
    {ZADU::_tc_AbsoluteMapService, "IDL:ZADU/AbsoluteMapService:1.0"},
    {ZADU::_tc_RelativeMapService, "IDL:ZADU/RelativeMapService:1.0"},
    {ZADU::_tc_PersonData, "IDL:ZADU/PersonData:1.0"},
    {ZADU::_tc_PeopleTrackingData, "IDL:ZADU/PeopleTrackingData:1.0"},
    {ZADU::_tc_TimedPeopleTrackingData, "IDL:ZADU/TimedPeopleTrackingData:1.0"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.tc->id(), c.id);
}

namespace {

// Records the arguments that the generated skeleton unmarshals.
class RecordingMapService : public POA_ZADU::AbsoluteMapService
{
public:
  // They start at 0, which differs from each value the test sends, so an argument that never
  // arrives cannot pass unnoticed.
  double x = 0, y = 0;
  CORBA::ULong width = 0, height = 0;

  // A struct of fixed length is returned by value; the map messages below hold sequences and are
  // returned by pointer.
  RTC::OGMapConfig getAbsoluteOGMapConfig() override { return RTC::OGMapConfig(); }
  ZADU::TimedAbsoluteOGMapData* getAbsoluteOGMap(CORBA::Double ax, CORBA::Double ay, CORBA::ULong w,
                                                 CORBA::ULong h) override
  {
    x = ax;
    y = ay;
    width = w;
    height = h;
    // Ownership passes to the caller, here the skeleton, which frees the message once the reply is
    // written. It must therefore be a fresh heap object and never null.
    return new ZADU::TimedAbsoluteOGMapData();
  }
  ZADU::TimedFloatAbsoluteOGMapData* getFloatAbsoluteOGMap(CORBA::Double, CORBA::Double, CORBA::ULong,
                                                           CORBA::ULong) override
  {
    return new ZADU::TimedFloatAbsoluteOGMapData();
  }
};

} // namespace

// A request built from raw values in the order x, y, width, height reaches
// the servant unchanged only if the IDL declares that order.
TEST(ZaduWire, WindowRequestBodyIsXYWidthHeight)
{
  // ORB_init takes the count by reference and needs a variable. Zero means no command-line options
  // reach the ORB.
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::Object_var poaObj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObj);
  PortableServer::POAManager_var manager = poa->the_POAManager();
  // A POA manager starts in the holding state, where requests wait, so without this the call below
  // would not be served.
  manager->activate();

  // The creator's own reference keeps the servant alive while its fields are read after the call;
  // it is given up by _remove_ref at the end.
  auto* servant = new RecordingMapService();
  PortableServer::ObjectId_var oid = poa->activate_object(servant);
  CORBA::Object_var ref = poa->id_to_reference(oid);
  EXPECT_TRUE(ref->_is_a("IDL:ZADU/AbsoluteMapService:1.0"));
  EXPECT_STREQ(ZADU::AbsoluteMapService::_PD_repoId, "IDL:ZADU/AbsoluteMapService:1.0");
  EXPECT_STREQ(ZADU::RelativeMapService::_PD_repoId, "IDL:ZADU/RelativeMapService:1.0");

  // The request is assembled by hand because a generated stub takes its argument order from the
  // same IDL as the skeleton, and a change of order there would go unnoticed.
  CORBA::Request_var req = ref->_request("getAbsoluteOGMap");
  req->add_in_arg() <<= CORBA::Double(1.25);
  req->add_in_arg() <<= CORBA::Double(-2.5);
  req->add_in_arg() <<= CORBA::ULong(3);
  req->add_in_arg() <<= CORBA::ULong(4);
  // Needed before invoke, since a hand-built request has no other way to know how to decode the
  // reply.
  req->set_return_type(ZADU::_tc_TimedAbsoluteOGMapData);
  // Blocks until the reply is in, so the servant has stored its arguments before they are read.
  req->invoke();
  EXPECT_EQ(servant->x, 1.25);
  EXPECT_EQ(servant->y, -2.5);
  EXPECT_EQ(servant->width, 3u);
  EXPECT_EQ(servant->height, 4u);

  // Teardown runs in reverse: the object leaves the POA, the test drops its reference, and the ORB
  // goes last because the POA depends on it.
  poa->deactivate_object(oid);
  servant->_remove_ref();
  orb->destroy();
}

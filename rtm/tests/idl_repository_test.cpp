// Repository IDs of the middleware's interfaces and of the types that travel
// in Anys must equal the middleware's, or narrowing, _is_a and Any
// extraction fail against real peers.
#include <BasicDataType.hh>
#include <DataPort.hh>
#include <ExtendedDataTypes.hh>
#include <InterfaceDataTypes.hh>
#include <OpenRTM.hh>
#include <RTC.hh>
#include <SDOPackage.hh>

#include <gtest/gtest.h>

#include <string>

namespace {
// Compares what the stub headers hand to C++ code with literal strings, positions and base types;
// nothing here starts an ORB or needs a peer. Four instantiations feed pairs of strings to one
// parameterized test body, and two macros build the pairs from the stubs. Two further tests fix
// the numbers of selected enumerators and the member order of selected structs. The last one
// checks inheritance by converting nil references.
struct IdCase
{
  // A borrowed pointer: the string belongs to the stub class or to the static TypeCode, so the
  // case neither copies nor frees it.
  const char* actual;
  const char* expected;
};

class RepositoryId : public ::testing::TestWithParam<IdCase>
{};

TEST_P(RepositoryId, MatchesTheMiddleware)
{
  // Wrapping one side in std::string makes EXPECT_EQ compare characters; with two const char*
  // operands it would compare addresses.
  EXPECT_EQ(std::string(GetParam().actual), GetParam().expected);
}

// For an interface the ID comes from _PD_repoId, a static member that omniORB puts in the
// generated class, so no object is needed. A dropped interface shows up as a compile error, a
// changed ID as a failed case.
#define IFACE(ns, type, rid)                                                                                           \
  IdCase                                                                                                               \
  {                                                                                                                    \
    ns::type::_PD_repoId, rid                                                                                          \
  }
// The ## joins _tc_ to the type name before -> applies: TYPE(RTC, Time, ...) reads
// RTC::_tc_Time->id(). The call suits TypeCodes that carry an ID, such as structs, enums,
// exceptions and typedefs. NVList is a sequence, but its typedef gives it one; an unnamed sequence
// would raise BadKind.
#define TYPE(ns, type, rid)                                                                                            \
  IdCase                                                                                                               \
  {                                                                                                                    \
    ns::_tc_##type->id(), rid                                                                                          \
  }

// These IDs carry the omg.org prefix, while data types of the same C++ namespace, such as
// RTC::Time in the Types group, have none. The namespace does not tell the ID, hence the full
// strings.
INSTANTIATE_TEST_SUITE_P(
  RtcInterfaces, RepositoryId,
  ::testing::Values(
    IFACE(RTC, ComponentAction, "IDL:omg.org/RTC/ComponentAction:1.0"),
    IFACE(RTC, LightweightRTObject, "IDL:omg.org/RTC/LightweightRTObject:1.0"),
    IFACE(RTC, ExecutionContext, "IDL:omg.org/RTC/ExecutionContext:1.0"),
    IFACE(RTC, DataFlowComponentAction, "IDL:omg.org/RTC/DataFlowComponentAction:1.0"),
    IFACE(RTC, DataFlowComponent, "IDL:omg.org/RTC/DataFlowComponent:1.0"), IFACE(RTC, Fsm, "IDL:omg.org/RTC/Fsm:1.0"),
    IFACE(RTC, FsmParticipantAction, "IDL:omg.org/RTC/FsmParticipantAction:1.0"),
    IFACE(RTC, FsmParticipant, "IDL:omg.org/RTC/FsmParticipant:1.0"), IFACE(RTC, Mode, "IDL:omg.org/RTC/Mode:1.0"),
    IFACE(RTC, ModeCapable, "IDL:omg.org/RTC/ModeCapable:1.0"),
    IFACE(RTC, MultiModeComponentAction, "IDL:omg.org/RTC/MultiModeComponentAction:1.0"),
    IFACE(RTC, MultiModeObject, "IDL:omg.org/RTC/MultiModeObject:1.0"),
    IFACE(RTC, FsmObject, "IDL:omg.org/RTC/FsmObject:1.0"), IFACE(RTC, FsmService, "IDL:omg.org/RTC/FsmService:1.0"),
    IFACE(RTC, PortService, "IDL:omg.org/RTC/PortService:1.0"),
    IFACE(RTC, ExecutionContextService, "IDL:omg.org/RTC/ExecutionContextService:1.0"),
    IFACE(RTC, RTObject, "IDL:omg.org/RTC/RTObject:1.0")));

// The prefix here is org.omg, the reverse of the one used for the RTC interfaces. IDs are matched
// as whole strings, so making the two alike would fail these cases.
INSTANTIATE_TEST_SUITE_P(SdoInterfaces, RepositoryId,
                         ::testing::Values(IFACE(SDOPackage, SDOSystemElement,
                                                 "IDL:org.omg/SDOPackage/SDOSystemElement:1.0"),
                                           IFACE(SDOPackage, SDO, "IDL:org.omg/SDOPackage/SDO:1.0"),
                                           IFACE(SDOPackage, Configuration, "IDL:org.omg/SDOPackage/Configuration:1.0"),
                                           IFACE(SDOPackage, Monitoring, "IDL:org.omg/SDOPackage/Monitoring:1.0"),
                                           IFACE(SDOPackage, SDOService, "IDL:org.omg/SDOPackage/SDOService:1.0"),
                                           IFACE(SDOPackage, Organization, "IDL:org.omg/SDOPackage/Organization:1.0")));

// DataFlowComponent also exists in RTC under another ID, so each is listed in its own group. The
// two Cdr interfaces have no prefix, although the other two in this namespace do.
INSTANTIATE_TEST_SUITE_P(OpenRtmInterfaces, RepositoryId,
                         ::testing::Values(IFACE(OpenRTM, DataFlowComponent,
                                                 "IDL:openrtm.aist.go.jp/OpenRTM/DataFlowComponent:1.0"),
                                           IFACE(OpenRTM, ExtTrigExecutionContextService,
                                                 "IDL:openrtm.aist.go.jp/OpenRTM/ExtTrigExecutionContextService:1.0"),
                                           IFACE(OpenRTM, InPortCdr, "IDL:OpenRTM/InPortCdr:1.0"),
                                           IFACE(OpenRTM, OutPortCdr, "IDL:OpenRTM/OutPortCdr:1.0")));

// Structs, enums and exceptions that tools meet inside Anys and profiles.
INSTANTIATE_TEST_SUITE_P(
  Types, RepositoryId,
  ::testing::Values(
    TYPE(RTC, ReturnCode_t, "IDL:omg.org/RTC/ReturnCode_t:1.0"),
    TYPE(RTC, LifeCycleState, "IDL:omg.org/RTC/LifeCycleState:1.0"),
    TYPE(RTC, ExecutionKind, "IDL:omg.org/RTC/ExecutionKind:1.0"),
    TYPE(RTC, PortInterfaceProfile, "IDL:omg.org/RTC/PortInterfaceProfile:1.0"),
    TYPE(RTC, ConnectorProfile, "IDL:omg.org/RTC/ConnectorProfile:1.0"),
    TYPE(RTC, PortProfile, "IDL:omg.org/RTC/PortProfile:1.0"),
    TYPE(RTC, ExecutionContextProfile, "IDL:omg.org/RTC/ExecutionContextProfile:1.0"),
    TYPE(RTC, ComponentProfile, "IDL:omg.org/RTC/ComponentProfile:1.0"),
    TYPE(RTC, FsmProfile, "IDL:omg.org/RTC/FsmProfile:1.0"),
    TYPE(SDOPackage, NameValue, "IDL:org.omg/SDOPackage/NameValue:1.0"),
    TYPE(SDOPackage, NVList, "IDL:org.omg/SDOPackage/NVList:1.0"),
    TYPE(SDOPackage, ConfigurationSet, "IDL:org.omg/SDOPackage/ConfigurationSet:1.0"),
    TYPE(SDOPackage, DeviceProfile, "IDL:org.omg/SDOPackage/DeviceProfile:1.0"),
    TYPE(SDOPackage, ServiceProfile, "IDL:org.omg/SDOPackage/ServiceProfile:1.0"),
    TYPE(SDOPackage, Parameter, "IDL:org.omg/SDOPackage/Parameter:1.0"),
    TYPE(SDOPackage, Numeric, "IDL:org.omg/SDOPackage/Numeric:1.0"),
    TYPE(SDOPackage, AllowedValues, "IDL:org.omg/SDOPackage/AllowedValues:1.0"),
    TYPE(SDOPackage, NotAvailable, "IDL:org.omg/SDOPackage/NotAvailable:1.0"),
    TYPE(SDOPackage, InterfaceNotImplemented, "IDL:org.omg/SDOPackage/InterfaceNotImplemented:1.0"),
    TYPE(SDOPackage, InvalidParameter, "IDL:org.omg/SDOPackage/InvalidParameter:1.0"),
    TYPE(SDOPackage, InternalError, "IDL:org.omg/SDOPackage/InternalError:1.0"),
    TYPE(OpenRTM, PortStatus, "IDL:OpenRTM/PortStatus:1.0"), TYPE(OpenRTM, CdrData, "IDL:OpenRTM/CdrData:1.0"),
    TYPE(RTC, Time, "IDL:RTC/Time:1.0"), TYPE(RTC, TimedState, "IDL:RTC/TimedState:1.0"),
    TYPE(RTC, TimedLong, "IDL:RTC/TimedLong:1.0"), TYPE(RTC, TimedDouble, "IDL:RTC/TimedDouble:1.0"),
    TYPE(RTC, TimedString, "IDL:RTC/TimedString:1.0"), TYPE(RTC, TimedWString, "IDL:RTC/TimedWString:1.0"),
    TYPE(RTC, TimedOctetSeq, "IDL:RTC/TimedOctetSeq:1.0"), TYPE(RTC, TimedDoubleSeq, "IDL:RTC/TimedDoubleSeq:1.0"),
    TYPE(RTC, TimedStringSeq, "IDL:RTC/TimedStringSeq:1.0"), TYPE(RTC, Pose2D, "IDL:RTC/Pose2D:1.0"),
    TYPE(RTC, OGMapConfig, "IDL:RTC/OGMapConfig:1.0")));

// Order matters on the wire: enumerators travel as their index.
TEST(WireOrder, EnumeratorsKeepTheMiddlewareOrder)
{
  // IDL numbers enumerators from 0 without gaps, so PRECONDITION_NOT_MET is 5 only while exactly
  // five precede it. One added or dropped in front would make a peer read one return code as
  // another.
  EXPECT_EQ(RTC::PRECONDITION_NOT_MET, 5);
  EXPECT_EQ(RTC::ERROR_STATE, 3);
  EXPECT_EQ(RTC::OTHER, 2);
  EXPECT_EQ(RTC::REQUIRED, 1);
  EXPECT_EQ(OpenRTM::UNKNOWN_ERROR, 5);
  EXPECT_EQ(OpenRTM::BUFFER_TIMEOUT, 4);
  EXPECT_EQ(SDOPackage::INTERVAL, 2);
}

// Members in declaration order, checked on the TypeCodes.
TEST(WireOrder, StructMembersKeepTheMiddlewareOrder)
{
  // CDR writes struct members one after another without names. If two strings such as name and
  // connector_id changed places, a peer would still decode the profile without an error, but with
  // the values swapped.
  struct Case
  {
    CORBA::TypeCode_ptr tc;
    std::vector<std::string> members;
  };
  const Case cases[] = {
    {RTC::_tc_ComponentProfile,
     {"instance_name", "type_name", "description", "version", "vendor", "category", "port_profiles", "parent",
      "properties"}},
    {RTC::_tc_PortProfile, {"name", "interfaces", "port_ref", "connector_profiles", "owner", "properties"}},
    {RTC::_tc_ConnectorProfile, {"name", "connector_id", "ports", "properties"}},
    {RTC::_tc_ExecutionContextProfile, {"kind", "rate", "owner", "participants", "properties"}},
    {SDOPackage::_tc_ConfigurationSet, {"id", "description", "configuration_data"}},
    {SDOPackage::_tc_Parameter, {"name", "type", "allowed_values"}},
    {RTC::_tc_TimedLongSeq, {"tm", "data"}},
  };
  for (const Case& c : cases) {
    // The count is asserted first because members[i] is unchecked and an extra member would index
    // past the expected list. A renamed or moved member is reported by the loop, which then goes
    // on.
    ASSERT_EQ(c.tc->member_count(), c.members.size()) << c.tc->id();
    for (CORBA::ULong i = 0; i < c.tc->member_count(); ++i)
      EXPECT_EQ(std::string(c.tc->member_name(i)), c.members[i]) << c.tc->id();
  }
}

// The component servant's type and what it answers to.
TEST(Inheritance, DataFlowComponentIsAnRtObjectAndADataFlowComponent)
{
  // Nil references are enough, as the assignments are implicit upcasts: if a base interface were
  // dropped from the IDL, this would no longer compile. They need no release either, so plain _ptr
  // variables do.
  OpenRTM::DataFlowComponent_ptr dfc = OpenRTM::DataFlowComponent::_nil();
  RTC::RTObject_ptr rto = dfc;
  RTC::DataFlowComponent_ptr rdfc = dfc;
  SDOPackage::SDO_ptr sdo = dfc;
  EXPECT_TRUE(CORBA::is_nil(rto) && CORBA::is_nil(rdfc) && CORBA::is_nil(sdo));
  OpenRTM::ExtTrigExecutionContextService_ptr ec = OpenRTM::ExtTrigExecutionContextService::_nil();
  RTC::ExecutionContextService_ptr ecs = ec;
  SDOPackage::SDOService_ptr svc = ec;
  EXPECT_TRUE(CORBA::is_nil(ecs) && CORBA::is_nil(svc));
}
} // namespace

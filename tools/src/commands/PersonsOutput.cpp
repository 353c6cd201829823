/*
 * Supplies the steps by which PersonsLink joins the tool's output port to a component's persons
 * port, and the timing a sender needs afterwards. The data type is read from the port's profile
 * before connecting, because the tool's own port and the connector are both declared with it. Once
 * connected, the connector's published properties yield the object that takes samples and the byte
 * order to encode them in. A port that does not fit ends in a ToolError, whereas an inactive
 * component only draws a warning.
 */
#include "PersonsOutput.h"

#include "ToolError.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace atlasmind::tools {

namespace {

const char* const typeName = "TimedPersonsGlobalPosition";

// The first item of a comma-separated property value, in lower case.
std::string firstItem(const std::string& list)
{
  // "Little,big" gives "little"; a list without items gives an empty string.
  const std::vector<std::string> items = splitList(list);
  std::string t = items.empty() ? std::string() : items.front();
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return t;
}

} // namespace

// The data type the persons port takes, spelt the way it announces it.
std::string personsDataType(RemoteComponent& comp, RTC::PortService_ptr theirs)
{
  RTC::PortProfile_var theirProfile =
    comp.call("get_port_profile of persons", [&] { return theirs->get_port_profile(); });
  const std::string portType = stringProperty(theirProfile->properties, "port.port_type").value_or("");
  if (portType != "DataInPort")
    throw ToolError("port persons of " + comp.name() + " is " +
                    (portType.empty() ? "of no port type" : "a " + portType) + ", not a DataInPort");
  // A port that announces no type is taken to accept typeName; of several types the first counts.
  const std::vector<std::string> types =
    splitList(stringProperty(theirProfile->properties, "dataport.data_type").value_or(typeName));
  const std::string dataType = types.empty() ? std::string(typeName) : types.front();
  // A containment test, so that a longer spelling around the type name passes too; it is returned
  // unchanged for use in the connection.
  if (dataType.find(typeName) == std::string::npos)
    throw ToolError("port persons of " + comp.name() + " takes " + dataType + ", not " + typeName);
  return dataType;
}

// The input port's InPortCdr, as its connector profile publishes it.
OpenRTM::InPortCdr_ptr publishedInPort(Orb& orb, RemoteComponent& comp, const SDOPackage::NVList& published)
{
  OpenRTM::InPortCdr_var inport;
  // The stringified reference is tried first; the object reference held in an Any is the fallback
  // when that is absent or narrows to nil.
  if (auto ior = stringProperty(published, "dataport.corba_cdr.inport_ior")) {
    inport = comp.call("narrowing the persons port's InPortCdr", [&] {
      CORBA::Object_var obj = orb.orb()->string_to_object(ior->c_str());
      return OpenRTM::InPortCdr::_narrow(obj);
    });
  }
  if (CORBA::is_nil(inport)) {
    for (CORBA::ULong i = 0; i < published.length() && CORBA::is_nil(inport); ++i) {
      CORBA::Object_var obj;
      if (std::string("dataport.corba_cdr.inport_ref") == published[i].name.in() &&
          (published[i].value >>= CORBA::Any::to_object(obj.out())))
        inport = OpenRTM::InPortCdr::_narrow(obj);
    }
  }
  if (CORBA::is_nil(inport))
    throw ToolError("port persons of " + comp.name() +
                    " accepted the connection but published no dataport.corba_cdr.inport_ior");
  // Gives up the _var's ownership, so the caller must release the reference; PersonsLink keeps it
  // in a _var of its own.
  return inport._retn();
}

// The byte order the connection settled on.
bool littleEndian(RemoteComponent& comp, const SDOPackage::NVList& published)
{
  // No published byte order means little.
  const std::string endian = firstItem(stringProperty(published, "dataport.serializer.cdr.endian").value_or("little"));
  if (endian != "little" && endian != "big")
    throw ToolError("port persons of " + comp.name() + " asks for the byte order '" + endian +
                    "' (dataport.serializer.cdr.endian); only little and big exist");
  return endian == "little";
}

// The component's execution cycle, with a word when it will not count.
double cyclePeriod(RemoteComponent& comp, const std::string& command)
{
  const RTC::LifeCycleState state = comp.state();
  if (state != RTC::ACTIVE_STATE)
    std::cerr << "atlasmind " << command << ": " << comp.name() << " is " << stateName(state)
              << ": it counts nothing until activated, and samples still waiting when this connection closes "
                 "are lost\n";
  // Stands when the rate cannot be read or is not positive. A rate of 100 gives 0.01 s.
  double period = 0.001;
  try {
    RTC::ExecutionContext_ptr ec = comp.context();
    const double rate = ec->get_rate();
    if (rate > 0) period = 1.0 / rate;
  } catch (const std::exception&) {
  } catch (const CORBA::Exception&) {
  }
  return period;
}

} // namespace atlasmind::tools

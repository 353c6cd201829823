// One connection of a data input port: its identity, the properties it was
// made with, the byte order its samples arrive in, and the buffer they go to.
#ifndef RTM_INPORTCONNECTOR_H
#define RTM_INPORTCONNECTOR_H

#include <memory>
#include <optional>
#include <string>

#include <coil/Properties.h>
#include <rtm/BufferBase.h>
#include <rtm/RTC.h>

namespace RTC {

struct ConnectorInfo
{
  std::string name;
  std::string id;
  // The port's properties overlaid with the connector's "dataport.*" and
  // "dataport.inport.*" keys, prefix stripped ("buffer.length", ...).
  coil::Properties properties;
};

class InPortConnector
{
public:
  InPortConnector(ConnectorInfo info, bool littleEndian, std::shared_ptr<BufferBase> buffer);
  virtual ~InPortConnector();
  InPortConnector(const InPortConnector&) = delete;
  InPortConnector& operator=(const InPortConnector&) = delete;

  const std::string& name() const { return m_info.name; }
  const std::string& id() const { return m_info.id; }
  const ConnectorInfo& profile() const { return m_info; }
  // The byte order of the samples on this connection.
  bool isLittleEndian() const { return m_littleEndian; }
  // The port's buffer. All connectors of one port share it.
  virtual BufferBase* getBuffer();

  // Decodes one sample (plain CDR in this connector's byte order, as the
  // sending port marshals it) and stores it in the buffer. A sample that
  // does not decode completely is refused (PORT_ERROR) and not stored.
  virtual OpenRTM::PortStatus write(const OpenRTM::CdrData& data) = 0;

  static OpenRTM::PortStatus toPortStatus(BufferBase::ReturnCode code);

protected:
  ConnectorInfo m_info;
  bool m_littleEndian;
  std::shared_ptr<BufferBase> m_buffer;
};

// A read-only CDR stream over a sample's octets: alignment counts from the
// first octet, and the byte order is the connector's.
class CdrSampleReader
{
public:
  CdrSampleReader(const OpenRTM::CdrData& data, bool littleEndian);
  CdrSampleReader(const CdrSampleReader&) = delete;
  CdrSampleReader& operator=(const CdrSampleReader&) = delete;
  cdrStream& stream() { return *m_stream; }
  // True when every octet has been consumed.
  bool atEnd();

private:
  std::optional<cdrMemoryStream> m_stream; // in place: no allocation per sample
};

// Decodes exactly one `DataType` from `data`; false when the octets are too
// few, malformed (e.g. a sequence longer than the octets that follow) or too
// many.
template <class DataType>
bool decodeCdrSample(const OpenRTM::CdrData& data, bool littleEndian, DataType& value)
{
  try {
    CdrSampleReader reader(data, littleEndian);
    value <<= reader.stream();
    return reader.atEnd();
  } catch (...) {
    return false;
  }
}

} // namespace RTC

#endif

// The data input port of one data type, bound to the variable that read()
// fills.
#ifndef RTM_INPORT_H
#define RTM_INPORT_H

#include <memory>
#include <string>
#include <utility>

#include <rtm/InPortBase.h>
#include <rtm/InPortPushConnector.h>
#include <rtm/RingBuffer.h>

namespace RTC {

// What a port of `DataType` announces as dataport.data_type, from the
// TypeCode of a default value (see InPortBase::dataTypeString).
template <class DataType>
std::string dataTypeOf()
{
  const DataType value = DataType();
  CORBA::Any any;
  any <<= value;
  CORBA::TypeCode_var tc = any.type();
  return InPortBase::dataTypeString(tc.in());
}

template <class DataType>
class InPort : public InPortBase
{
public:
  InPort(const char* name, DataType& value)
    : InPortBase(name, dataTypeOf<DataType>().c_str()),
      m_value(value),
      m_typedBuffer(std::make_shared<RingBuffer<DataType>>())
  {
    setBuffer(m_typedBuffer);
  }

  const char* name() const { return getName(); }

  // Moves the oldest unread sample into the bound variable. False, with the
  // variable left as it is, when no sample waits (or, under the block read
  // policy, none came within read.timeout) or the port has no connection.
  bool read()
  {
    if (!isConnected()) return false;
    return m_typedBuffer->read(m_value) == BufferBase::BUFFER_OK;
  }

protected:
  std::shared_ptr<InPortConnector> createConnector(ConnectorInfo info, bool littleEndian) override
  {
    return std::make_shared<InPortPushConnector<DataType>>(std::move(info), littleEndian, m_typedBuffer);
  }

private:
  DataType& m_value;
  std::shared_ptr<RingBuffer<DataType>> m_typedBuffer;
};

} // namespace RTC

#endif

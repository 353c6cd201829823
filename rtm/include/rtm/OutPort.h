// The data output port of one data type, bound to the variable that write()
// sends.
#ifndef RTM_OUTPORT_H
#define RTM_OUTPORT_H

#include <rtm/InPort.h>
#include <rtm/OutPortBase.h>

namespace RTC {

template <class DataType>
class OutPort : public OutPortBase
{
public:
  OutPort(const char* name, DataType& value) : OutPortBase(name, dataTypeOf<DataType>().c_str()), m_value(value) {}

  const char* name() const { return getName(); }

  // Sends the bound variable to every connected input port now. False when
  // a peer refused it or could not be reached; the other peers have it.
  bool write() { return write(m_value); }
  bool write(const DataType& value)
  {
    return writeCdr([&](cdrStream& stream) { value >>= stream; });
  }

private:
  DataType& m_value;
};

} // namespace RTC

#endif

// The connector of a push connection into an InPort<DataType>.
#ifndef RTM_INPORTPUSHCONNECTOR_H
#define RTM_INPORTPUSHCONNECTOR_H

#include <memory>
#include <utility>

#include <rtm/InPortConnector.h>
#include <rtm/RingBuffer.h>

namespace RTC {

template <class DataType>
class InPortPushConnector : public InPortConnector
{
public:
  InPortPushConnector(ConnectorInfo info, bool littleEndian, std::shared_ptr<RingBuffer<DataType>> buffer)
    : InPortConnector(std::move(info), littleEndian, buffer), m_typedBuffer(std::move(buffer))
  {
  }

  // Decoding happens here, on the sender's call, so that a sample that does
  // not decode never reaches the buffer.
  OpenRTM::PortStatus write(const OpenRTM::CdrData& data) override
  {
    DataType sample;
    if (!decodeCdrSample(data, m_littleEndian, sample)) return OpenRTM::PORT_ERROR;
    // What the sample holds in memory: about its encoded size, and its value.
    return toPortStatus(m_typedBuffer->write(sample, data.length() + sizeof(DataType), this));
  }

private:
  std::shared_ptr<RingBuffer<DataType>> m_typedBuffer;
};

} // namespace RTC

#endif

/*
 * Holds the info, byte order and buffer of one incoming connection, translates buffer results into
 * the status a sender gets, and wraps received CDR octets in a stream for decoding.
 */
#include <rtm/InPortConnector.h>

#include <cstdint>
#include <utility>

namespace RTC {

InPortConnector::InPortConnector(ConnectorInfo info, bool littleEndian, std::shared_ptr<BufferBase> buffer)
  : m_info(std::move(info)), m_littleEndian(littleEndian), m_buffer(std::move(buffer))
{
}

InPortConnector::~InPortConnector() = default;

BufferBase* InPortConnector::getBuffer()
{
  return m_buffer.get();
}

OpenRTM::PortStatus InPortConnector::toPortStatus(BufferBase::ReturnCode code)
{
  switch (code) {
  case BufferBase::BUFFER_OK: return OpenRTM::PORT_OK;
  case BufferBase::BUFFER_FULL: return OpenRTM::BUFFER_FULL;
  case BufferBase::TIMEOUT: return OpenRTM::BUFFER_TIMEOUT;
  case BufferBase::PRECONDITION_NOT_MET: return OpenRTM::PORT_ERROR;
  default: return OpenRTM::UNKNOWN_ERROR;
  }
}

CdrSampleReader::CdrSampleReader(const OpenRTM::CdrData& data, bool littleEndian)
{
  const CORBA::Octet* octets = data.get_buffer();
  const CORBA::ULong size = data.length();
  // The stream aligns by address, so it can read the octets in place only
  // when they start on an 8-byte boundary; otherwise they are copied.
  if (size > 0 && reinterpret_cast<std::uintptr_t>(octets) % 8 == 0) {
    // The stream borrows these octets without owning them, so data must outlive the reader.
    m_stream.emplace(const_cast<CORBA::Octet*>(octets), size);
  } else {
    m_stream.emplace(size);
    if (size > 0) m_stream->put_octet_array(octets, static_cast<int>(size));
    m_stream->rewindInputPtr();
  }
  // Needed on both paths: it makes multi-byte values read later swap when the sender's byte order
  // differs from the host's.
  m_stream->setByteSwapFlag(littleEndian);
}

bool CdrSampleReader::atEnd()
{
  // At the end once not even one more octet can be read.
  return !m_stream->checkInputOverrun(1, 1);
}

} // namespace RTC

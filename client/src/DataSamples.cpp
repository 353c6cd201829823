/*
 * Matches the data types two ports announce and converts persons samples to and from CDR bytes.
 * Encoding and decoding must be given the same byte order, because the bytes carry no mark of it.
 */
#include <client/DataSamples.h>
#include <client/NameValue.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace atlasmind::client {

const char* const personsRepositoryId = "IDL:VORN/TimedPersonsGlobalPosition:1.0";
const char* const personsTypeName = "TimedPersonsGlobalPosition";

std::string dataTypeName(const std::string& type)
{
  if (type.rfind("IDL:", 0) != 0) return type;
  // When the only colon is the one after IDL there is no version to cut, so the rest is taken
  // whole.
  std::string body = type.substr(4, type.rfind(':') == 3 ? std::string::npos : type.rfind(':') - 4);
  const auto slash = body.rfind('/');
  return slash == std::string::npos ? body : body.substr(slash + 1);
}

std::string matchingDataType(const std::string& out, const std::string& in)
{
  const auto outs = splitList(out), ins = splitList(in);
  for (const std::string& o : outs)
    for (const std::string& i : ins)
      if (o == i) return o;
  // Runs only after no exact text matched, so an identical entry wins over an earlier one that
  // shares just the name. Empty names never match.
  for (const std::string& o : outs)
    for (const std::string& i : ins)
      if (!dataTypeName(o).empty() && dataTypeName(o) == dataTypeName(i)) return o;
  return "";
}

OpenRTM::CdrData encodePersons(const VORN::TimedPersonsGlobalPosition& sample, bool littleEndian)
{
  // Zeroed memory gives alignment padding a fixed value.
  cdrMemoryStream stream(0, true);
  // The flag states the stream's byte order; omniORB swaps only if the host's differs.
  stream.setByteSwapFlag(littleEndian);
  sample >>= stream;
  const auto size = static_cast<CORBA::ULong>(stream.bufSize());
  OpenRTM::CdrData data(size);
  data.length(size);
  std::memcpy(data.get_buffer(), stream.bufPtr(), size);
  return data;
}

VORN::TimedPersonsGlobalPosition decodePersons(const OpenRTM::CdrData& data, bool littleEndian)
{
  // Read-only view of the bytes; a copy keeps them aligned from the first.
  std::vector<CORBA::Octet> bytes(data.get_buffer(), data.get_buffer() + data.length());
  cdrMemoryStream stream(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  stream.setByteSwapFlag(littleEndian);
  VORN::TimedPersonsGlobalPosition sample;
  sample <<= stream;
  return sample;
}

} // namespace atlasmind::client

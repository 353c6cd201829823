// Data connections as both ends see them: the data types two ports announce,
// and the persons samples in the plain CDR they travel in.
#pragma once

#include <DataPort.hh>
#include <KoruGlobalPlanning.hh>

#include <string>

namespace atlasmind::client {

// The persons samples' type, as 1.1 and later peers announce it and as 1.0
// peers do.
extern const char* const personsRepositoryId; // "IDL:VORN/TimedPersonsGlobalPosition:1.0"
extern const char* const personsTypeName;     // "TimedPersonsGlobalPosition"

// "IDL:VORN/TimedPersonsGlobalPosition:1.0" -> "TimedPersonsGlobalPosition";
// a plain name stays as it is.
std::string dataTypeName(const std::string& type);

// The first type of `out` (comma-separated, as an output port announces
// them) that one of `in` matches: the same text, or a type name and a
// repository ID of that name. Empty when none does.
std::string matchingDataType(const std::string& out, const std::string& in);

// Plain CDR without an encapsulation octet, aligned from the first byte.
OpenRTM::CdrData encodePersons(const VORN::TimedPersonsGlobalPosition& sample, bool littleEndian);
// Throws CORBA::MARSHAL when the bytes end before the sample does.
VORN::TimedPersonsGlobalPosition decodePersons(const OpenRTM::CdrData& data, bool littleEndian);

} // namespace atlasmind::client

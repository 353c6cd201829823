// Areas documents read from JSON: the whole document's checks, said the
// same way whether the text is parsed here or was parsed already.
#include "AreasDocument.h"
#include "SiteError.h"

#include <gtest/gtest.h>

#include <string>

using namespace atlasmind::site;

namespace {

// Runs each small document through both entry points, parseAreasDocument() on the text and
// areasFromJson() on the parsed value, and holds both to one expected result. A row names either
// the exact message or the number of areas; "f" is the source name that opens the messages.
struct DocumentCase
{
  const char* name;
  const char* text;
  const char* error; // empty: read
  CORBA::ULong areas;
};

// Messages count from 1: the "x" at index 2 is vertex 3. The id is named only when the area has
// one.
const DocumentCase kCases[] = {
  {"list", R"([{"id": 3, "vertices": [[0, 0], [1, 0], [1, 1]]}])", "", 1},
  {"document", R"({"tm": {"sec": 1}, "areas": [{"id": 3, "vertexes": [[0, 0], [1, 0], [1, 1]], "links": []}]})", "", 1},
  {"null list", R"({"areas": null})", "", 0},
  {"unknown key", R"({"areas": [], "extra": 1})", "f: unknown top-level key 'extra' (expected areas)", 0},
  {"no list", R"({"tm": {}})", "f: no 'areas' list", 0},
  {"not a list", R"({"areas": 5})", "f: 'areas' must be a list of areas", 0},
  {"bad point", R"({"areas": [{"id": 1, "vertices": [[0, 0], [1, 0], "x"]}]})",
   "f: area 1 of 1 (id 1): vertex 3 must be [x, y] or {x: .., y: ..}", 0},
  {"second area", R"([{"id": 1, "vertices": []}, {"vertices": []}])", "f: area 2 of 2: the area has no id", 0},
};

TEST(AreasDocument, JsonTextAndParsedJsonAreReadAlike)
{
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool parsed : {false, true}) {
      SCOPED_TRACE(parsed ? "parsed" : "text");
      try {
        const auto info = parsed ? areasFromJson(nlohmann::json::parse(c.text), "f") : parseAreasDocument(c.text, "f");
        // Reached only when nothing was thrown, so a row that expects a message fails here.
        EXPECT_STREQ(c.error, "");
        EXPECT_EQ(info.data.length(), c.areas);
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
  }
}

} // namespace

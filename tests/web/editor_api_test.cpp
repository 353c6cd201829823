// The editor's API of `atlasmind serve`, over HTTP against the real
// component: verdicts and links as the component's geometry gives them,
// opening and downloading sites, and writing only with --allow-write, only
// inside its directory.
#include "ServedSite.h"

#include "Image.h"
#include "Tiles.h"

#include <AreaMapLoader.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::eventually;

namespace {

// Posts body as JSON and returns the parsed reply, also for an expected error status. A wrong
// status is recorded but does not stop the test; a missing reply or one that is not JSON throws.
json post(const webtest::ServedSite& site, const std::string& path, const json& body, int expected = 200)
{
  auto res = site.client().Post(path, body.dump(), "application/json");
  if (!res) throw std::runtime_error("no reply to " + path);
  EXPECT_EQ(res->status, expected) << path << ": " << res->body;
  return json::parse(res->body);
}

json area(int id, const json& vertices)
{
  return {{"id", id}, {"vertices", vertices}};
}

class EditorReadOnly : public webtest::SharedSite
{};

} // namespace

TEST_F(EditorReadOnly, VerdictsAreTheComponentsOnATableOfPolygons)
{
  struct Case
  {
    const char* name;
    json vertices;
    bool counts;
    std::vector<std::string> kinds;
  } cases[] = {
    {"rectangle", {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}}, true, {}},
    {"triangle, clockwise", {{2, 0}, {2, 1.5}, {4, 0}}, true, {}},
    {"a straight corner", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, true, {}},
    {"flat", {{0, 0}, {1, 0}, {2, 0}}, false, {"no-area"}},
    {"first corner repeated at the end",
     {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}, {0, 0}},
     false,
     {"not-convex", "equal-corners"}},
    {"reflex corner", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, false, {"not-convex", "reflex-corner"}},
    {"two corners", {{0, 0}, {1, 0}}, false, {"few-corners"}},
  };
  json areas = json::array();
  int id = 1;
  for (const Case& c : cases) areas.push_back(area(100 * id++, c.vertices));
  const json reply = post(*site_, "/api/editor/verdicts", {{"areas", areas}});
  ASSERT_EQ(reply["areas"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const json& v = reply["areas"][i];
    EXPECT_EQ(v["counts"], cases[i].counts);
    std::vector<std::string> kinds;
    for (const auto& f : v["findings"])
      if (f["kind"] != "overlap" && f["kind"] != "overlapped") kinds.push_back(f["kind"]);
    EXPECT_EQ(kinds, cases[i].kinds);
  }
  // The straight-cornered square overlaps the rectangle, which takes the
  // persons there; the triangle only shares an edge with it.
  EXPECT_EQ(reply["areas"][1]["findings"], json::array());
  EXPECT_EQ(reply["areas"][2]["findings"][0]["kind"], "overlap");
  EXPECT_EQ(reply["areas"][2]["findings"][0]["other"], 0);
  EXPECT_EQ(reply["areas"][2]["findings"][0]["point"].size(), 2u);
  EXPECT_EQ(reply["areas"][0]["findings"][0]["kind"], "overlapped");
  EXPECT_EQ(reply["tolerance"], 0.001);
  // check's lines about the same areas as a file.
  ASSERT_FALSE(reply["check"].empty());
  EXPECT_NE(reply["check"][0].get<std::string>().find("area 400 (record 4"), std::string::npos) << reply["check"];
}

TEST_F(EditorReadOnly, LinksOfTheWorkedExampleFromItsGeometry)
{
  const json areas = {area(10, {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}}), area(20, {{2, 0}, {4, 0}, {2, 1.5}})};
  const json reply = post(*site_, "/api/editor/links", {{"areas", areas}});
  EXPECT_EQ(reply["areas"][0]["links"], json::parse(R"([{"id": 20, "border": [[2, 0], [2, 1.5]]}])"));
  EXPECT_EQ(reply["areas"][1]["links"], json::parse(R"([{"id": 10, "border": [[2, 1.5], [2, 0]]}])"));
  // Moved apart by 2 mm: linked within a tolerance of 5 mm, not within 1 mm.
  const json apart = {area(10, {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}}), area(20, {{2.002, 0}, {4, 0}, {2.002, 1.5}})};
  EXPECT_EQ(post(*site_, "/api/editor/links", {{"areas", apart}, {"tolerance", 0.005}})["areas"][0]["links"].size(),
            1u);
  EXPECT_EQ(post(*site_, "/api/editor/links", {{"areas", apart}})["areas"][0]["links"].size(), 0u);
}

TEST_F(EditorReadOnly, LinksWithTheGridOfTheOpenedSiteStopAtItsBlockedCells)
{
  // x = 0 runs between the worked example's columns 1 and 2: free, then 69 % occupied, then free.
  const json halves = {area(1, {{-1, -0.75}, {0, -0.75}, {0, 0.75}, {-1, 0.75}}),
                       area(2, {{0, -0.75}, {1, -0.75}, {1, 0.75}, {0, 0.75}})};
  const json opened = post(*site_, "/api/editor/open", {{"source", "component"}});
  const json walled = post(*site_, "/api/editor/links", {{"areas", halves}, {"grid", opened["grid"]}});
  EXPECT_EQ(
    walled["areas"][0]["links"],
    json::parse(R"([{"id": 2, "border": [[0, -0.75], [0, -0.25]]}, {"id": 2, "border": [[0, 0.25], [0, 0.75]]}])"));
  EXPECT_EQ(post(*site_, "/api/editor/links", {{"areas", halves}})["areas"][0]["links"].size(), 1u);
}

TEST_F(EditorReadOnly, BadRequestsAreRefusedWithAReason)
{
  const json good = json::array({area(1, {{0, 0}, {1, 0}, {1, 1}})});
  struct Case
  {
    const char* path;
    std::string body;
    int status;
    const char* says;
  } cases[] = {
    {"/api/editor/verdicts", "{not json", 400, "not valid JSON"},
    {"/api/editor/verdicts", "[1, 2]", 400, "JSON object"},
    {"/api/editor/verdicts", "{}", 400, "no 'areas'"},
    {"/api/editor/links", json{{"areas", good}, {"tolerance", -1}}.dump(), 400, "tolerance"},
    {"/api/editor/links", json{{"areas", good}, {"tolerance", "wide"}}.dump(), 400, "tolerance"},
    {"/api/editor/links", json{{"areas", json::array({json{{"id", 1}}})}}.dump(), 400, "no vertices"},
    {"/api/editor/verdicts", json{{"areas", {{{"id", 1}, {"vertices", {{0, "x"}}}}}}}.dump(), 400, "number"},
    {"/api/editor/file", json{{"areas", good}}.dump(), 400, "no grid"},
    {"/api/editor/file", json{{"areas", good}, {"grid", "123-456"}}.dump(), 410, "open the site again"},
    {"/api/editor/open", json{{"source", "elsewhere"}}.dump(), 400, "unknown source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto res = site_->client().Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_NE(json::parse(res->body)["error"].get<std::string>().find(c.says), std::string::npos) << res->body;
  }
}

TEST_F(EditorReadOnly, WritingIsOffWithoutAllowWrite)
{
  const json config = json::parse(site_->client().Get("/api/config")->body);
  EXPECT_EQ(config["editor"]["allowWrite"], false);
  const json opened = post(*site_, "/api/editor/open", {{"source", "component"}});
  const json save = {{"grid", opened["grid"]}, {"areas", opened["areas"]}, {"name", "saved.dat"}};
  EXPECT_NE(post(*site_, "/api/editor/save", save, 403)["error"].get<std::string>().find("--allow-write"),
            std::string::npos);
  EXPECT_NE(post(*site_, "/api/editor/open", {{"source", "dir"}, {"name", "areainfo.dat"}}, 403)["error"]
              .get<std::string>()
              .find("--allow-write"),
            std::string::npos);
  EXPECT_EQ(site_->client().Get("/api/editor/files")->status, 403);
  struct stat st
  {};
  EXPECT_NE(::stat(site_->dir().file("saved.dat").c_str(), &st), 0);
}

TEST_F(EditorReadOnly, TheComponentsSiteDownloadsAsAFileItsLoaderReadsWithPopulationsZero)
{
  const json opened = post(*site_, "/api/editor/open", {{"source", "component"}});
  EXPECT_EQ(opened["map"]["width"], 4);
  EXPECT_EQ(opened["areas"].size(), 2u);
  json areas = opened["areas"];
  areas[0]["vertices"][2] = {2, 1.25};
  auto res = site_->client().Post("/api/editor/file",
                                  json{{"grid", opened["grid"]}, {"areas", areas}, {"name", "../my site.dat"}}.dump(),
                                  "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"mysite.dat\"");
  const std::string file = site_->dir().write("downloaded.dat", res->body);
  atlasmind::AreaMapLoader back;
  back.load(file);
  atlasmind::AreaMapLoader original;
  original.load((std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat"));
  ASSERT_TRUE(back.loaded());
  ASSERT_EQ(back.gridMap().cells.length(), original.gridMap().cells.length());
  for (CORBA::ULong i = 0; i < back.gridMap().cells.length(); ++i)
    EXPECT_EQ(back.gridMap().cells[i], original.gridMap().cells[i]);
  ASSERT_EQ(back.areaInfo().data.length(), 2u);
  EXPECT_EQ(back.areaInfo().data[1].population, 0); // 3 in the component's file
  EXPECT_EQ(back.areaInfo().data[0].vertexes[2].y, 1.25);

  // An area-info file sent by the browser opens as well, with what reading it found.
  auto up = site_->client().Post("/api/editor/upload?name=short.dat", "1 1 1 1 0 0\n1\n0\n2\n5 0 3  0 0  1 0  1 1\n0\n",
                                 "text/plain");
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 200) << up->body;
  const json uploaded = json::parse(up->body);
  EXPECT_EQ(uploaded["areas"].size(), 1u);
  ASSERT_EQ(uploaded["problems"].size(), 1u);
  EXPECT_NE(uploaded["problems"][0].get<std::string>().find("area section is short"), std::string::npos);
}

TEST_F(EditorReadOnly, ARosMapOpensByTheImportsRulesAndShowsItsOwnGrid)
{
  const std::string fixtures = std::string(ATLASMIND_SOURCE_DIR) + "/tests/tools/fixtures/";
  const std::string yaml = testsupport::readFile(fixtures + "tiny-map.yaml");
  const std::string pgm = testsupport::readFile(fixtures + "tiny-map.pgm");
  auto res = site_->client().Post(
    "/api/editor/ros", httplib::MultipartFormDataItems{{"yaml", yaml, "tiny-map.yaml", "application/x-yaml"},
                                                       {"image", pgm, "tiny-map.pgm", "image/x-portable-graymap"}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const json opened = json::parse(res->body);
  EXPECT_EQ(opened["map"]["width"], 4);
  EXPECT_EQ(opened["map"]["height"], 3);
  EXPECT_EQ(opened["map"]["xScale"], 0.1);
  EXPECT_EQ(opened["areas"], json::array());

  // Its grid as a picture: map row 0 (y = 0) at the bottom, unknown cells tan.
  auto png = site_->client().Get("/api/editor/grid.png?grid=" + opened["grid"].get<std::string>());
  ASSERT_TRUE(png);
  ASSERT_EQ(png->status, 200) << png->body;
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  const auto picture = atlasmind::site::readPngRgb(site_->dir().write("grid.png", png->body));
  ASSERT_EQ(picture.width(), 4);
  ASSERT_EQ(picture.height(), 3);
  const auto& colours = atlasmind::web::tilePalette();
  EXPECT_EQ(picture.get(1, 2), colours[100]);                         // cell (1, 0): 1
  EXPECT_EQ(picture.get(1, 1), colours[0]);                           // cell (1, 1): 0
  EXPECT_EQ(picture.get(3, 0), colours[atlasmind::web::tileUnknown]); // cell (3, 2): unknown
  EXPECT_EQ(picture.get(0, 0), colours[100]);                         // cell (0, 2): 1

  // The image is the one sent: a YAML that points elsewhere is refused.
  auto away = site_->client().Post("/api/editor/ros",
                                   httplib::MultipartFormDataItems{{"yaml",
                                                                    "image: ../../etc/map.pgm\nresolution: 0.1\n"
                                                                    "origin: [0, 0, 0]\nnegate: 0\n"
                                                                    "occupied_thresh: 0.65\nfree_thresh: 0.196\n",
                                                                    "map.yaml", ""},
                                                                   {"image", pgm, "map.pgm", ""}});
  ASSERT_TRUE(away);
  EXPECT_EQ(away->status, 400) << away->body;
  EXPECT_NE(away->body.find("plain file name"), std::string::npos) << away->body;
  auto missing = site_->client().Post("/api/editor/ros", httplib::MultipartFormDataItems{{"yaml", yaml, "m.yaml", ""}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
}

TEST(EditorAllowWrite, SavesInsideTheDirectoryOnlyAndReloadsTheComponentOnTheFile)
{
  testsupport::TempDir save, outside;
  const std::string victim = outside.write("victim.dat", "keep me\n");
  ASSERT_EQ(::symlink(victim.c_str(), save.file("link.dat").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), save.file("out").c_str()), 0);
  webtest::ServedSite site(webtest::workedExample(), {"--allow-write", save.path()});
  const json config = json::parse(site.client().Get("/api/config")->body);
  EXPECT_EQ(config["editor"]["allowWrite"], true);

  const json opened = post(site, "/api/editor/open", {{"source", "component"}});
  const json areas = {area(1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}), area(2, {{1, 0}, {2, 0}, {2, 1}, {1, 1}})};
  for (const std::string name : {"../escape.dat", "/tmp/escape.dat", "link.dat", "out/escape.dat", "", "a/../b.dat"}) {
    SCOPED_TRACE(name);
    post(site, "/api/editor/save", {{"grid", opened["grid"]}, {"areas", areas}, {"name", name}}, 403);
    post(site, "/api/editor/open", {{"source", "dir"}, {"name", name}}, 403);
  }
  EXPECT_EQ(testsupport::readFile(victim), "keep me\n");
  struct stat st
  {};
  EXPECT_NE(::stat(outside.file("escape.dat").c_str(), &st), 0);

  const json linked = post(site, "/api/editor/links", {{"areas", areas}});
  const json saved =
    post(site, "/api/editor/save",
         {{"grid", opened["grid"]}, {"areas", linked["areas"]}, {"name", "two.dat"}, {"reload", true}});
  char* real = ::realpath(save.path().c_str(), nullptr);
  const std::string path = std::string(real) + "/two.dat";
  std::free(real);
  EXPECT_EQ(saved["saved"], path);
  EXPECT_EQ(saved["reload"]["state"], "ACTIVE");
  EXPECT_EQ(saved["reload"]["load"]["atlasmind.load.file"], path);
  EXPECT_EQ(saved["reload"]["load"]["atlasmind.load.outcome"], "loaded");
  EXPECT_EQ(saved["reload"]["load"]["atlasmind.load.areas"], "2");
  EXPECT_EQ(saved["reload"]["loaded"], true);
  EXPECT_EQ(saved["reload"]["summary"].get<std::string>().rfind("loaded ", 0), 0u) << saved["reload"]["summary"];
  // The component serves the saved areas, with their links.
  json served;
  EXPECT_TRUE(eventually([&] {
    served = json::parse(site.client().Get("/api/areas")->body)["areas"];
    return served.size() == 2 && served[0]["id"] == 1;
  }));
  EXPECT_EQ(served[0]["links"], json::parse(R"([{"id": 2, "border": [[1, 0], [1, 1]]}])"));
  const json files = json::parse(site.client().Get("/api/editor/files")->body);
  EXPECT_EQ(files["files"], json::array({"two.dat"}));
  const json reopened = post(site, "/api/editor/open", {{"source", "dir"}, {"name", "two.dat"}});
  EXPECT_EQ(reopened["areas"].size(), 2u);
}

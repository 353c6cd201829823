// The file of a site's history store among many: names found in a naming
// service never lead out of the folder, and two sites never share a file.
#include "HistoryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using atlasmind::web::siteHistoryFile;

TEST(SiteHistoryFile, StaysInItsFolderAndApartFromEveryOtherSite)
{
  const struct
  {
    std::string naming, path;
  } sites[] = {
    {"127.0.0.1:2809", "floor2.host_cxt/Atlasmind0.rtc"},
    {"127.0.0.1:2810", "floor2.host_cxt/Atlasmind0.rtc"}, // another naming service
    {"127.0.0.1:2809", "floor2.host_cxt_Atlasmind0.rtc"}, // the same once made readable
    {"127.0.0.1:2809", "../../../etc/passwd"},
    {"127.0.0.1:2809", "/"},
    {"127.0.0.1:2809", ""},
    {"", ".."},
    {"..", ".hidden"},
    {"127.0.0.1:2809", "a\nb\\c\"d e\xc3\xa9.rtc"},
    {"127.0.0.1:2809", std::string(300, 'x') + "/Atlasmind0.rtc"},
    {"127.0.0.1:2809", std::string(300, 'x') + "/Atlasmind1.rtc"}, // differs only past the cut
  };
  const std::filesystem::path dir = "/var/lib/fleet";
  std::set<std::string> files;
  for (const auto& s : sites) {
    SCOPED_TRACE(s.naming + " " + s.path);
    const std::filesystem::path file = siteHistoryFile(dir.string(), s.naming, s.path);
    EXPECT_EQ(file.parent_path(), dir);
    const std::string name = file.filename().string();
    EXPECT_NE(name.front(), '.');
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"),
              std::string::npos);
    EXPECT_LE(name.size(), 160u);
    EXPECT_EQ(file.extension(), ".sqlite");
    EXPECT_TRUE(files.insert(name).second) << "shares " << name;
    EXPECT_EQ(siteHistoryFile(dir.string(), s.naming, s.path), file.string()) << "the same every time";
  }
  // Readable where the names allow it.
  EXPECT_EQ(std::filesystem::path(siteHistoryFile("/d", "127.0.0.1:2809", "floor2.host_cxt/Atlasmind0.rtc"))
              .filename()
              .string()
              .rfind("127.0.0.1_2809_floor2.host_cxt_Atlasmind0.rtc-", 0),
            0u);
}

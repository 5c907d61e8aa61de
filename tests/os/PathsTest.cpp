#include "Paths.h"

#include <cstdlib>

#include "BuildVersion.h"
#include "TempDir.h"

using namespace qv::os;

TEST(Paths, DataFolderUsesOnlyASafeClosedFirstSegment) {
  const std::filesystem::path exe = "/opt/quorvo";
  const struct {
    const char* request;
    const char* webRoot;
    const char* folder;
  } cases[] = {
      {"/", "/var/www/", "/opt/quorvo/"},
      {"", "/var/www/", "/opt/quorvo/"},
      {"/vendas", "/var/www/", "/opt/quorvo/"},          // no closing "/"
      {"/vendas/", "/var/www/", "/var/www/vendas/"},
      {"/vendas/files/x.js", "/var/www/", "/var/www/vendas/"},
      {"/loja_1-B/", "/srv/www", "/srv/www/loja_1-B/"},  // web root without its separator
      {"//", "/var/www/", "/opt/quorvo/"},
      {"/../", "/var/www/", "/opt/quorvo/"},
      {"/a%2Fb/", "/var/www/", "/opt/quorvo/"},
      {"/a b/", "/var/www/", "/opt/quorvo/"},
      {"/a.b/", "/var/www/", "/opt/quorvo/"},
      {"/ação/", "/var/www/", "/opt/quorvo/"},
  };
  for (const auto& c : cases) EXPECT_EQ(DataFolderFor(c.request, exe, c.webRoot), c.folder) << c.request;
}

TEST(Paths, WebRootComesFromTheEnvironment) {
  ::unsetenv("QV_WEBROOT");
  EXPECT_EQ(WebRoot(), "/var/www/");
  ::setenv("QV_WEBROOT", "/srv/sites", 1);
  EXPECT_EQ(WebRoot(), "/srv/sites/");
  ::unsetenv("QV_WEBROOT");
}

TEST(Paths, ExecutableDirHoldsThisProgram) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  // /proc/self/exe links to the running test binary, so its parent is the expected folder.
  EXPECT_EQ(ExecutableDir(), self.parent_path());
}

TEST(Paths, BuildVersionHasFourNumbers) {
  EXPECT_EQ(FormatBuildVersion("23.05.1.0"), "23.5.1.0");
  EXPECT_EQ(FormatBuildVersion("1.2"), "1.2.0.0");
  // Formatting BuildVersion again changes nothing, so it is already in four-number form.
  EXPECT_EQ(BuildVersion(), FormatBuildVersion(BuildVersion()));
  EXPECT_NE(BuildVersion(), "0.0.0.0");
}

/*
 * Tests the startup decision. DecideStartup hands over only when a copy is running and Ativo is
 * exactly "0". With exactly "1", Porta is used when it is a plain number from 1 to 65535;
 * otherwise the port is 8080. ReadMultiInstanceSettings reads multiplainstancia.ini from the given
 * folder.
 */
#include "Startup.h"

#include "TempDir.h"

using namespace qv::os;

TEST(Startup, DecidesHandOverAddressAndPort) {
  const struct {
    bool running;
    const char* ativo;
    const char* porta;
    bool handOver;
    int port;
  } cases[] = {
      {true, "0", "8080", true, 8080},    // second start, no ini: hand over
      {false, "0", "9090", false, 8080},  // "Porta" only counts with "Ativo" "1"
      {true, "1", "9090", false, 9090},   // multiple instances on their own port
      {true, "1", "8080", false, 8080},   // "Ativo" "1" without "Porta": the default
      {true, "2", "9090", false, 8080},   // neither "0" nor "1": starts, on 8080
      {true, "", "9090", false, 8080},
      {false, "1", "abc", false, 8080},
      {false, "1", "", false, 8080},
      {false, "1", "0", false, 8080},
      {false, "1", "65535", false, 65535},
      {false, "1", "65536", false, 8080},
      {false, "1", "-1", false, 8080},
      {false, "1", "90 90", false, 8080},
      {false, " 1", "9090", false, 8080},  // compared as exact text
  };
  for (const auto& c : cases) {
    // The Ativo and Porta values are compared as the exact text read from the ini.
    const auto d = DecideStartup(c.running, c.ativo, c.porta);
    EXPECT_EQ(d.handOver, c.handOver) << c.ativo << "/" << c.porta;
    EXPECT_EQ(d.port, c.port) << c.ativo << "/" << c.porta;
    // The url always carries the chosen port, on hand over as well.
    EXPECT_EQ(d.url, "http://localhost:" + std::to_string(c.port));
  }
}

using StartupIniTest = TempDirTest;

TEST_F(StartupIniTest, ReadsTheIniBesideTheExecutable) {
  // In a fresh folder with no ini, the settings default to "0" and "8080".
  EXPECT_EQ(ReadMultiInstanceSettings(dir_).ativo, "0");
  EXPECT_EQ(ReadMultiInstanceSettings(dir_).porta, "8080");
  // The section and keys are lower case here, so lowercase names are also found.
  writeFile(dir_ / "multiplainstancia.ini", "[configuracao]\nativo=1\nporta=9090\n");
  const auto settings = ReadMultiInstanceSettings(dir_);
  EXPECT_EQ(settings.ativo, "1");
  EXPECT_EQ(settings.porta, "9090");
}

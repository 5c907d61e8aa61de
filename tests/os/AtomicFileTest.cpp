#include "AtomicFile.h"

#include <system_error>

#include "TempDir.h"

using namespace qv::os;
namespace fs = std::filesystem;

using AtomicFileTest = TempDirTest;

TEST_F(AtomicFileTest, ReplacesTheTargetWhole) {
  const auto target = dir_ / "Config.json";
  writeFile(target, "old content that is longer");
  WriteFileAtomic(target, "new");
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(AtomicFileTest, UncommittedWriteLeavesTargetAndRemovesTemporary) {
  const auto target = dir_ / "Config.json";
  writeFile(target, "old");
  {
    AtomicFile file(target);
    file.write("half");
    EXPECT_TRUE(fs::exists(file.temporaryPath()));
  }
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(AtomicFileTest, MissingFolderIsAnError) {
  EXPECT_THROW(WriteFileAtomic(dir_ / "nao-existe" / "Config.json", "x"), std::system_error);
}

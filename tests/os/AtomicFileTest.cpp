/*
 * Tests the atomic writer and private folders. WriteFileAtomic replaces a target whole and leaves
 * only that file in the folder. An AtomicFile that is destroyed after a write alone keeps the old
 * content and removes its temporary, and a missing parent folder throws std::system_error. Under
 * UmaskComum, Access::Private writes 0600 while default writes follow the umask.
 * CreatePrivateFolders sets 0700 on the folders it creates and on a folder it is given that
 * already exists, reporting failure either through an error_code or by throwing.
 */
#include "AtomicFile.h"

#include <system_error>

#include "TempDir.h"
#include "tests/support/Permissoes.h"

using namespace qv::os;
namespace fs = std::filesystem;

using AtomicFileTest = TempDirTest;

TEST_F(AtomicFileTest, ReplacesTheTargetWhole) {
  const auto target = dir_ / "Config.json";
  writeFile(target, "old content that is longer");
  WriteFileAtomic(target, "new");
  EXPECT_EQ(readFile(target), "new");
  // A count of exactly one entry proves no temporary was left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(AtomicFileTest, UncommittedWriteLeavesTargetAndRemovesTemporary) {
  const auto target = dir_ / "Config.json";
  writeFile(target, "old");
  {
    // The scope ends after a write only, so the target must stay "old" and the temporary must be
    // removed.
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

// Files that hold secrets are written 0600, also over a file that was 0644, whatever the umask
// lets; other files keep the umask's mode.
TEST_F(AtomicFileTest, PrivateFilesAre0600AndSharedOnesFollowTheUmask) {
  const qv::testes::UmaskComum umask;
  const auto target = dir_ / "Config.json";
  writeFile(target, "old");
  fs::permissions(target, fs::perms(0644));
  WriteFileAtomic(target, "new", Access::Private);
  EXPECT_EQ(qv::testes::Modo(target), 0600u);
  EXPECT_EQ(readFile(target), "new");
  WriteFileAtomic(dir_ / "other.json", "x");
  // 0644 is the mode UmaskComum's umask leaves for a plain file written without Access::Private.
  EXPECT_EQ(qv::testes::Modo(dir_ / "other.json"), 0644u);
}

TEST_F(AtomicFileTest, PrivateFoldersAre0700AlsoWhenTheyWereThere) {
  const qv::testes::UmaskComum umask;
  fs::permissions(dir_, fs::perms(0755));
  CreatePrivateFolders(dir_ / "Recebidos" / "Processamento");
  EXPECT_EQ(qv::testes::Modo(dir_ / "Recebidos"), 0700u);
  EXPECT_EQ(qv::testes::Modo(dir_ / "Recebidos" / "Processamento"), 0700u);
  // Only the named folders are changed; the parent dir_ keeps the 0755 set above.
  EXPECT_EQ(qv::testes::Modo(dir_), 0755u);  // a folder above keeps its mode

  fs::create_directories(dir_ / "upload");
  fs::permissions(dir_ / "upload", fs::perms(0755));
  std::error_code error;
  CreatePrivateFolders(dir_ / "upload", error);
  EXPECT_FALSE(error);
  EXPECT_EQ(qv::testes::Modo(dir_ / "upload"), 0700u);

  writeFile(dir_ / "arquivo", "x");
  // A path through a regular file cannot be created. The error_code overload sets error, and the
  // throwing overload throws filesystem_error, also when the file itself is the target.
  CreatePrivateFolders(dir_ / "arquivo" / "pasta", error);
  EXPECT_TRUE(error);
  EXPECT_THROW(CreatePrivateFolders(dir_ / "arquivo"), fs::filesystem_error);
}
